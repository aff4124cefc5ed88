#pragma once
// Networked objects: a NetworkObject on the root of a template, NetworkBehaviours on it
// or its children, and the owner-written values and remote calls they declare.
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/netcode/Bytes.h"
#include "platform/netcode/Transport.h"

namespace engine::net {

class NetworkManager;
class NetworkBehaviour;

using NetworkObjectId = std::uint64_t;

// A text of at most 125 bytes of UTF-8 (a 128-byte slot less its length); longer
// input is cut at a whole code point.
class FixedString128 {
 public:
  static constexpr std::size_t kMaxBytes = 125;
  FixedString128() = default;
  FixedString128(std::string_view text);  // NOLINT: texts convert the way they are written
  FixedString128(const char* text) : FixedString128(std::string_view(text)) {}  // NOLINT
  FixedString128(const std::string& text) : FixedString128(std::string_view(text)) {}  // NOLINT
  const std::string& str() const { return text_; }
  bool operator==(const FixedString128&) const = default;

 private:
  std::string text_;
};
template <>
struct Codec<FixedString128> {
  static void Write(ByteWriter& w, const FixedString128& v) { Codec<std::string>::Write(w, v.str()); }
  static FixedString128 Read(ByteReader& r) { return FixedString128(Codec<std::string>::Read(r)); }
};

class NetworkVariableBase {
 public:
  virtual ~NetworkVariableBase() = default;
  virtual void WriteFull(ByteWriter& w) const = 0;
  virtual void ReadFull(ByteReader& r, bool notify) = 0;
  virtual void WriteDelta(ByteWriter& w) const { WriteFull(w); }
  virtual void ReadDelta(ByteReader& r) { ReadFull(r, true); }
  virtual void ClearDelta() {}
  bool dirty = false;

 protected:
  explicit NetworkVariableBase(NetworkBehaviour* owner);
  // Whether this peer may write now; logs a refused write.
  bool CanWrite() const;
  // The value changed: a step of its behaviour that sleeps until then runs again.
  void Changed();
  NetworkBehaviour* behaviour_;
};

// Readable by everyone, written by the owner. Changes notify (old, new) on every peer.
template <class T>
class NetworkVariable : public NetworkVariableBase {
 public:
  NetworkVariable(NetworkBehaviour* owner, T initial = T{}) : NetworkVariableBase(owner), value_(std::move(initial)) {}
  const T& Value() const { return value_; }
  // Grows with every change of the value, here or from the owner.
  std::uint64_t version() const { return version_; }
  void set_Value(T next) {
    if (!CanWrite() || next == value_) return;
    T old = std::exchange(value_, std::move(next));
    ++version_;
    Changed();
    dirty = true;
    OnValueChanged.Invoke(old, value_);
  }
  Signal<const T&, const T&> OnValueChanged;

  void WriteFull(ByteWriter& w) const override { Write(w, value_); }
  void ReadFull(ByteReader& r, bool notify) override {
    T next = Read<T>(r);
    if (next == value_) return;
    T old = std::exchange(value_, std::move(next));
    ++version_;
    Changed();
    if (notify) OnValueChanged.Invoke(old, value_);
  }

 private:
  T value_;
  std::uint64_t version_ = 0;
};

struct NetworkListEvent {
  enum class Type { Add, Insert, Remove, Value, Clear, Full } type;
  int index = -1;
};

// An owner-written list; peers apply each change in order and are told of it.
template <class T>
class NetworkList : public NetworkVariableBase {
 public:
  explicit NetworkList(NetworkBehaviour* owner) : NetworkVariableBase(owner) {}
  const std::vector<T>& items() const { return items_; }
  std::size_t Count() const { return items_.size(); }
  const T& operator[](std::size_t i) const { return items_.at(i); }
  void Add(T v) { Apply({NetworkListEvent::Type::Add, static_cast<int>(items_.size())}, std::move(v), true); }
  void Insert(int index, T v) { Apply({NetworkListEvent::Type::Insert, index}, std::move(v), true); }
  void RemoveAt(int index) { Apply({NetworkListEvent::Type::Remove, index}, T{}, true); }
  void Set(int index, T v) { Apply({NetworkListEvent::Type::Value, index}, std::move(v), true); }
  void Clear() { Apply({NetworkListEvent::Type::Clear, -1}, T{}, true); }
  Signal<const NetworkListEvent&> OnListChanged;

