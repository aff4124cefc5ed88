/*
 * Draws small scenes through a camera into a texture and judges the UI by the pixels that come
 * back. The fixture boots a player with one camera, Board and Child build the canvas tree, Render
 * takes the picture, and Near and Share compare colours with a tolerance. Pixel row 0 is the
 * bottom of the picture. At 320 x 180 a board 1.5 m away gets about 104 pixels per metre, which is
 * where the sample boxes come from. The font test at the end sets up its own player, because its
 * environment has to be changed first.
 */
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
#include "platform/render/Shader.h"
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

// Gives each test a fresh player and a camera with a plain background, so pixels no object covers
// have a known colour.
class UiRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = testing_support::MakePlayer("uirender");
    player_->Boot();
    // The scope makes this player the current one, so it must exist before the first GameObject is
    // created.
    scope_ = std::make_unique<PlayerScope>(*player_);
    GameObject* cam = GameObject::Create("Main Camera");
    cam->tag = "MainCamera";
    // The camera has the same height as the boards Board makes, which puts them in the middle of
    // the picture.
    cam->transform().set_position({0, 1.6f, 0});
    camera_ = cam->AddComponent<Camera>();
    camera_->clearFlags = CameraClearFlags::SolidColor;
    camera_->backgroundColor = kBackground;
    camera_->nearClipPlane = 0.05f;
  }
  // The scope goes before the player it refers to. The directory path is copied out while the
  // player still exists, and the directory is removed only once the player is gone.
  void TearDown() override {
    scope_.reset();
    auto dir = player_->dataDir();
    player_.reset();
    std::filesystem::remove_all(dir);
  }

  // The anchors min and max are fractions of the parent's rectangle, so the defaults fill it.
  // Values outside 0 to 1 reach beyond the parent.
  static GameObject* Child(GameObject& parent, const char* name, Vector2 min = {0, 0}, Vector2 max = {1, 1}) {
    GameObject* go = GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    go->AddComponent<RectTransform>()->Stretch(min, max);
    return go;
  }
  // A world-space board of w x h units, `scale` metres per unit, `distance` ahead of the camera.
  static GameObject* Board(float w, float h, float scale, float distance = 1.5f) {
    // The Canvas is added before the RectTransform is fetched, since nothing here adds one
    // explicitly and the size is set through that pointer without a check.
    GameObject* go = GameObject::Create("Board");
    auto* canvas = go->AddComponent<Canvas>();
    canvas->renderMode = RenderMode::WorldSpace;
    go->GetComponent<RectTransform>()->sizeDelta = {w, h};
    go->transform().set_position({0, 1.6f, distance});
    go->transform().set_localScale(Vector3::one() * scale);
    return go;
  }
  // When the environment variable names a directory, the picture is also saved there under the
  // running test's name. A test that renders several times overwrites its file, so the last
  // picture remains.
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

  // The scope is declared after the player, so it is also destroyed first if TearDown does not get
  // to run.
  std::unique_ptr<Player> player_;
  std::unique_ptr<PlayerScope> scope_;
  // Not owned: the camera belongs to its GameObject and must not be used after the player is gone.
  Camera* camera_ = nullptr;
};

// An unlit shader makes the object's pixels come out as c whatever the lighting, so they can be
// compared directly. The object must already have a MeshRenderer.
void Unlit(GameObject& go, Color c) {
  auto material = go.GetComponent<MeshRenderer>()->material();
  material->set_shader(Shader::Find("Unlit/Color"));
  material->set_color(c);
}

// Alpha is ignored. The default tolerance of 0.03 is between 7 and 8 steps of an 8-bit channel.
bool Near(Color a, Color b, float tol = 0.03f) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

TEST_F(UiRenderTest, AWorldBoardShowsItsPanelAndText) {
  // The board is 1100 x 0.00135 = 1.485 m wide and 0.864 m high, roughly columns 83 to 237 and
  // rows 45 to 135. The text area starts 42% of the way up, near row 83, so the sample at row 60
  // meets bare panel.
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
  // The panel and the background have red values near 31 and 26 of 255, so a threshold of 200
  // counts only text pixels.
  int bright = 0;
  for (int y = 90; y < 180; ++y)
    for (int x = 0; x < 320; ++x) bright += t.GetPixel(x, y).r > 200;
  EXPECT_GT(bright, 40) << "white text in the upper half";
  EXPECT_EQ(TextAsDrawn(*text), "YOUR CODE\nD8CA8B");
}

