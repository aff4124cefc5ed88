/*
 * Builds the drawing corner out of primitives and components, then connects interaction events to
 * the behaviours that react to them. PlacePenStation is the way in and hands each piece to its own
 * helper; the pens and the sign share Grabbable for their physics and networking. Components that
 * others look up on the same object are added first, such as the networked interactable before the
 * pen. Listeners hold engine::Ref handles and test them on each call, so an event that arrives
 * after its target is gone does nothing.
 */
#include "app/shared_space/SceneKit.h"
#include "app/shared_space/PenStation.h"

#include <cmath>
#include <limits>
#include <string>

#include "app/looks/TarvelTexturedUnlit.h"
#include "app/shared_space/AffordanceStateProvider.h"
#include "app/shared_space/ClientNetworkTransform.h"
#include "app/shared_space/GazeFadedPanel.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/Pens.h"
#include "platform/core/Animation.h"
#include "platform/core/TurnToFace.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/Primitive.h"
#include "platform/graphics/TrailRenderer.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/xr/Locomotion.h"
#include "platform/xr/Poke.h"
#include "platform/xr/XRInteraction.h"
#include "platform/xr/XRRig.h"

namespace XRMultiplayer {

namespace {

using namespace SceneKit;

using engine::Color;
using engine::GameObject;
using engine::PrimitiveType;
using engine::Quaternion;
using engine::Vector3;

// Origin of the corner in the room's frame. The station object and the props placed beside it both
// build on it, so changing it moves the whole corner together.
constexpr Vector3 kStation{-2.1f, 0, 0};
constexpr float kStandTop = 0.9f;

// A networked grabbable prop on an empty root whose box collider is its body.
NetworkPhysicsInteractable* Grabbable(GameObject& go, Vector3 size) {
  // The collider, the mass and the networked parts all sit on the root, while visible shapes are
  // children. The size is therefore the full extent of the prop in its own axes, not that of one
  // shape.
  go.AddComponent<engine::BoxCollider>()->size = size;
  go.AddComponent<engine::Rigidbody>()->mass = 0.2f;
  auto* grab = go.AddComponent<engine::xr::XRGrabInteractable>();
  grab->movementType = engine::xr::XRGrabInteractable::MovementType::VelocityTracking;
  go.AddComponent<XRInteractableAffordanceStateProvider>();
  // The key is built from the object's name, for example "NetworkInteractables/Pen1", so two
  // grabbable props with the same name would end up with the same key.
  go.AddComponent<engine::net::NetworkObject>()->sceneKey = "NetworkInteractables/" + go.name();
  go.AddComponent<ClientNetworkTransform>();
  return go.AddComponent<NetworkPhysicsInteractable>();
}

// Makes one empty stroke, used by SimplePen as its template. The renderer goes on before PenTrail,
// whose Awake looks for it and disables the component when there is none.
GameObject* Stroke() {
  GameObject* go = GameObject::Create("PenTrail");
  auto* trail = go->AddComponent<engine::TrailRenderer>();
  // Points never expire by age, so a stroke stays complete until its object is destroyed.
  trail->time = std::numeric_limits<float>::infinity();
  trail->minVertexDistance = 0.004f;
  trail->startWidth = trail->endWidth = 0.008f;
  go->AddComponent<PenTrail>();
  return go;
}

// A pen lying on the stand, its tip towards +x of the station.
void PlacePen(GameObject& room, const std::string& name, Vector3 position, Color body) {
  // The pen is modelled along its own z axis, with the tip at z = 0.07. The yaw of 90 degrees
  // turns that axis to +x, so the pen lies along the stand.
  GameObject* pen = Child(room, name, position);
  pen->transform().set_localRotation(Quaternion::Euler(0, 90, 0));
  auto* interactable = Grabbable(*pen, {0.024f, 0.024f, 0.15f});
  Shape(PrimitiveType::Cylinder, "Body", *pen, {0, 0, -0.01f}, {0.022f, 0.065f, 0.022f}, body)
      ->transform()
      .set_localRotation(Quaternion::Euler(90, 0, 0));
  GameObject* tip = Shape(PrimitiveType::Sphere, "Tip", *pen, {0, 0, 0.07f}, {0.02f, 0.02f, 0.02f}, Color::white());
  // Added after Grabbable because SimplePen::Awake fetches the NetworkPhysicsInteractable from
  // this object.
  auto* simple = pen->AddComponent<SimplePen>();
  simple->m_TrailRendererTemplate = Stroke;
  simple->m_PenTipTransform = engine::Ref(&tip->transform());
  simple->m_PenTipRenderer = engine::Ref(tip->GetComponent<engine::MeshRenderer>());
  // Every peer hears the activation, so every peer draws the stroke.
  interactable->m_UseActivateEvents = true;
  interactable->ActivateNetworkedEventAll.AddPersistentListener([p = engine::Ref(simple)](bool on) {
    if (auto* s = p.get()) s->ToggleDrawing(on);
  });
  // The pen shows the colour of whoever picks it up.
  interactable->OnInteractingChanged.AddPersistentListener([p = engine::Ref(simple)](bool held) {
    // Letting go is ignored, so a dropped pen keeps the colour of its last pick-up until someone
    // takes it again.
    if (auto* s = p.get(); s && held) s->SetColor();
  });
}

// Makes the sign: a board, a world-space canvas with the text, and the behaviour that turns it
// while held.
void PlaceBillboard(GameObject& room, Vector3 position) {
  GameObject* sign = Child(room, "Billboard", position);
  sign->transform().set_localRotation(Quaternion::Euler(0, 180, 0));  // its face towards the spawn
  auto* interactable = Grabbable(*sign, {0.32f, 0.22f, 0.02f});
  Shape(PrimitiveType::Cube, "Board", *sign, {}, {0.32f, 0.22f, 0.02f}, {0.95f, 0.78f, 0.25f, 1});
  // The board is 0.02 thick, so its surface lies at z = 0.01; the canvas at 0.0125 floats 0.0025
  // in front of it and does not fight with it for depth.
  GameObject* face = Child(*sign, "Face", {0, 0, 0.0125f});
  face->transform().set_localRotation(Quaternion::Euler(0, 180, 0));
  // One canvas unit becomes a millimetre: 300 x 200 units give 0.3 x 0.2, which leaves a border of
  // 0.01 on each side of the 0.32 x 0.22 board.
  face->transform().set_localScale(Vector3::one() * 0.001f);
  auto* canvas = face->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  face->AddComponent<engine::ui::CanvasScaler>();
  face->GetComponent<engine::ui::RectTransform>()->sizeDelta = {300, 200};
  GameObject* label = Child(*face, "Label", {});
  label->AddComponent<engine::ui::RectTransform>()->Stretch();
  auto* text = label->AddComponent<engine::ui::Text>();
  text->font = "LegacyRuntime.ttf";
  text->text = "Over here!";
  text->fontSize = 48;
  text->color = Color{0.1f, 0.1f, 0.12f, 1};
  text->alignment = engine::ui::TextAnchor::MiddleCenter;
  text->raycastTarget = false;
  auto* turn = sign->AddComponent<engine::TurnToFace>();
  // Turning starts switched off. NetworkBillboard::IsHeldChanged switches it on with a holder, and
  // Selected switches it off on release.
  turn->set_enabled(false);
  auto* billboard = sign->AddComponent<NetworkBillboard>();
  interactable->OnInteractingChanged.AddPersistentListener([b = engine::Ref(billboard)](bool held) {
    if (auto* x = b.get()) x->IsHeldChanged(held);
  });
  interactable->SelectNetworkedEventAll.AddPersistentListener([b = engine::Ref(billboard)](bool selected) {
    if (auto* x = b.get()) x->Selected(selected);
  });
}

// A button lying on the stand: pressed downwards, its face following the finger, with a
// square beside it that grows with the poke strength.
void PlacePokeButton(GameObject& room, Vector3 position) {
  GameObject* button = Child(room, "PokeButton", position);
  button->transform().set_localRotation(Quaternion::Euler(90, 0, 0));  // forward (the press) points down
  // With local z pointing down, negative z is height above the stand. The box covers z from -0.02
  // to 0, so it rises 0.02 from the stand top, the same distance as the poke depth set below.
  auto* box = button->AddComponent<engine::BoxCollider>();
  box->center = {0, 0, -0.01f};
  box->size = {0.07f, 0.07f, 0.02f};
  auto* filter = button->AddComponent<engine::xr::XRPokeFilter>();
  filter->pokeDepth = 0.02f;
  Shape(PrimitiveType::Cylinder, "Base", *button, {0, 0, 0.002f}, {0.08f, 0.002f, 0.08f}, {0.2f, 0.2f, 0.22f, 1})
      ->transform()
      .set_localRotation(Quaternion::Euler(90, 0, 0));
  GameObject* face = Shape(PrimitiveType::Cube, "Face", *button, {0, 0, -0.02f}, {0.06f, 0.06f, 0.012f}, {0.85f, 0.25f, 0.3f, 1});

  // Parented to the room instead of the button, since the button's 90 degree tilt would also tip
  // the gauge and turn this offset.
  GameObject* gauge = Child(room, "PokeGauge", position + Vector3{0.09f, 0.07f, 0.05f});
  gauge->transform().set_localScale(Vector3::one() * 0.0005f);
  auto* canvas = gauge->AddComponent<engine::ui::Canvas>();
  canvas->renderMode = engine::ui::RenderMode::WorldSpace;
  gauge->AddComponent<engine::ui::CanvasScaler>();
  gauge->GetComponent<engine::ui::RectTransform>()->sizeDelta = {220, 220};
  GameObject* bg = Child(*gauge, "Bg", {});
  bg->AddComponent<engine::ui::RectTransform>()->Stretch();
  auto* bgImage = bg->AddComponent<engine::ui::Image>();
  bgImage->color = {0.12f, 0.13f, 0.16f, 1};
  bgImage->raycastTarget = false;
  GameObject* fill = Child(*gauge, "Fill", {});
  auto* fillRect = fill->AddComponent<engine::ui::RectTransform>();
  // Starts at zero size, so no fill shows before the first poke.
  fillRect->sizeDelta = {0, 0};
  auto* fillImage = fill->AddComponent<engine::ui::Image>();
  fillImage->color = {0.3f, 0.85f, 0.45f, 1};
  fillImage->raycastTarget = false;

  auto* follow = button->AddComponent<XRPokeFollowAffordanceFill>();
  follow->m_PokeFollowTransform = engine::Ref(&face->transform());
  follow->m_PokeFill = engine::Ref(fillRect);
  // The full fill of 200 units stays inside the 220 unit background with 10 units to spare on each
  // side; at the gauge's scale of 0.0005 that is 0.1 within 0.11.
  follow->m_PokeFillMaxSizeX = 200;
  follow->m_PokeFillMaxSizeY = 200;
  follow->m_ClampToMaxDistance = true;  // the face never rises above its rest
}

// A floor pad the rig teleports onto with the grip; its arrow rises while a hand points at it.
void PlaceTeleportAnchor(GameObject& room, Vector3 position) {
  GameObject* anchor = Child(room, "TeleportAnchor", position);
  Shape(PrimitiveType::Cylinder, "Pad", *anchor, {0, 0.005f, 0}, {0.6f, 0.005f, 0.6f}, {0.25f, 0.45f, 0.75f, 1}, true);
  // A ring just under the pad's edge, lit while something points at the anchor.
  GameObject* rim = Shape(PrimitiveType::Cylinder, "Rim", *anchor, {0, 0.004f, 0}, {0.7f, 0.002f, 0.7f}, {0.5f, 0.9f, 1, 1});
  // Stem and head hang under one parent, so AnchorVisuals can move the arrow as a whole. The head
  // is lower than the stem and turned 45 degrees, which puts a corner at the bottom and makes the
  // arrow point at the pad.
  GameObject* arrow = Child(*anchor, "Arrow", {});
  Shape(PrimitiveType::Cylinder, "Stem", *arrow, {0, 0.22f, 0}, {0.04f, 0.08f, 0.04f}, {1, 0.85f, 0.2f, 1});
  Shape(PrimitiveType::Cube, "Head", *arrow, {0, 0.1f, 0}, {0.1f, 0.1f, 0.04f}, {1, 0.85f, 0.2f, 1})
      ->transform()
      .set_localRotation(Quaternion::Euler(0, 0, 45));

  auto* fade = anchor->AddComponent<engine::Animation>();
  fade->length = 0.3f;
  auto rimMaterial = rim->GetComponent<engine::MeshRenderer>()->material();
  // At t = 0 the rim has the pad's own blue and blends in with it; at t = 1 it is bright cyan.
  fade->clip = [rimMaterial](float t) {
    rimMaterial->set_color(Color::Lerp({0.25f, 0.45f, 0.75f, 1}, {0.5f, 0.95f, 1, 1}, t));
  };
  auto* visuals = anchor->AddComponent<AnchorVisuals>();
  visuals->m_FadeAnimation = engine::Ref(fade);
  visuals->m_Arrow = engine::Ref(&arrow->transform());
  // Eases in and out, with no slope at either end: t = 0.25 gives 0.15625, 0.5 gives 0.5 and 1
  // gives 1.
  visuals->m_AnimationCurve = [](float t) { return t * t * (3 - 2 * t); };

  auto* interactable = anchor->AddComponent<engine::xr::XRBaseInteractable>();
  engine::Ref<AnchorVisuals> v(visuals);
  interactable->hoverEntered.AddPersistentListener([v](const engine::xr::InteractionEventArgs&) {
    if (auto* x = v.get()) x->OnAnchorEnter();
  });
  interactable->hoverExited.AddPersistentListener([v](const engine::xr::InteractionEventArgs&) {
    if (auto* x = v.get()) x->OnAnchorExit();
  });
  // Selecting the anchor asks the rig's provider for a teleport to the pad's position at that
  // moment. Without a rig, a provider or the pad nothing happens, and the arrow is hidden only
  // once the request has been accepted.
  interactable->selectEntered.AddPersistentListener([v, a = engine::Ref(anchor)](const engine::xr::InteractionEventArgs&) {
    auto* origin = engine::xr::XROrigin::Find();
    auto* provider = origin ? origin->gameObject().GetComponentInChildren<engine::xr::TeleportationProvider>() : nullptr;
    auto* pad = a.get();
    if (!provider || !pad) return;
    engine::xr::TeleportRequest request;
    request.destinationPosition = pad->transform().position();
    if (provider->QueueTeleportRequest(request))
      if (auto* x = v.get()) x->HideArrowOnTeleport();
  });
}

}  // namespace

// Offsets below are measured from the station's origin on the floor. Shapes get them as children
// of the station, networked and interactive pieces as children of the room with kStation added.
void PlacePenStation(GameObject& room) {
  GameObject* station = Child(room, "PenStation", kStation);
  // A box is placed by its centre, so half the height puts its foot on the floor and its top
  // exactly at kStandTop.
  Shape(PrimitiveType::Cube, "Stand", *station, {0, kStandTop / 2, 0}, {0.8f, kStandTop, 0.45f}, {0.35f, 0.36f, 0.4f, 1}, true);
  Shape(PrimitiveType::Cube, "DrawingBoard", *station, {0, kStandTop + 0.6f, 0.3f}, {1.1f, 0.8f, 0.02f}, {0.93f, 0.94f, 0.95f, 1},
        true);
  // The pen's collider is 0.024 thick, so a centre 0.015 above the stand leaves a gap of 0.003 and
  // the pens do not start out overlapping it.
  const float y = kStandTop + 0.015f;
  // Networked objects sit directly under the room so their scene keys stay short.
  PlacePen(room, "Pen1", kStation + Vector3{-0.25f, y, -0.1f}, {0.2f, 0.2f, 0.25f, 1});
  PlacePen(room, "Pen2", kStation + Vector3{-0.25f, y, 0.0f}, {0.2f, 0.2f, 0.25f, 1});
  // Half the sign's height is 0.11, so a centre 0.12 above the stand starts its lower edge 0.01
  // clear of the top.
  PlaceBillboard(room, kStation + Vector3{0.15f, kStandTop + 0.12f, 0.05f});
  // The button's box reaches from z = -0.195 to -0.125 and the nearer pen's side is at -0.112, so
  // a finger on the button has 0.013 before it meets the pen.
  PlacePokeButton(room, kStation + Vector3{-0.2f, kStandTop, -0.16f});
  // The pad is 0.6 across and ends at z = -0.6, well before the stand's front at -0.225, so the
  // rig arrives in front of the stand and not inside it.
  PlaceTeleportAnchor(room, kStation + Vector3{0, 0, -0.9f});
}

}  // namespace XRMultiplayer
