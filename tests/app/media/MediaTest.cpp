/*
 * Runs the media-room voice and the headset cast against a dev server inside the test, and at the
 * end a media room by itself. A cast starts on the server, gets a room through the voice,
 * publishes the camera into it and sends poses; the tests read the result from the components,
 * from their status texts and from the server's own records. Voice and cast share one room
 * connection, so a voice that already holds a room carries the cast there. The framework's voice
 * chat is off while that connection stands and on again when it fails or ends. Starting and
 * stopping take frames to finish, so results are waited for by stepping the player.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "app/media/TarvelCastPublisher.h"
#include "app/media/TarvelLiveKitVoice.h"
#include "app/multiplayer/NetworkManagerVRMultiplayer.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/session/TarvelSessionBridge.h"
#include "devserver/lib/CastRoutes.h"
#include "devserver/lib/MediaRoomServer.h"
#include "platform/graphics/Camera.h"
#include "platform/mediaroom/MediaRoom.h"
#include "platform/render/Texture.h"
#include "platform/services/Permissions.h"
#include "platform/text/Strings.h"
#include "tests/app/session/SessionFixture.h"

using namespace engine;
using Tarvel::Cast::TarvelCastPublisher;
using Tarvel::Voice::TarvelLiveKitVoice;
using Fault = devserver::DevServer::Fault;

namespace {

// Lobby() has to be called before anything else here is used: it creates the player, loads the
// scene and fills the two handles. The status texts are gathered in order, so a test can also ask
// for one that has since been replaced.
struct MediaTest : SessionFixture {
  std::unique_ptr<Player> player;
  Ref<TarvelLiveKitVoice> voice;
  Ref<TarvelCastPublisher> cast;
  std::vector<std::string> voiceTexts, castTexts;

  // The lobby as the app places it: the framework's voice chat, the bridge, the media-room voice
  // and a publisher, signed in first.
  void Lobby(bool autoStart) {
    auto o = testing_support::TestOptions("media");
    // The server's address goes into the settings before the player is made, so that the app talks
    // to this test's server from its first request.
    o.settings["backend_host"] = server.hostUrl();
    // The scene is built when it is loaded, after this function has moved on, so autoStart is
    // captured by value.
    o.scenes.emplace_back("Lobby", [autoStart] {
      XRMultiplayer::PlaceMultiplayerCore();
      GameObject* cam = GameObject::Create("Main Camera");
      cam->tag = "MainCamera";
      cam->AddComponent<Camera>();
      GameObject::Create("TarvelSessionBridge")->AddComponent<Tarvel::Net::TarvelSessionBridge>();
      GameObject::Create("TarvelLiveKitVoice")->AddComponent<TarvelLiveKitVoice>();
      auto* p = GameObject::Create("TarvelCastPublisher")->AddComponent<TarvelCastPublisher>();
      p->autoStartOnWorkplaceEntry = autoStart;
    });
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
    // Granted up front, so that publishing the microphone does not wait for a permission answer.
    android::Permissions::For(*player).Grant(android::kRecordAudio);
    SignIn(*player);
    PlayerScope s(*player);
    player->LoadScene("Lobby");
    player->Step();
    voice = Ref(FindObjectOfType<TarvelLiveKitVoice>());
    cast = Ref(FindObjectOfType<TarvelCastPublisher>());
    ASSERT_TRUE(voice && cast);
    // Attached after the first step: a text sent during that step is not recorded.
    voice->onStatus.AddListener([this](const std::string& t) { voiceTexts.push_back(t); });
    cast->onStatus.AddListener([this](const std::string& t) { castTexts.push_back(t); });
  }
  bool Run(const std::function<bool()>& until, double seconds = 30) { return player->RunUntil(until, seconds); }
  // Compares the beginning, because many texts go on with an address or a room name that changes
  // from run to run.
  static bool Has(const std::vector<std::string>& texts, const std::string& start) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return StartsWith(t, start); });
  }
  // Counts the requests of one method whose path contains the part given, over the whole test;
  // there is no reset.
  int Count(const std::string& method, const std::string& pathPart) const {
    int n = 0;
    for (const auto& r : server.Requests())
      if (r.method == method && r.path.find(pathPart) != std::string::npos) ++n;
    return n;
  }
  XRMultiplayer::VoiceChatManager* Chat() { return FindObjectOfType<XRMultiplayer::VoiceChatManager>(); }
};

TEST_F(MediaTest, LobbyCastOpensItsOwnRoomPublishesTheCameraAndTheUsersStopHolds) {
  Lobby(true);
  PlayerScope s(*player);
  ASSERT_TRUE(Run([&] { return Has(castTexts, "Headset video live \xC2\xB7 monitor "); }));
  EXPECT_TRUE(Has(castTexts, "Starting workplace cast for monitor"));
  const std::string monitor = server.hostUrl() + "/qep/tarvel/cast";
  EXPECT_EQ(cast->MonitorUrl(), monitor + "?cast=" + cast->CastId());
  // No workplace: the cast asked for a room of its own; the voice joined it with the microphone.
  EXPECT_EQ(voice->ConnectedRoom(), "cast-" + cast->CastId());
  EXPECT_TRUE(voice->IsMicPublished() && voice->IsVideoPublished());
  // Two voices at once would double the sound, so the framework's chat is off while the room has
  // the microphone.
  EXPECT_FALSE(Chat()->enabled());
  EXPECT_EQ(Count("GET", "/publisher-token"), 1);
  EXPECT_EQ(Count("POST", "/video"), 1);
  ASSERT_NE(cast->CastCamera(), nullptr);
  ASSERT_TRUE(cast->CastCamera()->targetTexture);
  // The cast draws into a target of its own, 960x540, apart from what the headset shows.
  EXPECT_EQ(cast->CastCamera()->targetTexture->width(), 960);
  EXPECT_EQ(cast->CastCamera()->targetTexture->height(), 540);
  // The start body of a lobby cast, and poses that name the cast's room.
  devserver::CastRoutes::Cast held;
  ASSERT_TRUE(server.casts().Find(cast->CastId(), held));
  EXPECT_EQ(held.scenarioId, "dynamic-workplace");
  // Find fills "held" anew at each check, so the pose count grows while the player steps; the pose
  // read below is the one from the last look.
  ASSERT_TRUE(Run([&] { return server.casts().Find(cast->CastId(), held) && held.poses >= 3; }));
  EXPECT_EQ(held.pose["extra"]["livekit_room"], "cast-" + cast->CastId());
  EXPECT_EQ(held.pose["extra"]["mode"], "dynamic");
  ASSERT_TRUE(Run([&] { return server.mediaRooms().LatestStill("cast-" + cast->CastId(), "").has_value(); }));

  // Kept as a copy, since the next StartCast gives the publisher another id.
  const std::string id = cast->CastId();
  cast->StopCast();
  // StopCast returns before the server has been told; the checks below hold once the publisher is
  // no longer busy.
  ASSERT_TRUE(Run([&] { return !cast->IsBusy(); }));
  EXPECT_FALSE(cast->IsCasting());
  EXPECT_EQ(cast->CastCamera(), nullptr);
  EXPECT_EQ(cast->LastStatus(), "Cast ended \xE2\x80\x94 tap Cast to start again \xC2\xB7 " + monitor);
  EXPECT_TRUE(server.casts().Find(id, held) && held.status == "ended");
  // Stopping the cast leaves the voice in the room it holds.
  EXPECT_TRUE(voice->IsConnected());
  EXPECT_FALSE(voice->IsVideoPublished());

  cast->StartCast();
  ASSERT_TRUE(Run([&] { return cast->IsCasting() && voice->IsVideoPublished(); }));
  EXPECT_NE(cast->CastId(), id);
  // The voice already holds a room: the new cast publishes into it and fetches no token.
  EXPECT_EQ(Count("GET", "/publisher-token"), 1);
}

TEST_F(MediaTest, AFailedTokenCallLeavesAPoseOnlyCast) {
  // Aimed at GET alone, so the POST that starts the cast goes through and the token call is what
  // fails. It is in place before the lobby exists, so no call can slip past it.
  Fault f;
  f.method = "GET";
  f.pathPrefix = "/xr/api/casts/";
  f.status = 503;
  f.body = "{\"error\":\"down\"}";
  server.AddFault(f);
  Lobby(false);
  PlayerScope s(*player);
  cast->StartCast();
  ASSERT_TRUE(Run([&] { return Has(castTexts, "LiveKit not ready"); }, 40));
  EXPECT_TRUE(Has(castTexts, "Cast video room: GET /api/casts/"));
  EXPECT_EQ(cast->LastStatus(), "LiveKit not ready \xE2\x80\x94 pose cast only \xC2\xB7 Host/Join or retry Cast");
  // Losing the video does not end the cast: poses go on being sent, the voice stays unconnected
  // and the framework's chat keeps working.
  EXPECT_TRUE(cast->IsCasting());
  EXPECT_FALSE(voice->IsConnected());
  EXPECT_TRUE(Chat()->enabled());
}

TEST_F(MediaTest, ARoomAdmitsOnlyATokenMintedForIt) {
  Lobby(false);
  PlayerScope s(*player);
  // One valid grant serves the whole table; the cases change the room, the token or the address
  // around it.
  auto grant = server.mediaRooms().Mint("tq-AAAAAA", "intruder");
  struct Case {
    std::string url, token, room;
  } cases[] = {
      {grant.url, grant.token, "tq-BBBBBB"},                  // another room's token
      {grant.url, "mr1.nosuch." + std::string(64, '0') + "." + std::string(64, '0'), "tq-AAAAAA"},
      {"udp://127.0.0.1:1", grant.token, "tq-AAAAAA"},        // nobody answers
      {"https://elsewhere", grant.token, "tq-AAAAAA"},
  };
  for (const Case& c : cases) {
    // Cleared each time, so that a case has to produce its own failure text and cannot pass on the
    // one before.
    voiceTexts.clear();
    voice->Connect(c.url, c.token, c.room);
    ASSERT_TRUE(Run([&] { return !voice->IsBusy(); }, 30)) << c.room;
    EXPECT_FALSE(voice->IsConnected()) << c.url << " " << c.room;
    EXPECT_TRUE(Has(voiceTexts, "LiveKit connect failed")) << c.url << " " << c.room;
    // A failed connect must not cost the user the voice they had.
    EXPECT_TRUE(Chat()->enabled());
  }
  // The same grant with its own room is accepted, so the failures above came from the values
  // changed, and they have not left the voice unable to connect.
  voice->Connect(grant.url, grant.token, "tq-AAAAAA");
  ASSERT_TRUE(Run([&] { return voice->IsMicPublished(); }));
  EXPECT_EQ(voice->LastStatus(), "Voice live in tq-AAAAAA");
  // The server lists the member under the identity the token was minted for.
  EXPECT_EQ(server.mediaRooms().Members("tq-AAAAAA"), std::vector<std::string>{"intruder"});
}

TEST_F(MediaTest, AStopDuringTheVideoPublishLeavesNoTrackAndNoCamera) {
  Lobby(false);
  PlayerScope s(*player);
  cast->StartCast();
  // Stops at the delicate moment: the publish has begun but has not finished, so its completion is
  // still to come when the cast ends.
  ASSERT_TRUE(Run([&] { return Has(voiceTexts, "Publishing headset video"); }));
  cast->StopCast();
  // Plenty of frames for the late completion to arrive; were it not dropped, it would bring back
  // the track or the camera.
  for (int i = 0; i < 120; ++i) player->Step();
  EXPECT_FALSE(cast->IsCasting());
  EXPECT_FALSE(voice->IsVideoPublished());
  // The room itself stays, because the voice holds it; the checks below ask the room directly, not
  // just the voice's own flags.
  ASSERT_NE(voice->ActiveRoom(), nullptr);
  EXPECT_FALSE(voice->ActiveRoom()->videoPublished());
  EXPECT_EQ(voice->ActiveRoom()->stillsSent(), 0u);
  EXPECT_EQ(cast->CastCamera(), nullptr);
  EXPECT_EQ(FindObjectOfType<Camera>(true) != nullptr, true);  // the head camera stays
}

TEST_F(MediaTest, AVoiceInAWorkplaceRoomCarriesTheCastAndMutingKeepsTheTrack) {
  Lobby(false);
  PlayerScope s(*player);
  voice->SetMuted(true);  // no track yet: nothing happens
  EXPECT_TRUE(voiceTexts.empty());
  auto grant = server.mediaRooms().Mint("tq-WORK01", Tarvel::Auth::AuthSession::ClientId() + "-w");
  voice->Connect(grant.url, grant.token, grant.room);
  // Called with the first attempt still running. The single "Init platform audio" text counted
  // below shows that no second attempt began.
  voice->Connect(grant.url, grant.token, grant.room);  // ignored while the first runs
  ASSERT_TRUE(Run([&] { return voice->IsMicPublished(); }));
  EXPECT_EQ(std::count(voiceTexts.begin(), voiceTexts.end(), "Init platform audio\xE2\x80\xA6"), 1);
  EXPECT_FALSE(Chat()->enabled());
  voice->SetMuted(true);
  EXPECT_EQ(voice->LastStatus(), "Mic muted");
  // Muted is not unpublished: the track stays, so speaking again does not need a new publish.
  EXPECT_TRUE(voice->IsMicPublished());

  cast->StartCast();
  ASSERT_TRUE(Run([&] { return Has(castTexts, "Headset video live \xC2\xB7 monitor "); }));
  // The voice already has a room, so the cast asks for no token and its video goes to the
  // workplace's room.
  EXPECT_EQ(Count("GET", "/publisher-token"), 0);
  EXPECT_EQ(voice->ConnectedRoom(), "tq-WORK01");
  // The cast asking again into the held room is told so and moves nothing.
  auto again = voice->ConnectForCast("udp://127.0.0.1:9", "x", "cast-other");
  EXPECT_TRUE(Run([&] { return again.IsCompleted(); }));
  EXPECT_EQ(voice->LastStatus(), "LiveKit already in tq-WORK01 \xE2\x80\x94 cast video uses this room");

  voice->Disconnect();
  EXPECT_FALSE(voice->IsConnected() || voice->IsVideoPublished());
  // Leaving the room hands the voice back to the framework's chat.
  EXPECT_TRUE(Chat()->enabled());
}

TEST_F(MediaTest, PoseAnglesAndNumbers) {
  Lobby(false);
  PlayerScope s(*player);
  // Pitch 350 is ten degrees the other way, so lat is written as 350 - 360 = -10, while heading
  // 350 stays as lon 350.
  Camera::main()->transform().set_eulerAngles({350, 350, 0});
  std::string body = cast->PoseBody();
  // The commas are part of the search, so that "-10" cannot match the start of a longer number.
  EXPECT_NE(body.find("\"lon\":350,\"lat\":-10,"), std::string::npos) << body;
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0, "0"}, {-0.0001, "0"}, {12.34567, "12.346"}, {350, "350"}, {-10.5, "-10.5"}};
  // At most three decimals and no trailing zeros: 12.34567 becomes "12.346", and -0.0001 rounds to
  // "0" without a minus sign.
  for (const Case& c : cases) EXPECT_EQ(TarvelCastPublisher::Number(c.value), c.text) << c.value;
}

}  // namespace

namespace {

// Stills are encoded off the frame loop, one at a time: one due while the last is still being
// encoded is dropped, none waits behind it, and those sent arrive in the order grabbed. A room
// that goes while an encode runs takes it down with it.
TEST(MediaRoomStills, AStillDueDuringASlowEncodeIsDroppedNotQueued) {
  devserver::MediaRoomServer rooms;
  rooms.Start(0);
  auto o = testing_support::TestOptions("stills");
  o.simulatedClock = false;  // encodes run beside the frames as they do in the app
  auto player = testing_support::MakePlayer(std::move(o));
  player->Boot();
  PlayerScope scope(*player);
  auto room = std::make_unique<mediaroom::MediaRoom>(*player);
  const auto grant = rooms.Mint("stills", "host");
  std::string error;
  ASSERT_TRUE(room->Connect(grant.url, grant.token, "stills", &error)) << error;
  // Drives player and room together in real time until the condition holds, and gives false once
  // the time is up. Both calls are needed on each turn, since the room is not one of the player's
  // components here.
  auto pump = [&](double seconds, const std::function<bool()>& until) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      player->Step();
      room->Pump();
      if (until()) return true;
      // A short rest leaves processor time to the encode that runs beside this loop.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  };
  ASSERT_TRUE(pump(10, [&] { return room->state() == mediaroom::MediaRoom::State::Connected; }))
      << static_cast<int>(room->state()) << " " << room->error() << " " << grant.url;
  // A big noisy picture: its encode spans many frames at the highest still rate (at a low
  // quality, so the still is small enough to send).
  Texture2D noise(2048, 2048, TextureFormat::RGB24, false);
  std::vector<Color32> pixels(2048u * 2048u);
  // A fixed seed gives the same noise on each run, so the size of the still does not vary.
  std::uint32_t seed = 1;
  for (Color32& p : pixels) {
    // Unsigned arithmetic wraps at 32 bits by definition. From seed 1 the first value is
    // 1015568748, whose upper bytes make the pixel (60, 136, 89). The lowest byte is left out
    // because the low bits of such a sequence repeat after a short run.
    seed = seed * 1664525u + 1013904223u;
    p = {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16), static_cast<std::uint8_t>(seed >> 8), 255};
  }
  ASSERT_TRUE(noise.SetPixels32(pixels));
  int grabs = 0;
  room->PublishVideo("cam", [&](Texture2D& out) {
    out = noise;
    ++grabs;
    return true;
  }, 20, /*quality=*/5);
  // The result is not looked at here: if time runs out, the two checks below say which count fell
  // short.
  pump(30, [&] { return room->stillsSent() >= 3 && room->stillsDropped() >= 3; });
  EXPECT_GE(room->stillsSent(), 3u);
  EXPECT_GE(room->stillsDropped(), 3u);
  // A dropped still is not even grabbed: with three or more dropped, the grabs exceed the stills
  // sent by one at most, the one being encoded.
  EXPECT_LE(static_cast<std::uint64_t>(grabs) - room->stillsSent(), 1u) << "at most one still on its way";
  ASSERT_TRUE(pump(10, [&] {
    auto still = rooms.LatestStill("stills", "host");
    return still && still->count >= room->stillsSent();
  })) << room->stillsSent() << " " << (rooms.LatestStill("stills", "host") ? rooms.LatestStill("stills", "host")->count : 0)
      << " " << grabs;
  // Gone while an encode of the next still runs.
  ASSERT_TRUE(pump(10, [&] { return static_cast<std::uint64_t>(grabs) > room->stillsSent(); }));
  // The wait above ended with one grab not yet sent, so its encode can still be running when the
  // room is destroyed; the test passes if that ends without a crash or a hang.
  room.reset();
}

}  // namespace
