/*
 * Keeps the players, sessions and allocations of the multiplayer back end in memory and ties the
 * HTTP handlers to two UDP room servers. A player signs in for a token, then creates or joins a
 * session and receives an allocation; the room server later hands the allocation's id and proof to
 * Admit, which decides whether the link may open. Seats are given back through RemoveMemberLocked,
 * whether by a leave, a dropped relay link or a sweep of expired allocations. HTTP threads and
 * room server callbacks share the maps under mutex_, which is not recursive: methods ending in
 * "Locked" expect the caller to hold it.
 */
#include "devserver/lib/MultiplayerService.h"

#include <algorithm>

#include "devserver/lib/Random.h"
#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"
#include "devserver/lib/Sha256.h"
#include "platform/udp/Seal.h"

namespace devserver {

namespace udp = engine::udp;
using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

const std::string kBase = "/mp/v1";
constexpr std::size_t kMaxName = 128;
constexpr std::size_t kMaxProperties = 32;

// A missing key and a value that is not a string both come back as an empty string, so callers
// need to test only for emptiness.
template <class Json>
std::string Text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

// The prefix must match exactly, including case and the single space: "Bearer abc" gives "abc",
// and any other form gives an empty token, which Authorize refuses.
std::string BearerToken(const httplib::Request& request) {
  std::string header = request.get_header_value("Authorization");
  const std::string prefix = "Bearer ";
  return header.rfind(prefix, 0) == 0 ? header.substr(prefix.size()) : std::string();
}

}  // namespace

// The voice server is given only an admission callback, so losing a voice link costs no seat;
// losing the relay link does, through RelayLeft. The relay's third callback also sweeps, so
// expired seats can be freed without an HTTP request.
MultiplayerService::MultiplayerService(Options options)
    : options_(std::move(options)),
      relay_("relay", RoomServer::Callbacks{
                          [this](const std::string& id, const std::uint8_t* challenge, const udp::Bytes& proof) {
                            return AdmitRelay(id, challenge, proof);
                          },
                          [this](const std::string& room, const std::string& label, const std::string& reason) {
                            RelayLeft(room, label, reason);
                          },
                          [this] {
                            std::lock_guard lock(mutex_);
                            SweepLocked();
                          }}),
      voice_("voice", RoomServer::Callbacks{
                          [this](const std::string& id, const std::uint8_t* challenge, const udp::Bytes& proof) {
                            return AdmitVoice(id, challenge, proof);
                          },
                          nullptr, nullptr, nullptr}) {
  relay_.SetPeerTimeouts(options_.peerTimeoutMinMs, options_.peerTimeoutMaxMs);
  voice_.SetPeerTimeouts(options_.peerTimeoutMinMs, options_.peerTimeoutMaxMs);
}

// The servers must stop while mutex_ and the maps still exist. Those are declared after relay_ and
// voice_, so they are destroyed before them, yet the callbacks use them.
MultiplayerService::~MultiplayerService() { Stop(); }

void MultiplayerService::Start() {
  relay_.Start("127.0.0.1", static_cast<std::uint16_t>(options_.relayPort));
  voice_.Start("127.0.0.1", static_cast<std::uint16_t>(options_.voicePort));
}

void MultiplayerService::Stop() {
  relay_.Stop();
  voice_.Stop();
}

// Often called with mutex_ held, so the log function must not call back into a method that takes
// the lock, such as Members.
void MultiplayerService::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

void MultiplayerService::Fail(httplib::Response& response, const Failure& f) {
  ReplyJson(response, f.status, {{"success", false}, {"error", {{"kind", f.kind}, {"message", f.message}}}});
}

