/*
 * Runs the life of a pen stroke and the turning of the held sign. SimplePen::ToggleDrawing creates
 * a stroke under the pen tip, then on release detaches it and has PenTrail turn it into something
 * a hand or ray can hover and activate. The pen keeps handles to its strokes, not ownership: a
 * stroke may destroy itself, so handles are tested before use. Leaving the network game clears
 * whatever strokes remain.
 */
#include "app/shared_space/Pens.h"

#include <memory>

#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/core/TurnToFace.h"
#include "platform/graphics/MeshFilter.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/TrailRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/xr/XRInteraction.h"

namespace XRMultiplayer {

// Disabling does not stop other objects from calling the methods below, which is why they test the
// renderer handle again.
void PenTrail::Awake() {
  m_TrailRenderer = engine::Ref(GetComponent<engine::TrailRenderer>());
  if (!m_TrailRenderer) {
    Utils::Log("Missing Components! Disabling Now.", 2);
    set_enabled(false);
  }
}

// Also stores the colour as the one to return to after a hover. UpdateColor only paints, so the
// hover red never replaces the stored colour.
void PenTrail::SetColor(engine::Color color) {
  m_StartColor = color;
  UpdateColor(color);
}

void PenTrail::UpdateColor(engine::Color color) {
  auto* trail = m_TrailRenderer.get();
  if (!trail) return;
  if (trail->material) trail->material->set_color(color);
  trail->startColor = color;
  trail->endColor = color;
}

// Meant for a finished stroke, once it has left the pen. The width is saved first because the
// hover handlers scale from it and restore it.
void PenTrail::CreateInteractableTrail() {
  auto* trail = m_TrailRenderer.get();
  if (!trail) return;
  m_StartWidth = trail->startWidth;
  // Ended: it takes no more points, wherever its object is put.
  trail->emitting = false;
  auto mesh = std::make_shared<engine::Mesh>();
  mesh->name = "PenTrailMesh";
  const bool baked = trail->BakeMesh(*mesh, true);

  engine::GameObject* hit = engine::GameObject::Create("PenTrailCollider");
  m_SpawnedInteractableObject = engine::Ref(hit);
  // The object has a mesh but no renderer, so it stays invisible; the trail itself remains what
  // the user sees.
  hit->AddComponent<engine::MeshFilter>()->set_sharedMesh(mesh);
  if (baked) {
    auto* collider = hit->AddComponent<engine::MeshCollider>();
    collider->sharedMesh = mesh;
    // The stroke hangs in the air where props and pens pass: it takes hands and rays only.
    collider->pushesBodies = false;
  }
  // As a child of the stroke, the hover object goes away with it, so destroying the stroke's
  // object is enough everywhere else.
  hit->transform().SetParent(&transform(), true);
  auto* interactable = hit->AddComponent<engine::xr::XRBaseInteractable>();
  // The stroke may be going while its hover ends: the handle reads empty then.
  engine::Ref<PenTrail> self(this);
  interactable->activated.AddListener([self](const engine::xr::InteractionEventArgs& a) {
    if (auto* t = self.get()) t->DestroyTrail(a);
  });
  interactable->hoverEntered.AddListener([self](const engine::xr::InteractionEventArgs& a) {
    if (auto* t = self.get()) t->HoverEntered(a);
  });
  interactable->hoverExited.AddListener([self](const engine::xr::InteractionEventArgs& a) {
    if (auto* t = self.get()) t->HoverExited(a);
  });
  // The lifetime counts from the end of the drawing, not from its start; the default of 900
  // seconds is 15 minutes.
  if (m_UseLifetime) StartRoutine(DestroyAfterLifetime());
}

engine::Routine PenTrail::DestroyAfterLifetime() {
  co_await engine::WaitSeconds{m_ObjectLifetimeInSeconds};
  engine::Object::Destroy(&gameObject());
}

// Scales from the saved width, not the current one, so a second hand entering does not widen it
// again: 0.008 becomes 0.024 each time.
void PenTrail::HoverEntered(const engine::xr::InteractionEventArgs&) {
  if (auto* trail = m_TrailRenderer.get()) trail->startWidth = trail->endWidth = 3 * m_StartWidth;
  UpdateColor({1, 0, 0, 1});
}

void PenTrail::HoverExited(const engine::xr::InteractionEventArgs&) {
  if (auto* trail = m_TrailRenderer.get()) trail->startWidth = trail->endWidth = m_StartWidth;
  UpdateColor(m_StartColor);
}

void PenTrail::DestroyTrail(const engine::xr::InteractionEventArgs&) { engine::Object::Destroy(&gameObject()); }

}  // namespace XRMultiplayer

// ---------------------------------------------------------------- the pen

