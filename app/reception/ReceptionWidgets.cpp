/*
 * Builds UI objects in code, from small steps that stack: AddButton uses StretchedChild for its
 * rectangles and AddLabel for its caption, and WorldCanvas makes the root they can hang under.
 * Nothing is cached here; cameras are searched for on each call, and the caller keeps the returned
 * pointers.
 */
#include "app/reception/ReceptionWidgets.h"

#include <algorithm>
#include <cctype>

#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::UI::ReceptionWidgets {

using engine::GameObject;
using engine::Ref;

engine::Camera* OriginCamera() {
  engine::xr::XROrigin* origin = engine::xr::XROrigin::Find();
  return origin ? origin->Camera.get() : nullptr;
}

engine::Camera* HeadCamera() {
  if (engine::Camera* camera = OriginCamera()) return camera;
  return engine::Camera::main();
}

GameObject* WorldCanvas(const std::string& name, engine::Transform* parent, engine::Vector2 size, float scale,
                        int sortingOrder) {
  GameObject* go = GameObject::Create(name);
  if (parent) go->transform().SetParent(parent, false);
  auto* canvas = go->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  canvas->sortingOrder = sortingOrder;
  // Takes the origin's camera alone, without HeadCamera's fallback; with no origin at this moment
  // the field stays unset, and nothing here fills it in later.
  if (engine::Camera* camera = OriginCamera()) canvas->worldCamera = Ref<engine::Camera>(camera);
  go->AddComponent<engine::ui::CanvasScaler>();
  go->AddComponent<engine::ui::TrackedDeviceGraphicRaycaster>();
  // The rectangle comes with the Canvas added above, so this line has to follow it.
  go->GetComponent<engine::ui::RectTransform>()->sizeDelta = size;
  // Turns UI units into world size: 360 by 100 units at 0.0011 make a panel of 0.396 by 0.11.
  go->transform().set_localScale(engine::Vector3::one() * scale);
  return go;
}

GameObject* StretchedChild(GameObject& parent, const std::string& name, engine::Vector2 anchorMin,
                           engine::Vector2 anchorMax) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  go->AddComponent<engine::ui::RectTransform>()->Stretch(anchorMin, anchorMax);
  return go;
}

engine::ui::Text* AddLabel(GameObject& go, const std::string& text, int size, engine::ui::TextAnchor alignment,
                           engine::Color colour, engine::ui::FontStyle style) {
  auto* label = go.AddComponent<engine::ui::Text>();
  label->font = "LegacyRuntime.ttf";
  label->text = text;
  label->fontSize = size;
  label->alignment = alignment;
  label->color = colour;
  label->fontStyle = style;
  return label;
}

engine::ui::Button* AddButton(GameObject& parent, const std::string& name, engine::Vector2 anchorMin,
                              engine::Vector2 anchorMax, engine::Color colour, const std::string& label,
                              int labelSize, std::function<void()> onClick) {
  GameObject* go = StretchedChild(parent, name, anchorMin, anchorMax);
  auto* image = go->AddComponent<engine::ui::Image>();
  image->color = colour;
  auto* button = go->AddComponent<engine::ui::Button>();
  button->targetGraphic = Ref<engine::ui::Graphic>(image);
  button->onClick.AddListener(std::move(onClick));
  GameObject* text = StretchedChild(*go, "Label");
  // The caption lies over the image, so as a raycast target it would be hit in place of the
  // button's own graphic.
  AddLabel(*text, label, labelSize, engine::ui::TextAnchor::MiddleCenter, engine::Color::white(),
           engine::ui::FontStyle::Bold)
      ->raycastTarget = false;
  return button;
}

// Empty text counts as blank. The bytes are taken as unsigned char because isspace is undefined
// for negative values, which UTF-8 text can give where char is signed.
bool IsBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

}  // namespace Tarvel::UI::ReceptionWidgets
