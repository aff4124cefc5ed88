/*
 * Runs the intro in the Login scene and keeps its running flag, while TarvelEarthSplash keeps the
 * completion flag; IntroDone combines the two. Boot creates the intro object, or aborts at once
 * when the user is already authenticated. Run and AbortForLobby both end by leaving the intro
 * complete and not running.
 */
#include "app/signin/TarvelEarthLanding360.h"

#include "app/signin/AuthSession.h"
#include "app/signin/TarvelEarthSplash.h"
#include "app/signin/TarvelReceptionLook.h"
#include "platform/core/Player.h"
#include "platform/ui/Canvas.h"

namespace Tarvel::UI {

using engine::GameObject;
using engine::Player;

namespace {
struct LandingState {
  bool isRunning = false;
};
LandingState& State() { return Player::Current().Statics<LandingState>(); }
bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }
}  // namespace

bool TarvelEarthLanding360::IsRunning() { return State().isRunning; }
void TarvelEarthLanding360::SetRunning(bool value) { State().isRunning = value; }
bool TarvelEarthLanding360::IntroDone() { return TarvelEarthSplash::IsComplete() && !IsRunning(); }

void TarvelEarthLanding360::Boot() {
  if (engine::SceneManager::GetActiveScene().name != "Login") return;
  if (Tarvel::Auth::AuthSession::IsAuthenticated()) {
    AbortForLobby("login already authenticated — skip Earth");
    return;
  }
  if (engine::FindObjectOfType<TarvelEarthLanding360>(true)) return;
  // Both flags are set before the component exists, so code that polls IntroDone sees an
  // unfinished intro from here on, not only from the first step of Run.
  TarvelEarthSplash::ResetFlag();
  SetRunning(true);
  HideAllLoginUi(true);
  GameObject::Create("TarvelEarthLanding360")->AddComponent<TarvelEarthLanding360>();
}

void TarvelEarthLanding360::Start() { StartRoutine(Run()); }

// This build carries no intro scenery, so the intro ends the way a failed scenery
// build does: the running flag clears and completion is marked, one frame in.
engine::Routine TarvelEarthLanding360::Run() {
  SetRunning(true);
  co_await engine::NextFrame{};
  Player::Current().log().Info("[Tarvel Landing] Intro scenery not in this build — continuing to reception");
  CleanupVisuals();
  // The running flag must clear before completion is marked: MarkComplete raises its signal, and a
  // listener asking IntroDone would otherwise still get false.
  SetRunning(false);
  TarvelEarthSplash::MarkComplete();
}

void TarvelEarthLanding360::CleanupVisuals() {
  if (GameObject* root = GameObject::Find("TQ_EarthLanding360")) engine::Object::Destroy(root);
  // The intro's dark space sky must not linger behind the reception.
  TarvelReceptionLook::ApplyEnvironment();
}

void TarvelEarthLanding360::AbortForLobby(const std::string& reason) {
  SetRunning(false);
  TarvelEarthSplash::MarkComplete();
  Player& p = Player::Current();
  p.log().Info("[Tarvel Landing] AbortForLobby — " + reason);
  for (TarvelEarthLanding360* intro : p.FindObjectsOfType<TarvelEarthLanding360>(true)) {
    // Each step has its own try, so a failure while stopping routines still lets the visuals go
    // and the object be destroyed.
    try {
      intro->StopAllRoutines();
    } catch (...) {
    }
    try {
      intro->CleanupVisuals();
    } catch (...) {
    }
    engine::Object::Destroy(&intro->gameObject());
  }
  for (const char* name : {"TQ_EarthLanding360", "TQ_EarthSplash", "TQ_Earth", "TQ_EarthLanding"})
    if (GameObject* go = GameObject::Find(name)) engine::Object::Destroy(go);
}

void TarvelEarthLanding360::HideAllLoginUi(bool hide) {
  // Only these three names are switched back on when hide is false; the canvas scan below works in
  // the hiding direction alone.
  for (const char* name : {"LoginCanvas", "TQ_EarthSplash", "Connection Canvas"})
    if (GameObject* go = GameObject::Find(name)) go->SetActive(!hide);
  if (!hide) return;
  for (engine::ui::Canvas* canvas : engine::FindObjectsOfType<engine::ui::Canvas>()) {
    GameObject& go = canvas->gameObject();
    if (!go.activeInHierarchy()) continue;  // switched off earlier in this pass
    const std::string n = go.name();
    // The exceptions come before the hiding rule, so order matters: "TQ_LobbyConnection" stays
    // visible although it contains "Connection", while "MyLoginPanel" is switched off.
    if (n.starts_with("TQ_Earth") || Contains(n, "LandingCaption")) continue;
    if (n.starts_with("TQ_Dedicated") || n.starts_with("TQ_Lobby")) continue;
    if (Contains(n, "WorldHost") || Contains(n, "WorldJoin") || Contains(n, "WorldCast") || Contains(n, "WorldSignOut") ||
        Contains(n, "RoleTools"))
      continue;
    if (Contains(n, "Login") || n == "Tarvel_LobbyCanvas" || Contains(n, "Connection")) go.SetActive(false);
  }
}

}  // namespace Tarvel::UI
