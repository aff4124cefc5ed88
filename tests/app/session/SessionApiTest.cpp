/*
 * Runs the session API client against a development server and checks both ends: the replies as
 * the client parses them and the requests as the server recorded them. A client works for the
 * player whose PlayerScope is open, and sends that player's sync token. Await gives a call's
 * result and ErrorOf the text of its failure. Faults added to the server replace or hold back its
 * own replies, and the static path and body builders are checked directly.
 */
#include <gtest/gtest.h>

#include "app/session/TarvelSessionApi.h"
#include "platform/text/Strings.h"
#include "tests/app/session/SessionFixture.h"

using namespace engine;
using Tarvel::Auth::AuthSession;
using Tarvel::Net::TarvelSessionApi;

namespace {

// The base SetUp runs before the player is made. Api returns a client by value, so a test can
// change its base URL or time limit without touching another test.
struct SessionApiTest : SessionFixture {
  std::unique_ptr<Player> p;
  void SetUp() override {
    SessionFixture::SetUp();
    p = MakePlayer("api");
  }
  TarvelSessionApi Api() {
    PlayerScope s(*p);
    return TarvelSessionApi();
  }
};

}  // namespace

TEST_F(SessionApiTest, HostJoinRegisterReadAndEndAgainstTheBackEnd) {
  // Quotes and a backslash in the name test the JSON escaping: they must reach the server intact
  // in the join body checked below.
  SignIn(*p, "Ana \"Quote\" \\ Lee");
  PlayerScope s(*p);
  auto api = Api();
  std::string token = AuthSession::SyncToken();

  auto created = Await(*p, api.CreateSessionAsync("dynamic", "QEP \"A\" \\ B", "demo-dorvat-360-trench", 8, "", ""));
  ASSERT_TRUE(created && created->session);
  const auto session = *created->session;
  EXPECT_EQ(session.room_code.size(), 6u);
  EXPECT_EQ(session.mode, "dynamic");
  EXPECT_EQ(session.max_seats, 8);
  // A new session has no relay code. It stays empty until RegisterNetcodeAsync supplies one, so
  // the join below succeeds with an empty code too.
  EXPECT_TRUE(session.ugs_join_code.empty());

  // The code goes in as lower case, and the recorded body further down shows that it was sent in
  // its original form.
  auto join = Await(*p, api.JoinByRoomCodeAsync(engine::ToLower(session.room_code), ""));
  ASSERT_TRUE(join && join->success && join->session && join->netcode && join->livekit && join->scene_config);
  EXPECT_EQ(join->session->id, session.id);
  EXPECT_EQ(join->mode, "dynamic");
  EXPECT_TRUE(join->netcode->ugs_join_code.empty());
  EXPECT_FALSE(join->livekit->url.empty());
  EXPECT_FALSE(join->livekit->token.empty());
  EXPECT_EQ(join->scene_config->scenario_id, std::optional<std::string>("demo-dorvat-360-trench"));
  ASSERT_TRUE(join->scene_config->workplace);
  EXPECT_EQ(join->scene_config->workplace->template_, "trench_site");
  EXPECT_FALSE(join->scene_config->pins.empty());

  // The third argument, here the room code, goes out as lobby_name, and the last one as
  // ugs_session_id.
  auto registered = Await(*p, api.RegisterNetcodeAsync(session.id, "RELAY1", session.room_code, "mp-1"));
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->ugs_join_code, "RELAY1");
  EXPECT_TRUE(registered->host_ready);
  // The id and the room code in either case lead to the same session. These three reads are
  // requests 3 to 5 in the list below.
  for (const std::string& key : {session.id, session.room_code, engine::ToLower(session.room_code)}) {
    auto read = Await(*p, api.GetSessionAsync(key));
    ASSERT_TRUE(read) << key;
    EXPECT_EQ(read->ugs_join_code, "RELAY1");
    EXPECT_EQ(read->member_count, 1);
  }
  // From here on the session is closed, so both a join and a read must fail with 410.
  Await(*p, api.EndSessionAsync(session.id));

  EXPECT_EQ(ErrorOf(*p, api.JoinByRoomCodeAsync(session.room_code, "")),
            "POST /api/v1/xr/sessions/join: 410 HTTP/1.1 410 Gone {\"success\":false,\"error\":\"session_ended\"}");
  EXPECT_NE(ErrorOf(*p, api.GetSessionAsync(session.room_code)).find(": 410 "), std::string::npos);

  // What went over the wire, in order.
  auto reqs = RequestsTo("/api/v1/xr/sessions");
  // Create, join, register, three reads, end, then the refused join and the refused read make
  // nine. The indexes below depend on this order.
  ASSERT_EQ(reqs.size(), 9u);
  // The room code and template were passed empty, so their fields are left out.
  EXPECT_EQ(reqs[0].body,
            "{\"mode\":\"dynamic\",\"max_seats\":8,\"title\":\"QEP \\\"A\\\" \\\\ B\","
            "\"scenario_id\":\"demo-dorvat-360-trench\"}");
  EXPECT_EQ(reqs[1].path, "/xr/api/v1/xr/sessions/join");
  EXPECT_EQ(reqs[1].body, "{\"room_code\":\"" + session.room_code + "\",\"display_name\":\"Ana \\\"Quote\\\" \\\\ Lee\"}");
  EXPECT_EQ(reqs[2].path, "/xr/api/v1/xr/sessions/" + session.id + "/netcode");
  EXPECT_EQ(reqs[2].body, "{\"ugs_join_code\":\"RELAY1\",\"ugs_session_id\":\"mp-1\",\"lobby_name\":\"" +
                              session.room_code + "\"}");
  EXPECT_EQ(reqs[3].method, "GET");
  EXPECT_EQ(reqs[3].query, "sync_token=" + token);
  EXPECT_EQ(reqs[6].path, "/xr/api/v1/xr/sessions/" + session.id + "/end");
  EXPECT_EQ(reqs[6].body, "{}");
  // The token goes in the header of each request. The reads repeat it in the query, but a POST
  // must have no query at all.
  for (auto& r : reqs) {
    EXPECT_EQ(Header(r, "X-Tarvel-Token"), token) << r.path;
    if (r.method == "POST") {
      EXPECT_EQ(Header(r, "Content-Type"), "application/json");
      EXPECT_TRUE(r.query.empty());
    }
  }
}

