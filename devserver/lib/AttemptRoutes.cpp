/*
 * Keeps workers' attempts at scenarios in memory and moves them through four phases as events
 * arrive. Open checks the token and body, builds an attempt from the worker's latest one or from
 * the fixture, and stores it under a random id. Event finds that attempt, applies one event to it,
 * journals the raw body and answers with the new state. Both do their work on attempts_ under
 * mutex_, and both reply through StateJson.
 */
#include "devserver/lib/AttemptRoutes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "devserver/lib/Random.h"
#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"

namespace devserver {
namespace {

// The order is the rule: a phase's position decides what is locked and what comes next. PhaseIndex
// and the last-phase test in Event carry the count as 4 and 3, so a change here must reach both.
const char* const kPhases[] = {"induct", "shadow", "perform", "prove"};

int PhaseIndex(const std::string& phase) {
  for (int i = 0; i < 4; ++i)
    if (phase == kPhases[i]) return i;
  return -1;
}

// An absent key, a value that is not a string and an object that is not a JSON object all give "",
// because find on a non-object returns end().
std::string Text(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

nlohmann::json ReadShifts() {
  // The path is built from this source file's own: devserver/lib/AttemptRoutes.cpp leads to
  // devserver/fixtures/shifts.json.
  std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "fixtures" / "shifts.json",
                   std::ios::binary);
  std::stringstream text;
  if (in) text << in.rdbuf();
  // Parsing without exceptions turns a missing or malformed file into a discarded value, which
  // becomes an empty object below. Open relies on getting an object, since value() throws on other
  // types.
  nlohmann::json value = nlohmann::json::parse(text.str(), nullptr, false);
  return value.is_object() ? value : nlohmann::json::object();
}

}  // namespace

AttemptRoutes::AttemptRoutes(Options options, std::function<std::string(const std::string&)> clientOf)
    : options_(std::move(options)), clientOf_(std::move(clientOf)), shifts_(ReadShifts()) {}

// On failure the reply is already written, so a caller only has to return when the result is
// empty.
std::string AttemptRoutes::Authorize(const httplib::Request& request, httplib::Response& response) {
  const std::string token = request.get_header_value("X-Tarvel-Token");
  std::string client = token.empty() || !clientOf_ ? std::string() : clientOf_(token);
  if (client.empty()) ReplyError(response, 401, token.empty() ? "token_missing" : "token_unknown");
  return client;
}

std::vector<std::string> AttemptRoutes::Journal(const std::string& attemptId) {
  std::lock_guard lock(mutex_);
  auto found = attempts_.find(attemptId);
  if (found == attempts_.end()) return {};
  return {found->second.events.begin(), found->second.events.end()};
}

// The handlers hold this, so the object must outlive the router's use of them.
void AttemptRoutes::Register(Router& router) {
  const std::string base = "/xr/api/attempts";
  router.Add("POST", base, [this](const auto& request, auto& response, const auto&) { Open(request, response); });
  // The path is decoded, so an id may hold a slash.
  router.Add("POST", base + "/(.+)/events", [this](const auto& request, auto& response, const auto& match) {
    Event(request, response, match[1].str());
  });
}

// Open passes a local attempt, Event one inside attempts_, so for the latter the caller must hold
// mutex_.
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
          {"shift_seconds", kShiftSeconds},
          {"break_every_seconds", kBreakEverySeconds},
          {"break_seconds", kBreakSeconds},
          {"completed_tasks", completed},
          {"tasks", tasks},
          {"logbooks", nlohmann::ordered_json::array({"Site diary", "Safety logbook"})},
          {"saqa_id", ""},
          {"role", a.role}};
}