// Only info and the anonymous sign-in answer without a token; the other handlers each begin with
// Authorize.
void MultiplayerService::Register(Router& router) {
  router.Add("GET", kBase + "/info", [this](const auto&, auto& response, const auto&) {
    ReplyJson(response, 200,
              {{"success", true},
               {"relay", {{"host", "127.0.0.1"}, {"port", relayPort()}}},
               {"voice", {{"host", "127.0.0.1"}, {"port", voicePort()}}}});
  });
  router.Add("POST", kBase + "/auth/anonymous", [this](const auto& rq, auto& rs, const auto&) { SignIn(rq, rs); });
  router.Add("POST", kBase + "/sessions", [this](const auto& rq, auto& rs, const auto&) { Create(rq, rs); });
  router.Add("GET", kBase + "/sessions", [this](const auto& rq, auto& rs, const auto&) { Query(rq, rs); });
  router.Add("POST", kBase + "/sessions/join-by-code", [this](const auto& rq, auto& rs, const auto&) { JoinByCode(rq, rs); });
  router.Add("GET", kBase + "/sessions/([^/]+)", [this](const auto& rq, auto& rs, const auto& m) { Read(rq, rs, m[1].str()); });
  router.Add("POST", kBase + "/sessions/([^/]+)/join",
             [this](const auto& rq, auto& rs, const auto& m) { JoinById(rq, rs, m[1].str()); });
  router.Add("POST", kBase + "/sessions/([^/]+)/leave",
             [this](const auto& rq, auto& rs, const auto& m) { Leave(rq, rs, m[1].str()); });
  router.Add("POST", kBase + "/sessions/([^/]+)/properties",
             [this](const auto& rq, auto& rs, const auto& m) { SaveProperties(rq, rs, m[1].str()); });
  router.Add("POST", kBase + "/voice/join", [this](const auto& rq, auto& rs, const auto&) { JoinVoice(rq, rs); });
}

// Copies the player out, so the caller holds nothing that points into players_, and releases the
// lock before returning because the handlers take it themselves. When it returns false the 401 is
// already written and the caller must simply return.
bool MultiplayerService::Authorize(const httplib::Request& request, httplib::Response& response, Player& who) {
  std::string token = BearerToken(request);
  {
    std::lock_guard lock(mutex_);
    auto it = players_.find(token);
    if (!token.empty() && it != players_.end()) {
      who = it->second;
      return true;
    }
  }
  Fail(response, {401, "not_authorized", "Player is not signed in"});
  return false;
}

void MultiplayerService::SignIn(const httplib::Request& request, httplib::Response& response) {
  json body;
  if (!ReadBody(request, response, body)) return;
  std::string profile = Text(body, "profile");
  std::string installation = Text(body, "installation");
  // The installation id is the device's own secret: without one there is nobody to sign in.
  if (installation.size() < 16 || installation.size() > 256 || profile.size() > 64)
    return Fail(response, {400, "other", "An installation id and a short profile name are needed"});
  Player p;
  p.profile = profile;
  // The id is derived, not stored: the same installation and profile give the same player on each
  // sign-in, also after a restart, while another profile on the same device is another player. It
  // is "P" and 24 hex digits, 25 characters in all.
  p.id = "P" + Sha256Hex(installation + "|" + profile).substr(0, 24);
  std::string token = RandomText(40, kAlphanumeric);
  {
    std::lock_guard lock(mutex_);
    // Each sign-in adds a token and leaves the earlier ones valid, so one player can be signed in
    // several times.
    players_[token] = p;
  }
  ReplyJson(response, 200, {{"success", true}, {"player_id", p.id}, {"access_token", token}});
}

// Holds no payload keys and only the number of members; the keys are handed out with allocations
// alone.
ordered MultiplayerService::SessionJsonLocked(const Session& s) const {
  ordered properties = ordered::object();
  for (const auto& [k, v] : s.properties) properties[k] = v;
  return {{"id", s.id},
          {"name", s.name},
          {"code", s.code},
          {"host_id", s.hostId},
          {"is_private", s.isPrivate},
          {"max_players", s.maxPlayers},
          {"player_count", static_cast<int>(s.members.size())},
          {"properties", properties}};
}

// The secret belongs to this one allocation and proves the right to connect, while the key is
// shared by all who join the same session. The voice flag picks both the port and the key, and
// Admit later checks it against the server that was contacted.
ordered MultiplayerService::AllocateLocked(Session& s, const std::string& playerId, bool voice) {
  std::string id = RandomText(24, kAlphanumeric);
  Allocation a;
  a.sessionId = s.id;
  a.playerId = playerId;
  a.secret = udp::RandomKey();
  a.voice = voice;
  // The cast is needed because the clock counts in whole ticks and a floating-point duration does
  // not convert to it implicitly.
  a.expiresAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options_.allocationSeconds));
  allocations_[id] = a;
  return {{"host", "127.0.0.1"},
          {"port", voice ? voicePort() : relayPort()},
          {"allocation_id", id},
          {"secret", udp::ToHex(a.secret)},
          {"key", udp::ToHex(voice ? s.voiceKey : s.key)},
          {"expires_in", options_.allocationSeconds}};
}

