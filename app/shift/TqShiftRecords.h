#pragma once
// Replies of the evidence endpoints; the work shift adopts them and keeps its local tasks in
// the same task record.
#include <optional>
#include <string>
#include <vector>

#include "platform/json/Json.h"

namespace Tarvel::Evidence {

struct TqShiftTask {
  std::string id;
  std::string phase;
  std::string title;
  std::string prompt;
  bool done = false;
  TARVEL_JSON_RECORD(TqShiftTask, id, phase, title, prompt, done)
};

struct TqShiftState {
  // Optional where the client must tell a missing member from an empty one.
  std::optional<std::string> attempt_id;
  std::optional<std::string> phase;
  bool resumed = false;
  std::string status;
  int worked_seconds = 0;
  int shift_seconds = 0;
  int break_every_seconds = 0;
  int break_seconds = 0;
  std::vector<std::string> completed_tasks;
  std::optional<std::vector<TqShiftTask>> tasks;
  std::vector<std::string> logbooks;
  std::string saqa_id;
  std::string role;
  TARVEL_JSON_RECORD(TqShiftState, attempt_id, phase, resumed, status, worked_seconds, shift_seconds,
                     break_every_seconds, break_seconds, completed_tasks, tasks, logbooks, saqa_id, role)
};

}  // namespace Tarvel::Evidence
