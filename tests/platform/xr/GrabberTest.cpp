/*
 * Checks which interactable a controller's grabber hovers after the scene around it has been
 * edited. Each case gets a new player with a hand at the origin and a knob whose collider sits on
 * a child object. The grabber first has to hover that knob, then the case's edit runs, and two
 * frames later the hovered object's name is compared. Edits that need the grabber to see an
 * intermediate state run frames of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/physics/Collider.h"
#include "platform/xr/XRInteraction.h"
#include "platform/xr/XRRig.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::xr;

namespace {

struct Knob : XRBaseInteractable {};

// The grabber keeps the interactables' colliders between frames: whatever is switched off,
// destroyed, moved or added under them, the next frame hovers what is within reach now.
TEST(Grabbing, HoverFollowsEveryChangeOfTheCollidersInReach) {
  struct Scene {
    Knob* knob;
    BoxCollider* handle;
    GameObject* hand;
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    const char* hovered;  // the object hovered afterwards, or none
  };
  // Only the handle is placed at the given point; the knob's own object stays at the origin.
  // Moving the knob later therefore carries the handle along at that offset.
  auto knobAt = [](const char* name, Vector3 at) {
    auto* go = GameObject::Create(name);
    auto* knob = go->AddComponent<Knob>();
    auto* part = GameObject::Create(std::string(name) + " Handle");
    part->transform().SetParent(&go->transform(), false);
    part->transform().set_position(at);
    part->AddComponent<BoxCollider>()->size = {0.1f, 0.1f, 0.1f};
    return knob;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}, "Knob"},
      {"handle switched off", [](Scene& s) { s.handle->gameObject().SetActive(false); }, nullptr},
      {"handle's collider disabled", [](Scene& s) { s.handle->set_enabled(false); }, nullptr},
      {"handle's collider destroyed", [](Scene& s) { Player::Current().Destroy(s.handle); }, nullptr},
      {"interactable destroyed", [](Scene& s) { Player::Current().Destroy(&s.knob->gameObject()); }, nullptr},
      {"handle moved away", [](Scene& s) { s.handle->transform().set_position({1, 0, 0}); }, nullptr},
      {"interactable moved away", [](Scene& s) { s.knob->transform().set_position({0, 1, 0}); }, nullptr},
      {"handle's box shifted away", [](Scene& s) { s.handle->center = {1, 0, 0}; }, nullptr},
      {"handle's box shrunk out of reach",
       [](Scene& s) {
         // The wide box spans x from 0.05 to 0.35, and after the shrink from 0.15 to 0.25. The
         // step between lets the grabber meet the wide box first, so bounds kept from that frame
         // would be wrong.
         s.handle->transform().set_position({0.2f, 0, 0});
         s.handle->size = {0.3f, 0.1f, 0.1f};
         Player::Current().Step();
         s.handle->size = {0.1f, 0.1f, 0.1f};
       },
       nullptr},
      {"handle made a trigger", [](Scene& s) { s.handle->isTrigger = true; }, nullptr},
      {"interactable disabled", [](Scene& s) { s.knob->set_enabled(false); }, nullptr},
      {"hand moved away", [](Scene& s) { s.hand->transform().set_position({0, 0, 1}); }, nullptr},
      {"hand moved away and the knob after it",
       [](Scene& s) {
         s.hand->transform().set_position({0, 0, 1});
         // This frame makes the grabber lose the knob, so the move that follows has to bring it
         // back into hover.
         Player::Current().Step();
         s.knob->transform().set_position({0, 0, 1});
       },
       "Knob"},
      {"handle moved away, another added in reach",
       [](Scene& s) {
         // The old handle ends a metre away while a new sphere appears at the knob's own origin,
         // so the knob stays hovered only if the added collider is noticed.
         s.handle->transform().set_position({1, 0, 0});
         auto* grip = GameObject::Create("Grip");
         grip->transform().SetParent(&s.knob->transform(), false);
         grip->AddComponent<SphereCollider>()->radius = 0.05f;
       },
       "Knob"},
      {"a nearer interactable made after the handle moved",
       [&knobAt](Scene& s) {
         // The old handle stays in reach at 0.06 m, so the new knob at 0.01 m has to win by
         // distance and not by being the only one.
         s.handle->transform().set_position({0.06f, 0, 0});
         knobAt("Nearer", {0.01f, 0, 0});
       },
       "Nearer"},
      {"an interactable out of reach moved about, then into reach nearer",
       [&knobAt](Scene& s) {
         s.handle->transform().set_position({0.06f, 0, 0});
         Knob* far = knobAt("Far", {1, 0, 0});
         Player::Current().RunFrames(2);
         // Moving the knob's object carries the handle, which was made at x = 1, to (1, 2, 0). The
         // later move to x = -0.99 puts it at 0.01, nearer than the first handle at 0.06.
         far->transform().set_position({0, 2, 0});  // still out of reach
         Player::Current().RunFrames(2);
         far->transform().set_position({-0.99f, 0, 0});  // its handle now in reach, nearer
       },
       "Far"},
      {"a mesh handle whose mesh moved out of reach",
       [](Scene& s) {
         // With the box handle off, the mesh knob is the only thing left to hover.
         s.handle->set_enabled(false);
         auto* go = GameObject::Create("Mesh Knob");
         go->AddComponent<Knob>();
         auto mesh = std::make_shared<Mesh>();
         mesh->set_bounds({{0, 0, 0}, {0.05f, 0.05f, 0.05f}});
         go->AddComponent<MeshCollider>()->sharedMesh = mesh;
         Player::Current().RunFrames(2);
         // Without this check the case could pass although the mesh had never been hovered.
         EXPECT_EQ(Player::Current().FindObjectOfType<XRControllerGrabber>()->hoverTarget(), go->GetComponent<Knob>());
         // Only the shared mesh changes here; neither the collider nor its transform is touched.
         mesh->set_bounds({{1, 0, 0}, {0.05f, 0.05f, 0.05f}});
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("grabbing");
    p->Boot();
    PlayerScope scope(*p);
    GameObject::Create("Interaction Manager")->AddComponent<XRInteractionManager>();
    auto* hand = GameObject::Create("Hand");
    hand->AddComponent<XRController>();
    auto* grabber = hand->AddComponent<XRControllerGrabber>();
    Scene s{knobAt("Knob", {0, 0, 0}), nullptr, hand};
    s.handle = s.knob->GetComponentInChildren<BoxCollider>();
    p->RunFrames(2);
    // Many cases expect no hover at the end, which means something only if there was one before
    // the edit.
    ASSERT_NE(grabber->hoverTarget(), nullptr);
    c.edit(s);
    p->RunFrames(2);
    XRBaseInteractable* hovered = grabber->hoverTarget();
    if (c.hovered)
      EXPECT_EQ(hovered ? hovered->gameObject().name() : "none", c.hovered);
    else
      EXPECT_EQ(hovered, nullptr);
  }
}

}  // namespace
