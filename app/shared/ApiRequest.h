#pragma once
// The web-request pattern every back-end client of the app follows: URL = base without
// trailing "/" + path; POST sends UTF-8 JSON ("{}" when empty); polled once per frame;
// a failure raises ApiError with the client's failure text. Replies are bounded (the web client's
// reply limit) and every call has time-outs.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Task.h"

namespace Tarvel {

struct ApiError : std::runtime_error {
  using std::runtime_error::runtime_error;
  long status = 0;
};

struct ApiCall {
  std::string method = "GET";
  std::string baseUrl;
  std::string path;            // as passed; failure texts show this, never the whole URL
  std::string query;           // appended to the URL only (e.g. the token), never shown
  std::string body;            // POST only; "{}" when empty
  std::vector<std::pair<std::string, std::string>> headers;
  // 0: the app's API time-outs below. Every call gives up in the end, so a back end that hangs or
  // drips ends in the caller's failure text.
  double timeoutSeconds = 0;
  double connectTimeoutSeconds = 0;
  // "{M} {0}: {1} {2} {3}" style texts: {0} path, {1} status, {2} transport error, {3} body (cut
// to an excerpt: a reply of megabytes never reaches a status line or the log whole).
  std::string failurePattern = "{M} {0}: {1} {2} {3}";
};

// The time-outs of API calls that name none, as the session client's. Per player, so a test can
// shorten them for a back end that never answers.
struct ApiTimeouts {
  double connectSeconds = 10;
  double totalSeconds = 30;
};
ApiTimeouts& DefaultApiTimeouts();

// The calls every client builds: a GET, or a POST of a JSON body ("{}" when empty).
ApiCall ApiGet(std::string baseUrl, std::string path, std::string failurePattern);
ApiCall ApiPost(std::string baseUrl, std::string path, std::string body, std::string failurePattern);
// The signed-in user's token as the "X-Tarvel-Token" header; nothing when there is none.
void AddTokenHeader(ApiCall& call, const std::string& token);

std::string JoinUrl(const std::string& baseUrl, const std::string& path);
std::string FormatFailure(const std::string& pattern, const std::string& method, const std::string& path, long status,
                          const std::string& error, const std::string& body);

// Sends the call and returns the reply body; throws ApiError on any non-success.
engine::Task<std::string> SendApiAsync(ApiCall call);

}  // namespace Tarvel
