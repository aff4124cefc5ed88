#pragma once
// The small pieces the shared room and the lobby's stations are built from.
#include <string>

#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/math/Math.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"

namespace XRMultiplayer::SceneKit {

// An empty object at a local position, turned `yaw` degrees.
inline engine::GameObject* Child(engine::GameObject& parent, const std::string& name, engine::Vector3 position,
                                 float yaw = 0) {
  engine::GameObject* go = engine::GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  go->transform().set_localPosition(position);
  if (yaw != 0) go->transform().set_localRotation(engine::Quaternion::Euler(0, yaw, 0));
  return go;
}

// A coloured primitive; a visual one (not `solid`) keeps no collider switched on.
inline engine::GameObject* Shape(engine::PrimitiveType type, const std::string& name, engine::GameObject& parent,
                                 engine::Vector3 position, engine::Vector3 scale, engine::Color color,
                                 bool solid = false) {
  engine::GameObject* go = engine::CreatePrimitive(type);
  go->set_name(name);
  go->transform().SetParent(&parent.transform(), false);
  go->transform().set_localPosition(position);
  go->transform().set_localScale(scale);
  if (auto* renderer = go->GetComponent<engine::MeshRenderer>())
    renderer->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor(color));
  if (!solid)
    if (auto* c = go->GetComponent<engine::Collider>()) c->set_enabled(false);
  return go;
}

// A UI child stretched over a part of its parent's rectangle.
inline engine::GameObject* Rect(engine::GameObject& parent, const std::string& name, engine::Vector2 min,
                                engine::Vector2 max) {
  engine::GameObject* go = engine::GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  go->AddComponent<engine::ui::RectTransform>()->Stretch(min, max);
  return go;
}

// A white legacy text on the object, which rays pass through.
inline engine::ui::Text* Label(engine::GameObject& go, const std::string& text, int size,
                               engine::ui::TextAnchor alignment) {
  auto* label = go.AddComponent<engine::ui::Text>();
  label->font = "LegacyRuntime.ttf";
  label->text = text;
  label->fontSize = size;
  label->alignment = alignment;
  label->color = engine::Color::white();
  label->raycastTarget = false;
  return label;
}

// A shared-room object every peer knows by its name.
inline void Networked(engine::GameObject& go) {
  go.AddComponent<engine::net::NetworkObject>()->sceneKey = "NetworkInteractables/" + go.name();
}

}  // namespace XRMultiplayer::SceneKit
