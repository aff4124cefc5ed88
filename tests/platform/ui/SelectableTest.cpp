#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "platform/core/Player.h"
#include "platform/ui/Button.h"
#include "platform/ui/CanvasGroup.h"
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

}  // namespace