using XRMultiplayer::XRINetworkGameManager;
using XRMultiplayer::XRINetworkPlayer;

void SimplePen::Awake() { m_NetworkInteractable = engine::Ref(GetComponent<XRMultiplayer::NetworkPhysicsInteractable>()); }

void SimplePen::Start() { SetColor(); }

// The callback captures this, so the connection must not outlive the pen's active time; OnDisable
// drops it by assigning an empty one.
void SimplePen::OnEnable() {
  connected_ = XRINetworkGameManager::Connected().SubscribeScoped([this](bool connected) { ConnectedToNetworkGame(connected); });
}

void SimplePen::OnDisable() { connected_ = {}; }

std::vector<XRMultiplayer::PenTrail*> SimplePen::penTrails() const {
  std::vector<XRMultiplayer::PenTrail*> out;
  for (const auto& t : m_PenTrails)
    if (auto* trail = t.get()) out.push_back(trail);
  return out;
}

// Uses the owner's colour when the pen is spawned and its owner is a known player, otherwise the
// local player's. A stroke copies the colour when it starts, so existing strokes keep theirs.
void SimplePen::SetColor() {
  XRINetworkPlayer* owner = nullptr;
  auto* gm = XRINetworkGameManager::Instance();
  auto* interactable = m_NetworkInteractable.get();
  if (gm && interactable && interactable->IsSpawned() && gm->TryGetPlayerByID(interactable->OwnerClientId(), owner) && owner)
    m_CurrentColor = owner->playerColor();
  else
    m_CurrentColor = XRINetworkGameManager::LocalPlayerColor().Value();
  if (auto* tip = m_PenTipRenderer.get())
    if (auto material = tip->material()) material->set_color(m_CurrentColor);
}

// True starts a stroke and false ends it. A repeated true is ignored while a stroke is running,
// and a false without one has no effect.
void SimplePen::ToggleDrawing(bool toggle) {
  if (toggle) {
    if (m_CurrentTrailRenderer || !m_TrailRendererTemplate) return;
    engine::Transform* tip = m_PenTipTransform.get();
    if (!tip) tip = &transform();
    engine::GameObject* stroke = m_TrailRendererTemplate();
    auto* trail = stroke ? stroke->GetComponent<XRMultiplayer::PenTrail>() : nullptr;
    if (!trail) {
      if (stroke) engine::Object::Destroy(stroke);
      return;
    }
    // The pose is set before parenting because SetParent keeps the world pose it finds; the stroke
    // would otherwise trail the tip at an offset.
    stroke->transform().set_position(tip->position());
    stroke->transform().set_rotation(tip->rotation());
    stroke->transform().SetParent(tip, true);
    trail->m_StartColor = m_CurrentColor;
    trail->UpdateColor(m_CurrentColor);
    m_CurrentTrailRenderer = engine::Ref(trail);
    std::erase_if(m_PenTrails, [](const engine::Ref<XRMultiplayer::PenTrail>& t) { return !t; });  // deleted ones
    m_PenTrails.emplace_back(trail);
    return;
  }
  auto* trail = m_CurrentTrailRenderer.get();
  m_CurrentTrailRenderer.reset();
  if (!trail) return;
  // Detached first, or the finished stroke and its hover object would keep moving with the pen.
  trail->transform().SetParent(nullptr, true);
  trail->CreateInteractableTrail();
}

// Acts on disconnecting only. A stroke still being drawn is removed too, since it joins the list
// as soon as it starts.
void SimplePen::ConnectedToNetworkGame(bool connected) {
  if (connected) return;
  for (auto& t : m_PenTrails)
    if (auto* trail = t.get()) engine::Object::Destroy(&trail->gameObject());
  m_PenTrails.clear();
  m_CurrentTrailRenderer.reset();
}

// ---------------------------------------------------------------- the billboard

void NetworkBillboard::Start() { m_TurnToFace = engine::Ref(GetComponent<engine::TurnToFace>()); }

// Only the start of a hold matters here. If the owner's player or head cannot be found, turning is
// still enabled and the target stays as it was.
void NetworkBillboard::IsHeldChanged(bool current) {
  if (!current) return;
  auto* face = m_TurnToFace.get();
  if (!face) return;
  face->set_enabled(true);
  XRINetworkPlayer* holder = nullptr;
  auto* gm = XRINetworkGameManager::Instance();
  if (gm && gm->TryGetPlayerByID(OwnerClientId(), holder) && holder)
    if (auto* head = holder->head.get()) face->target = engine::Ref(&head->transform());
}

// Ends the turning on release, which IsHeldChanged leaves alone. The old target stays set until
// the next hold replaces it.
void NetworkBillboard::Selected(bool selected) {
  if (selected) return;
  if (auto* face = m_TurnToFace.get()) face->set_enabled(false);
}
