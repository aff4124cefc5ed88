/*
 * Builds the shared room under one root and returns that root. PlaceSharedRoom first makes sure an
 * interaction manager exists, then sets the root's place and turn, adds floor, table, props and
 * socket, and hands the root to the functions that add controls, zones, the note, the pens and the
 * gallery. PlaceRoomControls has to run before PlaceZones, which looks up the finished panel by
 * name and hooks the zones to its toggle, slider and readout. Positions are local to the root, so
 * moving or turning it carries everything along.
 */
#include "app/shared_space/SceneKit.h"
#include "app/shared_space/SharedRoom.h"

#include <string>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/shared_space/AffordanceStateProvider.h"
#include "app/shared_space/ClientNetworkTransform.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/GazeFadedPanel.h"
#include "app/shared_space/PenStation.h"
#include "app/shared_space/RoomControls.h"
#include "app/shared_space/ShootingGallery.h"
#include "app/shared_space/Zones.h"
#include "app/multiplayer/Pooler.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/physics/LayerMask.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/Toggle.h"
#include "platform/xr/Locomotion.h"
#include "platform/xr/XRRig.h"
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
// To the user's right, turned to face the spawn, so that it never stands behind the lobby board
// (whose clicks would otherwise fall through to the room's panel).
constexpr Vector3 kRoomPosition{2.4f, 0, 0.4f};
// At 90 degrees the room's local z points along world x and its local x along negative world z.
// The table's front edge, local z -0.3, therefore lies at world x 2.1, on the side nearest the
// spawn.
constexpr float kRoomYaw = 90;
constexpr float kTableTop = 0.8f;

GameObject* Part(PrimitiveType type, const std::string& name, GameObject* parent, Vector3 position, Vector3 scale,
                 Color color) {
  return SceneKit::Shape(type, name, *parent, position, scale, color, true);
}

void Networked(GameObject* go) { SceneKit::Networked(*go); }

// Makes a grabbable, networked prop. The body comes before the grab component that drives it, and
// the network object before the components that work through it. Velocity tracking moves a held
// prop by its body's velocity, so it still bumps into things instead of passing through them. The
// name becomes the network key, so two props must not share one.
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

GameObject* Trigger(const std::string& name, GameObject& parent, Vector3 position, Vector3 size) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent.transform(), false);
  go->transform().set_localPosition(position);
  auto* box = go->AddComponent<engine::BoxCollider>();
  box->size = size;
  box->isTrigger = true;
  return go;
}

// The user's body on the rig, which the room's triggers meet, with what moves it back.
void EquipRig() {
  auto* origin = engine::xr::XROrigin::Find();
  if (!origin) return;
  GameObject& rig = origin->gameObject();
  // The controller doubles as the mark of a rig already equipped, so a second call adds nothing
  // twice.
  if (rig.GetComponent<engine::CharacterController>()) return;
  // Default raycasts leave this layer out, so rays such as a shot's hit test pass through the
  // user's body. It is set on the rig object alone; children keep their own layers.
  rig.layer = engine::LayerMask::kIgnoreRaycast;
  // A trigger, so it pushes no prop and no ray of the user's own starts inside something solid.
  rig.AddComponent<engine::CharacterController>()->isTrigger = true;
  rig.AddComponent<engine::Rigidbody>()->isKinematic = true;
  rig.AddComponent<engine::xr::CharacterBodyDriver>();
  // The search includes inactive children, so a provider that is merely switched off still counts
  // and no second one is added.
  if (!rig.GetComponentInChildren<engine::xr::GravityProvider>(true)) rig.AddComponent<engine::xr::GravityProvider>();
  rig.AddComponent<engine::xr::TeleportationProvider>();
  auto* resetter = rig.AddComponent<CharacterResetter>();
  // The lobby's rig starts at the scene's origin, offline and online.
  resetter->offlinePosition = {};
  resetter->onlinePosition = {};
}

