/*
 * Runs device-code sign-in from grants held in memory. Start creates a pending grant with a long
 * device code for the headset and a short user code for the person; Poll reports the grant's stage
 * by device code, while Approve and Expire change it by user code. A grant leaves Pending once,
 * for Approved or Expired, and does not return. Methods whose names end in Locked expect the
 * caller to hold mutex_, which guards grants_ and approvals_.
 */
#include "devserver/lib/AuthRoutes.h"

#include <ctime>

#include "devserver/lib/Random.h"
#include "devserver/lib/Reply.h"
#include "devserver/lib/Router.h"

namespace devserver {
namespace {

// Wall-clock time in UTC, for the reply only. Whether a grant has run out is decided on the steady
// clock, so setting the system clock does not shorten or extend a code's life.
std::string IsoTimeFromNow(double seconds) {
  auto when = std::chrono::system_clock::now() +
              std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
  std::time_t time = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&time, &utc);
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The user code of a control request, or "" when the body carries none.
std::string UserCodeOf(const std::string& body) {
  // Parsing without exceptions gives a discarded value for malformed text, which fails the object
  // test and ends as "".
  nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
  if (!request.is_object()) return {};
  auto code = request.find("user_code");
  return code != request.end() && code->is_string() ? code->get<std::string>() : std::string();
}

}  // namespace

// hostUrl is called for each start instead of once here, so the links follow the address the
// server has at that moment.
void AuthRoutes::Register(Router& router, std::function<std::string()> hostUrl) {
  router.Add("POST", "/xr/api/v1/xr/auth/device", [this, hostUrl](const auto&, auto& response, const auto&) {
    ReplyJson(response, 200, Start(hostUrl()));
  });
  router.Add("GET", "/xr/api/v1/xr/auth/device/([^/]+)", [this](const auto&, auto& response, const auto& match) {
    bool known = false;
    std::string reply = Poll(match[1].str(), known);
    // Only an unknown device code is a 404; an expired one is a 200 whose status field tells the
    // headset.
    response.status = known ? 200 : 404;
    response.body = std::move(reply);
    response.set_header("Content-Type", "application/json");
  });
  // Wraps either member function in the same handler: 400 without a user code, 404 when the action
  // returns false, else 200. The returned handler has its own copies of this and action, so it
  // outlives this local.
  auto control = [this](bool (AuthRoutes::*action)(const std::string&)) {
    return [this, action](const httplib::Request& request, httplib::Response& response, const Router::Match&) {
      std::string userCode = UserCodeOf(request.body);
      if (userCode.empty()) {
        ReplyJson(response, 400, {{"success", false}, {"error", "user_code missing"}});
        return;
      }
      bool done = (this->*action)(userCode);
      ReplyJson(response, done ? 200 : 404, {{"success", done}});
    };
  };
  router.Add("POST", "/xr/api/v1/dev/approve", control(&AuthRoutes::Approve));
  router.Add("POST", "/xr/api/v1/dev/expire", control(&AuthRoutes::Expire));
}

nlohmann::ordered_json AuthRoutes::Start(const std::string& hostUrl) {
  std::string deviceCode = RandomText(40, kAlphanumeric);
  std::string userCode = RandomText(6, kUnambiguous);  // drawn outside the lock
  {
    std::lock_guard lock(mutex_);
    while (FindByUserCodeLocked(userCode)) userCode = RandomText(6, kUnambiguous);
    Grant grant;
    grant.userCode = userCode;
    grant.expiresAt = std::chrono::steady_clock::now() +
                      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                          std::chrono::duration<double>(options_.codeLifetimeSeconds));
    // Grants are not erased afterwards, so a finished one still answers polls with its final
    // stage, and its user code is not handed out again.
    grants_.emplace(deviceCode, std::move(grant));
  }
  Log("device sign-in started: user code " + userCode);
  std::string verificationUrl = hostUrl + "/xr/device";
  return {
      {"success", true},
      {"device_code", deviceCode},
      {"user_code", userCode},
      {"expires_at", IsoTimeFromNow(options_.codeLifetimeSeconds)},
      {"interval", options_.interval},
      {"verification_url", verificationUrl},
      {"verification_url_complete", verificationUrl + "?user_code=" + userCode},
      {"message", "Approve code " + userCode + " in the phone app"},
  };
}

