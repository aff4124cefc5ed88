#pragma once
// Fonts: outline font files read with FreeType, their metrics and glyph bitmaps.
//
// Metrics are in ems (multiply by the font size); they come from the unhinted outlines,
// so a layout does not depend on the pixel size the glyphs are later drawn at.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine::font {

enum class Style : int { Regular = 0, Bold = 1, Italic = 2, BoldItalic = 3 };

// 8-bit coverage, rows from the top down; left/top: the offset of the upper-left
// pixel from the glyph's origin on the baseline (y up).
struct GlyphBitmap {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
  std::vector<std::uint8_t> coverage;
};

// One face of one file. Not thread-safe: used from the frame loop only.
class FontFace {
 public:
  // The file's first face; emboldened / slanted make a bold or italic look of a
  // regular face when the family has no such file. Null with the reason on failure.
  static std::unique_ptr<FontFace> Open(const std::filesystem::path& file, std::string* error = nullptr,
                                        bool emboldened = false, bool slanted = false);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const std::filesystem::path& file() const { return file_; }
  std::string familyName() const;

  // 0 when the font has no glyph for the character.
  std::uint32_t GlyphIndex(char32_t character) const;
  float Advance(std::uint32_t glyph) const;
  float Kerning(std::uint32_t left, std::uint32_t right) const;
  bool hasKerning() const;
  float ascender() const { return ascender_; }
  float descender() const { return descender_; }  // negative: below the baseline
  // Baseline to baseline.
  float lineHeight() const { return lineHeight_; }

  // The glyph drawn pixelSize pixels to the em. False when FreeType refuses it.
  bool Rasterize(std::uint32_t glyph, int pixelSize, GlyphBitmap& out) const;

 private:
  struct Impl;
  explicit FontFace(std::unique_ptr<Impl> impl, std::filesystem::path file);
  std::unique_ptr<Impl> impl_;
  std::filesystem::path file_;
  float ascender_ = 0.8f, descender_ = -0.2f, lineHeight_ = 1.2f;
  mutable std::vector<float> advances_;  // by glyph index, -1 until read
};

// The four styles of one family; a missing style falls back to a made-up look of the
// regular face.
class FontFamily {
 public:
  std::string name;
  const FontFace& face(Style style) const { return *faces_[static_cast<int>(style)]; }

  // Null when the regular file cannot be read.
  static std::unique_ptr<FontFamily> Load(const std::filesystem::path& regular, const std::filesystem::path& bold,
                                          const std::filesystem::path& italic,
                                          const std::filesystem::path& boldItalic, std::string* error = nullptr);

 private:
  std::unique_ptr<FontFace> faces_[4];
};

// Where the UI's one font family is looked for: the folders of $TARVEL_FONT_DIR (':'
// between them) when it is set, else the XDG data folders' fonts, /usr/share/fonts and
// /usr/local/share/fonts.
std::vector<std::filesystem::path> FontFolders();

// The family every UI font name stands for ("LegacyRuntime.ttf", "Arial.ttf",
// "sans-serif", …): DejaVu Sans, found in those folders. Null when it is not installed;
// `error` then says what is missing.
std::unique_ptr<FontFamily> LoadUiFontFamily(std::string* error = nullptr);

}  // namespace engine::font
