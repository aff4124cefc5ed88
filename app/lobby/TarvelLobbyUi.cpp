/*
 * Builds the objects of the lobby's boards in code. WorldCanvas makes the root, Child stretches
 * objects inside it, and AddText and AddImage put the visible parts on them; Label joins Child and
 * AddText in one call. Nothing is kept here: the caller gets plain pointers to objects that live
 * in the scene.
 */
#include "app/lobby/TarvelLobbyUi.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"

namespace Tarvel::UI::LobbyUi {

using engine::GameObject;

GameObject* WorldCanvas(const std::string& name, engine::Vector2 size, float scale, int sortingOrder) {
  GameObject* go = GameObject::Create(name);
  auto* canvas = go->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  canvas->sortingOrder = sortingOrder;
  go->AddComponent<engine::ui::CanvasScaler>();
  go->GetComponent<engine::ui::RectTransform>()->sizeDelta = size;
  // UI units times scale give the world size: 1000 units at 0.001 are 1 world unit wide.
  go->transform().set_localScale(engine::Vector3::one() * scale);
  return go;
}

GameObject* Child(GameObject& parent, const std::string& name, engine::Vector2 min, engine::Vector2 max) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  // Copied when the child is made; a later change of the parent's layer does not reach it.
  go->layer = parent.layer;
  go->AddComponent<engine::ui::RectTransform>()->Stretch(min, max);
  return go;
}

engine::ui::Text* AddText(GameObject& go, const std::string& font, const std::string& text, int size, bool bold,
                          engine::Color color, engine::ui::TextAnchor alignment) {
  auto* t = go.AddComponent<engine::ui::Text>();
  t->font = font;
  t->text = text;
  t->fontSize = size;
  t->fontStyle = bold ? engine::ui::FontStyle::Bold : engine::ui::FontStyle::Normal;
  t->alignment = alignment;
  t->color = color;
  // Rays pass through the text to the image behind it, so a label does not block its button.
  t->raycastTarget = false;
  return t;
}

engine::ui::Image* AddImage(GameObject& go, engine::Color color, bool rayTarget) {
  auto* image = go.AddComponent<engine::ui::Image>();
  image->color = color;
  image->raycastTarget = rayTarget;
  return image;
}

engine::ui::Text* Label(GameObject& parent, const std::string& name, const std::string& font, const std::string& text,
                        int size, bool bold, engine::Color color, engine::Vector2 min, engine::Vector2 max,
                        engine::ui::TextAnchor alignment) {
  return AddText(*Child(parent, name, min, max), font, text, size, bold, color, alignment);
}

engine::ui::Text* LabelOf(GameObject* button) {
  if (!button) return nullptr;
  // Finds only a child named exactly "Label"; text made under another name gives null.
  engine::Transform* label = button->transform().Find("Label");
  return label ? label->gameObject().GetComponent<engine::ui::Text>() : nullptr;
}

}  // namespace Tarvel::UI::LobbyUi
