/*
 * Turns the session service's HTTP JSON API into coroutines that return typed values. Each request
 * method builds a body, sends it through Call, and passes the reply text to the parsing helpers at
 * the top. Call is the one place that adds the access token and turns HTTP failures into
 * exceptions. SignIn stores that token and the player id, so it comes before the calls that need
 * an identity. Session fields are read leniently, while an allocation must be complete or the
 * whole call throws.
 */
#include "platform/services/RemoteSessions.h"

#include <nlohmann/json.hpp>

#include "platform/core/Player.h"
#include "platform/net/WebClient.h"
#include "platform/storage/ProtectedStore.h"
#include "platform/udp/Seal.h"

namespace engine::services {

namespace {

using json = nlohmann::json;
using Reason = SessionServiceException::Reason;
// Changing this key would make SignIn miss the stored identity and create a new one.
constexpr const char* kInstallationKey = "mp_installation";
constexpr double kTimeoutSeconds = 15;

// A missing key and a value that is not a string both give an empty string, so callers need only
// test for empty. A plain get would throw on the wrong type.
std::string Text(const json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A value that is not an object gives a default state rather than an error.
SessionState StateOf(const json& s) {
  SessionState state;
  if (!s.is_object()) return state;
  state.name = Text(s, "name");
  state.code = Text(s, "code");
  state.hostId = Text(s, "host_id");
  // The default covers a missing key only; a value that cannot be converted to the default's type
  // makes the JSON library throw.
  state.isPrivate = s.value("is_private", false);
  state.maxPlayers = s.value("max_players", 0);
  state.playerCount = s.value("player_count", 0);
  if (auto p = s.find("properties"); p != s.end() && p->is_object())
    for (const auto& [k, v] : p->items())
      if (v.is_string()) state.properties[k] = v.get<std::string>();
  return state;
}

net::RelayAllocation AllocationOf(const json& a, const std::string& network) {
  net::RelayAllocation out;
  out.network = network;
  if (!a.is_object()) throw std::runtime_error("The session service gave no allocation");
  out.host = Text(a, "host");
  int port = a.value("port", 0);
  out.allocationId = Text(a, "allocation_id");
  auto secret = udp::FromHex(Text(a, "secret"));
  auto key = udp::FromHex(Text(a, "key"));
  // The port is checked while it is still an int, because narrowing first would hide a bad one:
  // 70000 would turn into 4464.
  if (port <= 0 || port > 65535 || out.host.empty() || out.allocationId.empty() || !secret || !key)
    throw std::runtime_error("The session service gave an allocation that cannot be used");
  out.port = static_cast<std::uint16_t>(port);
  out.secret = *secret;
  out.key = *key;
  return out;
}

json Parse(const std::string& body) {
  // The false argument makes a syntax error return a discarded value instead of throwing. The
  // object test then rejects that along with arrays and bare values, so callers can look up keys
  // straight away.
  json value = json::parse(body, nullptr, false);
  if (!value.is_object()) throw std::runtime_error("The session service answered something that is not JSON");
  return value;
}

RemoteSessions::Joined JoinedOf(const std::string& body, const std::string& fallbackId) {
  json reply = Parse(body);
  RemoteSessions::Joined out;
  // The conditional produces a temporary, and binding it to a const reference keeps it alive until
  // the function returns.
  const json& session = reply.contains("session") ? reply["session"] : json();
  out.state = StateOf(session);
  std::string id = session.is_object() ? Text(session, "id") : "";
  // The id in the reply wins over the one the caller knew. JoinByCode knows none and passes an
  // empty fallback, so its network name depends on the reply.
  out.allocation = AllocationOf(reply.contains("allocation") ? reply["allocation"] : json(), id.empty() ? fallbackId : id);
  return out;
}

}  // namespace

// A successful HTTP status is not enough, since some other server may be listening there: the body
// must also be an object with "success" true. The reason is written to `why` only on failure, and
// `why` may be null.
Task<bool> RemoteSessions::Probe(Player& player, std::string baseUrl, std::string* why) {
  WebRequestSpec spec;
  spec.url = baseUrl + "/mp/v1/info";
  spec.timeoutSeconds = 5;
  auto request = co_await player.web().Send(std::move(spec));
  if (request->succeeded()) {
    json reply = json::parse(request->body(), nullptr, false);
    if (reply.is_object() && reply.value("success", false)) co_return true;
    if (why) *why = "the answer is not the session service's";
    co_return false;
  }
  if (why) *why = request->error().empty() ? "no answer" : request->error();
  co_return false;
}

// The parameters are taken by value so that they live in the coroutine's frame; method and path
// are still needed for the error message after the wait.
Task<std::string> RemoteSessions::Call(std::string method, std::string path, std::string body) {
  WebRequestSpec spec;
  spec.method = method;
  spec.url = baseUrl_ + "/mp/v1" + path;
  spec.timeoutSeconds = kTimeoutSeconds;
  if (method != "GET") {
    spec.headers.emplace_back("Content-Type", "application/json");
    spec.body = body.empty() ? "{}" : body;
  }
  // Before the first sign-in there is no token, and the request goes out without the header.
  if (!token_.empty()) spec.headers.emplace_back("Authorization", "Bearer " + token_);
  auto request = co_await player_->web().Send(std::move(spec));
  if (request->succeeded()) co_return request->body();
  // Status 0 means no HTTP reply came at all, so there is no body to look into for a reason.
  if (request->status() == 0)
    throw std::runtime_error("The session service did not answer: " + request->error());
  json reply = json::parse(request->body(), nullptr, false);
  std::string kind, message;
  if (reply.is_object() && reply.contains("error") && reply["error"].is_object()) {
    kind = Text(reply["error"], "kind");
    message = Text(reply["error"], "message");
  }
  if (message.empty()) message = method + " " + path + ": HTTP " + std::to_string(request->status());
  long status = request->status();
  // Either the kind or the status is enough for a match, and the first match from the top wins.
  // Kind "session_full" with status 403 gives SessionFull, but the same kind with status 404 gives
  // LobbyNotFound.
  Reason reason = kind == "lobby_not_found" || status == 404 ? Reason::LobbyNotFound
                  : kind == "rate_limited" || status == 429  ? Reason::RateLimited
                  : kind == "session_full" || status == 409  ? Reason::SessionFull
                  : kind == "not_authorized" || status == 401 || status == 403 ? Reason::NotAuthorized
                                                                                : Reason::Other;
  throw SessionServiceException(reason, message);
}

Task<void> RemoteSessions::SignIn(std::string profile) {
  // The installation's own anonymous identity, kept encrypted in the data folder.
  auto& store = player_->protectedStore();
  std::string installation = store.Get(kInstallationKey);
  // An empty or too short value is replaced by a fresh random key in hex; a longer one is used
  // again, so the service sees the same installation on each sign-in.
  if (installation.size() < 32) {
    installation = udp::ToHex(udp::RandomKey());
    // The sign-in goes on while it is written; a write that fails is warned by the store.
    store.BeginSet(kInstallationKey, installation);
  }
  json body = {{"profile", profile}, {"installation", installation}};
  std::string reply = co_await Call("POST", "/auth/anonymous", body.dump());
  json parsed = Parse(reply);
  std::string id = Text(parsed, "player_id");
  std::string token = Text(parsed, "access_token");
  if (id.empty() || token.empty()) throw SessionServiceException(Reason::Other, "The sign-in gave no player id");
  // Both members are set only after both values have been checked, so a failed sign-in leaves an
  // earlier identity in place.
  playerId_ = id;
  token_ = token;
}

Task<RemoteSessions::Joined> RemoteSessions::Create(std::string id, SessionOptions options) {
  // Starting from an object makes an empty property map go out as {} rather than null.
  json properties = json::object();
  for (const auto& [k, v] : options.publicProperties) properties[k] = v;
  json body = {{"id", id},
               {"name", options.name},
               {"max_players", options.maxPlayers},
               {"is_private", options.isPrivate},
               {"properties", properties}};
  std::string reply = co_await Call("POST", "/sessions", body.dump());
  co_return JoinedOf(reply, id);
}

Task<RemoteSessions::Joined> RemoteSessions::JoinById(std::string id) {
  std::string reply = co_await Call("POST", "/sessions/" + id + "/join", "{}");
  co_return JoinedOf(reply, id);
}

Task<RemoteSessions::Joined> RemoteSessions::JoinByCode(std::string code) {
  json body = {{"code", code}};
  std::string reply = co_await Call("POST", "/sessions/join-by-code", body.dump());
  co_return JoinedOf(reply, "");
}

// A reply without a "sessions" array gives an empty list, not an error, and entries that are not
// objects are skipped.
Task<std::vector<SessionInfo>> RemoteSessions::Query() {
  std::string reply = co_await Call("GET", "/sessions", "");
  json parsed = Parse(reply);
  std::vector<SessionInfo> out;
  if (auto list = parsed.find("sessions"); list != parsed.end() && list->is_array())
    for (const auto& item : *list) {
      if (!item.is_object()) continue;
      SessionInfo info;
      info.id = Text(item, "id");
      info.name = Text(item, "name");
      info.maxPlayers = item.value("max_players", 0);
      info.availableSlots = item.value("available_slots", 0);
      info.hostId = Text(item, "host_id");
      out.push_back(std::move(info));
    }
  co_return out;
}

// A reply without a session gives a default state, so a caller cannot count on the fields being
// filled.
Task<SessionState> RemoteSessions::Read(std::string id) {
  std::string reply = co_await Call("GET", "/sessions/" + id, "");
  json parsed = Parse(reply);
  co_return StateOf(parsed.contains("session") ? parsed["session"] : json());
}

// The reply's body is dropped, but a failure still throws from Call.
Task<void> RemoteSessions::Leave(std::string id) { co_await Call("POST", "/sessions/" + id + "/leave", "{}"); }

Task<SessionState> RemoteSessions::Save(std::string id, std::optional<std::string> name, std::optional<bool> isPrivate,
                                        std::map<std::string, std::string> properties) {
  // Only what is to change is sent. An empty name is still sent, as it differs from no name,
  // whereas an empty property map is left out and so cannot ask for properties to be cleared.
  json body = json::object();
  if (name) body["name"] = *name;
  if (isPrivate) body["is_private"] = *isPrivate;
  if (!properties.empty()) {
    json props = json::object();
    for (const auto& [k, v] : properties) props[k] = v;
    body["properties"] = props;
  }
  std::string reply = co_await Call("POST", "/sessions/" + id + "/properties", body.dump());
  json parsed = Parse(reply);
  co_return StateOf(parsed.contains("session") ? parsed["session"] : json());
}

Task<net::RelayAllocation> RemoteSessions::JoinVoice(std::string channel, std::string displayName) {
  json body = {{"channel", channel}, {"display_name", displayName}};
  std::string reply = co_await Call("POST", "/voice/join", body.dump());
  json parsed = Parse(reply);
  // The channel name serves as the allocation's network, and a reply without an allocation throws.
  co_return AllocationOf(parsed.contains("allocation") ? parsed["allocation"] : json(), channel);
}

}  // namespace engine::services
