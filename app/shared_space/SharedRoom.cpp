#include "app/shared_space/SharedRoom.h"

#include <string>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/shared_space/AffordanceStateProvider.h"
#include "app/shared_space/ClientNetworkTransform.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/RoomControls.h"
#include "platform/core/Player.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/xr/XRInteraction.h"

namespace XRMultiplayer {

namespace {

using engine::Color;
using engine::GameObject;
using engine::PrimitiveType;
using engine::Vector3;

// The room stands ahead of the rig's start, the table top at a standing hand's height.
constexpr Vector3 kRoomPosition{0, 0, 1.1f};
constexpr float kTableTop = 0.8f;

GameObject* Part(PrimitiveType type, const std::string& name, GameObject* parent, Vector3 position, Vector3 scale,
                 Color color) {
  GameObject* go = engine::CreatePrimitive(type);
  go->set_name(name);
  go->transform().SetParent(&parent->transform(), false);
  go->transform().set_localPosition(position);
  go->transform().set_localScale(scale);
  if (auto* renderer = go->GetComponent<engine::MeshRenderer>())
    renderer->set_sharedMaterial(Tarvel::UI::TarvelTexturedUnlit::CreateColor(color));
  return go;
}

void Networked(GameObject* go) {
  auto* no = go->AddComponent<engine::net::NetworkObject>();
  no->sceneKey = "TQ_SharedRoom/" + go->name();
}

GameObject* Prop(PrimitiveType type, const std::string& name, GameObject* room, Vector3 position, float size, Color color) {
  GameObject* go = Part(type, name, room, position, {size, size, size}, color);
  go->AddComponent<engine::Rigidbody>()->mass = 0.5f;
  auto* grab = go->AddComponent<engine::xr::XRGrabInteractable>();
  grab->movementType = engine::xr::XRGrabInteractable::MovementType::VelocityTracking;
  go->AddComponent<XRInteractableAffordanceStateProvider>();
  Networked(go);
  go->AddComponent<ClientNetworkTransform>();
  go->AddComponent<NetworkPhysicsInteractable>();
  return go;
}

}  // namespace

GameObject* PlaceSharedRoom() {
  auto& player = engine::Player::Current();
  if (!player.FindObjectOfType<engine::xr::XRInteractionManager>())
    GameObject::Create("XR Interaction Manager")->AddComponent<engine::xr::XRInteractionManager>();

  GameObject* room = GameObject::Create("TQ_SharedRoom");
  room->transform().set_position(kRoomPosition);
  // A floor that catches what falls off the table.
  GameObject* floor = Part(PrimitiveType::Cube, "Floor", room, {0, -0.05f, 0}, {10, 0.1f, 10}, {0.30f, 0.31f, 0.33f, 1});
  (void)floor;
  Part(PrimitiveType::Cube, "Table", room, {0, kTableTop / 2, 0}, {1.2f, kTableTop, 0.6f}, {0.45f, 0.33f, 0.22f, 1});

  const float y = kTableTop + 0.06f;
  Prop(PrimitiveType::Cube, "Crate", room, {-0.4f, y, -0.05f}, 0.1f, {0.85f, 0.35f, 0.25f, 1});
  Prop(PrimitiveType::Sphere, "Ball", room, {-0.15f, y, -0.05f}, 0.1f, {0.25f, 0.55f, 0.85f, 1});
  Prop(PrimitiveType::Cube, "Block", room, {0.1f, y, -0.05f}, 0.08f, {0.30f, 0.70f, 0.35f, 1});

  // The socket: a flat pad at the table's right end that holds one prop.
  GameObject* socket = Part(PrimitiveType::Cylinder, "Socket", room, {0.42f, kTableTop + 0.005f, 0.12f}, {0.16f, 0.005f, 0.16f},
                            {0.90f, 0.80f, 0.30f, 1});
  if (auto* c = socket->GetComponent<engine::Collider>()) c->set_enabled(false);  // the pad must not block the prop
  GameObject* attach = GameObject::Create("Attach");
  attach->transform().SetParent(&socket->transform(), false);
  attach->transform().set_position(socket->transform().position() + Vector3{0, 0.06f, 0});
  auto* interactor = socket->AddComponent<engine::xr::XRSocketInteractor>();
  interactor->attachTransform = engine::Ref(&attach->transform());
  Networked(socket);
  socket->AddComponent<NetworkSocketInteractor>();

  PlaceRoomControls(*room, kTableTop);
  return room;
}

}  // namespace XRMultiplayer
