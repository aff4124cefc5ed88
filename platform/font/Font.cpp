/*
 * Finds outline fonts on disk, opens them with FreeType and serves metrics and glyph bitmaps.
 * LoadUiFontFamily locates the regular file through FontFolders and FindFile, then
 * FontFamily::Load fills the four styles. Text code turns a character into a glyph index first,
 * and passes that index to Advance, Kerning or Rasterize. The const methods still write shared
 * state: the advance cache, the current pixel size and FreeType's glyph slot.
 */
#include "platform/font/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <cstring>
#include <system_error>

namespace engine::font {

// Owns the FreeType handles. The face goes before its library, because closing the library also
// frees the faces opened from it; the null checks let Open give up halfway and still release what
// it has.
struct FontFace::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool emboldened = false;
  bool slanted = false;
  float unitsPerEm = 2048;
  int currentPixelSize = 0;
  ~Impl() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

FontFace::FontFace(std::unique_ptr<Impl> impl, std::filesystem::path file)
    : impl_(std::move(impl)), file_(std::move(file)) {}
// Defined here because Impl is incomplete in the header, where unique_ptr could not delete it.
FontFace::~FontFace() = default;

std::unique_ptr<FontFace> FontFace::Open(const std::filesystem::path& file, std::string* error, bool emboldened,
                                         bool slanted) {
  auto impl = std::make_unique<Impl>();
  auto fail = [&](const std::string& why) -> std::unique_ptr<FontFace> {
    if (error) *error = why;
    return nullptr;
  };
  // A library per face: faces of different players never share FreeType state.
  if (FT_Init_FreeType(&impl->library) != 0) return fail("FreeType did not start");
  if (FT_New_Face(impl->library, file.c_str(), 0, &impl->face) != 0)
    return fail("cannot read the font file " + file.string());
  // Bitmap-only fonts are refused: the metrics need design units and the made-up styles need
  // outlines.
  if (!FT_IS_SCALABLE(impl->face)) return fail("not an outline font: " + file.string());
  FT_Select_Charmap(impl->face, FT_ENCODING_UNICODE);
  impl->emboldened = emboldened;
  impl->slanted = slanted;
  // The fallback keeps the divisions by the em size away from zero.
  impl->unitsPerEm = impl->face->units_per_EM > 0 ? static_cast<float>(impl->face->units_per_EM) : 2048.0f;
  std::unique_ptr<FontFace> f(new FontFace(std::move(impl), file));
  const FT_Face face = f->impl_->face;
  float em = f->impl_->unitsPerEm;
  f->ascender_ = static_cast<float>(face->ascender) / em;
  f->descender_ = static_cast<float>(face->descender) / em;
  f->lineHeight_ = static_cast<float>(face->height) / em;
  // The descender is negative, so subtracting it adds its depth: 0.75 and -0.25 give a line height
  // of 1.
  if (f->lineHeight_ <= 0) f->lineHeight_ = f->ascender_ - f->descender_;
  f->advances_.assign(static_cast<std::size_t>(face->num_glyphs), -1.0f);
  return f;
}

std::string FontFace::familyName() const {
  return impl_->face->family_name ? impl_->face->family_name : "";
}

std::uint32_t FontFace::GlyphIndex(char32_t character) const {
  return FT_Get_Char_Index(impl_->face, static_cast<FT_ULong>(character));
}

// Reads each advance from FreeType on first use and then from the cache. An index outside the face
// gives 0.
float FontFace::Advance(std::uint32_t glyph) const {
  if (glyph >= advances_.size()) return 0;
  float& cached = advances_[glyph];
  if (cached < 0) {
    FT_Fixed advance = 0;
    // Unscaled advances are in font units: 1024 of 2048 units per em is 0.5 em.
    FT_Get_Advance(impl_->face, glyph, FT_LOAD_NO_SCALE, &advance);
    cached = static_cast<float>(advance) / impl_->unitsPerEm;
    // Matches the stroke growth in Rasterize, so layout leaves room for the thicker glyph: at 48
    // pixels both are 2 pixels.
    if (impl_->emboldened) cached += 1.0f / 24.0f;
  }
  return cached;
}

bool FontFace::hasKerning() const { return FT_HAS_KERNING(impl_->face); }

float FontFace::Kerning(std::uint32_t left, std::uint32_t right) const {
  // Index 0 stands for a missing glyph, which has no pair to kern.
  if (!left || !right || !FT_HAS_KERNING(impl_->face)) return 0;
  FT_Vector v{0, 0};
  if (FT_Get_Kerning(impl_->face, left, right, FT_KERNING_UNSCALED, &v) != 0) return 0;
  return static_cast<float>(v.x) / impl_->unitsPerEm;
}

// Sizes the face, loads the outline, reshapes it for a made-up style, renders it and copies the
// pixels out. The reshaping must fall between load and render, as rendering replaces the slot's
// outline with a bitmap.
bool FontFace::Rasterize(std::uint32_t glyph, int pixelSize, GlyphBitmap& out) const {
  out = {};
  if (pixelSize < 1) return false;
  FT_Face face = impl_->face;
  if (impl_->currentPixelSize != pixelSize) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
    // Stored only after FreeType accepts the size, so a refused size is tried again next time.
    impl_->currentPixelSize = pixelSize;
  }
  // Light hinting snaps stems vertically only, so widths stay those of the layout.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) != 0) return false;
  FT_GlyphSlot slot = face->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Outline coordinates are in 64ths of a pixel: at 48 pixels the strength is 48 * 64 / 24 =
    // 128, or 2 pixels.
    if (impl_->emboldened) FT_Outline_Embolden(&slot->outline, pixelSize * 64 / 24);
    if (impl_->slanted) {
      // Entries are 16.16 fixed point: 0x10000 is 1 and 0x366A about 0.21, so a point 100 units
      // above the baseline moves some 21 to the right while the baseline stays put.
      FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return false;
  const FT_Bitmap& bm = slot->bitmap;
  out.width = static_cast<int>(bm.width);
  out.height = static_cast<int>(bm.rows);
  out.left = slot->bitmap_left;
  out.top = slot->bitmap_top;
  // A glyph with no ink, such as a space, gets an empty buffer and still succeeds. The pixels are
  // copied because the next load reuses the slot.
  out.coverage.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  for (int y = 0; y < out.height; ++y) {
    // Rows are copied one by one since the pitch may exceed the width. With a negative pitch the
    // bottom row comes first in memory, so for 10 rows y = 0 reads row 9.
    const unsigned char* row = bm.pitch >= 0 ? bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch
                                             : bm.buffer + static_cast<std::ptrdiff_t>(out.height - 1 - y) * -bm.pitch;
    if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
      std::memcpy(out.coverage.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(out.width), row,
                  static_cast<std::size_t>(out.width));
    } else if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
      // One bit per pixel, highest bit leftmost: x = 10 is byte 1, mask 0x80 >> 2 = 0x20.
      for (int x = 0; x < out.width; ++x)
        out.coverage[static_cast<std::size_t>(y * out.width + x)] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    } else {
      return false;
    }
  }
  return true;
}

