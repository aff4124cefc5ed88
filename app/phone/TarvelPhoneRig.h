#pragma once
// The phone-mode rig: on a device that is not a headset, one persistent component drives the XR
// origin's camera by touch and mouse, holds two hand anchors before the camera for the networked
// player, sends screen taps to its HUD, the lobby board and task cards, joins the workplace code
// of the launch intent once signed in, and keeps the listener volume. The start-up hooks read the
// launch intent on every device. The screen HUD (status line and the bottom row of icon buttons)
// is built by the rig and lives under its object (TarvelPhoneHud.cpp).
#include <array>
#include <map>
#include <set>
#include <string>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine {
class Camera;
class GameObject;
namespace ui {
class Button;
class CanvasGroup;
class Image;
class Text;
}  // namespace ui
namespace xr {
class XROrigin;
}
}  // namespace engine

namespace Tarvel::XR {

class HoldButton;

class TarvelPhoneRig : public engine::Behaviour {
 public:
  static constexpr const char* LogTag = "[Tarvel Phone] ";
  static constexpr float DefaultEye = 1.62f;
  static constexpr float MinPitch = -50;
  static constexpr float MaxPitch = 55;

  // Start-up hooks: just before the splash screen, and once after the first scene has loaded.
  static void ReleaseScreenBeforeSplash();
  static void Boot();
  // Reads and consumes the launch intent's extras (identity and workplace code).
  static void AcceptLaunch();
  // A device whose model or name holds "Quest" or "Oculus", in any letter case.
  static bool OnHeadset();
  static void StopPhoneXr();
  // Every enabled camera draws to the screen.
  static void PresentOnScreen();
  // The mouse pointer is over UI of the current event system.
  static bool OverUi();
  // The 6-character workplace code of the launch intent, for the whole run (empty when none).
  static std::string& LaunchCode();

  void SetEye(float metres);
  void SetFeet(float y);
  void Fly(float delta);

  // The HUD's buttons under a screen point (pixels, y up): whether an active, interactable one
  // is there, and firing it.
  bool HudHit(engine::Vector2 screen) const;
  bool PressHud(engine::Vector2 screen);

  // The HUD's button actions.
  void OnToggleControls();
  void OnStand();
  void OnSit();
  void OnWalkToPanel();
  void OnConfirm();
  void OnVolume();
  void OnMic();

  // The hold marks, in this order.
  enum Mark { Forward, Back, Left, Right, TurnLeft, TurnRight, LookUp, LookDown, Rise, Drop, MarkCount };

  // State (read by the HUD and by tests).
  engine::Ref<engine::xr::XROrigin> _origin;
  engine::Ref<engine::Camera> _cam;
  engine::Ref<engine::Transform> _handL, _handR;
  float _yaw = 0;    // the origin's heading, degrees
  float _pitch = 0;  // the camera's, degrees, positive looking down
  float _eye = DefaultEye;
  float _floorY = 0;
  bool _floorSet = false;
  float _volume = 1;
  bool _micMuted = false;
  std::string _statusLine;
  bool _launchJoinSent = false;
  std::map<int, engine::Vector2> _touchStart;
  std::set<int> _hudTouch;
  bool _mouseDown = false;
  engine::Vector2 _mouseAnchor;

  // The HUD.
  engine::Ref<engine::ui::Text> _statusLabel;
  engine::Ref<engine::ui::CanvasGroup> _controls;
  engine::Ref<engine::ui::Image> _eyeIcon;
  engine::Ref<engine::GameObject> _walkToPanel, _confirmPanel;
  std::array<engine::Ref<HoldButton>, MarkCount> _marks;
  bool _controlsOn = true;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;
  void LateUpdate() override;

 private:
  void BindCamera();
  void EnsureHands();
  void HandleTaps();
  void Drive();
  void ApplyHeld(float t, engine::Quaternion& heading);
  void PlaceHands();
  void TryLaunchJoin();
  void Look(engine::Vector2 delta, engine::Quaternion& heading);
  bool MarkHeld(Mark mark) const;

  // TarvelPhoneHud.cpp
  void BuildHud();
  void RefreshHud();
  void ApplyControlVisibility();
  engine::ui::Button* HudButton(engine::Vector2 screen) const;
  void Status(const std::string& text) { _statusLine = text; }
};

}  // namespace Tarvel::XR