// The pointer stays good while other sessions come and go, but not past the removal of this one,
// so look it up again after anything that may call RemoveMemberLocked.
MultiplayerService::Session* MultiplayerService::FindLocked(const std::string& id) {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : &it->second;
}

// Draws until the code is free among the open sessions, so JoinByCode can match at most one. The
// code of a closed session may be drawn again.
std::string MultiplayerService::NewCodeLocked() const {
  for (;;) {
    std::string code = RandomText(6, kUnambiguous);
    bool taken = std::any_of(sessions_.begin(), sessions_.end(), [&](const auto& kv) { return kv.second.code == code; });
    if (!taken) return code;
  }
}

void MultiplayerService::JoinLocked(Session& s, const Player& who, httplib::Response& response) {
  auto member = std::find_if(s.members.begin(), s.members.end(), [&](const Member& m) { return m.playerId == who.id; });
  // Someone already seated skips the capacity test, so a client can reconnect to a full session.
  // With max_players 2 and both seats taken, a third player gets 409, but either of the two can
  // join again.
  if (member == s.members.end()) {
    if (static_cast<int>(s.members.size()) >= s.maxPlayers) return Fail(response, {409, "session_full", "Lobby is full"});
    s.members.push_back({who.id, "", false});
    // Taken afresh because push_back may have moved the vector's storage and left the old iterator
    // invalid.
    member = s.members.end() - 1;
  }
  ordered allocation = AllocateLocked(s, who.id, false);
  // Only the newest relay allocation counts: Admit refuses an older unused one once this id is
  // replaced.
  member->allocationId = allocation["allocation_id"].get<std::string>();
  ReplyJson(response, 200, {{"success", true}, {"session", SessionJsonLocked(s)}, {"allocation", allocation}});
}

// Doubles as a join: when the id is already open, the name, size and properties in the body are
// checked or ignored but change nothing, and the caller is seated in the existing session.
void MultiplayerService::Create(const httplib::Request& request, httplib::Response& response) {
  Player who;
  if (!Authorize(request, response, who)) return;
  json body;
  if (!ReadBody(request, response, body)) return;
  std::string id = Text(body, "id");
  std::string name = Text(body, "name");
  if (id.empty() || id.size() > 64 || name.size() > kMaxName)
    return Fail(response, {400, "other", "A session needs an id and a name of at most 128 bytes"});
  int maxPlayers = body.value("max_players", 20);
  // The lower bound of 1 also ensures that the creator fits into a new session, so none is left
  // without members.
  if (maxPlayers < 1 || maxPlayers > 100) return Fail(response, {400, "other", "max_players must be 1..100"});
  std::lock_guard lock(mutex_);
  // Sweeping first frees expired seats and closes sessions that empty because of it, so the lookup
  // and the capacity test see the current state. It must come before FindLocked, since it may
  // erase the session.
  SweepLocked();
  Session* s = FindLocked(id);
  if (!s) {
    Session created;
    created.id = id;
    created.name = name;
    created.code = NewCodeLocked();
    created.hostId = who.id;
    created.maxPlayers = maxPlayers;
    created.isPrivate = body.value("is_private", false);
    if (auto props = body.find("properties"); props != body.end() && props->is_object()) {
      for (const auto& [k, v] : props->items()) {
        // Properties beyond the limit are dropped without an error, and values that are not
        // strings are skipped without using up a place.
        if (created.properties.size() >= kMaxProperties) break;
        if (v.is_string()) created.properties[k] = v.get<std::string>();
      }
    }
    created.key = udp::RandomKey();
    created.voiceKey = udp::RandomKey();
    created.order = ++order_;
    // From here on use s: the local object has been moved from, and s points at the stored
    // session.
    s = &sessions_.emplace(id, std::move(created)).first->second;
    Log("multiplayer session " + s->code + " created");
  }
  JoinLocked(*s, who, response);
}

