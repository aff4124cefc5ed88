/*
 * Brings up the lobby and keeps competing interface objects out of it. The start-up hook, the
 * scene-loaded handler and the AppServices callback all lead to EnsureForActiveScene, which ends
 * the intro and creates one flow component in the lobby scene. Its SafeRun routine prepares sky,
 * input and services, shows the overlay board, then repeats the clean-up for a while; LateUpdate
 * suppresses stray UI as well. Most set-up steps are guarded separately, so one that throws does
 * not stop the next.
 */
#include "app/lobby/TarvelBootFlow.h"

#include <cstdint>
#include <exception>

#include "app/intro/TarvelEarthLanding360.h"
#include "app/intro/TarvelEarthSplash.h"
#include "app/lobby/TarvelBootDiag.h"
#include "app/lobby/TarvelLobbyOverlay.h"
#include "app/lobby/TarvelTypeNames.h"
#include "app/looks/TarvelReceptionLook.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/shared/AppServices.h"
#include "app/media/TarvelCastPublisher.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "app/signin/AuthSession.h"
#include "app/update/TarvelVrUpdater.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/text/Format.h"
#include "platform/ui/EventSystem.h"
#include "platform/ui/InputModules.h"
#include "platform/xr/XRRig.h"

namespace Tarvel::UI {

using engine::GameObject;

namespace {

constexpr const char* kTag = "[Tarvel Boot] ";

struct BootStatics {
  bool _creating = false;
  engine::ListenerId sceneLoadedListener = 0;
  // Starts with all bits set, a value no real tree version is expected to have, so the first pass
  // does its walk.
  std::uint64_t suppressedAtTree = ~std::uint64_t{0};  // the tree as the last pass left it
};
BootStatics& S() { return engine::Player::Current().Statics<BootStatics>(); }

template <class F>
void Guarded(const char* label, F&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    engine::Debug::LogWarning(std::string(kTag) + label + ": " + e.what());
  } catch (...) {
    engine::Debug::LogWarning(std::string(kTag) + label + ": unknown error");
  }
}

// Starts at the object itself and climbs to the root. Inactive levels are passed over, so a
// dedicated lobby that is switched off does not protect the boards beneath it.
bool UnderOlderDedicatedLobby(const GameObject& go) {
  for (const engine::Transform* t = &go.transform(); t; t = t->parent()) {
    const GameObject& g = t->gameObject();
    if (!g.activeInHierarchy()) continue;
    for (const auto& c : g.components())
      if (c->alive() && TypeNameIs(*c, "Tarvel::UI::TarvelDedicatedLobby", "TarvelDedicatedLobby")) return true;
  }
  return false;
}

void DestroyFirstActive(const char* name) {
  if (GameObject* go = GameObject::Find(name)) engine::Object::Destroy(go);
}

}  // namespace

void TarvelBootFlow::HookSceneLoaded() {
  BootStatics& s = S();
  auto& loaded = engine::SceneManager::sceneLoaded();
  // Removed first, then added: the handler is registered exactly once.
  if (s.sceneLoadedListener) loaded.Disconnect(s.sceneLoadedListener);
  s.sceneLoadedListener = loaded.Connect(&TarvelBootFlow::OnSceneLoaded);
  AppServices::Get().ensureBootFlowForActiveScene = &TarvelBootFlow::EnsureForActiveScene;
}

void TarvelBootFlow::Boot() { EnsureForActiveScene("AfterSceneLoad"); }

void TarvelBootFlow::OnSceneLoaded(engine::Scene scene, engine::LoadSceneMode) {
  if (scene.name == LobbyScene) EnsureForActiveScene("sceneLoaded");
}

// The intro is ended and marked complete even if a flow already exists; only the creation below is
// skipped then.
void TarvelBootFlow::EnsureForActiveScene(const std::string& reason) {
  if (engine::SceneManager::GetActiveScene().name != LobbyScene) return;
  TarvelEarthLanding360::AbortForLobby("BootFlow " + reason);
  TarvelEarthSplash::MarkComplete();
  BootStatics& s = S();
  // The _creating flag covers a call that arrives while AddComponent is still running, when the
  // search might not find the new component yet.
  if (s._creating || engine::FindObjectOfType<TarvelBootFlow>()) {
    engine::Debug::Log(std::string(kTag) + "already present (" + reason + ")");
    return;
  }
  s._creating = true;
  engine::Debug::Log(std::string(kTag) + "creating BootFlow (" + reason + ")");
  GameObject::Create(ObjectName)->AddComponent<TarvelBootFlow>();
  s._creating = false;
}

void TarvelBootFlow::WriteBootDiag(const std::string& message) {
  TarvelBootDiag::Append(message);
  engine::Debug::Log(std::string(kTag) + message);
}

engine::Camera* TarvelBootFlow::ResolveCamera() { return TarvelLobbyOverlay::ResolveCamera(); }

void TarvelBootFlow::DestroyExactRoot(const std::string& name) {
  for (GameObject* go : engine::Player::Current().AllObjects(true))
    if (go->name() == name && go->scene().name == LobbyScene) engine::Object::Destroy(go);
}

