// The site atmosphere: the sun from the shift hour, sky, haze and the global sun values, the light
// and aura it saves and restores, the synthesised sound beds in the mix, and the crew figures.
#include "app/workplace/TarvelSiteAtmosphere.h"

#include <cmath>

#include <gmock/gmock.h>

#include "app/audio/TarvelAndroidTts.h"
#include "app/audio/TarvelAuraAudio.h"
#include "app/audio/TarvelNarrationPlayer.h"
#include "app/intro/TarvelEarthSplash.h"
#include "app/looks/TarvelReceptionLook.h"
#include "platform/audio/AudioSystem.h"
#include "platform/core/Clock.h"
#include "platform/graphics/Collider.h"
#include "platform/graphics/Graphics.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/ui/Text.h"
#include "tests/app/workplace/WorkplaceFixture.h"

namespace Tarvel::XR {
namespace {

using engine::Color;
using engine::GameObject;
using engine::Quaternion;
using engine::Vector3;
using Site = TarvelSiteAtmosphere;
using workplace_testing::WorkplaceTest;

// Shared helpers for the site tests. Site is driven through static calls, so a test sees its
// effect only in the player's scene, the render settings and the global shader values, and the
// helpers look objects up afresh by name instead of holding on to them.
class SiteTest : public WorkplaceTest {
 protected:
  // The root is made on first use and kept for the rest of the test, so several Begin calls in one
  // test are given the same site. A test that never asks for it has no such object in its scene.
  engine::Transform& SiteRoot() {
    if (!site_) site_ = engine::Ref<GameObject>(GameObject::Create("TQ_WalkableWorkplace"));
    return site_->transform();
  }
  // Looks the light up on each call and dereferences it unchecked, so it must not be called once
  // the light has been destroyed.
  engine::Light& Sun() { return *Find("Directional Light")->GetComponent<engine::Light>(); }
  // Gives null when there is no bed of that name. Tests that dereference the result directly rely
  // on a Begin with a site having come before.
  engine::AudioSource* Bed(const std::string& name) {
    GameObject* bed = Find("TQ_Snd_" + name);
    return bed ? bed->GetComponent<engine::AudioSource>() : nullptr;
  }
  engine::GlobalShaderValues& Globals() { return engine::Graphics::Current().globals; }
  // An aura loop that has faded in to its volume.
  engine::AudioSource* Aura() {
    UI::TarvelEarthSplash::MarkComplete();
    GameObject::Create("TarvelAuraAudio")->AddComponent<Audio::TarvelAuraAudio>();
    // The wait ends when the source's volume equals the component's exactly. The tests compare
    // later volumes with the one read after this, so a value taken in the middle of the fade would
    // not be a fixed reference.
    player->RunUntil([] {
      auto* aura = engine::FindObjectOfType<Audio::TarvelAuraAudio>();
      return aura && aura->source() && aura->source()->volume == aura->volume;
    }, 10);
    return engine::FindObjectOfType<Audio::TarvelAuraAudio>()->source();
  }
  // Mean absolute level of the mix over the last `seconds`.
  double MixLevel(double seconds) {
    auto& audio = engine::AudioSystem::Of(*player);
    // The mix has to be brought up to the present before it is read, or the samples of the latest
    // frames would be left out of the mean.
    audio.MixUpToNow();
    const auto& mix = audio.captured();
    const std::size_t span = static_cast<std::size_t>(seconds * engine::AudioSystem::kMixRate);
    double sum = 0;
    // Taking the smaller of span and size keeps the unsigned subtraction from wrapping when less
    // has been captured than was asked for. The sum is still divided by the whole span, so with a
    // span of 100 and 60 samples the missing 40 count as silence. The span must be at least one
    // sample.
    for (std::size_t i = mix.size() - std::min(span, mix.size()); i < mix.size(); ++i) sum += std::fabs(mix[i]);
    return sum / static_cast<double>(span);
  }

