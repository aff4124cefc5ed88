#include "app/signin/LoginGate.h"

#include "app/signin/AuthSession.h"
#include "platform/core/Player.h"

namespace Tarvel::Auth {

using engine::SceneManager;

void LoginGate::Start() {
  TryRoute("Start");
  if (autoLoadXrWhenAuthenticated) StartRoutine(Watch());
}

void LoginGate::EnterXrIfAuthenticated() {
  if (AuthSession::IsAuthenticated())
    SceneManager::LoadScene(xrSceneName);
  else
    engine::Debug::LogWarning("[Tarvel] Enter XR blocked — not authenticated");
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
  if (target.empty() || !SceneManager::IsSceneInBuild(target)) return;
  engine::Debug::Log(line);
  SceneManager::LoadScene(target);
}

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