// The share of pixels in a box of the picture whose colour is near c.
float Share(const RenderTexture& t, Rect box, Color c, float tol = 0.06f) {
  // The upper edges are exclusive: a box {170, 88, 10, 4} covers columns 170 to 179 and rows 88 to
  // 91, 40 pixels. Boxes are not clipped to the picture, so they must lie inside it.
  int hit = 0, all = 0;
  for (int y = static_cast<int>(box.yMin()); y < static_cast<int>(box.yMax()); ++y)
    for (int x = static_cast<int>(box.xMin()); x < static_cast<int>(box.xMax()); ++x, ++all)
      hit += Near(t.GetPixel(x, y).ToColor(), c, tol);
  // An empty box gives 0 instead of dividing by zero. That would satisfy an upper-bound check, so
  // a box must contain pixels to prove anything.
  return all ? static_cast<float>(hit) / static_cast<float>(all) : 0.0f;
}

TEST_F(UiRenderTest, WorldBoardsAreDepthTestedAndSortedAndOverlaysGoOnTop) {
  // Two boards in one plane: the higher sorting order wins where they overlap.
  GameObject* low = Board(400, 400, 0.001f);
  low->GetComponent<Canvas>()->sortingOrder = 5;
  Child(*low, "Bg")->AddComponent<Image>()->color = Color::red();
  GameObject* high = Board(400, 400, 0.001f);
  high->GetComponent<Canvas>()->sortingOrder = 6;
  high->transform().set_position({0.2f, 1.6f, 1.5f});
  Child(*high, "Bg")->AddComponent<Image>()->color = Color::green();
  // A box in front of the left part hides it: UI is depth-tested against the scene.
  GameObject* cube = CreatePrimitive(PrimitiveType::Cube);
  // The cube's front face is 0.975 m away, where a metre is about 160 pixels, so it covers roughly
  // columns 140 to 148, in front of the lower board.
  cube->transform().set_position({-0.1f, 1.6f, 1.0f});
  cube->transform().set_localScale({0.05f, 0.05f, 0.05f});
  Unlit(*cube, Color::blue());
  // An overlay strip along the bottom of the screen, scaled from 800 x 400.
  GameObject* hud = GameObject::Create("Hud");
  hud->AddComponent<Canvas>();
  auto* scaler = hud->AddComponent<CanvasScaler>();
  scaler->uiScaleMode = ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {800, 400};
  // The anchors give the strip a tenth of the screen height, 18 of 180 rows, whatever the scaler's
  // factor. The checks below take rows 0 to 16 as strip and rows 20 to 23 as clear of it.
  Child(*hud, "Strip", {0, 0}, {1, 0.1f})->AddComponent<Image>()->color = Color::white();

  RenderTexture t = Render(320, 180);
  // The boards are 0.4 m at 1.5 m: 42 pixels, columns 139..181 and, moved 0.2 m, 160..202.
  EXPECT_GT(Share(t, {170, 88, 10, 4}, Color::green()), 0.9f) << "the higher order on top";
  // Columns 150 to 155 lie left of the higher board, which starts at 160, and right of the cube.
  EXPECT_GT(Share(t, {150, 100, 6, 6}, Color::red()), 0.9f) << "the lower order shows beside it";
  EXPECT_GT(Share(t, {142, 88, 4, 4}, Color::blue()), 0.9f) << "the box hides the board behind it";
  EXPECT_GT(Share(t, {0, 0, 320, 17}, Color::white()), 0.95f) << "the overlay strip";
  EXPECT_LT(Share(t, {0, 20, 320, 4}, Color::white()), 0.05f);
  // A camera drawing into its own texture shows no overlay.
  camera_->targetTexture = std::make_shared<RenderTexture>(320, 180);
  // Render draws into targetTexture, which has the same size as before, so the strip's box can be
  // checked again.
  camera_->Render();
  EXPECT_LT(Share(*camera_->targetTexture, {0, 0, 320, 17}, Color::white()), 0.05f);
}

