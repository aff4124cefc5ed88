/*
 * Gives trigger volumes their effects: a zone that floats loose bodies and the player, a keeper
 * that teleports a straying player back, a volume that removes props and sends back players and
 * shots, and a trigger that tells every peer who walked in. The zone and the destroyer do not
 * listen to colliders themselves. A SubTrigger turns a collider's enter and exit into one event
 * with a flag, and they subscribe to it in Awake. Connections are scoped members, so a callback
 * ends with the member that holds it.
 */
#include "app/shared_space/Zones.h"

#include <algorithm>

#include "app/multiplayer/Pooler.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/shared_space/NetworkBaseInteractable.h"
#include "app/shared_space/Projectile.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/physics/Collider.h"
#include "platform/physics/Rigidbody.h"
#include "platform/xr/Locomotion.h"
#include "platform/xr/XRInteraction.h"
#include "platform/xr/XRRig.h"

namespace XRMultiplayer {

using engine::Collider;
using engine::Vector2;
using engine::Vector3;

// ---------------------------------------------------------------- SubTrigger

void SubTrigger::Awake() {
  if (!subTriggerCollider) subTriggerCollider = engine::Ref(GetComponent<Collider>());
  Collider* c = subTriggerCollider.get();
  if (!c) return;
  entered_ = c->triggerEntered.ConnectScoped([this](Collider& other) { OnTriggerAction.Invoke(other, true); });
  exited_ = c->triggerExited.ConnectScoped([this](Collider& other) { OnTriggerAction.Invoke(other, false); });
}

// ---------------------------------------------------------------- AntiGravityZone

float AntiGravityZone::Draw(Vector2 range) {
  // This is a xorshift step; random_ must start other than 0, since 0 maps to itself. The
  // remainder runs from 0 to 1000000, so t covers 0 to 1 with both ends: 250000 on a range of 2 to
  // 6 gives 3.
  random_ ^= random_ << 13;
  random_ ^= random_ >> 17;
  random_ ^= random_ << 5;
  const float t = static_cast<float>(random_ % 1000001u) / 1000000.0f;
  return range.x + (range.y - range.x) * t;
}

void AntiGravityZone::Awake() {
  PowerOff();
  UpdateSpeed(0);
  if (auto* sub = m_AntiGravitySubTrigger.get())
    subscription_ = sub->OnTriggerAction.ConnectScoped([this](Collider& other, bool entered) { SubTriggered(other, entered); });
  // The step signal comes from the player and does not follow this component's enabling, so
  // FixedStep checks for itself whether the zone is active.
  stepConnection_ = player().fixedStep().ConnectScoped([this](double) { FixedStep(); });
  ShowBlackHole(false);
}

void AntiGravityZone::OnDestroy() {
  subscription_ = {};
  stepConnection_ = {};
}

void AntiGravityZone::UpdateSpeed(float value) {
  // Both ends of a range move together: at 0.5, a minimum range of 1 to 2 and a maximum range of 3
  // to 6 give 2 to 4. Values outside 0 to 1 count as the nearer end.
  const float v = std::clamp(value, 0.0f, 1.0f);
  m_FloatSpeedRange = m_ObjectFloatSpeedRangeMin + (m_ObjectFloatSpeedRangeMax - m_ObjectFloatSpeedRangeMin) * v;
  m_PlayerFloatSpeedRange = m_PlayerFloatSpeedRangeMin + (m_PlayerFloatSpeedRangeMax - m_PlayerFloatSpeedRangeMin) * v;
}

void AntiGravityZone::SubTriggered(Collider& other, bool entered) {
  if (entered) SubTriggerEntered(other);
  else SubTriggerExited(other);
}

void AntiGravityZone::SubTriggerEntered(Collider& other) {
  // The body is looked up through the parents, so a prop with several colliders is found by any of
  // them and listed once. Grabbable bodies that do not throw on detach are left out.
  if (auto* body = other.GetComponentInParent<engine::Rigidbody>()) {
    const bool listed = std::any_of(m_RigidbodyList.begin(), m_RigidbodyList.end(),
                                    [body](const engine::Ref<engine::Rigidbody>& r) { return r.get() == body; });
    auto* grab = body->gameObject().GetComponent<engine::xr::XRGrabInteractable>();
    if (listed || (grab && !grab->throwOnDetach)) return;
    m_RigidbodyList.emplace_back(body);
    return;
  }
  if (auto* character = dynamic_cast<engine::CharacterController*>(&other)) {
    m_CharacterController = engine::Ref(character);
    // The player's own gravity would pull against the lift in Update, so it is off while inside;
    // ForgetCharacter turns it on again.
    if (auto* gravity = character->GetComponentInChildren<engine::xr::GravityProvider>(true)) gravity->useGravity = false;
  }
}

void AntiGravityZone::SubTriggerExited(Collider& other) {
  if (auto* body = other.GetComponentInParent<engine::Rigidbody>()) {
    std::erase_if(m_RigidbodyList, [body](const engine::Ref<engine::Rigidbody>& r) { return r.get() == body; });
    return;
  }
  if (dynamic_cast<engine::CharacterController*>(&other)) ForgetCharacter();
}

void AntiGravityZone::ForgetCharacter() {
  // Must run whenever the zone lets the player go, from PowerOff as well as on exit, or the player
  // would stay without gravity.
  if (auto* character = m_CharacterController.get())
    if (auto* gravity = character->GetComponentInChildren<engine::xr::GravityProvider>(true)) gravity->useGravity = true;
  m_CharacterController.reset();
}

void AntiGravityZone::FixedStep() {
  if (m_IsBlackHole || !isActiveAndEnabled()) return;
  for (auto& ref : m_RigidbodyList) {
    engine::Rigidbody* body = ref.get();
    if (!body || body->isKinematic) continue;
    // The push stops once the body rises at the threshold, so it drifts up instead of gaining
    // speed without end. A fresh draw for each body and step makes the rise uneven.
    if (body->linearVelocity().y < m_MaxObjectVelocityThreshold) {
      currentSpeed = Draw(m_FloatSpeedRange);
      body->AddForce({0, currentSpeed, 0});
    }
  }
}

void AntiGravityZone::Update() {
  if (m_IsBlackHole) return;
  if (auto* character = m_CharacterController.get()) {
    engine::Transform& t = character->transform();
    t.set_position(t.position() + Vector3{0, Draw(m_PlayerFloatSpeedRange), 0});
  }
}

void AntiGravityZone::SetTrigger(bool on) {
  if (auto* sub = m_AntiGravitySubTrigger.get())
    if (Collider* c = sub->subTriggerCollider.get()) c->set_enabled(on);
}

void AntiGravityZone::SetZoneRenderer(bool on) {
  if (auto* r = m_Renderer.get()) r->SetActive(on);
}

void AntiGravityZone::ShowBlackHole(bool show) {
  for (auto& o : m_BlackHoleObjects)
    if (auto* go = o.get()) go->SetActive(show);
}

void AntiGravityZone::PowerOn() {
  m_IsPowered = true;
  // A toggle made while the power was off takes effect here. As a black hole the zone leaves its
  // trigger alone, and FixedStep and Update do nothing.
  if (m_IsBlackHole) {
    SetZoneRenderer(false);
    ShowBlackHole(true);
    return;
  }
  SetZoneRenderer(true);
  SetTrigger(true);
}

void AntiGravityZone::PowerOff() {
  m_IsPowered = false;
  SetTrigger(false);
  SetZoneRenderer(false);
  // Emptied here rather than left to exit events from a collider that has just been switched off.
  m_RigidbodyList.clear();
  ForgetCharacter();
  ShowBlackHole(false);
}

void AntiGravityZone::ToggleBlackHole(bool toggle) {
  m_IsBlackHole = toggle;
  if (toggle) {
    SetZoneRenderer(false);
    // Without power the flag is merely kept for PowerOn, and the trigger stays as it is.
    if (m_IsPowered) SetTrigger(false);
  } else if (m_IsPowered) {
    SetZoneRenderer(true);
    SetTrigger(true);
  }
  if (m_IsPowered) ShowBlackHole(toggle);
}

// ---------------------------------------------------------------- CharacterResetter

void CharacterResetter::Awake() {
  m_TeleportationProvider = engine::Ref(GetComponentInChildren<engine::xr::TeleportationProvider>(true));
}

void CharacterResetter::OnEnable() {
  connected_ = XRINetworkGameManager::Connected().SubscribeScoped([this](bool connected) { UpdateResetPosition(connected); });
}

void CharacterResetter::OnDisable() { connected_ = {}; }

void CharacterResetter::Start() {
  m_ResetPosition = offlinePosition;
  ResetPlayer(m_ResetPosition);
}

void CharacterResetter::UpdateResetPosition(bool connected) {
  if (connected) {
    // Joining only changes where later resets lead; leaving also moves the player back at once.
    m_ResetPosition = onlinePosition;
    return;
  }
  m_ResetPosition = offlinePosition;
  ResetPlayer(m_ResetPosition);
}

void CharacterResetter::Update() {
  const Vector3 p = transform().position();
  if (p.y < m_MinMaxHeight.x || p.y > m_MinMaxHeight.y) ResetPlayer(m_ResetPosition);
  // The sideways limit is a square about the world's origin, not a circle: with a limit of 10, a
  // player at x 9 and z 9 is still inside.
  if (std::fabs(p.x) > m_ResetDistance || std::fabs(p.z) > m_ResetDistance) ResetPlayer(m_ResetPosition);
}

void CharacterResetter::ResetPlayer(Vector3 destination) {
  engine::xr::TeleportRequest request;
  request.destinationPosition = destination;
  request.destinationRotation = engine::Quaternion::identity();
  request.requestTime = 0;
  request.matchOrientation = engine::xr::TeleportRequest::MatchOrientation::WorldSpaceUp;
  auto* provider = m_TeleportationProvider.get();
  if (!provider || !provider->QueueTeleportRequest(request)) Utils::Log("Failed to queue teleport request", 1);
}

// ---------------------------------------------------------------- NetworkObjectDestroyer

NetworkObjectDestroyer::NetworkObjectDestroyer() {
  RegisterRpc<Vector3>("PlayDestroyEffectRpc", [this](const engine::net::RpcParams&, Vector3 p) { PlayDestroyEffect(p); });
}

void NetworkObjectDestroyer::Awake() {
  m_ParticlePooler = engine::Ref(GetComponent<Pooler>());
  if (!m_ParticlePooler) {
    Utils::Log("NetworkObjectDestroyer needs a Pooler on its own object.", 2);
    return;
  }
  if (auto* sub = m_SubTrigger.get())
    subscription_ = sub->OnTriggerAction.ConnectScoped([this](Collider& other, bool entered) { Triggered(other, entered); });
}

void NetworkObjectDestroyer::OnDestroy() { subscription_ = {}; }

void NetworkObjectDestroyer::Triggered(Collider& other, bool entered) {
  if (!entered) return;
  if (auto* prop = other.GetComponentInParent<NetworkBaseInteractable>()) {
    auto* no = prop->GetNetworkObject();
    auto same = [prop](const engine::Ref<NetworkBaseInteractable>& r) { return r.get() == prop; };
    // Exempt props, props in use and objects with a sceneKey are left alone. The last check
    // matters when a prop has several colliders: each can enter on its own, but the prop must be
    // removed once.
    if (std::any_of(m_UndestroyableInteractables.begin(), m_UndestroyableInteractables.end(), same) ||
        prop->isInteracting() || (no && !no->sceneKey.empty()) ||
        std::any_of(m_DestroyedInteractables.begin(), m_DestroyedInteractables.end(), same))
      return;
    m_DestroyedInteractables.emplace_back(prop);
    // Read before the removal, as the prop may be gone by the time the effect is placed.
    const Vector3 p = prop->transform().position();
    if (!no || !no->IsSpawned()) {
      engine::Object::Destroy(prop);
    } else if (no->IsOwner()) {
      no->Despawn();
    } else {
      // Only an owner despawns here, so ownership is asked for and then checked again rather than
      // taken as given.
      no->RequestOwnership();
      if (no->IsOwner()) no->Despawn();
    }
    PlayDestroyEffect(p + Vector3{0, 1, 0} * m_YOffset);
    return;
  }
  if (auto* resetter = other.gameObject().GetComponent<CharacterResetter>()) {
    // Comes before ResetPlayer, so that the effect marks where the player came in and not where
    // the reset leads. The shot below follows the same order.
    if (IsSpawned()) CallRpc("PlayDestroyEffectRpc", engine::net::SendTo::Everyone(), resetter->transform().position());
    else PlayDestroyEffect(resetter->transform().position());
    resetter->ResetPlayer(m_ResetPosition);
  }
  // Each peer recalls its own copy of a shot, so every peer announces the copies it saw arrive.
  if (auto* projectile = other.gameObject().GetComponent<Projectile>()) {
    if (IsSpawned()) CallRpc("PlayDestroyEffectRpc", engine::net::SendTo::Everyone(), projectile->transform().position());
    else PlayDestroyEffect(projectile->transform().position());
    projectile->ResetProjectile();
  }
}

void NetworkObjectDestroyer::PlayDestroyEffect(Vector3 position) {
  auto* pooler = m_ParticlePooler.get();
  if (!pooler) return;
  engine::GameObject* effect = pooler->GetItem();
  if (!effect) return;
  effect->transform().set_position(position);
  if (isActiveAndEnabled()) StartRoutine(ReturnLater(engine::Ref(effect)));
}

engine::Routine NetworkObjectDestroyer::ReturnLater(engine::Ref<engine::GameObject> effect) {
  // Pooler and effect are both looked up again after the wait, since either may be destroyed in
  // that second.
  co_await engine::WaitSeconds{1};
  if (auto* pooler = m_ParticlePooler.get())
    if (auto* go = effect.get()) pooler->ReturnItem(go);
}

}  // namespace XRMultiplayer

// ---------------------------------------------------------------- NetworkTrigger

NetworkTrigger::NetworkTrigger() {
  // Runs on every peer with the id of the one who entered, so listeners everywhere get the same
  // event.
  RegisterRpc<std::uint64_t>("TriggerRpc", [this](const engine::net::RpcParams&, std::uint64_t id) {
    m_NetworkedTriggerEvent.Invoke(id);
  });
}

void NetworkTrigger::Awake() {
  auto* c = GetComponent<engine::Collider>();
  if (!c) return;
  entered_ = c->triggerEntered.ConnectScoped([this](engine::Collider& other) {
    // Only an object that itself carries the XROrigin counts; props and other colliders are
    // ignored. The id sent is this peer's own, which relies on the rig being the local player's,
    // and it is 0 without a network manager.
    if (!other.gameObject().GetComponent<engine::xr::XROrigin>()) return;
    auto* nm = networkManager();
    CallRpc("TriggerRpc", engine::net::SendTo::Everyone(), static_cast<std::uint64_t>(nm ? nm->LocalClientId() : 0));
  });
}
