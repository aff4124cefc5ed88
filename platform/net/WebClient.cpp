/*
 * Runs HTTP requests on libcurl's multi interface, where transfers advance only while Poll runs.
 * Send checks the spec, builds a Transfer that ties a curl handle to the shared WebRequest, files
 * it in transfers_ under that handle and polls once. During Poll, OnBody collects replies in
 * memory or in a ".part" file; a finished transfer then goes to FollowSecureRedirect, which may
 * start another hop, and otherwise to Finish, which writes the outcome into the request. Settle
 * repeats Poll for a bounded time. A request is marked done only after its other results are set.
 */
#include "platform/net/WebClient.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/net/HttpStatus.h"
#include "platform/net/UrlRules.h"
#include "platform/storage/AtomicFile.h"

namespace engine {
namespace {

void EnsureTransportReady() {
  static const bool ready = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)ready;
}

// Steady time, so a change of the system clock cannot stretch or cut a time-out; the value means
// something only as a difference.
double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

bool SameName(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool HasHeader(const WebRequestSpec& spec, std::string_view name) {
  return std::any_of(spec.headers.begin(), spec.headers.end(),
                     [&](const auto& header) { return SameName(header.first, name); });
}

// Accepts visible ASCII minus the separators HTTP bars from names; the colon matters most, as it
// would end the name early.
bool IsTokenChar(char c) {
  auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// Outside text in a header or method must not be able to end the line and start another.
std::string Invalidity(const WebRequestSpec& spec) {
  if (spec.method.empty() || !std::all_of(spec.method.begin(), spec.method.end(), [](char c) {
        return c >= 'A' && c <= 'Z';
      })) {
    return "Invalid method";
  }
  // The view's explicit length of 3 keeps the NUL in the set; a value holding one would be cut
  // short where the line is passed on as a C string.
  for (const auto& [name, value] : spec.headers) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), IsTokenChar) ||
        value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return "Invalid header";
    }
  }
  return {};
}

bool SendsBody(const std::string& method) { return method != "GET" && method != "HEAD"; }

constexpr int kMaxSecureRedirects = 5;

}  // namespace

// What one running request needs until it ends. curl keeps raw pointers to this object and its
// errorText, so it lives on the heap, cannot be copied and must stay put while the handle exists;
// moving the owning unique_ptr is fine.
struct WebClient::Transfer {
  std::shared_ptr<WebRequest> request;
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::size_t bytes = 0;
  std::FILE* file = nullptr;
  std::string partPath;
  bool sinkChosen = false;
  bool toFile = false;
  bool tooLarge = false;
  int redirects = 0;
  std::string refusal;  // why a redirect was not followed
  char errorText[CURL_ERROR_SIZE] = {};

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    DiscardFile();
  }

  // Drops an unfinished download with its ".part" file. Finish clears the file pointer after
  // closing it, so the destructor then finds nothing to do here.
  void DiscardFile() {
    if (!file) return;
    std::fclose(file);
    file = nullptr;
    std::error_code ignored;
    std::filesystem::remove(partPath, ignored);
  }

  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::size_t length = size * count;
    if (transfer.file && !transfer.sinkChosen) {
      // An error reply is not the file asked for; keep it readable in body() instead.
      long status = 0;
      curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
      transfer.toFile = status >= 200 && status < 300;
      transfer.sinkChosen = true;
    }
    const WebRequestSpec& spec = transfer.request->spec();
    const std::uint64_t limit = transfer.toFile ? spec.maxDownloadBytes : spec.maxBodyBytes;
    // Tested before storing, so the limit is never passed: with a limit of 100 and 90 bytes held,
    // a 10-byte chunk fits and an 11-byte one ends the transfer.
    if (transfer.bytes + length > limit) {
      transfer.tooLarge = true;
      return 0;  // the transport ends the transfer with a write error
    }
    transfer.bytes += length;
    if (transfer.toFile) return std::fwrite(data, 1, length, transfer.file);
    transfer.body.append(data, length);
    return length;
  }
};

WebClient::WebClient() {
  EnsureTransportReady();
  multi_ = curl_multi_init();
}

WebClient::~WebClient() {
  // Callers may still hold these requests, so each is ended with an error rather than left
  // pending. The easy handles leave the multi handle before they are cleaned up, and the multi
  // handle goes last.
  for (auto& [handle, transfer] : transfers_) {
    curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer->easy);
    WebRequest& request = *transfer->request;
    request.error_ = request.detail_ = "Request cancelled";
    request.done_ = true;
  }
  transfers_.clear();
  curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

