#pragma once
// A lobby-like scene against an in-process dev back end that serves the scenario media (made once
// per test program with the ffmpeg program): a main camera at eye height, the session bridge, the
// scene-mode controller, a lobby board that records what it is asked, and lobby dressing that a
// plate workplace hides. A signed-in worker, on the simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/app/AppShaders.h"
#include "app/session/TarvelSessionApi.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TqWireRecords.h"
#include "app/shared/TarvelLobbyBoardCalls.h"
#include "app/signin/AuthSession.h"
#include "app/signin/TarvelApiClient.h"
#include "app/workplace/TarvelSceneModeController.h"
#include "devserver/lib/DevServer.h"
#include "devserver/lib/ScenarioMedia.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/json/Json.h"
#include "platform/text/Strings.h"
#include "tests/support/TestPlayer.h"

namespace workplace_tests {

struct RecordingBoard : Tarvel::UI::TarvelLobbyBoardCalls {
  std::vector<std::string> calls;
  void ReportWorkplaceLoad(const std::string& message, float) override { calls.push_back("load " + message); }
  void PresentScenario() override { calls.push_back("present"); }
  void ClearWorkplaceLoad() override { calls.push_back("clear"); }
  void NotifyWorkplaceFailed(const std::string& message) override { calls.push_back("failed " + message); }
};

// The lobby objects a plate workplace hides, as the lobby scene names them.
inline const std::vector<std::string> kLobbyDressing = {"TQ_WorkplaceFloor", "RailN", "TQ_LobbyTable",
                                                        "NetworkInteractables", "Pad_Mentor", "TQ_GrabCube_1"};

struct ScenarioFixture : ::testing::Test {
  static inline std::filesystem::path media;
  // More files the server serves under /media/, for suites that set them before their tests.
  static inline std::map<std::string, std::string> extraMedia;
  static inline bool mediaMade = false;
  static void SetUpTestSuite() {
    media = testing_support::FreshDir("scenario-media");
    mediaMade = false;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(media); }
  // The clips are made once per test program, by the first test that links them, and before the
  // server is asked for them, so no request waits for them to be made.
  static void NeedMedia() {
    if (mediaMade) return;
    std::string error;
    mediaMade = devserver::MakeScenarioMedia(media, &error);
    ASSERT_TRUE(mediaMade) << error;
  }

  devserver::DevServer server{[] {
    devserver::Options o;
    o.mediaDir = media;
    o.extraMedia = extraMedia;
    o.autoApprove = 1;
    o.issuedTokens = {{"tok-scenario-1", "c1"}};
    return o;
  }()};
  std::unique_ptr<engine::Player> player;
  engine::Ref<Tarvel::Media::TarvelSceneModeController> controller;
  engine::Ref<Tarvel::Net::TarvelSessionBridge> bridge;
  engine::Ref<RecordingBoard> board;
  std::vector<std::string> statuses;

