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

namespace engine::net {

using PrefabBuilder = std::function<GameObject*()>;

struct NetworkConfig {
  std::string playerPrefab;              // a registered template name; empty spawns no player
  std::map<std::string, PrefabBuilder> prefabs;
};

class NetworkManager : public Behaviour {
 public:
  // The manager of the current player, or none.
  static NetworkManager* Singleton();
  static NetworkManager* For(Player& player);

  NetworkConfig config;
  int logLevel = 0;
  bool runInBackground = true;
  std::string connectAddress = "127.0.0.1";  // host/client play: the network's name

  void RegisterPrefab(const std::string& name, PrefabBuilder builder) { config.prefabs[name] = std::move(builder); }

  // Each returns whether the network took the start.
  bool StartDistributed(const std::string& network);
  bool StartHost();
  bool StartClient();
  void Shutdown();

  bool IsListening() const { return transport_ && (started_ || transport_->running()); }
  bool IsConnectedClient() const { return started_; }
  bool IsHost() const { return started_ && mode_ == StartMode::Host; }
  bool IsServer() const { return IsHost(); }
  bool IsDistributedAuthority() const { return mode_ == StartMode::DistributedAuthority; }
  ClientId LocalClientId() const { return localId_; }
  ClientId CurrentSessionOwner() const { return sessionOwner_; }
  bool LocalClientIsSessionOwner() const { return started_ && sessionOwner_ == localId_; }
  const std::vector<ClientId>& ConnectedClientsIds() const { return clients_; }
  const std::string& network() const { return network_; }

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

  // Used by networked objects.
  NetworkObjectId NextObjectId() { return (localId_ << 32) | ++objectCounter_; }
  void Register(NetworkObject& object, bool announce);
  void Unregister(NetworkObject& object, bool announce);
  void SendOwnership(NetworkObject& object);
  void SendLock(NetworkObject& object);
  void SendOwnershipRequest(NetworkObject& object);
  void SendRpc(NetworkBehaviour& b, const std::string& name, SendTo target, const Bytes& args);

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  bool Begin(StartMode mode, const std::string& network);
  void Pump();
  void Handle(TransportEvent& e);
  void HandleData(ClientId from, const Bytes& data);
  void Flush();
  void StopLocal();
  void DespawnOwnedBy(ClientId client);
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
  bool flushing_ = false;
};

}  // namespace engine::net
