// The lobby scene's boot flow: once per entry whatever the path, the board shown through its settle
// passes, the framework's menus and the older lobby objects removed by their rules, the floor.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "app/lobby/TarvelBootFlow.h"
#include "app/lobby/TarvelDedicatedLobby.h"
#include "app/lobby/TarvelWorkplaceFloor.h"
#include "app/room/LobbyUI.h"
#include "app/shared/AppServices.h"
#include "platform/xr/XRRigBuilder.h"
#include "tests/app/lobby/LobbyFixture.h"

using engine::GameObject;
using Tarvel::UI::TarvelBootFlow;

namespace {

struct BootFlowTest : LobbyFixture {
  std::size_t BootObjects(LobbyApp& a) {
    return In(a, [] { return engine::FindObjectsOfType<TarvelBootFlow>().size(); });
  }
};

TEST_F(BootFlowTest, EveryPathIntoTheLobbyMakesOneBootThatShowsTheBoardFiveTimes) {
  LobbyApp& a = Add("Ann", false);
  // Outside the lobby scene no path does anything, not even end the intro.
  In(a, [] { Tarvel::AppServices::EnsureBootFlowForActiveScene("post-load from Login"); });
  EXPECT_FALSE(Logged(a, "BootFlow post-load"));
  EXPECT_EQ(BootObjects(a), 0u);

  In(a, [] { engine::SceneManager::LoadScene("XRPlayground"); });
  Frames(1);
  EXPECT_TRUE(Logged(a, "[Tarvel Boot] creating BootFlow (sceneLoaded)"));
  In(a, [] {
    TarvelBootFlow::Boot();
    Tarvel::AppServices::EnsureBootFlowForActiveScene("post-load from Login");
  });
  EXPECT_EQ(BootObjects(a), 1u);
  EXPECT_TRUE(Logged(a, "[Tarvel Boot] already present (AfterSceneLoad)"));
  EXPECT_TRUE(Logged(a, "[Tarvel Boot] already present (post-load from Login)"));
  EXPECT_TRUE(Logged(a, "[Tarvel Landing] AbortForLobby \xE2\x80\x94 BootFlow post-load from Login"));

  ASSERT_TRUE(RunUntil([&] { return Logged(a, "[Tarvel Boot] lobby built"); }));
  EXPECT_TRUE(Logged(a, "[Tarvel Boot] lobby built auth=True user=Ann cam=True overlay=True"));
  // The boot step and passes 0 to 3 show it; from pass 4 on it is only ensured, so a board hidden
  // then stays hidden.
  Frames(72 * 4);
  EXPECT_EQ(LogCount(a, "[Tarvel Overlay] lobby shown"), 5u);
  In(a, [&] { BoardOf(a)->HidePanel(); });
  EXPECT_TRUE(BoardOf(a)->IsHidden());
  Frames(72 * 3);
  EXPECT_TRUE(BoardOf(a)->IsHidden());
  EXPECT_EQ(LogCount(a, "[Tarvel Overlay] lobby shown"), 5u);

  // Every line of the diagnostics file: the UTC time in round-trip form, a blank, the message.
  std::istringstream diag(testing_support::ReadAll(a.dataDir / "tq_boot_diag.txt"));
  std::string line;
  int lines = 0;
  while (std::getline(diag, line)) {
    ++lines;
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{7}Z .+)"))) << line;
  }
  EXPECT_GT(lines, 10);
}

// A lobby scene of a test's own: the framework's menus and older lobby objects in every place the
// removal rules tell apart.
struct BootRemovalTest : ::testing::Test {
  std::unique_ptr<engine::Player> player;
  bool placeFloor = false;

