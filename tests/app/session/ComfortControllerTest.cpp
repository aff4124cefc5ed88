/*
 * Checks how a comfort controller loads, applies and stores two settings: whether the vignette
 * object is active, and how many degrees a snap turn takes. A test boots a player on a data
 * directory, places a rig with the two objects the settings act on, then adds the controller,
 * which runs one frame. Stored values live in that directory, so a second boot on it stands for a
 * restart. Objects are created and settings changed inside a PlayerScope.
 */
#include "app/session/TarvelComfortController.h"

#include <gtest/gtest.h>

#include "app/multiplayer/VoiceChatManager.h"
#include "platform/core/Player.h"
#include "platform/storage/Prefs.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using Tarvel::Comfort::TarvelComfortController;

namespace {

struct Rig {
  xr::TunnelingVignetteController* vignette = nullptr;
  xr::SnapTurnProvider* snap = nullptr;
};

std::unique_ptr<Player> Boot(const std::filesystem::path& dir) {
  auto o = testing_support::TestOptions("comfort");
  o.dataDir = dir;
  auto p = testing_support::MakePlayer(std::move(o));
  p->Boot();
  return p;
}

// The object is switched off after its component is added, so the rig holds a usable vignette
// pointer even for an inactive one.
Rig AddRig(Player& p, bool vignetteActive = true) {
  PlayerScope s(p);
  Rig r;
  auto* v = GameObject::Create("Vignette");
  r.vignette = v->AddComponent<xr::TunnelingVignetteController>();
  v->SetActive(vignetteActive);
  r.snap = GameObject::Create("Turn")->AddComponent<xr::SnapTurnProvider>();
  return r;
}

// The scope closes before the frame runs. A rig has to be placed before this call, since the tests
// expect the settings to be applied to it on return.
TarvelComfortController* AddComfort(Player& p) {
  TarvelComfortController* c;
  {
    PlayerScope s(p);
    c = GameObject::Create("Comfort")->AddComponent<TarvelComfortController>();
  }
  p.RunFrames(1);
  return c;
}

}  // namespace

TEST(ComfortController, DefaultsApplyOnFirstRun) {
  auto p = Boot(testing_support::FreshDir("comfort"));
  Rig rig = AddRig(*p, /*vignetteActive=*/false);
  // Starting at 30 proves that the 45 below comes from the controller's default and not from the
  // provider.
  rig.snap->turnAmount = 30;
  auto* c = AddComfort(*p);
  EXPECT_TRUE(c->VignetteEnabled());
  EXPECT_FLOAT_EQ(c->SnapDegrees(), 45);
  EXPECT_TRUE(rig.vignette->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(rig.snap->turnAmount, 45);
}

TEST(ComfortController, ChangesAreStoredAppliedAndSurviveARestart) {
  auto dir = testing_support::FreshDir("comfort");
  {
    auto p = Boot(dir);
    Rig rig = AddRig(*p);
    auto* c = AddComfort(*p);
    // Declared after the player, so the scope closes before the player is destroyed at the end of
    // the block.
    PlayerScope s(*p);
    c->SetVignette(false);
    EXPECT_FALSE(rig.vignette->gameObject().activeSelf());
    EXPECT_TRUE(p->log().Contains("[Tarvel Comfort] Vignette off"));
    // One step is 15 degrees: the default 45 becomes 60.
    c->NudgeSnap(+1);
    EXPECT_FLOAT_EQ(rig.snap->turnAmount, 60);
    EXPECT_TRUE(p->log().Contains("[Tarvel Comfort] Snap turn 60\xC2\xB0"));
  }
  // A new start: stored values win over the defaults, and are applied to a fresh rig.
  auto p = Boot(dir);
  Rig rig = AddRig(*p);
  auto* c = AddComfort(*p);
  EXPECT_FALSE(c->VignetteEnabled());
  EXPECT_FLOAT_EQ(c->SnapDegrees(), 60);
  EXPECT_FALSE(rig.vignette->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(rig.snap->turnAmount, 60);
  PlayerScope s(*p);
  c->ToggleVignette();
  EXPECT_TRUE(rig.vignette->gameObject().activeSelf());
  // The fallback of -1 would show a key that was never written.
  EXPECT_EQ(p->prefs().GetInt(TarvelComfortController::VignetteKey, -1), 1);
}

TEST(ComfortController, SnapStepsClampAtTheEnds) {
  auto p = Boot(testing_support::FreshDir("comfort"));
  Rig rig = AddRig(*p);
  auto* c = AddComfort(*p);
  PlayerScope s(*p);
  struct Case {
    float from;
    int dir;
    float want;
  };
  // The limits are 15 and 90: a step beyond either stays put, while 45 moves to 60 or 30.
  for (const Case& k : {Case{90, +1, 90}, Case{15, -1, 15}, Case{45, +1, 60}, Case{45, -1, 30}}) {
    c->SetSnapDegrees(k.from);
    c->NudgeSnap(k.dir);
    EXPECT_FLOAT_EQ(c->SnapDegrees(), k.want) << k.from << " " << k.dir;
    EXPECT_FLOAT_EQ(rig.snap->turnAmount, k.want);
    EXPECT_FLOAT_EQ(p->prefs().GetFloat(TarvelComfortController::SnapKey), k.want);
  }
  c->SetSnapDegrees(200);
  EXPECT_FLOAT_EQ(c->SnapDegrees(), 90);
}

TEST(ComfortController, StoredValuesAreReadAsTheyAre) {
  auto p = Boot(testing_support::FreshDir("comfort"));
  {
    // Written before the controller exists, because it reads the preferences when it starts.
    PlayerScope s(*p);
    p->prefs().SetInt(TarvelComfortController::VignetteKey, 2);  // anything but 1 is off
    p->prefs().SetFloat(TarvelComfortController::SnapKey, 120);  // not clamped on load
  }
  Rig rig = AddRig(*p);
  auto* c = AddComfort(*p);
  EXPECT_FALSE(c->VignetteEnabled());
  EXPECT_FALSE(rig.vignette->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(rig.snap->turnAmount, 120);
}

TEST(ComfortController, WithoutARigTheSettingIsStillStored) {
  auto dir = testing_support::FreshDir("comfort");
  {
    auto p = Boot(dir);
    auto* c = AddComfort(*p);
    PlayerScope s(*p);
    c->SetVignette(false);
    // Within the limits of 15 and 90, so it is stored unchanged for the next boot to apply.
    c->SetSnapDegrees(75);
  }
  auto p = Boot(dir);
  Rig rig = AddRig(*p);
  AddComfort(*p);
  EXPECT_FALSE(rig.vignette->gameObject().activeSelf());
  EXPECT_FLOAT_EQ(rig.snap->turnAmount, 75);
}

TEST(ComfortController, OptionsMenuWithoutItsOwnVignetteChangesNothing) {
  auto p = Boot(testing_support::FreshDir("comfort"));
  {
    PlayerScope s(*p);
    // The menu looks for a vignette among active objects only, before ours exists.
    GameObject::Create("Options")->AddComponent<XRMultiplayer::PlayerOptions>();
  }
  Rig rig = AddRig(*p, /*vignetteActive=*/false);
  auto* c = AddComfort(*p);
  // The setting reads as on, yet the object stays off. Without the menu the same inactive rig is
  // switched on, as DefaultsApplyOnFirstRun shows.
  EXPECT_TRUE(c->VignetteEnabled());
  EXPECT_FALSE(rig.vignette->gameObject().activeSelf());
}