 private:
  engine::Ref<GameObject> site_;
};

// The x angle is the sun's elevation and y its azimuth, both in degrees. The z angle is not
// compared.
void ExpectAngles(Vector3 actual, float elevation, float azimuth) {
  EXPECT_NEAR(actual.x, elevation, 0.01f);
  EXPECT_NEAR(actual.y, azimuth, 0.01f);
}

// The expected values fit a day from 6 to 18: elevation follows half a sine wave with its peak of
// 58 at noon, while azimuth runs evenly from -70 to 80. Hours outside the day give the angles of
// the nearer end.
TEST(SiteSun, FollowsTheShiftHourAndClampsOutsideTheDay) {
  ExpectAngles(Site::SunAngles(6), 0, -70);
  ExpectAngles(Site::SunAngles(12), 58, 5);
  ExpectAngles(Site::SunAngles(18), 0, 80);
  ExpectAngles(Site::SunAngles(20), 0, 80);
  ExpectAngles(Site::SunAngles(3), 0, -70);
  // At 10.5 the day is 4.5 / 12 = 0.375 gone. That gives 58 * sin(67.5 degrees), about 53.58, for
  // the elevation and -70 + 0.375 * 150 = -13.75 for the azimuth.
  ExpectAngles(Site::SunAngles(10.5f), 58 * std::sin(0.375f * engine::kPi), -13.75f);
  EXPECT_NEAR(Site::SunAngles(10.5f).x, 53.58f, 0.01f);
}

TEST_F(SiteTest, BeginSetsSunSkyHazeAndTheGlobalSunValues) {
  // An hour of 0 or 0.01 counts as not given and becomes 10.5, while 0.02 is already taken as it
  // stands. The order matters: the last pass leaves the site at 14, and everything below is
  // checked for that hour.
  for (const auto& [hour, used] : {std::pair{0.0f, 10.5f}, {0.01f, 10.5f}, {0.02f, 0.02f}, {14.0f, 14.0f}}) {
    Site::Begin(&SiteRoot(), hour, false);
    EXPECT_EQ(Site::ShiftHour(), used) << hour;
  }
  const Quaternion expected = Quaternion::Euler(Site::SunAngles(14));
  // Rotations are compared by the angle between them, because a conversion from Euler angles
  // rounds and two quaternions of opposite sign mean the same rotation.
  EXPECT_LT(Quaternion::Angle(Sun().transform().rotation(), expected), 0.1f);
  EXPECT_EQ(Sun().color, (Color{1, 0.94f, 0.82f, 1}));
  EXPECT_EQ(Sun().intensity, 1.25f);
  // A directional light shines along its forward axis, so the way to the sun is the opposite
  // vector. The shader value holds this vector, with w = 0 for a direction rather than a point.
  const Vector3 toSun = -Sun().transform().forward();
  const engine::Vector4 dir = Globals().GetGlobalVector("_TQSunDir");
  EXPECT_NEAR(dir.x, toSun.x, 1e-5f);
  EXPECT_NEAR(dir.y, toSun.y, 1e-5f);
  EXPECT_GT(dir.y, 0);  // toward the sun, above the horizon
  EXPECT_EQ(dir.w, 0);
  EXPECT_EQ(Globals().GetGlobalColor("_TQSunColor"), (Color{1.05f, 0.96f, 0.82f, 1}));
  EXPECT_FLOAT_EQ(Globals().GetGlobalFloat("_TQAmbient"), 0.42f);

  const engine::RenderSettings& rs = engine::Graphics::Current().renderSettings;
  ASSERT_NE(rs.skybox, nullptr);
  EXPECT_EQ(rs.skybox->name, "TQ_CoastalSky");
  EXPECT_FLOAT_EQ(rs.skybox->GetFloat("_Exposure"), 1.28f);
  EXPECT_FLOAT_EQ(rs.ambientIntensity, 1.1f);
  EXPECT_TRUE(rs.fog);
  EXPECT_EQ(rs.fogMode, engine::FogMode::Linear);
  EXPECT_EQ(rs.fogStartDistance, 16);
  EXPECT_EQ(rs.fogEndDistance, 72);
  EXPECT_EQ(engine::Camera::main()->farClipPlane, 1000);  // not below 120: kept
  EXPECT_EQ(engine::Graphics::Current().anisotropicFiltering, engine::AnisotropicFiltering::ForceEnable);

  // Only the fog is switched off here, with the site still running. The settings are held by
  // reference, so the check below reads the changed value.
  Site::ClearFogForPhoto();
  EXPECT_FALSE(rs.fog);
}

// The second Begin finds a light and an aura that the first has already changed. If it saved
// those, End would bring back the sun of hour 9 and a silent aura instead of the lobby's values,
// and the last checks would fail.
TEST_F(SiteTest, TwoBeginsKeepTheFirstSavedLightAndAuraAndOneSoundRoot) {
  engine::AudioSource* aura = Aura();
  ASSERT_NE(aura, nullptr);
  const float auraVolume = aura->volume;
  ASSERT_GT(auraVolume, 0);
  // The lobby's values must be copied before the first Begin, since Begin overwrites them on the
  // light itself.
  const Quaternion lobbyRotation = Sun().transform().rotation();
  const Color lobbyColor = Sun().color;
  const float lobbyIntensity = Sun().intensity;

  Site::Begin(&SiteRoot(), 9, false);
  EXPECT_EQ(aura->volume, 0);
  Site::Begin(&SiteRoot(), 16, false);
  EXPECT_EQ(aura->volume, 0);
  Frames(1);
  std::size_t roots = 0;
  for (GameObject* go : player->AllObjects(true)) roots += go->name() == Site::SoundRootName;
  EXPECT_EQ(roots, 1u);

  Site::End();
  EXPECT_EQ(aura->volume, auraVolume);
  EXPECT_LT(Quaternion::Angle(Sun().transform().rotation(), lobbyRotation), 0.1f);
  EXPECT_EQ(Sun().color, lobbyColor);
  EXPECT_EQ(Sun().intensity, lobbyIntensity);
  EXPECT_EQ(Site::SoundRoot(), nullptr);
}

TEST_F(SiteTest, EndWithoutABeginResetsTheGlobalsAndTouchesNoLightOrAura) {
  engine::AudioSource* aura = Aura();
  // These values are set by hand so that any write by End would show: a light or aura put back
  // from a save that never happened could hardly land on 0.5 and 0.3.
  aura->volume = 0.5f;
  Sun().intensity = 0.3f;
  const Quaternion rotation = Sun().transform().rotation();
  // The ambient value is moved away from 1 first, otherwise the check for 1 after End could pass
  // without any reset.
  Globals().SetGlobalFloat("_TQAmbient", 0.2f);
  Site::End();
  EXPECT_EQ(Globals().GetGlobalVector("_TQSunDir"), (engine::Vector4{0, 1, 0, 0}));
  EXPECT_EQ(Globals().GetGlobalColor("_TQSunColor"), (Color{0, 0, 0, 0}));
  EXPECT_EQ(Globals().GetGlobalFloat("_TQAmbient"), 1);
  EXPECT_EQ(engine::Graphics::Current().renderSettings.skybox, UI::TarvelReceptionLook::OpenSkyMaterial());
  EXPECT_EQ(aura->volume, 0.5f);
  EXPECT_EQ(Sun().intensity, 0.3f);
  // Exact equality is right here, unlike after a real restore, because nothing may have written
  // the rotation at all.
  EXPECT_EQ(Sun().transform().rotation(), rotation);
}

// Sound does not depend on the light, so the beds still start. The ambient value tells the two
// paths apart: a Begin with a sun sets 0.42, here it stays at 1.
TEST_F(SiteTest, WithoutASunTheSiteRunsAndLeavesTheGlobalsAlone) {
  engine::Object::Destroy(Find("Directional Light"));
  Site::Begin(&SiteRoot(), 12, false);
  // The lobby's values from the End that Begin runs first; no sun values.
  EXPECT_FLOAT_EQ(Globals().GetGlobalFloat("_TQAmbient"), 1);
  EXPECT_EQ(Globals().GetGlobalColor("_TQSunColor"), (Color{0, 0, 0, 0}));
  EXPECT_NE(Site::SoundRoot(), nullptr);
  Site::Begin(nullptr, 12, true);  // no site: nothing at all, the running one goes on
  EXPECT_NE(Site::SoundRoot(), nullptr);
}

TEST_F(SiteTest, SoundBedsAreLoopingClipsOnTheHeadAndSeamless) {
  Site::Begin(&SiteRoot(), 10, false);
  GameObject* root = Site::SoundRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->transform().parent(), &engine::Camera::main()->transform());
  // One row for each bed. The sample pointer is the function of time in seconds from which the
  // clip's data is expected to come.
  struct Case {
    const char* name;
    const char* clip;
    std::size_t samples;
    float volume;
    float (*sample)(double);
  };
  // At 22050 samples a second, 66150 samples make a loop of 3 seconds and 88200 one of 4. Twelve
  // seconds therefore hold four wind loops and three surf loops, which the mix test relies on.
  for (const Case& c : {Case{"Wind", "TQ_Wind", 66150, 0.82f, &Site::Wind}, Case{"Surf", "TQ_Surf", 88200, 0.7f, &Site::Surf}}) {
    SCOPED_TRACE(c.name);
    engine::AudioSource* bed = Bed(c.name);
    ASSERT_NE(bed, nullptr);
    EXPECT_EQ(bed->transform().parent(), &root->transform());
    EXPECT_TRUE(bed->loop);
    EXPECT_TRUE(bed->isPlaying());
    EXPECT_EQ(bed->spatialBlend, 0);
    EXPECT_EQ(bed->volume, c.volume);
    EXPECT_EQ(bed->rolloffMode, engine::AudioRolloffMode::Linear);
    EXPECT_EQ(bed->maxDistance, 40);
    const engine::AudioClip& clip = *bed->clip;
    EXPECT_EQ(clip.name, c.clip);
    EXPECT_EQ(clip.samples(), c.samples);
    EXPECT_EQ(clip.channels(), 1);
    EXPECT_EQ(clip.frequency(), 22050);

    const std::vector<float>& s = clip.data();
    const std::size_t n = s.size();
    float largestStep = 0;
    bool clamped = true;
    // Collects the largest step between neighbours inside the clip. The step from the last sample
    // back to the first is left out, because it is the one to be judged against this measure.
    for (std::size_t i = 0; i + 1 < n; ++i) {
      largestStep = std::max(largestStep, std::fabs(s[i + 1] - s[i]));
      clamped = clamped && s[i] >= -1 && s[i] <= 1;
    }
    EXPECT_TRUE(clamped);
    // A constant clip would pass the seam check with 0 <= 0, so the signal has to move for that
    // check to mean anything.
    EXPECT_GT(largestStep, 0);
    // Before the seam the clip is the signal itself; across the wrap it steps no more than inside.
    EXPECT_FLOAT_EQ(s[n / 2], std::clamp(c.sample(static_cast<double>(n / 2) / 22050), -1.0f, 1.0f));
    // This index has 882 samples after it, which is 0.04 seconds. The clip still equals the plain
    // signal here, so any blending for the loop is confined to that tail.
    EXPECT_FLOAT_EQ(s[n - 883], std::clamp(c.sample(static_cast<double>(n - 883) / 22050), -1.0f, 1.0f));
    EXPECT_LE(std::fabs(s[0] - s[n - 1]), largestStep * 1.5f);
  }
}

TEST_F(SiteTest, BedsAreHeardInTheMixAndDuckWhileNarrationOrSpeechPlays) {
  engine::AudioSystem::Of(*player).BeginCapture(dataDir / "mix.wav");
  Frames(2);
  // Two frames at 72 a second last about 0.028 seconds, so a span of 0.02 is filled with captured
  // sound. Exact silence before Begin shows that the later level comes from the beds.
  const double silence = MixLevel(0.02);
  Site::Begin(&SiteRoot(), 10, false);
  // Twelve seconds hold whole loops of both beds, so the two spans below hear the same sound.
  Frames(72 * 12);
  const double full = MixLevel(12);
  EXPECT_EQ(silence, 0);
  EXPECT_GT(full, 0.02);

  Audio::TarvelNarrationPlayer::DuckAmbient(true);
  EXPECT_EQ(Bed("Wind")->volume, 0.22f);
  EXPECT_EQ(Bed("Surf")->volume, 0.22f);
  Frames(72 * 12);
  // Wind falls to 0.22 / 0.82 = 0.27 of its level and surf to 0.22 / 0.7 = 0.31, so the mix of
  // both should land near 0.29.
  EXPECT_NEAR(MixLevel(12) / full, 0.29, 0.06);
  Audio::TarvelNarrationPlayer::DuckAmbient(false);
  EXPECT_EQ(Bed("Wind")->volume, 0.82f);
  EXPECT_EQ(Bed("Surf")->volume, 0.7f);

  // Speech ducks the same beds through its own entry point. Releasing it must return each bed to
  // its own volume, not to one value for both.
  Audio::TarvelAndroidTts::DuckAmbient(true);
  EXPECT_EQ(Bed("Wind")->volume, 0.22f);
  Audio::TarvelAndroidTts::DuckAmbient(false);
  EXPECT_EQ(Bed("Wind")->volume, 0.82f);
  EXPECT_EQ(Bed("Surf")->volume, 0.7f);
}

TEST_F(SiteTest, TheKeeperRestartsStoppedBedsForItsFirstPasses) {
  Site::Begin(&SiteRoot(), 10, false);
  Frames(1);
  Bed("Wind")->Stop();
  EXPECT_TRUE(player->RunUntil([&] { return Bed("Wind")->isPlaying(); }, 0.5));
  // The condition is never true, so this simply lets the time run out.
  player->RunUntil([] { return false; }, 3.0);  // past the eighth pass
  Bed("Surf")->Stop();
  // 72 frames are one second, twice the time within which the wind had to be restarted above. A
  // keeper still at work would have brought the surf back by then.
  Frames(72);
  EXPECT_FALSE(Bed("Surf")->isPlaying());
}

TEST_F(SiteTest, CrewFiguresAreTrimmedColliderFreeAndSway) {
  // A name of blanks only is empty after trimming, and no figure is placed for it.
  Site::PlaceCrew(&SiteRoot(), "   ", {0, 0, 0}, 0);
  EXPECT_EQ(SiteRoot().childCount(), 0u);
  Site::PlaceCrew(&SiteRoot(), "  Rigger ", {1, 0, 5}, 30);
  engine::Transform* figure = SiteRoot().Find("TQ_Npc_Rigger");
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure->localPosition(), (Vector3{1, 0, 5}));
  EXPECT_NEAR(figure->localEulerAngles().y, 30, 1e-3);
  struct Part {
    const char* name;
    Vector3 position;
    Color color;
  };
  for (const Part& p : {Part{"Vest", {0, 1.05f, 0}, {0.95f, 0.55f, 0.08f, 1}}, Part{"Head", {0, 1.62f, 0}, {0.55f, 0.40f, 0.32f, 1}},
                        Part{"Arm", {0.22f, 1.05f, 0.12f}, {0.16f, 0.20f, 0.28f, 1}},
                        Part{"Legs", {0, 0.42f, 0}, {0.10f, 0.12f, 0.16f, 1}}}) {
    SCOPED_TRACE(p.name);
    engine::Transform* part = figure->Find(p.name);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->localPosition(), p.position);
    EXPECT_EQ(part->gameObject().GetComponent<engine::Collider>(), nullptr);
    const auto material = part->gameObject().GetComponent<engine::MeshRenderer>()->sharedMaterial();
    EXPECT_EQ(material->name, "TQ_Sunlit");
    EXPECT_EQ(material->GetColor("_Color"), p.color);
  }
  engine::Transform* label = figure->Find("Label");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->Find("Text")->gameObject().GetComponent<engine::ui::Text>()->text, "Rigger");

  auto* idle = figure->gameObject().GetComponent<TarvelCrewIdle>();
  ASSERT_NE(idle, nullptr);
  EXPECT_GE(idle->seed(), 0);
  EXPECT_LT(idle->seed(), 10);
  Frames(40);
  // The seed shifts each figure's clock, so the expected sway is worked out from time plus seed.
  // The arm turns fastest, at most 28 * 1.4 = 39 degrees a second or 0.54 a frame, so being one
  // frame out stays within the tolerance of 1 degree.
  const float t = static_cast<float>(engine::Time::time()) + idle->seed();
  EXPECT_LT(Quaternion::Angle(figure->Find("Vest")->localRotation(), Quaternion::Euler(0, 6 * std::sin(0.6f * t), 0)), 1.0f);
  EXPECT_LT(Quaternion::Angle(figure->Find("Arm")->localRotation(), Quaternion::Euler(28 * std::sin(1.4f * t), 0, 12)), 1.0f);
  // The label turns to the camera by yaw only: the camera at the origin looks at it along +z, less x.
  const Vector3 toLabel = label->position() - engine::Camera::main()->transform().position();
  // The label's forward axis points away from the camera, along the line of sight with its height
  // removed. A label that also tilted would bring the dot product below 1.
  EXPECT_NEAR(Vector3::Dot(label->forward(), Vector3{toLabel.x, 0, toLabel.z}.normalized()), 1, 1e-4f);
}

}  // namespace
}  // namespace Tarvel::XR