void PlaceZones(GameObject& room) {
  EquipRig();
  // Without a panel the zones are still built; they just have no switch, speed control or readout.
  GameObject* panel = room.transform().Find("ControlPanel") ? &room.transform().Find("ControlPanel")->gameObject() : nullptr;

  // The anti-gravity column left of the table, powered and sped up from the panel.
  GameObject* column = Trigger("AntiGravityZone", room, {-1.1f, 1.0f, 0}, {0.8f, 2, 0.8f});
  auto* sub = column->AddComponent<SubTrigger>();
  GameObject* volume = Part(PrimitiveType::Cube, "Volume", column, {}, {0.8f, 2, 0.8f}, {0.45f, 0.75f, 0.95f, 0.35f});
  // The visible volume fills the trigger exactly, so with its collider on it would keep out the
  // very things the zone should let in.
  if (auto* c = volume->GetComponent<engine::Collider>()) c->set_enabled(false);
  auto* zone = column->AddComponent<AntiGravityZone>();
  zone->m_AntiGravitySubTrigger = engine::Ref(sub);
  zone->m_Renderer = engine::Ref(volume);
  if (panel) {
    // This listener joins the readout's own on the same event, so one change updates the text and
    // the zone together. The row is found by the name MakeRow gave it, which must therefore stay
    // the same in both places.
    if (auto* toggle = panel->transform().Find("Toggle")->gameObject().GetComponent<engine::ui::Toggle>())
      toggle->onValueChanged.AddPersistentListener([z = engine::Ref(zone)](bool on) {
        if (auto* a = z.get()) on ? a->PowerOn() : a->PowerOff();
      });
    if (auto* slider = panel->transform().Find("Slider")->gameObject().GetComponent<engine::ui::Slider>())
      slider->onValueChanged.AddPersistentListener([z = engine::Ref(zone)](float v) {
        if (auto* a = z.get()) a->UpdateSpeed(v);
      });
  }

  // A floor square right of the table that tells everyone who walked onto it.
  GameObject* square = Trigger("EntryZone", room, {1.1f, 1.0f, -0.6f}, {0.8f, 2, 0.8f});
  // The trigger's centre is at height 1, so -0.99 puts the mark's centre at 0.01; being 0.02
  // thick, it lies on the floor, whose top is at 0.
  GameObject* mark = Part(PrimitiveType::Cube, "Mark", square, {0, -0.99f, 0}, {0.8f, 0.02f, 0.8f}, {0.95f, 0.8f, 0.2f, 1});
  if (auto* c = mark->GetComponent<engine::Collider>()) c->set_enabled(false);
  Networked(square);
  auto* entry = square->AddComponent<NetworkTrigger>();
  if (panel)
    if (engine::Transform* readout = panel->transform().Find("ZoneReadout")) {
      auto* text = readout->gameObject().GetComponent<engine::ui::Text>();
      entry->m_NetworkedTriggerEvent.AddPersistentListener([t = engine::Ref(text)](std::uint64_t id) {
        std::string who = "Player " + std::to_string(id);
        XRINetworkPlayer* player = nullptr;
        // The numbered name, such as "Player 3", stays in place when there is no manager or the id
        // can't be matched to a player.
        if (auto* gm = XRINetworkGameManager::Instance(); gm && gm->TryGetPlayerByID(id, player) && player)
          who = player->playerName();
        if (auto* shown = t.get()) shown->text = who + " is on the square";
      });
    }

  // The kill zone far below the floor: the user who falls off is brought back.
  GameObject* pit = Trigger("KillZone", room, {0, -4, 0}, {60, 2, 60});
  // The zone fills heights -5 to -3 and reaches 30 units out from the room's centre, against 5 for
  // the floor, so someone who drifts sideways while falling still meets it.
  auto* pitSub = pit->AddComponent<SubTrigger>();
  auto* pooler = pit->AddComponent<Pooler>();
  // The pool makes its items with this function. The collider is off so that a puff pushes no prop
  // and sets off no trigger.
  pooler->m_Template = [] {
    GameObject* puff = engine::CreatePrimitive(PrimitiveType::Sphere);
    puff->set_name("DestroyEffect");
    puff->transform().set_localScale({0.3f, 0.3f, 0.3f});
    if (auto* c = puff->GetComponent<engine::Collider>()) c->set_enabled(false);
    return puff;
  };
  Networked(pit);
  pit->AddComponent<NetworkObjectDestroyer>()->m_SubTrigger = engine::Ref(pitSub);
}

