/*
 * Plays the Earth intro and the splash board in a small login scene on the simulated clock and
 * compares what they show, log and leave behind with a timetable. A test boots a player whose
 * scene builder places the component, then polls with Until for a caption or an object; the timed
 * tests measure from the frame in which the scenery was first seen. Objects are looked up by name,
 * so renaming one in the app breaks these tests. Other cases cover an abort, a failing build, a
 * root that already exists and a rendered picture.
 */
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "EarthIntroFixture.h"
#include "app/intro/TarvelEarthLanding360.h"
#include "app/intro/TarvelEarthSplash.h"
#include "app/looks/TarvelReceptionLook.h"
#include "app/looks/TarvelStreamingTex.h"
#include "platform/graphics/Capture.h"
#include "platform/graphics/Graphics.h"
#include "platform/render/ImageCodec.h"
#include "platform/storage/AtomicFile.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/Text.h"

using namespace engine;
using Tarvel::UI::TarvelEarthLanding360;
using Tarvel::UI::TarvelEarthSplash;

namespace {

// Throws from the build step to drive the intro's error path; the exception text has to turn up
// again in the logged warning.
struct FailingIntro : TarvelEarthLanding360 {
 protected:
  void BuildScene() override { throw std::runtime_error("no sky shader"); }
};

// Gives the landing caption, or an empty string while there is none. The parent's name is checked
// because "Text" is a common object name, and the null checks let Until poll this before the
// caption is built and after it is gone.
std::string Caption() {
  GameObject* text = GameObject::Find("Text");
  auto* t = text ? text->GetComponent<ui::Text>() : nullptr;
  return t && t->gameObject().transform().parent() &&
                 t->gameObject().transform().parent()->gameObject().name() == "LandingCaption"
             ? t->text
             : std::string();
}

void PlaceIntro() { GameObject::Create("TarvelEarthLanding360")->AddComponent<TarvelEarthLanding360>(); }

}  // namespace

TEST(EarthIntroMath, CaptionBandsAndApproachLength) {
  // The pair 0.19 and 0.2 pins the first band edge: 0.2 itself already belongs to the second
  // caption. The timeline test relies on the edges at 0.2 and 0.7.
  struct Case {
    float u;
    const char* caption;
  } cases[] = {{0, "Deep space…"},
               {0.19f, "Deep space…"},
               {0.2f, "Earth rising ahead"},
               {0.3f, "Earth rising ahead"},
               {0.45f, "Welcome to your new Tarvel"},
               {0.7f, "At work — without being on site"},
               {1, "At work — without being on site"}};
  for (const Case& c : cases) EXPECT_STREQ(TarvelEarthLanding360::CaptionFor(c.u), c.caption) << c.u;

  TarvelEarthLanding360 intro;
  // The default approach of 7.15 s is the base of the times expected in the timeline test, so
  // changing the default means changing those too.
  EXPECT_FLOAT_EQ(intro.ApproachSeconds(), 7.15f);
  intro.duration = 4;
  EXPECT_FLOAT_EQ(intro.ApproachSeconds(), 6) << "a short duration still gets the minimum approach";
}

