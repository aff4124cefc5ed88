#pragma once
// The server's side of evidence attempts: one attempt per open, owned by the signed-in worker who
// opened it; events recorded against it in order; and the shift state (phases, tasks, worked time)
// as the reply to the open and to every event. A task of a later phase is refused (409); the
// phase moves on when its tasks are done, and the last phase's tasks file the project.
// The scenarios' tasks come from devserver/fixtures/shifts.json.
#include <functional>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/lib/Options.h"

namespace devserver {

class Router;

class AttemptRoutes {
 public:
  // `clientOf` names the client a sync token signs in ("" for a token nobody was given).
  AttemptRoutes(Options options, std::function<std::string(const std::string&)> clientOf);

  void Register(Router& router);
  // The recorded event bodies of an attempt, in order of arrival (empty for an unknown id): the
  // latest kJournalEvents, each at most kEventBytes (a longer event is refused with 413).
  std::vector<std::string> Journal(const std::string& attemptId);

  static constexpr std::size_t kJournalEvents = 10'000;
  static constexpr std::size_t kEventBytes = 16 << 10;

  static constexpr int kShiftSeconds = 3 * 3600;
  static constexpr int kBreakEverySeconds = 20 * 60;
  static constexpr int kBreakSeconds = 60;

 private:
  struct Task {
    std::string id, phase, title, prompt;
    bool done = false;
  };
  struct Attempt {
    std::string id, scenarioId, workerId, role, device, phase = "induct", status = "open";
    bool resumed = false;
    int order = 0;  // ids sort as text, so the order of opening is kept apart
    int workedSeconds = 0;
    std::vector<Task> tasks;
    std::deque<std::string> events;  // request bodies as they came
  };

  nlohmann::ordered_json StateJson(const Attempt& a) const;
  // The caller's client id, or a 401 reply and "".
  std::string Authorize(const httplib::Request& request, httplib::Response& response);
  void Open(const httplib::Request& request, httplib::Response& response);
  void Event(const httplib::Request& request, httplib::Response& response, const std::string& id);
  void Log(const std::string& line) const;

  const Options options_;
  const std::function<std::string(const std::string&)> clientOf_;
  const nlohmann::json shifts_;  // fixture: scenario id -> task list; "" for any other scenario
  std::mutex mutex_;  // guards what follows
  std::map<std::string, Attempt> attempts_;  // by id
  int next_ = 1;
};

}  // namespace devserver
