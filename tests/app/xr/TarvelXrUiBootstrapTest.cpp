/*
 * Boots small hand-built scenes with the XR UI bootstrap hooked into startup, then reads back what
 * it did to event systems, canvases, colliders, interactors and their lines. Start builds and
 * boots the player, and Load moves it to another scene. A typical check changes the scene inside a
 * PlayerScope, steps the player so that the bootstrap reacts, and compares flags, object counts or
 * log lines. The bootstrap keeps static state in the process, so a startup hook resets it for each
 * player that Start makes.
 */
#include <gtest/gtest.h>

#include "app/intro/TarvelEarthLanding360.h"
#include "app/xr/TarvelXrUiBootstrap.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/netcode/NetworkObject.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/InputModules.h"
#include "platform/xr/Interactors.h"
#include "platform/xr/XRRig.h"
#include "platform/xr/XRRigBuilder.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using Tarvel::XR::TarvelXrUiBootstrap;

// Stands in for the lobby board: the bootstrap knows it by its type's name.
namespace lobby_stand_in {
class TarvelLobbyOverlay : public Behaviour {};
}  // namespace lobby_stand_in
using lobby_stand_in::TarvelLobbyOverlay;

namespace {

// Makes a named object with an enabled box collider, the thing the lobby rules switch off or spare
// depending on where it hangs. Without a parent it stays at the scene's root, like the loft walls.
GameObject* Wall(const std::string& name, Transform* parent = nullptr) {
  GameObject* go = GameObject::Create(name);
  if (parent) go->transform().SetParent(parent, false);
  go->AddComponent<BoxCollider>();
  return go;
}

// Unlike a fixture that holds one scope open, this one leaves no scope behind after Start; each
// helper opens its own, and a test body that touches engine lookups or creates objects must open
// one too.
class Bootstrap : public ::testing::Test {
 protected:
  // Login and XRPlayground hold the rig, a world canvas with a collider under it, loft walls
  // and (the lobby) a board with a collider; "Other" holds a rig only.
  void Start(bool withIntro = false, bool standaloneEventSystem = false) {
    auto o = testing_support::TestOptions("xr-bootstrap");
    dir_ = o.dataDir;
    // The builders run again on later scene loads, after Start has returned, so the flag is
    // captured by value here, and this lambda is in turn copied into the lobby's builder.
    auto common = [standaloneEventSystem] {
      GameObject* rig = xr::CreateXRRig();
      Wall("RigCollider", &rig->transform());
      GameObject* canvas = GameObject::Create("WorldCanvas");
      canvas->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::WorldSpace;
      Wall("CanvasButton", &canvas->transform());
      GameObject* screen = GameObject::Create("ScreenCanvas");
      screen->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::ScreenSpaceOverlay;
      Wall("LoftWall");
      Wall("LoftFloor");
      // Off before the bootstrap sees it, so a scan that collected disabled colliders would count
      // three here instead of two.
      Wall("AlreadyOff")->GetComponent<BoxCollider>()->set_enabled(false);
      if (standaloneEventSystem) {
        GameObject* es = GameObject::Create("ExistingEvents");
        es->AddComponent<ui::EventSystem>();
        es->AddComponent<ui::StandaloneInputModule>();
      }
    };
    o.scenes.emplace_back("Login", common);
    o.scenes.emplace_back("XRPlayground", [common] {
      common();
      GameObject* board = GameObject::Create("TQ_LobbyOverlay");
      board->AddComponent<TarvelLobbyOverlay>();
      Wall("BoardButton", &board->transform());
      GameObject* room = GameObject::Create("SharedRoom");
      Wall("RoomFloor", &room->transform());
      // Only the prop is a network object; the floor beside it has a plain collider, so sparing
      // networked objects alone would not be enough to keep the floor on.
      Wall("RoomProp", &room->transform())->AddComponent<engine::net::NetworkObject>();
    });
    o.scenes.emplace_back("Other", [] { xr::CreateXRRig(); });
    o.firstScene = "Login";
    // Clears what an earlier player in the same process left in the bootstrap's statics, before
    // the boot hook of this player runs.
    o.startupHooks.push_back({LoadPhase::SubsystemRegistration, "reset", [] { TarvelXrUiBootstrap::ResetStatics(); }});
    o.startupHooks.push_back({LoadPhase::AfterSceneLoad, "boot", [] { TarvelXrUiBootstrap::Boot(); }});
    if (withIntro)
      o.startupHooks.push_back({LoadPhase::AfterSceneLoad, "intro", [] { Tarvel::UI::TarvelEarthLanding360::Boot(); }});
    o.shuffleStartupHooks = true;
    player_ = testing_support::MakePlayer(o);
    player_->Boot();
    player_->Step();
  }
  // Also called by hand at the end of each round in the last test, after which the test framework
  // calls it once more. That is harmless: the player pointer is already null and removing a
  // missing folder does nothing.
  void TearDown() override {
    player_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Callers read the new scene as soon as this returns, so the two frames must cover both the load
  // and the bootstrap's response to it.
  void Load(const std::string& scene) {
    {
      PlayerScope s(*player_);
      SceneManager::LoadScene(scene);
    }
    player_->RunFrames(2);
  }
  // Looks among inactive objects as well. A name that is not found reads as false, the same as a
  // switched-off collider, and a found object must have a collider.
  bool Enabled(const std::string& name) {
    PlayerScope s(*player_);
    GameObject* go = GameObject::Find(name, true);
    return go && go->GetComponent<Collider>()->enabled();
  }
  std::size_t Bootstraps() {
    PlayerScope s(*player_);
    return FindObjectsOfType<TarvelXrUiBootstrap>(true).size();
  }
  // Includes inactive objects. The returned pointer outlives the scope but not the object, so
  // anything belonging to a scene must be fetched again after Load.
  template <class T>
  T* Find() {
    PlayerScope s(*player_);
    return FindObjectOfType<T>(true);
  }

  std::filesystem::path dir_;
  std::unique_ptr<Player> player_;
};

TEST_F(Bootstrap, OneBootstrapPerProcessReappliedOnLoadsOfItsTwoScenes) {
  Start();
  EXPECT_EQ(Bootstraps(), 1u);
  EXPECT_TRUE(player_->log().Contains("[Tarvel XR UI] bootstrap created (AfterSceneLoad)"));
  EXPECT_TRUE(player_->log().Contains("[Tarvel XR UI] rays + reticle ready scene=Login"));
  {
    PlayerScope s(*player_);
    TarvelXrUiBootstrap::EnsureForActiveScene("lobby Build");  // the board's build, in the same load
  }
  EXPECT_EQ(Bootstraps(), 1u);
  EXPECT_TRUE(player_->log().Contains("[Tarvel XR UI] bootstrap already present \xE2\x80\x94 reapplied (lobby Build)"));

  Load("Other");
  EXPECT_EQ(Bootstraps(), 1u) << "kept across the load, nothing new made";
  // The scene-loaded handler names the scene in its log line, so the missing text shows that it
  // passed over a scene that is not one of its two.
  EXPECT_FALSE(player_->log().Contains("sceneLoaded:Other"));
  Load("Login");
  EXPECT_EQ(Bootstraps(), 1u);
  // One reload of Login must give one line; a handler registered twice would give two. The first
  // boot adds none, because there the bootstrap was created rather than reapplied.
  EXPECT_EQ(player_->log().Count("[Tarvel XR UI] bootstrap already present \xE2\x80\x94 reapplied (sceneLoaded:Login)"), 1u)
      << "the scene-loaded handler is registered once";
}

// The scene brings its own event system with a standalone input module. The bootstrap must adopt
// that object, add the XR module to it and switch the old module off, rather than make a second
// event system.
TEST_F(Bootstrap, TheEventSystemCanvasesAndSharedReticleAreMadeReady) {
  Start(false, true);
  auto* es = Find<ui::EventSystem>();
  ASSERT_NE(es, nullptr);
  EXPECT_EQ(es->gameObject().name(), "ExistingEvents");
  ASSERT_NE(es->GetComponent<ui::XRUIInputModule>(), nullptr);
  EXPECT_TRUE(es->GetComponent<ui::XRUIInputModule>()->enabled());
  EXPECT_FALSE(es->GetComponent<ui::StandaloneInputModule>()->enabled());

  PlayerScope s(*player_);
  auto* world = GameObject::Find("WorldCanvas");
  auto* screen = GameObject::Find("ScreenCanvas");
  EXPECT_NE(world->GetComponent<ui::TrackedDeviceGraphicRaycaster>(), nullptr);
  EXPECT_EQ(world->GetComponent<ui::Canvas>()->worldCamera.get(), xr::XROrigin::Find()->Camera.get());
  EXPECT_EQ(screen->GetComponent<ui::TrackedDeviceGraphicRaycaster>(), nullptr) << "screen canvases are left alone";
  // A world canvas made later gets its raycaster after the next frame.
  GameObject* late = GameObject::Create("LateCanvas");
  late->AddComponent<ui::Canvas>()->renderMode = ui::RenderMode::WorldSpace;
  player_->Step();
  EXPECT_NE(late->GetComponent<ui::TrackedDeviceGraphicRaycaster>(), nullptr);

  GameObject* reticle = TarvelXrUiBootstrap::SharedReticle();
  ASSERT_NE(reticle, nullptr);
  EXPECT_EQ(reticle->name(), "TQ_UiHoverReticle");
  EXPECT_FALSE(reticle->activeSelf());
  // Living outside the loaded scenes lets one reticle serve the lines of whichever scene comes
  // next.
  EXPECT_EQ(reticle->scene().name, "DontDestroyOnLoad");
  EXPECT_EQ(reticle->transform().localScale(), Vector3(0.018f, 0.018f, 0.018f));
  // A collider on the marker could itself be hit by the rays whose end it marks.
  EXPECT_EQ(reticle->GetComponent<Collider>(), nullptr);
  auto material = reticle->GetComponent<MeshRenderer>()->sharedMaterial();
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->shader()->name(), "Universal Render Pipeline/Unlit");
  EXPECT_EQ(material->GetColor("_BaseColor"), Color(1, 0.85f, 0.25f, 1));

