#pragma once
// One web request as sent and, once done, as answered. Shared: the WebClient holds it while it is
// in flight, the caller for as long as it reads the result.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine {

struct WebRequestSpec {
  std::string method = "GET";  // "GET", "POST", or another method sent as it stands
  std::string url;
  // Sent exactly as given; the client adds only what HTTP itself needs (Host, Content-Length).
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                   // raw body, sent for any method but GET and HEAD
  double timeoutSeconds = 0;          // the whole request; 0 = none
  double connectTimeoutSeconds = 0;   // 0 = the transport's default
  // When set, the reply body streams to this file: written to path + ".part", renamed on success,
  // removed on failure. A reply with an error status goes to body() instead.
  std::string downloadPath;
  bool followRedirects = false;  // the transport follows up to 10
  // With followRedirects: at most 5, each to https or to plain http on this device (IsSecureOrLoopback);
  // any other target fails the request with "Redirect to an insecure address refused".
  bool redirectsStaySecure = false;
  // Every reply is bounded: past this many bytes kept in memory (the body, or the error reply of a
  // download) the transport stops reading and the request fails with "Reply too large". The
  // default fits the back end's API replies.
  std::size_t maxBodyBytes = kReplyLimitBytes;
  // The same bound for the file of a download.
  std::uint64_t maxDownloadBytes = kDownloadLimitBytes;

  static constexpr std::size_t kReplyLimitBytes = std::size_t{4} << 20;
  static constexpr std::uint64_t kDownloadLimitBytes = std::uint64_t{2} << 30;
};

class WebClient;

class WebRequest {
 public:
  // Only a WebClient makes requests.
  class Key {
    Key() = default;
    friend class WebClient;
  };
  WebRequest(Key, WebRequestSpec spec) : spec_(std::move(spec)) {}
  WebRequest(const WebRequest&) = delete;
  WebRequest& operator=(const WebRequest&) = delete;

  bool isDone() const { return done_; }
  // Done, the transport finished without error and the status is 2xx. A redirect that was not
  // followed (followRedirects off) is no success: see redirectUrl().
  bool succeeded() const { return done_ && transportOk_ && status_ >= 200 && status_ < 300; }
  long status() const { return status_; }  // 0 while no reply has arrived
  bool transportOk() const { return done_ && transportOk_; }  // a reply arrived, whatever its status
  // "" on success. A transport failure gives the transport's short text for it ("Couldn't connect
  // to server", "Timeout was reached", ...); an HTTP error status gives HttpErrorText(status).
  const std::string& error() const { return error_; }
  // The transport's own, longer account of a failure (names hosts and timings); for logs only.
  const std::string& detail() const { return detail_; }
  const std::string& body() const { return body_; }  // empty for a download that succeeded
  // The absolute address a 3xx reply points to, when redirects were not followed; "" otherwise.
  const std::string& redirectUrl() const { return redirectUrl_; }
  const WebRequestSpec& spec() const { return spec_; }
  double startedWall() const { return startedWall_; }  // steady-clock seconds when sent
  std::size_t bytesReceived() const { return bytesReceived_; }
  // The reply went past the request's maxBodyBytes (or a download past maxDownloadBytes) and was not
  // read further.
  bool tooLarge() const { return tooLarge_; }

 private:
  friend class WebClient;

  const WebRequestSpec spec_;
  bool done_ = false;
  bool transportOk_ = false;
  long status_ = 0;
  std::string error_;
  std::string detail_;
  std::string body_;
  std::string redirectUrl_;
  double startedWall_ = 0;
  std::size_t bytesReceived_ = 0;
  bool tooLarge_ = false;
};

}  // namespace engine
