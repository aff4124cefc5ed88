/*
 * Keeps one evidence attempt on the back end in step with the user's session through HTTP posts. A
 * presence event from the bridge starts the open: a scenario id is picked, the reply supplies the
 * attempt id and phase, the shift adopts the parsed state, and a session_joined event follows.
 * Later events need that stored id and raise a shared counter while they are in flight. Closing
 * waits for the counter to reach zero, posts session_left and then drops the id, so an event
 * pushed after that makes no request.
 */
#include "app/shift/TarvelEvidenceHook.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "app/shared/ApiRequest.h"
#include "app/shared/TarvelConfig.h"
#include "app/shift/TarvelShift.h"
#include "app/signin/AuthSession.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/net/UrlEscape.h"

namespace Tarvel::Evidence {
namespace {

using Json = nlohmann::ordered_json;

// Task ids go out with their double quotes dropped, as the server expects them.
std::string TaskIdText(const std::string& id) {
  std::string out;
  for (char c : id)
    if (c != '"') out += c;
  return out;
}

// Bodies are made outside the coroutines: GCC 12 mishandles braced JSON lists in a coroutine.
std::string OpenBody(const std::string& scenarioId, const std::string& role, const std::string& device) {
  // An empty role goes out as "worker". The phase sent is a fixed "induct"; for a resumed attempt
  // the real phase comes from the reply.
  return engine::json::Write(Json{{"scenario_id", scenarioId},
                                  {"worker_id", Auth::AuthSession::ClientId()},
                                  {"role", role.empty() ? std::string("worker") : role},
                                  {"device", device},
                                  {"phase", "induct"}});
}

std::string EventBody(const std::string& type, const std::string& phase, const std::string& payloadJson) {
  Json payload = Json::object();
  if (!payloadJson.empty()) {
    // Parsing runs with exceptions off, so malformed text gives a discarded value. That is not an
    // object either, and it meets the same throw as an array or a bare number. An empty payload
    // skips this and goes out as {}.
    payload = Json::parse(payloadJson, nullptr, false);
    if (!payload.is_object()) throw std::invalid_argument("event payload is not a JSON object");
  }
  // An empty phase is written as JSON null, not as an empty string.
  return engine::json::Write(
      Json{{"type", type}, {"phase", phase.empty() ? Json() : Json(phase)}, {"payload", std::move(payload)}});
}

std::string JoinedPayload(const std::string& room, const std::string& mode) {
  return engine::json::Write(Json{{"room", room}, {"mode", mode}});
}

std::string LeftPayload(const std::string& reason) { return engine::json::Write(Json{{"reason", reason}}); }

}  // namespace

TarvelEvidenceHook::TarvelEvidenceHook() : apiBaseUrl(Config::ApiBase()) {}

void TarvelEvidenceHook::Awake() {
  if (!bridge) bridge = engine::Ref(engine::FindObjectOfType<Tarvel::Net::TarvelSessionBridge>());
}

void TarvelEvidenceHook::Start() {
  if (!bridge || !autoOpenOnPresence) return;
  // The listener holds a Ref and tests it before use, and the open runs detached because the
  // signal cannot wait for it.
  _presence = bridge->onPresenceConnected.AddScopedListener([self = engine::Ref(this)] {
    if (self) self->OpenFromJoinAsync().Forget();
  });
}

// The app's one JSON escaper: a line break or other control character must not reach a body raw.
std::string TarvelEvidenceHook::Escape(const std::optional<std::string>& text) {
  return text ? engine::json::EscapeString(*text) : std::string();
}

// A plain text scan, not a parser: it takes the first quoted match of the key at any depth, then
// the text between the next two quotes after the colon. From {"phase":"shadow"} the key phase
// gives shadow. Escape sequences in the value are not decoded. An empty argument or a missing key,
// colon or quote gives nullopt.
std::optional<std::string> TarvelEvidenceHook::ExtractJsonString(const std::string& json, const std::string& key) {
  if (json.empty() || key.empty()) return std::nullopt;
  size_t at = json.find("\"" + key + "\"");
  if (at == std::string::npos) return std::nullopt;
  size_t colon = json.find(':', at);
  if (colon == std::string::npos) return std::nullopt;
  size_t open = json.find('"', colon + 1);
  if (open == std::string::npos) return std::nullopt;
  size_t close = json.find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  return json.substr(open + 1, close - open - 1);
}

engine::Task<std::string> TarvelEvidenceHook::PostAsync(std::string path, std::string jsonBody) {
  ApiCall call = ApiPost(apiBaseUrl, std::move(path), std::move(jsonBody), "POST {0}: {1} {2} {3}");
  // The token is read anew for each post, so a long session sends the one that is current at that
  // moment.
  AddTokenHeader(call, Auth::AuthSession::SyncToken());
  // As the session client: a back end that never answers cannot hold an open or a close for ever.
  call.connectTimeoutSeconds = ConnectTimeoutSeconds;
  call.timeoutSeconds = RequestTimeoutSeconds;
  co_return co_await SendApiAsync(std::move(call));
}

engine::Task<std::string> TarvelEvidenceHook::PushEventAsync(std::string type, std::string phase,
                                                             std::string payloadJson) {
  if (_attemptId.empty()) co_return std::string();
  // Built before the counter goes up: a bad payload throws here, and the count must not stay
  // raised for a post that was never sent.
  std::string body = EventBody(type, phase, payloadJson);
  // This copy lives in the coroutine's frame. The count can therefore still be lowered after the
  // wait even if the hook has been destroyed meanwhile.
  std::shared_ptr<int> inFlight = _postsInFlight;
  ++*inFlight;
  std::string reply;
  try {
    reply = co_await PostAsync("/api/attempts/" + engine::UrlEscape(_attemptId) + "/events", std::move(body));
  } catch (...) {
    // A failed post must lower the count as well, or CloseAttemptAsync would go on waiting for it.
    --*inFlight;
    throw;
  }
  --*inFlight;
  co_return reply;
}

engine::Task<void> TarvelEvidenceHook::OpenFromJoinAsync() {
  co_await engine::OwnedBy(this);
  if (!Auth::AuthSession::IsAuthenticated()) {
    engine::Debug::LogWarning(std::string(LogTag) + "Skip open \xE2\x80\x94 not authenticated");
    co_return;
  }
  std::shared_ptr<const Tarvel::Net::TqSessionJoinResponse> join = bridge ? bridge->LastJoin : nullptr;
  // The first id present wins, an empty one too (a template-only session); only an absent one
  // falls through to the next source.
  std::optional<std::string> scenarioId;
  if (join && join->scene_config && join->scene_config->scenario_id)
    scenarioId = join->scene_config->scenario_id;
  else if (join && join->session && join->session->scenario_id)
    scenarioId = join->session->scenario_id;
  else if (bridge)
    scenarioId = bridge->defaultScenarioId;
  if (!scenarioId || scenarioId->empty()) {
    engine::Debug::Log(std::string(LogTag) + "No scenario_id \xE2\x80\x94 template-only session, skip attempt");
    co_return;
  }

  std::string failure;
  bool failed = false;
  try {
    std::string reply = co_await PostAsync("/api/attempts", OpenBody(*scenarioId, Auth::AuthSession::Role(), deviceLabel));

    std::optional<TqShiftState> state = engine::json::Parse<TqShiftState>(reply);
    // Empty text and a literal null are let through. The attempt id then comes out empty and the
    // push below returns without a request; any other unreadable reply ends the open as a failure.
    if (!state && !reply.empty() && reply != "null") throw std::runtime_error("reply is not a shift state");
    // The parsed field wins; the text scan is used only when the state or its field is absent.
    std::string attemptId = state && state->attempt_id ? *state->attempt_id
                                                      : ExtractJsonString(reply, "attempt_id").value_or("");
    std::string phase = state && state->phase ? *state->phase : ExtractJsonString(reply, "phase").value_or("induct");

    // Stored before the push below, because PushEventAsync builds its path from this member and
    // does nothing while it is empty.
    _attemptId = attemptId;
    _phase = phase;
    // The shift ignores a state without an attempt id.
    if (state) Media::TarvelShift::Ensure()->ApplyServer(state);

    std::string room = join && join->session ? join->session->room_code : std::string();
    std::string mode = join ? join->mode.value_or("") : std::string();
    co_await PushEventAsync("session_joined", phase, JoinedPayload(room, mode));

    if (bridge) {
      // A resumed attempt in shadow reads "Resumed shadow on this project"; a new one with id a1
      // reads "PoE attempt a1 (induct)".
      bridge->ReportExternalStatus(state && state->resumed ? "Resumed " + phase + " on this project"
                                                           : "PoE attempt " + attemptId + " (" + phase + ")");
    }
    engine::Debug::Log(std::string(LogTag) + "Opened attempt " + attemptId + " for scenario " + *scenarioId + " phase " +
                       phase);
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  }
  if (failed) engine::Debug::LogWarning(std::string(LogTag) + "open failed: " + failure);
}

engine::Task<void> TarvelEvidenceHook::CloseAttemptAsync(std::string reason) {
  if (_attemptId.empty()) co_return;
  co_await engine::OwnedBy(this);
  // The leave is the attempt's last event: earlier posts land first.
  while (*_postsInFlight > 0) co_await engine::NextFrameAsync{};
  std::string failure;
  bool failed = false;
  try {
    // The post takes the phase stored at the open; phases the shift reaches later are not copied
    // back into this member.
    co_await PushEventAsync("session_left", _phase, LeftPayload(reason));
  } catch (const std::exception& e) {
    failed = true;
    failure = e.what();
  }
  if (failed) engine::Debug::LogWarning(std::string(LogTag) + "close event failed: " + failure);
  // Cleared only after the leave has been tried, since that post needs the id in its path.
  _attemptId.clear();
}

std::string TarvelEvidenceHook::TaskDonePayload(const std::string& taskId) {
  return engine::json::Write(Json{{"task_id", TaskIdText(taskId)}});
}

// A count of 31 gives {"seconds":31}.
std::string TarvelEvidenceHook::ShiftTickPayload(int seconds) { return engine::json::Write(Json{{"seconds", seconds}}); }

}  // namespace Tarvel::Evidence
