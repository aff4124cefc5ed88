#pragma once
// Client of the web API's session layer and scenario catalogue. Holds nothing but its settings,
// so any number of calls may run on one client at once.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/session/TqWireRecords.h"
#include "platform/core/Task.h"

namespace Tarvel::Net {

class TarvelSessionApi {
 public:
  TarvelSessionApi();

  std::string BaseUrl;
  // Transport limits, so one stalled request cannot hold a caller for ever; a request cut off by
  // them fails with the status 0.
  double ConnectTimeoutSeconds = 10;
  double RequestTimeoutSeconds = 30;

  engine::Task<std::optional<TqSessionCreateResponse>> CreateSessionAsync(std::string mode, std::string title,
                                                                           std::string scenarioId, int maxSeats,
                                                                           std::string unityTemplate,
                                                                           std::string roomCode);
  engine::Task<std::optional<TqSessionJoinResponse>> JoinByRoomCodeAsync(std::string roomCode,
                                                                          std::string displayName);
  engine::Task<std::optional<TqSessionInfo>> GetSessionAsync(std::string sessionIdOrRoomCode);
  engine::Task<void> EndSessionAsync(std::string sessionId);
  engine::Task<std::optional<TqSessionInfo>> RegisterNetcodeAsync(std::string sessionId, std::string ugsJoinCode,
                                                                   std::string lobbyName, std::string ugsSessionId);
  engine::Task<std::vector<TqScenarioListItem>> ListScenariosAsync(std::string audience, std::string mode);
  engine::Task<std::vector<TqRoomListItem>> ListRoomsAsync();
  engine::Task<TqManifestResponse> GetManifestAsync(std::string scenarioId, std::string role);

  engine::Task<std::string> GetAsync(std::string path);
  engine::Task<std::string> PostAsync(std::string path, std::string jsonBody);

  // The content of a JSON string literal for `text`.
  static std::string Escape(std::string_view text);
  // The exact body of a session create.
  static std::string CreateBody(const std::string& mode, int maxSeats, const std::string& roomCode,
                                const std::string& title, const std::string& scenarioId,
                                const std::string& unityTemplate);
  // The exact body of a join: the code in upper case; the display name, or the stored one.
  static std::string JoinBody(const std::string& roomCode, const std::string& displayName);
  static std::string ScenarioListPath(const std::string& audience, const std::string& mode);
};

}  // namespace Tarvel::Net
