#pragma once
// The network manager of one player: starts and stops its link to a network, spawns
// its player template, and applies what peers send, all on the player's frame loop
// (arrivals in its per-frame step, its own changes sent at the end of each frame).
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/netcode/UdpTransport.h"

namespace engine::net {

using PrefabBuilder = std::function<GameObject*()>;

struct NetworkConfig {
  std::string playerPrefab;              // a registered template name; empty spawns no player
  std::map<std::string, PrefabBuilder> prefabs;
  Ref<UdpTransport> transport;           // local play over UDP; none: always the in-process hub
};

class NetworkManager : public Behaviour {
 public:
  // The manager of the current player, or none.
  static NetworkManager* Singleton();
  static NetworkManager* For(Player& player);

  NetworkConfig config;
  int logLevel = 0;
  bool runInBackground = true;
  std::string connectAddress = "127.0.0.1";  // host/client play: the host's address

  void RegisterPrefab(const std::string& name, PrefabBuilder builder) { config.prefabs[name] = std::move(builder); }

  // Each returns whether the network took the start (a refusal that takes a round trip
  // comes later, as a stop with its reason).
  bool StartDistributed(const std::string& network);  // on the in-process hub
  bool StartDistributed(const RelayAllocation& allocation);
  bool StartHost();
  bool StartClient();
  void Shutdown();
  // Why the local client last stopped ("" while it never has).
  const std::string& lastStopReason() const { return lastStopReason_; }
  // The conditions of UDP links, from now on (the current link included).
  void SetLinkFaults(const udp::FaultSettings& faults);
  const udp::FaultSettings& linkFaults() const { return faults_; }
  // Local play over UDP: the port the host listens on (0 otherwise).
  std::uint16_t hostPort() const { return transport_ ? ListeningPort(*transport_) : 0; }

  bool IsListening() const { return transport_ && (started_ || transport_->running()); }
  bool IsConnectedClient() const { return started_; }
  // True while the local client is being taken out (despawn steps run then).
  bool ShutdownInProgress() const { return stopping_; }
  bool IsHost() const { return started_ && mode_ == StartMode::Host; }
  bool IsServer() const { return IsHost(); }
  bool IsDistributedAuthority() const { return mode_ == StartMode::DistributedAuthority; }
  ClientId LocalClientId() const { return localId_; }
  ClientId CurrentSessionOwner() const { return sessionOwner_; }
  bool LocalClientIsSessionOwner() const { return started_ && sessionOwner_ == localId_; }
  const std::vector<ClientId>& ConnectedClientsIds() const { return clients_; }
  const std::string& network() const { return network_; }
  // The transport's round-trip time to a peer, in milliseconds (0 when unknown).
  double RoundTripMilliseconds(ClientId peer) const { return transport_ ? transport_->RoundTripMilliseconds(peer) : 0; }

  // Spawned objects by id, and the player object of a client.
  NetworkObject* SpawnedObject(NetworkObjectId id) const;
  std::vector<NetworkObject*> SpawnedObjects() const;
  NetworkObject* PlayerObject(ClientId client) const;
  NetworkObject* LocalPlayerObject() const { return PlayerObject(localId_); }

  Signal<ClientId> OnClientStarted;   // the local client is in (its id)
  Signal<ClientId> OnClientStopped;   // the local client is out (its id)
  Signal<ClientId> OnClientConnected;     // every client, ourselves included
  Signal<ClientId> OnClientDisconnected;  // a peer left
  Signal<ClientId> OnSessionOwnerPromoted;
  Signal<const std::string&> OnServiceNotice;  // the service carrying the network says what changed

  // Used by networked objects.
  NetworkObjectId NextObjectId() { return (localId_ << 32) | ++objectCounter_; }
  void Register(NetworkObject& object, bool announce);
  void Unregister(NetworkObject& object, bool announce);
  void SendOwnership(NetworkObject& object);
  void SendLock(NetworkObject& object);
  void SendOwnershipRequest(NetworkObject& object);
  void SendRpc(NetworkBehaviour& b, const std::string& name, SendTo target, const Bytes& args);
  // An object's owner changed: the lists kept by owner are worked out again.
  void OwnershipChanged() { ++ownership_; }

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  bool Begin(StartMode mode, const std::string& network, std::unique_ptr<Transport> transport);
  udp::FaultSettings LinkFaults() const;
  void Pump();
  void Handle(TransportEvent& e);
  void HandleData(ClientId from, const Bytes& data);
  void Flush();
  void StopLocal();
  void DespawnOwnedBy(ClientId client);
  void SpawnSceneObjects();
  NetworkObject* UnspawnedSceneObject(const std::string& key) const;
  Bytes SpawnPacket(NetworkObject& object) const;
  int BehaviourIndex(NetworkObject& object, NetworkBehaviour& b) const;

  std::unique_ptr<Transport> transport_;
  StartMode mode_ = StartMode::DistributedAuthority;
  std::string network_;
  bool started_ = false;
  ClientId localId_ = 0;
  ClientId sessionOwner_ = 0;
  std::vector<ClientId> clients_;
  std::uint64_t objectCounter_ = 0;
  std::map<NetworkObjectId, Ref<NetworkObject>> spawned_;
  // The spawned objects owned here and the player objects by client, in id order, as of one
  // count of spawns, despawns and owner changes: every frame's send and many lookups ask.
  struct ByOwner {
    std::uint64_t version = ~std::uint64_t{0};
    std::vector<Ref<NetworkObject>> owned;
    std::map<ClientId, Ref<NetworkObject>> players;
  };
  const ByOwner& byOwner() const;
  std::uint64_t ownership_ = 0;
  mutable ByOwner byOwner_;
  bool flushing_ = false;
  bool stopping_ = false;
  std::string lastStopReason_;
  udp::FaultSettings faults_;
};

}  // namespace engine::net
