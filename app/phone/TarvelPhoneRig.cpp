/*
 * Turns touch, mouse and held on-screen marks into movement of the XR origin and its camera on
 * devices that OnHeadset does not recognise. Boot takes the launch intent on any device, then
 * creates one persistent rig whose Update does the rest in a fixed order. HandleTaps maintains
 * _touchStart and _hudTouch, and Drive reads both to tell look, walk and HUD touches apart. _yaw
 * and _pitch are the source of the view, and Drive writes them over the transforms. The launch
 * code waits in the player's statics until TryLaunchJoin can hand it on.
 */
#include "app/phone/TarvelPhoneRig.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/multiplayer/XRINetworkPlayer.h"
#include "app/phone/HoldButton.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/shared/TarvelLobbyClickCalls.h"
#include "app/signin/AuthSession.h"
#include "platform/android/Android.h"
#include "platform/audio/AudioSource.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/input/Input.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf8.h"
#include "platform/ui/EventSystem.h"
#include "platform/xr/XRManagement.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::XR {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector3;

namespace {

// Compared with where a touch began, so a drag that crosses the line keeps its role.
constexpr float kLookLine = 0.42f;        // of the screen width: touches right of it look, left of it walk
// Squared, so HandleTaps needs no root: a move of (20, 20) gives 800 and is a tap, (30, 20) gives
// 1300 and is not.
constexpr float kTapSlopSquared = 1296;   // 36 pixels
constexpr float kStickDeadZone = 28;      // pixels
// Full speed comes at 28 + 90 = 118 pixels; at 73 pixels the factor is (73 - 28) / 90 = 0.5, so
// 0.9 metres a second.
constexpr float kStickFullTravel = 90;    // pixels beyond the dead zone for full speed
constexpr float kWalkSpeed = 1.8f;        // metres a second
constexpr float kTurnSpeed = 80;          // degrees a second
constexpr float kLookSpeed = 40;          // degrees a second
constexpr float kFlySpeed = 1.2f;         // metres a second
constexpr float kYawPerPixel = 0.15f;
// Negative because screen y grows upwards while positive pitch looks down: dragging up 100 pixels
// changes the pitch by -12 degrees.
constexpr float kPitchPerPixel = -0.12f;
constexpr float kFloorDropLimit = 0.15f;  // metres below the floor
constexpr float kFloorRiseLimit = 8;      // metres above it

// Held in the player's statics, not in the rig, since AcceptLaunch stores the code before Boot has
// created a rig.
struct LaunchState {
  std::string code;
};

float ClampPitch(float p) { return std::clamp(p, TarvelPhoneRig::MinPitch, TarvelPhoneRig::MaxPitch); }

float Length(Vector2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

float ScreenWidth() { return static_cast<float>(std::max(1, engine::Graphics::Current().screenWidth)); }

std::string UpperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

}  // namespace

std::string& TarvelPhoneRig::LaunchCode() { return engine::Player::Current().Statics<LaunchState>().code; }

// ---------------------------------------------------------------- start-up

bool TarvelPhoneRig::OnHeadset() {
  const engine::DeviceProfile& device = engine::Player::Current().device();
  const std::string text = engine::ToLower(device.model + " " + device.deviceName);
  return engine::Contains(text, "quest") || engine::Contains(text, "oculus");
}

void TarvelPhoneRig::ReleaseScreenBeforeSplash() {
  if (!OnHeadset()) StopPhoneXr();
}

void TarvelPhoneRig::Boot() {
  AcceptLaunch();
  if (OnHeadset()) return;
  StopPhoneXr();
  PresentOnScreen();
  if (engine::FindObjectOfType<TarvelPhoneRig>()) return;
  engine::GameObject* go = engine::GameObject::Create("TarvelPhoneRig");
  engine::Object::DontDestroyOnLoad(go);
  go->AddComponent<TarvelPhoneRig>();
}

// A missing extra reads as empty and fails the length tests. The storing is not awaited, so
// TryLaunchJoin has to keep asking whether sign-in is done.
void TarvelPhoneRig::AcceptLaunch() {
  try {
    engine::android::Intent* intent = engine::android::CurrentActivity().getIntent();
    if (!intent) return;
    auto extra = [intent](const char* name) { return intent->getStringExtra(name).value_or(""); };
    const std::string token = extra("sync_token");
    const std::string clientId = extra("client_id");
    const std::string displayName = extra("display_name");
    const std::string role = extra("role");
    // Trimmed before the length test: " ab12cd " becomes "AB12CD" and passes, while a
    // five-character code leaves LaunchCode as it was.
    const std::string roomCode = UpperAscii(engine::Trim(extra("room_code")));
    if (engine::CodePointCount(token) >= 8) Auth::AuthSession::StoreAsync(token, clientId, displayName, role).Forget();
    if (engine::CodePointCount(roomCode) == 6) LaunchCode() = roomCode;
    // Consumed whether or not they were taken: nothing reads them from the intent again.
    intent->removeExtra("sync_token");
    intent->removeExtra("room_code");
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string(LogTag) + "launch intent: " + e.what());
  }
}

