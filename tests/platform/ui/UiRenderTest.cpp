#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Capture.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/Primitive.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/render/ImageCodec.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Mask.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::ui;

namespace {

const Color kBackground{0.1f, 0.1f, 0.3f, 1};

class UiRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = testing_support::MakePlayer("uirender");
    player_->Boot();
    scope_ = std::make_unique<PlayerScope>(*player_);
    GameObject* cam = GameObject::Create("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().set_position({0, 1.6f, 0});
    camera_ = cam->AddComponent<Camera>();
    camera_->clearFlags = CameraClearFlags::SolidColor;
    camera_->backgroundColor = kBackground;
    camera_->nearClipPlane = 0.05f;
  }
  void TearDown() override { scope_.reset(); }

  static GameObject* Child(GameObject& parent, const char* name, Vector2 min = {0, 0}, Vector2 max = {1, 1}) {
    GameObject* go = GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    go->AddComponent<RectTransform>()->Stretch(min, max);
    return go;
  }
  // A world-space board of w x h units, `scale` metres per unit, `distance` ahead of the camera.
  static GameObject* Board(float w, float h, float scale, float distance = 1.5f) {
    GameObject* go = GameObject::Create("Board");
    auto* canvas = go->AddComponent<Canvas>();
    canvas->renderMode = RenderMode::WorldSpace;
    go->GetComponent<RectTransform>()->sizeDelta = {w, h};
    go->transform().set_position({0, 1.6f, distance});
    go->transform().set_localScale(Vector3::one() * scale);
    return go;
  }
  RenderTexture Render(int w = 320, int h = 180) {
    RenderTexture target(w, h);
    camera_->RenderTo(target);
    if (const char* dir = std::getenv("TARVEL_TEST_PICTURES")) {
      std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
      std::filesystem::create_directories(dir);
      auto bytes = EncodeToPNG(target.ReadPixels(TextureFormat::RGB24));
      std::ofstream(std::filesystem::path(dir) / (name + ".png"), std::ios::binary) << bytes;
    }
    return target;
  }

  std::unique_ptr<Player> player_;
  std::unique_ptr<PlayerScope> scope_;
  Camera* camera_ = nullptr;
};

bool Near(Color a, Color b, float tol = 0.03f) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

TEST_F(UiRenderTest, AWorldBoardShowsItsPanelAndText) {
  GameObject* board = Board(1100, 640, 0.00135f);
  Child(*board, "PanelBg")->AddComponent<Image>()->color = {0.12f, 0.12f, 0.14f, 1};
  auto* text = Child(*board, "StatusText", {0.06f, 0.42f}, {0.94f, 0.94f})->AddComponent<Text>();
  text->text = "YOUR CODE\nD8CA8B";
  text->fontSize = 80;
  text->color = Color::white();
  text->alignment = TextAnchor::UpperCenter;
  RenderTexture t = Render();
  // The panel covers the middle; the background shows at the corners.
  EXPECT_TRUE(Near(t.GetPixel(160, 60).ToColor(), {0.12f, 0.12f, 0.14f, 1}));
  EXPECT_TRUE(Near(t.GetPixel(2, 2).ToColor(), kBackground));
  int bright = 0;
  for (int y = 90; y < 180; ++y)
    for (int x = 0; x < 320; ++x) bright += t.GetPixel(x, y).r > 200;
  EXPECT_GT(bright, 40) << "white text in the upper half";
  EXPECT_EQ(TextAsDrawn(*text), "YOUR CODE\nD8CA8B");
}

}  // namespace