void TarvelBootFlow::SuppressDefaultLoftUi() {
  // Asked every frame; what it removes can only appear with a change of the object tree.
  engine::Player& player = engine::Player::Current();
  std::uint64_t& suppressedAt = S().suppressedAtTree;
  if (suppressedAt == player.treeVersion()) return;
  // One walk over every object serves the two canvas names and the framework's boards.
  for (GameObject* go : player.AllObjects(true)) {
    const std::string& name = go->name();
    if ((name == "Connection Canvas" || name == "Tarvel_LobbyCanvas") && go->scene().name == LobbyScene) {
      engine::Object::Destroy(go);
      continue;
    }
    for (const auto& c : go->components()) {
      if (!c->alive() || !dynamic_cast<const engine::Behaviour*>(c.get())) continue;
      if (!TypeNameIs(*c, "XRMultiplayer::LobbyUI", "LobbyUI")) continue;
      // Two kinds of board survive: the one on TQ_LobbyHost and those under an active older
      // dedicated lobby.
      if (name != "TQ_LobbyHost" && !UnderOlderDedicatedLobby(*go)) engine::Object::Destroy(go);
      break;
    }
  }
  // Read after the walk, so changes made by the walk itself do not trigger another one. If the
  // walk throws, the old value stays and the next call tries again.
  suppressedAt = player.treeVersion();
}

void TarvelBootFlow::EnsureXrUi() {
  engine::ui::EventSystem* es = engine::FindObjectOfType<engine::ui::EventSystem>();
  if (!es) es = GameObject::Create("EventSystem")->AddComponent<engine::ui::EventSystem>();
  GameObject& go = es->gameObject();
  go.GetOrAddComponent<engine::ui::XRUIInputModule>()->set_enabled(true);
  // The standalone module is switched off so that only the XR module handles input on this event
  // system.
  if (auto* standalone = go.GetComponent<engine::ui::StandaloneInputModule>()) standalone->set_enabled(false);
}

void TarvelBootFlow::Start() { StartRoutine(SafeRun()); }

// Runs on each frame but is cheap: while the object tree is unchanged the call returns at the
// version check.
void TarvelBootFlow::LateUpdate() { Guarded("late suppress", [] { SuppressDefaultLoftUi(); }); }

engine::Routine TarvelBootFlow::SafeRun() {
  co_await engine::NextFrame{};
  co_await engine::WaitRealtime{0.15};

  Guarded("env", [] { TarvelReceptionLook::ApplyOpenBlueSky(); });
  Guarded("XR UI", [] { EnsureXrUi(); });
  Guarded("suppress", [] { SuppressDefaultLoftUi(); });
  try {
    // Started without waiting, so the lobby comes up while the update check is still going on.
    if (auto* updater = engine::FindObjectOfType<Update::TarvelVrUpdater>()) updater->CheckAndUpdateAsync(false).Forget();
  } catch (...) {
  }
  Guarded("cast publisher", [] {
    if (!Cast::TarvelCastPublisherCalls::Find()) Cast::TarvelCastPublisher::Ensure();
  });
  Guarded("session bridge", [] {
    if (!engine::FindObjectOfType<Net::TarvelSessionBridge>())
      GameObject::Create("TarvelSessionBridge")->AddComponent<Net::TarvelSessionBridge>();
  });
  try {
    // Other lobby hosts are removed before the overlay is shown, so two lobbies do not stand side
    // by side.
    for (const char* name : {"TQ_LobbyHost", "TQ_DedicatedLobby", "TQ_LobbyBackdrop"}) DestroyFirstActive(name);
    if (TarvelLobbyOverlay* board = TarvelLobbyOverlay::Ensure()) board->ForceShow();
    WriteBootDiag("overlay-only lobby ready");
  } catch (const std::exception& e) {
    WriteBootDiag(std::string("overlay error: ") + e.what());
  }
  WriteBootDiag("lobby built auth=" + engine::fmt::Bool(Auth::AuthSession::IsAuthenticated()) +
                " user=" + Auth::AuthSession::DisplayName() + " cam=" + engine::fmt::Bool(ResolveCamera() != nullptr) +
                " overlay=True");

  // A user who hides the board in its first moments sees it again: passes 0 to 3 show it.
  for (int pass = 0; pass < 8; ++pass) {
    co_await engine::WaitRealtime{0.35};
    try {
      TarvelReceptionLook::ApplyOpenBlueSky();
      SuppressDefaultLoftUi();
      TarvelLobbyOverlay* board = TarvelLobbyOverlay::Ensure();
      if (pass <= 3 && board) board->ForceShow();
    } catch (const std::exception& e) {
      WriteBootDiag(std::string("settle error: ") + e.what());
    }
  }

  // For another 90 seconds of real time, sky and suppression are applied again to catch late
  // changes; the board is left alone here, so a user can keep it hidden.
  const double deadline = engine::Time::realtimeSinceStartup() + 90;
  while (engine::Time::realtimeSinceStartup() < deadline) {
    try {
      SuppressDefaultLoftUi();
      TarvelReceptionLook::ApplyOpenBlueSky();
    } catch (...) {
    }
    co_await engine::WaitSeconds{0.5};  // scaled: the guard follows the time scale, its deadline does not
  }
}

}  // namespace Tarvel::UI
