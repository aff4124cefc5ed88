/*
 * Declares the records exchanged during device-code sign-in and session set-up, and the client
 * that sends them. A caller runs StartDeviceAuthAsync first and passes the returned device_code to
 * PollDeviceAuthAsync; the session calls need the sync token. Each record repeats its fields in
 * TARVEL_JSON_RECORD, so a new field must be added there too.
 */
#pragma once
// The web API client of the device-code sign-in; it sets the request pattern the other clients follow.
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Task.h"
#include "platform/json/Json.h"

namespace engine {
struct WebRequestSpec;
}

namespace Tarvel::Auth {

struct DeviceStartResponse {
  bool success = false;
  std::string device_code;
  std::string user_code;
  std::string expires_at;
  int interval = 0;
  std::string verification_url;
  std::string verification_url_complete;
  std::string message;
  TARVEL_JSON_RECORD(DeviceStartResponse, success, device_code, user_code, expires_at, interval, verification_url,
                     verification_url_complete, message)
};

struct DevicePollResponse {
  bool success = false;
  std::string status;
  std::string sync_token;
  std::string client_id;
  std::string name;
  std::string role;
  TARVEL_JSON_RECORD(DevicePollResponse, success, status, sync_token, client_id, name, role)
};

// Unless the caller changes them, a request asks for mode "dynamic" and 8 seats, with the other
// texts empty.
struct SessionCreateRequest {
  std::string scenario_id;
  std::string live_room_id;
  std::string mode = "dynamic";
  std::string title;
  int max_seats = 8;
  std::string unity_template;
  TARVEL_JSON_RECORD(SessionCreateRequest, scenario_id, live_room_id, mode, title, max_seats, unity_template)
};

class TarvelApiClient {
 public:
  TarvelApiClient();
  // Read for each request, so a change affects later calls.
  std::string BaseUrl;

  engine::Task<std::optional<DeviceStartResponse>> StartDeviceAuthAsync();
  engine::Task<std::optional<DevicePollResponse>> PollDeviceAuthAsync(std::string deviceCode);
  // The reply text is returned unparsed; reading it is the caller's job.
  engine::Task<std::string> CreateSessionRawAsync(SessionCreateRequest body);
  engine::Task<std::string> JoinSessionRawAsync(std::string sessionOrRoomCode, std::string displayName);

  // Safe inside a JSON string literal: backslash, double quote and control characters escaped.
  static std::string Escape(std::string_view text);

 private:
  engine::Task<std::string> GetAsync(std::string path, bool auth);
  engine::Task<std::string> PostJsonAsync(std::string path, std::string jsonBody, bool auth);
};

}  // namespace Tarvel::Auth
