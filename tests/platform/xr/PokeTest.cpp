/*
 * Checks which box a poke filter reports under a controller's tip after the objects below the
 * filter change. Each case builds a button with the filter, a child box and a tip already inside
 * that box, and waits for a first poke. The edit and two more frames follow, and the name of the
 * filter's current target is compared.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/physics/Collider.h"
#include "platform/xr/Poke.h"
#include "platform/xr/XRRig.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::xr;

namespace {

// The filter keeps its object's box colliders between frames: whatever is made, destroyed,
// switched off or moved out below it, the next frame pokes what is under the tip now.
TEST(Poking, ThePokedBoxFollowsEveryChangeBelowTheFilter) {
  struct Scene {
    GameObject* button;
    BoxCollider* face;
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    const char* poked;  // the collider's object poked afterwards, or none
  };
  auto box = [](GameObject& parent, const char* name, Vector3 at) {
    auto* go = GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    go->transform().set_localPosition(at);
    auto* b = go->AddComponent<BoxCollider>();
    b->size = {0.1f, 0.1f, 0.1f};
    return b;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}, "Face"},
      {"the box destroyed", [](Scene& s) { Player::Current().Destroy(s.face); }, nullptr},
      {"the box's object switched off", [](Scene& s) { s.face->gameObject().SetActive(false); }, nullptr},
      {"the box disabled", [](Scene& s) { s.face->set_enabled(false); }, nullptr},
      {"the box's object moved out from under the filter",
       [](Scene& s) { s.face->transform().SetParent(nullptr, true); }, nullptr},
      {"the box's object moved out, another made in its place",
       [&box](Scene& s) {
         // Keeping the world position leaves the old box under the tip, so only its place in the
         // tree rules it out and "Other" must be chosen.
         s.face->transform().SetParent(nullptr, true);
         box(*s.button, "Other", {0, 0, 0});
       },
       "Other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("poking");
    p->Boot();
    PlayerScope scope(*p);
    auto* button = GameObject::Create("Button");
    auto* filter = button->AddComponent<XRPokeFilter>();
    Scene s{button, box(*button, "Face", {0, 0, 0})};
    auto* tip = GameObject::Create("Tip");
    tip->AddComponent<XRController>();
    // The box is 0.1 deep around the origin, so its front face is at z = -0.05 and the tip is 0.01
    // inside.
    tip->transform().set_position({0, 0, -0.04f});  // just past the front face
    p->RunFrames(2);
    // The cases that expect no target need a real poke to lose.
    ASSERT_NE(filter->pokeStateData().Value().target.get(), nullptr);
    c.edit(s);
    p->RunFrames(2);
    Transform* target = filter->pokeStateData().Value().target.get();
    // A missing target and a case without a name both become "none", so one comparison covers both
    // outcomes.
    EXPECT_EQ(target ? target->gameObject().name() : "none", c.poked ? c.poked : "none");
    std::filesystem::path dir = p->dataDir();
    p.reset();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
