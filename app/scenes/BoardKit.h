#pragma once
// The colours and small pieces the lobby's own panels are built from (options menu, look panel,
// tutorial board, room boards), on top of the reception's widgets.
#include <string>

#include "app/reception/ReceptionWidgets.h"
#include "platform/core/GameObject.h"
#include "platform/math/Math.h"
#include "platform/ui/Image.h"
#include "platform/ui/Text.h"

namespace Tarvel::Scenes::BoardKit {

inline constexpr engine::Color kPanel{0.08f, 0.1f, 0.14f, 0.94f};
inline constexpr engine::Color kRow{0.16f, 0.19f, 0.25f, 1};
inline constexpr engine::Color kAccent{0.16f, 0.45f, 0.85f, 1};
inline constexpr engine::Color kLight{0.92f, 0.94f, 0.97f, 1};
inline constexpr engine::Color kDim{0.62f, 0.68f, 0.76f, 1};

// A text in its own stretched child that no ray stops at.
inline engine::ui::Text* Label(engine::GameObject& parent, const std::string& name, engine::Vector2 min,
                               engine::Vector2 max, const std::string& text, int size,
                               engine::ui::TextAnchor alignment = engine::ui::TextAnchor::MiddleLeft,
                               engine::Color colour = kLight) {
  engine::GameObject* go = UI::ReceptionWidgets::StretchedChild(parent, name, min, max);
  auto* label = UI::ReceptionWidgets::AddLabel(*go, text, size, alignment, colour);
  label->raycastTarget = false;
  return label;
}

// A plain colour over the object's rectangle.
inline engine::ui::Image* Fill(engine::GameObject& go, engine::Color colour) {
  auto* image = go.AddComponent<engine::ui::Image>();
  image->color = colour;
  return image;
}

}  // namespace Tarvel::Scenes::BoardKit
