/*
 * Runs rooms over UDP in which admitted clients pass payloads to one another. One thread, in Run,
 * does the network work and alone changes connections and rooms while it lives. A client connects,
 * gets a challenge, answers with a hello, is admitted to a room, and from then on its payloads are
 * forwarded until Drop takes it out. Other threads reach in through two locked places: the command
 * queue that Remove and Notify fill, and the copy of the member lists that Members reads.
 */
#include "devserver/lib/RoomServer.h"

#include <algorithm>
#include <chrono>

#include "platform/udp/Seal.h"

namespace devserver {

namespace udp = engine::udp;

namespace {
// Counted from the connection to the admission; Run disconnects a client that takes longer.
constexpr double kHandshakeSeconds = 5;
constexpr std::size_t kMaxPeers = 1024;

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
}  // namespace

RoomServer::RoomServer(std::string name, Callbacks callbacks) : name_(std::move(name)), callbacks_(std::move(callbacks)) {}

RoomServer::~RoomServer() { Stop(); }

// Does nothing while the thread is running. The port is read back from the host, and all is set
// before the thread starts, since the thread uses it at once.
void RoomServer::Start(const std::string& address, std::uint16_t port) {
  if (thread_.joinable()) return;
  udp::CryptoReady();
  host_ = udp::UdpHost::Listen(address, port, kMaxPeers);
  port_ = host_->port();
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
}

// The join comes first: after it no one else touches the host, connections and rooms. Clients
// still connected at this point are not reported through the `left` callback.
void RoomServer::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  thread_.join();
  host_.reset();
  connections_.clear();
  rooms_.clear();
  std::lock_guard lock(membersMutex_);
  members_.clear();
}

// Applied when a client connects, so clients already connected keep the timeouts they had.
void RoomServer::SetPeerTimeouts(std::uint32_t minimumMs, std::uint32_t maximumMs) {
  timeoutMin_ = minimumMs;
  timeoutMax_ = maximumMs;
}

// Only queues the request; the server thread carries it out on its next round. An empty label
// removes everyone in the room.
void RoomServer::Remove(const std::string& room, const std::string& label, udp::CloseReason reason) {
  std::lock_guard lock(commandsMutex_);
  commands_.push_back({Command::Remove, room, label, "", reason});
}

void RoomServer::Notify(const std::string& room, const std::string& text) {
  std::lock_guard lock(commandsMutex_);
  commands_.push_back({Command::Notify, room, "", text, udp::CloseReason::Left});
}

std::vector<std::string> RoomServer::Members(const std::string& room) const {
  std::lock_guard lock(membersMutex_);
  auto it = members_.find(room);
  return it == members_.end() ? std::vector<std::string>{} : it->second;
}

// Called on the server thread after a room's membership changes. An empty or vanished room loses
// its entry, so Members answers with an empty list.
void RoomServer::PublishMembers(const std::string& room) {
  std::vector<std::string> labels;
  auto it = rooms_.find(room);
  if (it != rooms_.end())
    for (auto* c : it->second.members) labels.push_back(c->label);
  std::lock_guard lock(membersMutex_);
  if (labels.empty()) members_.erase(room);
  else members_[room] = std::move(labels);
}

void RoomServer::Run() {
  double lastTick = Now();
  while (!stop_) {
    std::vector<Command> commands;
    {
      std::lock_guard lock(commandsMutex_);
      // Swapped out so that callers of Remove and Notify are not held up while the commands are
      // carried out.
      commands.swap(commands_);
    }
    for (const auto& c : commands) Carry(c);

    udp::UdpEvent e;
    int wait = 1;
    // Only the first call waits, so an idle server does not spin; the rest drain what is there.
    // The bound lets commands, handshake deadlines and the tick have their turn under steady
    // traffic.
    for (int handled = 0; handled < 4096 && host_->Service(e, wait); ++handled) {
      Handle(e);
      wait = 0;
    }
    host_->Flush();

    double now = Now();
    for (auto it = connections_.begin(); it != connections_.end();) {
      Connection& c = *it->second;
      // A client not yet admitted is in no room, so erasing the connection is enough and Drop is
      // not needed.
      if (!c.admitted && now - c.since > kHandshakeSeconds) {
        host_->Disconnect(c.peer, static_cast<std::uint32_t>(udp::CloseReason::Refused));
        it = connections_.erase(it);
      } else {
        ++it;
      }
    }
    if (now - lastTick > 0.5) {
      lastTick = now;
      if (callbacks_.tick) callbacks_.tick();
    }
  }
  // Closing: every client hears why, then the socket goes.
  for (auto& [peer, c] : connections_) host_->Disconnect(peer, static_cast<std::uint32_t>(udp::CloseReason::ServerStopped));
  host_->Flush();
  udp::UdpEvent e;
  // Gives the goodbyes up to a tenth of a second to get out; events that arrive now are discarded.
  double until = Now() + 0.1;
  while (Now() < until && host_->Service(e, 5)) {
  }
}

