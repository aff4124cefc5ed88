#pragma once
// Glyph bitmaps packed into texture pages: white texels whose alpha is the coverage, so a
// quad sampling them tints to any colour. Each glyph is rasterized once per pixel size.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/font/Font.h"
#include "platform/render/Texture.h"

namespace engine::font {

struct AtlasGlyph {
  int page = -1;  // -1: nothing to draw (a space, or FreeType refused the glyph)
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  // The bitmap's size and its upper-left corner from the origin (y up), in pixels.
  float left = 0, top = 0, width = 0, height = 0;
};

class GlyphAtlas {
 public:
  static constexpr int kPageSize = 1024;
  static constexpr int kMaxPages = 4;

  GlyphAtlas();

  // The glyph drawn pixelSize pixels to the em; rasterized on first use. When every
  // page is full the atlas starts over with fresh pages (generation() changes): a caller
  // takes the glyph's page texture at once and keeps its glyphs only as long as the
  // generation it read them under.
  AtlasGlyph Get(const FontFace& face, std::uint32_t glyph, int pixelSize);

  const std::shared_ptr<Texture2D>& page(int index) const { return pages_[static_cast<std::size_t>(index)].texture; }
  int pageCount() const { return static_cast<int>(pages_.size()); }
  // A few solid white texels in every page, for boxes and plain rectangles.
  static constexpr float kWhiteU = 1.5f / kPageSize, kWhiteV = 1.5f / kPageSize;

  std::uint64_t generation() const { return generation_; }
  // Glyphs rasterized since the atlas was made (a cache hit adds nothing).
  std::size_t rasterizedCount() const { return rasterized_; }

 private:
  struct Key {
    const FontFace* face;
    std::uint32_t glyph;
    int pixelSize;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      std::size_t h = std::hash<const void*>()(k.face);
      h ^= (static_cast<std::size_t>(k.glyph) * 0x9E3779B97F4A7C15ull) + (h << 6) + (h >> 2);
      h ^= static_cast<std::size_t>(k.pixelSize) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
      return h;
    }
  };
  struct Page {
    std::shared_ptr<Texture2D> texture;
    int shelfY = 0, shelfHeight = 0, cursorX = 0;
  };

  void Reset();
  Page& NewPage();
  bool Place(int w, int h, int& page, int& x, int& y);

  std::vector<Page> pages_;
  std::unordered_map<Key, AtlasGlyph, KeyHash> glyphs_;
  std::uint64_t generation_ = 0;
  std::size_t rasterized_ = 0;
};

}  // namespace engine::font