TEST_F(UiRenderTest, GroupsFadeMasksClipAndFillsCrop) {
  GameObject* board = Board(400, 400, 0.002f);
  // The group sits on the board itself, so its alpha reaches the panel, the masked child and the
  // bar alike.
  auto* group = board->AddComponent<CanvasGroup>();
  GameObject* left = Child(*board, "Left", {0, 0}, {0.5f, 1});
  left->AddComponent<Image>()->color = Color::white();
  // A mask over the right half clips its child, which is twice as wide as the board.
  GameObject* window = Child(*board, "Window", {0.5f, 0}, {1, 1});
  window->AddComponent<RectMask2D>();
  GameObject* wide = Child(*window, "Wide", {-1, 0.25f}, {2, 0.75f});
  wide->AddComponent<Image>()->color = Color::green();
  // Half a fill on a bar along the top.
  auto* bar = Child(*board, "Bar", {0, 0.9f}, {1, 1})->AddComponent<Image>();
  bar->color = Color::red();
  bar->fillAmount = 0.5f;

  RenderTexture t = Render(320, 180);
  // The board spans 0.8 m at 1.5 m: columns 118..202 and rows 48..132 of the picture.
  EXPECT_GT(Share(t, {125, 60, 30, 20}, Color::white()), 0.9f);
  EXPECT_GT(Share(t, {165, 85, 30, 10}, Color::green()), 0.9f);
  // The child reaches 200 units past the board's right edge, which is 0.4 m or about 42 columns.
  // Unmasked, green would fill this box.
  EXPECT_LT(Share(t, {205, 85, 30, 10}, Color::green()), 0.01f) << "clipped at the mask's edge";
  // The bar takes the top tenth of the board, about rows 124 to 132. It was added after Left and
  // is drawn over its white; the half fill ends at column 160, between this box and the next.
  EXPECT_GT(Share(t, {125, 126, 30, 4}, Color::red()), 0.9f);
  EXPECT_LT(Share(t, {165, 126, 30, 4}, Color::red()), 0.01f) << "the fill stops halfway";

  group->alpha = 0.5f;
  t = Render(320, 180);
  // Halfway from the background (0.1, 0.1, 0.3) to white is (0.55, 0.55, 0.65). The box holds only
  // Left, so no other colour mixes in.
  EXPECT_GT(Share(t, {125, 60, 30, 20}, Color::Lerp(kBackground, Color::white(), 0.5f)), 0.9f);
  group->alpha = 0;
  t = Render(320, 180);
  EXPECT_GT(Share(t, {120, 50, 80, 80}, kBackground), 0.99f);
}

TEST_F(UiRenderTest, RawImagesShowTexturesAndCameraPictures) {
  // A second camera looks at a red box; its picture goes on the board through a raw image.
  GameObject* cube = CreatePrimitive(PrimitiveType::Cube);
  // The box and its camera sit 50 m below the board, out of the main camera's view, so red can
  // reach the picture only through the raw image.
  cube->transform().set_position({0, -50, 3});
  Unlit(*cube, Color::red());
  GameObject* eye = GameObject::Create("Eye");
  eye->transform().set_position({0, -50, 0});
  auto* other = eye->AddComponent<Camera>();
  other->clearFlags = CameraClearFlags::SolidColor;
  other->backgroundColor = Color::green();
  other->targetTexture = std::make_shared<RenderTexture>(64, 64);
  // The feed is drawn by hand because the test never steps the player; it has to be filled before
  // the main camera draws the board.
  other->Render();
  GameObject* board = Board(400, 200, 0.002f);
  auto* raw = Child(*board, "Feed", {0, 0}, {0.5f, 1})->AddComponent<RawImage>();
  raw->renderTexture = other->targetTexture;
  // The left half of a two-colour texture stretched over the right half of the board.
  auto tex = std::make_shared<Texture2D>(2, 1, TextureFormat::RGBA32, false);
  // Point filtering keeps the two texels apart. With blending, white would bleed into the blue
  // where the single texel is stretched across the half.
  tex->filterMode = FilterMode::Point;
  tex->SetPixel(0, 0, Color::blue());
  tex->SetPixel(1, 0, Color::white());
  auto* half = Child(*board, "Half", {0.5f, 0}, {1, 1})->AddComponent<RawImage>();
  half->texture = tex;
  // The rectangle is x, y, width and height in texture fractions, so a width of 0.5 selects just
  // the blue texel of the two.
  half->uvRect = {0, 0, 0.5f, 1};

  RenderTexture t = Render(320, 180);
  // The board is 0.8 m x 0.4 m at 1.5 m: columns 118..202, rows 69..111.
  EXPECT_GT(Share(t, {137, 88, 4, 4}, Color::red(), 0.1f), 0.9f) << "the box in the middle of the feed";
  EXPECT_GT(Share(t, {121, 72, 4, 4}, Color::green(), 0.1f), 0.9f) << "the feed's background";
  EXPECT_GT(Share(t, {165, 75, 30, 30}, Color::blue()), 0.95f) << "only the texture's left half";
}

TEST_F(UiRenderTest, MissingGlyphsShowAsBoxesAndUnchangedTextIsNotLaidOutAgain) {
  GameObject* board = Board(400, 200, 0.002f);
  auto* text = Child(*board, "T")->AddComponent<Text>();
  text->fontSize = 120;
  text->color = Color::white();
  text->alignment = TextAnchor::MiddleCenter;
  text->text = "\xF0\x9F\xA7\xAA";  // a character DejaVu Sans lacks
  RenderTexture t = Render(320, 180);
  // The box is only an outline's worth of pixels: 0.005 of 80 x 80 is 32 pixels. The wide
  // tolerance accepts softened edges.
  EXPECT_GT(Share(t, {120, 50, 80, 80}, Color::white(), 0.3f), 0.005f) << "a visible box";

  UiSystem& ui = UiSystem::Current();
  text->text = "Waiting for phone approval\xE2\x80\xA6";
  Render(320, 180);
  // The counts are taken after one render of the new text, so its own layout and glyphs are
  // already included and any further rise means repeated work.
  std::size_t layouts = ui.layoutCount();
  std::size_t glyphs = ui.atlas().rasterizedCount();
  for (int i = 0; i < 5; ++i) Render(320, 180);
  EXPECT_EQ(ui.layoutCount(), layouts);
  EXPECT_EQ(ui.atlas().rasterizedCount(), glyphs);
  text->color = Color::red();  // a colour is no reason to lay out again
  Render(320, 180);
  EXPECT_EQ(ui.layoutCount(), layouts);
  text->text = "Signed in";
  Render(320, 180);
  // A new string costs exactly one more layout, which also shows that the counter was not simply
  // standing still.
  EXPECT_EQ(ui.layoutCount(), layouts + 1);
}

