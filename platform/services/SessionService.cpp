/*
 * Runs a player's multiplayer sessions, either through remote services or through an in-process
 * service that holds the session records itself. A client initialises, signs in, then creates,
 * joins or queries; initialisation settles which of the two it uses, and later operations branch
 * on remote_. A join puts a view in joined_, and Linked then connects the network manager to the
 * network named by the view's id, or gives the seat back. In process, the players attached to one
 * service share its records; state is copied into the members' views at once and change signals
 * follow a frame later.
 */
#include "platform/services/SessionService.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/services/Deliver.h"
#include "platform/services/RemoteSessions.h"

namespace engine::services {

using Reason = SessionServiceException::Reason;

namespace {

struct ServiceSlot {
  std::shared_ptr<SessionService> service;
};
struct ClientSlot {
  SessionClient client;
};

// Hashes the key byte by byte (xor, then multiply, wrapping at 64 bits), so the same key gives the
// same id in every run. The result is P and 16 zero-padded hex digits: 17 characters and the
// terminator, which fit the buffer of 24.
std::string StableId(const std::string& key) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[24];
  std::snprintf(buf, sizeof buf, "P%016llX", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace

// --- service

std::shared_ptr<SessionService> SessionService::Create() { return std::make_shared<SessionService>(); }

std::shared_ptr<SessionService> SessionService::For(Player& player) {
  auto& slot = player.Statics<ServiceSlot>();
  if (!slot.service) slot.service = Create();  // nothing process-wide: a player meets only whom it is attached with
  return slot.service;
}

// Attach before the player's first session: in-process operations look the service up through For
// each time, and records do not move from one service to another. Players meet when they are given
// the same pointer.
void SessionService::Attach(Player& player, std::shared_ptr<SessionService> service) {
  player.Statics<ServiceSlot>().service = std::move(service);
}

// Failures queue up per operation and are used oldest first, so several calls can script a
// sequence. A count of zero or less queues nothing.
void SessionService::FailNext(SessionOp op, std::exception_ptr error, int count) {
  for (int i = 0; i < count; ++i) failures_[op].push_back(error);
}
void SessionService::FailNext(SessionOp op, Reason reason, const std::string& message, int count) {
  FailNext(op, std::make_exception_ptr(SessionServiceException(reason, message)), count);
}

// Looks up without inserting, so an operation that has not run reads as 0. Calls that ended in an
// injected failure are counted too.
int SessionService::calls(SessionOp op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

// The count goes up before the failure is thrown. With two failures queued for Query, the first
// two queries throw, the third passes, and calls(Query) is then 3.
void SessionService::Enter(SessionOp op) {
  ++calls_[op];
  auto& queue = failures_[op];
  if (queue.empty()) return;
  // Copied out first, because the erase destroys the queue's own element.
  auto error = queue.front();
  queue.erase(queue.begin());
  std::rethrow_exception(error);
}

double SessionService::DelayOf(SessionOp op) const {
  auto it = delays_.find(op);
  return it == delays_.end() ? 0 : it->second;
}

// Draws six characters from 32 (no I, O, 0 or 1) and draws again while a live session has the same
// code. The seed starts at a fixed value and advances with each character, so a new service hands
// out the same sequence of codes each time.
std::string SessionService::NewCode() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  for (;;) {
    std::string code;
    for (int i = 0; i < 6; ++i) {
      codeSeed_ = codeSeed_ * 6364136223846793005ull + 1442695040888963407ull;
      // The high bits are used because the low bits of such a generator repeat after short
      // periods. The -1 leaves out the string's terminator, and 32 divides the range evenly, so no
      // character is favoured.
      code += kAlphabet[(codeSeed_ >> 33) % (sizeof kAlphabet - 1)];
    }
    bool taken = std::any_of(sessions_.begin(), sessions_.end(), [&](auto& kv) { return kv.second.code == code; });
    if (!taken) return code;
  }
}

// Copies the record into the members' views without raising a signal; NotifyChanged does that
// separately. Call it after each change to the record or its members, since views answer from
// their own copy. The initialiser follows the field order of SessionState.
void SessionService::Refresh(Record& r) {
  SessionState state{r.name, r.code, r.hostId, r.isPrivate, r.maxPlayers, static_cast<int>(r.members.size()), r.properties};
  for (auto& m : r.members)
    if (auto view = m.view.lock()) view->state_ = state;
}

// Seats the client and hands out its view. A client that is already a member gets its existing
// view back before the seat check, so joining twice takes one seat and works in a full session:
// with maxPlayers 2 and two members, a third client gets SessionFull while either member still
// gets its view.
std::shared_ptr<Session> SessionService::AddMember(Record& r, SessionClient& client) {
  for (auto& m : r.members)
    if (m.playerId == client.playerId_)
      if (auto view = m.view.lock()) return view;
  if (static_cast<int>(r.members.size()) >= r.maxPlayers) throw SessionServiceException(Reason::SessionFull, "Lobby is full");
  auto view = std::make_shared<Session>();
  view->client_ = &client;
  view->id_ = r.id;
  r.members.push_back({client.playerId_, client.player_->ref(), view});
  client.joined_[r.id] = view;
  // Lets the client's destructor find the service that seats it, without keeping that service
  // alive.
  client.inProcess_ = weak_from_this();
  Refresh(r);
  return view;
}

// Frees the client's seat; an unknown session is ignored, so a second removal does no harm. The
// last member out takes the record along, and r must not be used after that erase.
void SessionService::RemoveMember(const std::string& sessionId, SessionClient& client) {
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return;
  Record& r = it->second;
  std::erase_if(r.members, [&](const Member& m) { return m.playerId == client.playerId_; });
  if (r.members.empty()) {
    sessions_.erase(it);
    return;
  }
  Refresh(r);
  // Members are kept in join order, so when host A leaves A, B, C, B becomes host. The first
  // Refresh carried the new player count; this second one carries the new host. Members get a
  // change signal for a new host, not for a changed count alone.
  if (r.hostId == client.playerId_) {
    r.hostId = r.members.front().playerId;  // the longest-present member hosts on
    Refresh(r);
    NotifyChanged(r);
  }
}

// Called from the client's destructor. Views can outlive the client in callers' hands, so each is
// marked disposed and loses its client pointer before the seats are freed. The ids are collected
// first because joined_ is emptied before the removals run.
void SessionService::DropClient(SessionClient& client) {
  std::vector<std::string> ids;
  for (const auto& [id, view] : client.joined_) {
    ids.push_back(id);
    if (view) {
      view->disposed_ = true;
      view->client_ = nullptr;
    }
  }
  client.joined_.clear();
  for (const std::string& id : ids) RemoveMember(id, client);  // its player is ending: nothing of it is touched
}

// Queues the signal on each member's own player for the next frame. The lambda holds the view
// weakly and checks it again on arrival, so a view released or left in the meantime raises
// nothing.
void SessionService::NotifyChanged(Record& r) {
  for (auto& m : r.members) {
    Player* player = m.player.get();
    if (!player) continue;
    std::weak_ptr<Session> weak = m.view;
    DeliverNextFrame(*player, [weak] {
      if (auto view = weak.lock(); view && !view->disposed()) view->SessionPropertiesChanged.Invoke();
    });
  }
}

// --- session view

bool Session::isHost() const { return !disposed_ && client_ && state_.hostId == client_->playerId_; }

Task<void> Session::LeaveAsync() {
  if (disposed_) throw std::logic_error("Session is disposed");
  SessionClient* client = client_;
  // The id is passed by value because leaving drops the client's own reference to this view while
  // the coroutine is still running.
  co_await client->LeaveView(id_);
}

Task<void> Session::SavePropertiesAsync() {
  if (!client_) throw std::logic_error("Session is disposed");
  co_await client_->SaveView(*this);
}

// --- client

SessionClient::SessionClient() = default;
// The watches go first, so no network signal can call back into a client that is being destroyed.
// DropClient empties joined_ for in-process sessions; the loop after it disposes the views that
// remain, such as those of a remote client.
SessionClient::~SessionClient() {
  linkWatches_.clear();
  if (auto service = inProcess_.lock()) service->DropClient(*this);
  for (auto& [id, view] : joined_) {
    view->disposed_ = true;
    view->client_ = nullptr;
  }
}

// Obtain clients through here: it sets player_, which the other methods dereference without a
// check.
SessionClient& SessionClient::For(Player& player) {
  auto& c = player.Statics<ClientSlot>().client;
  c.player_ = &player;
  return c;
}
SessionClient& SessionClient::Current() { return For(Player::Current()); }

// Stands in for the service's round trip in process. It takes at least a frame even with no delay
// set, so callers meet the same suspension as with a real service. The call is counted, and an
// injected failure thrown, when the wait ends.
Task<void> SessionClient::Wait(SessionOp op) {
  auto service = SessionService::For(*player_);
  double delay = service->DelayOf(op);
  if (delay > 0) co_await Delay{delay};
  else co_await NextFrameAsync{};
  service->Enter(op);
}

void SessionClient::RequireSignedIn() const {
  if (!signedIn_) throw SessionServiceException(Reason::NotAuthorized, "Player is not signed in");
}

Task<void> SessionClient::InitializeAsync(std::string profile) {
  if (state_ != State::Uninitialized) co_return;
  // Set before the first suspension, so a second call made meanwhile returns at once instead of
  // starting again. It does not wait for the first one to finish.
  state_ = State::Initializing;
  profile_ = profile;
  std::string services = player_->setting("services");
  if (!services.empty()) {
    std::string why;
    bool answers = co_await RemoteSessions::Probe(*player_, services, &why);
    if (answers) {
      remote_ = std::make_unique<RemoteSessions>(*player_, services);
      Debug::Log("[Sessions] Multiplayer services at " + services);
    } else {
      // One player still runs alone: its sessions and networks stay in this process.
      Debug::LogWarning("[Sessions] The multiplayer services at " + services + " do not answer (" + why +
                        "); playing on the in-process network");
    }
  }
  if (!remote_) {
    try {
      co_await Wait(SessionOp::Initialize);
    } catch (...) {
      // Back to the start, so that initialisation can be tried again after a failure.
      state_ = State::Uninitialized;
      throw;
    }
  }
  state_ = State::Initialized;
}

// The remote services assign the player id; in process it is derived locally. signedIn_ is set
// after the awaited step, so a failed sign-in leaves the client signed out.
Task<void> SessionClient::SignInAnonymouslyAsync() {
  if (state_ != State::Initialized) throw std::logic_error("Services are not initialized");
  if (remote_) {
    co_await remote_->SignIn(profile_);
    playerId_ = remote_->playerId();
    signedIn_ = true;
    co_return;
  }
  co_await Wait(SessionOp::SignIn);
  signedIn_ = true;
  // One id per device and profile: several profiles on one device sign in apart.
  playerId_ = StableId(player_->dataDir().string() + "|" + profile_);
}

// Clears the flag alone: playerId_ and the joined sessions stay. Creating, joining and querying
// throw NotAuthorized until the next sign-in.
void SessionClient::SignOut() { signedIn_ = false; }

Task<std::shared_ptr<Session>> SessionClient::CreateOrJoinSessionAsync(std::string sessionId, SessionOptions options) {
  RequireSignedIn();
  if (remote_) {
    auto joined = co_await remote_->Create(sessionId, options);
    // The view takes the allocation's network name as its id, which Linked later compares with the
    // network the manager is on.
    auto view = Adopt(joined.allocation.network, joined.state);
    if (!options.withDistributedNetwork) co_return view;
    co_return co_await Linked(view, joined.allocation);
  }
  co_await Wait(SessionOp::Create);
  auto service = SessionService::For(*player_);
  auto it = service->sessions_.find(sessionId);
  // An existing session is joined as it stands and the caller's options are ignored. There is no
  // suspension between this lookup and the emplace, so no other coroutine on the loop can create
  // the same id in between.
  if (it == service->sessions_.end()) {
    SessionService::Record r;
    r.id = sessionId;
    r.name = options.name;
    r.code = service->NewCode();
    r.hostId = playerId_;
    // At least one seat, so the creator itself fits: a request for 0 becomes 1.
    r.maxPlayers = std::max(1, options.maxPlayers);
    r.isPrivate = options.isPrivate;
    r.properties = options.publicProperties;
    r.order = ++service->order_;
    r.network = options.withDistributedNetwork;
    it = service->sessions_.emplace(sessionId, std::move(r)).first;
  }
  // The record's flag decides, not the caller's option: whoever joins an existing session follows
  // the choice made at its creation.
  bool network = it->second.network;
  auto view = service->AddMember(it->second, *this);
  if (!network) co_return view;
  co_return co_await LinkedOnHub(view, sessionId);
}

// Unlike CreateOrJoinSessionAsync, an unknown id is an error here and creates nothing.
Task<std::shared_ptr<Session>> SessionClient::JoinSessionByIdAsync(std::string sessionId) {
  RequireSignedIn();
  if (remote_) {
    auto joined = co_await remote_->JoinById(sessionId);
    auto view = Adopt(joined.allocation.network, joined.state);
    co_return co_await Linked(view, joined.allocation);
  }
  co_await Wait(SessionOp::JoinById);
  auto service = SessionService::For(*player_);
  auto it = service->sessions_.find(sessionId);
  if (it == service->sessions_.end()) throw SessionServiceException(Reason::LobbyNotFound, "Lobby not found");
  bool network = it->second.network;
  auto view = service->AddMember(it->second, *this);
  if (!network) co_return view;
  co_return co_await LinkedOnHub(view, sessionId);
}

Task<std::shared_ptr<Session>> SessionClient::JoinSessionByCodeAsync(std::string code) {
  RequireSignedIn();
  if (remote_) {
    auto joined = co_await remote_->JoinByCode(code);
    auto view = Adopt(joined.allocation.network, joined.state);
    co_return co_await Linked(view, joined.allocation);
  }
  co_await Wait(SessionOp::JoinByCode);
  auto service = SessionService::For(*player_);
  // The comparison is exact, so a code in lower case does not match. The coroutine suspends inside
  // this loop just on its way out, so the map may change meanwhile without upsetting the
  // iteration.
  for (auto& [id, r] : service->sessions_)
    if (r.code == code) {
      bool network = r.network;
      std::string sessionId = id;
      auto view = service->AddMember(r, *this);
      if (!network) co_return view;
      co_return co_await LinkedOnHub(view, sessionId);
    }
  throw SessionServiceException(Reason::LobbyNotFound, "Lobby not found");
}

// Remote counterpart of AddMember: it records the view locally and seats nobody, since the service
// has done that. inProcess_ stays unset, so the destructor's own loop disposes these views.
std::shared_ptr<Session> SessionClient::Adopt(const std::string& id, SessionState state) {
  auto view = std::make_shared<Session>();
  view->client_ = this;
  view->id_ = id;
  view->state_ = std::move(state);
  joined_[view->id_] = view;
  return view;
}

Task<std::shared_ptr<Session>> SessionClient::LinkedOnHub(std::shared_ptr<Session> view, std::string sessionId) {
  net::RelayAllocation onHub;  // (named: GCC 12 mishandles temporaries in co_await operands)
  onHub.network = std::move(sessionId);
  co_return co_await Linked(std::move(view), std::move(onHub));
}

Task<std::shared_ptr<Session>> SessionClient::Linked(std::shared_ptr<Session> view, net::RelayAllocation allocation) {
  // The Ref is tested again after each suspension, because the manager can go away while this
  // coroutine waits.
  Ref<net::NetworkManager> nm(net::NetworkManager::For(*player_));
  if (!nm) {
    Debug::LogWarning("[Sessions] No network manager: joined " + view->id() + " without its network");
    co_return view;
  }
  std::string why;
  if (nm->StartDistributed(allocation)) {
    // The start notice lags behind the join; callers act on the session as soon as this
    // returns (voice joins a channel only with a connected client).
    const double deadline = Time::realtimeSinceStartup() + kLinkTimeoutSeconds;
    // Waits frame by frame until the link is up. It gives up when the manager is gone, stops
    // listening, has moved to another network, or 10 seconds of real time have passed.
    while (nm && !nm->IsConnectedClient() && nm->IsListening() && nm->network() == view->id() &&
           Time::realtimeSinceStartup() < deadline)
      co_await NextFrameAsync{};
    // The loop ends for several reasons, so success is checked afresh. The watch starts only now;
    // a link that fails before this is handled by the code below, not by LinkDropped.
    if (nm && nm->IsConnectedClient() && nm->network() == view->id()) {
      WatchLink(view);
      co_return view;
    }
    why = nm && !nm->lastStopReason().empty() ? nm->lastStopReason() : "no answer";
    // Shut down only while the manager is still on this session's network, so a link made to
    // another session meanwhile is left alone.
    if (nm && nm->network() == view->id() && nm->IsListening()) nm->Shutdown();
  } else {
    why = "the network refused the start";
  }
  // The seat goes back: a member that is not on the network holds none.
  if (!view->disposed_) co_await GiveBack(view->id());
  throw SessionServiceException(Reason::Other, "Failed to connect to the session network: " + why);
}

// Watches the link of a joined session for its end and, with remote services, for change notices.
// An earlier watch for the same id is dropped first, so one stop is handled once.
void SessionClient::WatchLink(const std::shared_ptr<Session>& view) {
  auto* nm = net::NetworkManager::For(*player_);
  if (!nm) return;
  std::string id = view->id();
  linkWatches_.erase(id);
  LinkWatch& watch = linkWatches_[id];
  watch.stopped = nm->OnClientStopped.ConnectScoped([this, id](std::uint64_t) { LinkDropped(id); });
  if (!remote_) return;
  // The relay tells members when the session changed; the client reads it again.
  std::weak_ptr<Session> weak = view;
  watch.notice = nm->OnServiceNotice.ConnectScoped([this, weak](const std::string& what) {
    auto v = weak.lock();
    if (v && !v->disposed_ && what == "session" && remote_) Reread(v).Forget();
  });
}

// Fetches the state again after a notice. A failed read is logged and the view keeps its last
// known state. The view may have been left during the read, so disposed_ is checked before
// anything is changed or signalled.
Task<void> SessionClient::Reread(std::shared_ptr<Session> view) {
  std::exception_ptr failure;
  SessionState state;
  try {
    state = co_await remote_->Read(view->id());
  } catch (...) {
    failure = std::current_exception();
  }
  if (view->disposed_) co_return;
  if (failure) {
    Debug::LogWarning("[Sessions] Reading session " + view->id() + " failed: " + ErrorMessage(failure));
    co_return;
  }
  view->state_ = state;
  view->SessionPropertiesChanged.Invoke();
}

void SessionClient::LinkDropped(const std::string& sessionId) {
  auto it = joined_.find(sessionId);
  if (it == joined_.end() || it->second->disposed_) return;
  // Holds the view past ForgetView, which drops it from joined_, so the signal at the end can
  // still be raised. By then the view is disposed and no longer listed in sessions().
  auto view = it->second;
  auto* nm = net::NetworkManager::For(*player_);
  std::string why = nm && !nm->lastStopReason().empty() ? nm->lastStopReason() : "the network stopped";
  Debug::LogWarning("[Sessions] Left session " + sessionId + ": its network link ended (" + why + ")");
  // The pointer and id are passed as parameters, which the coroutine keeps in its frame; captures
  // would die with the temporary lambda at the end of the statement.
  if (remote_) {
    // The relay has told the service already; the leave only makes sure.
    [](RemoteSessions* remote, std::string id) -> Task<void> {
      try {
        co_await remote->Leave(id);
      } catch (...) {
      }
    }(remote_.get(), sessionId).Forget();
  } else {
    SessionService::For(*player_)->RemoveMember(sessionId, *this);
  }
  ForgetView(sessionId);
  view->RemovedFromSession.Invoke();
}

// Local clean-up shared by leaving, giving back and losing a seat; it does not tell the service.
// The view and its watch go before the shutdown, so the stop this causes is not taken for a lost
// link.
void SessionClient::ForgetView(const std::string& sessionId) {
  auto it = joined_.find(sessionId);
  if (it != joined_.end()) {
    it->second->disposed_ = true;
    joined_.erase(it);
  }
  Unwatch(sessionId);
  auto* nm = net::NetworkManager::For(*player_);
  if (nm && nm->network() == sessionId && nm->IsListening()) {
    PlayerScope scope(*player_);
    nm->Shutdown();
  }
}

// Undoes a join whose link failed. A remote error is logged rather than thrown, so the caller of
// the join still gets the connection failure as the reason.
Task<void> SessionClient::GiveBack(std::string sessionId) {
  if (remote_) {
    try {
      co_await remote_->Leave(sessionId);
    } catch (const std::exception& e) {
      Debug::LogWarning(std::string("[Sessions] Giving the seat back failed: ") + e.what());
    }
  } else {
    SessionService::For(*player_)->RemoveMember(sessionId, *this);
  }
  ForgetView(sessionId);
}

void SessionClient::Unwatch(const std::string& sessionId) { linkWatches_.erase(sessionId); }

Task<void> SessionClient::LeaveView(std::string sessionId) {
  if (remote_) {
    // The service drops the link as it takes the leave: that is no loss of the seat.
    Unwatch(sessionId);
    std::exception_ptr failure;
    try {
      co_await remote_->Leave(sessionId);
    } catch (const SessionServiceException& e) {
      // Gone already (its link dropped, or the session closed): nothing left to give back.
      if (e.reason != Reason::LobbyNotFound) failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      auto still = joined_.find(sessionId);
      // The leave failed and the seat is still held, so the watch dropped above is restored and a
      // later loss of the link is noticed again.
      if (still != joined_.end()) WatchLink(still->second);
      std::rethrow_exception(failure);
    }
  } else {
    // A failure injected here throws before anything has changed, so the session stays joined and
    // watched.
    co_await Wait(SessionOp::Leave);
    SessionService::For(*player_)->RemoveMember(sessionId, *this);
  }
  ForgetView(sessionId);
}

// Sends the pending edits, which are copied before the first suspension. They are cleared only
// after success, so a failed save keeps them for another try.
Task<void> SessionClient::SaveView(Session& view) {
  std::optional<std::string> name = view.pendingName_;
  std::optional<bool> isPrivate = view.pendingPrivate_;
  auto props = view.pendingProps_;
  std::string id = view.id_;
  if (remote_) {
    SessionState state = co_await remote_->Save(id, name, isPrivate, props);
    view.state_ = state;
  } else {
    co_await Wait(SessionOp::SaveProperties);
    auto service = SessionService::For(*player_);
    auto it = service->sessions_.find(id);
    if (it == service->sessions_.end()) throw SessionServiceException(Reason::LobbyNotFound, "Lobby not found");
    // Checked after the wait, because the host can change while the save is under way.
    if (it->second.hostId != playerId_) throw SessionServiceException(Reason::NotAuthorized, "Only the host can change the session");
    if (name) it->second.name = *name;
    if (isPrivate) it->second.isPrivate = *isPrivate;
    // Merges by key: properties a=1, b=2 with a pending b=3 become a=1, b=3. Keys that are not
    // pending keep their value.
    for (auto& [k, v] : props) it->second.properties[k] = v;
    service->Refresh(it->second);
    service->NotifyChanged(it->second);
  }
  view.pendingName_.reset();
  view.pendingPrivate_.reset();
  view.pendingProps_.clear();
}

Task<std::vector<SessionInfo>> SessionClient::QuerySessionsAsync() {
  RequireSignedIn();
  if (remote_) co_return co_await remote_->Query();
  co_await Wait(SessionOp::Query);
  auto service = SessionService::For(*player_);
  std::vector<const SessionService::Record*> listed;
  // Private sessions are left out of the list, though the in-process joins by id or code still
  // admit players to them.
  for (auto& [id, r] : service->sessions_)
    if (!r.isPrivate) listed.push_back(&r);
  // The map iterates by id, so creation order comes from the counter stamped on each record. The
  // pointers stay good because nothing suspends between collecting and reading them.
  std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->order < b->order; });
  std::vector<SessionInfo> out;
  for (auto* r : listed)
    out.push_back({r->id, r->name, r->maxPlayers, r->maxPlayers - static_cast<int>(r->members.size()), r->hostId});
  co_return out;
}

}  // namespace engine::services
