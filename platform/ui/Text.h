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

// The width the text takes on one line, in UI units (measured with the UI font; without
// one, every character counts as half the font size).
float PreferredWidth(const Text& text);

}  // namespace engine::ui