  static void BuildLobby() {
    engine::GameObject* cam = engine::GameObject::Create("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().set_position({0, 1.6f, 0});
    cam->AddComponent<engine::Camera>();
    engine::GameObject::Create("TarvelSessionBridge")->AddComponent<Tarvel::Net::TarvelSessionBridge>();
    engine::GameObject::Create("TQ_LobbyOverlay")->AddComponent<RecordingBoard>();
    for (const std::string& name : kLobbyDressing) engine::GameObject::Create(name);
    engine::GameObject::Create("TarvelSceneModeController")->AddComponent<Tarvel::Media::TarvelSceneModeController>();
  }

  void SetUp() override {
    server.Start();
    engine::PlayerOptions o = testing_support::TestOptions("scenario");
    testing_support::WithAppShaders(o);
    o.settings["backend_host"] = server.hostUrl();
    o.scenes.emplace_back("Lobby", &ScenarioFixture::BuildLobby);
    o.firstScene = "Lobby";
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
    engine::PlayerScope scope(*player);
    Tarvel::Auth::AuthSession::Store("tok-scenario-1", "c1", "Dana", "worker");
    controller = engine::Ref<Tarvel::Media::TarvelSceneModeController>(
        engine::FindObjectOfType<Tarvel::Media::TarvelSceneModeController>());
    bridge = engine::Ref<Tarvel::Net::TarvelSessionBridge>(engine::FindObjectOfType<Tarvel::Net::TarvelSessionBridge>());
    board = engine::Ref<RecordingBoard>(engine::FindObjectOfType<RecordingBoard>());
    controller->onStatus.AddListener([this](const std::string& s) { statuses.push_back(s); });
    player->RunFrames(1);
  }
  void TearDown() override {
    std::filesystem::path data = player->dataDir();
    player.reset();
    server.Stop();
    std::filesystem::remove_all(data);
  }

  // The link of a media file ("photo.png" and "broken.jpg" need no clips).
  std::string Media(const std::string& name) const {
    if (name.rfind("photo.png", 0) != 0 && name != "broken.jpg") NeedMedia();
    return server.hostUrl() + "/media/" + name;
  }

  // A join payload as the back end sends it; "{media}" stands for the server's media prefix.
  std::shared_ptr<const Tarvel::Net::TqSessionJoinResponse> Payload(const std::string& json) const {
    if (json.find("{media}") != std::string::npos) NeedMedia();
    auto parsed = engine::json::Parse<Tarvel::Net::TqSessionJoinResponse>(
        engine::ReplaceAll(json, "{media}", server.hostUrl() + "/media"));
    EXPECT_TRUE(parsed) << json;
    return std::make_shared<const Tarvel::Net::TqSessionJoinResponse>(parsed.value_or(Tarvel::Net::TqSessionJoinResponse{}));
  }

  template <class T>
  T Await(engine::Task<T> task) {
    EXPECT_TRUE(player->RunUntil([&] { return task.IsCompleted(); }, 30));
    EXPECT_FALSE(task.IsFaulted()) << engine::ErrorMessage(task.error());
    if (!task.IsCompleted() || task.IsFaulted()) return T{};
    engine::PlayerScope scope(*player);
    std::optional<T> out;
    [](engine::Task<T> t, std::optional<T>& into) -> engine::Task<void> { into = co_await std::move(t); }(std::move(task), out)
        .Forget();
    return std::move(*out);
  }

  // Signs in for real, hosts a session of the scenario and joins it: the back end's join payload.
  std::shared_ptr<const Tarvel::Net::TqSessionJoinResponse> JoinScenario(const std::string& scenarioId,
                                                                         const std::string& mode) {
    NeedMedia();
    engine::PlayerScope scope(*player);
    Tarvel::Auth::TarvelApiClient auth;
    auto start = Await(auth.StartDeviceAuthAsync());
    auto poll = start ? Await(auth.PollDeviceAuthAsync(start->device_code)) : std::nullopt;
    EXPECT_TRUE(poll && poll->status == "approved");
    if (!poll) return nullptr;
    Tarvel::Auth::AuthSession::Store(poll->sync_token, poll->client_id, "Dana", poll->role);
    Tarvel::Net::TarvelSessionApi api;
    api.BaseUrl = server.hostUrl() + "/xr";
    auto created = Await(api.CreateSessionAsync(mode, "", scenarioId, 8, "", ""));
    EXPECT_TRUE(created && created->session);
    if (!created || !created->session) return nullptr;
    auto join = Await(api.JoinByRoomCodeAsync(created->session->room_code, ""));
    EXPECT_TRUE(join);
    return join ? std::make_shared<const Tarvel::Net::TqSessionJoinResponse>(*join) : nullptr;
  }

  // Runs an apply to its end (it never faults).
  void Apply(std::shared_ptr<const Tarvel::Net::TqSessionJoinResponse> join, double seconds = 60) {
    engine::Task<void> task;
    {
      engine::PlayerScope scope(*player);
      task = controller->ApplyAsync(std::move(join));
    }
    ASSERT_TRUE(player->RunUntil([&] { return task.IsCompleted(); }, seconds));
    EXPECT_FALSE(task.IsFaulted());
  }
  void Apply(const std::string& json, double seconds = 60) { Apply(Payload(json), seconds); }

  bool Said(const std::string& status) const {
    return std::find(statuses.begin(), statuses.end(), status) != statuses.end();
  }
  bool LogHas(const std::string& text) const { return player->log().Contains(text); }
  Tarvel::Media::TarvelMediaStage& Stage() { return *controller->stage; }
  Tarvel::Media::TarvelPinMarkers& Markers() { return *controller->pins; }
  engine::GameObject* Find(const std::string& name, bool includeInactive = false) {
    engine::PlayerScope scope(*player);
    return engine::GameObject::Find(name, includeInactive);
  }
  template <class F>
  auto In(F&& f) {
    engine::PlayerScope scope(*player);
    return f();
  }
};

}  // namespace workplace_tests
