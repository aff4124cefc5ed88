// The phone rig's start-up: the launch intent on every device, XR and the cameras on a phone,
// the camera binding with its eye height and floor, and the hands.
#include <gtest/gtest.h>

#include "app/signin/AuthSession.h"
#include "platform/core/Log.h"
#include "platform/render/Texture.h"
#include "platform/xr/XRManagement.h"
#include "tests/app/phone/PhoneFixture.h"

using namespace engine;
using phone_test::Device;
using phone_test::PhoneFixture;
using Tarvel::Auth::AuthSession;
using Tarvel::XR::TarvelPhoneRig;

namespace {

// One launch intent and what must hold after it is read. The launch code is set to "OLD111" before
// each run, so a refused code shows as that value unchanged rather than as an empty string.
struct LaunchCase {
  const char* what;
  std::map<std::string, std::string> extras;
  bool signedIn;
  std::string role;       // stored, when signed in
  std::string launchCode;  // after, starting from "OLD111"
};

// The rows sit on both sides of each length limit. A token of 7 characters is refused and one of 8
// is taken; a code must have exactly 6 characters once the blanks around it are cut, so 5 and 7
// are refused. For example " \tab12cd  " is trimmed to "ab12cd" and stored as "AB12CD". Token and
// code are judged apart: the first row loses its token but still delivers its code, and the mentor
// row does the reverse. An empty role is stored as "worker".
TEST(PhoneLaunch, TheIntentsIdentityAndWorkplaceCodeAreTakenWhenWellFormedAndAlwaysConsumed) {
  const LaunchCase cases[] = {
      {"7-character token", {{"sync_token", "1234567"}, {"client_id", "c-7"}, {"room_code", "ab12cd"}}, false, "", "AB12CD"},
      {"8-character token, no role",
       {{"sync_token", "12345678"}, {"client_id", "c-8"}, {"display_name", "Pia"}, {"role", ""}, {"room_code", " \tab12cd  "}},
       true, "worker", "AB12CD"},
      {"mentor, 5-character code", {{"sync_token", "tok-123456789"}, {"role", "mentor"}, {"room_code", " ab12c "}}, true,
       "mentor", "OLD111"},
      {"7-character code", {{"room_code", "ab12cd7"}}, false, "", "OLD111"},
      {"nothing on the intent", {}, false, "", "OLD111"},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = testing_support::MakePlayer("launch");
    // This is a reference into the player's own state, so the extras set here are the ones
    // AcceptLaunch reads. It must not be used once the player is reset at the end of the loop.
    auto& intent = *p->Statics<android::AndroidState>().activity.intent;
    intent.stringExtras = c.extras;
    // An extra the launch code has no use for, to show that only the token and the code are
    // removed and the intent is not simply emptied.
    intent.stringExtras["unrelated"] = "kept";
    {
      PlayerScope s(*p);
      TarvelPhoneRig::LaunchCode() = "OLD111";
      TarvelPhoneRig::AcceptLaunch();
      // The identity counts once it is on disk, which the next frame sees.
      EXPECT_FALSE(AuthSession::IsAuthenticated());
      p->RunFrames(1);

      EXPECT_EQ(AuthSession::IsAuthenticated(), c.signedIn);
      if (c.signedIn) {
        // The mentor row has a token but no client_id, so a sign-in without one is accepted and
        // leaves the client id empty. The display name works the same way.
        EXPECT_EQ(AuthSession::ClientId(), c.extras.count("client_id") ? c.extras.at("client_id") : "");
        EXPECT_EQ(AuthSession::DisplayName(), c.extras.count("display_name") ? c.extras.at("display_name") : "");
        EXPECT_EQ(AuthSession::Role(), c.role);
      }
      EXPECT_EQ(TarvelPhoneRig::LaunchCode(), c.launchCode);
    }
    // The token and the code are gone from the intent, taken or not; the rest stays.
    EXPECT_FALSE(intent.stringExtras.count("sync_token"));
    EXPECT_FALSE(intent.stringExtras.count("room_code"));
    for (const char* kept : {"client_id", "display_name", "role"})
      EXPECT_EQ(intent.stringExtras.count(kept), c.extras.count(kept)) << kept;
    EXPECT_EQ(intent.stringExtras["unrelated"], "kept");
    // The whole log is searched, for refused tokens as well as taken ones, so a warning that
    // quotes a bad token would fail here too.
    if (c.extras.count("sync_token")) {
      for (const auto& line : p->log().lines())
        EXPECT_EQ(line.text.find(c.extras.at("sync_token")), std::string::npos) << line.text;
    }
    // The path is copied first because the player that knows it is destroyed before its folder is
    // removed.
    auto dir = p->dataDir();
    p.reset();
    std::filesystem::remove_all(dir);
  }
}

// Removing an extra throws here, yet both the identity and the code must be in place afterwards. A
// failed removal may therefore neither skip nor undo the taking of either value, and the exception
// must end as a warning instead of leaving AcceptLaunch.
TEST(PhoneLaunch, AFailingIntentIsAWarningAndWhatWasStoredStays) {
  auto p = testing_support::MakePlayer("launch-fail");
  auto& intent = *p->Statics<android::AndroidState>().activity.intent;
  intent.stringExtras = {{"sync_token", "token-abcdef"}, {"client_id", "c-1"}, {"room_code", "QQ11ZZ"}};
  intent.failOn = "removeExtra";
  {
    PlayerScope s(*p);
    TarvelPhoneRig::AcceptLaunch();
    EXPECT_TRUE(p->log().Contains(LogLevel::Warning, "[Tarvel Phone] launch intent: java.lang.RuntimeException: removeExtra failed"));
    p->RunFrames(1);
    EXPECT_TRUE(AuthSession::IsAuthenticated());
    EXPECT_EQ(TarvelPhoneRig::LaunchCode(), "QQ11ZZ");
    // No activity intent at all: nothing happens.
    android::CurrentActivity().intent.reset();
    // There is no check after this call: the test passes if it returns without throwing or
    // crashing on the empty intent.
    TarvelPhoneRig::AcceptLaunch();
  }
  auto dir = p->dataDir();
  p.reset();
  std::filesystem::remove_all(dir);
}

struct PhoneRig : PhoneFixture {};

TEST_F(PhoneRig, OnAPhoneXrStopsAndTheKeptRigBindsTheCameraWithHandsBeforeIt) {
  // The texture is shared with the scene builder, so it outlives the scene and its pointer can be
  // compared at the end.
  std::shared_ptr<RenderTexture> shot = std::make_shared<RenderTexture>(64, 32);
  Start({}, [shot](PlayerOptions& o) {
    o.scenes.emplace_back("Room", [shot] {
      phone_test::Room()();
      // A camera that renders a picture of the app's own.
      GameObject::Create("ShotCam")->AddComponent<Camera>()->targetTexture = shot;
    });
  });
  Frames(2);
  PlayerScope s(*p);
  EXPECT_EQ(p->log().Count("[Tarvel Phone] XR loader stopped so the phone screen can draw."), 1u);
  EXPECT_FALSE(xr::XRRunning(*p));
  EXPECT_FALSE(xr::XRSettings::enabled());

  ASSERT_EQ(FindObjectsOfType<TarvelPhoneRig>().size(), 1u);
  TarvelPhoneRig* rig = Rig();
  EXPECT_EQ(rig->gameObject().name(), "TarvelPhoneRig");
  // Being in the kept scene is what lets the rig survive a scene load, which the last test of this
  // file depends on.
  EXPECT_EQ(rig->gameObject().scene(), p->keptScene());
  xr::XROrigin* origin = xr::XROrigin::Find();
  ASSERT_EQ(rig->_origin.get(), origin);
  Camera* cam = origin->Camera.get();
  ASSERT_EQ(rig->_cam.get(), cam);
  EXPECT_FLOAT_EQ(cam->fieldOfView, 68);
  EXPECT_FLOAT_EQ(cam->nearClipPlane, 0.05f);
  EXPECT_EQ(cam->stereoTargetEye, StereoTargetEyeMask::None);
  EXPECT_FALSE(cam->GetComponent<xr::TrackedPoseDriver>()->enabled());
  // The eye height sits on the floor offset object while the camera's own local position is zero.
  // If both carried it, the view would be at 3.24 m instead of 1.62 m.
  EXPECT_EQ(origin->CameraFloorOffsetObject->transform().localPosition(), (Vector3{0, 1.62f, 0}));
  EXPECT_EQ(cam->transform().localPosition(), (Vector3{0, 0, 0}));
  EXPECT_TRUE(rig->_floorSet);
  EXPECT_FLOAT_EQ(rig->_floorY, 0);
  ASSERT_TRUE(rig->_handL && rig->_handR);
  // The hands are children of the camera, so they turn and tilt with the view. Their places mirror
  // each other in x only.
  EXPECT_EQ(rig->_handL->parent(), &cam->transform());
  EXPECT_EQ(rig->_handL->gameObject().name(), "PhoneHandL");
  EXPECT_EQ(rig->_handL->localPosition(), (Vector3{-0.22f, -0.42f, 0.28f}));
  EXPECT_EQ(rig->_handR->localPosition(), (Vector3{0.22f, -0.42f, 0.28f}));
  EXPECT_TRUE(GameObject::Find("TarvelPhoneRig/TQ_PhoneHud"));

  // Every camera draws to the screen; the one that renders a picture of its own keeps it.
  Camera* shotCam = GameObject::Find("ShotCam")->GetComponent<Camera>();
  EXPECT_EQ(shotCam->stereoTargetEye, StereoTargetEyeMask::None);
  EXPECT_EQ(shotCam->targetTexture, shot);
}

// The model and the name are both searched for a headset word whatever its letter case:
// "lab-QUEST-7" matches by name although the model says phone, and "oCuLuS go" by model. A field
// of view of 60 and both eyes are the untouched values; a phone would have 68 and none.
TEST_F(PhoneRig, OnAHeadsetNoRigIsMadeAndXrAndTheCamerasAreLeftAloneButTheIntentIsRead) {
  const Device headsets[] = {
      {false, "Tarvel Quest Headset", "tarvel-device", {{"room_code", "ZZ99ZZ"}}},
      {true, "Pixel phone", "lab-QUEST-7", {{"room_code", "ZZ99ZZ"}}},  // by its name, any letter case
      {true, "oCuLuS go", "", {{"room_code", "ZZ99ZZ"}}},
  };
  for (const Device& d : headsets) {
    SCOPED_TRACE(d.model + " / " + d.name);
    Start(d);
    Frames(3);
    {
      PlayerScope s(*p);
      EXPECT_EQ(FindObjectOfType<TarvelPhoneRig>(), nullptr);
      EXPECT_TRUE(xr::XRRunning(*p));
      EXPECT_TRUE(xr::XRSettings::enabled());
      Camera* cam = xr::XROrigin::Find()->Camera.get();
      EXPECT_FLOAT_EQ(cam->fieldOfView, 60);
      EXPECT_EQ(cam->stereoTargetEye, StereoTargetEyeMask::Both);
      EXPECT_TRUE(cam->GetComponent<xr::TrackedPoseDriver>()->enabled());
      EXPECT_EQ(TarvelPhoneRig::LaunchCode(), "ZZ99ZZ");
      EXPECT_FALSE(android::CurrentActivity().intent->stringExtras.count("room_code"));
    }
    // Ends this player so that the next device starts with a new one. The framework calls TearDown
    // once more after the test, so it has to bear a second call with nothing left to end.
    TearDown();
  }
}

TEST_F(PhoneRig, ARigThatFindsItselfOnAHeadsetGoesAtItsNextFrame) {
  Start();
  Frames(1);
  ASSERT_NE(Rig(), nullptr);
  // The model changes under a rig that is already running, so the headset check has to be repeated
  // by the rig itself and not only made before it is created.
  p->mutableDevice().model = "Quest";
  Frames(1);
  EXPECT_EQ(Rig(), nullptr);
}

TEST_F(PhoneRig, ANewSceneIsBoundAfreshAndKeepsTheFirstFloor) {
  Start();
  Frames(2);
  TarvelPhoneRig* rig = Rig();
  // Pitch and eye height are moved away from their starting values of 0 and 1.62, since otherwise
  // the new binding could leave them alone and still pass.
  rig->_pitch = 30;
  rig->SetEye(1.05f);
  {
    PlayerScope s(*p);
    SceneManager::LoadScene("Room2");  // its origin stands 2 m up, turned 90 degrees
  }
  Frames(2);
  // The rig is looked up again rather than reusing the old pointer, which would dangle if the load
  // had destroyed it.
  rig = Rig();
  ASSERT_NE(rig, nullptr) << "the rig is kept across loads";
  PlayerScope s(*p);
  xr::XROrigin* origin = xr::XROrigin::Find();
  EXPECT_EQ(rig->_origin.get(), origin);
  EXPECT_NEAR(rig->_yaw, 90, 1e-3);
  EXPECT_FLOAT_EQ(rig->_pitch, 0);
  EXPECT_FLOAT_EQ(rig->_eye, 1.62f);
  EXPECT_FLOAT_EQ(rig->_floorY, 0) << "later bindings keep the floor of the first";
  ASSERT_TRUE(rig->_handL && rig->_handR) << "the hands follow the new camera";
  EXPECT_EQ(rig->_handL->parent(), &origin->Camera->transform());
  EXPECT_EQ(FindObjectsOfType<TarvelPhoneRig>().size(), 1u);
}

}  // namespace
