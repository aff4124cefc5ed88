/*
 * Signs the user out in one synchronous pass: guarded component steps first, then the hold and the
 * identity, then the scene change. Components are looked up at the call, and one that is absent is
 * skipped.
 */
#include "app/session/TarvelSignOut.h"

#include <exception>

#include "app/session/TarvelSessionBridge.h"
#include "app/session/TarvelSessionLifecycle.h"
#include "app/session/TarvelWorkplaceHold.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/signin/AuthSession.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"

namespace Tarvel::Auth {
namespace {

// No component step can stop the sign-out: each fails alone, with a warning.
template <class F>
void Step(const char* label, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string("[Tarvel] sign-out ") + label + ": " + e.what());
  } catch (...) {
    engine::Debug::LogWarning(std::string("[Tarvel] sign-out ") + label + ": unknown error");
  }
}

}  // namespace

void TarvelSignOut::SignOutAndReturnToLogin(const std::optional<std::string>& reason) {
  engine::Debug::Log("[Tarvel] Sign out \xE2\x80\x94 " + (reason ? *reason : std::string("switch profile")));
  Step("cast", [] {
    if (Cast::TarvelCastPublisherCalls* cast = Cast::TarvelCastPublisherCalls::Find()) cast->StopCast();
  });
  // This only starts the leave, which may still be waiting when the call returns; the steps below
  // do not wait for it.
  Step("leave", [] {
    if (auto* lifecycle = engine::FindObjectOfType<Session::TarvelSessionLifecycle>()) lifecycle->LeaveSession();
  });
  Step("voice", [] {
    if (Voice::TarvelLiveKitVoiceCalls* voice = Voice::TarvelLiveKitVoiceCalls::Find()) voice->Disconnect();
  });
  Step("bridge", [] {
    if (auto* bridge = engine::FindObjectOfType<Net::TarvelSessionBridge>()) bridge->ClearSessionState();
  });
  // Makes running connects and reconnects stale and refuses Remember until Arm, so a late attempt
  // cannot store the workplace again.
  Session::TarvelWorkplaceHold::Forget();
  AuthSession::Clear();
  // By now the user is signed out; without the login scene the current one simply stays.
  if (!engine::SceneManager::IsSceneInBuild(LoginScene)) {
    engine::Debug::LogError("[Tarvel] Login scene missing \xE2\x80\x94 cannot return to check-in");
    return;
  }
  engine::SceneManager::LoadScene(LoginScene);
}

}  // namespace Tarvel::Auth
