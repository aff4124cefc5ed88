#pragma once
// The width and height a piece of UI takes, and the width a text asks for.
#include "platform/core/Component.h"
#include "platform/math/Math.h"
#include "platform/ui/Text.h"

namespace engine::ui {

class RectSize : public Behaviour {
 public:
  Vector2 sizeDelta{100, 30};
};

// Without a font renderer every character counts as half the font size wide.
inline float PreferredWidth(const Text& text) {
  int characters = 0;
  for (unsigned char c : text.text)
    if ((c & 0xC0) != 0x80) ++characters;  // count code points, not bytes
  return static_cast<float>(characters) * static_cast<float>(text.fontSize) * 0.5f;
}

}  // namespace engine::ui
