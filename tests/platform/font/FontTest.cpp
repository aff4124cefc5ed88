/*
 * Checks the UI font family, its metrics and kerning, and the atlas that rasterizes glyphs on
 * demand. Characters are first turned into glyph indices by a face, and those indices are what
 * metrics, kerning and the atlas take. The kerning and atlas tests share one family, while the
 * first test loads its own to see the error text.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/font/Font.h"
#include "platform/font/GlyphAtlas.h"

using namespace engine::font;

namespace {

// Loads the family on the first call and keeps it for the whole run, so returned references stay
// valid. A failed load is kept as null, and each call then throws.
const FontFamily& Family() {
  static std::unique_ptr<FontFamily> family = LoadUiFontFamily();
  if (!family) throw std::runtime_error("no UI font");
  return *family;
}

TEST(Font, TheUiFamilyHasTheCharactersTheAppWrites) {
  std::string error;
  auto family = LoadUiFontFamily(&error);
  ASSERT_NE(family, nullptr) << error;
  EXPECT_EQ(family->name, "DejaVu Sans");
  const FontFace& regular = family->face(Style::Regular);
  for (char32_t c : {U'A', U'\u2026', U'\u2014', U'\u2192', U'\u25CF', U'\u2011', U'\u00B7', U'\u25C0', U'\u25B6'})
    EXPECT_NE(regular.GlyphIndex(c), 0u) << static_cast<unsigned>(c);
  EXPECT_EQ(regular.GlyphIndex(U'\U0001F9EA'), 0u);  // no glyph: drawn as a box by the layout
  EXPECT_GT(regular.ascender(), 0.8f);
  EXPECT_LT(regular.descender(), -0.1f);
  // The descender is negative, so subtracting it adds: 0.9 and -0.2 would give a line height of
  // 1.1.
  EXPECT_NEAR(regular.lineHeight(), regular.ascender() - regular.descender(), 0.05f);
  // The styles are distinct faces with their own widths.
  std::uint32_t m = regular.GlyphIndex('m');
  // A glyph index belongs to its face, so the bold index is looked up in the bold face and not
  // reused from the regular one.
  EXPECT_GT(family->face(Style::Bold).Advance(family->face(Style::Bold).GlyphIndex('m')), regular.Advance(m));
}

TEST(Font, KerningPullsPairsTogether) {
  const FontFace& f = Family().face(Style::Regular);
  ASSERT_TRUE(f.hasKerning());
  EXPECT_LT(f.Kerning(f.GlyphIndex('A'), f.GlyphIndex('V')), 0.0f);
  EXPECT_EQ(f.Kerning(f.GlyphIndex('o'), f.GlyphIndex('o')), 0.0f);
}

TEST(Font, AtlasRasterizesEachGlyphOncePerSizeAndStartsOverWhenFull) {
  const FontFace& f = Family().face(Style::Regular);
  GlyphAtlas atlas;
  AtlasGlyph a = atlas.Get(f, f.GlyphIndex('A'), 32);
  ASSERT_EQ(a.page, 0);
  EXPECT_GT(a.width, 10);
  EXPECT_GT(a.top, 18);
  // The same position and an unchanged count show that the second request was answered from the
  // atlas.
  EXPECT_EQ(atlas.Get(f, f.GlyphIndex('A'), 32).u0, a.u0);
  EXPECT_EQ(atlas.rasterizedCount(), 1u);
  atlas.Get(f, f.GlyphIndex('A'), 33);
  EXPECT_EQ(atlas.rasterizedCount(), 2u);
  // The glyph's texels carry its coverage as alpha, white throughout.
  const auto& tex = *atlas.page(0);
  // Texture coordinates are fractions of the page, so multiplying by the page size gives texels.
  // The loop scans the glyph's middle column and needs just one nearly solid texel.
  int cx = static_cast<int>((a.u0 + a.u1) * 0.5f * GlyphAtlas::kPageSize);
  float maxAlpha = 0;
  for (int y = static_cast<int>(a.v0 * GlyphAtlas::kPageSize); y < static_cast<int>(a.v1 * GlyphAtlas::kPageSize); ++y)
    maxAlpha = std::max(maxAlpha, tex.GetPixel(cx, y).a);
  EXPECT_GT(maxAlpha, 0.9f);
  EXPECT_EQ(tex.GetPixel(cx, static_cast<int>(a.v0 * GlyphAtlas::kPageSize)).r, 1.0f);
  // A space has nothing to draw.
  EXPECT_EQ(atlas.Get(f, f.GlyphIndex(' '), 32).page, -1);

  // The generation changes when the atlas starts over. Five sizes, 200 to 280, for 26 letters
  // offer up to 130 large glyphs, and both loops stop at the first change.
  auto before = atlas.generation();
  for (char32_t c = 'A'; c <= 'Z' && atlas.generation() == before; ++c)
    for (int size = 200; size < 300 && atlas.generation() == before; size += 20) atlas.Get(f, f.GlyphIndex(c), size);
  EXPECT_NE(atlas.generation(), before);
  EXPECT_LE(atlas.pageCount(), GlyphAtlas::kMaxPages);
}

TEST(Font, AMissingFileIsAReasonNotACrash) {
  std::string error;
  EXPECT_EQ(FontFace::Open("/nonexistent/font.ttf", &error), nullptr);
  EXPECT_NE(error.find("cannot read"), std::string::npos);
}

}  // namespace
