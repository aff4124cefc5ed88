#pragma once
// The server's side of device-code sign-in: hands out codes, answers polls, and takes the
// approval that the companion phone app would give.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "devserver/lib/Options.h"

namespace devserver {

class Router;

class AuthRoutes {
 public:
  explicit AuthRoutes(Options options) : options_(std::move(options)) {}

  // `hostUrl` gives the server's current address, for the links in a start reply.
  void Register(Router& router, std::function<std::string()> hostUrl);
  bool Approve(const std::string& userCode);  // false when no live code matches
  bool Expire(const std::string& userCode);   // false when no pending code matches

 private:
  enum class Stage { Pending, Approved, Expired };
  struct Grant {
    std::string userCode;
    std::chrono::steady_clock::time_point expiresAt;
    int polls = 0;
    Stage stage = Stage::Pending;
    std::string syncToken;
    std::string clientId;  // who the approval signed in
    std::string name;
  };

  nlohmann::ordered_json Start(const std::string& hostUrl);
  // The reply's JSON text.
  std::string Poll(const std::string& deviceCode, bool& known);
  void AgeLocked(Grant& grant) const;
  void ApproveLocked(Grant& grant);
  Grant* FindByUserCodeLocked(const std::string& userCode);
  void Log(const std::string& line) const;

  const Options options_;
  std::mutex mutex_;
  std::map<std::string, Grant> grants_;  // by device code
  int approvals_ = 0;
};

}  // namespace devserver