  Object::Destroy(reticle);
  // Destruction completes with the frame, so the step is needed before asking again. The old
  // pointer is compared by address below and not read.
  player_->Step();
  ASSERT_NE(TarvelXrUiBootstrap::SharedReticle(), nullptr) << "made again once destroyed";
  EXPECT_NE(TarvelXrUiBootstrap::SharedReticle(), reticle);
}

// Walks the lobby state through on, off, on again and scene change. The bootstrap object survives
// the loads, so the one pointer taken here stays good to the end.
TEST_F(Bootstrap, LobbyCollidersGoOffWhileTheBoardIsUpAndComeBackAfter) {
  Start();
  Load("XRPlayground");
  auto* boot = Find<TarvelXrUiBootstrap>();
  EXPECT_TRUE(boot->_lobbyCollidersDisabled);
  EXPECT_FALSE(Enabled("LoftWall"));
  EXPECT_FALSE(Enabled("LoftFloor"));
  EXPECT_TRUE(Enabled("RigCollider")) << "the XR origin's own";
  EXPECT_TRUE(Enabled("CanvasButton")) << "under a canvas";
  EXPECT_TRUE(Enabled("BoardButton")) << "under the board";
  EXPECT_TRUE(Enabled("RoomProp")) << "the shared room's toys stay in reach";
  EXPECT_TRUE(Enabled("RoomFloor")) << "and what holds them up";
  // The scene has eight colliders: five are spared by where they hang and one was already off,
  // which leaves LoftWall and LoftFloor.
  EXPECT_EQ(boot->_disabledColliders.size(), 2u) << "the one already off is not collected";
  EXPECT_TRUE(player_->log().Contains("[Tarvel XR UI] lobby: disabled 2 loft colliders (Reception-parity NearFar + hover reticle)"));

  {
    PlayerScope s(*player_);
    Wall("NewWall");  // made while in the lobby state: keeps working
    GameObject::Find("TQ_LobbyOverlay")->SetActive(false);
  }
  player_->Step();
  EXPECT_FALSE(boot->_lobbyCollidersDisabled);
  EXPECT_TRUE(Enabled("LoftWall"));
  EXPECT_TRUE(Enabled("NewWall"));

  {
    PlayerScope s(*player_);
    // The board is inactive by now, so the lookup has to include inactive objects.
    GameObject::Find("TQ_LobbyOverlay", true)->SetActive(true);
    Object::Destroy(GameObject::Find("LoftFloor"));  // gone while switched off: skipped on restore
  }
  player_->Step();
  EXPECT_FALSE(Enabled("NewWall")) << "a fresh scan collects it";
  // LoftWall and NewWall this time; LoftFloor has been destroyed.
  EXPECT_EQ(boot->_disabledColliders.size(), 2u);
  player_->Step();
  // The board has come up twice, so two lines; the extra step above shows that a frame with the
  // board still up does not scan again.
  EXPECT_EQ(player_->log().Count("[Tarvel XR UI] lobby: disabled"), 2u);

  Load("Other");
  EXPECT_FALSE(boot->_lobbyCollidersDisabled) << "another scene: back to normal";
  EXPECT_TRUE(boot->_disabledColliders.empty());
}

// Follows the same two kinds of line through three states: intro running, Login after the intro,
// and the lobby with its board up.
TEST_F(Bootstrap, LineRulesFollowTheIntroTheSceneAndTheBoard) {
  Start(true);
  {
    PlayerScope s(*player_);
    ASSERT_TRUE(Tarvel::UI::TarvelEarthLanding360::IsRunning());
  }
  auto* ray = Find<xr::XRRayInteractor>();
  auto* nearFar = Find<xr::NearFarInteractor>();
  auto* rayLine = ray->GetComponent<xr::XRInteractorLineVisual>();
  auto* nearLine = nearFar->GetComponent<xr::XRInteractorLineVisual>();
  GameObject* shared;
  {
    PlayerScope s(*player_);
    shared = TarvelXrUiBootstrap::SharedReticle();
  }
  // While the intro runs: near-far neither casts far nor shows its line; the plain ray shows
  // its line and gets no reticle.
  EXPECT_FALSE(nearFar->enableFarCasting);
  EXPECT_FALSE(nearLine->enabled());
  EXPECT_EQ(nearLine->reticle.get(), shared) << "the near-far line takes the shared reticle even then";
  EXPECT_TRUE(rayLine->enabled());
  EXPECT_EQ(rayLine->reticle.get(), nullptr);
  EXPECT_TRUE(ray->enableUIInteraction);
  // All bits set, so the ray can hit every layer.
  EXPECT_EQ(ray->raycastMask, -1);
  EXPECT_FLOAT_EQ(ray->maxRaycastDistance, 10);
  EXPECT_FALSE(nearFar->blockUIOnInteractableSelection);

  ASSERT_TRUE(player_->RunUntil([] { return !Tarvel::UI::TarvelEarthLanding360::IsRunning(); }, 60));
  // The rules are applied frame by frame, so one more frame lets the bootstrap act on the intro
  // having ended.
  player_->Step();
  EXPECT_TRUE(nearFar->enableFarCasting);
  EXPECT_TRUE(nearLine->enabled());
  EXPECT_FALSE(rayLine->enabled()) << "Login with a near-far interactor: plain ray lines hidden";

  ray->gameObject().SetActive(false);
  player_->Step();
  EXPECT_TRUE(ray->gameObject().activeSelf()) << "an inactive interactor object is set active again";

  Load("XRPlayground");
  // The lobby builds its own rig, so the ray and line taken from Login are replaced by the new
  // ones.
  ray = Find<xr::XRRayInteractor>();
  rayLine = ray->GetComponent<xr::XRInteractorLineVisual>();
  {
    PlayerScope s(*player_);
    shared = TarvelXrUiBootstrap::SharedReticle();
  }
  // This rig has a near-far interactor too, which hid the plain ray's line in Login; the board
  // being up outweighs that.
  EXPECT_TRUE(rayLine->enabled()) << "the lobby board is up: shown";
  EXPECT_EQ(rayLine->reticle.get(), shared);
}

// The interactors and line visuals are kept between frames: what comes or goes later gets the
// same rules on the next frame.
TEST_F(Bootstrap, InteractorsAndLinesAddedLaterGetTheRules) {
  struct Case {
    const char* name;
    // Makes the change; returns the line that must follow the rules now and whether it is shown.
    std::function<std::pair<xr::XRInteractorLineVisual*, bool>(xr::NearFarInteractor&, xr::XRRayInteractor&)> edit;
  };
  const std::vector<Case> cases = {
      {"a ray added",
       [](xr::NearFarInteractor&, xr::XRRayInteractor&) {
         GameObject* go = GameObject::Create("LateRay");
         auto* ray = go->AddComponent<xr::XRRayInteractor>();
         // A mask of 0 hits nothing, so the check for -1 at the end of the round passes only if
         // the bootstrap reached this late ray.
         ray->raycastMask = 0;
         auto* line = go->AddComponent<xr::XRInteractorLineVisual>();
         // Set to the opposite of the expected result, as in the other cases, so that an untouched
         // line fails the check.
         line->set_enabled(true);
         return std::make_pair(line, false);  // near-far is there: plain ray lines hidden
       }},
      {"a ray's line replaced",
       [](xr::NearFarInteractor&, xr::XRRayInteractor& ray) {
         Object::Destroy(ray.GetComponent<xr::XRInteractorLineVisual>());
         // Lets the old line really go, with a frame in between where the ray has none, before the
         // new one is added. The edit already runs inside the test's scope, so the current player
         // is the right one to step.
         Player::Current().Step();
         auto* line = ray.gameObject().AddComponent<xr::XRInteractorLineVisual>();
         line->set_enabled(true);
         return std::make_pair(line, false);
       }},
      {"a line put under the near-far interactor",
       [](xr::NearFarInteractor& nearFar, xr::XRRayInteractor&) {
         // The line sits on a child, not on the interactor's own object, so the rules must look
         // below the interactor to find it.
         GameObject* go = GameObject::Create("LateLine");
         go->transform().SetParent(&nearFar.transform(), false);
         auto* line = go->AddComponent<xr::XRInteractorLineVisual>();
         line->set_enabled(false);
         return std::make_pair(line, true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    // A further frame before the edit, so that the bootstrap has already gathered its interactors
    // and lines and the change really comes late.
    player_->Step();
    std::pair<xr::XRInteractorLineVisual*, bool> line;
    GameObject* shared;
    {
      PlayerScope s(*player_);
      line = c.edit(*FindObjectOfType<xr::NearFarInteractor>(true), *FindObjectOfType<xr::XRRayInteractor>(true));
      shared = TarvelXrUiBootstrap::SharedReticle();
    }
    player_->Step();
    EXPECT_EQ(line.first->enabled(), line.second);
    // A hidden line is checked for its visibility only; the shared reticle is required just where
    // the line is shown.
    if (line.second) {
      EXPECT_EQ(line.first->reticle.get(), shared);
    }
    {
      PlayerScope s(*player_);
      for (auto* ray : FindObjectsOfType<xr::XRRayInteractor>(true)) EXPECT_EQ(ray->raycastMask, -1);
    }
    TearDown();
  }
}

}  // namespace