// Update repeats this every frame. With no active loader and XR already disabled it changes
// nothing, but a loader that comes up later is still stopped.
void TarvelPhoneRig::StopPhoneXr() {
  try {
    engine::xr::XRGeneralSettings* settings = engine::xr::XRGeneralSettings::Instance();
    if (settings && settings->Manager.activeLoader()) {
      settings->Manager.StopSubsystems();
      settings->Manager.DeinitializeLoader();
      engine::Debug::Log(std::string(LogTag) + "XR loader stopped so the phone screen can draw.");
    }
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string(LogTag) + "stop XR: " + e.what());
  }
  // Outside the try block, so XR is switched off even when stopping the loader threw.
  if (engine::xr::XRSettings::enabled()) engine::xr::XRSettings::set_enabled(false);
}

void TarvelPhoneRig::PresentOnScreen() {
  for (engine::Camera* camera : engine::Camera::allCameras()) {
    camera->stereoTargetEye = engine::StereoTargetEyeMask::None;
    camera->targetDisplay = 0;
    // A camera that renders into a picture of the app's own (a snapshot, a cast) keeps it: taking
    // it away would leave that picture empty. The XR eyes are no such pictures here.
  }
}

bool TarvelPhoneRig::OverUi() {
  engine::ui::EventSystem* events = engine::ui::EventSystem::current();
  return events && events->IsPointerOverGameObject(-1);
}

// ---------------------------------------------------------------- lifecycle

void TarvelPhoneRig::OnEnable() { engine::InputState::Current().SetTouchTracking(true); }

void TarvelPhoneRig::OnDisable() {
  engine::InputState& input = engine::InputState::Current();
  if (input.touchTracking()) input.SetTouchTracking(false);
}

void TarvelPhoneRig::Start() { BuildHud(); }

// The order matters: BindCamera supplies the camera for taps and driving and creates the hands
// that PlaceHands passes on. HandleTaps records new touch starts before Drive looks them up, and
// forgets ended touches so that Drive skips them.
void TarvelPhoneRig::Update() {
  if (OnHeadset()) {
    engine::Object::Destroy(&gameObject());
    return;
  }
  StopPhoneXr();
  PresentOnScreen();
  BindCamera();
  HandleTaps();
  Drive();
  PlaceHands();
  TryLaunchJoin();
  RefreshHud();
}

// Makes _volume the setting that counts: a listener volume set elsewhere lasts until the next
// LateUpdate.
void TarvelPhoneRig::LateUpdate() {
  if (std::fabs(engine::AudioListener::volume() - _volume) > 1e-6f) engine::AudioListener::set_volume(_volume);
}

// ---------------------------------------------------------------- camera, eye and floor

void TarvelPhoneRig::BindCamera() {
  // Looked up every frame because the rig outlives scene changes; the setup below runs just when
  // the origin or camera differs from the bound one.
  engine::xr::XROrigin* origin = engine::FindObjectOfType<engine::xr::XROrigin>();
  if (!origin) return;
  engine::Camera* cam = origin->Camera.get();
  if (!cam || (origin == _origin.get() && cam == _cam.get())) return;
  _origin = engine::Ref(origin);
  _cam = engine::Ref(cam);
  cam->nearClipPlane = 0.05f;
  cam->fieldOfView = 68;
  cam->stereoTargetEye = engine::StereoTargetEyeMask::None;
  cam->targetTexture = nullptr;
  // Left enabled, the pose driver would write its own pose over the one that SetEye and Drive give
  // the camera.
  if (auto* driver = cam->GetComponent<engine::xr::TrackedPoseDriver>()) driver->set_enabled(false);
  _yaw = origin->transform().eulerAngles().y;
  _pitch = 0;
  cam->transform().set_localPosition({0, 0, 0});
  // Recorded once, from the first origin bound, so a later rebind does not shift the range that
  // Fly allows.
  if (!_floorSet) {
    _floorY = origin->transform().position().y;
    _floorSet = true;
  }
  SetEye(DefaultEye);
  EnsureHands();
}