TEST_F(SessionApiTest, BackEndRefusalsCarryStatusAndErrorWord) {
  SignIn(*p);
  PlayerScope s(*p);
  auto api = Api();
  auto created = Await(*p, api.CreateSessionAsync("dynamic", "", "", 1, "", " ab-12 cd "));
  ASSERT_TRUE(created && created->session);
  EXPECT_EQ(created->session->room_code, "AB12CD");  // the server keeps a requested code's letters and digits
  // The first player joins before the other one asks, so the session's one seat is gone.
  Await(*p, api.JoinByRoomCodeAsync("AB12CD", ""));

  // A second player is a second member: the one seat is taken.
  auto other = MakePlayer("other");
  SignIn(*other);
  {
    // Makes the other player current, so the client sends that player's token. When the block
    // ends, the first player is current again for the sign-out below.
    PlayerScope o(*other);
    auto otherApi = TarvelSessionApi();
    std::string full = ErrorOf(*other, otherApi.JoinByRoomCodeAsync("AB12CD", ""));
    EXPECT_EQ(full, "POST /api/v1/xr/sessions/join: 403 HTTP/1.1 403 Forbidden {\"success\":false,\"error\":\"session_full\"}");
    std::string unknown = ErrorOf(*other, otherApi.GetSessionAsync("ZZZZZZ"));
    // Finding the text at position 0 makes this a prefix check; the rest of the status line is
    // left open.
    EXPECT_EQ(unknown.rfind("GET /api/v1/xr/sessions/ZZZZZZ: 404 ", 0), 0u) << unknown;
    EXPECT_NE(unknown.find("unknown_session"), std::string::npos);
    // The read sends the token in its query, so the query must be kept out of the error text.
    EXPECT_EQ(unknown.find("sync_token"), std::string::npos);
  }

  // Signed out: neither the header nor the query goes out, and the server says 401.
  AuthSession::Clear();
  // Drops the earlier requests so that the list call is the one request counted below.
  server.ClearRequests();
  std::string refused = ErrorOf(*p, api.ListRoomsAsync());
  EXPECT_EQ(refused.rfind("GET /api/rooms: 401 ", 0), 0u) << refused;
  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_TRUE(reqs[0].query.empty());
  EXPECT_EQ(Header(reqs[0], "X-Tarvel-Token"), "");
}

