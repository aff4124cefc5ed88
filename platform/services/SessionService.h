#pragma once
// The multiplayer session service and one client of it per player. The service is either
// the network one (the dev back end's session API over HTTP, with its relay, when the
// player's "services" setting names it and it answers) or the in-process one that the
// players of a process (or of a test) share, whose networks are the in-process hub's.
// The service only answers: a create or join gives the session and an allocation, and the
// client then connects the player's network manager to the session's network itself.
// A client that goes away (its player ends) leaves every session it is in, so its seat is free
// again: the in-process service drops it, the relay sees its link end.
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/Event.h"
#include "platform/core/PlayerRef.h"
#include "platform/core/Task.h"
#include "platform/netcode/UdpTransport.h"

namespace engine {
class Player;
}

namespace engine::services {

// The service's own error kind; other failures are plain std::exception.
class SessionServiceException : public std::runtime_error {
 public:
  enum class Reason { LobbyNotFound, RateLimited, SessionFull, NotAuthorized, Other };
  SessionServiceException(Reason reason, const std::string& message) : std::runtime_error(message), reason(reason) {}
  Reason reason;
};

enum class SessionOp { Initialize, SignIn, Create, JoinById, JoinByCode, Query, Leave, SaveProperties };

struct SessionOptions {
  std::string name;
  int maxPlayers = 20;
  bool isPrivate = false;
  std::map<std::string, std::string> publicProperties;
  bool withDistributedNetwork = true;  // the service starts the session's network itself
};

// A listed session.
struct SessionInfo {
  std::string id;
  std::string name;
  int maxPlayers = 0;
  int availableSlots = 0;
  std::string hostId;
};

class SessionService;
class SessionClient;
class RemoteSessions;

// A session as the service last described it.
struct SessionState {
  std::string name, code, hostId;
  bool isPrivate = false;
  int maxPlayers = 0;
  int playerCount = 0;
  std::map<std::string, std::string> properties;
};

// This player's view of a session it is in.
class Session {
 public:
  const std::string& id() const { return id_; }
  std::string name() const { return state_.name; }
  std::string code() const { return state_.code; }
  bool isHost() const;
  bool isPrivate() const { return state_.isPrivate; }
  int maxPlayers() const { return state_.maxPlayers; }
  int playerCount() const { return state_.playerCount; }
  int availableSlots() const { return maxPlayers() - playerCount(); }
  std::map<std::string, std::string> properties() const { return state_.properties; }
  bool disposed() const { return disposed_; }

  Task<void> LeaveAsync();
  // Host only; changes are local until SavePropertiesAsync.
  void set_Name(const std::string& name) { pendingName_ = name; }
  void set_IsPrivate(bool value) { pendingPrivate_ = value; }
  void SetProperty(const std::string& key, const std::string& value) { pendingProps_[key] = value; }
  Task<void> SavePropertiesAsync();

  Signal<> SessionPropertiesChanged;  // on this player's frame loop
  Signal<> RemovedFromSession;        // the seat was lost without a leave (its link dropped)

 private:
  friend class SessionService;
  friend class SessionClient;
  friend class RemoteSessions;
  SessionClient* client_ = nullptr;
  std::string id_;
  SessionState state_;
  bool disposed_ = false;
  std::optional<std::string> pendingName_;
  std::optional<bool> pendingPrivate_;
  std::map<std::string, std::string> pendingProps_;
};

class SessionService : public std::enable_shared_from_this<SessionService> {
 public:
  static std::shared_ptr<SessionService> Create();
  // The player's service: the one attached to it, else one of its own.
  static std::shared_ptr<SessionService> For(Player& player);
  static void Attach(Player& player, std::shared_ptr<SessionService> service);

  // Test knobs: the next `count` calls of `op` fail with `error`, or wait `seconds` first.
  void FailNext(SessionOp op, std::exception_ptr error, int count = 1);
  void FailNext(SessionOp op, SessionServiceException::Reason reason, const std::string& message, int count = 1);
  void SetDelay(SessionOp op, double seconds) { delays_[op] = seconds; }
  int calls(SessionOp op) const;

  bool HasSession(const std::string& id) const { return sessions_.count(id) != 0; }