  void WriteFull(ByteWriter& w) const override {
    w.Pod(static_cast<std::uint32_t>(items_.size()));
    for (const auto& v : items_) Write(w, v);
  }
  void ReadFull(ByteReader& r, bool notify) override {
    auto n = r.Pod<std::uint32_t>();
    std::vector<T> next;
    for (std::uint32_t i = 0; i < n; ++i) next.push_back(Read<T>(r));
    items_ = std::move(next);
    if (notify) OnListChanged.Invoke({NetworkListEvent::Type::Full, -1});
  }
  void WriteDelta(ByteWriter& w) const override {
    w.Pod(static_cast<std::uint32_t>(ops_.size()));
    for (const auto& op : ops_) {
      w.Pod(op.event.type);
      w.Pod(op.event.index);
      Write(w, op.value);
    }
  }
  void ReadDelta(ByteReader& r) override {
    auto n = r.Pod<std::uint32_t>();
    for (std::uint32_t i = 0; i < n; ++i) {
      NetworkListEvent e;
      e.type = r.Pod<NetworkListEvent::Type>();
      e.index = r.Pod<int>();
      T v = Read<T>(r);
      Apply(e, std::move(v), false);
    }
  }
  void ClearDelta() override { ops_.clear(); }

 private:
  struct Op {
    NetworkListEvent event;
    T value;
  };
  void Apply(NetworkListEvent e, T v, bool local) {
    if (local && !CanWrite()) return;
    auto size = static_cast<int>(items_.size());
    switch (e.type) {
      case NetworkListEvent::Type::Add: items_.push_back(v); break;
      case NetworkListEvent::Type::Insert:
        if (e.index < 0 || e.index > size) return;
        items_.insert(items_.begin() + e.index, v);
        break;
      case NetworkListEvent::Type::Remove:
        if (e.index < 0 || e.index >= size) return;
        items_.erase(items_.begin() + e.index);
        break;
      case NetworkListEvent::Type::Value:
        if (e.index < 0 || e.index >= size) return;
        items_[static_cast<std::size_t>(e.index)] = v;
        break;
      case NetworkListEvent::Type::Clear: items_.clear(); break;
      case NetworkListEvent::Type::Full: return;
    }
    if (local) {
      ops_.push_back({e, std::move(v)});
      dirty = true;
    }
    OnListChanged.Invoke(e);
  }
  std::vector<T> items_;
  std::vector<Op> ops_;
};

// Who a remote call goes to. Targets that include this peer run the call here at once.
struct SendTo {
  enum class Kind { Owner, Everyone, NotMe, Client } kind = Kind::Everyone;
  ClientId client = 0;
  static SendTo Owner() { return {Kind::Owner, 0}; }
  static SendTo Everyone() { return {Kind::Everyone, 0}; }
  static SendTo NotMe() { return {Kind::NotMe, 0}; }
  static SendTo SpecifiedClient(ClientId id) { return {Kind::Client, id}; }
};
struct RpcParams {
  ClientId sender = 0;
};

enum class OwnershipRequestStatus { RequestSent, AlreadyOwner, Locked, Denied, Granted };

// The networked identity of an object; on the root of a template.
class NetworkObject : public Component {
 public:
  std::string prefabName;  // the template peers build their copy from
  // Placed in the scene of every peer under this key (empty: made from a template). Such an
  // object lives on when the network stops; it is spawned on the first peer of a session and
  // joins a later peer's copy when the peer that owns it tells it.
  std::string sceneKey;
  // Stays in the session when its owner leaves: the session owner takes it over.
  bool dontDestroyWithOwner = false;