TEST_F(SessionApiTest, CatalogueUrlsAndTokenQuery) {
  SignIn(*p);
  PlayerScope s(*p);
  auto api = Api();
  // Extra slashes at the end of the base must not reach the path: the server still sees
  // /xr/api/rooms.
  api.BaseUrl += "//";
  std::string token = AuthSession::SyncToken();
  server.ClearRequests();

  auto rooms = Await(*p, api.ListRoomsAsync());
  ASSERT_EQ(rooms.size(), 1u);
  EXPECT_EQ(rooms[0].id, "room-crane-1");
  // The id is trimmed, and an empty role is sent as worker.
  auto manifest = Await(*p, api.GetManifestAsync("  demo-crane-live ", ""));
  EXPECT_EQ(manifest.id, "demo-crane-live");
  ASSERT_TRUE(manifest.live);
  EXPECT_EQ(manifest.live->path, "live/crane-1");
  auto vod = Await(*p, api.ListScenariosAsync("worker", "  VOD "));
  ASSERT_FALSE(vod.empty());
  // Asking for vod also returns hybrid items, so both kinds are right here.
  for (auto& item : vod) EXPECT_TRUE(item.delivery == "vod" || item.delivery == "hybrid") << item.id;
  EXPECT_EQ(Await(*p, api.ListScenariosAsync("", "")).size(), 5u);

  auto reqs = server.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[0].path, "/xr/api/rooms");
  EXPECT_EQ(reqs[0].query, "sync_token=" + token);
  EXPECT_EQ(reqs[1].path, "/xr/api/scenarios/demo-crane-live/manifest");
  // The token is added after the call's own parameters with an ampersand; where there are none, it
  // is the whole query.
  EXPECT_EQ(reqs[1].query, "role=worker&sync_token=" + token);
  EXPECT_EQ(reqs[2].query, "audience=worker&mode=vod&sync_token=" + token);
  EXPECT_EQ(reqs[3].path, "/xr/api/scenarios");

  // A blank id fails before anything is sent, so the server's count stays at four.
  EXPECT_EQ(ErrorOf(*p, api.GetManifestAsync("  ", "worker")), "scenario id required");
  EXPECT_EQ(server.Requests().size(), 4u);
  Await(*p, api.EndSessionAsync("  "));  // nothing to end: no request
  EXPECT_EQ(server.Requests().size(), 4u);
}

TEST_F(SessionApiTest, ScenarioListPaths) {
  // Empty filters are left out of the query, and the mode is trimmed and put in lower case. The
  // last row shows why values are encoded: a raw ampersand in the audience would start a new
  // parameter.
  struct Case {
    std::string audience, mode, path;
  } cases[] = {
      {"", "", "/api/scenarios"},
      {"worker", "  VOD ", "/api/scenarios?audience=worker&mode=vod"},
      {"", "Live", "/api/scenarios?mode=live"},
      {"a b&c", "", "/api/scenarios?audience=a%20b%26c"},
  };
  for (auto& c : cases) EXPECT_EQ(TarvelSessionApi::ScenarioListPath(c.audience, c.mode), c.path);
}