std::shared_ptr<WebRequest> WebClient::Send(WebRequestSpec spec) {
  auto request = std::make_shared<WebRequest>(WebRequest::Key{}, std::move(spec));
  // Set once and kept across redirects; both the time-out of later hops and Settle's bound count
  // from here.
  request->startedWall_ = NowSeconds();
  const WebRequestSpec& asked = request->spec_;
  auto failAtOnce = [&request](std::string text) {
    request->error_ = request->detail_ = std::move(text);
    request->done_ = true;
    return request;
  };

  if (std::string invalid = Invalidity(asked); !invalid.empty()) return failAtOnce(invalid);

  auto transfer = std::make_unique<Transfer>();
  transfer->request = request;
  transfer->easy = curl_easy_init();
  if (!transfer->easy) return failAtOnce("Out of memory");
  CURL* easy = transfer->easy;

  // The reply is gathered beside its destination and renamed by Finish, so a failed transfer
  // leaves an earlier file at downloadPath as it was.
  if (!asked.downloadPath.empty()) {
    transfer->partPath = asked.downloadPath + ".part";
    // A new private file: a download is the user's own, and nothing put in its place is followed.
    const int fd = CreatePrivateFile(transfer->partPath);
    transfer->file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (!transfer->file) {
      if (fd >= 0) ::close(fd);
      return failAtOnce("Cannot open download file");
    }
  }

  for (const auto& [name, value] : asked.headers) {
    // "Name;" is how the transport sends a header with an empty value; "Name:" would drop it.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    transfer->headers = curl_slist_append(transfer->headers, line.c_str());
  }
  // The transport's own defaults are switched off so the request carries only what was asked.
  if (!HasHeader(asked, "Accept")) transfer->headers = curl_slist_append(transfer->headers, "Accept:");
  if (!HasHeader(asked, "Expect")) transfer->headers = curl_slist_append(transfer->headers, "Expect:");
  if (SendsBody(asked.method) && !HasHeader(asked, "Content-Type")) {
    transfer->headers = curl_slist_append(transfer->headers, "Content-Type:");
  }

  curl_easy_setopt(easy, CURLOPT_URL, asked.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Secure redirects are followed here, hop by hop, so that each target is checked first.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, asked.followRedirects && !asked.redirectsStaySecure ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorText);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  // The floor of 1 ms matters because curl reads 0 as no limit: 0.0004 s rounds to 0 and is raised
  // to 1.
  if (asked.timeoutSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(asked.timeoutSeconds * 1000)));
  }
  if (asked.connectTimeoutSeconds > 0) {
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                     std::max(1L, std::lround(asked.connectTimeoutSeconds * 1000)));
  }
  if (asked.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else if (asked.method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    // The body lives in the request's spec, which outlives the transfer.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, asked.body.data());
    // The size is given because the body may hold NUL bytes, where curl would otherwise stop
    // measuring.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(asked.body.size()));
    if (asked.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, asked.method.c_str());
  }

  if (curl_multi_add_handle(static_cast<CURLM*>(multi_), easy) != CURLM_OK) {
    return failAtOnce("Cannot start request");
  }
  // The transfer must be in the map before polling, since Poll looks finished handles up there; a
  // quick failure can leave the request done on return.
  transfers_.emplace(easy, std::move(transfer));
  Poll();
  return request;
}

void WebClient::Poll() {
  if (transfers_.empty()) return;
  auto* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  curl_multi_perform(multi, &running);
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg != CURLMSG_DONE) continue;
    auto found = transfers_.find(message->easy_handle);
    if (found == transfers_.end()) continue;
    int result = message->data.result;  // the message dies with the handle's removal
    std::unique_ptr<Transfer> transfer = std::move(found->second);
    transfers_.erase(found);
    if (FollowSecureRedirect(*transfer, result)) {
      transfers_.emplace(transfer->easy, std::move(transfer));
      continue;
    }
    Finish(*transfer, result);
  }
  for (auto& [handle, transfer] : transfers_) transfer->request->bytesReceived_ = transfer->bytes;
}

