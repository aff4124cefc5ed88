/*
 * Checks the two update banners, the world-space one in front of the head and the flat screen
 * overlay, through their static show calls. Each test boots a player with Start, optionally places
 * a camera as the head, shows a message and reads the scene back by object name. Positions are
 * compared only after RunFrames where following matters, because the banner moves during a frame
 * and not at the moment the head is turned. Both banners belong to the current scene, which the
 * last test uses to check that they are built afresh.
 */
#include <cmath>

#include "app/update/TarvelUpdateFollow.h"
#include "app/update/TarvelVrUpdater.h"
#include "app/update/TarvelWorkplaceUpdater.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Image.h"
#include "tests/app/update/UpdateFixture.h"

using namespace Tarvel::Update;
using engine::Vector3;

namespace {

struct UpdateBannerTest : UpdateFixture {
  // Returns the transform so that a test can turn the head after the banner exists. Without this
  // call the scene has no camera, a case that has its own test below.
  engine::Transform* Head(Vector3 position, Vector3 euler) {
    auto* go = engine::GameObject::Create("Main Camera");
    go->tag = "MainCamera";
    go->AddComponent<engine::Camera>();
    go->transform().set_position(position);
    go->transform().set_eulerAngles(euler);
    return &go->transform();
  }
  // The tolerance of a millimetre absorbs the float rounding that the rotations bring in.
  static void Near(Vector3 a, Vector3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-3);
    EXPECT_NEAR(a.y, b.y, 1e-3);
    EXPECT_NEAR(a.z, b.z, 1e-3);
  }
};

TEST_F(UpdateBannerTest, WorldBannerIsBuiltOnceAndKeepsTheLastText) {
  Start();
  Head({0, 1.6f, 0}, {0, 0, 0});
  TarvelVrUpdater::ShowUpdateBanner("first");
  TarvelVrUpdater::ShowUpdateBanner("second");
  // A second object with the same name would go unseen by Find, so the objects are counted.
  EXPECT_EQ(CountNamed("TQ_UpdateBanner"), 1u);
  EXPECT_EQ(BannerText("TQ_UpdateBanner"), "second");

  engine::GameObject* banner = engine::GameObject::Find("TQ_UpdateBanner");
  auto* canvas = banner->GetComponent<engine::ui::Canvas>();
  EXPECT_EQ(canvas->renderMode, engine::ui::RenderMode::WorldSpace);
  EXPECT_EQ(canvas->sortingOrder, 200);
  EXPECT_NE(banner->GetComponent<TarvelUpdateFollow>(), nullptr);
  // Built 1.6 m ahead and 0.35 m up; from the next frame on it hangs 1.35 m ahead along the gaze.
  Near(banner->transform().position(), {0, 1.95f, 1.6f});
  player->RunFrames(1);
  Near(banner->transform().position(), {0, 1.6f, 1.35f});

  auto children = banner->transform().childCount();
  // Stops the test here on a mismatch, because the GetChild calls below need both children.
  ASSERT_EQ(children, 2);
  EXPECT_EQ(banner->transform().GetChild(0)->gameObject().name(), "Bg");
  EXPECT_EQ(banner->transform().GetChild(1)->gameObject().name(), "Text");
  auto* text = banner->GetComponentInChildren<engine::ui::Text>(true);
  EXPECT_EQ(text->fontSize, 36);
  EXPECT_EQ(text->alignment, engine::ui::TextAnchor::MiddleCenter);
}

TEST_F(UpdateBannerTest, WorldBannerFollowsTheGaze) {
  Start();
  engine::Transform* head = Head({1, 1.5f, 2}, {0, 0, 0});
  TarvelVrUpdater::ShowUpdateBanner("Updating");
  engine::Transform& banner = engine::GameObject::Find("TQ_UpdateBanner")->transform();

  // Turned round: the banner follows in the same frame.
  head->set_eulerAngles({0, 180, 0});
  player->RunFrames(1);
  Near(banner.position(), {1, 1.5f, 2 - 1.35f});
  Near(banner.forward(), {0, 0, -1});

  // Straight up: it moves with the gaze and keeps its last yaw.
  head->set_eulerAngles({-90, 180, 0});
  player->RunFrames(1);
  // With the head at height 1.5 looking straight up, the banner ends at about (1, 2.85, 2).
  Near(banner.position(), head->position() + head->forward() * 1.35f);
  // A vertical gaze has no horizontal direction to take a yaw from, so the facing of the earlier
  // half turn must remain.
  Near(banner.forward(), {0, 0, -1});
}

TEST_F(UpdateBannerTest, WithoutCameraTheBannerStaysWhereItWasBuilt) {
  Start();
  TarvelVrUpdater::ShowUpdateBanner("no head");
  player->RunFrames(2);
  // With no head to measure from, the banner is built at the origin, and two frames of following
  // must not move it.
  Near(engine::GameObject::Find("TQ_UpdateBanner")->transform().position(), {0, 0, 0});
  EXPECT_EQ(BannerText("TQ_UpdateBanner"), "no head");
}

TEST_F(UpdateBannerTest, ScreenBannerAndSceneLoads) {
  auto o = testing_support::TestOptions("banner");
  // An empty second scene is enough, as loading it is what removes the banners.
  o.scenes.emplace_back("Other", [] {});
  Start({}, o);
  TarvelWorkplaceUpdater::ShowBanner("one");
  TarvelWorkplaceUpdater::ShowBanner("two");
  EXPECT_EQ(CountNamed("TQ_WorkplaceUpdateBanner"), 1u);
  EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), "two");
  auto* canvas = engine::GameObject::Find("TQ_WorkplaceUpdateBanner")->GetComponent<engine::ui::Canvas>();
  EXPECT_EQ(canvas->renderMode, engine::ui::RenderMode::ScreenSpaceOverlay);
  EXPECT_EQ(canvas->sortingOrder, 80);
  auto* text = engine::GameObject::Find("TQ_WorkplaceUpdateBanner")->GetComponentInChildren<engine::ui::Text>(true);
  EXPECT_EQ(text->fontSize, 18);
  EXPECT_EQ(engine::GameObject::Find("TQ_WorkplaceUpdateBanner")->GetComponentInChildren<engine::ui::Image>(true), nullptr);

  // The banners go with their scene; the next message builds them again.
  TarvelVrUpdater::ShowUpdateBanner("world");
  player->LoadScene("Other");
  player->RunFrames(2);
  EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), "<none>");
  EXPECT_EQ(BannerText("TQ_UpdateBanner"), "<none>");
  // Fails if the updater still holds on to the banner that went with the old scene.
  TarvelWorkplaceUpdater::ShowBanner("three");
  EXPECT_EQ(BannerText("TQ_WorkplaceUpdateBanner"), "three");
}

}  // namespace
