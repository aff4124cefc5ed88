#pragma once
// Lays a text out in a rectangle: rich-text tags, wrapping at spaces, alignment, line
// spacing, kerning and truncation, in UI units. What it places is what is drawn.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/font/Font.h"
#include "platform/math/Math.h"
#include "platform/ui/Text.h"

namespace engine::ui {

// Everything a layout depends on.
struct TextSettings {
  std::string text;
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  float lineSpacing = 1;
  bool richText = true;
  Rect rect;  // in the element's space
  bool operator==(const TextSettings&) const = default;

  static TextSettings Of(const Text& text, Rect rect);
};

struct PlacedGlyph {
  std::uint32_t glyph = 0;  // in face(style); 0 with box set: the font lacks the character
  font::Style style = font::Style::Regular;
  float x = 0, y = 0;  // the origin on the baseline
  float size = 14;     // font size in UI units
  bool box = false;    // a visible box stands in for a missing character
  float advance = 0;
  bool hasColor = false;  // a colour tag's colour instead of the text's own
  Color color;
};

struct TextLayout {
  std::vector<PlacedGlyph> glyphs;
  // The text as drawn: tags removed, one line of the layout per line, lines cut off by
  // truncation left out.
  std::string visibleText;
  int lineCount = 0;
  // The bounds of the laid-out lines (they may reach out of the rectangle on overflow).
  Rect bounds;
};

TextLayout LayoutText(const font::FontFamily& family, const TextSettings& settings);

// The width the text takes on one line (its widest line), in UI units.
float MeasureWidth(const font::FontFamily& family, const TextSettings& settings);

// One character of a text after rich-text tags are read.
struct StyledChar {
  char32_t ch;
  bool bold, italic;
  float size;
  bool hasColor;
  Color color;
};
// Reads tags <b>, <i>, <color=#RRGGBB[AA]> or <color=name>, <size=N> and their closings;
// anything else, and a closing tag that closes nothing open, stays text.
std::vector<StyledChar> ParseRichText(const std::string& text, bool richText, float fontSize, bool bold, bool italic);

}  // namespace engine::ui
