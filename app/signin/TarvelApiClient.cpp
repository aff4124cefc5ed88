#include "app/signin/TarvelApiClient.h"

#include "app/shared/ApiRequest.h"
#include "app/shared/TarvelConfig.h"
#include "app/signin/AuthSession.h"
#include "platform/net/WebClient.h"

namespace Tarvel::Auth {

TarvelApiClient::TarvelApiClient() : BaseUrl(Config::ApiBase()) {}

std::string TarvelApiClient::Escape(std::string_view text) { return engine::json::EscapeString(text); }

void TarvelApiClient::ApplyAuth(std::vector<std::pair<std::string, std::string>>& headers, bool auth) {
  if (!auth) return;
  std::string token = AuthSession::SyncToken();
  if (!token.empty()) headers.emplace_back("X-Tarvel-Token", token);
}

engine::Task<std::string> TarvelApiClient::GetAsync(std::string path, bool auth) {
  ApiCall call;
  call.method = "GET";
  call.baseUrl = BaseUrl;
  call.path = std::move(path);
  call.failurePattern = "GET {0} failed: {1} {2} {3}";
  ApplyAuth(call.headers, auth);
  co_return co_await SendApiAsync(std::move(call));
}

engine::Task<std::string> TarvelApiClient::PostJsonAsync(std::string path, std::string jsonBody, bool auth) {
  ApiCall call;
  call.method = "POST";
  call.baseUrl = BaseUrl;
  call.path = std::move(path);
  call.body = std::move(jsonBody);
  call.failurePattern = "POST {0} failed: {1} {2} {3}";
  ApplyAuth(call.headers, auth);
  co_return co_await SendApiAsync(std::move(call));
}

engine::Task<std::optional<DeviceStartResponse>> TarvelApiClient::StartDeviceAuthAsync() {
  std::string body = co_await PostJsonAsync("/api/v1/xr/auth/device", "{}", false);
  co_return engine::json::Parse<DeviceStartResponse>(body);
}

engine::Task<std::optional<DevicePollResponse>> TarvelApiClient::PollDeviceAuthAsync(std::string deviceCode) {
  std::string body = co_await GetAsync("/api/v1/xr/auth/device/" + engine::UrlEscape(deviceCode), false);
  co_return engine::json::Parse<DevicePollResponse>(body);
}

engine::Task<std::string> TarvelApiClient::CreateSessionRawAsync(SessionCreateRequest body) {
  co_return co_await PostJsonAsync("/api/v1/xr/sessions", engine::json::Write(body), true);
}

namespace {
std::string JoinBody(const std::string& code, const std::string& displayName) {
  nlohmann::ordered_json body{{"room_code", code}};
  if (!displayName.empty()) body["display_name"] = displayName;
  return engine::json::Write(body);
}
}  // namespace

engine::Task<std::string> TarvelApiClient::JoinSessionRawAsync(std::string sessionOrRoomCode, std::string displayName) {
  co_return co_await PostJsonAsync("/api/v1/xr/sessions/join", JoinBody(sessionOrRoomCode, displayName), true);
}

}  // namespace Tarvel::Auth
