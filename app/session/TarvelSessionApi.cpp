/*
 * Builds the requests to the web API and reads the replies into wire records. Each endpoint method
 * makes its path and body, passes them to GetAsync or PostAsync, which add the limits and the
 * sign-in token, and parses the text that comes back. Failures of the transport are not caught
 * here, so they reach whoever awaits the call. A reply that cannot be read is no failure: it gives
 * an empty optional, an empty list or a default manifest.
 */
#include "app/session/TarvelSessionApi.h"

#include <stdexcept>

#include "app/shared/ApiRequest.h"
#include "app/shared/TarvelConfig.h"
#include "app/signin/AuthSession.h"
#include "platform/net/UrlEscape.h"
#include "platform/text/Strings.h"

namespace Tarvel::Net {
namespace {

using Tarvel::Auth::AuthSession;

// Changes only ASCII letters, byte by byte, so the result does not depend on the locale and
// multi-byte characters pass through intact.
std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

// The configured address is only the starting value; BaseUrl is public, and the session bridge
// replaces it with its own.
TarvelSessionApi::TarvelSessionApi() : BaseUrl(Config::ApiBase()) {}

std::string TarvelSessionApi::Escape(std::string_view text) { return engine::json::EscapeString(text); }

std::string TarvelSessionApi::CreateBody(const std::string& mode, int maxSeats, const std::string& roomCode,
                                         const std::string& title, const std::string& scenarioId,
                                         const std::string& unityTemplate) {
  // The ordered JSON type keeps members in the order they are added, which keeps the body text the
  // same for the same input.
  nlohmann::ordered_json body{{"mode", mode}, {"max_seats", maxSeats}};
  auto add = [&body](const char* key, const std::string& value) {
    if (!value.empty()) body[key] = value;  // members left empty are left out
  };
  add("room_code", roomCode);
  add("title", title);
  add("scenario_id", scenarioId);
  add("unity_template", unityTemplate);
  return engine::json::Write(body);
}

std::string TarvelSessionApi::JoinBody(const std::string& roomCode, const std::string& displayName) {
  // The stored name is looked up only when the caller gives none; if that is empty too,
  // display_name is left out of the body.
  std::string name = displayName.empty() ? AuthSession::DisplayName() : displayName;
  nlohmann::ordered_json body{{"room_code", Upper(roomCode)}};
  if (!name.empty()) body["display_name"] = name;
  return engine::json::Write(body);
}

std::string TarvelSessionApi::ScenarioListPath(const std::string& audience, const std::string& mode) {
  std::vector<std::string> parts;
  if (!audience.empty()) parts.push_back("audience=" + engine::UrlEscape(audience));
  if (!mode.empty()) parts.push_back("mode=" + engine::UrlEscape(engine::ToLower(engine::Trim(mode))));
  std::string path = "/api/scenarios";
  // Only the first part takes "?", whichever filter it is: audience "worker" with mode " Live "
  // gives "/api/scenarios?audience=worker&mode=live", and mode alone gives
  // "/api/scenarios?mode=live".
  for (std::size_t i = 0; i < parts.size(); ++i) path += (i == 0 ? "?" : "&") + parts[i];
  return path;
}

engine::Task<std::string> TarvelSessionApi::GetAsync(std::string path) {
  // The token is read once, so the query and the header of one request carry the same value even
  // if the sign-in changes meanwhile.
  std::string token = AuthSession::SyncToken();
  // The token query goes on the URL only; failure texts show the path without it.
  std::string query = token.empty() ? std::string()
                                    : (path.find('?') != std::string::npos ? "&" : "?") + std::string("sync_token=") +
                                          engine::UrlEscape(token);
  // The text "GET {path}: {status}" made from this template is what TarvelFriendlyErrors::StatusOf
  // reads, so a change here must be matched there. The path is moved away on this line, which is
  // why the query had to be built before it.
  ApiCall call = ApiGet(BaseUrl, std::move(path), "GET {0}: {1} {2} {3}");
  call.query = std::move(query);
  call.connectTimeoutSeconds = ConnectTimeoutSeconds;
  call.timeoutSeconds = RequestTimeoutSeconds;
  AddTokenHeader(call, token);
  co_return co_await SendApiAsync(std::move(call));
}

// Unlike GetAsync, this sends the token in the header only and leaves the URL as it is.
engine::Task<std::string> TarvelSessionApi::PostAsync(std::string path, std::string jsonBody) {
  ApiCall call = ApiPost(BaseUrl, std::move(path), std::move(jsonBody), "POST {0}: {1} {2} {3}");
  call.connectTimeoutSeconds = ConnectTimeoutSeconds;
  call.timeoutSeconds = RequestTimeoutSeconds;
  AddTokenHeader(call, AuthSession::SyncToken());
  co_return co_await SendApiAsync(std::move(call));
}

engine::Task<std::optional<TqSessionCreateResponse>> TarvelSessionApi::CreateSessionAsync(
    std::string mode, std::string title, std::string scenarioId, int maxSeats, std::string unityTemplate,
    std::string roomCode) {
  std::string reply =
      co_await PostAsync("/api/v1/xr/sessions", CreateBody(mode, maxSeats, roomCode, title, scenarioId, unityTemplate));
  co_return engine::json::Parse<TqSessionCreateResponse>(reply);
}

engine::Task<std::optional<TqSessionJoinResponse>> TarvelSessionApi::JoinByRoomCodeAsync(std::string roomCode,
                                                                                          std::string displayName) {
  std::string reply = co_await PostAsync("/api/v1/xr/sessions/join", JoinBody(roomCode, displayName));
  co_return engine::json::Parse<TqSessionJoinResponse>(reply);
}

// The reply wraps the session just as a create reply does, so the create record is used to read
// it. An unreadable reply and one without a session both give nullopt.
engine::Task<std::optional<TqSessionInfo>> TarvelSessionApi::GetSessionAsync(std::string sessionIdOrRoomCode) {
  std::string reply = co_await GetAsync("/api/v1/xr/sessions/" + engine::UrlEscape(sessionIdOrRoomCode));
  auto read = engine::json::Parse<TqSessionCreateResponse>(reply);
  co_return read ? read->session : std::nullopt;
}

engine::Task<void> TarvelSessionApi::EndSessionAsync(std::string sessionId) {
  // A blank id would produce a path with no session in it, so the call ends without a request.
  if (engine::Trim(sessionId).empty()) co_return;
  co_await PostAsync("/api/v1/xr/sessions/" + engine::UrlEscape(sessionId) + "/end", "{}");
}

engine::Task<std::optional<TqSessionInfo>> TarvelSessionApi::RegisterNetcodeAsync(std::string sessionId,
                                                                                  std::string ugsJoinCode,
                                                                                  std::string lobbyName,
                                                                                  std::string ugsSessionId) {
  // The record is filled by position, and its order differs from the parameters: the session id
  // comes before the lobby name. All three are strings, so a swap would still compile.
  TqNetcodeRegisterRequest body{ugsJoinCode, ugsSessionId, lobbyName};
  std::string reply =
      co_await PostAsync("/api/v1/xr/sessions/" + engine::UrlEscape(sessionId) + "/netcode", engine::json::Write(body));
  auto read = engine::json::Parse<TqSessionCreateResponse>(reply);
  co_return read ? read->session : std::nullopt;
}

engine::Task<std::vector<TqScenarioListItem>> TarvelSessionApi::ListScenariosAsync(std::string audience,
                                                                                  std::string mode) {
  std::string reply = co_await GetAsync(ScenarioListPath(audience, mode));
  auto read = engine::json::Parse<TqScenarioListResponse>(reply);
  co_return read ? std::move(read->items) : std::vector<TqScenarioListItem>{};
}

engine::Task<std::vector<TqRoomListItem>> TarvelSessionApi::ListRoomsAsync() {
  std::string reply = co_await GetAsync("/api/rooms");
  auto read = engine::json::Parse<TqRoomListResponse>(reply);
  co_return read ? std::move(read->items) : std::vector<TqRoomListItem>{};
}

engine::Task<TqManifestResponse> TarvelSessionApi::GetManifestAsync(std::string scenarioId, std::string role) {
  std::string id = engine::Trim(scenarioId);
  // Thrown inside the coroutine, so it reaches the caller through the task like a failed request,
  // before anything is sent.
  if (id.empty()) throw std::runtime_error("scenario id required");
  std::string path = "/api/scenarios/" + engine::UrlEscape(id) + "/manifest?role=" +
                     engine::UrlEscape(role.empty() ? std::string("worker") : role);
  std::string reply = co_await GetAsync(std::move(path));
  auto read = engine::json::Parse<TqManifestResponse>(reply);
  co_return read ? std::move(*read) : TqManifestResponse{};
}

}  // namespace Tarvel::Net