void RoomServer::Handle(udp::UdpEvent& e) {
  using K = udp::UdpEvent::Kind;
  if (e.kind == K::Connected) {
    auto c = std::make_unique<Connection>();
    c->peer = e.peer;
    c->since = Now();
    udp::RandomFill(c->challenge, sizeof c->challenge);
    host_->SetTimeouts(e.peer, timeoutMin_, timeoutMax_);
    host_->Send(e.peer, udp::EncodeChallenge(c->challenge), true);
    connections_[e.peer] = std::move(c);
    return;
  }
  auto it = connections_.find(e.peer);
  if (it == connections_.end()) return;  // a client that was removed: its traffic goes nowhere
  Connection& c = *it->second;
  if (e.kind == K::Disconnected) {
    // No close code from an admitted client is reported as a timeout; otherwise the code gives the
    // text.
    std::string reason = e.data == 0 && c.admitted ? "timed out"
                                                   : udp::CloseReasonText(static_cast<udp::CloseReason>(e.data));
    Drop(c, reason, true);
    return;
  }
  if (e.kind != K::Received || e.bytes.empty()) return;
  auto kind = static_cast<udp::MessageKind>(e.bytes[0]);
  // Until it is admitted, a client is heard for its hello and nothing else.
  if (!c.admitted) {
    if (kind == udp::MessageKind::Hello) Admit(c, e.bytes);
    return;
  }
  if (kind == udp::MessageKind::Send) Forward(c, e.bytes, e.reliable);
}

void RoomServer::Admit(Connection& c, const udp::Bytes& bytes) {
  Admission a;
  try {
    auto [allocationId, proof] = udp::DecodeHello(bytes);
    a = callbacks_.admit ? callbacks_.admit(allocationId, c.challenge, proof) : Admission{};
    if (!a.ok && a.refusal.empty()) a.refusal = "allocation refused";
  } catch (const udp::WireError&) {
    a.refusal = "bad hello";
  }
  if (!a.ok) {
    host_->Send(c.peer, udp::EncodeRefused(a.refusal), true);
    host_->Disconnect(c.peer, static_cast<std::uint32_t>(udp::CloseReason::Refused));
    // This destroys `c`, so nothing may use it afterwards. The disconnect event that may follow
    // finds no connection and is ignored.
    connections_.erase(c.peer);
    return;
  }
  Room& room = rooms_[a.room];
  // One connection per label and room: a second admission replaces the first.
  for (auto* other : std::vector<Connection*>(room.members))
    if (other->label == a.label) {
      host_->Disconnect(other->peer, static_cast<std::uint32_t>(udp::CloseReason::Removed));
      Drop(*other, "replaced", false);
    }
  // Looked up again: if the replaced connection was the last member, Drop erased the room and
  // `room` refers to nothing.
  Room& r = rooms_[a.room];
  c.admitted = true;
  c.room = a.room;
  c.label = a.label;
  c.secret = a.secret;
  c.id = r.next++;
  c.in = &r;
  if (r.members.empty()) r.owner = c.id;
  udp::ControlMessage welcome;
  welcome.kind = udp::MessageKind::Welcome;
  welcome.id = c.id;
  welcome.owner = r.owner;
  // The newcomer joins the list only after both loops, so its welcome names the others and not
  // itself, and it gets no notice of its own arrival.
  for (auto* m : r.members) welcome.peers.push_back({m->id, m->label});
  Control(c, welcome);
  for (auto* m : r.members) {
    udp::ControlMessage joined;
    joined.kind = udp::MessageKind::PeerJoined;
    joined.id = c.id;
    joined.label = c.label;
    Control(*m, joined);
  }
  r.members.push_back(&c);
  PublishMembers(c.room);
}