// Private sessions can be joined too; being private only keeps a session out of the Query list.
void MultiplayerService::JoinById(const httplib::Request& request, httplib::Response& response, const std::string& id) {
  Player who;
  if (!Authorize(request, response, who)) return;
  std::lock_guard lock(mutex_);
  SweepLocked();
  Session* s = FindLocked(id);
  if (!s) return Fail(response, {404, "lobby_not_found", "Lobby not found"});
  JoinLocked(*s, who, response);
}

void MultiplayerService::JoinByCode(const httplib::Request& request, httplib::Response& response) {
  Player who;
  if (!Authorize(request, response, who)) return;
  json body;
  if (!ReadBody(request, response, body)) return;
  std::string code = Text(body, "code");
  std::lock_guard lock(mutex_);
  SweepLocked();
  // An empty code matches nothing. The loop must end at the join, as it does by returning, because
  // the answer has then been written.
  for (auto& [id, s] : sessions_)
    if (!code.empty() && s.code == code) return JoinLocked(s, who, response);
  Fail(response, {404, "lobby_not_found", "Lobby not found"});
}

void MultiplayerService::Query(const httplib::Request& request, httplib::Response& response) {
  Player who;
  if (!Authorize(request, response, who)) return;
  std::lock_guard lock(mutex_);
  SweepLocked();
  std::vector<const Session*> listed;
  for (const auto& [id, s] : sessions_)
    if (!s.isPrivate) listed.push_back(&s);
  // The map is ordered by id, so the sort on the creation counter is what puts the oldest session
  // first.
  std::sort(listed.begin(), listed.end(), [](auto* a, auto* b) { return a->order < b->order; });
  ordered items = ordered::array();
  // Full sessions are listed as well, with 0 free slots; 3 members out of 20 show as 17. The join
  // code is left out.
  for (const auto* s : listed)
    items.push_back({{"id", s->id},
                     {"name", s->name},
                     {"max_players", s->maxPlayers},
                     {"available_slots", s->maxPlayers - static_cast<int>(s->members.size())},
                     {"host_id", s->hostId}});
  ReplyJson(response, 200, {{"success", true}, {"sessions", items}});
}

void MultiplayerService::Read(const httplib::Request& request, httplib::Response& response, const std::string& id) {
  Player who;
  if (!Authorize(request, response, who)) return;
  std::lock_guard lock(mutex_);
  Session* s = FindLocked(id);
  bool member = s && std::any_of(s->members.begin(), s->members.end(), [&](const Member& m) { return m.playerId == who.id; });
  // A player who is not a member gets the same answer as for an id that does not exist.
  if (!member) return Fail(response, {404, "lobby_not_found", "Lobby not found"});
  ReplyJson(response, 200, {{"success", true}, {"session", SessionJsonLocked(*s)}});
}

void MultiplayerService::Leave(const httplib::Request& request, httplib::Response& response, const std::string& id) {
  Player who;
  if (!Authorize(request, response, who)) return;
  std::lock_guard lock(mutex_);
  Session* s = FindLocked(id);
  bool member = s && std::any_of(s->members.begin(), s->members.end(), [&](const Member& m) { return m.playerId == who.id; });
  if (!member) return Fail(response, {404, "lobby_not_found", "Lobby not found"});
  // May erase the session when the last member goes, so s must not be used afterwards; the answer
  // carries no session for that reason.
  RemoveMemberLocked(*s, who.id, "left", false);
  ReplyJson(response, 200, {{"success", true}});
}

