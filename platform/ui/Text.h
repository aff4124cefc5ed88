#pragma once
// UI built in code: a text element.
#include <string>

#include "platform/ui/Graphic.h"

namespace engine::ui {

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };
enum class FontStyle { Normal, Bold, Italic, BoldAndItalic };
enum class HorizontalWrapMode { Wrap, Overflow };
enum class VerticalWrapMode { Truncate, Overflow };

class Text : public Graphic {
 public:
  Text() { color = Color::black(); }

  std::string text;
  std::string font = "LegacyRuntime.ttf";
  int fontSize = 14;
  FontStyle fontStyle = FontStyle::Normal;
  TextAnchor alignment = TextAnchor::UpperLeft;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
  float lineSpacing = 1.0f;
  bool supportRichText = true;

  std::optional<std::string> DebugText() const override { return text; }
};

// Without a font renderer every character counts as half the font size wide.
inline float PreferredWidth(const Text& text) {
  int characters = 0;
  for (unsigned char c : text.text)
    if ((c & 0xC0) != 0x80) ++characters;  // count code points, not bytes
  return static_cast<float>(characters) * static_cast<float>(text.fontSize) * 0.5f;
}

}  // namespace engine::ui
