#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/core/Player.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Whether a control can be used follows the canvas groups above it as they come and go.
TEST(Selectable, InteractableFollowsTheGroupsAboveIt) {
  struct Scene {
    GameObject *panel, *other;
    CanvasGroup* group;  // on the panel, interactable
    Button* button;      // under the panel
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    bool interactable;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}, true},
      {"group made not interactable", [](Scene& s) { s.group->interactable = false; }, false},
      {"a second group added above", [](Scene& s) { s.panel->AddComponent<CanvasGroup>()->interactable = false; },
       false},
      {"moved under a forbidding group",
       [](Scene& s) { s.button->transform().SetParent(&s.other->transform(), false); }, false},
      {"forbidding group switched off",
       [](Scene& s) {
         s.group->interactable = false;
         s.group->set_enabled(false);
       },
       true},
      {"forbidding group destroyed",
       [](Scene& s) {
         s.group->interactable = false;
         Object::Destroy(s.group);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("selectable-groups");
    const auto dir = p->dataDir();
    p->Boot();
    {
      PlayerScope scope(*p);
      Scene s{};
      s.panel = GameObject::Create("Panel");
      s.group = s.panel->AddComponent<CanvasGroup>();
      s.other = GameObject::Create("Other");
      s.other->AddComponent<CanvasGroup>()->interactable = false;
      auto* go = GameObject::Create("Button");
      go->transform().SetParent(&s.panel->transform(), false);
      s.button = go->AddComponent<Button>();
      ASSERT_TRUE(s.button->IsInteractable());  // the groups are kept from here
      c.edit(s);
      EXPECT_EQ(s.button->IsInteractable(), c.interactable);
      p->Step();  // and after the frame's destroys
      EXPECT_EQ(s.button->IsInteractable(), c.interactable);
    }
    p.reset();
    std::filesystem::remove_all(dir);
  }
}

// The tint goes, each frame, to the graphic the control targets now, in the colour of its state
// now: after the target is re-pointed, destroyed or painted over, or the state changes.
TEST(Selectable, TintFollowsTheTargetAndTheState) {
  struct Scene {
    Button* button;  // not interactable: the disabled tint
    Image *a, *b;    // the target, and another
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    bool aDisabled, bDisabled;  // whose tint is the disabled colour afterwards (else white)
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}, true, false},
      {"target re-pointed", [](Scene& s) {
         s.a->tintColor = Color::white();
         s.button->targetGraphic = Ref<Graphic>(s.b);
       }, false, true},
      {"target painted over", [](Scene& s) { s.a->tintColor = Color::white(); }, true, false},
      {"state changed", [](Scene& s) { s.button->interactable = true; }, false, false},
      {"target destroyed, another put in its place",
       [](Scene& s) {
         Object::Destroy(s.a);
         s.a = nullptr;
         Player::Current().Step();
         s.button->targetGraphic = Ref<Graphic>(s.b);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("selectable-tint");
    const auto dir = p->dataDir();
    p->Boot();
    {
      PlayerScope scope(*p);
      Scene s{};
      s.button = GameObject::Create("Button")->AddComponent<Button>();
      s.a = GameObject::Create("A")->AddComponent<Image>();
      s.b = GameObject::Create("B")->AddComponent<Image>();
      s.button->targetGraphic = Ref<Graphic>(s.a);
      s.button->interactable = false;
      p->Step();
      ASSERT_EQ(s.a->tintColor, s.button->colors.disabledColor);  // the target is kept from here
      c.edit(s);
      p->Step();
      const Color disabled = s.button->colors.disabledColor;
      if (s.a) {
        EXPECT_EQ(s.a->tintColor, c.aDisabled ? disabled : Color::white());
      }
      EXPECT_EQ(s.b->tintColor, c.bDisabled ? disabled : Color::white());
    }
    p.reset();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
