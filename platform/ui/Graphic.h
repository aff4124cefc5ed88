#pragma once
// What every drawn piece of UI shares: a colour, whether rays stop on it, and its rectangle.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine::ui {

class Canvas;
class RectTransform;

class Graphic : public Behaviour {
 public:
  Color color = Color::white();
  bool raycastTarget = true;
  // A selectable's state colour (normal, highlighted, pressed, …), multiplied into color
  // when drawn; color itself stays as the app set it.
  Color tintColor = Color::white();

  RectTransform& rectTransform() const;
  // The nearest canvas above (or on) the object; null outside any canvas.
  Canvas* canvas() const;

 protected:
  void OnAttach() override;

 private:
  // The rectangle, as of one version of the object tree.
  mutable RectTransform* rect_ = nullptr;
  mutable std::uint64_t rectTree_ = ~std::uint64_t{0};
};

}  // namespace engine::ui