// A note right of the table that fades in while the user faces it.
void PlaceInfoPanel(GameObject& room) {
  GameObject* panel = GameObject::Create("InfoPanel");
  panel->transform().SetParent(&room.transform(), false);
  panel->transform().set_localPosition({0.85f, 1.4f, -0.3f});
  panel->transform().set_localRotation(engine::Quaternion::AngleAxis(45, Vector3::up()));
  auto* canvas = panel->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  panel->AddComponent<engine::ui::CanvasScaler>();
  panel->GetComponent<engine::ui::RectTransform>()->sizeDelta = {560, 300};
  // 560 by 300 canvas units at 0.0012 come to about 0.67 by 0.36 in the room's units.
  panel->transform().set_localScale(Vector3::one() * 0.0012f);
  // A group's alpha applies to everything beneath it, so background and texts can fade as one.
  panel->AddComponent<engine::ui::CanvasGroup>();
  auto place = [panel](const std::string& name, engine::Vector2 min, engine::Vector2 max) {
    GameObject* go = GameObject::Create(name);
    go->transform().SetParent(&panel->transform(), false);
    go->AddComponent<engine::ui::RectTransform>()->Stretch(min, max);
    return go;
  };
  auto* bg = place("Bg", {0, 0}, {1, 1})->AddComponent<engine::ui::Image>();
  bg->color = {0.10f, 0.12f, 0.15f, 0.92f};
  bg->raycastTarget = false;
  auto text = [&](const std::string& name, engine::Vector2 min, engine::Vector2 max, const std::string& body, int size) {
    SceneKit::Label(*place(name, min, max), body, size, engine::ui::TextAnchor::UpperLeft);
  };
  text("Title", {0.06f, 0.76f}, {0.94f, 0.94f}, "The shared room", 30);
  text("Body", {0.06f, 0.06f}, {0.94f, 0.74f},
       "Grip to pick up a prop; let go to drop or throw it. Whoever holds a prop owns it. "
       "Set a prop on the pad to dock it. The panel's controls, the knob and the lever change for everyone.",
       22);
  panel->AddComponent<UIComponentToggler>();
}

}  // namespace

GameObject* PlaceSharedRoom() {
  auto& player = engine::Player::Current();
  if (!player.FindObjectOfType<engine::xr::XRInteractionManager>())
    GameObject::Create("XR Interaction Manager")->AddComponent<engine::xr::XRInteractionManager>();

  // Networked writes this same name into its keys as a literal and doesn't read it from the root,
  // so renaming the root here leaves the keys as they were.
  GameObject* room = GameObject::Create("NetworkInteractables");
  room->transform().set_position(kRoomPosition);
  room->transform().set_rotation(engine::Quaternion::Euler(0, kRoomYaw, 0));
  // A floor that catches what falls off the table.
  GameObject* floor = Part(PrimitiveType::Cube, "Floor", room, {0, -0.05f, 0}, {10, 0.1f, 10}, {0.30f, 0.31f, 0.33f, 1});
  (void)floor;
  Part(PrimitiveType::Cube, "Table", room, {0, kTableTop / 2, 0}, {1.2f, kTableTop, 0.6f}, {0.45f, 0.33f, 0.22f, 1});

  // Props start slightly above the table, so that none begins inside it: at 0.86 the 0.1 crate has
  // its underside at 0.81 and the 0.08 block at 0.82, over a top at 0.80.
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
  // Set in world space because the pad is squashed to 0.005 in height: a local offset of 0.06
  // would shrink to 0.0003. The root must already be in place, as it is here, for the pad's world
  // position to be right.
  attach->transform().set_position(socket->transform().position() + Vector3{0, 0.06f, 0});
  auto* interactor = socket->AddComponent<engine::xr::XRSocketInteractor>();
  interactor->attachTransform = engine::Ref(&attach->transform());
  Networked(socket);
  socket->AddComponent<NetworkSocketInteractor>();

  PlaceRoomControls(*room, kTableTop);
  PlaceZones(*room);
  PlaceInfoPanel(*room);
  PlacePenStation(*room);
  PlaceShootingGallery(*room);
  return room;
}

}  // namespace XRMultiplayer