TEST_F(EarthIntroFixture, TimelineBuildsApproachesArrivesAndFinishes) {
  Player& p = Boot(PlaceIntro);
  PlayerScope scope(p);
  ASSERT_TRUE(Until([] { return Find("TQ_EarthLanding360") != nullptr; }, 2));
  // Zero point for the times below. Until may notice an event a frame late, and the tolerance of
  // 0.05 s allows for about three frames at 72 a second.
  const double built = Now();
  for (const char* name : {"Starfield", "Earth", "SunLight", "Cockpit", "Top", "Bottom", "Left", "Right", "Console",
                           "LandingCaption"})
    EXPECT_NE(Find(name), nullptr) << name;
  EXPECT_TRUE(TarvelEarthLanding360::IsRunning());
  EXPECT_FALSE(TarvelEarthLanding360::IntroDone());
  EXPECT_EQ(Find("LoginCanvas"), nullptr) << "the login board hides under the intro";
  // Loads the same map again only to learn its size, so the expected log line holds for a picture
  // of any resolution.
  auto map = Tarvel::UI::TarvelStreamingTex::LoadJpg("NasaBlueMarble.jpg", TextureWrapMode::Clamp);
  ASSERT_NE(map, nullptr);
  EXPECT_TRUE(LogHas("[Tarvel Landing] Earth map assigned: " + std::to_string(map->width()) + "x" +
                     std::to_string(map->height())));
  EXPECT_EQ(Caption(), "Deep space…");
  EXPECT_EQ(Graphics::Current().renderSettings.ambientLight, (Color{0.02f, 0.03f, 0.06f, 1}));
  EXPECT_EQ(Camera::main()->clearFlags, CameraClearFlags::SolidColor);

  // The Earth grows and closes in while the cockpit stays on the head.
  Transform& earth = Find("Earth")->transform();
  const Vector3 head = Camera::main()->transform().position();
  const float startDistance = Vector3::Distance(earth.position(), head);
  // The tolerance leaves room for the approach having already moved the Earth a little by the time
  // it is found.
  EXPECT_NEAR(startDistance, 42, 0.5f);
  EXPECT_LT(earth.position().y, head.y) << "the Earth rises from below the gaze";

  ASSERT_TRUE(Until([] { return Caption() == "Earth rising ahead"; }, 3));
  // The second caption is due at 0.2 of the approach: 0.2 * 7.15 = 1.43 s.
  EXPECT_NEAR(Now() - built, 0.2 * 7.15, 0.05);
  ASSERT_TRUE(Until([] { return Caption() == "At work — without being on site"; }, 6));
  // The last approach caption is due at 0.7 * 7.15 = 5.005 s. The welcome caption in between is
  // passed over here; the table test covers it.
  EXPECT_NEAR(Now() - built, 0.7 * 7.15, 0.05);
  EXPECT_LT(Vector3::Distance(earth.position(), head), startDistance);
  EXPECT_GT(earth.localScale().x, 5);
  EXPECT_EQ(Find("Cockpit")->transform().position(), head);

  ASSERT_TRUE(Until([] { return Caption() == "Descending to campus…"; }, 3));
  // From here the captions follow fixed steps after the approach, no longer fractions of it: 7.15
  // s, then 0.6 s more gives 7.75 s.
  EXPECT_NEAR(Now() - built, 7.15, 0.05);
  ASSERT_TRUE(Until([] { return Caption() == "Entering interactive Tarvel reception…"; }, 1));
  EXPECT_NEAR(Now() - built, 7.75, 0.05);
  // The scenery is given two frames to disappear after the caption changes.
  p.RunFrames(2);
  EXPECT_EQ(Find("Earth"), nullptr);
  EXPECT_EQ(Find("Cockpit"), nullptr);
  ASSERT_NE(Find("LandingCaption"), nullptr) << "the caption outlives the cockpit";
  // The caption is now placed from the head: with the camera at (0, 1.6, 0) looking along +z this
  // is (0, 1.65, 1.6).
  const Vector3 expected = head + Camera::main()->transform().forward() * 1.6f + Vector3::up() * 0.05f;
  EXPECT_LT(Vector3::Distance(Find("LandingCaption")->transform().position(), expected), 1e-3f);
  // The camera background already has the reception's colour at this stage, before the intro
  // reports that it is done; the ambient light is checked only at the end.
  EXPECT_EQ(Camera::main()->backgroundColor, Tarvel::UI::TarvelReceptionLook::ClearColor);

  ASSERT_TRUE(Until([] { return Caption() == "Look ahead — your access-code board follows you"; }, 1));
  ASSERT_TRUE(Until([] { return TarvelEarthLanding360::IntroDone(); }, 2));
  // Approach, descent and entry add up to 7.15 + 0.6 + 1.2 = 8.95 s.
  EXPECT_NEAR(Now() - built, 7.15 + 0.6 + 1.2, 0.05);
  EXPECT_TRUE(LogHas("[Tarvel Landing] Earth arrival complete (360 + narration)"));
  p.RunFrames(1);
  EXPECT_EQ(Find("TQ_EarthLanding360"), nullptr);
  EXPECT_EQ(Find("LandingCaption"), nullptr);
  EXPECT_NE(Find("TarvelEarthLanding360"), nullptr) << "the finished intro's object stays, idle";
  EXPECT_EQ(Graphics::Current().renderSettings.ambientLight, Tarvel::UI::TarvelReceptionLook::Ambient);
}

// No frame is run between the abort and the first checks, so the clean-up has to be immediate.
// Unlike a normal finish, which leaves the intro's own object idle in the scene, an abort removes
// that object too.
TEST_F(EarthIntroFixture, AbortMidApproachEndsEverythingInTheSameFrame) {
  Player& p = Boot(PlaceIntro);
  PlayerScope scope(p);
  ASSERT_TRUE(Until([] { return Caption() == "Earth rising ahead"; }, 4));
  TarvelEarthLanding360::AbortForLobby("test leaves");
  EXPECT_EQ(Find("TQ_EarthLanding360"), nullptr);
  EXPECT_EQ(Find("TarvelEarthLanding360"), nullptr);
  EXPECT_TRUE(TarvelEarthLanding360::IntroDone());
  EXPECT_EQ(Graphics::Current().renderSettings.ambientLight, Tarvel::UI::TarvelReceptionLook::Ambient);
  // Ten seconds is longer than the whole 8.95 s timeline, so a routine that survived the abort
  // would have logged its arrival by now.
  p.RunFrames(72 * 10);
  EXPECT_FALSE(LogHas("Earth arrival complete")) << "the stopped routine never finishes";
  EXPECT_FALSE(TarvelEarthLanding360::IsRunning());
}

