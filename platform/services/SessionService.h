#pragma once
// The multiplayer session service, in process: a service that the players attached to it share
// (a player given none has one of its own), and one client per player. Joining a session
// connects the player's network manager to that session's network on the hub. A client that
// goes away (its player ends) leaves every session it is in, so its seat is free again.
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

// This player's view of a session it is in.
class Session {
 public:
  const std::string& id() const { return id_; }
  std::string name() const;
  std::string code() const;
  bool isHost() const;
  bool isPrivate() const;
  int maxPlayers() const;
  int playerCount() const;
  int availableSlots() const { return maxPlayers() - playerCount(); }
  std::map<std::string, std::string> properties() const;
  bool disposed() const { return disposed_; }

  Task<void> LeaveAsync();
  // Host only; changes are local until SavePropertiesAsync.
  void set_Name(const std::string& name) { pendingName_ = name; }
  void set_IsPrivate(bool value) { pendingPrivate_ = value; }
  void SetProperty(const std::string& key, const std::string& value) { pendingProps_[key] = value; }
  Task<void> SavePropertiesAsync();

  Signal<> SessionPropertiesChanged;  // on this player's frame loop
  Signal<> RemovedFromSession;

 private:
  friend class SessionService;
  friend class SessionClient;
  std::shared_ptr<SessionService> service_;
  SessionClient* client_ = nullptr;
  std::string id_;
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
  void RemoveMember(const std::string& sessionId, SessionClient& client, bool stopNetwork = true);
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
  SessionClient() = default;
  SessionClient(const SessionClient&) = delete;
  SessionClient& operator=(const SessionClient&) = delete;
  ~SessionClient();
  static SessionClient& For(Player& player);
  static SessionClient& Current();

  State state() const { return state_; }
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
  // A join is done once this player's link to the session's network is up.
  Task<std::shared_ptr<Session>> Linked(std::shared_ptr<Session> view);
  static constexpr double kLinkTimeoutSeconds = 10.0;
  std::shared_ptr<Session> Joined(SessionService::Record& r);
  void RequireSignedIn() const;

  Player* player_ = nullptr;
  State state_ = State::Uninitialized;
  std::string profile_;
  bool signedIn_ = false;
  std::string playerId_;
  std::map<std::string, std::shared_ptr<Session>> joined_;
};

}  // namespace engine::services