std::unique_ptr<FontFamily> FontFamily::Load(const std::filesystem::path& regular, const std::filesystem::path& bold,
                                             const std::filesystem::path& italic,
                                             const std::filesystem::path& boldItalic, std::string* error) {
  auto family = std::make_unique<FontFamily>();
  // Only the regular file is required, and only its failure is reported through `error`.
  family->faces_[0] = FontFace::Open(regular, error);
  if (!family->faces_[0]) return nullptr;
  family->name = family->faces_[0]->familyName();
  // A style file that is absent, or present but unreadable, is replaced by the regular file opened
  // again; it needs its own face because the bold and slanted flags belong to the face.
  auto openOr = [&](const std::filesystem::path& file, bool bolder, bool slant) {
    std::error_code ec;
    if (!file.empty() && std::filesystem::is_regular_file(file, ec))
      if (auto face = FontFace::Open(file)) return face;
    return FontFace::Open(regular, nullptr, bolder, slant);
  };
  family->faces_[1] = openOr(bold, true, false);
  family->faces_[2] = openOr(italic, false, true);
  family->faces_[3] = openOr(boldItalic, true, true);
  // face() dereferences its entry without a check, so a family is handed out only with all four
  // filled.
  for (auto& f : family->faces_)
    if (!f) return nullptr;
  return family;
}

// The order of the result is the order of preference, since FindFile stops at its first hit.
std::vector<std::filesystem::path> FontFolders() {
  std::vector<std::filesystem::path> out;
  // Splits at ':' and drops empty parts: "/a::/b" with the suffix "fonts" adds "/a/fonts" and
  // "/b/fonts".
  auto addList = [&](const char* list, const char* suffix) {
    if (!list || !*list) return;
    std::string s(list);
    std::size_t start = 0;
    while (start <= s.size()) {
      std::size_t end = s.find(':', start);
      if (end == std::string::npos) end = s.size();
      if (end > start) out.push_back(std::filesystem::path(s.substr(start, end - start)) / suffix);
      start = end + 1;
    }
  };
  // Named folders are the only ones looked in, so a run can choose its font or have none.
  if (const char* own = std::getenv("TARVEL_FONT_DIR"); own && *own) {
    addList(own, "");
    return out;
  }
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
    out.push_back(std::filesystem::path(home) / "fonts");
  else if (const char* h = std::getenv("HOME"); h && *h)
    out.push_back(std::filesystem::path(h) / ".local/share/fonts");
  addList(std::getenv("XDG_DATA_DIRS"), "fonts");
  out.emplace_back("/usr/share/fonts");
  out.emplace_back("/usr/local/share/fonts");
  return out;
}

namespace {

// Tries the name directly in a folder before walking its subfolders, and finishes one folder
// before the next. The error_code overloads keep an unreadable folder from throwing; a failed walk
// just moves on to the next folder. An empty path means not found.
std::filesystem::path FindFile(const std::vector<std::filesystem::path>& folders, const std::string& name) {
  for (const auto& folder : folders) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) continue;
    if (std::filesystem::is_regular_file(folder / name, ec)) return folder / name;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // Entries directly in the folder have depth 0, so files up to five levels down are compared
      // and deeper ones are skipped.
      if (it.depth() > 4) {
        it.disable_recursion_pending();
        continue;
      }
      // The name is compared first, so the file type is checked only for a match.
      if (it->path().filename() == name && it->is_regular_file(ec)) return it->path();
    }
  }
  return {};
}

}  // namespace

std::unique_ptr<FontFamily> LoadUiFontFamily(std::string* error) {
  auto folders = FontFolders();
  std::filesystem::path regular = FindFile(folders, "DejaVuSans.ttf");
  if (regular.empty()) {
    if (error) *error = "DejaVu Sans (DejaVuSans.ttf) is not installed in any font folder";
    return nullptr;
  }
  // The other styles are looked for only beside the regular file, so they come from the same
  // installation; Load makes up those that are not there.
  auto dir = regular.parent_path();
  return FontFamily::Load(regular, dir / "DejaVuSans-Bold.ttf", dir / "DejaVuSans-Oblique.ttf",
                          dir / "DejaVuSans-BoldOblique.ttf", error);
}

}  // namespace engine::font