void MultiplayerService::SaveProperties(const httplib::Request& request, httplib::Response& response, const std::string& id) {
  Player who;
  if (!Authorize(request, response, who)) return;
  json body;
  if (!ReadBody(request, response, body)) return;
  std::lock_guard lock(mutex_);
  Session* s = FindLocked(id);
  if (!s) return Fail(response, {404, "lobby_not_found", "Lobby not found"});
  if (s->hostId != who.id) return Fail(response, {403, "not_authorized", "Only the host can change the session"});
  // Fields that are absent or of the wrong type leave the stored value alone. The name comes
  // first, so one that is too long is refused before anything has changed.
  if (auto name = body.find("name"); name != body.end() && name->is_string()) {
    if (name->get<std::string>().size() > kMaxName) return Fail(response, {400, "other", "The name is too long"});
    s->name = name->get<std::string>();
  }
  if (auto priv = body.find("is_private"); priv != body.end() && priv->is_boolean()) s->isPrivate = priv->get<bool>();
  if (auto props = body.find("properties"); props != body.end() && props->is_object()) {
    // Merges into the stored properties and removes none. At 32 entries an existing key can still
    // be given a new value, while a new key is passed over without an error.
    for (const auto& [k, v] : props->items())
      if (v.is_string() && (s->properties.count(k) || s->properties.size() < kMaxProperties)) s->properties[k] = v.get<std::string>();
  }
  // The relay knows the room by the session id, because Admit hands that out as the room name.
  relay_.Notify(s->id, "session");
  ReplyJson(response, 200, {{"success", true}, {"session", SessionJsonLocked(*s)}});
}

void MultiplayerService::JoinVoice(const httplib::Request& request, httplib::Response& response) {
  Player who;
  if (!Authorize(request, response, who)) return;
  json body;
  if (!ReadBody(request, response, body)) return;
  std::string channel = Text(body, "channel");
  std::string displayName = Text(body, "display_name");
  // A participant is known by its player id: nobody speaks under another's.
  if (!displayName.empty() && displayName != who.id)
    return Fail(response, {403, "not_authorized", "The display name is not this player's id"});
  std::lock_guard lock(mutex_);
  // The channel name is the session id, so membership of the session is what opens its voice
  // channel.
  Session* s = FindLocked(channel);
  bool member = s && std::any_of(s->members.begin(), s->members.end(), [&](const Member& m) { return m.playerId == who.id; });
  if (!member) return Fail(response, {403, "not_authorized", "Only members of the session may join its channel"});
  ReplyJson(response, 200, {{"success", true}, {"allocation", AllocateLocked(*s, who.id, true)}});
}

// The player id must not refer to the string inside s.members, because it is still used after that
// entry is erased; the callers pass copies. Calling it for someone who has already gone does
// nothing. Pass fromRelay as true when the relay itself reported the loss, so that it is not asked
// to drop the link again.
void MultiplayerService::RemoveMemberLocked(Session& s, const std::string& playerId, const std::string& why, bool fromRelay) {
  auto it = std::find_if(s.members.begin(), s.members.end(), [&](const Member& m) { return m.playerId == playerId; });
  if (it == s.members.end()) return;
  s.members.erase(it);
  Log("multiplayer session " + s.code + ": a member " + why + " (" + std::to_string(s.members.size()) + " left)");
  // Its traffic stops here: the relay and the voice channel drop the link.
  if (!fromRelay) relay_.Remove(s.id, playerId, udp::CloseReason::Removed);
  voice_.Remove(s.id, playerId, udp::CloseReason::Removed);
  // Withdraws the player's outstanding allocations, so one that was handed out but not yet used
  // cannot open a link after the player has left.
  for (auto& [id, a] : allocations_)
    if (a.sessionId == s.id && a.playerId == playerId) a.released = true;
  if (s.members.empty()) {
    Log("multiplayer session " + s.code + " closed");
    sessions_.erase(s.id);  // `s` is gone from here on
    return;
  }
  // With members A, B and C and A as host, A's departure makes B the host. The room is notified
  // here only when the host changes.
  if (s.hostId == playerId) {
    s.hostId = s.members.front().playerId;  // the longest-present member hosts on
    relay_.Notify(s.id, "session");
  }
}

// Works in two passes: the first expires allocations and notes whose they were, the second frees
// seats. The notes are copies because the allocation itself may be erased in the same pass.
void MultiplayerService::SweepLocked() {
  auto now = Clock::now();
  std::vector<std::pair<std::string, std::string>> unclaimed;  // (session, player)
  for (auto it = allocations_.begin(); it != allocations_.end();) {
    Allocation& a = it->second;
    if (!a.used && !a.released && a.expiresAt <= now) {
      a.released = true;
      // A voice allocation that runs out costs no seat.
      if (!a.voice) unclaimed.emplace_back(a.sessionId, a.playerId);
    }
    // Entries stay for two minutes past their expiry, so Admit can still name the reason. With a
    // lifetime of 30 seconds, an unused one is released at 30 and erased at the first sweep from
    // 150 on.
    if ((a.released || a.used) && a.expiresAt + std::chrono::minutes(2) <= now) it = allocations_.erase(it);
    else ++it;
  }
  // A member that never came onto the relay before its allocation ran out holds no seat.
  for (const auto& [sessionId, playerId] : unclaimed) {
    Session* s = FindLocked(sessionId);
    if (!s) continue;
    auto m = std::find_if(s->members.begin(), s->members.end(), [&](const Member& x) { return x.playerId == playerId; });
    // A member whose link is up keeps the seat when a spare allocation from a second join runs
    // out.
    if (m != s->members.end() && !m->linked) RemoveMemberLocked(*s, playerId, "never connected", false);
  }
}

