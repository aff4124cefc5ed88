/*
 * Checks text layout against the real UI font, without a player or a scene. Box builds the
 * settings for one piece of text, and LayoutText, ParseRichText or MeasureWidth turns them into
 * glyphs, characters or a width. Expected positions come from the box size and the font's own
 * metrics, so they hold in layout units with y pointing up.
 */
#include <gtest/gtest.h>

#include "platform/font/Font.h"
#include "platform/ui/TextLayout.h"

using namespace engine;
using namespace engine::ui;

namespace {

// The family is loaded on the first call and shared by the later ones, so tests must not depend on
// changing it.
const font::FontFamily& Family() {
  static std::unique_ptr<font::FontFamily> family = font::LoadUiFontFamily();
  return *family;
}

// The rectangle is centred on the origin: a 400 by 200 box runs from -200 to 200 across and from
// -100 to 100 up.
TextSettings Box(std::string text, float w, float h, int size = 20) {
  TextSettings s;
  s.text = std::move(text);
  s.fontSize = size;
  s.rect = {-w / 2, -h / 2, w, h};
  return s;
}

TEST(TextLayout, RichTextTagsStyleTheTextAndBadTagsStayText) {
  struct Case {
    const char* text;
    const char* shown;
  };
  const Case cases[] = {
      {"<b>Status:</b> Connected", "Status: Connected"},
      {"<color=#33FF64>[XRMultiplayer]</color> up", "[XRMultiplayer] up"},
      {"<color=#FF000080>half</color>", "half"},
      {"<color=red>r</color><size=40>big</size>", "rbig"},
      {"<i>lean</i>", "lean"},
      {"a < b and </b> stays", "a < b and </b> stays"},
      {"<color=#GG0000>x</color>", "<color=#GG0000>x</color>"},
      {"<\xE2\x80\x8B" "b>Eve", "<b>Eve"},  // escaped: the zero-width space keeps the tag from forming
      {"<size=0>no</size>", "<size=0>no</size>"},
      {"<b>Ann</b>:<br><br>hi", "Ann:\n\nhi"},
  };
  for (const Case& c : cases) {
    // At 2000 units wide none of these samples wraps, so a newline in visibleText can come only
    // from a br tag.
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LayoutText(Family(), Box(c.text, 2000, 100)).visibleText, c.shown);
  }
  // The tags vanish and leave four characters, a to d, each carrying its own style. Alpha 80 in
  // hex is 128 of 255, about 0.502, hence the tolerance; d shows that closing the size tag
  // restores 20.
  auto chars = ParseRichText("<b>a</b><color=#FF000080>b</color><size=40><i>c</i></size>d", true, 20, false, false);
  ASSERT_EQ(chars.size(), 4u);
  EXPECT_TRUE(chars[0].bold);
  EXPECT_FALSE(chars[1].bold);
  EXPECT_TRUE(chars[1].hasColor);
  EXPECT_NEAR(chars[1].color.a, 0.5f, 0.01f);
  EXPECT_TRUE(chars[2].italic);
  EXPECT_EQ(chars[2].size, 40);
  EXPECT_EQ(chars[3].size, 20);
  EXPECT_FALSE(chars[3].hasColor);
  // Without rich text the tags are plain characters.
  EXPECT_EQ(ParseRichText("<b>a</b>", false, 20, false, false).size(), 8u);
}