// Returns true when another hop has been started and the transfer must go on. False sends it to
// Finish, where a refusal recorded here becomes the error.
bool WebClient::FollowSecureRedirect(Transfer& transfer, int result) {
  const WebRequestSpec& spec = transfer.request->spec();
  if (!spec.followRedirects || !spec.redirectsStaySecure || result != CURLE_OK || transfer.tooLarge) return false;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  char* target = nullptr;
  // With automatic following off, curl reports the target it would have gone to; a 3xx without
  // one, such as a plain 304, is left to Finish.
  if (status < 300 || status >= 400 || curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &target) != CURLE_OK ||
      !target)
    return false;
  if (!IsSecureOrLoopback(target) || transfer.redirects >= kMaxSecureRedirects) {
    transfer.refusal = transfer.redirects >= kMaxSecureRedirects ? "Too many redirects"
                                                                 : "Redirect to an insecure address refused";
    return false;
  }
  const std::string next = target;  // the transport's buffer goes with the next perform
  ++transfer.redirects;
  auto* multi = static_cast<CURLM*>(multi_);
  curl_multi_remove_handle(multi, transfer.easy);
  // Each hop starts with an empty reply: the redirect's own body must not count towards the limits
  // or mix with the final one.
  transfer.body.clear();
  transfer.bytes = 0;
  transfer.sinkChosen = false;
  transfer.toFile = false;
  transfer.errorText[0] = '\0';
  // Flushing first keeps buffered bytes from landing after the cut; rewinding is needed as
  // truncation leaves the write position where it was.
  if (transfer.file && (std::fflush(transfer.file) != 0 || ::ftruncate(::fileno(transfer.file), 0) != 0)) return false;
  if (transfer.file) std::rewind(transfer.file);
  curl_easy_setopt(transfer.easy, CURLOPT_URL, next.c_str());
  if (spec.timeoutSeconds > 0) {
    // The whole request keeps one time-out, across its hops.
    const double left = spec.timeoutSeconds - (NowSeconds() - transfer.request->startedWall_);
    // With 10 s allowed and 4 s spent, 6000 ms remain; a spent allowance is raised to 1 ms, since
    // 0 would lift the limit.
    curl_easy_setopt(transfer.easy, CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(left * 1000)));
  }
  return curl_multi_add_handle(multi, transfer.easy) == CURLM_OK;
}

void WebClient::Finish(Transfer& transfer, int result) {
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), transfer.easy);
  WebRequest& request = *transfer.request;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  request.status_ = status;
  request.bytesReceived_ = transfer.bytes;
  request.body_ = std::move(transfer.body);

  auto code = static_cast<CURLcode>(result);
  // An HTTP error status still counts as a working transport: a 404 leaves this true and sets only
  // the error texts.
  request.transportOk_ = code == CURLE_OK && !transfer.tooLarge;
  request.tooLarge_ = transfer.tooLarge;
  // Checked first because the stop made by OnBody also arrives as a curl write error, which would
  // hide the real reason.
  if (transfer.tooLarge) {
    request.error_ = request.detail_ = "Reply too large";
  } else if (!transfer.refusal.empty()) {
    request.transportOk_ = false;
    request.error_ = request.detail_ = transfer.refusal;
  } else if (!request.transportOk_) {
    request.error_ = curl_easy_strerror(code);
    request.detail_ = transfer.errorText[0] ? transfer.errorText : request.error_;
  } else if (status < 200 || status >= 300) {
    // A redirect that was not followed is no answer either: its empty body is not the content.
    request.error_ = request.detail_ = HttpErrorText(status);
    if (status >= 300 && status < 400) {
      char* target = nullptr;
      if (curl_easy_getinfo(transfer.easy, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target)
        request.redirectUrl_ = target;
    }
  }

  if (transfer.file) {
    bool written = std::fclose(transfer.file) == 0;
    transfer.file = nullptr;
    // A 2xx reply with no body never reaches OnBody but still counts as answered, and yields an
    // empty file.
    bool answered = request.transportOk_ && status >= 200 && status < 300;
    std::error_code failed;
    if (!written) {
      request.transportOk_ = false;
      request.error_ = request.detail_ = curl_easy_strerror(CURLE_WRITE_ERROR);
    } else if (answered) {
      std::filesystem::rename(transfer.partPath, request.spec_.downloadPath, failed);
      if (failed) {
        request.transportOk_ = false;
        request.error_ = request.detail_ = "Cannot move download into place";
      }
    }
    if (!written || !answered || failed) {
      std::error_code ignored;
      std::filesystem::remove(transfer.partPath, ignored);
    }
  }
  request.done_ = true;
}

// Polls until every request has ended or outlived boundSeconds, counted from its own start.
// Requests past the bound are not cancelled; they merely stop holding up the return.
void WebClient::Settle(double boundSeconds) {
  for (;;) {
    Poll();
    double now = NowSeconds();
    double wait = -1;
    for (const auto& [handle, transfer] : transfers_) {
      double left = transfer->request->startedWall_ + boundSeconds - now;
      if (left > 0) wait = wait < 0 ? left : std::min(wait, left);
    }
    if (wait < 0) return;
    // Wakes on socket activity, on the transport's own timers, or when the bound runs out.
    int milliseconds = static_cast<int>(std::clamp(std::ceil(wait * 1000), 1.0, 1000.0));
    // One sleep lasts 1 to 1000 ms at most: 0.4 ms left is rounded up to 1 instead of spinning on
    // 0, and longer waits go round again.
    curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, milliseconds, nullptr);
  }
}

}  // namespace engine
