#pragma once
// The server's side of evidence attempts: one attempt per open, events recorded against it, and a
// generated shift state (phases, tasks, worked time) as the reply to the open and to every event.
#include <functional>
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
  explicit AttemptRoutes(Options options);

  void Register(Router& router, std::function<std::string()> hostUrl);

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
    std::vector<nlohmann::json> events;
  };

  nlohmann::ordered_json StateJson(const Attempt& a) const;
  void Open(const httplib::Request& request, httplib::Response& response);
  void Event(const httplib::Request& request, httplib::Response& response, const std::string& id);
  void Log(const std::string& line) const;

  const Options options_;
  std::mutex mutex_;  // guards what follows
  std::map<std::string, Attempt> attempts_;  // by id
  int next_ = 1;
};

}  // namespace devserver
