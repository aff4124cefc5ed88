#include "devserver/lib/DevServer.h"
#include "devserver/lib/MediaRoomServer.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <functional>
#include <set>
#include <regex>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include "devserver/lib/Random.h"
#include "devserver/lib/ReleaseRoutes.h"
#include "devserver/lib/Reply.h"
#include "devserver/lib/Sha256.h"
#include "platform/net/WebClient.h"
#include "platform/udp/Seal.h"

namespace devserver {
namespace {

constexpr const char* kStart = "/xr/api/v1/xr/auth/device";
constexpr const char* kApprove = "/xr/api/v1/dev/approve";
constexpr const char* kExpire = "/xr/api/v1/dev/expire";

struct Reply {
  long status = 0;
  std::string text;
  nlohmann::json json;  // discarded when the text is not JSON
  std::string error;
};

class DevServerTest : public ::testing::Test {
 public:
  void StartServer(Options options) {
    server = std::make_unique<DevServer>(std::move(options));
    server->Start();
  }

  std::shared_ptr<engine::WebRequest> Send(const std::string& method, const std::string& path, const std::string& body = {}) {
    return client.Send({.method = method, .url = server->hostUrl() + path, .body = body});
  }
  Reply Call(const std::string& method, const std::string& path, const std::string& body = {}) {
    auto request = Send(method, path, body);
    client.Settle(10);
    return {request->status(), request->body(), nlohmann::json::parse(request->body(), nullptr, false), request->error()};
  }
  nlohmann::json StartSignIn() {
    Reply reply = Call("POST", kStart, "{}");
    EXPECT_EQ(reply.status, 200);
    return reply.json;
  }
  std::string PollStatus(const nlohmann::json& started) {
    Reply reply = Call("GET", std::string(kStart) + "/" + started.value("device_code", ""));
    EXPECT_EQ(reply.status, 200);
    return reply.json.value("status", "");
  }
  static std::string ControlBody(const nlohmann::json& started) {
    return nlohmann::json{{"user_code", started["user_code"]}}.dump();
  }