TEST_F(UiRenderTest, RichTextAndTheAppsSpecialCharactersDraw) {
  // The board is centred on row 180 of 360 and the two lines are centred on it, so that row
  // separates them when the white pixels are counted.
  GameObject* board = Board(1000, 400, 0.0012f, 1.0f);
  Child(*board, "Bg")->AddComponent<Image>()->color = {0.1f, 0.1f, 0.12f, 1};
  auto* text = Child(*board, "T", {0.03f, 0.03f}, {0.97f, 0.97f})->AddComponent<Text>();
  text->fontSize = 52;
  text->color = Color::white();
  text->alignment = TextAnchor::MiddleCenter;
  text->text = "<b>Bold</b> <i>italic</i> <color=#FFCC00>gold</color> <size=70>big</size>\n"
               "\xE2\x80\xA6 \xE2\x80\x94 \xE2\x86\x92 \xE2\x97\x8F Wi\xE2\x80\x91" "Fi";
  RenderTexture t = Render(640, 360);
  // Gold where the colour tag is, white elsewhere, and both lines drawn.
  int gold = 0, upper = 0, lower = 0;
  for (int y = 0; y < 360; ++y)
    for (int x = 0; x < 640; ++x) {
      Color c = t.GetPixel(x, y).ToColor();
      // The tag's FFCC00 is (1, 0.8, 0). The green and blue limits keep out white, while the white
      // test below needs blue above 0.8 and so keeps out gold.
      if (c.r > 0.9f && c.g > 0.7f && c.g < 0.9f && c.b < 0.2f) ++gold;
      if (c.r > 0.8f && c.g > 0.8f && c.b > 0.8f) (y > 180 ? upper : lower)++;
    }
  EXPECT_GT(gold, 50);
  EXPECT_GT(upper, 300);
  EXPECT_GT(lower, 200);
  EXPECT_EQ(TextAsDrawn(*text), "Bold italic gold big\n\xE2\x80\xA6 \xE2\x80\x94 \xE2\x86\x92 \xE2\x97\x8F Wi\xE2\x80\x91" "Fi");
}

// Uses no fixture, because the fixture would boot a player before the font directory could be
// pointed at an empty one. The variable is set before the player is made, and must be cleared
// again so that later tests find the font.
TEST(UiFont, WithoutTheFontTextIsSkippedAfterOneWarning) {
  auto fonts = testing_support::FreshDir("nofont");
  ::setenv("TARVEL_FONT_DIR", fonts.c_str(), 1);
  auto player = testing_support::MakePlayer("nofont");
  player->Boot();
  auto scope = std::make_unique<PlayerScope>(*player);
  EXPECT_FALSE(CheckUiFont(*player));
  EXPECT_NE(UiSystem::Current().fontWarning().find("DejaVu Sans"), std::string::npos);
  GameObject* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  auto* camera = cam->AddComponent<Camera>();
  GameObject* board = GameObject::Create("Board");
  board->AddComponent<Canvas>()->renderMode = RenderMode::WorldSpace;
  board->transform().set_position({0, 0, 2});
  board->transform().set_localScale(Vector3::one() * 0.01f);
  auto* text = board->AddComponent<Text>();
  text->text = "YOUR CODE";
  RenderTexture t(64, 64);
  camera->RenderTo(t);  // draws the rest, no text, no crash
  EXPECT_EQ(TextAsDrawn(*text), "");
  EXPECT_GT(PreferredWidth(*text), 0);  // an estimate stands in
  // The second draw gives the warning a chance to repeat; the log must still hold it once,
  // counting the earlier check as well.
  camera->RenderTo(t);
  EXPECT_EQ(player->log().Count("No font for UI text"), 1u);
  ::unsetenv("TARVEL_FONT_DIR");
  std::filesystem::remove_all(fonts);
  auto data = player->dataDir();
  // Scope, player, then directory: the same order as in the fixture, with the path copied
  // beforehand.
  scope.reset();
  player.reset();
  std::filesystem::remove_all(data);
}

}  // namespace
