#pragma once
// A UDP server of rooms on ENet, on a thread of its own: the relay that carries each session's
// network traffic, and the voice server that carries each channel's voice. It admits a client
// only with an allocation that `admit` accepts (after the client proves it holds the
// allocation's secret for a fresh challenge), numbers the clients of a room, stamps every
// payload with its sender's id (a client never names itself), and drops the traffic of clients
// that left. It never opens a payload. Public calls are thread-safe.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/udp/UdpHost.h"
#include "platform/udp/Wire.h"

namespace devserver {

class RoomServer {
 public:
  struct Admission {
    bool ok = false;
    std::string refusal;  // why not, when not ok
    std::string room;
    std::string label;   // who the client is to the service (a player id)
    std::string secret;  // the allocation's secret, for tagging control messages
  };
  struct Callbacks {
    // Runs on the server thread; marks the allocation used when it admits.
    std::function<Admission(const std::string& allocationId, const std::uint8_t* challenge, const engine::udp::Bytes& proof)>
        admit;
    // A client left on its own or its link timed out (not called for Remove).
    std::function<void(const std::string& room, const std::string& label, const std::string& reason)> left;
    // About twice a second on the server thread.
    std::function<void()> tick;
    // Every payload a client sends, still sealed, with the id it is stamped with (server thread).
    std::function<void(const std::string& room, const std::string& label, engine::udp::PeerNumber sender,
                       const std::uint8_t* data, std::size_t size)>
        observe;
  };

  RoomServer(std::string name, Callbacks callbacks);
  ~RoomServer();
  RoomServer(const RoomServer&) = delete;
  RoomServer& operator=(const RoomServer&) = delete;

  // Binds `address`:`port` (0: any free port); throws std::runtime_error when it cannot.
  void Start(const std::string& address, std::uint16_t port);
  void Stop();
  std::uint16_t port() const { return port_; }
  void SetPeerTimeouts(std::uint32_t minimumMs, std::uint32_t maximumMs);

  // Carried out on the server thread, in the order asked.
  void Remove(const std::string& room, const std::string& label, engine::udp::CloseReason reason);
  void Notify(const std::string& room, const std::string& text);

  // The labels of a room's clients, in the order they came.
  std::vector<std::string> Members(const std::string& room) const;
  std::uint64_t forwarded() const { return forwarded_; }

 private:
  struct Room;
  struct Connection {
    engine::udp::UdpPeer* peer = nullptr;
    bool admitted = false;
    std::uint8_t challenge[32] = {};
    double since = 0;
    std::string room, label, secret;
    engine::udp::PeerNumber id = 0;
    std::uint32_t sequence = 0;
    Room* in = nullptr;  // the room it is admitted to
  };
  struct Room {
    std::vector<Connection*> members;  // in the order they came
    engine::udp::PeerNumber next = 1;
    engine::udp::PeerNumber owner = 0;
  };
  struct Command {
    enum Kind { Remove, Notify } kind;
    std::string room, label, text;
    engine::udp::CloseReason reason;
  };
  void Run();
  void Handle(engine::udp::UdpEvent& e);
  void Admit(Connection& c, const engine::udp::Bytes& bytes);
  void Forward(Connection& from, const engine::udp::Bytes& bytes, bool reliable);
  void Control(Connection& c, engine::udp::ControlMessage m);
  void Drop(Connection& c, const std::string& reason, bool tellServiceItLeft);
  void Carry(const Command& command);
  void PublishMembers(const std::string& room);

  const std::string name_;
  Callbacks callbacks_;
  std::unique_ptr<engine::udp::UdpHost> host_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::uint16_t port_ = 0;
  std::atomic<std::uint32_t> timeoutMin_{3000}, timeoutMax_{10000};
  std::atomic<std::uint64_t> forwarded_{0};

  // Server thread only.
  std::unordered_map<engine::udp::UdpPeer*, std::unique_ptr<Connection>> connections_;
  std::map<std::string, Room> rooms_;

  std::mutex commandsMutex_;
  std::vector<Command> commands_;
  mutable std::mutex membersMutex_;
  std::map<std::string, std::vector<std::string>> members_;
};

}  // namespace devserver
