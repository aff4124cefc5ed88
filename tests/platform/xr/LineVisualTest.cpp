/*
 * Checks whether a line visual has a line to draw after its object's ray interactors are switched
 * or destroyed. Each case starts with two interactors on one object, only the first enabled, and
 * waits until the line exists. It then applies the edit, runs two frames and compares hasLine.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/xr/Interactors.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::xr;

namespace {

// A line visual keeps the interactor it draws for between frames: whichever is switched on,
// off, made or destroyed, the next frame draws for the one enabled now.
TEST(LineVisual, DrawsForTheInteractorEnabledNow) {
  struct Scene {
    XRRayInteractor* first;
    XRRayInteractor* second;  // made switched off
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    bool line;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}, true},
      {"the interactor switched off", [](Scene& s) { s.first->set_enabled(false); }, false},
      {"the interactor destroyed", [](Scene& s) { Player::Current().Destroy(s.first); }, false},
      {"the other one switched on in its place",
       [](Scene& s) {
         s.first->set_enabled(false);
         s.second->set_enabled(true);
       },
       true},
      {"the interactor destroyed, the other one switched on",
       [](Scene& s) {
         // The visual has been drawing for this interactor, so it must drop it and find the other
         // on the same object.
         Player::Current().Destroy(s.first);
         s.second->set_enabled(true);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("line-visual");
    p->Boot();
    PlayerScope scope(*p);
    auto* go = GameObject::Create("Pointer");
    // Braces evaluate left to right, so first is the component added first.
    Scene s{go->AddComponent<XRRayInteractor>(), go->AddComponent<XRRayInteractor>()};
    s.second->set_enabled(false);
    auto* visual = go->AddComponent<XRInteractorLineVisual>();
    p->RunFrames(2);
    ASSERT_TRUE(visual->hasLine());
    c.edit(s);
    p->RunFrames(2);
    EXPECT_EQ(visual->hasLine(), c.line);
    // The path is copied out while the player still exists; the directory goes after it.
    std::filesystem::path dir = p->dataDir();
    p.reset();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