RoomServer::Admission MultiplayerService::AdmitRelay(const std::string& id, const std::uint8_t* challenge, const udp::Bytes& proof) {
  return Admit(id, challenge, proof, false);
}

RoomServer::Admission MultiplayerService::AdmitVoice(const std::string& id, const std::uint8_t* challenge, const udp::Bytes& proof) {
  return Admit(id, challenge, proof, true);
}

// Each failed test returns with a refusal text, and only passing them all sets ok. The proof is
// tested before the state of the allocation, so the texts about use, expiry or withdrawal reach
// only a client that knows the secret. The challenge must hold at least 32 bytes.
RoomServer::Admission MultiplayerService::Admit(const std::string& id, const std::uint8_t* challenge, const udp::Bytes& proof,
                                                bool voice) {
  RoomServer::Admission out;
  std::lock_guard lock(mutex_);
  auto it = allocations_.find(id);
  // An allocation shown to the wrong server counts as unknown, so a relay allocation opens no
  // voice link and the reverse.
  if (it == allocations_.end() || it->second.voice != voice) {
    out.refusal = "allocation unknown";
    return out;
  }
  Allocation& a = it->second;
  // The length is compared first because VerifyTag is given a bare pointer without a size.
  if (proof.size() != udp::kTagSize || !udp::VerifyTag(a.secret, challenge, 32, proof.data())) {
    out.refusal = "allocation proof is wrong";
    return out;
  }
  if (a.used) {
    out.refusal = "allocation already used";
    return out;
  }
  if (a.expiresAt <= Clock::now()) {
    out.refusal = "allocation expired";
    return out;
  }
  if (a.released) {
    out.refusal = "allocation withdrawn";
    return out;
  }
  Session* s = FindLocked(a.sessionId);
  auto m = s ? std::find_if(s->members.begin(), s->members.end(), [&](const Member& x) { return x.playerId == a.playerId; })
             : std::vector<Member>::iterator{};
  // The test of s must stay first: without a session, m is an empty iterator that may not be
  // compared.
  if (!s || m == s->members.end()) {
    out.refusal = "not a member of the session";
    return out;
  }
  // Voice allocations are not recorded in the member, so a newer one does not displace an older
  // one.
  if (!voice && m->allocationId != id) {
    out.refusal = "allocation replaced by a newer one";
    return out;
  }
  // Marked under the same lock as the tests, so two connections showing the same allocation cannot
  // both pass.
  a.used = true;
  if (!voice) m->linked = true;
  out.ok = true;
  // The relay gives these two names back to RelayLeft, and Remove uses the same pair, so they must
  // stay the session id and the player id.
  out.room = a.sessionId;
  out.label = a.playerId;
  out.secret = a.secret;
  return out;
}

void MultiplayerService::RelayLeft(const std::string& room, const std::string& label, const std::string& reason) {
  std::lock_guard lock(mutex_);
  Session* s = FindLocked(room);
  // Nothing to do when the session has closed in the meantime, for instance because its last
  // member left over HTTP.
  if (!s) return;
  // A link that drops (or closes without a leave) gives the seat back.
  RemoveMemberLocked(*s, label, "dropped: " + reason, true);
}

// Returns a copy made under the lock; an unknown session gives an empty list.
std::vector<std::string> MultiplayerService::Members(const std::string& sessionId) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(sessionId);
  std::vector<std::string> out;
  if (it != sessions_.end())
    for (const auto& m : it->second.members) out.push_back(m.playerId);
  return out;
}

}  // namespace devserver