TEST_F(SessionApiTest, RequestBodies) {
  PlayerScope s(*p);
  // The mode and the seats are written even when the mode is empty; the other fields appear when
  // they hold something.
  EXPECT_EQ(TarvelSessionApi::CreateBody("", 3, "", "", "", ""), "{\"mode\":\"\",\"max_seats\":3}");
  // The argument order differs from CreateSessionAsync: the room code comes third here and last
  // there.
  EXPECT_EQ(TarvelSessionApi::CreateBody("vod", 8, "AB12CD", "T", "sc", "tpl"),
            "{\"mode\":\"vod\",\"max_seats\":8,\"room_code\":\"AB12CD\",\"title\":\"T\",\"scenario_id\":\"sc\","
            "\"unity_template\":\"tpl\"}");
  // A control character cannot end the string early or break the JSON.
  EXPECT_EQ(TarvelSessionApi::CreateBody("d", 1, "", "a\nb", "", ""),
            "{\"mode\":\"d\",\"max_seats\":1,\"title\":\"a\\nb\"}");
  // No stored name and none given: the code alone, in upper case and not trimmed.
  EXPECT_EQ(TarvelSessionApi::JoinBody("ab12cd", ""), "{\"room_code\":\"AB12CD\"}");
  EXPECT_EQ(TarvelSessionApi::JoinBody(" ab ", ""), "{\"room_code\":\" AB \"}");
  // A stored name fills in when the caller gives none, and a given name wins over it.
  AuthSession::Store("a-token-long-enough", "c1", "Stored Name", "worker");
  EXPECT_EQ(TarvelSessionApi::JoinBody("x", ""), "{\"room_code\":\"X\",\"display_name\":\"Stored Name\"}");
  EXPECT_EQ(TarvelSessionApi::JoinBody("x", "Given"), "{\"room_code\":\"X\",\"display_name\":\"Given\"}");
}

TEST_F(SessionApiTest, UnreadableRepliesAndStalledRequests) {
  SignIn(*p);
  PlayerScope s(*p);
  auto api = Api();
  using Fault = devserver::DevServer::Fault;

  // The last field lets a fault act once, so the next request of the same kind meets the next
  // fault and not this one.
  server.AddFault(Fault{"GET", "/xr/api/v1/xr/sessions/", 200, "<html>oops</html>", 0, false, 1});
  std::string notJson = ErrorOf(*p, api.GetSessionAsync("ABCDEF"));
  EXPECT_NE(notJson.find("JSON"), std::string::npos) << notJson;

  // Valid JSON without a session is no error: the result is empty, and the caller has to check it.
  // An empty body does the same for a create, and a list reply without items gives an empty list.
  server.AddFault(Fault{"GET", "/xr/api/v1/xr/sessions/", 200, "{\"success\":true}", 0, false, 1});
  EXPECT_FALSE(Await(*p, api.GetSessionAsync("ABCDEF")));
  server.AddFault(Fault{"POST", "/xr/api/v1/xr/sessions", 200, "", 0, false, 1});
  EXPECT_FALSE(Await(*p, api.CreateSessionAsync("dynamic", "", "", 8, "", "")));
  server.AddFault(Fault{"GET", "/xr/api/scenarios", 200, "{}", 0, false, 1});
  EXPECT_TRUE(Await(*p, api.ListScenariosAsync("", "")).empty());

  // A request that never gets an answer ends at the transport's limit with the status 0.
  api.RequestTimeoutSeconds = 0.5;
  server.AddFault(Fault{"POST", "/xr/api/v1/xr/sessions/join", 500, "", 0, true, 1});
  std::string stalled = ErrorOf(*p, api.JoinByRoomCodeAsync("ABCDEF", ""));
  EXPECT_EQ(stalled.rfind("POST /api/v1/xr/sessions/join: 0 ", 0), 0u) << stalled;
  EXPECT_EQ(stalled.find(AuthSession::SyncToken()), std::string::npos);
}
