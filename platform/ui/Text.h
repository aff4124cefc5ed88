#pragma once
// UI built in code: a text element.
#include <string>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine::ui {

enum class TextAnchor { UpperLeft, UpperCenter, UpperRight, MiddleLeft, MiddleCenter, MiddleRight, LowerLeft, LowerCenter, LowerRight };

class Text : public Behaviour {
 public:
  std::string text;
  std::string font = "LegacyRuntime.ttf";
  int fontSize = 14;
  Color color = Color::black();
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool raycastTarget = true;

  std::optional<std::string> DebugText() const override { return text; }
};

}  // namespace engine::ui
