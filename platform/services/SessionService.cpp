#include "platform/services/SessionService.h"

#include <algorithm>
#include <cstdio>

#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/core/Clock.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/services/Deliver.h"

namespace engine::services {

using Reason = SessionServiceException::Reason;

namespace {

struct ServiceSlot {
  std::shared_ptr<SessionService> service;
};
struct ClientSlot {
  SessionClient client;
};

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

void SessionService::Attach(Player& player, std::shared_ptr<SessionService> service) {
  player.Statics<ServiceSlot>().service = std::move(service);
}

void SessionService::FailNext(SessionOp op, std::exception_ptr error, int count) {
  for (int i = 0; i < count; ++i) failures_[op].push_back(error);
}
void SessionService::FailNext(SessionOp op, Reason reason, const std::string& message, int count) {
  FailNext(op, std::make_exception_ptr(SessionServiceException(reason, message)), count);
}

int SessionService::calls(SessionOp op) const {
  auto it = calls_.find(op);
  return it == calls_.end() ? 0 : it->second;
}

void SessionService::Enter(SessionOp op) {
  ++calls_[op];
  auto& queue = failures_[op];
  if (queue.empty()) return;
  auto error = queue.front();
  queue.erase(queue.begin());
  std::rethrow_exception(error);
}

double SessionService::DelayOf(SessionOp op) const {
  auto it = delays_.find(op);
  return it == delays_.end() ? 0 : it->second;
}

std::string SessionService::NewCode() {
  static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  for (;;) {
    std::string code;
    for (int i = 0; i < 6; ++i) {
      codeSeed_ = codeSeed_ * 6364136223846793005ull + 1442695040888963407ull;
      code += kAlphabet[(codeSeed_ >> 33) % (sizeof kAlphabet - 1)];
    }
    bool taken = std::any_of(sessions_.begin(), sessions_.end(), [&](auto& kv) { return kv.second.code == code; });
    if (!taken) return code;
  }
}

std::shared_ptr<Session> SessionService::AddMember(Record& r, SessionClient& client) {
  for (auto& m : r.members)
    if (m.playerId == client.playerId_)
      if (auto view = m.view.lock()) return view;
  if (static_cast<int>(r.members.size()) >= r.maxPlayers) throw SessionServiceException(Reason::SessionFull, "Lobby is full");
  auto view = std::make_shared<Session>();
  view->service_ = shared_from_this();
  view->client_ = &client;
  view->id_ = r.id;
  r.members.push_back({client.playerId_, client.player_->ref(), view});
  client.joined_[r.id] = view;
  if (r.network) {
    auto* nm = net::NetworkManager::For(*client.player_);
    PlayerScope scope(*client.player_);
    if (!nm) {
      Debug::LogWarning("[Sessions] No network manager: joined " + r.id + " without its network");
    } else if (!nm->StartDistributed(r.id)) {
      RemoveMember(r.id, client);
      throw SessionServiceException(Reason::Other, "Failed to connect to the session network");
    }
  }
  return view;
}

void SessionService::RemoveMember(const std::string& sessionId, SessionClient& client, bool stopNetwork) {
  auto view = client.joined_.count(sessionId) ? client.joined_[sessionId] : nullptr;
  client.joined_.erase(sessionId);
  if (view) view->disposed_ = true;
  auto it = sessions_.find(sessionId);
  if (it == sessions_.end()) return;
  Record& r = it->second;
  std::erase_if(r.members, [&](const Member& m) { return m.playerId == client.playerId_; });
  net::NetworkManager* nm = stopNetwork ? net::NetworkManager::For(*client.player_) : nullptr;
  if (nm && nm->network() == sessionId && nm->IsListening()) {
    PlayerScope scope(*client.player_);
    nm->Shutdown();
  }
  if (r.members.empty()) {
    sessions_.erase(it);
    return;
  }
  if (r.hostId == client.playerId_) {
    r.hostId = r.members.front().playerId;  // the longest-present member hosts on
    NotifyChanged(r);
  }
}

void SessionService::DropClient(SessionClient& client) {
  std::vector<std::string> ids;
  for (const auto& [id, view] : client.joined_)
    if (view && view->service_.get() == this) ids.push_back(id);
  for (const std::string& id : ids) {
    if (auto view = client.joined_[id]) view->client_ = nullptr;
    RemoveMember(id, client, /*stopNetwork=*/false);  // its player is ending: nothing of it is touched
  }
}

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

std::string Session::name() const {
  auto it = service_->sessions_.find(id_);
  return it == service_->sessions_.end() ? std::string() : it->second.name;
}
std::string Session::code() const {
  auto it = service_->sessions_.find(id_);
  return it == service_->sessions_.end() ? std::string() : it->second.code;
}
bool Session::isHost() const {
  auto it = service_->sessions_.find(id_);
  return it != service_->sessions_.end() && !disposed_ && client_ && it->second.hostId == client_->playerId_;
}
bool Session::isPrivate() const {
  auto it = service_->sessions_.find(id_);
  return it != service_->sessions_.end() && it->second.isPrivate;
}
int Session::maxPlayers() const {
  auto it = service_->sessions_.find(id_);
  return it == service_->sessions_.end() ? 0 : it->second.maxPlayers;
}
int Session::playerCount() const {
  auto it = service_->sessions_.find(id_);
  return it == service_->sessions_.end() ? 0 : static_cast<int>(it->second.members.size());
}
std::map<std::string, std::string> Session::properties() const {
  auto it = service_->sessions_.find(id_);
  return it == service_->sessions_.end() ? std::map<std::string, std::string>{} : it->second.properties;
}

Task<void> Session::LeaveAsync() {
  if (disposed_) throw std::logic_error("Session is disposed");
  auto service = service_;
  auto* client = client_;
  std::string id = id_;
  co_await client->Wait(SessionOp::Leave);
  service->RemoveMember(id, *client);
}

Task<void> Session::SavePropertiesAsync() {
  if (!client_) throw std::logic_error("Session is disposed");
  auto service = service_;
  std::string id = id_;
  auto* client = client_;
  co_await client->Wait(SessionOp::SaveProperties);
  auto it = service->sessions_.find(id);
  if (it == service->sessions_.end()) throw SessionServiceException(Reason::LobbyNotFound, "Lobby not found");
  if (it->second.hostId != client->playerId_) throw SessionServiceException(Reason::NotAuthorized, "Only the host can change the session");
  if (pendingName_) it->second.name = *pendingName_;
  if (pendingPrivate_) it->second.isPrivate = *pendingPrivate_;
  for (auto& [k, v] : pendingProps_) it->second.properties[k] = v;
  pendingName_.reset();
  pendingPrivate_.reset();
  pendingProps_.clear();
  service->NotifyChanged(it->second);
}

// --- client

SessionClient::~SessionClient() {
  std::vector<std::shared_ptr<SessionService>> services;
  for (const auto& [id, view] : joined_)
    if (view && std::find(services.begin(), services.end(), view->service_) == services.end())
      services.push_back(view->service_);
  for (auto& service : services) service->DropClient(*this);
}

SessionClient& SessionClient::For(Player& player) {
  auto& c = player.Statics<ClientSlot>().client;
  c.player_ = &player;
  return c;
}
SessionClient& SessionClient::Current() { return For(Player::Current()); }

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
  state_ = State::Initializing;
  profile_ = profile;
  try {
    co_await Wait(SessionOp::Initialize);
  } catch (...) {
    state_ = State::Uninitialized;
    throw;
  }
  state_ = State::Initialized;
}

Task<void> SessionClient::SignInAnonymouslyAsync() {
  if (state_ != State::Initialized) throw std::logic_error("Services are not initialized");
  co_await Wait(SessionOp::SignIn);
  signedIn_ = true;
  // One id per device and profile: several profiles on one device sign in apart.
  playerId_ = StableId(player_->dataDir().string() + "|" + profile_);
}

void SessionClient::SignOut() { signedIn_ = false; }

Task<std::shared_ptr<Session>> SessionClient::CreateOrJoinSessionAsync(std::string sessionId, SessionOptions options) {
  RequireSignedIn();
  co_await Wait(SessionOp::Create);
  auto service = SessionService::For(*player_);
  auto it = service->sessions_.find(sessionId);
  if (it == service->sessions_.end()) {
    SessionService::Record r;
    r.id = sessionId;
    r.name = options.name;
    r.code = service->NewCode();
    r.hostId = playerId_;
    r.maxPlayers = std::max(1, options.maxPlayers);
    r.isPrivate = options.isPrivate;
    r.properties = options.publicProperties;
    r.order = ++service->order_;
    r.network = options.withDistributedNetwork;
    it = service->sessions_.emplace(sessionId, std::move(r)).first;
  }
  co_return co_await Linked(service->AddMember(it->second, *this));
}

Task<std::shared_ptr<Session>> SessionClient::JoinSessionByIdAsync(std::string sessionId) {
  RequireSignedIn();
  co_await Wait(SessionOp::JoinById);
  auto service = SessionService::For(*player_);
  auto it = service->sessions_.find(sessionId);
  if (it == service->sessions_.end()) throw SessionServiceException(Reason::LobbyNotFound, "Lobby not found");
  co_return co_await Linked(service->AddMember(it->second, *this));
}

Task<std::shared_ptr<Session>> SessionClient::JoinSessionByCodeAsync(std::string code) {
  RequireSignedIn();
  co_await Wait(SessionOp::JoinByCode);
  auto service = SessionService::For(*player_);
  std::shared_ptr<Session> view;
  for (auto& [id, r] : service->sessions_)
    if (r.code == code) {
      view = service->AddMember(r, *this);
      break;
    }
  if (!view) throw SessionServiceException(Reason::LobbyNotFound, "Lobby not found");
  co_return co_await Linked(std::move(view));
}

Task<std::shared_ptr<Session>> SessionClient::Linked(std::shared_ptr<Session> view) {
  auto service = SessionService::For(*player_);
  auto rec = service->sessions_.find(view->id());
  if (rec == service->sessions_.end() || !rec->second.network) co_return view;
  Ref<net::NetworkManager> nm(net::NetworkManager::For(*player_));
  if (!nm) co_return view;
  // The hub's start notice can lag behind the join; callers act on the session as
  // soon as this returns (voice joins a channel only with a connected client).
  const double deadline = Time::realtimeSinceStartup() + kLinkTimeoutSeconds;
  while (nm && !nm->IsConnectedClient() && nm->IsListening() && nm->network() == view->id() &&
         Time::realtimeSinceStartup() < deadline)
    co_await NextFrameAsync{};
  if (nm && nm->IsConnectedClient() && nm->network() == view->id()) co_return view;
  if (!view->disposed_) service->RemoveMember(view->id(), *this);
  throw SessionServiceException(Reason::Other, "Failed to connect to the session network");
}

Task<std::vector<SessionInfo>> SessionClient::QuerySessionsAsync() {
  RequireSignedIn();
  co_await Wait(SessionOp::Query);
  auto service = SessionService::For(*player_);
  std::vector<const SessionService::Record*> listed;
  for (auto& [id, r] : service->sessions_)
    if (!r.isPrivate) listed.push_back(&r);
  std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->order < b->order; });
  std::vector<SessionInfo> out;
  for (auto* r : listed)
    out.push_back({r->id, r->name, r->maxPlayers, r->maxPlayers - static_cast<int>(r->members.size()), r->hostId});
  co_return out;
}

}  // namespace engine::services