// The height goes on the floor offset object if there is one, else on the camera. Putting it on
// both would raise the eye twice, to 3.24 metres for the default 1.62.
void TarvelPhoneRig::SetEye(float metres) {
  _eye = metres;
  engine::xr::XROrigin* origin = _origin.get();
  engine::Camera* cam = _cam.get();
  engine::GameObject* offset = origin ? origin->CameraFloorOffsetObject.get() : nullptr;
  if (offset) {
    offset->transform().set_localPosition({0, metres, 0});
    if (cam) cam->transform().set_localPosition({0, 0, 0});
  } else if (cam) {
    cam->transform().set_localPosition({0, metres, 0});
  }
}

void TarvelPhoneRig::SetFeet(float y) {
  engine::xr::XROrigin* origin = _origin.get();
  if (!origin) return;
  Vector3 p = origin->transform().position();
  origin->transform().set_position({p.x, y, p.z});
}

// With the floor at 0 the origin stays between -0.15 and 8 metres. Until a floor is known, the
// present height stands in for it.
void TarvelPhoneRig::Fly(float delta) {
  engine::xr::XROrigin* origin = _origin.get();
  if (!origin) return;
  Vector3 p = origin->transform().position();
  const float floor = _floorSet ? _floorY : p.y;
  origin->transform().set_position({p.x, std::clamp(p.y + delta, floor - kFloorDropLimit, floor + kFloorRiseLimit), p.z});
}

// ---------------------------------------------------------------- hands

void TarvelPhoneRig::EnsureHands() {
  engine::Camera* cam = _cam.get();
  if (!cam) return;
  auto make = [cam](const char* name, Vector3 local) {
    engine::GameObject* hand = engine::GameObject::Create(name);
    hand->transform().SetParent(&cam->transform(), false);
    hand->transform().set_localPosition(local);
    hand->transform().set_localRotation(Quaternion::identity());
    return engine::Ref(&hand->transform());
  };
  if (!_handL) _handL = make("PhoneHandL", {-0.22f, -0.42f, 0.28f});
  if (!_handR) _handR = make("PhoneHandR", {0.22f, -0.42f, 0.28f});
}

// Repeated every frame because the local player may appear after the hands do.
void TarvelPhoneRig::PlaceHands() {
  XRMultiplayer::XRINetworkPlayer* local = XRMultiplayer::XRINetworkPlayer::LocalPlayer();
  engine::Transform* left = _handL.get();
  engine::Transform* right = _handR.get();
  if (local && left && right) local->SetHandOrigins(left, right);
}

// ---------------------------------------------------------------- taps

void TarvelPhoneRig::HandleTaps() {
  for (const engine::Touch& touch : engine::Input::activeTouches()) {
    const int id = touch.touchId;
    if (touch.phase == engine::TouchPhase::Began) {
      _touchStart[id] = touch.screenPosition;
      // Decided at the start and kept until the touch ends, so a finger that began on a HUD button
      // does not steer after sliding off it.
      if (HudHit(touch.screenPosition))
        _hudTouch.insert(id);
      else
        _hudTouch.erase(id);
    }
    if (touch.isInProgress()) continue;
    auto recorded = _touchStart.find(id);
    // A touch whose start was not recorded counts as unmoved, so its end is taken as a tap.
    const Vector2 start = recorded != _touchStart.end() ? recorded->second : touch.screenPosition;
    _touchStart.erase(id);
    _hudTouch.erase(id);
    if (touch.phase == engine::TouchPhase::Canceled) continue;
    const Vector2 moved = touch.screenPosition - start;
    if (moved.x * moved.x + moved.y * moved.y > kTapSlopSquared) continue;
    if (PressHud(touch.screenPosition)) continue;
    engine::Camera* cam = _cam.get();
    if (!cam) cam = engine::Camera::main();
    UI::TarvelLobbyClickCalls* bridge = UI::TarvelLobbyClickCalls::Find();
    if (!cam || !bridge) continue;
    const engine::Ray ray = cam->ScreenPointToRay(touch.screenPosition);
    bridge->PressAlongRay(ray.origin, ray.direction);
  }
}

// ---------------------------------------------------------------- drive

bool TarvelPhoneRig::MarkHeld(Mark mark) const {
  const HoldButton* button = _marks[static_cast<std::size_t>(mark)].get();
  return button && button->Held;
}

void TarvelPhoneRig::Look(Vector2 delta, Quaternion& heading) {
  _yaw += kYawPerPixel * delta.x;
  _pitch = ClampPitch(_pitch + kPitchPerPixel * delta.y);
  heading = Quaternion::Euler(0, _yaw, 0);
}

