/*
 * Runs WebClient over real HTTP against a DevServer on the same machine and checks both ends: what
 * the server recorded and what the request reports. A test usually scripts replies with AddFault,
 * sends a WebRequestSpec through Run, and then reads the finished WebRequest. Transport success,
 * HTTP status and overall success are separate results, and many tests turn on the difference.
 * Other tests cover size limits, redirects, downloads to disk, and how Settle, Poll and
 * destruction of the client end a request.
 */
#include "platform/net/WebClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include <gtest/gtest.h>

#include "devserver/lib/DevServer.h"
#include "platform/net/UrlRules.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

std::string Lower(std::string text) {
  // The parameter is unsigned because std::tolower is undefined for negative values, which a plain
  // char above 0x7f can be.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Header names are case-insensitive in HTTP, so they are lowered before comparing. If a name is
// repeated, the last value wins.
std::map<std::string, std::string> HeadersByName(const devserver::RecordedRequest& request) {
  std::map<std::string, std::string> headers;
  for (const auto& [name, value] : request.headers) headers[Lower(name)] = value;
  return headers;
}

std::string ReadFile(const fs::path& path) {
  // Binary mode keeps every byte as stored, which the comparison of downloaded content depends on.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class WebClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server.Start();
    // The server must be started before its port is read. The port in the folder name keeps test
    // processes running at the same time out of each other's files.
    folder = fs::temp_directory_path() / ("web_client_test_" + std::to_string(server.port()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Url(const std::string& path) const { return server.hostUrl() + path; }
  // Sends and then drives the client for up to ten seconds. The request may still be unfinished
  // after that, so tests that depend on completion assert isDone first.
  std::shared_ptr<WebRequest> Run(WebRequestSpec spec) {
    auto request = client.Send(std::move(spec));
    client.Settle(10);
    return request;
  }

  devserver::DevServer server{{.autoApprove = 0}};
  WebClient client;  // after the server, so it goes first
  fs::path folder;
};

// The recorded headers must equal the expected map exactly, so anything added on the way fails the
// test. Left to itself, libcurl would send an Accept header, and a form Content-Type with a POST
// body; the case without caller headers catches both.
TEST_F(WebClientTest, SendsExactlyTheCallersHeadersAndBody) {
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    WebRequestSpec spec;
    std::map<std::string, std::string> headers;
  };
  const Case cases[] = {
      {{.method = "POST",
        .url = Url("/xr/api/v1/xr/auth/device"),
        .headers = {{"Content-Type", "application/json"}, {"X-Tarvel-Token", "token-123"}},
        .body = "{}"},
       {{"host", host}, {"content-length", "2"}, {"content-type", "application/json"}, {"x-tarvel-token", "token-123"}}},
      {{.method = "POST", .url = Url("/xr/api/v1/xr/auth/device"), .body = "{}"},
       {{"host", host}, {"content-length", "2"}}},
      {{.method = "GET", .url = Url("/xr/api/v1/xr/auth/device/abc?x=1")}, {{"host", host}}},
      {{.method = "GET", .url = Url("/xr/api/v1/xr/auth/device/abc"), .headers = {{"Accept", "text/plain"}}},
       {{"host", host}, {"accept", "text/plain"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.method + " " + c.spec.url);
    // Clearing first leaves exactly one recorded request per case, so front() is the one just
    // sent.
    server.ClearRequests();
    auto request = Run(c.spec);
    ASSERT_TRUE(request->isDone());
    ASSERT_EQ(server.Requests().size(), 1u);
    const devserver::RecordedRequest recorded = server.Requests().front();
    EXPECT_EQ(recorded.method, c.spec.method);
    EXPECT_EQ(recorded.body, c.spec.body);
    EXPECT_EQ(HeadersByName(recorded), c.headers);
  }
}

TEST_F(WebClientTest, ReplyInMemory) {
  auto started = Run({.method = "POST", .url = Url("/xr/api/v1/xr/auth/device"), .body = "{}"});
  EXPECT_TRUE(started->succeeded());
  EXPECT_EQ(started->status(), 200);
  EXPECT_EQ(started->error(), "");
  EXPECT_NE(started->body().find("\"device_code\""), std::string::npos);
  EXPECT_EQ(started->bytesReceived(), started->body().size());
}

TEST_F(WebClientTest, StopsReadingAReplyPastItsLimit) {
  const std::string content(100000, 'x');
  // The scripted reply serves both requests below: 100000 bytes against a limit of 4096, then
  // against a limit of exactly its own size, which shows that the limit is inclusive.
  server.AddFault({.method = "GET", .pathPrefix = "/files/big.bin", .status = 200, .body = content});
  auto cut = Run({.url = Url("/files/big.bin"), .maxBodyBytes = 4096});
  ASSERT_TRUE(cut->isDone());
  EXPECT_FALSE(cut->succeeded());
  EXPECT_TRUE(cut->tooLarge());
  EXPECT_EQ(cut->error(), "Reply too large");
  EXPECT_LE(cut->body().size(), 4096u);

  auto whole = Run({.url = Url("/files/big.bin"), .maxBodyBytes = content.size()});
  EXPECT_TRUE(whole->succeeded());
  EXPECT_FALSE(whole->tooLarge());
  EXPECT_EQ(whole->body(), content);
}

// A back end that sends more than it should: whatever the caller asked, memory and the file stay
// within their bounds and the request fails with the transport's text for it.
TEST_F(WebClientTest, EveryReplyIsBoundedInMemoryAndOnDisk) {
  // Repeating this block 20 times makes a reply of 20 MiB.
  const std::string mebibyte(1 << 20, 'x');
  server.AddFault({.pathPrefix = "/huge", .status = 200, .body = mebibyte, .repeat = 20});
  server.AddFault({.pathPrefix = "/endless", .status = 200, .body = mebibyte, .repeat = -1});
  server.AddFault({.pathPrefix = "/error", .status = 500, .body = mebibyte, .repeat = 20});
  const fs::path file = folder / "endless.bin";
  struct Case {
    WebRequestSpec spec;
    long status;
    // Upper bound for what may be held in memory. It is 0 for the successful download, whose bytes
    // go to the file and not to the body.
    std::size_t bodyAtMost;
  };
  const Case cases[] = {
      {{.url = Url("/huge")}, 200, WebRequestSpec::kReplyLimitBytes},
      {{.url = Url("/endless")}, 200, WebRequestSpec::kReplyLimitBytes},
      {{.url = Url("/endless"), .maxBodyBytes = 100'000}, 200, 100'000},
      {{.url = Url("/endless"), .downloadPath = file.string(), .maxDownloadBytes = 3'000'000}, 200, 0},
      // The error reply of a download goes to memory, under the reply bound.
      {{.url = Url("/error"), .downloadPath = file.string(), .maxBodyBytes = 65536}, 500, 65536},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.url);
    auto request = Run(c.spec);
    ASSERT_TRUE(request->isDone());
    EXPECT_FALSE(request->succeeded());
    EXPECT_TRUE(request->tooLarge());
    EXPECT_EQ(request->error(), "Reply too large");
    EXPECT_EQ(request->status(), c.status);
    EXPECT_LE(request->body().size(), c.bodyAtMost);
    // A cut-off download must leave neither the final file nor its .part file. The 500 reply
    // passes through here too, as it also named a download path.
    if (!c.spec.downloadPath.empty()) {
      EXPECT_LE(request->bytesReceived(), c.spec.maxDownloadBytes);
      EXPECT_FALSE(fs::exists(file));
      EXPECT_FALSE(fs::exists(file.string() + ".part"));
    }
  }
}

// Secure redirects: followed hop by hop while each target is https or plain http on this device.
TEST_F(WebClientTest, SecureRedirectsStayOnHttpsOrThisDevice) {
  // The first hop names its target with a full URL and the second with a bare path, so both forms
  // of Location are followed before the file is written.
  server.AddFault({.pathPrefix = "/hop1", .status = 302, .body = "", .headers = {{"Location", Url("/hop2")}}});
  server.AddFault({.pathPrefix = "/hop2", .status = 301, .body = "", .headers = {{"Location", "/files/pack.bin"}}});
  server.AddFault({.pathPrefix = "/files/pack.bin", .status = 200, .body = "PK-content"});
  server.AddFault({.pathPrefix = "/away", .status = 302, .body = "",
                   .headers = {{"Location", "http://downloads.example.invalid/pack.bin"}}});
  server.AddFault({.pathPrefix = "/loop", .status = 302, .body = "", .headers = {{"Location", "/loop"}}});
  const fs::path file = folder / "followed.bin";

  auto followed = Run({.url = Url("/hop1"), .downloadPath = file.string(), .followRedirects = true,
                       .redirectsStaySecure = true});
  EXPECT_TRUE(followed->succeeded()) << followed->error();
  EXPECT_EQ(ReadFile(file), "PK-content");

  auto away = Run({.url = Url("/away"), .downloadPath = (folder / "away.bin").string(), .followRedirects = true,
                   .redirectsStaySecure = true});
  EXPECT_FALSE(away->succeeded());
  // The target is refused before it is contacted, so the status is still that of the redirect
  // itself.
  EXPECT_EQ(away->status(), 302);
  EXPECT_EQ(away->error(), "Redirect to an insecure address refused");
  EXPECT_FALSE(fs::exists(folder / "away.bin"));

  server.ClearRequests();
  auto loop = Run({.url = Url("/loop"), .followRedirects = true, .redirectsStaySecure = true});
  EXPECT_EQ(loop->error(), "Too many redirects");
  EXPECT_EQ(server.Requests().size(), 6u) << "the first request and five redirects";
}

// Secure means https anywhere, or plain http to this device; loopback looks at the host alone, so
// the ftp address is loopback but not secure. The host must be parsed, not matched by prefix:
// 127.0.0.1.example.com is an ordinary name, and in the URL with two @ signs the host is what
// follows the last one.
TEST(UrlRules, SecureOrOnThisDevice) {
  struct Case {
    const char* url;
    bool secure, loopback;
  } cases[] = {
      {"https://backend.example/pkg.apk", true, false},
      {"HTTPS://backend.example/pkg.apk", true, false},
      {"http://backend.example/pkg.apk", false, false},
      {"http://127.0.0.1:8080/pkg.apk", true, true},
      {"http://127.1.2.3/pkg.apk", true, true},
      {"http://localhost/pkg.apk", true, true},
      {"http://[::1]:9/pkg.apk", true, true},
      {"http://127.0.0.1.example.com/pkg.apk", false, false},
      {"http://user@127.0.0.1@evil.example/pkg.apk", false, false},
      {"http://0x7f000001/pkg.apk", true, true},  // the transport reads it as 127.0.0.1
      {"file:///etc/passwd", false, false},
      {"ftp://127.0.0.1/pkg.apk", false, true},
      {"not an address", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(IsSecureOrLoopback(c.url), c.secure);
    EXPECT_EQ(IsLoopbackAddress(c.url), c.loopback);
  }
}

// A redirect that is not followed is no success; it names where it points.
TEST_F(WebClientTest, UnfollowedRedirectNamesItsTarget) {
  server.AddFault({.pathPrefix = "/moved", .status = 302, .body = "", .headers = {{"Location", Url("/there")}}});
  auto moved = Run({.url = Url("/moved")});
  EXPECT_FALSE(moved->succeeded());
  // A complete reply did arrive, so the transport is fine even though the request as a whole is no
  // success.
  EXPECT_TRUE(moved->transportOk());
  EXPECT_EQ(moved->status(), 302);
  EXPECT_EQ(moved->redirectUrl(), Url("/there"));
}

TEST_F(WebClientTest, ErrorStatusKeepsStatusAndBody) {
  auto missing = Run({.url = Url("/xr/api/v1/xr/auth/device/no-such-code")});
  EXPECT_TRUE(missing->isDone());
  EXPECT_FALSE(missing->succeeded());
  EXPECT_EQ(missing->status(), 404);
  // The error text is the status line as received, so it carries a reason phrase only when the
  // server sent one: compare the bare 418 below.
  EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
  EXPECT_EQ(missing->body(), R"({"success":false,"status":"unknown"})");

  // A scripted reply takes precedence over the server's normal answer for the same path, which
  // ReplyInMemory shows to be 200.
  server.AddFault({.method = "POST", .pathPrefix = "/xr/api", .status = 418, .body = "teapot"});
  auto odd = Run({.method = "POST", .url = Url("/xr/api/v1/xr/auth/device"), .body = "{}"});
  EXPECT_EQ(odd->status(), 418);
  EXPECT_EQ(odd->error(), "HTTP/1.1 418");
  EXPECT_EQ(odd->body(), "teapot");
}

// A redirect that is not followed is no success with an empty body: it names its target.
TEST_F(WebClientTest, ARedirectNotFollowedIsNoSuccess) {
  // The count of two covers the two requests for /moved below, one that stays at the redirect and
  // one that follows it.
  devserver::DevServer::Fault moved{.method = "GET", .pathPrefix = "/moved", .status = 302, .times = 2};
  moved.headers = {{"Location", "/xr/api/v1/xr/auth/device/elsewhere"}};
  server.AddFault(moved);
  auto kept = Run({.url = Url("/moved")});
  EXPECT_FALSE(kept->succeeded());
  EXPECT_TRUE(kept->transportOk());
  EXPECT_EQ(kept->status(), 302);
  EXPECT_EQ(kept->error(), "HTTP/1.1 302");
  // The Location header held only a path; it is reported resolved against the address of the
  // request.
  EXPECT_EQ(kept->redirectUrl(), Url("/xr/api/v1/xr/auth/device/elsewhere"));
  auto followed = Run({.url = Url("/moved"), .followRedirects = true});
  EXPECT_EQ(followed->status(), 404) << "followed to the target, which knows no such code";
  // The final reply is a 404 and not a redirect, so no target is left to report.
  EXPECT_EQ(followed->redirectUrl(), "");
}

TEST_F(WebClientTest, NoReplyGivesStatusZeroAndTheTransportsText) {
  // Starting a server and stopping it again gives an address that was just in use and now has no
  // listener, so the connection is refused.
  devserver::DevServer closed;
  closed.Start();
  const std::string refusedUrl = closed.hostUrl() + "/xr/api/v1/xr/auth/device";
  closed.Stop();
  // The 30 second delay is far beyond both the request's 0.2 second timeout and the ten seconds
  // that Run waits, so only the request's own timeout can finish it in time.
  server.AddFault({.pathPrefix = "/slow", .status = 200, .delaySeconds = 30});
  server.AddFault({.pathPrefix = "/drop", .closeWithoutReply = true});

  struct Case {
    WebRequestSpec spec;
    CURLcode expected;
  };
  const Case cases[] = {
      {{.url = refusedUrl}, CURLE_COULDNT_CONNECT},
      {{.url = Url("/slow"), .timeoutSeconds = 0.2}, CURLE_OPERATION_TIMEDOUT},
      {{.url = Url("/drop")}, CURLE_GOT_NOTHING},
      {{.url = "ftp://127.0.0.1/file"}, CURLE_UNSUPPORTED_PROTOCOL},
      {{.url = Url("/a\r\nX-Injected: 1")}, CURLE_URL_MALFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.url);
    auto request = Run(c.spec);
    ASSERT_TRUE(request->isDone());
    EXPECT_FALSE(request->succeeded());
    EXPECT_EQ(request->status(), 0);
    // error() holds libcurl's fixed text for the code, which makes it comparable; detail() only
    // has to say something.
    EXPECT_EQ(request->error(), curl_easy_strerror(c.expected));
    EXPECT_FALSE(request->detail().empty());
    EXPECT_EQ(request->body(), "");
  }
}

// A line break in a header value or in the method would end that line early and start another one
// in the request. Such input, like an empty name or method, is rejected inside Send, so the
// request is already done when it is returned, with no polling.
TEST_F(WebClientTest, RefusesHeadersAndMethodsThatWouldBreakTheRequest) {
  const WebRequestSpec cases[] = {
      {.url = Url("/x"), .headers = {{"X-Name", "a\r\nX-Injected: 1"}}},
      {.url = Url("/x"), .headers = {{"X-Name", "a\nb"}}},
      {.url = Url("/x"), .headers = {{"Bad Name", "a"}}},
      {.url = Url("/x"), .headers = {{"", "a"}}},
      {.method = "GET /other HTTP/1.1\r\nX:", .url = Url("/x")},
      {.method = "", .url = Url("/x")},
  };
  for (const WebRequestSpec& spec : cases) {
    SCOPED_TRACE(spec.method);
    auto request = client.Send(spec);
    EXPECT_TRUE(request->isDone());
    EXPECT_FALSE(request->succeeded());
    EXPECT_FALSE(request->error().empty());
  }
  // Settling gives anything wrongly queued a chance to go out before the server's record is
  // checked for being empty.
  client.Settle(1);
  EXPECT_EQ(client.InFlight(), 0u);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(WebClientTest, DownloadStreamsToTheFileAndLeavesNothingOnFailure) {
  std::string content;
  // Since 7 and 256 share no factor, the pattern runs through all 256 byte values, including NUL
  // and line breaks, so any text conversion on the way would show.
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 % 256);
  server.AddFault({.method = "GET", .pathPrefix = "/files/pack.bin", .status = 200, .body = content});
  const fs::path target = folder / "pack.bin";

  // The temporary stream closes at the end of this statement, so the old file is complete before
  // its permissions are opened up. The download must replace both its content and its mode.
  std::ofstream(target) << "an older file, open to others";
  fs::permissions(target, fs::perms::all);
  auto done = Run({.url = Url("/files/pack.bin"), .downloadPath = target.string()});
  EXPECT_TRUE(done->succeeded()) << done->error();
  EXPECT_EQ(ReadFile(target), content);
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write) << "private to the user";
  EXPECT_FALSE(fs::exists(target.string() + ".part"));
  EXPECT_EQ(done->body(), "");
  // The body stays empty for a download, but the byte count still covers what went to the file.
  EXPECT_EQ(done->bytesReceived(), content.size());

  const fs::path missing = folder / "missing.bin";
  // Nothing is scripted for this path, so the server's own 404 answers.
  auto failed = Run({.url = Url("/files/missing.bin"), .downloadPath = missing.string()});
  EXPECT_EQ(failed->status(), 404);
  EXPECT_FALSE(failed->succeeded());
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_FALSE(fs::exists(missing.string() + ".part"));
  EXPECT_NE(failed->body().find("not found"), std::string::npos);  // the error reply, not a file

  // Send is called directly to show that the failure is immediate. Missing parent folders are not
  // created.
  auto unopenable = client.Send({.url = Url("/files/pack.bin"), .downloadPath = (folder / "no/such/dir/f").string()});
  EXPECT_TRUE(unopenable->isDone());
  EXPECT_FALSE(unopenable->succeeded());
  EXPECT_EQ(unopenable->error(), "Cannot open download file");
}

// The bound applies to the age of each request, not to the outcome. After one second the late
// reply has arrived at about 0.3 seconds, while the hanging request has outlived the bound and is
// left in flight.
TEST_F(WebClientTest, SettleWaitsOnlyForRequestsYoungerThanTheBound) {
  server.AddFault({.pathPrefix = "/hang", .hang = true});
  server.AddFault({.pathPrefix = "/late", .status = 200, .body = "late", .delaySeconds = 0.3});
  auto hung = client.Send({.url = Url("/hang")});
  auto late = client.Send({.url = Url("/late")});

  client.Settle(1);
  EXPECT_TRUE(late->succeeded());
  EXPECT_EQ(late->body(), "late");
  EXPECT_FALSE(hung->isDone());
  EXPECT_EQ(client.InFlight(), 1u);

  server.Stop();  // closes the hanging request without a reply
  // The hanging request is about a second old, well under this bound, so Settle waits for it and
  // picks up the closed connection.
  client.Settle(10);
  EXPECT_TRUE(hung->isDone());
  EXPECT_EQ(hung->status(), 0);
  EXPECT_EQ(client.InFlight(), 0u);
}

TEST_F(WebClientTest, PollNeverWaitsAndDestroyingTheClientCancels) {
  server.AddFault({.pathPrefix = "/hang", .hang = true});
  std::shared_ptr<WebRequest> hung;
  {
    // The inner block ends the client's life while its request is still open. The shared pointer
    // outside keeps the request readable afterwards.
    WebClient shortLived;
    hung = shortLived.Send({.url = Url("/hang")});
    // The server never answers this path, so a Poll that waited for a reply would hang the test
    // here.
    for (int frame = 0; frame < 3; ++frame) shortLived.Poll();
    EXPECT_FALSE(hung->isDone());
  }
  // Destroying the client finishes the request as a failure, so a holder that watches isDone is
  // not left waiting forever.
  EXPECT_TRUE(hung->isDone());
  EXPECT_FALSE(hung->succeeded());
  EXPECT_EQ(hung->error(), "Request cancelled");
}

}  // namespace
}  // namespace engine