// The target number follows the kind byte. In a room of 1, 2 and 3, a payload from 1 to 3 reaches
// 3 alone, and one to `kEveryone` reaches 2 and 3. It goes out as reliably as it came in, and
// `observe` sees it even if nobody receives it.
void RoomServer::Forward(Connection& from, const udp::Bytes& bytes, bool reliable) {
  if (bytes.size() < udp::kSendHeader) return;
  auto to = udp::LoadLE<udp::PeerNumber>(bytes.data() + 1);
  if (!from.in) return;
  // The sender is stamped from the connection the payload came on, never from the payload.
  udp::Bytes deliver = udp::EncodeDeliver(from.id, bytes.data() + udp::kSendHeader, bytes.size() - udp::kSendHeader);
  if (callbacks_.observe)
    callbacks_.observe(from.room, from.label, from.id, bytes.data() + udp::kSendHeader, bytes.size() - udp::kSendHeader);
  for (auto* m : from.in->members) {
    if (m == &from || (to != udp::kEveryone && to != m->id)) continue;
    host_->Send(m->peer, deliver, reliable);
    ++forwarded_;
  }
}

// Takes the message by value because the sequence number is the recipient's own. The connection's
// secret must be set before the first call, as Admit does.
void RoomServer::Control(Connection& c, udp::ControlMessage m) {
  m.sequence = ++c.sequence;
  host_->Send(c.peer, udp::EncodeControl(m, c.secret), true);
}

void RoomServer::Drop(Connection& c, const std::string& reason, bool tellServiceItLeft) {
  // Copied because the connection is destroyed before the callback at the end needs them.
  std::string roomName = c.room, label = c.label;
  bool admitted = c.admitted;
  udp::PeerNumber id = c.id;
  udp::UdpPeer* peer = c.peer;
  if (admitted) {
    auto it = rooms_.find(roomName);
    if (it != rooms_.end()) {
      Room& room = it->second;
      // Taken out first, so the leaver is sent neither notice. If owner 1 leaves 1, 2 and 3, the
      // others hear that 1 left, then that 2 is the owner; members stand in order of admission.
      std::erase(room.members, &c);
      for (auto* m : room.members) {
        udp::ControlMessage left;
        left.kind = udp::MessageKind::PeerLeft;
        left.id = id;
        left.text = reason;
        Control(*m, left);
      }
      if (room.members.empty()) {
        rooms_.erase(it);
      } else if (room.owner == id) {
        room.owner = room.members.front()->id;  // the longest-connected client owns the session now
        for (auto* m : room.members) {
          udp::ControlMessage owner;
          owner.kind = udp::MessageKind::OwnerChanged;
          owner.id = room.owner;
          Control(*m, owner);
        }
      }
    }
    PublishMembers(roomName);
  }
  connections_.erase(peer);  // `c` is gone from here on
  // Called last, with no lock held, so the callback already finds the client gone from Members and
  // may queue commands.
  if (admitted && tellServiceItLeft && callbacks_.left) callbacks_.left(roomName, label, reason);
}

void RoomServer::Carry(const Command& command) {
  if (command.kind == Command::Notify) {
    auto it = rooms_.find(command.room);
    if (it == rooms_.end()) return;
    for (auto* m : it->second.members) {
      udp::ControlMessage notice;
      notice.kind = udp::MessageKind::Notice;
      notice.text = command.text;
      Control(*m, notice);
    }
    return;
  }
  auto it = rooms_.find(command.room);
  if (it == rooms_.end()) return;
  for (auto* m : std::vector<Connection*>(it->second.members)) {
    if (!command.label.empty() && m->label != command.label) continue;
    host_->Disconnect(m->peer, static_cast<std::uint32_t>(command.reason));
    Drop(*m, udp::CloseReasonText(command.reason), false);
    // Dropping the last member erased the room, so there is nobody left to remove.
    if (rooms_.find(command.room) == rooms_.end()) return;
  }
}

}  // namespace devserver