 private:
  friend class Session;
  friend class SessionClient;
  struct Member {
    std::string playerId;
    PlayerRef player;
    std::weak_ptr<Session> view;
  };
  struct Record {
    std::string id, name, code, hostId;
    int maxPlayers = 0;
    bool isPrivate = false;
    std::map<std::string, std::string> properties;
    std::vector<Member> members;
    std::uint64_t order = 0;
    bool network = true;
  };
  // Counts the call and throws an injected failure.
  void Enter(SessionOp op);
  double DelayOf(SessionOp op) const;
  std::shared_ptr<Session> AddMember(Record& r, SessionClient& client);
  void RemoveMember(const std::string& sessionId, SessionClient& client);
  // Tells every member's view what the record says now; the notice follows in their next frame.
  void Refresh(Record& r);
  void DropClient(SessionClient& client);  // the client goes away: out of every session
  void NotifyChanged(Record& r);
  std::string NewCode();

  std::map<std::string, Record> sessions_;
  std::map<SessionOp, std::vector<std::exception_ptr>> failures_;
  std::map<SessionOp, double> delays_;
  std::map<SessionOp, int> calls_;
  std::uint64_t order_ = 0;
  std::uint64_t codeSeed_ = 0x5eed;
};

// One player's client of the service.
class SessionClient {
 public:
  enum class State { Uninitialized, Initializing, Initialized };
  SessionClient();
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;
  ~SessionClient();
  static SessionClient& For(Player& player);
  static SessionClient& Current();

  State state() const { return state_; }
  // Whether this client talks to the network services (decided when it initialises).
  bool remote() const { return remote_ != nullptr; }
  // The network services' access for the voice client (null when in process).
  RemoteSessions* remoteSessions() const { return remote_.get(); }
  const std::string& profile() const { return profile_; }
  Task<void> InitializeAsync(std::string profile);
  bool isSignedIn() const { return signedIn_; }
  bool isAuthorized() const { return signedIn_; }
  const std::string& playerId() const { return playerId_; }
  Task<void> SignInAnonymouslyAsync();
  void SignOut();

  Task<std::shared_ptr<Session>> CreateOrJoinSessionAsync(std::string sessionId, SessionOptions options);
  Task<std::shared_ptr<Session>> JoinSessionByIdAsync(std::string sessionId);
  Task<std::shared_ptr<Session>> JoinSessionByCodeAsync(std::string code);
  // Public sessions in creation order.
  Task<std::vector<SessionInfo>> QuerySessionsAsync();
  const std::map<std::string, std::shared_ptr<Session>>& sessions() const { return joined_; }

 private:
  friend class Session;
  friend class SessionService;
  Task<void> Wait(SessionOp op);
  // Connects the player's network manager with the allocation the service gave, and is done
  // once the link is up; a link that does not come up gives the seat back and fails the join.
  Task<std::shared_ptr<Session>> Linked(std::shared_ptr<Session> view, net::RelayAllocation allocation);
  // Sessions on the in-process hub link to the network named after them.
  Task<std::shared_ptr<Session>> LinkedOnHub(std::shared_ptr<Session> view, std::string sessionId);
  // The local view of a session the remote service joined.
  std::shared_ptr<Session> Adopt(const std::string& id, SessionState state);
  static constexpr double kLinkTimeoutSeconds = 10.0;
  void RequireSignedIn() const;
  // When the session's link drops, the seat is given back.
  void WatchLink(const std::shared_ptr<Session>& view);
  void LinkDropped(const std::string& sessionId);
  Task<void> LeaveView(std::string sessionId);
  Task<void> SaveView(Session& view);
  void ForgetView(const std::string& sessionId);
  void Unwatch(const std::string& sessionId);
  Task<void> GiveBack(std::string sessionId);
  Task<void> Reread(std::shared_ptr<Session> view);

  Player* player_ = nullptr;
  std::unique_ptr<RemoteSessions> remote_;
  std::weak_ptr<SessionService> inProcess_;  // the in-process service whose sessions hold this client
  struct LinkWatch {
    ScopedConnection stopped, notice;
  };
  std::map<std::string, LinkWatch> linkWatches_;
  State state_ = State::Uninitialized;
  std::string profile_;
  bool signedIn_ = false;
  std::string playerId_;
  std::map<std::string, std::shared_ptr<Session>> joined_;
};

}  // namespace engine::services
