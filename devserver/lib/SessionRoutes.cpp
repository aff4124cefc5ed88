#include "devserver/lib/SessionRoutes.h"

#include "devserver/lib/MediaRoomServer.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "devserver/lib/JsonMember.h"
#include "devserver/lib/Random.h"
#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"

namespace devserver {
namespace {

// The fixtures sit beside this library's folder in the source tree.
std::filesystem::path FixturesDir() { return std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures"; }

nlohmann::ordered_json ReadFixture(const std::string& name, nlohmann::ordered_json fallback) {
  std::ifstream in(FixturesDir() / name, std::ios::binary);
  if (!in) return fallback;
  std::stringstream text;
  text << in.rdbuf();
  nlohmann::ordered_json value = nlohmann::ordered_json::parse(text.str(), nullptr, false);
  return value.is_discarded() ? fallback : value;
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

template <class Json>
std::string Text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

// The fixtures name media links as "{media}/…"; the server's own media prefix takes its place.
void PlaceMediaLinks(nlohmann::ordered_json& value, const std::string& mediaBase) {
  if (value.is_string()) {
    std::string text = value.get<std::string>();
    static const std::string kMark = "{media}";
    for (std::size_t at; (at = text.find(kMark)) != std::string::npos;) text.replace(at, kMark.size(), mediaBase);
    value = text;
  } else if (value.is_structured()) {
    for (auto& item : value) PlaceMediaLinks(item, mediaBase);
  }
}

// Worked out once a second by each thread: every join reply carries one. The text stays the
// thread's until its next call.
std::string_view IsoTimeFromNow(int seconds) {
  const std::time_t time =
      std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
  thread_local std::time_t t_time = -1;
  thread_local char t_text[32] = {};
  if (time != t_time) {
    std::tm utc{};
    gmtime_r(&time, &utc);
    std::strftime(t_text, sizeof t_text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    t_time = time;
  }
  return t_text;
}

std::uint64_t NextInstance() {
  static std::atomic<std::uint64_t> made{0};
  return ++made;
}

}  // namespace

SessionRoutes::SessionRoutes(Options options)
    : options_(std::move(options)),
      sceneConfigs_(ReadFixture("scene_configs.json", nlohmann::ordered_json::object())),
      scenarios_(ReadFixture("scenarios.json", {{"items", nlohmann::ordered_json::array()}})),
      rooms_(ReadFixture("rooms.json", {{"items", nlohmann::ordered_json::array()}})),
      manifests_(ReadFixture("manifests.json", nlohmann::ordered_json::object())),
      instance_(NextInstance()) {
  for (const auto& [token, clientId] : options_.issuedTokens) tokens_[token] = Identity{clientId, clientId};
}

void SessionRoutes::Register(Router& router, std::function<std::string()> hostUrl) {
  const std::string base = "/xr/api/v1/xr/sessions";
  router.Add("POST", base, [this](const auto& request, auto& response, const auto&) { Create(request, response); });
  router.Add("POST", base + "/join", [this, hostUrl](const auto& request, auto& response, const auto&) {
    Join(request, response, hostUrl);
  });
  router.Add("GET", base + "/([^/]+)", [this](const auto& request, auto& response, const auto& match) {
    Read(request, response, match[1].str());
  });
  router.Add("POST", base + "/([^/]+)/netcode", [this](const auto& request, auto& response, const auto& match) {
    RegisterNetcode(request, response, match[1].str());
  });
  router.Add("POST", base + "/([^/]+)/end", [this](const auto& request, auto& response, const auto& match) {
    End(request, response, match[1].str());
  });

  router.Add("GET", "/xr/api/scenarios", [this](const httplib::Request& request, httplib::Response& response, const auto&) {
    Identity who;
    if (!Authorize(request, response, who)) return;
    std::string mode = request.get_param_value("mode");
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : scenarios_.value("items", nlohmann::ordered_json::array())) {
      std::string delivery = Text(item, "delivery");
      bool fits = mode.empty() || delivery == mode || Text(item, "session_mode_default") == mode ||
                  (delivery == "hybrid" && (mode == "vod" || mode == "dynamic"));
      if (fits) items.push_back(item);
    }
    ReplyJson(response, 200, {{"items", items}});
  });
  router.Add("GET", "/xr/api/scenarios/([^/]+)/manifest",
             [this, hostUrl](const httplib::Request& request, httplib::Response& response, const Router::Match& match) {
               Identity who;
               if (!Authorize(request, response, who)) return;
               // Looked up in the fixture map only: the id never becomes part of a file path.
               auto found = manifests_.find(match[1].str());
               if (found == manifests_.end()) return ReplyError(response, 404, "unknown_scenario");
               nlohmann::ordered_json manifest = *found;
               PlaceMediaLinks(manifest, hostUrl() + "/media");
               ReplyJson(response, 200, manifest);
             });
  router.Add("GET", "/xr/api/rooms", [this](const httplib::Request& request, httplib::Response& response, const auto&) {
    Identity who;
    if (!Authorize(request, response, who)) return;
    ReplyJson(response, 200, rooms_);
  });
}

void SessionRoutes::Observe(const httplib::Request& request, const httplib::Response& response) {
  if (request.method != "GET" || response.status != 200 || request.path.rfind("/xr/api/v1/xr/auth/device/", 0) != 0) {
    return;
  }
  // Most polls are still pending: only a reply that can be an approval is read.
  if (response.body.find("approved") == std::string::npos) return;
  nlohmann::json reply = nlohmann::json::parse(response.body, nullptr, false);
  if (!reply.is_object() || Text(reply, "status") != "approved") return;
  std::string token = Text(reply, "sync_token");
  if (token.empty()) return;
  std::unique_lock lock(tokensMutex_);
  tokens_[token] = Identity{Text(reply, "client_id"), Text(reply, "name")};
  tokenChanges_.fetch_add(1, std::memory_order_release);
}

bool SessionRoutes::IdentityOf(const std::string& token, Identity& who) {
  struct Seen {
    std::uint64_t instance = 0, changes = 0;
    std::string token;
    Identity who;
  };
  thread_local Seen t_seen;
  if (token.empty()) return false;
  if (t_seen.instance == instance_ && t_seen.changes == tokenChanges_.load(std::memory_order_acquire) &&
      t_seen.token == token) {
    who = t_seen.who;
    return true;
  }
  std::shared_lock lock(tokensMutex_);
  auto found = tokens_.find(token);
  if (found == tokens_.end()) return false;
  who = found->second;
  // Read under the lock, so it is the count of the very table the identity came from.
  t_seen.changes = tokenChanges_.load(std::memory_order_relaxed);
  t_seen.instance = instance_;
  t_seen.token = token;
  t_seen.who = who;
  return true;
}

std::string SessionRoutes::ClientIdOf(const std::string& token) {
  Identity who;
  return IdentityOf(token, who) ? std::move(who.clientId) : std::string();
}

std::string SessionRoutes::TokenOf(const httplib::Request& request) {
  std::string token = request.get_header_value("X-Tarvel-Token");
  return token.empty() ? request.get_param_value("sync_token") : token;
}

bool SessionRoutes::Authorize(const httplib::Request& request, httplib::Response& response, Identity& who,
                              std::string* tokenOut) {
  std::string token = TokenOf(request);
  if (IdentityOf(token, who)) {
    if (tokenOut) *tokenOut = std::move(token);
    return true;
  }
  ReplyError(response, 401, token.empty() ? "token_missing" : "token_unknown");
  return false;
}

SessionRoutes::Session* SessionRoutes::FindLocked(const std::string& idOrCode) {
  if (auto byId = sessions_.find(idOrCode); byId != sessions_.end()) return &byId->second;
  if (auto byCode = codes_.find(Upper(idOrCode)); byCode != codes_.end()) return &sessions_.at(byCode->second);
  return nullptr;
}

nlohmann::ordered_json SessionRoutes::SessionJson(const Session& s, std::size_t members) const {
  return {
      {"id", s.id},
      {"room_code", s.roomCode},
      {"scenario_id", s.scenarioId},
      {"mode", s.mode},
      {"title", s.title},
      {"status", s.status},
      {"host_client_id", s.hostClientId},
      {"max_seats", s.maxSeats},
      {"unity_template", s.unityTemplate},
      {"member_count", static_cast<int>(members)},
      {"livekit_configured", true},
      {"unity_relay_enabled", true},
      {"host_ready", s.hostReady},
      {"ugs_join_code", s.ugsJoinCode},
  };
}

void SessionRoutes::Create(const httplib::Request& request, httplib::Response& response) {
  Identity who;
  if (!Authorize(request, response, who)) return;
  nlohmann::json body;
  if (!ReadBody(request, response, body)) return;

  std::string requested;
  for (char c : Upper(Text(body, "room_code"))) {
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) requested += c;
  }
  if (!Text(body, "room_code").empty() && (requested.empty() || requested.size() > 12)) {
    return ReplyError(response, 400, "invalid_room_code");
  }
  int seats = 8;
  if (auto given = body.find("max_seats"); given != body.end()) {
    if (!given->is_number_integer() || given->get<long long>() < 1 || given->get<long long>() > 100) {
      return ReplyError(response, 400, "invalid_max_seats");
    }
    seats = given->get<int>();
  }

  Session session;
  session.mode = Text(body, "mode").empty() ? "dynamic" : Text(body, "mode");
  session.title = Text(body, "title");
  session.scenarioId = Text(body, "scenario_id");
  session.unityTemplate = Text(body, "unity_template");
  session.maxSeats = seats;
  session.hostClientId = who.clientId;
  // Drawn before the lock, so that creates and joins never wait on each other's random draws;
  // a draw that meets an existing one (rare) is drawn again inside.
  session.id = "ses_" + RandomText(16, kAlphanumeric);
  session.roomCode = requested.empty() ? RandomText(6, kUnambiguous) : requested;
  nlohmann::ordered_json reply;
  {
    std::lock_guard lock(mutex_);
    while (sessions_.count(session.id)) session.id = "ses_" + RandomText(16, kAlphanumeric);
    while (requested.empty() && codes_.count(session.roomCode)) session.roomCode = RandomText(6, kUnambiguous);
    // A re-host of a held code takes the code over; the older session stays readable by id.
    codes_[session.roomCode] = session.id;
    reply = {{"success", true}, {"session", SessionJson(session, session.members.size())}};
    sessions_.emplace(session.id, session);
    sessionChanges_.fetch_add(1, std::memory_order_release);
  }
  Log("session " + session.roomCode + " created");
  ReplyJson(response, 200, reply);
}

const std::string& SessionRoutes::SceneConfigText(const std::string& scenarioId, const std::string& hostUrl) {
  // Unknown scenarios share the "" entry, so there are never more texts than fixtures.
  const std::string fixture = sceneConfigs_.contains(scenarioId) ? scenarioId : std::string();
  std::lock_guard lock(configMutex_);
  auto [text, added] = configTexts_.try_emplace(hostUrl + "\n" + fixture);
  if (added) {
    nlohmann::ordered_json config = fixture.empty() ? sceneConfigs_.value("", nlohmann::ordered_json::object())
                                                    : sceneConfigs_.at(fixture);
    PlaceMediaLinks(config, hostUrl + "/media");
    text->second = config.dump();
  }
  return text->second;  // entries are never removed
}

SessionRoutes::Session* SessionRoutes::JoinableLocked(const std::string& code, const std::string& token, int& status,
                                                      const char*& error) {
  auto byCode = codes_.find(code);
  if (byCode == codes_.end()) {
    status = 404, error = "unknown_session";
    return nullptr;
  }
  Session& s = sessions_.at(byCode->second);
  if (s.status == "ended") {
    status = 410, error = "session_ended";
    return nullptr;
  }
  if (!s.members.count(token) && static_cast<int>(s.members.size()) >= s.maxSeats) {
    status = 403, error = "session_full";
    return nullptr;
  }
  return &s;
}

std::shared_ptr<const SessionRoutes::JoinParts> SessionRoutes::MakeJoinParts(const Session& s, const std::string& hostUrl) {
  auto parts = std::make_shared<JoinParts>();
  const nlohmann::ordered_json netcode = {{"relay_enabled", true},
                                          {"lobby_name", s.lobbyName.empty() ? s.roomCode : s.lobbyName},
                                          {"room_code", s.roomCode},
                                          {"session_id", s.id},
                                          {"connection", "relay"},
                                          {"ugs_join_code", s.ugsJoinCode},
                                          {"ugs_session_id", s.ugsSessionId},
                                          {"host_ready", s.hostReady}};
  parts->head = "\"session\":" + SessionJson(s, s.members.size()).dump() + ",\"mode\":" + nlohmann::json(s.mode).dump() +
                ",\"netcode\":" + netcode.dump();
  parts->config = &SceneConfigText(s.scenarioId, hostUrl);
  return parts;
}

void SessionRoutes::Join(const httplib::Request& request, httplib::Response& response,
                         const std::function<std::string()>& hostUrl) {
  Identity who;
  std::string token;
  if (!Authorize(request, response, who, &token)) return;
  // Only the code is needed: read in one pass rather than as a JSON value, taking and refusing
  // the very bodies a parse would.
  std::string code;
  if (!ReadTextMember(request.body, "room_code", code)) return ReplyError(response, 400, "invalid_json");
  code = Upper(std::move(code));
  if (code.empty()) return ReplyError(response, 400, "room_code_missing");

  // Under the lock only the checks and the seat; the reply's text is worked out once for each
  // state of the session, so joins of one session do not queue behind each other's JSON. A
  // member already seated changes nothing, and reads under a shared hold. A worker keeps the
  // last join it let in: while no session has changed since, the same member joining the same
  // session again (a kept connection's client) is let in as it was, without a lock.
  struct SeenJoin {
    std::uint64_t instance = 0, changes = 0;
    std::string code, token;
    std::shared_ptr<const JoinParts> parts;
  };
  thread_local SeenJoin t_join;
  const JoinParts* parts = nullptr;
  if (t_join.instance == instance_ && t_join.changes == sessionChanges_.load(std::memory_order_acquire) &&
      t_join.code == code && t_join.token == token) {
    parts = t_join.parts.get();
  }
  if (!parts) {
    std::shared_ptr<const JoinParts> found;
    std::uint64_t changes = 0;  // the count of the sessions as `found` was read from them
    int status = 0;
    const char* error = nullptr;
    {
      std::shared_lock lock(mutex_);
      Session* s = JoinableLocked(code, token, status, error);
      if (!s) return ReplyError(response, status, error);
      if (s->members.count(token)) found = s->joinParts;
      changes = sessionChanges_.load(std::memory_order_relaxed);
    }
    if (!found) {
      std::lock_guard lock(mutex_);
      Session* s = JoinableLocked(code, token, status, error);  // again: it may have changed meanwhile
      if (!s) return ReplyError(response, status, error);
      bool changed = s->members.insert(token).second;
      if (changed) s->joinParts.reset();  // its member count changed
      if (!s->joinParts) {
        s->joinParts = MakeJoinParts(*s, hostUrl());  // the address only when the parts change
        changed = true;
      }
      if (changed) sessionChanges_.fetch_add(1, std::memory_order_release);
      found = s->joinParts;
      changes = sessionChanges_.load(std::memory_order_relaxed);
    }
    t_join.instance = instance_;
    t_join.changes = changes;
    t_join.code = code;
    t_join.token = token;
    t_join.parts = std::move(found);
    parts = t_join.parts.get();
  }

  std::string identity;
  identity.reserve(who.clientId.size() + 5);
  identity += who.clientId;
  identity += '-';
  identity.resize(identity.size() + 4);
  RandomText(identity.data() + identity.size() - 4, 4, kUnambiguous);
  // The media room of a session is named after its code; only a token minted for it gets in.
  // Minted once the join is let in, so refused joins leave no grants behind.
  const std::string room = "tq-" + code;
  thread_local std::string t_token;  // the worker's, so its room is kept from one join to the next
  t_token.clear();
  if (mediaRooms_) mediaRooms_->MintToken(room, identity, t_token);
  // Written as text: the grant and the session's parts need no JSON value of their own.
  std::string text;
  text.reserve(160 + parts->head.size() + t_token.size() + 2 * room.size() + identity.size() + parts->config->size());
  text += "{\"success\":true,";
  text += parts->head;
  text += ",\"livekit\":{\"url\":\"";
  if (mediaRooms_) mediaRooms_->AppendUrl(text);  // no character of it needs an escape
  text += "\",\"token\":";
  AppendJsonText(text, t_token);
  text += ",\"room\":";
  AppendJsonText(text, room);
  text += ",\"identity\":";
  AppendJsonText(text, identity);
  text += ",\"expires_at\":";
  AppendJsonText(text, IsoTimeFromNow(3600));
  text += "},\"scene_config\":";
  text += *parts->config;
  text += '}';
  if (options_.log) Log("joined session " + code);
  response.status = 200;
  response.body = std::move(text);
  response.set_header("Content-Type", "application/json");
}

void SessionRoutes::Read(const httplib::Request& request, httplib::Response& response, const std::string& idOrCode) {
  Identity who;
  if (!Authorize(request, response, who)) return;
  std::lock_guard lock(mutex_);
  Session* s = FindLocked(idOrCode);
  if (!s) return ReplyError(response, 404, "unknown_session");
  if (s->status == "ended") return ReplyError(response, 410, "session_ended");
  ReplyJson(response, 200, {{"success", true}, {"session", SessionJson(*s, s->members.size())}});
}

void SessionRoutes::RegisterNetcode(const httplib::Request& request, httplib::Response& response,
                                    const std::string& id) {
  Identity who;
  if (!Authorize(request, response, who)) return;
  nlohmann::json body;
  if (!ReadBody(request, response, body)) return;
  nlohmann::ordered_json reply;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return ReplyError(response, 404, "unknown_session");
    Session& s = found->second;
    if (s.status == "ended") return ReplyError(response, 410, "session_ended");
    if (s.hostClientId != who.clientId) return ReplyError(response, 403, "not_host");
    s.ugsJoinCode = Text(body, "ugs_join_code");
    s.ugsSessionId = Text(body, "ugs_session_id");
    s.lobbyName = Text(body, "lobby_name");
    s.hostReady = !s.ugsJoinCode.empty();
    s.joinParts.reset();
    sessionChanges_.fetch_add(1, std::memory_order_release);
    reply = {{"success", true}, {"session", SessionJson(s, s.members.size())}};
  }
  ReplyJson(response, 200, reply);
}

void SessionRoutes::End(const httplib::Request& request, httplib::Response& response, const std::string& id) {
  Identity who;
  if (!Authorize(request, response, who)) return;
  std::string code;
  {
    std::lock_guard lock(mutex_);
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return ReplyError(response, 404, "unknown_session");
    if (found->second.hostClientId != who.clientId) return ReplyError(response, 403, "not_host");
    found->second.status = "ended";
    found->second.joinParts.reset();
    sessionChanges_.fetch_add(1, std::memory_order_release);
    code = found->second.roomCode;
  }
  Log("session " + code + " ended");
  ReplyJson(response, 200, {{"success", true}});
}

void SessionRoutes::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

}  // namespace devserver