// A build that throws is reported as a warning and then counts as a finished intro, so whoever
// waits for IntroDone is not held up. The limit of 1 s shows that the approach is not played
// first.
TEST_F(EarthIntroFixture, FailedSceneryBuildEndsTheIntroAtOnce) {
  Player& p = Boot([] { GameObject::Create("TarvelEarthLanding360")->AddComponent<FailingIntro>(); });
  PlayerScope scope(p);
  ASSERT_TRUE(Until([] { return TarvelEarthLanding360::IntroDone(); }, 1));
  EXPECT_TRUE(p.log().Contains(LogLevel::Warning, "[Tarvel Landing] build failed: no sky shader"));
  EXPECT_TRUE(LogHas("[Tarvel Landing] Earth arrival complete (360 + narration)"));
  EXPECT_EQ(Find("TQ_EarthLanding360"), nullptr);
  EXPECT_EQ(Find("Earth"), nullptr);
}

TEST_F(EarthIntroFixture, ExistingRootIsKeptUntilCleanUpAndTheTimelineStillRuns) {
  Player& p = Boot([] {
    // The root has to exist before the intro component is added, or the intro would build its own.
    GameObject::Create("TQ_EarthLanding360");
    PlaceIntro();
  });
  PlayerScope scope(p);
  p.RunFrames(3);
  EXPECT_EQ(Find("Earth"), nullptr) << "nothing is built over an existing root";
  // The routine keeps its usual length even without scenery, and 12 s leaves room for the 8.95 s.
  ASSERT_TRUE(Until([] { return TarvelEarthLanding360::IntroDone(); }, 12));
  p.RunFrames(1);
  // The clean-up finds the root by name and removes it although the intro did not create it.
  EXPECT_EQ(Find("TQ_EarthLanding360"), nullptr);
}

TEST_F(EarthIntroFixture, LookingStraightDownKeepsTheEarthAhead) {
  // Must be set before Boot, which copies the angles into the scene builder.
  headEuler = {90, 0, 0};
  Player& p = Boot(PlaceIntro);
  PlayerScope scope(p);
  ASSERT_TRUE(Until([] { return Find("Earth") != nullptr; }, 2));
  const Vector3 offset = Find("Earth")->transform().position() - Camera::main()->transform().position();
  // A gaze straight down has no horizontal direction, so world forward stands in for it. The
  // vector (0.85 forward, 0.45 down) has length 0.962; scaled to 42 it lies about 37.1 ahead and
  // 19.7 below the head.
  const Vector3 expected = (Vector3::forward() * 0.85f + Vector3::down() * 0.45f).normalized() * 42;
  EXPECT_LT(Vector3::Distance(offset, expected), 0.1f);
}