  void Start() {
    auto o = testing_support::TestOptions("boot");
    o.scenes.emplace_back("XRPlayground", [this] {
      engine::xr::CreateXRRig();
      GameObject::Create("FrameworkMenu")->AddComponent<XRMultiplayer::LobbyUI>();
      GameObject* hidden = GameObject::Create("HiddenMenu");
      hidden->AddComponent<XRMultiplayer::LobbyUI>();
      hidden->SetActive(false);
      GameObject* host = GameObject::Create("TQ_LobbyHost");
      host->AddComponent<XRMultiplayer::LobbyUI>();
      host->SetActive(false);
      GameObject* older = GameObject::Create("OlderLobby");
      older->AddComponent<Tarvel::UI::TarvelDedicatedLobby>();
      GameObject* inOlder = GameObject::Create("MenuInOlderLobby");
      inOlder->transform().SetParent(&older->transform());
      inOlder->AddComponent<XRMultiplayer::LobbyUI>();
      GameObject* deep = GameObject::Create("Connection Canvas");
      deep->transform().SetParent(&GameObject::Create("Rig of a menu")->transform());
      deep->SetActive(false);
      GameObject::Create("Tarvel_LobbyCanvas");
      GameObject::Create("TQ_LobbyBackdrop");
      if (placeFloor) {
        GameObject::Create("TQ_WorkplaceFloor");
        GameObject::Create("TarvelWorkplaceFloor")->AddComponent<Tarvel::XR::TarvelWorkplaceFloor>();
      }
    });
    o.firstScene = "XRPlayground";
    for (auto& hook : Tarvel::Scenes::StartupHooks()) o.startupHooks.push_back(hook);
    // Kept across scene loads: never the lobby scene's to remove.
    o.startupHooks.push_back({engine::LoadPhase::AfterSceneLoad, "kept canvas", [] {
                                engine::Object::DontDestroyOnLoad(GameObject::Create("Connection Canvas"));
                              }});
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
  }
  void TearDown() override {
    auto dir = player->dataDir();
    player.reset();
    std::filesystem::remove_all(dir);
  }
  bool Exists(const std::string& name) {
    for (GameObject* go : player->AllObjects(true))
      if (go->name() == name && player->IsLive(*go)) return true;
    return false;
  }
  int CountNamed(const std::string& name) {
    int n = 0;
    for (GameObject* go : player->AllObjects(true)) n += go->name() == name && player->IsLive(*go);
    return n;
  }
};

TEST_F(BootRemovalTest, FrameworkMenusGoExceptOnTheLobbyHostOrUnderAnOlderLobbyAndLateCanvasesGoTooButNotKeptOnes) {
  Start();
  player->RunFrames(72 * 2);
  EXPECT_FALSE(Exists("FrameworkMenu"));
  EXPECT_FALSE(Exists("HiddenMenu"));
  EXPECT_TRUE(Exists("TQ_LobbyHost"));  // inactive: the boot steps' removal passes it by too
  EXPECT_TRUE(Exists("MenuInOlderLobby"));
  EXPECT_FALSE(Exists("Rig of a menu/Connection Canvas"));
  EXPECT_FALSE(Exists("Tarvel_LobbyCanvas"));
  EXPECT_FALSE(Exists("TQ_LobbyBackdrop"));
  EXPECT_EQ(CountNamed("Connection Canvas"), 1);  // the kept one

  // A canvas some component makes a minute later is gone after that frame.
  player->RunFrames(72 * 60);
  {
    engine::PlayerScope s(*player);
    GameObject::Create("Connection Canvas");
  }
  EXPECT_EQ(CountNamed("Connection Canvas"), 2);
  player->RunFrames(1);
  EXPECT_EQ(CountNamed("Connection Canvas"), 1);
}

TEST_F(BootRemovalTest, AFloorTheSceneLaysKeepsItsOwnRailsAndTableButGetsThePadsAndTheSign) {
  placeFloor = true;
  Start();
  player->RunFrames(3);
  for (const char* built : {"Pad_Host", "Pad_Mentor", "Pad_Worker", "Pad_Observer", "Pad_Centre", "TQ_WorkplaceSign",
                            "Pad_Centre/Pad_Centre_Label/Text"})
    EXPECT_NE(player->FindGameObject(built, false), nullptr) << built;
  for (const char* skipped : {"RailN", "RailS", "RailE", "RailW", "TQ_LobbyTable", "TQ_LobbyTableLegL"})
    EXPECT_EQ(player->FindGameObject(skipped, false), nullptr) << skipped;
  EXPECT_TRUE(player->log().Contains("[Tarvel Workplace] multi-stakeholder floor ready"));
  // A second floor component builds nothing twice.
  {
    engine::PlayerScope s(*player);
    GameObject::Create("AnotherFloor")->AddComponent<Tarvel::XR::TarvelWorkplaceFloor>();
  }
  player->RunFrames(2);
  EXPECT_EQ(CountNamed("Pad_Host"), 1);
  EXPECT_EQ(CountNamed("TQ_WorkplaceSign"), 1);
}

}  // namespace