TEST(TextLayout, WrapsAtSpacesBreaksLongWordsAndKeepsLineBreaks) {
  TextSettings s = Box("Phone app \xE2\x86\x92 Me \xE2\x86\x92 Approve Quest headset", 200, 400);
  TextLayout l = LayoutText(Family(), s);
  EXPECT_GT(l.lineCount, 2);
  EXPECT_EQ(l.visibleText.find(' ' + std::string("\n")), std::string::npos) << "no trailing space on a line";
  // The right edge is at 100 here, and half a unit is allowed for rounding.
  for (const PlacedGlyph& g : l.glyphs) EXPECT_LE(g.x + g.advance, s.rect.xMax() + 0.5f);
  // A word wider than the line breaks inside it.
  l = LayoutText(Family(), Box("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 100, 400));
  EXPECT_GT(l.lineCount, 2);
  // Explicit breaks and empty lines stay; overflow mode never wraps.
  l = LayoutText(Family(), Box("YOUR CODE\nD8CA8B\n\nPhone", 1000, 400));
  EXPECT_EQ(l.visibleText, "YOUR CODE\nD8CA8B\n\nPhone");
  EXPECT_EQ(l.lineCount, 4);
  // This reuses the long text that wrapped into more than two lines above, so a single line shows
  // that the 200 unit width is now ignored.
  s.horizontalOverflow = HorizontalWrapMode::Overflow;
  EXPECT_EQ(LayoutText(Family(), s).lineCount, 1);
  // The non-breaking hyphen neither breaks nor disappears.
  l = LayoutText(Family(), Box("Wi\xE2\x80\x91" "Fi Wi\xE2\x80\x91" "Fi", 60, 400));
  // Sixty units hold one word but not two, so the space turns into the line break. The literals
  // are split after \x91 because F is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(l.visibleText, "Wi\xE2\x80\x91" "Fi\nWi\xE2\x80\x91" "Fi");
}

TEST(TextLayout, AlignmentSpacingTruncationAndMissingGlyphs) {
  TextSettings s = Box("Hi", 400, 200);
  // The lambda writes to the shared settings, so the last alignment asked for stays in s until it
  // is set again.
  auto firstX = [&](TextAnchor a) {
    s.alignment = a;
    return LayoutText(Family(), s).glyphs.front().x;
  };
  EXPECT_NEAR(firstX(TextAnchor::UpperLeft), -200, 0.01f);
  float centre = firstX(TextAnchor::MiddleCenter);
  float right = firstX(TextAnchor::LowerRight);
  EXPECT_GT(centre, -30);
  EXPECT_LT(centre, 0);
  // For a text of width W, centring starts it at -W/2 and right alignment at 200 - W. The
  // difference is 200 - W/2, which is 200 + centre, so W need not be known.
  EXPECT_NEAR(right - centre, 200 + centre, 0.5f);
  s.alignment = TextAnchor::UpperLeft;
  float top = LayoutText(Family(), s).glyphs.front().y;
  s.alignment = TextAnchor::LowerLeft;
  float bottom = LayoutText(Family(), s).glyphs.front().y;
  // A glyph's y is its baseline: the first line hangs one ascent below the top edge at 100. At the
  // bottom, the negative descender lifts the baseline above -100.
  EXPECT_NEAR(top, 100 - 20 * Family().face(font::Style::Regular).ascender(), 0.01f);
  EXPECT_NEAR(bottom, -100 - 20 * Family().face(font::Style::Regular).descender(), 0.01f);

  // Line spacing moves the second line down; truncation drops lines that do not fit.
  TextSettings two = Box("a\nb", 400, 200);
  // The newline yields no glyph, so glyphs 0 and 1 are the two letters, and the upper one has the
  // larger y.
  float gap1 = LayoutText(Family(), two).glyphs[0].y - LayoutText(Family(), two).glyphs[1].y;
  two.lineSpacing = 2;
  float gap2 = LayoutText(Family(), two).glyphs[0].y - LayoutText(Family(), two).glyphs[1].y;
  EXPECT_NEAR(gap2, 2 * gap1, 0.01f);
  TextSettings tall = Box("1\n2\n3\n4\n5", 400, 50);
  EXPECT_EQ(LayoutText(Family(), tall).visibleText, "1\n2");
  tall.verticalOverflow = VerticalWrapMode::Overflow;
  EXPECT_EQ(LayoutText(Family(), tall).lineCount, 5);

  // A character the font lacks becomes a box; invisible ones take no room.
  TextLayout l = LayoutText(Family(), Box("a\xF0\x9F\xA7\xAA" "b\xE2\x80\x8B" "c", 400, 100));
  // Four glyphs are a, the box, b and c; the zero-width space gets none, so c must start exactly
  // where b ends.
  ASSERT_EQ(l.glyphs.size(), 4u);
  EXPECT_TRUE(l.glyphs[1].box);
  EXPECT_GT(l.glyphs[2].x - l.glyphs[1].x, 5);
  EXPECT_NEAR(l.glyphs[3].x, l.glyphs[2].x + l.glyphs[2].advance, 0.01f);
}

TEST(TextLayout, KerningAndBoldChangeWidths) {
  float av = MeasureWidth(Family(), Box("AV", 1000, 100, 100));
  const font::FontFace& f = Family().face(font::Style::Regular);
  // Advances are per unit of font size, so they are multiplied by 100 to match the measured text.
  // Kerning must pull the pair together by more than one unit.
  float apart = (f.Advance(f.GlyphIndex('A')) + f.Advance(f.GlyphIndex('V'))) * 100;
  EXPECT_LT(av, apart - 1);
  TextSettings bold = Box("Hello", 1000, 100, 40);
  float plain = MeasureWidth(Family(), bold);
  bold.fontStyle = FontStyle::Bold;
  EXPECT_GT(MeasureWidth(Family(), bold), plain + 2);
  // The tag doubles the size from 40 to 80, so the width should about double; 1.9 leaves room for
  // rounding.
  EXPECT_GT(MeasureWidth(Family(), Box("<size=80>Hello</size>", 1000, 100, 40)), 1.9f * plain);
}

}  // namespace
