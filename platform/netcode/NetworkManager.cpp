/*
 * Keeps a player's networked objects in step with those of its peers. Begin starts a transport,
 * but the session opens only when the Started event comes in; Pump, run from Update, hands the
 * transport's events to Handle, and HandleData applies the packets among them. In the other
 * direction Flush, at the end of a frame and before a remote call, sends the changed variables of
 * the objects this peer owns. spawned_ maps ids to objects, and ownership_ is a version number
 * that must rise whenever that table or an owner changes, since the byOwner cache depends on it.
 */
#include "platform/netcode/NetworkManager.h"

#include <algorithm>
#include <exception>

#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/core/Routine.h"

namespace engine::net {

namespace {

struct ManagerSlot {
  Ref<NetworkManager> manager;
};

// The value is the first byte of a packet, from 1 for Spawn to 8 for OwnershipAnswer, so peers
// must share this order; a new kind belongs at the end.
enum class Packet : std::uint8_t { Spawn = 1, Despawn, Variable, Rpc, Owner, Lock, OwnershipRequest, OwnershipAnswer };

Routine FlushEveryFrame(NetworkManager* self, std::function<void()> flush) {
  Ref<NetworkManager> ref(self);
  for (;;) {
    co_await EndOfFrame{};
    if (!ref) co_return;
    flush();
  }
}

}  // namespace

NetworkManager* NetworkManager::Singleton() {
  auto* player = Player::CurrentOrNull();
  if (!player) return nullptr;
  return For(*player);
}

NetworkManager* NetworkManager::For(Player& player) { return player.Statics<ManagerSlot>().manager.get(); }

void NetworkManager::Awake() {
  auto& slot = player().Statics<ManagerSlot>();
  if (!slot.manager) slot.manager = engine::Ref(this);
  std::string faults = player().setting("net_faults");
  std::string error;
  if (!faults.empty() && !ParseFaults(faults, faults_, &error)) Debug::LogWarning("[Netcode] " + error);
}

void NetworkManager::Start() {
  StartRoutine(FlushEveryFrame(this, [this] { Flush(); }));
}

void NetworkManager::OnDestroy() {
  Shutdown();
  auto& slot = player().Statics<ManagerSlot>();
  // Cleared only if it holds this manager: a second one being destroyed must not unseat the first.
  if (slot.manager.getEvenIfDestroying() == this) slot.manager.reset();
}

// Returns true once the transport has taken the start, which is not yet a connection: started_
// turns true with the Started event in a later Pump, and a refusal after a round trip shows up
// there as Stopped. Without a transport the player's hub supplies one.
bool NetworkManager::Begin(StartMode mode, const std::string& network, std::unique_ptr<Transport> transport) {
  if (started_ || (transport_ && transport_->running())) {
    Debug::LogWarning("[Netcode] Cannot start: the network manager is already running");
    return false;
  }
  transport_ = transport ? std::move(transport) : NetworkHub::For(player())->CreateTransport();
  if (!transport_->Start(mode, network)) {
    transport_.reset();
    Debug::LogWarning("[Netcode] The network refused the start on " + network);
    return false;
  }
  mode_ = mode;
  network_ = network;
  lastStopReason_.clear();
  return true;
}

bool NetworkManager::StartDistributed(const std::string& network) {
  return Begin(StartMode::DistributedAuthority, network, nullptr);
}

bool NetworkManager::StartDistributed(const RelayAllocation& allocation) {
  if (!allocation.relayed()) return StartDistributed(allocation.network);
  return Begin(StartMode::DistributedAuthority, allocation.network,
               CreateRelayTransport(allocation, LinkFaults(), player().clock().simulated()));
}

bool NetworkManager::StartHost() {
  UdpTransport* udp = config.transport.get();
  // The prefix keeps in-process addresses apart from session names in the hub's one table;
  // StartClient must build the name the same way to find the host.
  if (!udp || udp->inProcess()) return Begin(StartMode::Host, "lan:" + connectAddress, nullptr);
  return Begin(StartMode::Host, connectAddress,
               CreateLocalHostTransport(udp->listenAddress, udp->port, udp->maxClients, LinkFaults()));
}

bool NetworkManager::StartClient() {
  UdpTransport* udp = config.transport.get();
  if (!udp || udp->inProcess()) return Begin(StartMode::Client, "lan:" + connectAddress, nullptr);
  return Begin(StartMode::Client, connectAddress,
               CreateLocalClientTransport(connectAddress, udp->port, LinkFaults(), player().clock().simulated(),
                                          udp->connectTimeoutSeconds));
}

udp::FaultSettings NetworkManager::LinkFaults() const {
  // The transport's own conditions, unless the player was given some for every link.
  UdpTransport* udp = config.transport.get();
  return faults_.active() || !udp ? faults_ : udp->faults;
}

void NetworkManager::SetLinkFaults(const udp::FaultSettings& faults) {
  faults_ = faults;
  if (transport_) SetTransportFaults(*transport_, faults);
}

// The transport goes first, so its own Stopped event is not polled any more and StopLocal does
// that work here. A call while nothing runs does nothing.
void NetworkManager::Shutdown() {
  if (transport_) {
    transport_->Shutdown();
    transport_.reset();
  }
  if (started_) StopLocal();
}

void NetworkManager::Update() { Pump(); }

void NetworkManager::Pump() {
  if (!transport_) return;
  auto events = transport_->Poll();
  for (auto& e : events) {
    if (!transport_) break;  // a handler shut us down
    Handle(e);
  }
  // Kept while started_ is still true, because the Stopped event that ends the session may be
  // waiting in the transport.
  if (transport_ && !transport_->running() && !started_) transport_.reset();
}

void NetworkManager::Handle(TransportEvent& e) {
  using K = TransportEvent::Kind;
  switch (e.kind) {
    case K::Started: {
      started_ = true;
      localId_ = e.client;
      ++ownership_;
      // The highest value stands for no owner known yet; OwnerPromoted uses it to tell the first
      // announcement from a later change.
      sessionOwner_ = ~ClientId{0};
      clients_ = {localId_};
      objectCounter_ = 0;
      OnClientStarted.Invoke(localId_);
      OnClientConnected.Invoke(localId_);
      if (!config.playerPrefab.empty()) {
        auto it = config.prefabs.find(config.playerPrefab);
        GameObject* go = it == config.prefabs.end() ? nullptr : it->second();
        auto* no = go ? go->GetComponent<NetworkObject>() : nullptr;
        if (!no) {
          Debug::LogError("[Netcode] The player template " + config.playerPrefab + " has no NetworkObject");
          if (go) Object::Destroy(go);
        } else {
          no->Spawn(true);
        }
      }
      break;
    }
    case K::PeerPresent:
      // These peers were here before us, so no connected event is raised and nothing is sent; the
      // owners send us their objects when they handle our PeerConnected.
      if (std::find(clients_.begin(), clients_.end(), e.client) == clients_.end()) clients_.push_back(e.client);
      break;
    case K::PeerConnected: {
      if (std::find(clients_.begin(), clients_.end(), e.client) == clients_.end()) clients_.push_back(e.client);
      OnClientConnected.Invoke(e.client);
      // The joiner gets a copy of everything we own, with its current state.
      for (auto* o : SpawnedObjects())
        if (o->OwnerClientId() == localId_) transport_->Send(e.client, SpawnPacket(*o));
      break;
    }
    case K::PeerDisconnected:
      if (!e.reason.empty() && e.reason != "left") Debug::Log("[Netcode] Client " + std::to_string(e.client) + " disconnected: " + e.reason);
      // The leaver goes out of clients_ first, because DespawnOwnedBy picks the heir from that
      // list.
      std::erase(clients_, e.client);
      DespawnOwnedBy(e.client);
      OnClientDisconnected.Invoke(e.client);
      break;
    case K::OwnerPromoted: {
      // The first announcement raises no promotion event. A lone peer with id 1 has clients_ = {1}
      // and hears owner 1, so it spawns the scene; a second peer hears owner 1 while its own id is
      // 2 and spawns nothing.
      bool known = sessionOwner_ != ~ClientId{0};
      bool changed = sessionOwner_ != e.client;
      sessionOwner_ = e.client;
      // The first peer of a session brings the scene's objects in; later peers get them from
      // their owners.
      if (!known && sessionOwner_ == localId_ && clients_.size() == 1) SpawnSceneObjects();
      if (known && changed) OnSessionOwnerPromoted.Invoke(e.client);
      break;
    }
    case K::Data:
      try {
        HandleData(e.client, e.data);
      } catch (const std::exception& ex) {
        Debug::LogWarning(std::string("[Netcode] Bad packet dropped: ") + ex.what());
      }
      break;
    case K::Notice: OnServiceNotice.Invoke(e.reason); break;
    case K::Stopped:
      lastStopReason_ = e.reason.empty() ? "stopped" : e.reason;
      if (started_) {
        if (!e.reason.empty() && e.reason != "left") Debug::Log("[Netcode] Disconnected from " + network_ + ": " + e.reason);
        StopLocal();
      } else {
        // A start the network refused after a round trip: the client never got in.
        Debug::LogWarning("[Netcode] Could not connect to " + network_ + ": " + lastStopReason_);
        OnClientStopped.Invoke(localId_);
      }
      break;
  }
}

// Walks a snapshot, because Unregister erases from spawned_. Objects placed in the scene stay and
// can be spawned again in a later session; the others are destroyed. The stopped event comes last,
// so a handler finds started_ false and the tables empty.
void NetworkManager::StopLocal() {
  ClientId id = localId_;
  stopping_ = true;
  for (auto* o : SpawnedObjects()) {
    Unregister(*o, false);
    if (o->sceneKey.empty()) Object::Destroy(&o->gameObject());
  }
  stopping_ = false;
  started_ = false;
  spawned_.clear();
  ++ownership_;
  clients_.clear();
  OnClientStopped.Invoke(id);
}

void NetworkManager::DespawnOwnedBy(ClientId client) {
  // Every peer picks the same heir: the longest-connected peer left, the session owner.
  ClientId heir = clients_.empty() ? localId_ : *std::min_element(clients_.begin(), clients_.end());
  for (auto* o : SpawnedObjects()) {
    if (o->OwnerClientId() != client) continue;
    // Scene objects and those marked to outlive their owner pass to the heir. The lock is lifted,
    // as the heir would otherwise go on answering requests with Locked.
    if (o->dontDestroyWithOwner || !o->sceneKey.empty()) {
      o->locked_ = false;
      o->SetOwner(heir);
      continue;
    }
    Unregister(*o, false);
    Object::Destroy(&o->gameObject());
  }
}

namespace {
// The same on every peer and every build: FNV-1a, with the top bit marking scene objects.
NetworkObjectId SceneObjectId(const std::string& key) {
  std::uint64_t h = 1469598103934665603ull;
  // unsigned char makes bytes above 127 hash alike whether or not the machine's char is signed;
  // the multiplication wraps modulo 2^64.
  for (unsigned char c : key) h = (h ^ c) * 1099511628211ull;
  return h | (1ull << 63);
}
}  // namespace

NetworkObject* NetworkManager::UnspawnedSceneObject(const std::string& key) const {
  for (auto* o : player().FindObjectsOfType<NetworkObject>(true))
    if (o->sceneKey == key && !o->IsSpawned() && player().IsLive(o->gameObject())) return o;
  return nullptr;
}

// Runs while this peer is alone, so nothing is announced; a later joiner gets these objects as
// copies on its PeerConnected. The behaviours are collected before Register, which walks them.
void NetworkManager::SpawnSceneObjects() {
  for (auto* o : player().FindObjectsOfType<NetworkObject>(true)) {
    if (o->sceneKey.empty() || o->IsSpawned() || !player().IsLive(o->gameObject())) continue;
    o->id_ = SceneObjectId(o->sceneKey);
    if (SpawnedObject(o->id_)) {
      Debug::LogError("[Netcode] Two scene objects share the key " + o->sceneKey);
      continue;
    }
    o->owner_ = localId_;
    o->isPlayer_ = false;
    o->locked_ = false;
    o->CollectBehaviours();
    Register(*o, false);
  }
}

NetworkObject* NetworkManager::SpawnedObject(NetworkObjectId id) const {
  auto it = spawned_.find(id);
  return it == spawned_.end() ? nullptr : it->second.get();
}

std::vector<NetworkObject*> NetworkManager::SpawnedObjects() const {
  std::vector<NetworkObject*> out;
  for (auto& [id, ref] : spawned_)
    if (ref) out.push_back(ref.get());
  return out;
}

// Rebuilt on demand, when ownership_ has moved on since the last time. The result refers to the
// cache itself, which a later call may refill, so a caller that runs other code while walking it
// needs a copy, as Flush makes. For a client with several player objects the first one met is
// kept.
const NetworkManager::ByOwner& NetworkManager::byOwner() const {
  if (byOwner_.version == ownership_) return byOwner_;
  byOwner_.owned.clear();
  byOwner_.players.clear();
  for (auto& [id, ref] : spawned_) {
    NetworkObject* o = ref.get();
    if (!o) continue;
    if (o->OwnerClientId() == localId_) byOwner_.owned.push_back(ref);
    if (o->IsPlayerObject()) byOwner_.players.try_emplace(o->OwnerClientId(), ref);
  }
  byOwner_.version = ownership_;
  return byOwner_;
}

NetworkObject* NetworkManager::PlayerObject(ClientId client) const {
  const auto& players = byOwner().players;
  auto it = players.find(client);
  if (it == players.end()) return nullptr;
  if (NetworkObject* o = it->second.get(); o && o->IsPlayerObject() && o->OwnerClientId() == client) return o;
  // An object destroyed without a despawn leaves its entry behind: the next one in line, if any.
  for (auto* o : SpawnedObjects())
    if (o->IsPlayerObject() && o->OwnerClientId() == client) return o;
  return nullptr;
}

// The index names the behaviour on the wire, so sender and receiver must have collected the
// behaviours in the same order.
int NetworkManager::BehaviourIndex(NetworkObject& object, NetworkBehaviour& b) const {
  for (std::size_t i = 0; i < object.behaviours_.size(); ++i)
    if (object.behaviours_[i].get() == &b) return static_cast<int>(i);
  return -1;
}

void NetworkManager::Register(NetworkObject& object, bool announce) {
  object.spawned_ = true;
  spawned_[object.id_] = engine::Ref(&object);
  ++ownership_;
  for (auto& b : object.behaviours_)
    if (b) b->OnNetworkSpawn();
  // A spawn step may have despawned the object again; it must not be announced then.
  if (!announce || !object.spawned_) return;
  // The copy carries what the spawn steps wrote, so nothing of it goes out twice.
  for (auto& b : object.behaviours_)
    if (b)
      for (auto* v : b->variables_) {
        v->dirty = false;
        v->ClearDelta();
      }
  transport_->Broadcast(SpawnPacket(object));
}

// The despawn steps run while the object is still in the table. The test of spawned_ makes a
// second call harmless. Callers pass announce as false where peers work out the removal for
// themselves or have just sent it.
void NetworkManager::Unregister(NetworkObject& object, bool announce) {
  if (!object.spawned_) return;
  for (auto& b : object.behaviours_)
    if (b.getEvenIfDestroying()) b.getEvenIfDestroying()->OnNetworkDespawn();
  object.spawned_ = false;
  spawned_.erase(object.id_);
  ++ownership_;
  if (announce && transport_ && started_) {
    ByteWriter w;
    w.Pod(Packet::Despawn);
    w.Pod(object.id_);
    transport_->Broadcast(w.take());
  }
}

// Holds what a peer needs to build its copy: id, template name or scene key, owner, flags, pose
// and the full value of the variables. HandleData has to read the fields in exactly this order, in
// its scene branch and its template branch alike.
Bytes NetworkManager::SpawnPacket(NetworkObject& o) const {
  ByteWriter w;
  w.Pod(Packet::Spawn);
  w.Pod(o.id_);
  Write(w, o.sceneKey.empty() ? o.prefabName : "scene:" + o.sceneKey);
  w.Pod(o.owner_);
  w.Pod(o.isPlayer_);
  w.Pod(o.locked_);
  Write(w, o.transform().position());
  Write(w, o.transform().rotation());
  w.Pod(static_cast<std::uint32_t>(o.behaviours_.size()));
  for (auto& b : o.behaviours_) {
    // An empty slot writes a count of 0, so that the behaviours after it keep their index.
    w.Pod(static_cast<std::uint32_t>(b ? b->variables_.size() : 0));
    if (!b) continue;
    for (auto* v : b->variables_) {
      // A writer of its own puts a length in front of the value, which lets the reader step over
      // one it has no variable for.
      ByteWriter vw;
      v->WriteFull(vw);
      Write(w, vw.bytes());
    }
  }
  return w.take();
}

void NetworkManager::HandleData(ClientId from, const Bytes& data) {
  ByteReader r(data);
  auto kind = r.Pod<Packet>();
  switch (kind) {
    case Packet::Spawn: {
      auto id = r.Pod<NetworkObjectId>();
      auto prefab = Read<std::string>(r);
      auto owner = r.Pod<ClientId>();
      bool isPlayer = r.Pod<bool>();
      bool locked = r.Pod<bool>();
      auto pos = Read<Vector3>(r);
      auto rot = Read<Quaternion>(r);
      if (SpawnedObject(id)) return;  // a copy we already have
      if (prefab.rfind("scene:", 0) == 0) {
        NetworkObject* placed = UnspawnedSceneObject(prefab.substr(6));
        if (!placed) return;  // this peer's scene does not hold it
        placed->id_ = id;
        placed->owner_ = owner;
        placed->isPlayer_ = false;
        placed->locked_ = locked;
        placed->CollectBehaviours();
        auto count = r.Pod<std::uint32_t>();
        for (std::uint32_t i = 0; i < count; ++i) {
          auto vars = r.Pod<std::uint32_t>();
          for (std::uint32_t k = 0; k < vars; ++k) {
            // Read even when there is no variable to take it, to keep the reader in step. The
            // values land before Register, so OnNetworkSpawn sees the owner's state and not the
            // defaults.
            Bytes value = Read<Bytes>(r);
            auto& bs = placed->behaviours_;
            if (i < bs.size() && bs[i] && k < bs[i]->variables_.size()) {
              ByteReader vr(value);
              bs[i]->variables_[k]->ReadFull(vr, false);
            }
          }
        }
        (void)pos;
        (void)rot;
        Register(*placed, false);
        return;
      }
      auto it = config.prefabs.find(prefab);
      if (it == config.prefabs.end()) {
        Debug::LogError("[Netcode] No template named " + prefab + " to spawn a copy from");
        return;
      }
      GameObject* go = it->second();
      auto* no = go ? go->GetComponent<NetworkObject>() : nullptr;
      if (!no) {
        Debug::LogError("[Netcode] The template " + prefab + " has no NetworkObject");
        if (go) Object::Destroy(go);
        return;
      }
      no->id_ = id;
      no->owner_ = owner;
      no->isPlayer_ = isPlayer;
      no->locked_ = locked;
      no->prefabName = prefab;
      go->transform().set_position(pos);
      go->transform().set_rotation(rot);
      no->CollectBehaviours();
      auto count = r.Pod<std::uint32_t>();
      for (std::uint32_t i = 0; i < count; ++i) {
        auto vars = r.Pod<std::uint32_t>();
        for (std::uint32_t k = 0; k < vars; ++k) {
          Bytes value = Read<Bytes>(r);
          if (i < no->behaviours_.size() && no->behaviours_[i] && k < no->behaviours_[i]->variables_.size()) {
            ByteReader vr(value);
            no->behaviours_[i]->variables_[k]->ReadFull(vr, false);
          }
        }
      }
      Register(*no, false);
      break;
    }
    case Packet::Despawn: {
      auto* o = SpawnedObject(r.Pod<NetworkObjectId>());
      if (!o || o->OwnerClientId() != from) return;  // only the owner removes its object
      Unregister(*o, false);
      Object::Destroy(&o->gameObject());
      break;
    }
    case Packet::Variable: {
      auto* o = SpawnedObject(r.Pod<NetworkObjectId>());
      auto bi = r.Pod<std::uint16_t>();
      auto vi = r.Pod<std::uint16_t>();
      Bytes value = Read<Bytes>(r);
      // Updates from a peer that is not the owner as recorded here are dropped, for instance one
      // still under way when the object changed hands.
      if (!o || o->OwnerClientId() != from || bi >= o->behaviours_.size() || !o->behaviours_[bi]) return;
      auto& vars = o->behaviours_[bi]->variables_;
      if (vi >= vars.size()) return;
      ByteReader vr(value);
      vars[vi]->ReadDelta(vr);
      break;
    }
    case Packet::Rpc: {
      auto* o = SpawnedObject(r.Pod<NetworkObjectId>());
      auto bi = r.Pod<std::uint16_t>();
      auto name = Read<std::string>(r);
      Bytes args = Read<Bytes>(r);
      if (!o || bi >= o->behaviours_.size() || !o->behaviours_[bi]) return;
      // The caller need not own the object; its id goes along so that the called method can tell
      // who asked.
      if (!o->behaviours_[bi]->RunRpc(name, RpcParams{from}, args))
        Debug::LogWarning("[Netcode] Unknown remote call " + name);
      break;
    }
    case Packet::Owner: {
      auto* o = SpawnedObject(r.Pod<NetworkObjectId>());
      auto next = r.Pod<ClientId>();
      if (o && o->OwnerClientId() == from) o->SetOwner(next);  // only the owner hands its object on
      break;
    }
    case Packet::Lock: {
      auto* o = SpawnedObject(r.Pod<NetworkObjectId>());
      bool locked = r.Pod<bool>();
      if (o && o->OwnerClientId() == from) o->locked_ = locked;
      break;
    }
    case Packet::OwnershipRequest: {
      auto id = r.Pod<NetworkObjectId>();
      auto* o = SpawnedObject(id);
      // Denied stands for an object that is unknown here or has passed to somebody else without
      // being locked. An answer goes back whichever case applies.
      OwnershipRequestStatus answer = OwnershipRequestStatus::Denied;
      if (o && o->IsOwner() && !o->locked_) {
        o->ChangeOwnership(from);
        answer = OwnershipRequestStatus::Granted;
      } else if (o && o->locked_) {
        answer = OwnershipRequestStatus::Locked;
      }
      ByteWriter w;
      w.Pod(Packet::OwnershipAnswer);
      w.Pod(id);
      w.Pod(answer);
      transport_->Send(from, w.take());
      break;
    }
    case Packet::OwnershipAnswer: {
      auto* o = SpawnedObject(r.Pod<NetworkObjectId>());
      auto answer = r.Pod<OwnershipRequestStatus>();
      if (o) o->OnOwnershipRequestResponse.Invoke(answer);
      break;
    }
  }
}

void NetworkManager::Flush() {
  if (!started_ || !transport_) return;
  // A copy: a send step may spawn, despawn or hand over an object.
  const std::vector<Ref<NetworkObject>> owned = byOwner().owned;
  for (const Ref<NetworkObject>& ref : owned) {
    NetworkObject* o = ref.get();
    // A send step earlier in the loop may have destroyed the object or handed it on, and peers
    // would drop our updates to it then.
    if (!o || o->OwnerClientId() != localId_) continue;
    for (std::size_t bi = 0; bi < o->behaviours_.size(); ++bi) {
      auto* b = o->behaviours_[bi].get();
      if (!b) continue;
      // Runs before the dirty test, so what it writes goes out in this same flush.
      b->OnNetworkPreSend();
      for (std::size_t vi = 0; vi < b->variables_.size(); ++vi) {
        auto* v = b->variables_[vi];
        if (!v->dirty) continue;
        // The delta is built once and broadcast, so the mark and the delta can be cleared for all
        // peers together; a peer that joins later gets the full state through SpawnPacket.
        ByteWriter vw;
        v->WriteDelta(vw);
        ByteWriter w;
        w.Pod(Packet::Variable);
        w.Pod(o->id_);
        w.Pod(static_cast<std::uint16_t>(bi));
        w.Pod(static_cast<std::uint16_t>(vi));
        Write(w, vw.bytes());
        transport_->Broadcast(w.take());
        v->dirty = false;
        v->ClearDelta();
      }
    }
  }
  transport_->Flush();
}

// owner_ has to hold the new owner already. Receivers accept the change only from the peer they
// still have down as the owner, so the one giving the object away must send this.
void NetworkManager::SendOwnership(NetworkObject& object) {
  if (!transport_) return;
  ByteWriter w;
  w.Pod(Packet::Owner);
  w.Pod(object.id_);
  w.Pod(object.owner_);
  transport_->Broadcast(w.take());
}

void NetworkManager::SendLock(NetworkObject& object) {
  if (!transport_) return;
  ByteWriter w;
  w.Pod(Packet::Lock);
  w.Pod(object.id_);
  w.Pod(object.locked_);
  transport_->Broadcast(w.take());
}

// Goes to the owner this peer has on record; the reply comes back as OwnershipAnswer and is raised
// on the object.
void NetworkManager::SendOwnershipRequest(NetworkObject& object) {
  if (!transport_) return;
  ByteWriter w;
  w.Pod(Packet::OwnershipRequest);
  w.Pod(object.id_);
  transport_->Send(object.owner_, w.take());
}

// Sends the call where target says and runs it here when this peer is among the targets; Everyone
// needs both, since the hub's broadcast skips the sender. Without a running session, or for a
// behaviour its object does not list, the call is dropped silently.
void NetworkManager::SendRpc(NetworkBehaviour& b, const std::string& name, SendTo target, const Bytes& args) {
  auto* o = b.GetNetworkObject();
  if (!o || !transport_ || !started_) return;
  int bi = BehaviourIndex(*o, b);
  if (bi < 0) return;
  // Variables written before the call reach peers before it.
  Flush();
  ByteWriter w;
  w.Pod(Packet::Rpc);
  w.Pod(o->id_);
  w.Pod(static_cast<std::uint16_t>(bi));
  Write(w, name);
  Write(w, args);
  Bytes packet = w.take();
  bool runHere = false;
  switch (target.kind) {
    case SendTo::Kind::Owner:
      if (o->OwnerClientId() == localId_) runHere = true;
      else transport_->Send(o->OwnerClientId(), packet);
      break;
    case SendTo::Kind::Everyone:
      runHere = true;
      transport_->Broadcast(packet);
      break;
    case SendTo::Kind::NotMe: transport_->Broadcast(packet); break;
    case SendTo::Kind::Client:
      if (target.client == localId_) runHere = true;
      else transport_->Send(target.client, packet);
      break;
  }
  // Pushed out before the local run, so that calls made from within it follow this one.
  transport_->Flush();
  if (runHere) b.RunRpc(name, RpcParams{localId_}, args);
}

}  // namespace engine::net
