/*
 * Adds a rigid body to the base class's grab and ownership flow. Each frame the prop's velocity is
 * measured from its transform, and that average is given to the body when ownership is requested
 * or gained. While a peer moves the prop without owning it yet, its transform sync is off; gaining
 * or losing ownership, letting go or a timeout turns it on again. The overrides call the base
 * first, because they build on the flag and the requests it handles. Two network variables tell
 * peers about the spawn lock and a running reset. The socket class at the end sends the prop it
 * holds through the same reset on despawn.
 */
#include "app/shared_space/NetworkPhysicsInteractable.h"

#include "app/multiplayer/Utils.h"
#include "app/shared_space/ClientNetworkTransform.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/physics/Collider.h"
#include "platform/physics/PhysicsWorld.h"

namespace XRMultiplayer {

using engine::Rigidbody;
using engine::RigidbodyConstraints;
using engine::Vector3;
using engine::xr::InteractionEventArgs;

// The lock counts as on until the owner writes spawnLocked at spawn.
NetworkPhysicsInteractable::NetworkPhysicsInteractable() : m_LockedOnSpawn(this, true), m_ResettingObject(this, false) {}

bool NetworkPhysicsInteractable::SetUp() {
  // The base has to come first: it finds the interactable that the rest of this class reads, and
  // its failure ends the set-up.
  if (!NetworkBaseInteractable::SetUp()) return false;
  auto* body = GetComponent<Rigidbody>();
  auto* sync = GetComponent<ClientNetworkTransform>();
  if (!body || !sync) return false;
  m_Rigidbody = engine::Ref(body);
  m_ClientNetworkTransform = engine::Ref(sync);
  m_CurrentCalculatedVelocity.fill(Vector3{});
  // Sync stays off until OnNetworkSpawn decides, so nothing is sent or followed before there is a
  // session.
  sync->set_enabled(false);
  m_Collider = engine::Ref(GetComponentInChildren<engine::Collider>(true));
  collisionConnection_ = body->collisionEntered.ConnectScoped([this](engine::Collider& other) { OnCollisionEnter(other); });
  return true;
}

void NetworkPhysicsInteractable::SetTransformSync(bool on) {
  if (auto* sync = m_ClientNetworkTransform.get()) sync->set_enabled(on);
}

void NetworkPhysicsInteractable::ApplyLock(bool locked) {
  if (auto* body = m_Rigidbody.get()) body->constraints = locked ? RigidbodyConstraints::FreezeAll : RigidbodyConstraints::None;
}

// Ownership alone is not enough, because resets also run from the despawn, when the connection may
// already be closing.
bool NetworkPhysicsInteractable::MayWriteNetworkState() const {
  auto* nm = networkManager();
  return IsOwner() && nm && nm->IsConnectedClient() && !nm->ShutdownInProgress();
}

// Divides by the full window even when some slots are still zero. After the buffer is cleared, a
// steady speed of 3 reads as 1, then 2, then 3 over three frames.
Vector3 NetworkPhysicsInteractable::GetWorldVelocity() const {
  Vector3 sum;
  for (const auto& v : m_CurrentCalculatedVelocity) sum = sum + v;
  return sum / static_cast<float>(m_FramesToCalculate);
}

void NetworkPhysicsInteractable::Update() {
  if (m_PauseVelocityCalcuations) return;
  const double dt = player().frameTime().deltaTime;
  const Vector3 now = transform().position();
  // Moving 0.1 units in 0.02 seconds gives 5 units per second. A frame without elapsed time would
  // divide by zero, so its slot keeps the older sample.
  if (dt > 0) m_CurrentCalculatedVelocity[static_cast<std::size_t>(m_CurrentFrame)] = (now - m_PrevPos) / static_cast<float>(dt);
  m_CurrentFrame = (m_CurrentFrame + 1) % m_FramesToCalculate;
  m_PrevPos = now;
  m_AverageVelocity = GetWorldVelocity();
}

void NetworkPhysicsInteractable::OnNetworkSpawn() {
  NetworkBaseInteractable::OnNetworkSpawn();
  resettingConnection_ = m_ResettingObject.OnValueChanged.ConnectScoped([this](const bool&, const bool& v) { OnObjectPhysicsReset(v); });
  if (IsOwner()) m_LockedOnSpawn.set_Value(spawnLocked);
  // Applied by hand once, because the subscription below only reports later changes; a peer that
  // joins late would otherwise miss a lock that is already set.
  ApplyLock(m_LockedOnSpawn.Value());
  lockedConnection_ = m_LockedOnSpawn.OnValueChanged.ConnectScoped([this](const bool&, const bool& v) { ApplyLock(v); });
  SetTransformSync(m_SyncSelect);
}

void NetworkPhysicsInteractable::OnNetworkDespawn() {
  NetworkBaseInteractable::OnNetworkDespawn();
  lockedConnection_ = {};
}

// Being virtual, this also runs for the base's resets at spawn and despawn, so the body is stopped
// whenever the pose is put back.
void NetworkPhysicsInteractable::ResetObject() {
  NetworkBaseInteractable::ResetObject();
  ResetObjectPhysics();
}

// Holds the body kinematic and without interpolation across one physics step, so the jump to the
// old pose adds no speed and is not smoothed over.
void NetworkPhysicsInteractable::ResetObjectPhysics() {
  m_CurrentCalculatedVelocity.fill(Vector3{});
  auto* body = m_Rigidbody.get();
  if (!body) return;
  // A second reset before the step (the socket's and the despawn's) keeps the body's own settings.
  const auto interpolation = resetRoutine_.running() ? savedInterpolation_ : body->interpolation;
  // Say a dynamic body is reset twice in one step. The first call saves false and makes it
  // kinematic; the second would read true from the body, so it takes the saved false and the body
  // still ends up dynamic.
  const bool wasKinematic = resetRoutine_.running() ? savedKinematic_ : body->isKinematic.get();
  if (resetRoutine_.running()) StopRoutine(resetRoutine_);
  savedInterpolation_ = interpolation;
  savedKinematic_ = wasKinematic;
  // Has to happen before the switch to kinematic below, since velocities are meant for dynamic
  // bodies. On a repeated reset the body is kinematic and already stopped.
  if (!body->isKinematic) {
    body->set_linearVelocity({});
    body->set_angularVelocity({});
  }
  body->interpolation = engine::RigidbodyInterpolation::None;
  body->isKinematic = true;
  if (MayWriteNetworkState()) m_ResettingObject.set_Value(true);
  if (isActiveAndEnabled()) {
    resetRoutine_ = StartRoutine(RestoreAfterPhysicsStep(wasKinematic, interpolation));
  } else {
    body->isKinematic = wasKinematic;
    body->interpolation = interpolation;
  }
}

engine::Routine NetworkPhysicsInteractable::RestoreAfterPhysicsStep(bool wasKinematic,
                                                                    engine::RigidbodyInterpolation interpolation) {
  auto& world = engine::PhysicsWorld::Of(player());
  const auto step = world.stepCount();
  // Counts steps, not frames, since a frame may pass without a physics step. Started at step 100,
  // it goes on once the count is 101.
  co_await engine::WaitUntil{[&world, step] { return world.stepCount() > step; }};
  // Fetched again after the wait, as the body may be gone by now.
  if (auto* body = m_Rigidbody.get()) {
    body->interpolation = interpolation;
    body->isKinematic = wasKinematic;
  }
  // Tested anew because ownership or the connection may have changed during the wait.
  if (MayWriteNetworkState()) m_ResettingObject.set_Value(false);
}

void NetworkPhysicsInteractable::OnObjectPhysicsReset(bool resetting) {
  if (resetting) {
    m_CurrentCalculatedVelocity.fill(Vector3{});
    m_PauseVelocityCalcuations = true;
  } else {
    m_PauseVelocityCalcuations = false;
  }
}

void NetworkPhysicsInteractable::OnSelectEnteredLocal(const InteractionEventArgs& args) {
  NetworkBaseInteractable::OnSelectEnteredLocal(args);
  // What follows is for a peer that grabbed the prop before owning it; the owner has nothing to
  // bridge.
  if ((IsSocket(args.interactorObject) && m_IgnoreSocketSelectedCallback) || !CanHold() || IsOwner()) return;
  // Incoming transforms would pull the prop out of the hand until ownership arrives.
  // OnGainedOwnership turns sync back on.
  SetTransformSync(false);
  // Lifts the freeze on this peer only; the shared lock is cleared by the owner in
  // OnIsInteractingChanged.
  if (m_LockedOnSpawn.Value()) ApplyLock(false);
}

void NetworkPhysicsInteractable::OnSelectExitedLocal(const InteractionEventArgs& args) {
  NetworkBaseInteractable::OnSelectExitedLocal(args);
  if (IsSocket(args.interactorObject) && m_IgnoreSocketSelectedCallback) return;
  auto* i = m_BaseInteractable.get();
  if (i && i->isSelected()) return;
  // Let go before ownership came: the prop follows its owner again.
  if (!IsOwner()) {
    SetTransformSync(true);
    return;
  }
  auto* grab = dynamic_cast<engine::xr::XRGrabInteractable*>(i);
  // The typeid comparison admits exactly XRGrabInteractable and leaves out its subclasses. The
  // body is made dynamic so that a thrown prop flies on after release.
  if (grab && typeid(*grab) == typeid(engine::xr::XRGrabInteractable) &&
      (grab->movementType == engine::xr::XRGrabInteractable::MovementType::VelocityTracking || grab->throwOnDetach))
    if (auto* body = m_Rigidbody.get()) body->isKinematic = false;
}

void NetworkPhysicsInteractable::OnIsInteractingChanged(bool oldValue, bool newValue) {
  NetworkBaseInteractable::OnIsInteractingChanged(oldValue, newValue);
  // The first hold ends the spawn freeze for all peers; it is not set again until the next spawn.
  if (IsOwner() && newValue && m_LockedOnSpawn.Value()) m_LockedOnSpawn.set_Value(false);
  if (!newValue)
    if (auto* c = m_Collider.get()) {
      // Its contacts start afresh.
      c->set_enabled(false);
      c->set_enabled(true);
    }
}

void NetworkPhysicsInteractable::OnGainedOwnership() {
  NetworkBaseInteractable::OnGainedOwnership();
  if (!IsOwner()) return;
  m_RequestingOwnership = false;
  SetTransformSync(true);
  auto* i = m_BaseInteractable.get();
  const bool selected = i && i->isSelected();
  m_IsInteracting.set_Value(selected);
  auto* body = m_Rigidbody.get();
  // Until now the sync moved the prop here, so the body's own velocity may say nothing about its
  // motion. The measured average lets a free prop carry on at the speed it was seen to have.
  if (!selected && body && !body->isKinematic) body->set_linearVelocity(m_AverageVelocity);
}

// Drops any open request and turns sync on, so this peer follows the new owner.
void NetworkPhysicsInteractable::OnLostOwnership() {
  NetworkBaseInteractable::OnLostOwnership();
  if (checkOwnershipRoutine.running()) StopRoutine(checkOwnershipRoutine);
  m_RequestingOwnership = false;
  SetTransformSync(true);
}

// One true condition is enough to block. A prop still frozen from its spawn, for example, is not
// taken over by a collision until somebody has held it.
bool NetworkPhysicsInteractable::OwnershipTransferBlocked() const {
  auto* i = m_BaseInteractable.get();
  return m_IsInteracting.Value() || IsOwner() || m_RequestingOwnership || m_LockedOnSpawn.Value() ||
         !m_AllowCollisionOwnershipExchange || !IsSpawned() || (i && i->isSelected()) || m_ResettingObject.Value();
}

// Both comparisons are strict. With the default threshold of 0.025, a speed of 0.02 fails even
// against a prop at rest, 1 beats 0.5, and equal speeds give false on both sides.
bool NetworkPhysicsInteractable::IsMovingFaster(const Rigidbody& otherBody) const {
  auto* body = m_Rigidbody.get();
  if (!body) return false;
  const float mine = body->linearVelocity().magnitude();
  return mine > m_MinExchangeVelocityMagitude && mine > otherBody.linearVelocity().magnitude();
}

void NetworkPhysicsInteractable::OnCollisionEnter(engine::Collider& other) {
  if (!IsOwner() || !m_AllowCollisionOwnershipExchange) return;
  // The collider that was hit may sit on a child of the prop, hence the search through the
  // parents.
  auto* prop = other.GetComponentInParent<NetworkPhysicsInteractable>();
  if (!prop || prop == this) return;
  auto* otherBody = prop->m_Rigidbody.get();
  // A held prop takes over what it touches at any speed; a free one has to be the faster of the
  // two. If this peer owns both, RequestOwnership returns at once.
  if (m_IsInteracting.Value() || (otherBody && IsMovingFaster(*otherBody))) prop->RequestOwnership();
}

void NetworkPhysicsInteractable::RequestOwnership() {
  if (IsOwner() || OwnershipTransferBlocked()) return;
  // Set after the test above, which would otherwise block this very request. It stops further
  // contacts from asking again while the answer is pending.
  m_RequestingOwnership = true;
  // With sync off, the push shows here at once instead of after the owner's answer.
  SetTransformSync(false);
  auto* body = m_Rigidbody.get();
  if (body && !body->isKinematic) body->set_linearVelocity(m_AverageVelocity);
  auto* grab = dynamic_cast<engine::xr::XRGrabInteractable*>(m_BaseInteractable.get());
  if (body && grab && grab->movementType != engine::xr::XRGrabInteractable::MovementType::Kinematic) body->isKinematic = false;
  // Starts the longer fallback, which sends the prop to the session owner if it is still unowned
  // here when the time is up.
  RelinquishOwnershipAfterTime();
  if (auto* no = GetNetworkObject()) no->RequestOwnership();
  if (checkOwnershipRoutine.running()) StopRoutine(checkOwnershipRoutine);
  if (isActiveAndEnabled()) checkOwnershipRoutine = StartRoutine(CheckOwnershipRoutine());
}

double NetworkPhysicsInteractable::RequestTimeOutSeconds(double roundTripMilliseconds) {
  // Waits two round trips: 100 ms gives 0.2 s. Results outside 0.025 to 5 s are replaced by 1 s,
  // so 5 ms (0.01 s), 3000 ms (6 s) and the 0 passed without a manager all wait one second.
  const double wait = 2 * roundTripMilliseconds / 1000.0;
  return (wait > 5 || wait < 0.025) ? 1.0 : wait;
}

engine::Routine NetworkPhysicsInteractable::CheckOwnershipRoutine() {
  auto* nm = networkManager();
  co_await engine::WaitSeconds{RequestTimeOutSeconds(nm ? nm->RoundTripMilliseconds(0) : 0)};
  if (!IsOwner()) Utils::Log("Ownership Request Timed Out on Object " + gameObject().name(), 0);
  // Done for both outcomes. If the request failed, sync takes the prop back to where its owner has
  // it, and later contacts may ask again.
  m_RequestingOwnership = false;
  SetTransformSync(true);
}

// ---------------------------------------------------------------- the socket

void NetworkSocketInteractor::Awake() {
  auto* socket = GetComponent<engine::xr::XRSocketInteractor>();
  if (!socket) {
    Utils::Log("Missing Components. Disabling Now.", 2);
    set_enabled(false);
    return;
  }
  m_SocketInteractor = engine::Ref(socket);
}

void NetworkSocketInteractor::OnNetworkSpawn() {
  if (m_DisableRoutine.running()) StopRoutine(m_DisableRoutine);
  if (isActiveAndEnabled()) m_DisableRoutine = StartRoutine(DisableRoutine());
}

// The socket is on after half a second, whatever its state was before. A new spawn within that
// time restarts the wait.
engine::Routine NetworkSocketInteractor::DisableRoutine() {
  if (auto* s = m_SocketInteractor.get()) s->set_enabled(false);
  co_await engine::WaitSeconds{0.5};
  if (auto* s = m_SocketInteractor.get()) s->set_enabled(true);
}

void NetworkSocketInteractor::OnNetworkDespawn() {
  auto* socket = m_SocketInteractor.get();
  if (!socket) return;
  engine::xr::XRGrabInteractable* held = nullptr;
  // The held prop has to be read before the socket is switched off, because a disabled interactor
  // lets go of its selection.
  auto selected = socket->interactablesSelected();
  if (!selected.empty()) held = dynamic_cast<engine::xr::XRGrabInteractable*>(selected.front());
  socket->set_enabled(false);
  if (held)
    if (auto* prop = held->GetComponent<NetworkPhysicsInteractable>()) prop->ResetObject();
}

}  // namespace XRMultiplayer