TEST_F(EarthIntroFixture, CaptureShowsTheEarthAgainstDarkSpace) {
  Player& p = Boot(PlaceIntro);
  // Waits until 0.7 of the approach, when the Earth has come closer and grown, before taking the
  // picture.
  ASSERT_TRUE(Until([] { return Caption() == "At work — without being on site"; }, 8));
  const auto png = testing_support::FreshDir("earth-capture") / "intro.png";
  std::string error;
  ASSERT_TRUE(CaptureMainCamera(p, png, 320, 180, &error)) << error;

  // The 1 x 1 size is a placeholder; decoding the PNG gives the texture its real size, which the
  // width check below confirms.
  Texture2D picture(1, 1, TextureFormat::RGBA32, false);
  const auto bytes = ReadFileBytes(png);
  ASSERT_TRUE(bytes.has_value());
  ASSERT_TRUE(LoadImage(picture, {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, &error))
      << error;
  const int w = picture.width(), h = picture.height();
  ASSERT_EQ(w, 320);
  // Rows count from the bottom. The Earth fills the lower part of the view; the top stays near-black space.
  auto lit = [&](int x, int y) {
    // The three channels are summed, so 0.25 out of 3 is a mean of about 0.08 per channel: faint,
    // but above the dark of space.
    const Color c = picture.GetPixel(x, y);
    return c.r + c.g + c.b > 0.25f;
  };
  int litLower = 0, litTop = 0;
  for (int x = 0; x < w; ++x) {
    // At 320 x 180 the lower quarter is 45 rows or 14400 pixels, of which more than 3600 must be
    // lit. The top tenth is rows 162 to 179, where not a single pixel may be.
    for (int y = 0; y < h / 4; ++y) litLower += lit(x, y);
    for (int y = h - h / 10; y < h; ++y) litTop += lit(x, y);
  }
  EXPECT_GT(litLower, w * (h / 4) / 4) << "the Earth covers a good part of the lower quarter";
  const Color bottomCentre = picture.GetPixel(w / 2, 2);
  EXPECT_GT(bottomCentre.r + bottomCentre.g + bottomCentre.b, 0.25f) << "the Earth sits under the gaze";
  EXPECT_EQ(litTop, 0);
}

TEST_F(EarthIntroFixture, SplashBoardHoldsFadesAndMarksComplete) {
  Player& p = Boot([] { GameObject::Create("Splash")->AddComponent<TarvelEarthSplash>(); });
  PlayerScope scope(p);
  ASSERT_TRUE(Until([] { return Find("TQ_EarthSplash") != nullptr; }, 1));
  const double built = Now();
  // The board appears about 0.2 s after startup, so the later times count from its appearance and
  // not from the boot.
  EXPECT_NEAR(built, 0.2, 0.05);
  GameObject* board = Find("TQ_EarthSplash");
  const Vector3 ahead = Camera::main()->transform().position() + Camera::main()->transform().forward() * 2;
  EXPECT_LT(Vector3::Distance(board->transform().position(), ahead), 1e-3f);
  for (const char* name : {"EarthBg", "Scrim", "Title", "Subtitle", "Tag", "Logo"})
    EXPECT_NE(Find(name), nullptr) << name;
  EXPECT_EQ(Find("Title")->GetComponent<ui::Text>()->text, "Landing on Earth");
  EXPECT_FALSE(TarvelEarthSplash::IsComplete());

  // Turning the head: the board catches up and the picture pans.
  Camera::main()->transform().set_eulerAngles({0, 90, 0});
  // One second for the board to swing round to its new place at (2, 1.6, 0). It follows with a
  // lag, hence the wider tolerance of 0.05 compared with the exact placement above.
  p.RunFrames(72);
  const Vector3 right = Camera::main()->transform().position() + Camera::main()->transform().forward() * 2;
  EXPECT_LT(Vector3::Distance(board->transform().position(), right), 0.05f);
  EXPECT_GT(Find("EarthBg")->GetComponent<ui::RawImage>()->uvRect.x, 0);

  ASSERT_TRUE(Until([] { return Find("Tag")->GetComponent<ui::Text>()->text == "Entering Tarvel…"; }, 5));
  EXPECT_NEAR(Now() - built, 3.6, 0.05);
  auto* group = board->GetComponent<ui::CanvasGroup>();
  ASSERT_TRUE(Until([&] { return group->alpha < 1; }, 3));
  EXPECT_NEAR(Now() - built, 5.2, 0.05);
  ASSERT_TRUE(Until([&] { return group->alpha < 0.5f; }, 1));
  // The fade starts at 5.2 s and ends at 6.1 s, so half opacity after 0.45 s shows that it runs
  // evenly over 0.9 s.
  EXPECT_NEAR(Now() - built, 5.2 + 0.45, 0.05);
  ASSERT_TRUE(Until([] { return TarvelEarthSplash::IsComplete(); }, 2));
  EXPECT_NEAR(Now() - built, 6.1, 0.05);
  EXPECT_TRUE(LogHas("[Tarvel Splash] Earth arrival complete"));
  EXPECT_FALSE(TarvelEarthLanding360::IsRunning()) << "the board leaves the running flag alone";
  p.RunFrames(1);
  EXPECT_EQ(Find("TQ_EarthSplash"), nullptr);
  EXPECT_NE(Find("Splash"), nullptr);
}

// With both components in the scene the splash withdraws within two frames, well before the 0.2 s
// at which it would build its board. Another second then shows that no board turns up late and
// that the intro has built its root.
TEST_F(EarthIntroFixture, SplashBoardGivesWayToTheIntro) {
  Player& p = Boot([] {
    GameObject::Create("Splash")->AddComponent<TarvelEarthSplash>();
    PlaceIntro();
  });
  PlayerScope scope(p);
  p.RunFrames(2);
  EXPECT_EQ(Find("Splash"), nullptr);
  p.RunFrames(72);
  EXPECT_EQ(Find("TQ_EarthSplash"), nullptr);
  EXPECT_NE(Find("TQ_EarthLanding360"), nullptr);
}
