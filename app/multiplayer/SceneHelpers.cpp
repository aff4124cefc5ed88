/*
 * Gives small, independent scene components their behaviour: they act on start, on enable, in each
 * frame or when called, and share no state. Those that need the head position look up the main
 * camera once and keep it in a Ref.
 */
#include "app/multiplayer/SceneHelpers.h"

#include "app/multiplayer/SceneLookup.h"
#include "platform/core/GameObject.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"

namespace XRMultiplayer {

void PopoutUI::Start() {
  if (m_HideOnStart) gameObject().SetActive(false);
}

void PopoutUI::OnEnable() {
  if (!m_MainCamTransform)
    if (auto* cam = FindMainCamera()) m_MainCamTransform = engine::Ref(&cam->gameObject());
  if (!m_MainCamTransform) return;
  engine::Transform& cam = m_MainCamTransform->transform();
  transform().set_position(cam.position());
  // Only the yaw is copied, so the panel stays upright when the head is tilted. This has to come
  // before the next step, which moves along the new forward direction.
  transform().set_rotation(engine::Quaternion::Euler(0, cam.eulerAngles().y, 0));
  transform().set_position(transform().position() + transform().forward() * m_DistanceFromFace);
  transform().set_position(transform().position() - engine::Vector3::up() * m_YOffset);
}

void VersionText::SetText() {
  if (m_VersionTextComponents.empty()) {
    engine::Debug::LogError("Missing Text component on VersionText script");
    return;
  }
  for (auto& t : m_VersionTextComponents)
    if (t) t->text = m_Prefix + player().device().appVersion + m_Suffix;
}

void DelayedSceneEvent::OnEnable() {
  // Enabling again starts the full delay anew instead of letting two waits fire the event twice.
  if (m_Running.running()) StopRoutine(m_Running);
  m_Running = StartRoutine(Wait());
}

void DelayedSceneEvent::OnDisable() {
  if (m_Running.running()) StopRoutine(m_Running);
}

engine::Routine DelayedSceneEvent::Wait() {
  co_await engine::WaitSeconds{m_TimeToEnable};
  if ((enabled() && gameObject().activeInHierarchy()) || m_ExecuteWhileDisabled) m_Event.Invoke();
}

void ObjectToggle::ToggleObjects() {
  for (auto& o : objectsToToggle)
    if (o) o->SetActive(!o->activeSelf());
}

// With limits 0 and 2, a height of 2.5 becomes 2, while a height of 1 returns without writing the
// transform.
void PositionalClampY::ClampBounds() {
  engine::Vector3 p = transform().position();
  if (p.y < m_minMaxHeight.x) p.y = m_minMaxHeight.x;
  else if (p.y > m_minMaxHeight.y) p.y = m_minMaxHeight.y;
  else return;
  transform().set_position(p);
}

void SnapToPlayerHeight::SetupReferences() {
  if (!m_CameraTransform)
    if (auto* cam = FindMainCamera()) m_CameraTransform = engine::Ref(&cam->gameObject());
}

void SnapToPlayerHeight::Update() {
  if (!m_CameraTransform) return;
  engine::Vector3 p = transform().position();
  p.y = m_CameraTransform->transform().position().y + m_heightOffset;
  transform().set_position(p);
  // Height is set in world space but depth in the parent's space, so the local position is read
  // after the world write; an earlier copy would bring back the old height.
  engine::Vector3 local = transform().localPosition();
  local.z = m_ZOffset;
  transform().set_localPosition(local);
}

}  // namespace XRMultiplayer
