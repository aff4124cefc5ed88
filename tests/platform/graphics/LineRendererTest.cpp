#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/LineRenderer.h"
#include "platform/graphics/TrailRenderer.h"
#include "tests/support/TestPlayer.h"

using namespace engine;

namespace {

class LineRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = testing_support::MakePlayer("lines");
    player_->Boot();
    scope_ = std::make_unique<PlayerScope>(*player_);
    GameObject* go = GameObject::Create("Main Camera");
    go->tag = "MainCamera";
    camera_ = go->AddComponent<Camera>();
    camera_->clearFlags = CameraClearFlags::SolidColor;
    camera_->backgroundColor = Color::black();
    camera_->fieldOfView = 90;
  }
  void TearDown() override {
    scope_.reset();
    auto dir = player_->dataDir();
    player_.reset();
    std::filesystem::remove_all(dir);
  }

  // Rows of column x that are lit.
  static int LitRows(const RenderTexture& t, int x) {
    int n = 0;
    for (int y = 0; y < t.height(); ++y) n += t.GetPixel(x, y).ToColor().r + t.GetPixel(x, y).ToColor().b > 0.2f;
    return n;
  }

  std::unique_ptr<Player> player_;
  std::unique_ptr<PlayerScope> scope_;
  Camera* camera_ = nullptr;
};

TEST_F(LineRendererTest, ARibbonFacesTheCameraWithItsWidthAndColours) {
  auto* line = GameObject::Create("Ray")->AddComponent<LineRenderer>();
  // 1 m ahead, from the left edge of the view to the right: 2 m wide at 90 degrees.
  line->SetPositions(std::vector<Vector3>{{-1, 0, 1}, {1, 0, 1}});
  line->startWidth = line->endWidth = 0.1f;
  line->startColor = Color::red();
  line->endColor = Color::blue();
  RenderTexture t(200, 200);
  camera_->RenderTo(t);
  Color left = t.GetPixel(10, 100).ToColor(), right = t.GetPixel(190, 100).ToColor();
  EXPECT_GT(left.r, 0.8f);
  EXPECT_LT(left.b, 0.2f);
  EXPECT_GT(right.b, 0.8f);
  EXPECT_LT(right.r, 0.2f);
  // 0.1 m of the 2 m high view is 10 of 200 rows.
  EXPECT_NEAR(LitRows(t, 100), 10, 1);

  // Widths taper; a zero-width line, or one point, draws nothing.
  line->endWidth = 0;
  camera_->RenderTo(t);
  EXPECT_GT(LitRows(t, 20), LitRows(t, 180));
  line->startWidth = 0;
  camera_->RenderTo(t);
  EXPECT_EQ(LitRows(t, 100), 0);
  line->startWidth = line->endWidth = 0.1f;
  line->set_positionCount(1);
  camera_->RenderTo(t);
  EXPECT_EQ(LitRows(t, 100), 0);
}

TEST_F(LineRendererTest, LocalPointsFollowTheObjectAndTranslucentLinesBlend) {
  GameObject* go = GameObject::Create("Pen");
  auto* line = go->AddComponent<LineRenderer>();
  line->useWorldSpace = false;
  line->SetPositions(std::vector<Vector3>{{0, -1, 0}, {0, 1, 0}});
  line->startColor = line->endColor = Color{1, 1, 1, 0.5f};
  go->transform().set_position({0.5f, 0, 1});  // a quarter of the view to the right
  RenderTexture t(200, 200);
  camera_->RenderTo(t);
  EXPECT_EQ(LitRows(t, 100), 0);
  Color c = t.GetPixel(150, 100).ToColor();
  EXPECT_NEAR(c.r, 0.5f, 0.05f);  // half over black
}

TEST_F(LineRendererTest, ATrailLeavesPointsBehindItsObjectThatDropOffWithAgeAndIsDrawn) {
  GameObject* go = GameObject::Create("Tip");
  go->transform().set_position({-1, 0, 1});
  auto* trail = go->AddComponent<TrailRenderer>();
  trail->time = 0.5f;
  trail->minVertexDistance = 0.08f;
  trail->startWidth = trail->endWidth = 0.1f;
  trail->startColor = trail->endColor = Color::red();
  player_->Step();
  ASSERT_EQ(trail->positionCount(), 1);
  // Left to right across the view in 20 frames; moves shorter than the minimum add nothing.
  for (int i = 1; i <= 20; ++i) {
    go->transform().set_position({-1 + 0.1f * static_cast<float>(i), 0, 1});
    player_->Step();
  }
  go->transform().set_position(go->transform().position() + Vector3{0.05f, 0, 0});
  player_->Step();
  EXPECT_EQ(trail->positionCount(), 21);
  EXPECT_EQ(trail->GetPosition(0), (Vector3{-1, 0, 1}));
  RenderTexture t(200, 200);
  camera_->RenderTo(t);
  EXPECT_NEAR(LitRows(t, 60), 10, 1);
  EXPECT_NEAR(LitRows(t, 140), 10, 1);

  // Baked where it lies: in world space, or in the object's own.
  Mesh world, local;
  ASSERT_TRUE(trail->BakeMesh(world, true));
  ASSERT_TRUE(trail->BakeMesh(local, false));
  EXPECT_NEAR(world.bounds().center.x, 0, 0.01f);
  EXPECT_NEAR(world.bounds().center.z, 1, 1e-4f);
  EXPECT_NEAR(local.bounds().center.x, -1.05f, 0.01f);
  EXPECT_NEAR(world.bounds().extents.y, 0, 1e-4f) << "seen from above: flat";

  // Standing still, the oldest points drop off after half a second; stopped, it takes no more.
  for (int i = 0; i < 72; ++i) player_->Step();
  EXPECT_LE(trail->positionCount(), 1);
  trail->time = std::numeric_limits<float>::infinity();
  trail->emitting = false;
  trail->Clear();
  go->transform().set_position({0, 0, 1});
  player_->Step();
  EXPECT_EQ(trail->positionCount(), 0);
}

}  // namespace
