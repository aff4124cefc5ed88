#include "devserver/lib/AttemptRoutes.h"

#include <algorithm>
#include <utility>

#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"

namespace devserver {
namespace {

const char* const kPhases[] = {"induct", "shadow", "perform", "prove"};

int PhaseIndex(const std::string& phase) {
  for (int i = 0; i < 4; ++i)
    if (phase == kPhases[i]) return i;
  return -1;
}

std::string Text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}


// Any signed-in device may record evidence; the token itself is not checked against a user here.
bool HasToken(const httplib::Request& request, httplib::Response& response) {
  if (!request.get_header_value("X-Tarvel-Token").empty()) return true;
  ReplyError(response, 401, "unauthorized");
  return false;
}

}  // namespace

AttemptRoutes::AttemptRoutes(Options options) : options_(std::move(options)) {}

void AttemptRoutes::Register(Router& router, std::function<std::string()>) {
  const std::string base = "/xr/api/attempts";
  router.Add("POST", base, [this](const auto& request, auto& response, const auto&) { Open(request, response); });
  // The path is decoded, so an id may hold a slash.
  router.Add("POST", base + "/(.+)/events", [this](const auto& request, auto& response, const auto& match) {
    Event(request, response, match[1].str());
  });
}

nlohmann::ordered_json AttemptRoutes::StateJson(const Attempt& a) const {
  nlohmann::ordered_json tasks = nlohmann::ordered_json::array();
  nlohmann::ordered_json completed = nlohmann::ordered_json::array();
  for (const Task& t : a.tasks) {
    tasks.push_back({{"id", t.id}, {"phase", t.phase}, {"title", t.title}, {"prompt", t.prompt}, {"done", t.done}});
    if (t.done) completed.push_back(t.id);
  }
  return {{"attempt_id", a.id},
          {"phase", a.phase},
          {"resumed", a.resumed},
          {"status", a.status},
          {"worked_seconds", a.workedSeconds},
          {"shift_seconds", 4 * 3600},
          {"break_every_seconds", 20 * 60},
          {"break_seconds", 20},
          {"completed_tasks", completed},
          {"tasks", tasks},
          {"logbooks", nlohmann::ordered_json::array({"Site diary", "Safety logbook"})},
          {"saqa_id", ""},
          {"role", a.role}};
}

void AttemptRoutes::Open(const httplib::Request& request, httplib::Response& response) {
  if (!HasToken(request, response)) return;
  nlohmann::json body;
  if (!ReadBody(request, response, body)) return;
  Attempt a;
  a.scenarioId = Text(body, "scenario_id");
  a.workerId = Text(body, "worker_id");
  a.role = Text(body, "role");
  a.device = Text(body, "device");
  if (a.scenarioId.empty() || a.workerId.empty()) return ReplyError(response, 400, "missing_fields");

  std::lock_guard lock(mutex_);
  a.order = next_++;
  a.id = "att-" + std::to_string(a.order);
  // Continues the worker's latest earlier work on this scenario.
  const Attempt* latest = nullptr;
  for (auto& [id, earlier] : attempts_)
    if (earlier.scenarioId == a.scenarioId && earlier.workerId == a.workerId && (!latest || earlier.order > latest->order))
      latest = &earlier;
  if (latest) {
    a.resumed = true;
    a.phase = latest->phase;
    a.status = latest->status;
    a.workedSeconds = latest->workedSeconds;
    a.tasks = latest->tasks;
  }
  if (a.tasks.empty())
    for (const char* phase : kPhases)
      for (int n = 1; n <= 2; ++n)
        a.tasks.push_back({std::string(phase) + "-" + std::to_string(n), phase,
                           std::string(phase) + " task " + std::to_string(n), "Complete the " + std::string(phase) + " step."});
  Log("attempt " + a.id + " opened for " + a.scenarioId);
  ReplyJson(response, 201, StateJson(a));
  attempts_[a.id] = std::move(a);
}

void AttemptRoutes::Event(const httplib::Request& request, httplib::Response& response, const std::string& id) {
  if (!HasToken(request, response)) return;
  nlohmann::json body;
  if (!ReadBody(request, response, body)) return;
  std::lock_guard lock(mutex_);
  auto found = attempts_.find(id);
  if (found == attempts_.end()) return ReplyError(response, 404, "attempt_not_found");
  Attempt& a = found->second;
  const std::string type = Text(body, "type");
  const nlohmann::json payload = body.contains("payload") && body["payload"].is_object() ? body["payload"] : nlohmann::json::object();

  if (type == "task_done") {
    std::string taskId = Text(payload, "task_id");
    auto task = std::find_if(a.tasks.begin(), a.tasks.end(), [&](const Task& t) { return t.id == taskId; });
    if (task == a.tasks.end()) return ReplyError(response, 404, "task_not_found");
    if (PhaseIndex(task->phase) > PhaseIndex(a.phase)) return ReplyError(response, 409, "task_locked");
    task->done = true;
    bool phaseDone = std::all_of(a.tasks.begin(), a.tasks.end(), [&](const Task& t) { return t.phase != a.phase || t.done; });
    int at = PhaseIndex(a.phase);
    if (phaseDone && at >= 0 && at < 3) a.phase = kPhases[at + 1];
    else if (phaseDone && at == 3) a.status = "submitted";
  } else if (type == "shift_tick") {
    auto seconds = payload.find("seconds");
    if (seconds == payload.end() || !seconds->is_number_integer() || seconds->get<long long>() < 0)
      return ReplyError(response, 400, "invalid_seconds");
    a.workedSeconds += static_cast<int>(std::min<long long>(seconds->get<long long>(), 24 * 3600));
  } else if (type != "session_joined" && type != "session_left") {
    return ReplyError(response, 400, "unknown_event");
  }
  a.events.push_back(body);
  Log("attempt " + a.id + " event " + type);
  ReplyJson(response, 200, StateJson(a));
}

void AttemptRoutes::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

}  // namespace devserver
