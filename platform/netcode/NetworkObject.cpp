/*
 * Keeps the spawn state, owner and lock of networked objects and lets their behaviours ask about
 * them. A spawn gives the object its id and owner, collects the behaviours below it and hands it
 * to the NetworkManager; ownership changes are applied locally first and then sent. Behaviours
 * reach their state and remote calls through that object, and NetworkTransform uses owner-written
 * variables to carry a pose from the owner to its followers.
 */
#include "platform/netcode/NetworkObject.h"

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/text/Utf8.h"

namespace engine::net {

FixedString128::FixedString128(std::string_view text) : text_(TruncateUtf8(text, kMaxBytes)) {}

// Adds itself to the owner's list during construction, so member order sets list order: in
// NetworkTransform, position comes at 0 and rotation at 1. The list holds plain pointers, so a
// variable has to live as long as its behaviour.
NetworkVariableBase::NetworkVariableBase(NetworkBehaviour* owner) : behaviour_(owner) {
  if (owner) owner->variables_.push_back(this);
}

void NetworkVariableBase::Changed() {
  if (behaviour_) behaviour_->WakeSteps();
}

// Writes before the spawn pass, so initial values can be set; once spawned, only the owner gets
// through.
bool NetworkVariableBase::CanWrite() const {
  if (!behaviour_ || !behaviour_->IsSpawned() || behaviour_->IsOwner()) return true;
  Debug::LogError("[Netcode] Client is not allowed to write to this NetworkVariable (" + behaviour_->typeName() + ")");
  return false;
}

// --- NetworkObject

NetworkManager* NetworkObject::networkManager() const { return NetworkManager::For(player()); }

// Checking spawned_ matters because owner_ and the local id both start at 0 and would otherwise
// match.
bool NetworkObject::IsOwner() const {
  auto* nm = networkManager();
  return spawned_ && nm && nm->IsConnectedClient() && owner_ == nm->LocalClientId();
}

void NetworkObject::CollectBehaviours() {
  behaviours_.clear();
  for (auto* b : gameObject().GetComponentsInChildren<NetworkBehaviour>(true)) {
    b->object_ = engine::Ref(this);
    behaviours_.emplace_back(b);
  }
}

bool NetworkObject::Spawn(bool asPlayerObject) {
  auto* nm = networkManager();
  if (spawned_ || !nm || !nm->IsConnectedClient()) {
    Debug::LogWarning("[Netcode] Spawn of " + gameObject().name() + " refused: not connected or already spawned");
    return false;
  }
  // The id joins the client id and a counter: client 3's first object gets (3 << 32) | 1 =
  // 12884901889. Id, owner and behaviours are filled in before Register receives the object.
  id_ = nm->NextObjectId();
  owner_ = nm->LocalClientId();
  isPlayer_ = asPlayerObject;
  CollectBehaviours();
  nm->Register(*this, true);
  return true;
}

void NetworkObject::Despawn() {
  auto* nm = networkManager();
  if (!spawned_ || !nm) return;
  if (!IsOwner()) {
    Debug::LogWarning("[Netcode] Only the owner can despawn " + gameObject().name());
    return;
  }
  nm->Unregister(*this, true);
  Object::Destroy(&gameObject());
}

// Changes local state only; checking the right to do so and telling peers is left to callers such
// as ChangeOwnership.
void NetworkObject::SetOwner(ClientId next) {
  if (next == owner_) return;
  auto* nm = networkManager();
  // Without a manager the all-ones id stands in, since 0 would match an owner that was never set.
  ClientId local = nm ? nm->LocalClientId() : ~ClientId{0};
  ClientId previous = owner_;
  owner_ = next;
  if (nm) nm->OwnershipChanged();
  // Runs after owner_ is updated, so the hooks already see the new owner. When 1 hands over to 2,
  // client 1 gets the lost hook, client 2 the gained hook, and both get OnOwnershipChanged(1, 2).
  for (auto& b : behaviours_) {
    if (!b) continue;
    if (previous == local) b->OnLostOwnership();
    if (next == local) b->OnGainedOwnership();
    b->OnOwnershipChanged(previous, next);
  }
}

bool NetworkObject::ChangeOwnership(ClientId newOwner) {
  auto* nm = networkManager();
  if (!spawned_ || !nm || !IsOwner()) return false;
  // Comes before the send, which receives only the object and so needs the new owner stored in it.
  SetOwner(newOwner);
  nm->SendOwnership(*this);
  return true;
}

void NetworkObject::SetOwnershipLock(bool locked) {
  auto* nm = networkManager();
  if (!spawned_ || !nm || !IsOwner() || locked_ == locked) return;
  locked_ = locked;
  nm->SendLock(*this);
}

OwnershipRequestStatus NetworkObject::RequestOwnership() {
  auto* nm = networkManager();
  if (!spawned_ || !nm) return OwnershipRequestStatus::Denied;
  if (IsOwner()) return OwnershipRequestStatus::AlreadyOwner;
  // The lock turns away requests only; the owner can still call ChangeOwnership.
  if (locked_) return OwnershipRequestStatus::Locked;
  nm->SendOwnershipRequest(*this);
  return OwnershipRequestStatus::RequestSent;
}

// --- NetworkBehaviour

NetworkObject* NetworkBehaviour::GetNetworkObject() const {
  // Still readable while the object is being torn down, so destroy steps know their owner.
  if (auto* o = object_.getEvenIfDestroying()) return o;
  return gameObject().GetComponentInParent<NetworkObject>(true);
}
bool NetworkBehaviour::IsOwner() const {
  auto* o = GetNetworkObject();
  return o && o->IsOwner();
}
bool NetworkBehaviour::IsLocalPlayer() const {
  auto* o = GetNetworkObject();
  return o && o->IsLocalPlayer();
}
bool NetworkBehaviour::IsSpawned() const {
  auto* o = GetNetworkObject();
  return o && o->IsSpawned();
}
ClientId NetworkBehaviour::OwnerClientId() const {
  auto* o = GetNetworkObject();
  return o ? o->OwnerClientId() : 0;
}
NetworkManager* NetworkBehaviour::networkManager() const { return NetworkManager::For(player()); }

void NetworkBehaviour::SendRpc(const std::string& name, SendTo target, Bytes args) {
  auto* nm = networkManager();
  if (!nm || !IsSpawned()) {
    Debug::LogWarning("[Netcode] Remote call " + name + " on an object that is not spawned");
    return;
  }
  nm->SendRpc(*this, name, target, args);
}

// Runs the first handler registered under the name, and returns false when there is none.
bool NetworkBehaviour::RunRpc(const std::string& name, const RpcParams& params, const Bytes& args) {
  for (auto& rpc : rpcs_)
    if (rpc.name == name) {
      ByteReader r(args);
      rpc.run(params, r);
      return true;
    }
  return false;
}

// --- NetworkTransform

NetworkTransform::NetworkTransform() = default;

// Samples at once, so the owner's variables hold its real pose from the spawn instead of their
// defaults.
void NetworkTransform::OnNetworkSpawn() {
  if (IsOwner()) OnNetworkPreSend();
}

void NetworkTransform::OnNetworkPreSend() {
  if (!IsOwner() || !enabled()) return;
  position.set_Value(transform().position());
  rotation.set_Value(transform().rotation());
}

void NetworkTransform::Update() {
  // One look-up of the network object for both questions: every networked part of every other
  // player asks each frame.
  const NetworkObject* o = GetNetworkObject();
  // Returns without sleeping, so the step is still running if this peer later loses ownership.
  if (!o || !o->IsSpawned() || o->IsOwner()) return;
  Transform& t = transform();
  // Versions start at 0, so applied_ forces the first pose. Later, a position version going from 4
  // to 5, or a local move, sets it again.
  if (!applied_ || appliedPosition_ != position.version() || appliedRotation_ != rotation.version() ||
      appliedPose_ != t.poseVersion()) {
    t.set_position(position.Value());
    t.set_rotation(rotation.Value());
    t.position();  // worked out now, so that a later move of it or of a parent shows in its pose version
    applied_ = true;
    appliedPosition_ = position.version();
    appliedRotation_ = rotation.version();
    // Read after the pose is set, or this step's own change would look like an outside move.
    appliedPose_ = t.poseVersion();
  }
  // Nothing more to set until a value changes or the pose moves (both wake this step); whether
  // this peer owns it or the object is spawned does not matter to a pose already set.
  SleepStep();
}

}  // namespace engine::net