  std::unique_ptr<DevServer> server;
  engine::WebClient client;  // after the server, so it goes first
};

bool AllIn(const std::string& text, std::string_view alphabet) {
  return text.find_first_not_of(alphabet) == std::string::npos;
}

// A release check is asked by every starting app: the package checksum it carries is worked
// out when the server starts, not again on each check.
TEST_F(DevServerTest, ReleaseChecksumsAreWorkedOutOnceNotOnEveryCheck) {
  StartServer({});
  const std::string expected = Sha256Hex(ReleaseRoutes::Payload(Options{}.vrRelease.packageBytes));
  const std::size_t before = Sha256HexCount();
  for (int check = 0; check < 4; ++check)
    for (const char* slug : {"vr", "workplace"}) {
      Reply reply = Call("GET", std::string("/api/v1/qep/") + slug + "/latest");
      ASSERT_EQ(reply.status, 200) << slug;
      EXPECT_EQ(reply.json["release"].value("sha256", ""), expected) << slug;
    }
  EXPECT_EQ(Sha256HexCount(), before) << "no checksum was worked out for a check";
}

TEST_F(DevServerTest, DeviceCodeIsApprovedThroughTheControlEndpoint) {
  StartServer({.autoApprove = 0});
  nlohmann::json started = StartSignIn();
  EXPECT_EQ(started["success"], true);
  const std::string deviceCode = started["device_code"];
  const std::string userCode = started["user_code"];
  EXPECT_GE(deviceCode.size(), 32u);
  EXPECT_TRUE(AllIn(deviceCode, kAlphanumeric));
  EXPECT_EQ(userCode.size(), 6u);
  EXPECT_TRUE(AllIn(userCode, kUnambiguous)) << userCode;
  EXPECT_EQ(started["interval"], 3);
  EXPECT_TRUE(std::regex_match(started["expires_at"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
  EXPECT_EQ(started["verification_url"].get<std::string>().rfind(server->hostUrl(), 0), 0u);
  EXPECT_NE(started["verification_url_complete"].get<std::string>().find(userCode), std::string::npos);
  EXPECT_NE(started["message"], "");

  nlohmann::json other = StartSignIn();
  EXPECT_NE(other["device_code"], started["device_code"]);
  EXPECT_NE(other["user_code"], started["user_code"]);

  EXPECT_EQ(PollStatus(started), "pending");
  EXPECT_EQ(PollStatus(started), "pending");
  Reply approved = Call("POST", kApprove, ControlBody(started));
  EXPECT_EQ(approved.status, 200);
  EXPECT_EQ(approved.json, nlohmann::json({{"success", true}}));

  Reply poll = Call("GET", std::string(kStart) + "/" + deviceCode);
  EXPECT_EQ(poll.json["status"], "approved");
  const std::string token = poll.json["sync_token"];
  EXPECT_GE(token.size(), 40u);
  EXPECT_EQ(poll.json["client_id"], "dev-learner-1");
  EXPECT_EQ(poll.json["name"], "Dev Learner");
  EXPECT_EQ(poll.json["role"], "worker");
  EXPECT_EQ(Call("GET", std::string(kStart) + "/" + deviceCode).json["sync_token"], token);
  EXPECT_EQ(PollStatus(other), "pending");
}

TEST_F(DevServerTest, AutoApprovesAtTheNthPoll) {
  StartServer({.autoApprove = 3, .learnerName = "Ada", .role = ""});
  nlohmann::json started = StartSignIn();
  EXPECT_EQ(PollStatus(started), "pending");
  EXPECT_EQ(PollStatus(started), "pending");
  Reply poll = Call("GET", std::string(kStart) + "/" + started["device_code"].get<std::string>());
  EXPECT_EQ(poll.json["status"], "approved");
  EXPECT_EQ(poll.json["name"], "Ada");
  EXPECT_EQ(poll.json["role"], "");
}

TEST_F(DevServerTest, CodesExpireAndThenCannotBeApproved) {
  struct Case {
    const char* name;
    Options options;
    std::vector<std::string> before;  // poll statuses before `act`
    std::function<void(DevServerTest&, const nlohmann::json&)> act;
    std::vector<std::string> after;
  };
  auto nothing = [](DevServerTest&, const nlohmann::json&) {};
  const Case cases[] = {
      {"after N polls", {.autoApprove = 0, .expireAfterPolls = 2}, {"pending", "expired", "expired"}, nothing, {}},
      {"before its auto-approval", {.autoApprove = 2, .expireAfterPolls = 2}, {"pending", "expired"}, nothing, {}},
      {"past its lifetime", {.autoApprove = 1, .codeLifetimeSeconds = 0}, {"expired"}, nothing, {}},
      {"by Expire", {.autoApprove = 0}, {"pending"},
       [](DevServerTest& test, const nlohmann::json& started) { EXPECT_TRUE(test.server->Expire(started["user_code"])); },
       {"expired"}},
      {"by the control endpoint", {.autoApprove = 0}, {},
       [](DevServerTest& test, const nlohmann::json& started) {
         EXPECT_EQ(test.Call("POST", kExpire, ControlBody(started)).status, 200);
       },
       {"expired"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartServer(c.options);
    nlohmann::json started = StartSignIn();
    for (const std::string& status : c.before) EXPECT_EQ(PollStatus(started), status);
    c.act(*this, started);
    for (const std::string& status : c.after) EXPECT_EQ(PollStatus(started), status);
    EXPECT_FALSE(server->Approve(started["user_code"]));
    EXPECT_EQ(Call("POST", kApprove, ControlBody(started)).status, 404);
    EXPECT_EQ(PollStatus(started), "expired");
  }
}

TEST_F(DevServerTest, UnknownCodesAndBadControlRequests) {
  StartServer({});
  struct Case {
    std::string method, path, body;
    long status;
    nlohmann::json reply;
  };
  const Case cases[] = {
      {"GET", std::string(kStart) + "/no-such-code", "", 404, {{"success", false}, {"status", "unknown"}}},
      {"POST", kApprove, R"({"user_code":"ZZZZZZ"})", 404, {{"success", false}}},
      {"POST", kExpire, R"({"user_code":"ZZZZZZ"})", 404, {{"success", false}}},
      {"POST", kApprove, "not json", 400, {{"success", false}, {"error", "user_code missing"}}},
      {"POST", kApprove, R"({"user_code":7})", 400, {{"success", false}, {"error", "user_code missing"}}},
      {"GET", "/xr/api/v1/nothing-here", "", 404, {{"success", false}, {"error", "not found"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
    Reply reply = Call(c.method, c.path, c.body);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.json, c.reply);
  }
}

TEST_F(DevServerTest, FaultsReplaceMatchingReplies) {
  StartServer({.autoApprove = 0});
  nlohmann::json started = StartSignIn();
  const std::string pollPath = std::string(kStart) + "/" + started["device_code"].get<std::string>();

  server->AddFault({.method = "POST", .pathPrefix = "/xr/api/v1/xr/auth", .status = 503, .body = "busy", .times = 1});
  server->AddFault({.method = "GET", .pathPrefix = kStart, .status = 500, .body = R"({"e":1})"});
  Reply faulted = Call("POST", kStart, "{}");
  EXPECT_EQ(faulted.status, 503);
  EXPECT_EQ(faulted.text, "busy");
  EXPECT_EQ(Call("POST", kStart, "{}").status, 200);  // that fault was for one reply only
  EXPECT_EQ(Call("GET", pollPath).status, 500);
  EXPECT_EQ(Call("GET", pollPath).status, 500);
  server->ClearFaults();
  EXPECT_EQ(Call("GET", pollPath).status, 200);

  server->AddFault({.pathPrefix = pollPath, .status = 0, .delaySeconds = 0.05, .times = 1});
  EXPECT_EQ(Call("GET", pollPath).json["status"], "pending");  // delayed, then the normal reply

  server->AddFault({.pathPrefix = kStart, .times = 1, .closeWithoutReply = true});
  Reply dropped = Call("POST", kStart, "{}");
  EXPECT_EQ(dropped.status, 0);
  EXPECT_FALSE(dropped.error.empty());
  EXPECT_EQ(Call("POST", kStart, "{}").status, 200);
}

TEST_F(DevServerTest, StopReleasesAHangingRequestAndStartServesAgain) {
  StartServer({});
  server->AddFault({.pathPrefix = kStart, .hang = true});
  auto hung = Send("POST", kStart, "{}");
  client.Settle(0.3);
  EXPECT_FALSE(hung->isDone());

  server->Stop();
  client.Settle(10);
  EXPECT_TRUE(hung->isDone());
  EXPECT_EQ(hung->status(), 0);

  server->ClearFaults();
  server->Start();
  EXPECT_EQ(Call("POST", kStart, "{}").status, 200);
}

TEST_F(DevServerTest, RecordsEveryRequestInOrder) {
  StartServer({});
  server->AddFault({.pathPrefix = "/dropped", .closeWithoutReply = true});
  client.Send({.url = server->hostUrl() + std::string(kStart) + "/abc?x=1&y=two%20words",
               .headers = {{"X-Tarvel-Token", "secret-token"}}});
  client.Settle(10);
  Call("POST", kStart, R"({"a":"b"})");
  Call("PUT", "/dropped/item", "payload");

  std::vector<RecordedRequest> requests = server->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, std::string(kStart) + "/abc");
  EXPECT_EQ(requests[0].query, "x=1&y=two%20words");
  EXPECT_NE(std::find(requests[0].headers.begin(), requests[0].headers.end(),
                      std::pair<std::string, std::string>("X-Tarvel-Token", "secret-token")),
            requests[0].headers.end());
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].body, R"({"a":"b"})");
  EXPECT_EQ(requests[1].query, "");
  EXPECT_EQ(requests[2].method, "PUT");
  EXPECT_EQ(requests[2].path, "/dropped/item");
  EXPECT_EQ(requests[2].body, "payload");

  server->ClearRequests();
  EXPECT_TRUE(server->Requests().empty());
}

// A join reply follows the session as it changes (members, the host's netcode, its end), its
// members in their order, each join with a grant of its own.
TEST(DevServer, JoinRepliesFollowTheSession) {
  Options options;
  options.issuedTokens = {{"host-token", "host"}, {"guest-token", "guest"}};
  DevServer server(std::move(options));
  server.Start();
  httplib::Client client(server.hostUrl());
  // One kept connection, so one worker, which remembers the last join it let in: each change
  // of the session must still show in the next join.
  client.set_keep_alive(true);
  auto post = [&](const std::string& token, const std::string& path, const nlohmann::json& body) {
    auto reply = client.Post(path, {{"X-Tarvel-Token", token}}, body.dump(), "application/json");
    return std::pair{reply ? reply->status : 0, reply ? nlohmann::ordered_json::parse(reply->body, nullptr, false)
                                                      : nlohmann::ordered_json()};
  };
  const std::string sessions = "/xr/api/v1/xr/sessions";
  auto [created, session] = post("host-token", sessions, {{"scenario_id", "demo-dorvat-360-trench"}});
  ASSERT_EQ(created, 200);
  const std::string code = session["session"]["room_code"];
  const std::string id = session["session"]["id"];

  auto [status, first] = post("host-token", sessions + "/join", {{"room_code", code}});
  ASSERT_EQ(status, 200);
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"success", "session", "mode", "netcode", "livekit", "scene_config"}));
  keys.clear();
  for (const auto& [key, value] : first["livekit"].items()) keys.push_back(value.is_string() && !value.get<std::string>().empty() ? key : "");
  EXPECT_EQ(keys, (std::vector<std::string>{"url", "token", "room", "identity", "expires_at"}));
  EXPECT_EQ(first["session"]["member_count"], 1);
  EXPECT_EQ(first["netcode"]["host_ready"], false);
  EXPECT_EQ(first["livekit"]["room"], "tq-" + code);
  EXPECT_EQ(first["scene_config"]["scenario_id"], "demo-dorvat-360-trench");
  EXPECT_EQ(first["scene_config"].dump().find("{media}"), std::string::npos) << "media links placed";

  auto again = post("host-token", sessions + "/join", {{"room_code", code}}).second;
  EXPECT_EQ(again["session"]["member_count"], 1);
  EXPECT_NE(again["livekit"]["token"], first["livekit"]["token"]);

  ASSERT_EQ(post("host-token", sessions + "/" + id + "/netcode", {{"ugs_join_code", "J0IN"}}).first, 200);
  auto guest = post("guest-token", sessions + "/join", {{"room_code", code}}).second;
  EXPECT_EQ(guest["session"]["member_count"], 2);
  EXPECT_EQ(guest["session"]["host_ready"], true);
  EXPECT_EQ(guest["netcode"]["ugs_join_code"], "J0IN");
  EXPECT_EQ(guest["netcode"]["host_ready"], true);
  auto host = post("host-token", sessions + "/join", {{"room_code", code}}).second;
  EXPECT_EQ(host["session"]["member_count"], 2);
  EXPECT_EQ(host["netcode"]["ugs_join_code"], "J0IN");
  host = post("host-token", sessions + "/join", {{"room_code", code}}).second;
  EXPECT_EQ(host["session"]["member_count"], 2);
  // A re-host of the code takes it over: the next join enters the new session.
  auto [rehosted, newer] = post("guest-token", sessions, {{"room_code", code}});
  ASSERT_EQ(rehosted, 200);
  host = post("host-token", sessions + "/join", {{"room_code", code}}).second;
  EXPECT_EQ(host["session"]["id"], newer["session"]["id"]);
  EXPECT_EQ(host["session"]["member_count"], 1);

  EXPECT_EQ(post("guest-token", sessions + "/join", {{"room_code", "NOSUCH"}}).first, 404);
  ASSERT_EQ(post("host-token", sessions + "/" + id + "/end", nlohmann::json::object()).first, 200);
  ASSERT_EQ(post("guest-token", sessions + "/" + newer["session"]["id"].get<std::string>() + "/end", nlohmann::json::object()).first, 200);
  EXPECT_EQ(post("host-token", sessions + "/join", {{"room_code", code}}).first, 410);
  EXPECT_EQ(post("guest-token", sessions + "/join", {{"room_code", code}}).first, 410);
  server.Stop();
}

// A worker remembers the last token it found. On one kept connection (so one worker) every token
// is still checked against the table as it stands: another token, a forged one, one signed in
// meanwhile, and the first again.
TEST(DevServer, EachTokenOnAKeptConnectionIsCheckedAnew) {
  Options options;
  options.autoApprove = 1;
  options.learnerPerCode = true;
  options.issuedTokens = {{"first-token", "first"}};
  DevServer server(std::move(options));
  server.Start();
  httplib::Client client(server.hostUrl());
  client.set_keep_alive(true);
  std::set<int> ports;  // the client's end of its connection after each request: one throughout
  auto seen = [&] {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(client.socket(), reinterpret_cast<sockaddr*>(&address), &length) == 0) ports.insert(ntohs(address.sin_port));
  };
  auto rooms = [&](const std::string& token) {
    auto reply = client.Get("/xr/api/rooms", {{"X-Tarvel-Token", token}});
    seen();
    return reply ? reply->status : 0;
  };
  auto owner = [&](const std::string& token) {
    auto reply = client.Post("/xr/api/v1/xr/sessions", {{"X-Tarvel-Token", token}}, "{}", "application/json");
    seen();
    return reply ? nlohmann::json::parse(reply->body, nullptr, false)["session"].value("host_client_id", "") : "";
  };
  EXPECT_EQ(rooms("first-token"), 200);
  EXPECT_EQ(rooms("first-tokenx"), 401);
  EXPECT_EQ(rooms("x"), 401);
  EXPECT_EQ(owner("first-token"), "first");

  auto started = client.Post(kStart, "{}", "application/json");
  ASSERT_TRUE(started);
  const std::string deviceCode = nlohmann::json::parse(started->body).value("device_code", "");
  auto polled = client.Get(std::string(kStart) + "/" + deviceCode);
  ASSERT_TRUE(polled);
  const auto approved = nlohmann::json::parse(polled->body);
  ASSERT_EQ(approved.value("status", ""), "approved");
  const std::string second = approved.value("sync_token", "");
  EXPECT_EQ(rooms(second), 200);
  EXPECT_EQ(owner(second), approved.value("client_id", ""));
  EXPECT_EQ(owner("first-token"), "first");
  EXPECT_EQ(rooms(second + "x"), 401);

  EXPECT_EQ(ports.size(), 1u);
  client.stop();
  server.Stop();
}

// Reply text written by hand quotes strings as the JSON library does.
TEST(DevServer, JsonTextIsQuotedAsTheJsonLibraryQuotesIt) {
  for (const std::string& text : {std::string(), std::string("tq-ABC123"), std::string("a\"b\\c/d"),
                                 std::string("\b\f\n\r\t"), std::string("\x01\x1f\x7f", 3), std::string("\0x", 2),
                                 std::string("Zo\xc3\xab \xe2\x80\x94 \xf0\x9f\x99\x82")}) {
    std::string quoted;
    AppendJsonText(quoted, text);
    EXPECT_EQ(quoted, nlohmann::json(text).dump());
  }
  // Long texts are scanned a word at a time: a character to escape at any place of a word, next
  // to bytes just above the escaped range (space, 0x7f, UTF-8) that must pass as they are.
  const std::string plain = "a Ã«" "bcd efghâijk";
  for (const char special : {'"', '\\', '\n', '\x01', '\x1f', '\0'}) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      if (at < plain.size() && (static_cast<unsigned char>(plain[at]) & 0xC0) == 0x80) continue;  // inside a character
      std::string text = plain;
      text.insert(at, 1, special);
      std::string quoted = "kept";
      AppendJsonText(quoted, text);
      EXPECT_EQ(quoted, "kept" + nlohmann::json(text).dump()) << "at " << at;
    }
  }
}

