/*
 * Turns each sign-in or session operation into one web request: the public methods build the path
 * and body, and GetAsync and PostJsonAsync add the base URL and error template. The device calls
 * carry no token, because polling is what yields it; the session calls do. Device replies are
 * parsed, session replies come back as raw text.
 */
#include "app/signin/TarvelApiClient.h"

#include "app/shared/ApiRequest.h"
#include "app/shared/TarvelConfig.h"
#include "app/signin/AuthSession.h"
#include "platform/net/WebClient.h"

namespace Tarvel::Auth {

TarvelApiClient::TarvelApiClient() : BaseUrl(Config::ApiBase()) {}

std::string TarvelApiClient::Escape(std::string_view text) { return engine::json::EscapeString(text); }

// Parameters are taken by value because the coroutine may outlive the caller's temporaries, and a
// reference could dangle across the co_await.
engine::Task<std::string> TarvelApiClient::GetAsync(std::string path, bool auth) {
  ApiCall call = ApiGet(BaseUrl, std::move(path), "GET {0} failed: {1} {2} {3}");
  if (auth) AddTokenHeader(call, AuthSession::SyncToken());
  co_return co_await SendApiAsync(std::move(call));
}

engine::Task<std::string> TarvelApiClient::PostJsonAsync(std::string path, std::string jsonBody, bool auth) {
  ApiCall call = ApiPost(BaseUrl, std::move(path), std::move(jsonBody), "POST {0} failed: {1} {2} {3}");
  if (auth) AddTokenHeader(call, AuthSession::SyncToken());
  co_return co_await SendApiAsync(std::move(call));
}

engine::Task<std::optional<DeviceStartResponse>> TarvelApiClient::StartDeviceAuthAsync() {
  std::string body = co_await PostJsonAsync("/api/v1/xr/auth/device", "{}", false);
  co_return engine::json::Parse<DeviceStartResponse>(body);
}

engine::Task<std::optional<DevicePollResponse>> TarvelApiClient::PollDeviceAuthAsync(std::string deviceCode) {
  // The code becomes part of the path, so it is escaped first.
  std::string body = co_await GetAsync("/api/v1/xr/auth/device/" + engine::UrlEscape(deviceCode), false);
  co_return engine::json::Parse<DevicePollResponse>(body);
}

engine::Task<std::string> TarvelApiClient::CreateSessionRawAsync(SessionCreateRequest body) {
  co_return co_await PostJsonAsync("/api/v1/xr/sessions", engine::json::Write(body), true);
}

namespace {
std::string JoinBody(const std::string& code, const std::string& displayName) {
  nlohmann::ordered_json body{{"room_code", code}};
  // An empty name leaves the key out: code "AB12" alone gives {"room_code":"AB12"}.
  if (!displayName.empty()) body["display_name"] = displayName;
  return engine::json::Write(body);
}
}  // namespace

engine::Task<std::string> TarvelApiClient::JoinSessionRawAsync(std::string sessionOrRoomCode, std::string displayName) {
  co_return co_await PostJsonAsync("/api/v1/xr/sessions/join", JoinBody(sessionOrRoomCode, displayName), true);
}

}  // namespace Tarvel::Auth