// Each poll first counts, then ages the grant, then may approve it. With autoApprove at 2, the
// first poll answers pending and the second already carries the token.
std::string AuthRoutes::Poll(const std::string& deviceCode, bool& known) {
  // What most polls answer, as text: a client polls every few seconds until the code is approved.
  static const std::string kUnknown = nlohmann::ordered_json{{"success", false}, {"status", "unknown"}}.dump();
  static const std::string kPending = nlohmann::ordered_json{{"success", true}, {"status", "pending"}}.dump();
  static const std::string kExpired = nlohmann::ordered_json{{"success", true}, {"status", "expired"}}.dump();
  std::lock_guard lock(mutex_);
  auto found = grants_.find(deviceCode);
  known = found != grants_.end();
  if (!known) return kUnknown;
  Grant& grant = found->second;
  ++grant.polls;
  // Ageing comes first, so expiry wins a tie: if expireAfterPolls and autoApprove are both 3, the
  // third poll answers expired.
  AgeLocked(grant);
  if (grant.stage == Stage::Pending && options_.autoApprove > 0 && grant.polls >= options_.autoApprove) {
    ApproveLocked(grant);
  }
  switch (grant.stage) {
    case Stage::Pending:
      return kPending;
    case Stage::Expired:
      return kExpired;
    case Stage::Approved:
      break;
  }
  // Later polls repeat the same token, so a headset that lost this reply can ask again.
  return nlohmann::ordered_json{
      {"success", true},
      {"status", "approved"},
      {"sync_token", grant.syncToken},
      {"client_id", grant.clientId},
      {"name", grant.name},
      {"role", options_.role},
  }.dump();
}

// Approving an already approved code returns true and keeps its token. Ageing first keeps an
// overdue code that nobody polled from being approved.
bool AuthRoutes::Approve(const std::string& userCode) {
  std::lock_guard lock(mutex_);
  Grant* grant = FindByUserCodeLocked(userCode);
  if (!grant) return false;
  AgeLocked(*grant);
  if (grant->stage == Stage::Pending) ApproveLocked(*grant);
  return grant->stage == Stage::Approved;
}

// Pending codes only: an approved sign-in cannot be withdrawn this way.
bool AuthRoutes::Expire(const std::string& userCode) {
  std::lock_guard lock(mutex_);
  Grant* grant = FindByUserCodeLocked(userCode);
  if (!grant || grant->stage != Stage::Pending) return false;
  grant->stage = Stage::Expired;
  Log("user code " + userCode + " expired");
  return true;
}

// No timer runs; a grant turns Expired when a poll or an approval next looks at it. A poll limit
// of 0 or less switches that limit off.
void AuthRoutes::AgeLocked(Grant& grant) const {
  if (grant.stage != Stage::Pending) return;
  bool outlived = std::chrono::steady_clock::now() >= grant.expiresAt;
  bool overPolled = options_.expireAfterPolls > 0 && grant.polls >= options_.expireAfterPolls;
  if (outlived || overPolled) {
    grant.stage = Stage::Expired;
    Log("user code " + grant.userCode + " expired");
  }
}

// Callers make sure the grant is Pending, as a second run would replace a token already given out.
// With learnerPerCode the third approval signs in "dev-learner-3"; otherwise every approval shares
// the configured client.
void AuthRoutes::ApproveLocked(Grant& grant) {
  grant.stage = Stage::Approved;
  grant.syncToken = RandomText(48, kAlphanumeric);
  const int n = ++approvals_;
  grant.clientId = options_.learnerPerCode ? "dev-learner-" + std::to_string(n) : options_.clientId;
  grant.name = options_.learnerPerCode ? "Dev Learner " + std::to_string(n) : options_.learnerName;
  Log("user code " + grant.userCode + " approved");
}

// The comparison is exact, including case. The pointer is into grants_, so it is to be used only
// under the lock.
AuthRoutes::Grant* AuthRoutes::FindByUserCodeLocked(const std::string& userCode) {
  // Start keeps user codes unique over every grant, so the first match is the only one.
  for (auto& [deviceCode, grant] : grants_) {
    if (grant.userCode == userCode) return &grant;
  }
  return nullptr;
}

void AuthRoutes::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

}  // namespace devserver