// Turns before it walks, so the step follows the new heading. Opposite marks cancel out. Relies on
// Drive having checked _origin.
void TarvelPhoneRig::ApplyHeld(float t, Quaternion& heading) {
  engine::Transform& origin = _origin->transform();
  if (MarkHeld(TurnLeft)) _yaw -= kTurnSpeed * t;
  if (MarkHeld(TurnRight)) _yaw += kTurnSpeed * t;
  if (MarkHeld(LookUp)) _pitch = ClampPitch(_pitch - kLookSpeed * t);
  if (MarkHeld(LookDown)) _pitch = ClampPitch(_pitch + kLookSpeed * t);
  heading = Quaternion::Euler(0, _yaw, 0);
  Vector3 move;
  if (MarkHeld(Forward)) move += Vector3{0, 0, 1};
  if (MarkHeld(Back)) move += Vector3{0, 0, -1};
  if (MarkHeld(Right)) move += Vector3{1, 0, 0};
  if (MarkHeld(Left)) move += Vector3{-1, 0, 0};
  // Normalised so that a diagonal is no faster: Forward with Right gives (0.71, 0, 0.71), still
  // 1.8 metres a second. The length test avoids normalising zero.
  const Vector3 direction = move.magnitude() > 0.00001f ? move.normalized() : Vector3{};
  if (move.sqrMagnitude() > 0.01f) origin.set_position(origin.position() + heading * direction * (kWalkSpeed * t));
  if (MarkHeld(Rise)) Fly(kFlySpeed * t);
  if (MarkHeld(Drop)) Fly(-kFlySpeed * t);
}

void TarvelPhoneRig::Drive() {
  engine::xr::XROrigin* origin = _origin.get();
  engine::Camera* cam = _cam.get();
  if (!origin || !cam) return;
  const float t = static_cast<float>(engine::Time::deltaTime());
  Quaternion heading = Quaternion::Euler(0, _yaw, 0);
  ApplyHeld(t, heading);

  const float lookLine = kLookLine * ScreenWidth();
  Vector2 stick;
  float stickLength = 0;
  // The longest displacement among the walking touches becomes the stick. Looking changes the
  // heading inside the loop, so the stick's step is taken afterwards, along the final heading.
  for (const engine::Touch& touch : engine::Input::activeTouches()) {
    if (_hudTouch.count(touch.touchId) || touch.phase == engine::TouchPhase::Canceled) continue;
    auto start = _touchStart.find(touch.touchId);
    if (start == _touchStart.end()) continue;
    if (start->second.x >= lookLine) {
      if (touch.phase == engine::TouchPhase::Moved) Look(touch.delta, heading);
      continue;
    }
    const Vector2 displacement = touch.screenPosition - start->second;
    if (Length(displacement) > stickLength) {  // a later touch wins only when strictly longer
      stick = displacement;
      stickLength = Length(displacement);
    }
  }

  // The mouse acts as one more finger, competing for the longest stick. Passing over UI ends the
  // drag, and leaving it again sets a new anchor.
  if (engine::Input::mousePresent() && engine::Input::GetMouseButton(0) && !OverUi()) {
    const Vector2 pointer = engine::Input::mousePosition();
    if (!_mouseDown) {
      _mouseAnchor = pointer;
      _mouseDown = true;
    }
    if (_mouseAnchor.x >= lookLine) {
      Look(engine::InputState::Current().mouseDelta(), heading);
    } else {
      const Vector2 displacement = pointer - _mouseAnchor;
      if (Length(displacement) > stickLength) {
        stick = displacement;
        stickLength = Length(displacement);
      }
    }
  } else {
    _mouseDown = false;
  }

  engine::Transform& rig = origin->transform();
  if (stickLength > kStickDeadZone) {
    const float speed = std::min((stickLength - kStickDeadZone) / kStickFullTravel, 1.0f) * kWalkSpeed * t;
    rig.set_position(rig.position() + heading * Vector3{stick.x / stickLength, 0, stick.y / stickLength} * speed);
  }
  // Yaw goes to the rig and pitch to the camera, which keeps walking level while looking up or
  // down. The rig's rotation is overwritten here every frame, so a turn must go through _yaw to
  // last.
  rig.set_rotation(heading);
  cam->transform().set_localRotation(Quaternion::AngleAxis(_pitch, Vector3::right()));
}

// ---------------------------------------------------------------- launch join

void TarvelPhoneRig::TryLaunchJoin() {
  // One attempt per rig: the flag is set before the call, so a failed join is not repeated. Until
  // the code, the sign-in and the bridge are all there, the next frame simply tests again.
  if (_launchJoinSent) return;
  const std::string code = LaunchCode();
  if (engine::CodePointCount(code) != 6 || !Auth::AuthSession::IsAuthenticated()) return;
  Net::TarvelSessionBridge* bridge = engine::FindObjectOfType<Net::TarvelSessionBridge>();
  if (!bridge || bridge->LastJoin) return;
  _launchJoinSent = true;
  bridge->JoinSession(code);
}

}  // namespace Tarvel::XR
