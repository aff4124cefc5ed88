/*
 * Compares the sign-in state with the active scene and loads the one that fits. Start checks once,
 * and Watch repeats the check while automatic loading is on. Before XRPlayground is loaded, the
 * sign-in controller is asked to take over; the gate loads it directly only when no controller is
 * found.
 */
#include "app/signin/LoginGate.h"

#include "app/signin/AuthSession.h"
#include "app/signin/DeviceCodeLoginController.h"
#include "platform/core/Player.h"

namespace Tarvel::Auth {

using engine::SceneManager;

void LoginGate::Start() {
  TryRoute("Start");
  if (autoLoadXrWhenAuthenticated) StartRoutine(Watch());
}

// The sign-in controller owns the hand-over to the lobby: while one is in the scene, the gate
// asks it instead of loading the scene a second time.
bool LoginGate::HandOverToController() {
  auto* controller = engine::FindObjectOfType<DeviceCodeLoginController>(true);
  if (!controller) return false;
  // A controller that has already entered XR is not started again, yet the answer is still true,
  // so the caller loads nothing.
  if (!controller->enteredXr()) controller->BeginLogin();
  return true;
}

void LoginGate::EnterXrIfAuthenticated() {
  if (!AuthSession::IsAuthenticated()) {
    engine::Debug::LogWarning("[Tarvel] Enter XR blocked — not authenticated");
    return;
  }
  if (xrSceneName == "XRPlayground" && HandOverToController()) return;
  SceneManager::LoadScene(xrSceneName);
}

void LoginGate::TryRoute(const std::string& reason) {
  const std::string active = SceneManager::GetActiveScene().name;
  std::string target, line;
  if (AuthSession::IsAuthenticated()) {
    if (autoLoadXrWhenAuthenticated && active == loginSceneName) {
      target = xrSceneName;
      line = "[Tarvel] Authenticated — loading XR playground (" + reason + ")";
    }
  } else if (active != loginSceneName) {
    target = loginSceneName;
    line = "[Tarvel] No token — loading Login scene (" + reason + ")";
  }
  // An empty target means the active scene already fits.
  if (target.empty() || !SceneManager::IsSceneInBuild(target)) return;
  if (target == "XRPlayground" && HandOverToController()) return;
  engine::Debug::Log(line);
  SceneManager::LoadScene(target);
}

// Checks every 0.75 s until the XR scene is active or 180 s of real time pass, so about 240 checks
// at most.
engine::Routine LoginGate::Watch() {
  double deadline = engine::Time::realtimeSinceStartup() + 180.0;
  for (;;) {
    if (engine::Time::realtimeSinceStartup() > deadline) break;
    TryRoute("watch");
    if (SceneManager::GetActiveScene().name == xrSceneName) break;
    co_await engine::WaitRealtime{0.75};
  }
}

}  // namespace Tarvel::Auth
