#pragma once
// A device with the phone rig's start-up hooks (as the app registers them), standing in rooms of
// its own: the XR rig at the origin and the UI event system, as the app's scenes place them. The
// screen is 1280 x 720; fingers are put down and lifted frame by frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/phone/TarvelPhoneRig.h"
#include "app/shared/TarvelLobbyClickCalls.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/scenes/AppScenes.h"
#include "platform/android/Android.h"
#include "platform/core/Player.h"
#include "platform/core/Transform.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/input/Input.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/InputModules.h"
#include "platform/ui/RectTransform.h"
#include "platform/xr/XRRig.h"
#include "platform/xr/XRRigBuilder.h"
#include "tests/support/TestPlayer.h"

namespace phone_test {

using Tarvel::XR::TarvelPhoneRig;

// A room with the XR rig whose origin stands at `origin`, turned `yaw` degrees.
inline engine::SceneBuilder Room(engine::Vector3 origin = {}, float yaw = 0) {
  return [origin, yaw] {
    engine::GameObject* rig = engine::xr::CreateXRRig();
    rig->transform().set_position(origin);
    rig->transform().set_rotation(engine::Quaternion::Euler(0, yaw, 0));
    engine::GameObject* events = engine::GameObject::Create("EventSystem");
    events->AddComponent<engine::ui::EventSystem>();
    events->AddComponent<engine::ui::XRUIInputModule>();
  };
}

// The lobby's click bridge and the media-room voice as the phone sees them: they record what
// they are asked.
struct ClickBridge : Tarvel::UI::TarvelLobbyClickCalls {
  std::vector<engine::Ray> rays;
  int taskPresses = 0;
  bool taskButton = false;
  bool PressAlongRay(engine::Vector3 origin, engine::Vector3 direction) override {
    rays.push_back({origin, direction});
    return false;
  }
  bool PressTaskCard() override {
    if (taskButton) ++taskPresses;
    return taskButton;
  }
};
struct RoomVoice : Tarvel::Voice::TarvelLiveKitVoiceCalls {
  bool published = false;
  std::vector<bool> muted;
  bool IsConnected() const override { return published; }
  bool IsMicPublished() const override { return published; }
  void SetMuted(bool m) override { muted.push_back(m); }
  void Disconnect() override { published = false; }
};

struct Device {
  bool phone = true;
  std::string model;  // empty: the profile's
  std::string name = "tarvel-device";
  std::map<std::string, std::string> extras;
};

inline engine::PlayerOptions DeviceOptions(const std::string& tag, const Device& device) {
  auto o = testing_support::TestOptions(tag);
  o.device.isHeadset = !device.phone;
  o.device.model = !device.model.empty() ? device.model : device.phone ? "Tarvel Phone" : "Tarvel Quest Headset";
  o.device.deviceName = device.name;
  for (auto& hook : Tarvel::Scenes::StartupHooks())
    if (hook.name.rfind("TarvelPhoneRig.", 0) == 0) o.startupHooks.push_back(hook);
  return o;
}

struct PhoneFixture : ::testing::Test {
  std::unique_ptr<engine::Player> p;

  void TearDown() override {
    if (p) {
      auto dir = p->dataDir();
      p.reset();
      std::filesystem::remove_all(dir);
    }
  }

  // Builds the device's player in "Room" (beside it "Room2", 2 m up and turned 90 degrees, unless
  // `tweak` places scenes of its own) and boots it with the device's intent.
  void Start(const Device& device = {}, const std::function<void(engine::PlayerOptions&)>& tweak = {}) {
    engine::PlayerOptions o = DeviceOptions("phone", device);
    if (tweak) tweak(o);
    if (o.scenes.empty()) {
      o.scenes.emplace_back("Room", Room());
      o.scenes.emplace_back("Room2", Room({0, 2, 0}, 90));
    }
    if (o.firstScene.empty()) o.firstScene = o.scenes.front().first;
    p = testing_support::MakePlayer(std::move(o));
    auto& intent = *p->Statics<engine::android::AndroidState>().activity.intent;
    for (const auto& [k, v] : device.extras) intent.stringExtras[k] = v;
    p->Boot();
  }

  void Frames(int n = 1) {
    for (int i = 0; i < n; ++i) p->Step();
  }
  TarvelPhoneRig* Rig() {
    engine::PlayerScope s(*p);
    return engine::FindObjectOfType<TarvelPhoneRig>();
  }
  engine::Transform& Origin() {
    engine::PlayerScope s(*p);
    return engine::xr::XROrigin::Find()->transform();
  }

  // Fingers.
  engine::InputState& Input() { return engine::InputState::Of(*p); }
  void Down(engine::Vector2 at, int finger = 0) {
    Input().QueueTouch(finger, engine::TouchPhase::Began, at);
    Frames();
  }
  void Move(engine::Vector2 to, int finger = 0) {
    Input().QueueTouch(finger, engine::TouchPhase::Moved, to);
    Frames();
  }
  void Up(engine::Vector2 at, int finger = 0) {
    Input().QueueTouch(finger, engine::TouchPhase::Ended, at);
    Frames();
  }
  void Tap(engine::Vector2 at) {
    Down(at);
    Up(at);
  }
  // The centre of a HUD button on the screen ("Volume", "ShowControls", "up", …).
  engine::Vector2 Hud(const std::string& button) {
    engine::PlayerScope s(*p);
    engine::ui::Canvas::ForceUpdateCanvases();
    std::string path = button == "ShowControls" ? "TarvelPhoneRig/TQ_PhoneHud/ShowControls"
                                                : "TarvelPhoneRig/TQ_PhoneHud/PhoneControls/" + button;
    engine::GameObject* go = engine::GameObject::Find(path, true);
    EXPECT_NE(go, nullptr) << path;
    if (!go) return {};
    const engine::Graphics& g = engine::Graphics::Of(*p);
    auto r = engine::ui::ScreenRect(*go->GetComponent<engine::ui::RectTransform>(), nullptr, g.screenWidth, g.screenHeight);
    EXPECT_TRUE(r.has_value()) << path;
    return r ? engine::Vector2{r->x + r->width / 2, r->y + r->height / 2} : engine::Vector2{};
  }
  void TapHud(const std::string& button) { Tap(Hud(button)); }
  // A partner component on an object of its own in the active scene.
  template <class T>
  T* Add(const std::string& name) {
    engine::PlayerScope s(*p);
    return engine::GameObject::Create(name)->AddComponent<T>();
  }
};

}  // namespace phone_test
