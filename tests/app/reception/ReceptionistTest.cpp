/*
 * Checks how a spoken check-in unfolds over time: the subtitle timeline on its own by table, then
 * a spawned receptionist inside a booted player. The fixture builds the scene she is spawned into;
 * the tests call Speak, step frames to a moment counted from just before that call, and read back
 * the subtitle, the anchors' poses, the loop's volume and the log. Where a clip is put in place
 * before Start the voice is available from the outset, and one case adds it later. Scene objects
 * are created and found by name inside a PlayerScope, so Start has to come before Speak and
 * Subtitle.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/audio/TarvelNarrationPlayer.h"
#include "app/reception/TarvelReceptionist.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/physics/Collider.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Text.h"
#include "tests/app/audio/AudioFixture.h"

namespace {

using engine::GameObject;
using engine::Vector3;
using Tarvel::Audio::TarvelNarrationPlayer;
using Tarvel::UI::TarvelReceptionist;

// "Login" with a head camera and the board's subtitle text; the test decides which clips and
// pictures exist and whether the narration player runs.
struct ReceptionistTest : AppAudioFixture {
  ~ReceptionistTest() override {
    // The player goes first, so it no longer exists when the folders are deleted.
    player.reset();
    std::filesystem::remove_all(assets);
    std::filesystem::remove_all(dataDir);
  }
  // The narration player is booted by a hook that runs after scene load, so leaving the hook out
  // gives a scene without it. The camera, listener and subtitle text are created before Spawn, so
  // they already exist when she arrives.
  void Start(bool withNarrationPlayer) {
    std::vector<engine::StartupHook> hooks;
    if (withNarrationPlayer) hooks.push_back({engine::LoadPhase::AfterSceneLoad, "narration", [] { TarvelNarrationPlayer::Boot(); }});
    Boot(std::move(hooks));
    engine::PlayerScope s(*player);
    GameObject* head = GameObject::Create("Main Camera");
    head->tag = "MainCamera";
    head->AddComponent<engine::Camera>();
    head->AddComponent<engine::AudioListener>();
    GameObject* board = GameObject::Create("LoginCanvas");
    board->AddComponent<engine::ui::Canvas>();
    GameObject* subtitle = GameObject::Create("NarrationSubtitle");
    subtitle->transform().SetParent(&board->transform(), false);
    subtitle->AddComponent<engine::ui::Text>();
    GameObject* root = GameObject::Create("TQ_LoginVrRoom");
    receptionist = engine::Ref<TarvelReceptionist>(TarvelReceptionist::Spawn(&root->transform()));
  }
  void Speak() {
    engine::PlayerScope s(*player);
    receptionist->SpeakCheckIn();
  }
  std::string Subtitle() {
    engine::PlayerScope s(*player);
    return GameObject::Find("NarrationSubtitle")->GetComponent<engine::ui::Text>()->text;
  }
  engine::Transform& Anchor(const char* path) { return *receptionist->transform().Find(path); }
  // Steps until `seconds` of real time have passed since `from`.
  void RunTo(double from, double seconds) {
    // The limit lies one beyond the target. The result is dropped, so a timeout shows up as a
    // failed expectation in the calling test.
    player->RunUntil([&] { return Now() - from >= seconds; }, seconds + 1);
  }
  // `i` must be a valid line index; the tests use 0 to 3.
  const std::string& Line(int i) { return TarvelReceptionist::CheckInLines()[static_cast<std::size_t>(i)]; }

  engine::Ref<TarvelReceptionist> receptionist;
};

TEST(ReceptionistTimeline, ALineEveryQuarterOfTheSpeechAndTheLastOneAfterIt) {
  struct Row {
    double at;
    int line;
  };
  for (const Row& row : {Row{0, 0}, Row{5.0, 0}, Row{5.1, 1}, Row{10.0, 1}, Row{10.2, 2}, Row{15.2, 3}, Row{20.2, 3},
                         Row{25, 3}, Row{-1, 0}})
    EXPECT_EQ(TarvelReceptionist::SubtitleIndex(row.at, 4, 20.2), row.line) << row.at;
  // A timeline shorter than a second is stretched to one.
  EXPECT_EQ(TarvelReceptionist::SubtitleIndex(0.5, 2, 0.1), 1);
}

TEST_F(ReceptionistTest, TheCardStandsBehindTheDeskFacingTheDoorwaySeenFromBothSides) {
  Start(false);
  engine::PlayerScope s(*player);
  EXPECT_EQ(receptionist->gameObject().name(), "TQ_Receptionist");
  EXPECT_EQ(receptionist->transform().position(), (Vector3{0.85f, 0, 3.05f}));
  // She is turned half round, so her local x and z run against the world's; the arm check at the
  // end rests on this.
  EXPECT_NEAR(receptionist->transform().forward().z, -1, 1e-5f);
  engine::Transform& card = Anchor("ReceptionistCard");
  EXPECT_EQ(card.localPosition(), (Vector3{0, 1.2f, 0}));
  // A unit quad scaled to 1.6 high and centred at 1.2 reaches from 0.4 to 2.0 above her origin.
  EXPECT_EQ(card.localScale(), (Vector3{1.05f, 1.6f, 1}));
  EXPECT_FALSE(card.gameObject().GetComponent<engine::Collider>());
  auto material = card.gameObject().GetComponent<engine::MeshRenderer>()->sharedMaterial();
  EXPECT_EQ(material->GetTexture("_MainTex")->width(), 1) << "a flat colour: no photo in this assets folder";
  EXPECT_NEAR(material->GetColor("_Color").g, 0.28f, 1e-5f);
  EXPECT_EQ(material->GetFloat("_Cull"), 0) << "the user sees the quad's back";
  EXPECT_TRUE(player->log().Contains(engine::LogLevel::Warning, "[Tarvel Reception] RxReceptionist texture missing"));
  EXPECT_EQ(Anchor("HeadAnchor/JawAnchor").position(), (Vector3{0.85f, 1.7f, 3.05f}));
  // After the half turn a local x of -0.3 becomes +0.3 in the world, here about 1.15.
  EXPECT_EQ(Anchor("ArmLAnchor").position().x, 0.85f + 0.3f) << "her left is the user's right";
}

TEST_F(ReceptionistTest, SubtitlesRunOnRealTimeGesturesOnGameTimeAndTheVoiceDucksTheLoops) {
  Streaming(TarvelReceptionist::ClipName, Clip(20.2, 0.5));
  Start(true);
  engine::StartAudioCapture(*player, dataDir / "heard.wav");
  auto* ambient = Loop("TarvelAmbientMusic", 0.14f);
  player->RunFrames(72);  // the preload
  // Taken before the request, because the subtitle timeline is counted from the request and not
  // from the first sound.
  const double start = Now();
  Speak();
  Speak();
  EXPECT_EQ(Subtitle(), Line(0));
  EXPECT_TRUE(receptionist->talking());

  RunTo(start, 5.0);
  EXPECT_EQ(Subtitle(), Line(0));
  const Vector3 jawAt5 = Anchor("HeadAnchor/JawAnchor").localPosition();
  // The jaw keeps moving while she speaks, so a range is checked instead of one value. Its z
  // follows y by -0.4: y = -0.02 goes with z = 0.008.
  EXPECT_LE(jawAt5.y, -0.012f);
  EXPECT_GE(jawAt5.y, -0.0401f);
  EXPECT_NEAR(jawAt5.z, -0.4f * jawAt5.y, 1e-5f);
  EXPECT_EQ(Anchor("ArmLAnchor").localEulerAngles().x, 352);  // -8°
  EXPECT_FLOAT_EQ(ambient->volume, 0.03f) << "ducked while she speaks";
  RunTo(start, 5.1);
  EXPECT_EQ(Subtitle(), Line(1));

  // Game time stands still: the gestures freeze, the subtitles go on.
  {
    engine::PlayerScope s(*player);
    // Now() keeps advancing at scale 0, so the RunTo below still reaches its target.
    engine::Time::set_timeScale(0);
  }
  const Vector3 jawFrozen = Anchor("HeadAnchor/JawAnchor").localPosition();
  const auto armFrozen = Anchor("ArmRAnchor").localRotation();
  RunTo(start, 10.2);
  EXPECT_EQ(Subtitle(), Line(2));
  EXPECT_EQ(Anchor("HeadAnchor/JawAnchor").localPosition(), jawFrozen);
  EXPECT_EQ(Anchor("ArmRAnchor").localRotation().x, armFrozen.x);
  {
    engine::PlayerScope s(*player);
    engine::Time::set_timeScale(1);
  }
  RunTo(start, 15.2);
  EXPECT_EQ(Subtitle(), Line(3));
  EXPECT_NE(Anchor("HeadAnchor/JawAnchor").localPosition(), jawFrozen);

  ASSERT_TRUE(Until([&] { return !receptionist->talking(); }, 10));
  const double ended = Now();
  EXPECT_NEAR(ended - start, 20.2 + 0.35, 0.1) << "the player's wait, then the whole clip";
  EXPECT_EQ(Subtitle(), TarvelReceptionist::ClosingLine);
  EXPECT_EQ(Anchor("HeadAnchor/JawAnchor").localPosition(), Vector3{});
  EXPECT_EQ(Anchor("HeadAnchor").localRotation(), engine::Quaternion::identity());
  EXPECT_EQ(Anchor("ArmRAnchor").localEulerAngles(), Vector3{});
  // Half a second at 72 frames a second gives the loop time to return to its own volume.
  player->RunFrames(36);
  EXPECT_FLOAT_EQ(ambient->volume, 0.14f);
  // The capture is stopped before the levels are read. Both windows keep clear of the moments when
  // the volume changes: voice and ducked loop add up to 0.53, the loop alone gives 0.14.
  ASSERT_TRUE(engine::StopAudioCapture(*player));
  EXPECT_NEAR(Level(start + 1, start + 19), 0.5 + 0.03, 0.005) << "her voice over the ducked loop";
  EXPECT_NEAR(Level(ended + 0.1, Now() - 0.05), 0.14, 0.005) << "the loop alone again";
  int speaking = 0;
  // A matching line adds 1, so two accepted requests would give 2.
  for (auto& l : player->log().lines()) speaking += l.text == "[Tarvel Reception] receptionist speaking";
  EXPECT_EQ(speaking, 1) << "a second request while speaking is ignored";
  EXPECT_TRUE(LogHas("[Tarvel Narration] playing TarvelReceptionNarration vol=1 len=20.20"));
}

TEST_F(ReceptionistTest, AShortVoiceEndsTheSpeechEarlyAndResetsThePose) {
  Streaming(TarvelReceptionist::ClipName, Clip(8.0, 0.5));
  Start(true);
  player->RunFrames(72);
  const double start = Now();
  Speak();
  RunTo(start, 7.0);
  EXPECT_EQ(Subtitle(), Line(1));
  // The arm has to be away from rest here, or the zero check after the speech would prove nothing.
  EXPECT_NE(Anchor("ArmRAnchor").localEulerAngles(), Vector3{});
  ASSERT_TRUE(Until([&] { return !receptionist->talking(); }, 5));
  // The 8 s clip plus the narration player's 0.35 s wait.
  EXPECT_NEAR(Now() - start, 8.35, 0.1);
  EXPECT_EQ(Subtitle(), TarvelReceptionist::ClosingLine);
  EXPECT_EQ(Anchor("ArmRAnchor").localEulerAngles(), Vector3{});
  EXPECT_EQ(Anchor("HeadAnchor/JawAnchor").localPosition(), Vector3{});
  // She can speak again afterwards.
  Speak();
  EXPECT_TRUE(receptionist->talking());
}

TEST_F(ReceptionistTest, WithoutTheNarrationPlayerSheSpeaksHerselfOrSaysTheCodeIsOnTheBoard) {
  Start(false);
  // No clip exists yet, so the speech ends on the fallback line without an audio source being
  // added.
  Speak();
  ASSERT_TRUE(Until([&] { return !receptionist->talking(); }, 5));
  EXPECT_EQ(Subtitle(), TarvelReceptionist::NoVoiceLine);
  EXPECT_FALSE(receptionist->GetComponent<engine::AudioSource>());

  // The clip appears after a failed attempt, so the next request has to look for it again and not
  // remember the failure.
  Streaming(TarvelReceptionist::ClipName, Clip(2.0, 0.5));
  const double start = Now();
  Speak();
  // The source may be added some frames after the request, so it is polled for before its settings
  // are read.
  ASSERT_TRUE(Until([&] { return receptionist->GetComponent<engine::AudioSource>() != nullptr; }, 5));
  auto* voice = receptionist->GetComponent<engine::AudioSource>();
  EXPECT_TRUE(voice->isPlaying());
  EXPECT_EQ(voice->spatialBlend, 0);
  EXPECT_EQ(voice->priority, 0);
  ASSERT_TRUE(Until([&] { return !receptionist->talking(); }, 5));
  // Just the clip's length: the 0.35 s wait belongs to the narration player, which does not run
  // here.
  EXPECT_NEAR(Now() - start, 2.0, 0.1);
  EXPECT_EQ(Subtitle(), TarvelReceptionist::ClosingLine);
}

}  // namespace
