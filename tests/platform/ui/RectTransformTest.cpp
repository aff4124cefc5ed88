/*
 * Tests how UI rectangles get their size, place and links from anchors, pivot, offsets, parent
 * transforms and canvas mode, and how rays and pointers find them. The fixture tests compare
 * against worked numbers in canvas units, world units or pixels. The later tests run a table of
 * edits, each on a freshly built player: they first ask for results so that answers are kept, then
 * change one input, then compare with a named answer, with a scene never asked before the edit, or
 * with a first layout. Queries made before an edit are therefore part of the test, even where
 * their results are thrown away.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <tuple>
#include <vector>

#include <cmath>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/GraphicRaycaster.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "tests/support/TestPlayer.h"

using namespace engine;
using namespace engine::ui;

namespace {

// Gives each test a booted player of its own, plus a scope on it, so objects created by one test
// are gone before the next. Tests work with raw pointers that stay usable only until TearDown
// drops the player.
class RectTransformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = testing_support::MakePlayer("rect");
    player_->Boot();
    scope_ = std::make_unique<PlayerScope>(*player_);
  }
  void TearDown() override {
    // The scope was built on the player, so it goes first. The directory path is copied out before
    // the player is reset, because it cannot be asked for afterwards, and the directory is removed
    // only once the player is gone.
    scope_.reset();
    auto dir = player_->dataDir();
    player_.reset();
    std::filesystem::remove_all(dir);
  }

  static GameObject* Child(GameObject& parent, const char* name) {
    GameObject* go = GameObject::Create(name);
    go->transform().SetParent(&parent.transform(), false);
    return go;
  }
  // A world-space canvas of w x h units at the origin, scale 1.
  static Canvas* WorldCanvas(float w, float h) {
    GameObject* go = GameObject::Create("Canvas");
    auto* canvas = go->AddComponent<Canvas>();
    // Adding the canvas also supplies a RectTransform, which is why the next line can dereference
    // it unchecked. World space makes sizeDelta the canvas's own size, so anchors of children are
    // fractions of w and h.
    canvas->renderMode = RenderMode::WorldSpace;
    go->GetComponent<RectTransform>()->sizeDelta = {w, h};
    return canvas;
  }

  std::unique_ptr<Player> player_;
  std::unique_ptr<PlayerScope> scope_;
};

// Checks use EXPECT, so one call reports each component that is off and the test goes on. The
// default tolerance of 1e-3 absorbs float error from chained transforms; callers tighten or loosen
// it where the scale calls for it.
void ExpectNear(Vector3 a, Vector3 b, float tol = 1e-3f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

void ExpectRect(Rect r, float x, float y, float w, float h, float tol = 1e-3f) {
  EXPECT_NEAR(r.x, x, tol);
  EXPECT_NEAR(r.y, y, tol);
  EXPECT_NEAR(r.width, w, tol);
  EXPECT_NEAR(r.height, h, tol);
}

TEST_F(RectTransformTest, AnchorsPivotAndOffsetsPlaceTheRectInItsParent) {
  struct Case {
    const char* what;
    // Size is the anchor span times the parent size, plus sizeDelta. The rectangle's own origin is
    // its pivot, so rect.x is minus pivot.x times the width, and likewise for y.
    Vector2 anchorMin, anchorMax, pivot, anchoredPosition, sizeDelta;
    Rect rect;           // in the element's own space
    Vector2 position;    // the pivot in the parent's space (parent 400 x 200, pivot centre)
  };
  // In "upper band" the anchors span 0.88 x 0.52 of 400 x 200, giving 352 x 104, and the centre
  // lies at 0.68 of the height: -100 + 136 = 36. In "right edge, top pivot" the height is 200 - 20
  // = 180, and the pivot sits at x = 200 - 5 = 195, y = 100.
  const Case cases[] = {
      {"centred fixed size", {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 50}, {-50, -25, 100, 50}, {0, 0}},
      {"stretched fills", {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-200, -100, 400, 200}, {0, 0}},
      {"upper band", {0.06f, 0.42f}, {0.94f, 0.94f}, {0.5f, 0.5f}, {0, 0}, {0, 0}, {-176, -52, 352, 104}, {0, 36}},
      {"lower-left pivot, moved", {0, 0}, {0, 0}, {0, 0}, {10, 20}, {30, 40}, {0, 0, 30, 40}, {-190, -80}},
      {"right edge, top pivot", {1, 0}, {1, 1}, {1, 1}, {-5, 0}, {50, -20}, {-50, -180, 50, 180}, {195, 100}},
  };
  GameObject* parent = &WorldCanvas(400, 200)->gameObject();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto* rt = Child(*parent, c.what)->AddComponent<RectTransform>();
    rt->anchorMin = c.anchorMin;
    rt->anchorMax = c.anchorMax;
    rt->pivot = c.pivot;
    rt->anchoredPosition = c.anchoredPosition;
    rt->sizeDelta = c.sizeDelta;
    // The size and the local position are asked before any layout pass has run for this child, so
    // both must be computed from the fields just written and not read back from the transform.
    ExpectRect(rt->rect(), c.rect.x, c.rect.y, c.rect.width, c.rect.height);
    Vector3 at = rt->layoutLocalPosition();
    EXPECT_NEAR(at.x, c.position.x, 1e-3f);
    EXPECT_NEAR(at.y, c.position.y, 1e-3f);
    // The transform follows once the canvases are laid out.
    Canvas::ForceUpdateCanvases();
    ExpectNear(rt->transform().localPosition(), {c.position.x, c.position.y, 0});
  }
}

TEST_F(RectTransformTest, OffsetsAndSizeSettersKeepTheOtherEdge) {
  GameObject* parent = &WorldCanvas(400, 200)->gameObject();
  auto* rt = Child(*parent, "e")->AddComponent<RectTransform>();
  // The anchors alone give 320 x 160 with its lower-left corner at (-160, -80). Insets of 28 and
  // 16 on both sides move that corner to (-132, -64) and leave 264 x 128. The second setter must
  // not disturb the edges placed by the first.
  rt->Stretch({0.1f, 0.1f}, {0.9f, 0.9f});
  rt->set_offsetMin({28, 16});
  rt->set_offsetMax({-28, -16});
  ExpectRect(rt->rect(), -132, -64, 264, 128);
  EXPECT_NEAR(rt->offsetMin().x, 28, 1e-4f);
  EXPECT_NEAR(rt->offsetMax().y, -16, 1e-4f);
  // The argument is the final width, not a sizeDelta: with anchors still spanning 320 units, the
  // stored delta has to become -220. The height check shows that the other axis is left alone.
  rt->SetSizeWithCurrentAnchors(Axis::Horizontal, 100);
  EXPECT_NEAR(rt->rect().width, 100, 1e-4f);
  EXPECT_NEAR(rt->rect().height, 128, 1e-4f);
}

TEST_F(RectTransformTest, WorldCornersFollowTheCanvasTransformAndNesting) {
  Canvas* canvas = WorldCanvas(1100, 640);
  // The board is 1100 x 0.00135 = 1.485 wide and 640 x 0.00135 = 0.864 high in world units, so the
  // corners lie 0.7425 and 0.432 from its centre.
  Transform& board = canvas->transform();
  board.set_position({-0.55f, 1.45f, 1.85f});
  board.set_rotation(Quaternion::Euler(0, 180, 0));
  board.set_localScale(Vector3::one() * 0.00135f);
  auto* panel = Child(canvas->gameObject(), "Panel")->AddComponent<RectTransform>();
  panel->Stretch();
  auto* text = Child(panel->gameObject(), "Text")->AddComponent<RectTransform>();
  text->Stretch({0.06f, 0.42f}, {0.94f, 0.94f});

  // Corners run from lower left through upper left and upper right to lower right, seen in the
  // rectangle's own axes. Other helpers here rely on this order: 0 and 2 are a diagonal, and 1 and
  // 3 are the neighbours of 0.
  auto corners = canvas->GetComponent<RectTransform>()->GetWorldCorners();
  // Turned about y, the board's local +x points to world -x.
  ExpectNear(corners[0], {-0.55f + 0.7425f, 1.45f - 0.432f, 1.85f});
  ExpectNear(corners[2], {-0.55f - 0.7425f, 1.45f + 0.432f, 1.85f});
  auto inner = text->GetWorldCorners();
  // The text's upper-left corner is inset by 0.06 of the board on both axes, since its upper
  // anchor is 0.94. The panel between them fills the board and so adds nothing. The centre height
  // below comes from (0.42 + 0.94) / 2 = 0.68.
  ExpectNear(inner[1], {-0.55f + 0.7425f - 0.06f * 1.485f, 1.45f + 0.432f - 0.06f * 0.864f, 1.85f});
  ExpectNear(text->worldCenter(), {-0.55f, 1.45f + (0.68f - 0.5f) * 0.864f, 1.85f});
  EXPECT_EQ(text->rootCanvas(), canvas);
}

TEST_F(RectTransformTest, ScreenRectUnderACameraAndRaysOnTheRect) {
  GameObject* cam = GameObject::Create("Main Camera");
  cam->tag = "MainCamera";
  auto* camera = cam->AddComponent<Camera>();
  camera->fieldOfView = 90;
  // A 2 m x 1 m board 1 m ahead: at 90 degrees the view is 2 m high there.
  Canvas* canvas = WorldCanvas(200, 100);
  canvas->transform().set_position({0, 0, 1});
  canvas->transform().set_localScale(Vector3::one() * 0.01f);
  auto* rt = canvas->GetComponent<RectTransform>();
  // The picture is 200 x 100 pixels and shows 4 m x 2 m at this depth, so a metre is 50 pixels.
  // The 2 m x 1 m board covers 100 x 50 pixels, centred, with its corner at (50, 25).
  auto r = ScreenRect(*rt, camera, 200, 100);
  ASSERT_TRUE(r.has_value());
  ExpectRect(*r, 50, 25, 100, 50, 0.05f);
  // The part left of the picture is clipped away.
  canvas->transform().set_position({-1.5f, 0, 1});
  // A shift of 1.5 m is 75 pixels, so the board would run from x = -25 to 75. Clipping at the
  // picture's edge leaves a start of 0 and a width of 75.
  r = ScreenRect(*rt, camera, 200, 100);
  ASSERT_TRUE(r.has_value());
  ExpectRect(*r, 0, 25, 75, 50, 0.05f);
  // Behind the camera: nothing.
  canvas->transform().set_position({0, 0, -1});
  EXPECT_FALSE(ScreenRect(*rt, camera, 200, 100).has_value());

  canvas->transform().set_position({0, 0, 2});
  float distance = 0;
  Vector2 local;
  // The hit point comes back in the rectangle's own units, not in metres: 0.5 m and 0.25 m at
  // scale 0.01 are 50 and 25. The distance is in world units.
  EXPECT_TRUE(RaycastRect(*rt, Ray{{0.5f, 0.25f, 0}, {0, 0, 1}}, &distance, &local));
  EXPECT_NEAR(distance, 2, 1e-4f);
  EXPECT_NEAR(local.x, 50, 1e-3f);
  EXPECT_NEAR(local.y, 25, 1e-3f);
  // The first miss passes at x = 1.2, beyond the board's half width of 1. The second points away
  // from the board, whose plane then lies behind the origin. Both leave out the result pointers,
  // which are optional.
  EXPECT_FALSE(RaycastRect(*rt, Ray{{1.2f, 0, 0}, {0, 0, 1}}));
  EXPECT_FALSE(RaycastRect(*rt, Ray{{0, 0, 0}, {0, 0, -1}}));
  // At 2 m a metre is only 25 pixels, so the board covers x from 75 to 125: the picture's middle
  // is inside and x = 10 is not.
  EXPECT_TRUE(ScreenPointInRect(*rt, {100, 50}, camera, 200, 100));
  EXPECT_FALSE(ScreenPointInRect(*rt, {10, 50}, camera, 200, 100));
}

TEST_F(RectTransformTest, OverlayCanvasScalesWithTheScreen) {
  Graphics::Current().screenWidth = 1600;
  Graphics::Current().screenHeight = 800;
  GameObject* hud = GameObject::Create("Hud");
  auto* canvas = hud->AddComponent<Canvas>();
  auto* scaler = hud->AddComponent<CanvasScaler>();
  scaler->uiScaleMode = ScaleMode::ScaleWithScreenSize;
  scaler->referenceResolution = {800, 400};
  // Both axes ask for the same factor here, 1600 / 800 and 800 / 400, so the result is 2 whichever
  // way the scaler weighs width against height.
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2);
  auto* status = Child(*hud, "Status")->AddComponent<Image>();
  status->rectTransform().Stretch({0.12f, 0.93f}, {0.88f, 0.995f});
  // The canvas measures 800 x 400 units after dividing the screen by the factor 2. The status line
  // takes 0.76 of the width, 608, and 0.065 of the height, 26, and its corner lies half of that
  // from the centred pivot.
  ExpectRect(status->rectTransform().rect(), -304, -13, 608, 26);
  // An overlay canvas is drawn without a camera, hence the null. The same anchors now apply to
  // pixels: 0.12 x 1600 = 192 and 0.93 x 800 = 744, with the size doubled to 1216 x 52.
  auto r = ScreenRect(status->rectTransform(), nullptr, 1600, 800);
  ASSERT_TRUE(r.has_value());
  ExpectRect(*r, 192, 744, 1216, 52, 0.01f);
  EXPECT_TRUE(ScreenPointInRect(status->rectTransform(), {800, 770}, nullptr, 1600, 800));
  // Matching the height of a wider screen.
  scaler->matchWidthOrHeight = 1;
  Graphics::Current().screenWidth = 3200;
  EXPECT_FLOAT_EQ(canvas->scaleFactor(), 2);
  // With height alone deciding, the factor stays 800 / 400 = 2 although the screen is twice as
  // wide. The extra width goes to the canvas instead, which becomes 3200 / 2 = 1600 units wide.
  EXPECT_NEAR(canvas->GetComponent<RectTransform>()->rect().width, 1600, 1e-3f);
}

TEST_F(RectTransformTest, MovingTheTransformDirectlyMovesTheAnchoredPosition) {
  GameObject* parent = &WorldCanvas(400, 200)->gameObject();
  GameObject* go = Child(*parent, "e");
  go->transform().set_localPosition({5, 6, 0});
  auto* rt = go->AddComponent<RectTransform>();  // takes over where the object was
  EXPECT_EQ(rt->anchoredPosition, Vector2(5, 6));
  Canvas::ForceUpdateCanvases();
  go->transform().set_localPosition({15, 26, 3});
  // Between a direct move and the next layout the effective position already reports the move.
  // Only the layout is then required to write it into anchoredPosition, and it must not put the
  // object back at (5, 6) or flatten its z of 3.
  EXPECT_EQ(rt->effectiveAnchoredPosition(), Vector2(15, 26));
  Canvas::ForceUpdateCanvases();
  EXPECT_EQ(rt->anchoredPosition, Vector2(15, 26));
  ExpectNear(go->transform().localPosition(), {15, 26, 3});
  // A UI component brings its rectangle along.
  EXPECT_NE(Child(*parent, "img")->AddComponent<Image>()->gameObject().GetComponent<RectTransform>(), nullptr);
}

}  // namespace

namespace {
// Maps a null component to "none", so the tables can state a missing canvas or parent as plain
// text. Otherwise it gives the name of the object that holds the component.
std::string NameOf(const Component* c) { return c ? c->gameObject().name() : "none"; }

Canvas* WorldCanvasAt(const char* name, Vector3 at, Vector2 size, float scale = 1) {
  auto* canvas = GameObject::Create(name)->AddComponent<Canvas>();
  canvas->renderMode = RenderMode::WorldSpace;
  canvas->GetComponent<RectTransform>()->sizeDelta = size;
  canvas->transform().set_position(at);
  if (scale != 1) canvas->transform().set_localScale({scale, scale, scale});
  return canvas;
}

// A stretched panel under the canvas, and an image in the panel.
std::pair<RectTransform*, Image*> PanelWithImage(Canvas& canvas) {
  // The panel gets only a rectangle and no graphic, so a ray cannot meet it until a test adds an
  // Image to it. Adding the Image at the end also supplies the RectTransform of the second object.
  auto* panel = GameObject::Create("Panel");
  panel->transform().SetParent(&canvas.transform(), false);
  auto* rect = panel->AddComponent<RectTransform>();
  rect->Stretch();
  auto* image = GameObject::Create("Image");
  image->transform().SetParent(&panel->transform(), false);
  return {rect, image->AddComponent<Image>()};
}

// Two small world canvases side by side; the first holds a panel and, in its lower middle, an image.
struct TwoCanvases {
  // These point at live components and own nothing. Some edits overwrite panel or image with
  // another rectangle, so that the checks after the edit look at the element the case is about.
  Canvas *a, *b;
  RectTransform *panel, *image;
};

TwoCanvases MakeTwoCanvases() {
  TwoCanvases s{};
  // At scale 0.01 each canvas is 2 x 1 world units. With 10 units between their centres, a ray
  // along z that meets one canvas cannot meet the other.
  s.a = WorldCanvasAt("A", {}, {200, 100}, 0.01f);
  s.b = WorldCanvasAt("B", {10, 0, 0}, {200, 100}, 0.01f);
  Image* image;
  std::tie(s.panel, image) = PanelWithImage(*s.a);
  s.image = &image->rectTransform();
  s.image->anchorMin = {0.25f, 0.25f};
  s.image->anchorMax = {0.75f, 0.5f};
  return s;
}
}  // namespace

// An element keeps what it hangs on (its parent rectangle, its canvas, the root canvas) until the
// object tree changes: after any re-parenting, canvas added or destroyed, the answers are fresh.
TEST(RectTransformLinks, FollowEveryChangeOfTheTree) {
  struct Scene {
    Canvas *a, *b;
    RectTransform* panel;
    Image* image;
  };
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    // Expected names of the nearest canvas, the topmost canvas and the nearest parent rectangle.
    // The first two differ when canvases are nested: a panel with its own canvas under A gives
    // "Panel" and "A".
    const char *canvas, *root, *parentRect;
  };
  // The canvas search starts at the element itself, so an image given its own canvas names itself,
  // while its parent rectangle stays the panel. Destroying canvas A removes just that component,
  // so the panel still counts as the parent although no canvas is left.
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}, "A", "A", "Panel"},
      {"image moved under another canvas",
       [](Scene& s) { s.image->transform().SetParent(&s.b->transform(), false); }, "B", "B", "B"},
      {"panel given its own canvas", [](Scene& s) { s.panel->gameObject().AddComponent<Canvas>(); }, "Panel", "A",
       "Panel"},
      {"panel with its own canvas moved to the root",
       [](Scene& s) {
         // Two tree changes in a row with no question between them: the new canvas has to be
         // noticed, and the move then has to take A away as the root.
         s.panel->gameObject().AddComponent<Canvas>();
         s.panel->transform().SetParent(nullptr, false);
       },
       "Panel", "Panel", "Panel"},
      {"its canvas moved under another canvas", [](Scene& s) { s.a->transform().SetParent(&s.b->transform(), false); },
       "A", "B", "Panel"},
      {"root canvas destroyed", [](Scene& s) { Player::Current().Destroy(s.a); }, "none", "none", "Panel"},
      {"panel moved to the root", [](Scene& s) { s.panel->transform().SetParent(nullptr, false); }, "none", "none",
       "Panel"},
      {"image given a canvas of its own", [](Scene& s) { s.image->gameObject().AddComponent<Canvas>(); }, "Image", "A",
       "Panel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("rect-links");
    p->Boot();
    PlayerScope scope(*p);
    Scene s{WorldCanvasAt("A", {}, {1000, 1000}), WorldCanvasAt("B", {10, 0, 0}, {1000, 1000}), nullptr, nullptr};
    std::tie(s.panel, s.image) = PanelWithImage(*s.a);
    // The object is kept separately to check that the image's shortcut to its rectangle still
    // agrees with a component lookup after the edit.
    GameObject* image = &s.image->gameObject();
    s.image->rectTransform().Stretch({0.25f, 0.25f}, {0.75f, 0.75f});
    RectTransform& rect = s.image->rectTransform();
    (void)rect.GetWorldCorners();  // every link kept before the edit
    (void)rect.rootCanvas();
    c.edit(s);
    EXPECT_EQ(&s.image->rectTransform(), image->GetComponent<RectTransform>());
    // Asked straight after the edit, before any frame has passed. A destroyed canvas must
    // therefore already be gone from the answers here, not only after the step below.
    EXPECT_EQ(NameOf(rect.canvas()), c.canvas);
    EXPECT_EQ(NameOf(rect.rootCanvas()), c.root);
    EXPECT_EQ(NameOf(rect.parentRect()), c.parentRect);
    p->Step();  // and after the destroys of the frame
    EXPECT_EQ(NameOf(rect.canvas()), c.canvas);
    EXPECT_EQ(NameOf(rect.rootCanvas()), c.root);
  }
}

// A rectangle asked before an edit answers afterwards as one built after it.
TEST(RectTransformLayout, KeptLayoutFollowsEveryEdit) {
  using Scene = TwoCanvases;
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}},
      {"canvas moved", [](Scene& s) { s.a->transform().set_position({3, 1, 2}); }},
      {"canvas turned", [](Scene& s) { s.a->transform().set_rotation(Quaternion::Euler(0, 40, 0)); }},
      {"canvas resized", [](Scene& s) { s.a->GetComponent<RectTransform>()->sizeDelta = {400, 100}; }},
      {"canvas pivot changed", [](Scene& s) { s.a->GetComponent<RectTransform>()->pivot = {0, 0}; }},
      {"canvas made a screen canvas", [](Scene& s) { s.a->renderMode = RenderMode::ScreenSpaceOverlay; }},
      {"canvas moved by a parent",
       [](Scene& s) {
         GameObject* holder = GameObject::Create("Holder");
         s.a->transform().SetParent(&holder->transform(), true);
         // The holder is moved twice with no query in between. The final place must be that of the
         // second move, at x = 2, even though the first had already outdated what was kept.
         holder->transform().set_position({1, 2, 3});
         holder->transform().set_position({2, 2, 3});
       }},
      {"panel anchors changed", [](Scene& s) { s.panel->anchorMin = {0.5f, 0}; }},
      {"panel offset", [](Scene& s) { s.panel->anchoredPosition = {20, -10}; }},
      {"image pivot changed", [](Scene& s) { s.image->pivot = {0, 1}; }},
      {"image resized", [](Scene& s) { s.image->sizeDelta = {30, 5}; }},
      {"image moved through its transform", [](Scene& s) { s.image->transform().set_localPosition({7, 8, 0}); }},
      {"image scaled", [](Scene& s) { s.image->transform().set_localScale({2, 2, 2}); }},
      {"image turned", [](Scene& s) { s.image->transform().set_localRotation(Quaternion::Euler(0, 0, 30)); }},
      {"image moved under another canvas",
       [](Scene& s) { s.image->transform().SetParent(&s.b->transform(), false); }},
      {"panel moved to the root", [](Scene& s) { s.panel->transform().SetParent(nullptr, false); }},
      {"layout applied after an edit",
       [](Scene& s) {
         s.panel->sizeDelta = {-40, -40};
         Canvas::ForceUpdateCanvases();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("rect-layout");
    const auto dir = p->dataDir();
    p->Boot();
    {
      PlayerScope scope(*p);
      // Both scenes are built alike in one player. Only the warm one is questioned before the
      // edit, so a kept value that the edit fails to outdate shows up as a difference from the
      // cold one.
      Scene cold = MakeTwoCanvases(), warm = MakeTwoCanvases();
      for (RectTransform* r : {warm.image, warm.panel}) {  // every level asked before the edit
        (void)r->GetWorldCorners();
        (void)r->worldToLocalMatrix();
        (void)RaycastRect(*r, Ray{{0, 0, -5}, {0, 0, 1}});
      }
      // The edit has to act on the scene it is given and be repeatable, because it runs once per
      // scene. A result that depended on the order of the two runs would make the comparison
      // meaningless.
      c.edit(cold);
      c.edit(warm);
      const auto expected = cold.image->GetWorldCorners();
      const auto got = warm.image->GetWorldCorners();
      for (int k = 0; k < 4; ++k) ExpectNear(got[k], expected[k], 1e-4f);
      ExpectRect(warm.image->rect(), cold.image->rect().x, cold.image->rect().y, cold.image->rect().width,
                 cold.image->rect().height, 1e-4f);
      // A ray through the middle of where it now is meets it there.
      Vector3 centre = (expected[0] + expected[2]) * 0.5f;
      // The cross product of two edges is perpendicular to the rectangle wherever it was moved or
      // turned. Normalized, it makes the ray start exactly one unit from the centre, hence the
      // expected distance of 1 whatever the scale.
      Vector3 normal = Vector3::Cross(expected[1] - expected[0], expected[3] - expected[0]).normalized();
      float distance = 0;
      Vector2 local;
      ASSERT_TRUE(RaycastRect(*warm.image, Ray{centre - normal, normal}, &distance, &local));
      EXPECT_NEAR(distance, 1.0f, 1e-3f);
      // The hit is compared with the centre of the rect, not with zero: the local origin is the
      // pivot, which for the case with pivot (0, 1) is a corner.
      EXPECT_NEAR(local.x, cold.image->rect().center().x, 1e-2f);
      EXPECT_NEAR(local.y, cold.image->rect().center().y, 1e-2f);
    }
    p.reset();
    std::filesystem::remove_all(dir);
  }
}

namespace {
// The names of what a tracked ray meets through the canvases' raycasters, in name order. When an
// event system is given, its answer (which passes by canvases on records of its own) must be the
// raycasters' own, hit for hit: the same objects, distances and order.
std::vector<std::string> Met(const std::vector<Canvas*>& canvases, Ray ray, EventSystem* events = nullptr) {
  // Describes a pointer given by a ray instead of a screen position. Hits have to lie within 50
  // units, which leaves room for the one-unit rays and the canvases 10 units apart.
  PointerEventData data;
  data.isTrackedDevice = true;
  data.ray = ray;
  data.maxDistance = 50;
  std::vector<RaycastResult> results;
  // Each raycaster appends to the shared list. The lookup is dereferenced unchecked, so every
  // canvas passed in must already carry a TrackedDeviceGraphicRaycaster.
  for (Canvas* c : canvases) c->GetComponent<TrackedDeviceGraphicRaycaster>()->Raycast(data, results);
  if (events) {
    // Puts the raw hits into the event system's order before the two lists are compared by index.
    // The stable sort keeps hits that compare equal in the order the raycasters gave them.
    std::stable_sort(results.begin(), results.end(), EventSystem::Better);
    std::vector<RaycastResult> all;
    events->RaycastAll(data, all);
    EXPECT_EQ(all.size(), results.size());
    // A size mismatch above is reported without ending the function, so the loop stops at the
    // shorter list to stay in range.
    for (std::size_t i = 0; i < std::min(all.size(), results.size()); ++i) {
      EXPECT_EQ(all[i].gameObject.get(), results[i].gameObject.get());
      EXPECT_EQ(all[i].distance, results[i].distance);
      EXPECT_EQ(all[i].depth, results[i].depth);
    }
  }
  std::vector<std::string> names;
  for (const RaycastResult& r : results) names.push_back(r.gameObject->name());
  std::sort(names.begin(), names.end());
  return names;
}

// A ray straight at a point of the element, from one unit in front.
Ray RayAt(const RectTransform& element, float towardCorner) {
  const auto w = element.GetWorldCorners();
  const Vector3 centre = (w[0] + w[2]) * 0.5f;
  // towardCorner runs from 0 at the centre to 1 at the upper-right corner. The value 0.9 stays
  // just inside the edge, where a bound kept too small would wrongly lose the hit.
  const Vector3 at = centre + (w[2] - centre) * towardCorner;
  const Vector3 normal = Vector3::Cross(w[1] - w[0], w[3] - w[0]).normalized();
  return Ray{at - normal, normal};
}
}  // namespace

// A canvas whose graphics a ray cannot meet is passed over as a whole, by its raycaster and by the
// event system: after any edit of the canvas, what carries it, its tree, its rectangles or their
// poses, a ray at where a graphic now is still meets it.
TEST(RaycasterCanvasBounds, RaysMeetGraphicsAfterEveryEdit) {
  using Scene = TwoCanvases;
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
    // Names must be listed alphabetically, since Met sorts them before they are compared.
    std::vector<std::string> met;  // near the image's corner
  };
  const std::vector<std::string> image{"Image", "Panel"};
  // "Panel" drops out where the edit carries the image's corner off the panel. With a sizeDelta of
  // (900, 700) the image is 0.5 x 200 + 900 = 1000 units wide, so the aimed point is 0.9 x 500 =
  // 450 units to the side, while the panel ends at 100.
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}, image},
      {"canvas moved", [](Scene& s) { s.a->transform().set_position({3, 1, 2}); }, image},
      {"canvas turned", [](Scene& s) { s.a->transform().set_rotation(Quaternion::Euler(0, 70, 0)); }, image},
      {"what carries the canvas moved", [](Scene& s) { s.a->transform().parent()->set_position({-2, 3, 1}); }, image},
      {"what carries the canvas turned twice",
       [](Scene& s) {
         // The parent is the avatar object that the test loop places above canvas A. These edits
         // touch only that parent, so the canvas itself sees no change to its own local pose.
         Transform& avatar = *s.a->transform().parent();
         avatar.set_rotation(Quaternion::Euler(0, 30, 0));
         avatar.set_rotation(Quaternion::Euler(20, 90, 0));
       },
       image},
      {"canvas drawn on the screen", [](Scene& s) { s.a->renderMode = RenderMode::ScreenSpaceCamera; }, image},
      {"canvas emptied and filled again",
       [](Scene& s) {
         // The step lets the destruction finish before new content arrives, so the canvas passes
         // through a state with no graphics. The new panel needs its own Image again, or the ray
         // would meet only the image.
         Object::Destroy(&s.panel->gameObject());
         Player::Current().Step();
         auto [panel, img] = PanelWithImage(*s.a);
         s.panel = panel;
         s.image = &img->rectTransform();
         s.panel->gameObject().AddComponent<Image>();
       },
       image},
      {"canvas resized", [](Scene& s) { s.a->GetComponent<RectTransform>()->sizeDelta = {2000, 1000}; }, image},
      {"panel anchors changed", [](Scene& s) { s.panel->anchorMax = {4, 4}; }, image},
      {"image offset", [](Scene& s) { s.image->anchoredPosition = {600, 0}; }, {"Image"}},
      {"image pivot changed", [](Scene& s) { s.image->pivot = {-3, 4}; }, {"Image"}},
      {"image resized", [](Scene& s) { s.image->sizeDelta = {900, 700}; }, {"Image"}},
      {"image moved through its transform", [](Scene& s) { s.image->transform().set_localPosition({500, 400, 0}); },
       {"Image"}},
      {"image scaled", [](Scene& s) { s.image->transform().set_localScale({9, 9, 9}); }, {"Image"}},
      {"panel turned", [](Scene& s) { s.panel->transform().set_localRotation(Quaternion::Euler(0, 80, 0)); }, image},
      {"image switched off", [](Scene& s) { s.image->gameObject().SetActive(false); }, {"Panel"}},
      {"image moved under the other canvas",
       [](Scene& s) { s.image->transform().SetParent(&s.b->transform(), false); }, {"Image"}},
      {"a graphic added far off",
       [](Scene& s) {
         auto* extra = GameObject::Create("Extra");
         extra->transform().SetParent(&s.panel->transform(), false);
         extra->AddComponent<Image>()->rectTransform().anchoredPosition = {-700, 300};
         // Points the scene at the new graphic so the rays aim there. At (-700, 300) it lies far
         // outside the panel, so it is found only if the canvas's bounds grew to include it.
         s.image = extra->GetComponent<RectTransform>();
       },
       {"Extra"}},
      {"layout applied after an edit",
       [](Scene& s) {
         s.panel->sizeDelta = {1500, 1500};
         Canvas::ForceUpdateCanvases();
       },
       image},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = testing_support::MakePlayer("raycast-bounds");
    const auto dir = p->dataDir();
    p->Boot();
    {
      PlayerScope scope(*p);
      Scene s = MakeTwoCanvases();
      // Canvas A rides on an avatar, as a name tag does.
      s.a->transform().SetParent(&GameObject::Create("Avatar")->transform(), true);
      for (Canvas* k : {s.a, s.b}) k->gameObject().AddComponent<TrackedDeviceGraphicRaycaster>();
      // Makes the panel a graphic too, so a ray at the image meets two things, and losing either
      // one shows.
      s.panel->gameObject().AddComponent<Image>();
      auto* events = GameObject::Create("Events")->AddComponent<EventSystem>();
      // Every ray before the edit: one that meets the image and one that misses the canvases.
      ASSERT_EQ(Met({s.a, s.b}, RayAt(*s.image, 0), events), image);
      ASSERT_TRUE(Met({s.a, s.b}, Ray{{0, 20, -1}, {0, 0, 1}}, events).empty());
      c.edit(s);
      // A switched-off image cannot be met, so the rays aim at the panel instead, and its name is
      // the one looked for below.
      const bool off = !s.image->gameObject().activeInHierarchy();
      if (off) s.image = s.panel;
      // At the centre only the target itself is required, because what else lies there varies with
      // the edit. The full list of names is checked once, near the corner.
      const auto atCentre = Met({s.a, s.b}, RayAt(*s.image, 0), events);
      EXPECT_NE(std::find(atCentre.begin(), atCentre.end(), s.image->gameObject().name()), atCentre.end());
      EXPECT_EQ(Met({s.a, s.b}, RayAt(*s.image, 0.9f), events), c.met);
      // A screen canvas lies where its camera puts it: the far ray is compared, not judged.
      const auto far = Met({s.a, s.b}, Ray{{0, 20, -1}, {0, 0, 1}}, events);
      if (s.a->renderMode == RenderMode::WorldSpace) {
        EXPECT_TRUE(far.empty());
      }
    }
    p.reset();
    std::filesystem::remove_all(dir);
  }
}

namespace {
// A world board (a panel, and in it a button and its label) and a screen HUD (a scaled overlay
// with a stretched bar and a badge on it).
struct LaidOutScene {
  // The two halves cover both ways a canvas gets its size: the board from its own sizeDelta, the
  // HUD from the screen and its scaler. The pointers are not updated when an edit destroys an
  // object, so they must not be used after that.
  Canvas *board, *hud;
  CanvasScaler* scaler;
  RectTransform *panel, *button, *label, *bar, *badge;
};

RectTransform* RectChild(Transform& parent, const char* name) {
  GameObject* go = GameObject::Create(name);
  go->transform().SetParent(&parent, false);
  return go->AddComponent<RectTransform>();
}

LaidOutScene MakeLaidOutScene() {
  LaidOutScene s{};
  s.board = WorldCanvasAt("Board", {0, 1, 2}, {600, 400}, 0.001f);
  s.panel = RectChild(s.board->transform(), "Panel");
  s.panel->Stretch({0.1f, 0.1f}, {0.9f, 0.9f});
  s.button = RectChild(s.panel->transform(), "Button");
  // Anchors and pivot all sit at the panel's upper-left corner, so the offset (12, -12) is the gap
  // from the left and top edges and does not change when the panel is resized.
  s.button->anchorMin = {0, 1};
  s.button->anchorMax = {0, 1};
  s.button->pivot = {0, 1};
  s.button->anchoredPosition = {12, -12};
  s.button->sizeDelta = {120, 40};
  s.label = RectChild(s.button->transform(), "Label");
  s.label->Stretch();
  GameObject* hud = GameObject::Create("Hud");
  s.hud = hud->AddComponent<Canvas>();
  s.scaler = hud->AddComponent<CanvasScaler>();
  s.scaler->uiScaleMode = ScaleMode::ScaleWithScreenSize;
  s.scaler->referenceResolution = {800, 400};
  s.bar = RectChild(hud->transform(), "Bar");
  s.bar->Stretch({0, 0.9f}, {1, 1});
  s.badge = RectChild(s.bar->transform(), "Badge");
  // Fixed to the middle of the bar's right edge, so a change of screen width or reference
  // resolution moves the badge while its size stays 30 x 30.
  s.badge->anchorMin = {1, 0.5f};
  s.badge->anchorMax = {1, 0.5f};
  s.badge->sizeDelta = {30, 30};
  return s;
}

// A direct move of the transform by d (which moves the anchored position by as much).
void Nudge(RectTransform& r, Vector3 d) { r.transform().set_localPosition(r.transform().localPosition() + d); }

// Every rectangle's values and place, by path.
std::vector<std::tuple<std::string, Vector2, Vector2, Vector3>> LayoutOf() {
  std::vector<std::tuple<std::string, Vector2, Vector2, Vector3>> out;
  for (RectTransform* r : Player::Current().FindObjectsOfType<RectTransform>(true))
    out.emplace_back(r->transform().path(), r->anchoredPosition, r->sizeDelta, r->transform().localPosition());
  // Sorting by path gives both runs the same order, since entries are later paired by index. This
  // relies on each rectangle in the scene having a path of its own.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
  return out;
}
}  // namespace

// A forced layout that finds nothing changed since the last one does no work; after any edit of
// a layout input it leaves every rectangle where a first layout of the edited scene puts it.
TEST(ForcedLayout, AfterEveryEditMatchesAFirstLayout) {
  using Scene = LaidOutScene;
  struct Case {
    const char* name;
    std::function<void(Scene&)> edit;
  };
  const std::vector<Case> cases = {
      {"nothing changed", [](Scene&) {}},
      {"board resized", [](Scene& s) { s.board->GetComponent<RectTransform>()->sizeDelta = {900, 300}; }},
      {"board pivot", [](Scene& s) { s.board->GetComponent<RectTransform>()->pivot = {0, 0}; }},
      {"panel anchors", [](Scene& s) { s.panel->anchorMin = {0.3f, 0.1f}; }},
      {"panel upper anchors", [](Scene& s) { s.panel->anchorMax = {0.5f, 0.7f}; }},
      {"panel offset", [](Scene& s) { s.panel->anchoredPosition = {20, -10}; }},
      {"panel size", [](Scene& s) { s.panel->sizeDelta = {-50, -50}; }},
      {"button pivot", [](Scene& s) { s.button->pivot = {0.5f, 0.5f}; }},
      {"button moved through its transform", [](Scene& s) { Nudge(*s.button, {7, 8, 0}); }},
      {"label moved through its transform", [](Scene& s) { Nudge(*s.label, {3, 0, 0}); }},
      {"label stretched again after a move",
       [](Scene& s) {
         // The direct move is followed by a fresh Stretch before any layout, so both kinds of
         // change are pending at once and the layout has to settle them as a first layout would.
         s.label->transform().set_localPosition({3, 4, 0});
         s.label->Stretch();
       }},
      {"button moved to the board", [](Scene& s) { s.button->transform().SetParent(&s.board->transform(), false); }},
      {"button moved to the hud", [](Scene& s) { s.button->transform().SetParent(&s.bar->transform(), false); }},
      {"rectangle added", [](Scene& s) { RectChild(s.panel->transform(), "Extra")->anchoredPosition = {40, 40}; }},
      {"panel destroyed",
       [](Scene& s) {
         // The step carries out the destruction before the layout runs, and the rectangles under
         // the panel go with it. None of the scene's panel, button or label pointers may be used
         // from here on.
         Player::Current().Destroy(&s.panel->gameObject());
         Player::Current().Step();
       }},
      {"screen resized", [](Scene&) { Graphics::Current().screenWidth = 1000; }},
      {"hud scaler changed", [](Scene& s) { s.scaler->referenceResolution = {1000, 500}; }},
      {"hud turned into a world canvas",
       [](Scene& s) {
         s.hud->renderMode = RenderMode::WorldSpace;
         s.hud->GetComponent<RectTransform>()->sizeDelta = {200, 100};
       }},
      {"board nested under the hud", [](Scene& s) { s.board->transform().SetParent(&s.bar->transform(), false); }},
      {"edits between two layouts",
       [](Scene& s) {
         // The first layout takes in the panel's new size. The badge is then moved only through
         // its transform, so the final layout must notice that move even though the fields were
         // just brought up to date.
         s.panel->sizeDelta = {-40, -40};
         Canvas::ForceUpdateCanvases();
         s.badge->transform().set_localPosition({-20, 5, 0});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::tuple<std::string, Vector2, Vector2, Vector3>> expected, got;
    // The false run comes first and gives the reference: edit, then a first layout. The true run
    // lays the scene out before the edit. Each uses a new player, so nothing kept by one can reach
    // the other.
    for (const bool laidOutBefore : {false, true}) {
      auto p = testing_support::MakePlayer("forced-layout");
      const auto dir = p->dataDir();
      p->Boot();
      {
        PlayerScope scope(*p);
        Graphics::Current().screenWidth = 1600;
        Graphics::Current().screenHeight = 800;
        Scene s = MakeLaidOutScene();
        if (laidOutBefore) {
          Canvas::ForceUpdateCanvases();
          Canvas::ForceUpdateCanvases();  // the second one finds nothing to do
        }
        c.edit(s);
        // The result is read straight after this call, with no frame step in between, so the
        // forced layout alone must bring every rectangle to its final place.
        Canvas::ForceUpdateCanvases();
        (laidOutBefore ? got : expected) = LayoutOf();
      }
      p.reset();
      std::filesystem::remove_all(dir);
    }
    // Stops here when the number of rectangles differs, because the loop below indexes both lists
    // by the same position.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(std::get<0>(expected[i]));
      EXPECT_EQ(std::get<0>(got[i]), std::get<0>(expected[i]));
      // Anchored position and size must match exactly, while the local position gets a small
      // tolerance because it is computed from them and the parent's size.
      EXPECT_EQ(std::get<1>(got[i]), std::get<1>(expected[i]));
      EXPECT_EQ(std::get<2>(got[i]), std::get<2>(expected[i]));
      ExpectNear(std::get<3>(got[i]), std::get<3>(expected[i]), 1e-4f);
    }
  }
}

namespace {
// A raycaster that meets its own object at its distance along z.
struct Reporter : BaseRaycaster {
  // Adds one hit on each call and ignores the pointer, so an object's name in the results shows
  // that its raycaster was asked, and nothing else.
  void Raycast(PointerEventData&, std::vector<RaycastResult>& results) override {
    RaycastResult r;
    r.gameObject = Ref<GameObject>(&gameObject());
    r.module = Ref<BaseRaycaster>(this);
    r.distance = transform().position().z;
    results.push_back(r);
  }
};
}  // namespace

// The event system keeps the raycasters that are switched on until one is switched, added or
// destroyed: a pointer meets what the raycasters switched on now offer.
TEST(EventSystemRaycasters, PointersFollowRaycastersSwitchedAddedOrDestroyed) {
  auto p = testing_support::MakePlayer("event-raycasters");
  const auto dir = p->dataDir();
  p->Boot();
  {
    PlayerScope scope(*p);
    auto* events = GameObject::Create("Events")->AddComponent<EventSystem>();
    // The z given here becomes the hit distance, which fixes the order of the answers: A at 1
    // comes before B at 2.
    auto reporter = [](const char* name, float z) {
      GameObject* go = GameObject::Create(name);
      go->transform().set_position({0, 0, z});
      go->AddComponent<Reporter>();
      return go;
    };
    GameObject* a = reporter("A", 1);
    GameObject* b = reporter("B", 2);
    auto met = [&] {
      PointerEventData data;
      std::vector<RaycastResult> results;
      events->RaycastAll(data, results);
      std::string names;
      // Keeps the order the event system returned, with a blank between names, so a wrong order
      // fails as well as a wrong set.
      for (const RaycastResult& r : results) names += (names.empty() ? "" : " ") + r.gameObject->name();
      return names;
    };
    struct Step {
      const char* change;
      std::function<void()> apply;
      const char* met;
    };
    // The steps run in order on the same objects, and each starts from what the one before left.
    // "One added to B" therefore depends on the destroyed raycaster of the step before it. C
    // exists only in the last step and is switched off there, so it never shows.
    const Step steps[] = {
        {"nothing", [] {}, "A B"},
        {"A's raycaster switched off", [&] { a->GetComponent<Reporter>()->set_enabled(false); }, "B"},
        {"and on", [&] { a->GetComponent<Reporter>()->set_enabled(true); }, "A B"},
        {"B switched off", [&] { b->SetActive(false); }, "A"},
        {"and on", [&] { b->SetActive(true); }, "A B"},
        {"B's raycaster destroyed", [&] { Object::Destroy(b->GetComponent<Reporter>()); }, "A"},
        {"one added to B", [&] { b->AddComponent<Reporter>(); }, "A B"},
        {"one added under a switched-off object",
         [&] {
           GameObject* c = reporter("C", 3);
           c->SetActive(false);
         },
         "A B"},
    };
    for (const Step& step : steps) {
      step.apply();
      // The first check comes before any frame has passed, so switching, adding and destroying
      // must count at once. The second shows that the frame step neither brings back a removed
      // raycaster nor loses a new one.
      EXPECT_EQ(met(), step.met) << step.change;
      p->Step();
      EXPECT_EQ(met(), step.met) << step.change << ", a frame later";
    }
  }
  p.reset();
  std::filesystem::remove_all(dir);
}
