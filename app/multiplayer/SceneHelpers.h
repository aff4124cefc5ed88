#pragma once
// Small scene components of the framework: a panel that pops up in front of the face, a
// version label, an event fired after a delay, an object-group toggle, a height clamp and
// a height follower.
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"
#include "platform/ui/Text.h"

namespace XRMultiplayer {

class PopoutUI : public engine::Behaviour {
 public:
  bool m_HideOnStart = false;
  float m_DistanceFromFace = 0.25f;
  float m_YOffset = 0;
  engine::Ref<engine::GameObject> m_MainCamTransform;

 protected:
  void Start() override;
  void OnEnable() override;
};

class VersionText : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::ui::Text>> m_VersionTextComponents;
  std::string m_Prefix = "v";
  std::string m_Suffix;
  void SetText();

 protected:
  void Start() override { SetText(); }
};

class DelayedSceneEvent : public engine::Behaviour {
 public:
  bool m_ExecuteWhileDisabled = false;
  float m_TimeToEnable = 4.0f;
  engine::Event<> m_Event;

 protected:
  void OnEnable() override;
  void OnDisable() override;

 private:
  engine::Routine Wait();
  engine::RoutineHandle m_Running;
};

class ObjectToggle : public engine::Behaviour {
 public:
  std::vector<engine::Ref<engine::GameObject>> objectsToToggle;
  void ToggleObjects();
};

class PositionalClampY : public engine::Behaviour {
 public:
  engine::Vector2 m_minMaxHeight{0, 0};
  void ClampBounds();

 protected:
  void Update() override { ClampBounds(); }
};

class SnapToPlayerHeight : public engine::Behaviour {
 public:
  float m_heightOffset = -0.25f;
  float m_ZOffset = 0;
  engine::Ref<engine::GameObject> m_CameraTransform;
  void SetupReferences();

 protected:
  void Start() override { SetupReferences(); }
  void Update() override;
};

}  // namespace XRMultiplayer