// Media-room grants admit into their own room until they expire; past the cap of live grants
// the oldest go, and those minted last still admit after a great many have gone before them.
TEST(DevServer, MediaRoomGrantsLiveUntilTheyExpireOrTheOldestMakeRoom) {
  MediaRoomServer rooms;
  const std::uint8_t challenge[32] = {7};
  auto admit = [&](const MediaRoomServer::Grant& grant, const std::string& room) {
    // "mr1.ID.SECRET.KEY"
    const std::size_t a = grant.token.find('.'), b = grant.token.find('.', a + 1), c = grant.token.find('.', b + 1);
    const std::string secret = engine::udp::FromHex(grant.token.substr(b + 1, c - b - 1)).value_or("");
    return rooms.Admit(grant.token.substr(a + 1, b - a - 1) + "@" + room, challenge,
                       engine::udp::Tag(secret, challenge, sizeof challenge));
  };
  const auto first = rooms.Mint("tq-AAAAAA", "first");
  EXPECT_TRUE(admit(first, "tq-AAAAAA").ok);
  EXPECT_EQ(admit(first, "tq-BBBBBB").refusal, "token was not issued for this room");
  const auto expired = rooms.Mint("tq-AAAAAA", "brief", 0);
  EXPECT_EQ(admit(expired, "tq-AAAAAA").refusal, "token expired");

  std::vector<MediaRoomServer::Grant> latest;
  constexpr int kMints = 130'000, kLatest = 4'000;  // well past the cap of 100,000 live grants
  for (int i = 0; i < kMints; ++i) {
    auto grant = rooms.Mint("tq-AAAAAA", "w" + std::to_string(i));
    if (i >= kMints - kLatest) latest.push_back(std::move(grant));
  }
  EXPECT_EQ(admit(first, "tq-AAAAAA").refusal, "token unknown");
  EXPECT_EQ(admit(expired, "tq-AAAAAA").refusal, "token unknown");
  for (const auto& grant : latest) {
    const auto admitted = admit(grant, "tq-AAAAAA");
    ASSERT_TRUE(admitted.ok) << grant.identity << ": " << admitted.refusal;
    ASSERT_EQ(admitted.label, grant.identity);
  }
}

TEST(DevServer, ListensOnLoopbackOnly) {
  DevServer server;
  server.Start();
  EXPECT_GT(server.port(), 0);
  EXPECT_EQ(server.hostUrl(), "http://127.0.0.1:" + std::to_string(server.port()));
  DevServer samePort({.port = server.port()});
  EXPECT_THROW(samePort.Start(), std::runtime_error);
}

}  // namespace
}  // namespace devserver