  NetworkObjectId networkObjectId() const { return id_; }
  ClientId OwnerClientId() const { return owner_; }
  bool IsSpawned() const { return spawned_; }
  bool IsOwner() const;
  bool IsPlayerObject() const { return isPlayer_; }
  bool IsLocalPlayer() const { return isPlayer_ && IsOwner(); }
  bool IsOwnershipLocked() const { return locked_; }

  // Spawns this object on every peer with this client as owner.
  bool Spawn(bool asPlayerObject = false);
  // Removes it from every peer and destroys it.
  void Despawn();
  // Owner only: hands the object to another client.
  bool ChangeOwnership(ClientId newOwner);
  void SetOwnershipLock(bool locked);
  // Asks the owner for the object; the answer comes through OnOwnershipRequestResponse.
  OwnershipRequestStatus RequestOwnership();
  Signal<OwnershipRequestStatus> OnOwnershipRequestResponse;

  NetworkManager* networkManager() const;
  const std::vector<Ref<NetworkBehaviour>>& behaviours() const { return behaviours_; }

 private:
  friend class NetworkManager;
  void CollectBehaviours();
  void SetOwner(ClientId next);

  NetworkObjectId id_ = 0;
  ClientId owner_ = 0;
  bool spawned_ = false;
  bool isPlayer_ = false;
  bool locked_ = false;
  std::vector<Ref<NetworkBehaviour>> behaviours_;
};

class NetworkBehaviour : public Behaviour {
 public:
  NetworkObject* GetNetworkObject() const;
  bool IsOwner() const;
  bool IsLocalPlayer() const;
  bool IsSpawned() const;
  ClientId OwnerClientId() const;
  NetworkManager* networkManager() const;

  // Remote calls, registered by name in the constructor.
  template <class... Args>
  void RegisterRpc(const std::string& name, std::type_identity_t<std::function<void(const RpcParams&, Args...)>> handler) {
    rpcs_.push_back({name, [handler](const RpcParams& p, ByteReader& r) {
                       std::tuple<std::decay_t<Args>...> args{Read<std::decay_t<Args>>(r)...};
                       std::apply([&](auto&&... a) { handler(p, a...); }, args);
                     }});
  }
  template <class... Args>
  void CallRpc(const std::string& name, SendTo target, const Args&... args) {
    ByteWriter w;
    (Write(w, args), ...);
    SendRpc(name, target, w.take());
  }

  // Networked state of this behaviour, in declaration order.
  const std::vector<NetworkVariableBase*>& variables() const { return variables_; }

 protected:
  virtual void OnNetworkSpawn() {}
  virtual void OnNetworkDespawn() {}
  virtual void OnGainedOwnership() {}
  virtual void OnLostOwnership() {}
  virtual void OnOwnershipChanged(ClientId /*previous*/, ClientId /*current*/) {}
  // Right before this peer sends its changes (owner-written poses sample here).
  virtual void OnNetworkPreSend() {}

 private:
  friend class NetworkVariableBase;
  friend class NetworkManager;
  friend class NetworkObject;
  struct Rpc {
    std::string name;
    std::function<void(const RpcParams&, ByteReader&)> run;
  };
  void SendRpc(const std::string& name, SendTo target, Bytes args);
  bool RunRpc(const std::string& name, const RpcParams& params, const Bytes& args);

  std::vector<NetworkVariableBase*> variables_;
  std::vector<Rpc> rpcs_;
  Ref<NetworkObject> object_;
};

// Owner-authoritative pose: while enabled, the owner's world pose is sent and the
// other peers follow it.
class NetworkTransform : public NetworkBehaviour {
 public:
  NetworkTransform();
  NetworkVariable<Vector3> position{this};
  NetworkVariable<Quaternion> rotation{this, Quaternion::identity()};

 protected:
  void OnNetworkSpawn() override;
  void OnNetworkPreSend() override;
  void Update() override;

 private:
  // What the follower last set: the values' versions and the pose version right after. While
  // none of them changed, setting the pose again would change nothing.
  bool applied_ = false;
  std::uint64_t appliedPosition_ = 0, appliedRotation_ = 0, appliedPose_ = 0;
};

}  // namespace engine::net
