/*
 * Packs rasterized glyphs into texture pages and remembers where each one went. Get looks in the
 * cache first; on a miss it rasterizes the glyph, has Place reserve a rectangle and copies the
 * coverage in. Place fills the last page left to right in shelves, then asks NewPage for another
 * until kMaxPages is reached. When nothing more fits, Reset drops all pages and cached glyphs
 * together, because the cached coordinates mean nothing on fresh pages.
 */
#include "platform/font/GlyphAtlas.h"

#include <algorithm>

namespace engine::font {

namespace {
constexpr int kPadding = 1;  // keeps bilinear reads from bleeding into the neighbour
constexpr int kWhiteBlock = 4;
}  // namespace

// Going through Reset gives the atlas its first page, which Place relies on when it calls
// pages_.back().
GlyphAtlas::GlyphAtlas() { Reset(); }

void GlyphAtlas::Reset() {
  pages_.clear();
  glyphs_.clear();
  ++generation_;
  NewPage();
}

GlyphAtlas::Page& GlyphAtlas::NewPage() {
  Page p;
  p.texture = std::make_shared<Texture2D>(kPageSize, kPageSize, TextureFormat::RGBA32, false);
  p.texture->name = "GlyphAtlas" + std::to_string(pages_.size());
  p.texture->wrapMode = TextureWrapMode::Clamp;
  p.texture->filterMode = FilterMode::Bilinear;
  // Empty texels are white with zero alpha, so bilinear blending at a glyph's edge fades the alpha
  // without darkening the colour.
  p.texture->Fill({255, 255, 255, 0});
  for (int y = 0; y < kWhiteBlock; ++y)
    for (int x = 0; x < kWhiteBlock; ++x) p.texture->SetPixel(x, y, Color::white());
  p.cursorX = kWhiteBlock + kPadding;
  p.shelfHeight = kWhiteBlock;
  pages_.push_back(std::move(p));
  return pages_.back();
}

bool GlyphAtlas::Place(int w, int h, int& page, int& x, int& y) {
  if (w + kPadding > kPageSize || h + kPadding > kPageSize) return false;
  Page* p = &pages_.back();
  // With cursorX at 1000, a glyph 30 wide needs 1031 columns, more than 1024, so it opens a new
  // shelf below the tallest glyph of this one.
  if (p->cursorX + w + kPadding > kPageSize) {  // next shelf
    p->shelfY += p->shelfHeight + kPadding;
    p->shelfHeight = 0;
    p->cursorX = 0;
  }
  if (p->shelfY + h + kPadding > kPageSize) {
    if (static_cast<int>(pages_.size()) >= kMaxPages) return false;
    // p must be taken again here, since adding a page can move the vector's elements.
    p = &NewPage();
    p->shelfY += p->shelfHeight + kPadding;
    p->shelfHeight = 0;
    p->cursorX = 0;
  }
  page = static_cast<int>(pages_.size()) - 1;
  x = p->cursorX;
  y = p->shelfY;
  p->cursorX += w + kPadding;
  p->shelfHeight = std::max(p->shelfHeight, h);
  return true;
}

AtlasGlyph GlyphAtlas::Get(const FontFace& face, std::uint32_t glyph, int pixelSize) {
  Key key{&face, glyph, pixelSize};
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;
  GlyphBitmap bitmap;
  AtlasGlyph out;
  ++rasterized_;
  // A failed or empty bitmap skips this block and is cached with page -1, so it is not rasterized
  // again until a Reset.
  if (face.Rasterize(glyph, pixelSize, bitmap) && bitmap.width > 0 && bitmap.height > 0) {
    int page = 0, x = 0, y = 0;
    if (!Place(bitmap.width, bitmap.height, page, x, y)) {
      Reset();
      if (!Place(bitmap.width, bitmap.height, page, x, y)) return glyphs_[key] = out;  // larger than a page
    }
    Texture2D& tex = *pages_[static_cast<std::size_t>(page)].texture;
    // Atlas rows are stored bottom-up like every texture; the bitmap comes top-down.
    int rowTop = kPageSize - 1 - y;
    for (int by = 0; by < bitmap.height; ++by)
      for (int bx = 0; bx < bitmap.width; ++bx) {
        std::uint8_t c = bitmap.coverage[static_cast<std::size_t>(by * bitmap.width + bx)];
        if (c) tex.SetPixel(x + bx, rowTop - by, Color{1, 1, 1, static_cast<float>(c) / 255.0f});
      }
    constexpr float inv = 1.0f / kPageSize;
    out.page = page;
    out.u0 = static_cast<float>(x) * inv;
    out.u1 = static_cast<float>(x + bitmap.width) * inv;
    out.v1 = static_cast<float>(rowTop + 1) * inv;
    out.v0 = static_cast<float>(rowTop + 1 - bitmap.height) * inv;
    out.left = static_cast<float>(bitmap.left);
    out.top = static_cast<float>(bitmap.top);
    out.width = static_cast<float>(bitmap.width);
    out.height = static_cast<float>(bitmap.height);
  }
  return glyphs_[key] = out;
}

}  // namespace engine::font