void AttemptRoutes::Open(const httplib::Request& request, httplib::Response& response) {
  const std::string client = Authorize(request, response);
  if (client.empty()) return;
  nlohmann::json body;
  if (!ReadBody(request, response, body)) return;
  Attempt a;
  a.scenarioId = Text(body, "scenario_id");
  a.workerId = Text(body, "worker_id");
  a.role = Text(body, "role");
  a.device = Text(body, "device");
  if (a.scenarioId.empty() || a.workerId.empty()) return ReplyError(response, 400, "missing_fields");
  // Evidence is recorded for the signed-in worker only.
  if (a.workerId != client) return ReplyError(response, 403, "worker_mismatch");

  // Not a count: an id must not tell anyone the ids of other workers' attempts.
  const std::string id = "att-" + RandomText(20, kAlphanumeric);
  std::lock_guard lock(mutex_);
  a.order = next_++;
  a.id = id;
  // Continues the worker's latest earlier work on this scenario.
  const Attempt* latest = nullptr;
  // Attempts on the same scenario by the same worker with orders 1, 4 and 2 yield the one with
  // order 4. The pointer into the map stays valid because the lock is held until the end.
  for (auto& [id, earlier] : attempts_)
    if (earlier.scenarioId == a.scenarioId && earlier.workerId == a.workerId && (!latest || earlier.order > latest->order))
      latest = &earlier;
  if (latest) {
    a.resumed = true;
    a.phase = latest->phase;
    a.status = latest->status;
    a.workedSeconds = latest->workedSeconds;
    // A copy: later events on the earlier attempt do not change this one. The journal is not
    // carried over.
    a.tasks = latest->tasks;
  }
  if (a.tasks.empty()) {
    // The const operator[] needs an existing key, hence the contains test. Entries with no id or
    // with a phase outside kPhases are left out, since Event compares phases by position.
    const nlohmann::json& list = shifts_.contains(a.scenarioId) ? shifts_[a.scenarioId] : shifts_.value("", nlohmann::json());
    if (list.is_array())
      for (const nlohmann::json& t : list)
        if (t.is_object() && !Text(t, "id").empty() && PhaseIndex(Text(t, "phase")) >= 0)
          a.tasks.push_back({Text(t, "id"), Text(t, "phase"), Text(t, "title"), Text(t, "prompt")});
  }
  // An attempt with no tasks could never be submitted, as only a task_done for a known task moves
  // the phase.
  if (a.tasks.empty())  // without the fixture: one task per phase
    for (const char* phase : kPhases)
      a.tasks.push_back({std::string(phase) + "-1", phase, std::string("Task of ") + phase, "Complete this step."});
  Log("attempt " + a.id + " opened for " + a.scenarioId);
  ReplyJson(response, 201, StateJson(a));
  // The reply is built before this move empties the attempt. The key is still intact when it is
  // read, since std::move alone moves nothing.
  attempts_[a.id] = std::move(a);
}

// Every refusal returns before the attempt is changed, so the journal holds accepted events only.
// Size is checked before parsing; a body of exactly 16384 bytes still passes.
void AttemptRoutes::Event(const httplib::Request& request, httplib::Response& response, const std::string& id) {
  const std::string client = Authorize(request, response);
  if (client.empty()) return;
  // Events are small; one that is not never reaches the journal.
  if (request.body.size() > kEventBytes) return ReplyError(response, 413, "event_too_large");
  nlohmann::json body;
  if (!ReadBody(request, response, body)) return;
  std::lock_guard lock(mutex_);
  auto found = attempts_.find(id);
  if (found == attempts_.end()) return ReplyError(response, 404, "attempt_not_found");
  Attempt& a = found->second;
  if (a.workerId != client) return ReplyError(response, 403, "not_your_attempt");
  const std::string type = Text(body, "type");
  const nlohmann::json payload = body.contains("payload") && body["payload"].is_object() ? body["payload"] : nlohmann::json::object();

  if (type == "task_done") {
    std::string taskId = Text(payload, "task_id");
    auto task = std::find_if(a.tasks.begin(), a.tasks.end(), [&](const Task& t) { return t.id == taskId; });
    if (task == a.tasks.end()) return ReplyError(response, 404, "task_not_found");
    // With the attempt in shadow (1), a perform task (2) is refused, while an induct task (0) may
    // be reported again without harm.
    if (PhaseIndex(task->phase) > PhaseIndex(a.phase)) return ReplyError(response, 409, "task_locked");
    task->done = true;
    // A phase whose tasks are all done gives way to the next; the last one files the project.
    for (int at = PhaseIndex(a.phase); at >= 0;) {
      // True for a phase that has no tasks, so empty phases are passed over: with tasks in induct
      // and prove only, finishing induct runs through shadow and perform and stops at prove.
      bool phaseDone = std::all_of(a.tasks.begin(), a.tasks.end(), [&](const Task& t) { return t.phase != a.phase || t.done; });
      if (!phaseDone) break;
      if (at == 3) {
        a.status = "submitted";
        break;
      }
      a.phase = kPhases[++at];
    }
  } else if (type == "shift_tick") {
    auto seconds = payload.find("seconds");
    if (seconds == payload.end() || !seconds->is_number_integer() || seconds->get<long long>() < 0)
      return ReplyError(response, 400, "invalid_seconds");
    // The tick is capped before the addition, so the sum cannot overflow. With 10000 seconds
    // worked, a tick of 5000 gives 15000, which is stored as 10800.
    const long long worked = a.workedSeconds + std::min<long long>(seconds->get<long long>(), kShiftSeconds);
    a.workedSeconds = static_cast<int>(std::min<long long>(worked, kShiftSeconds));
  } else if (type != "session_joined" && type != "session_left") {
    // Joining and leaving change no state; they are journaled and answered like the rest.
    return ReplyError(response, 400, "unknown_event");
  }
  a.events.push_back(request.body);
  if (a.events.size() > kJournalEvents) a.events.pop_front();
  Log("attempt " + a.id + " event " + type);
  ReplyJson(response, 200, StateJson(a));
}

// Calling an empty std::function would throw, hence the test. Open and Event log with mutex_ held,
// so a logger must not call Journal, which takes the same lock.
void AttemptRoutes::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

}  // namespace devserver
