/*
 * Turns clicks on the linked buttons into calls on the session bridge, voice, lifecycle and
 * comfort services, and reports results in one status line. Awake fills the service handles the
 * scene left empty, Start attaches the click handlers and the bridge's status listener, and
 * OnDestroy drops that listener. Voice, lifecycle and comfort are searched for again at click time
 * if still empty, while the bridge is looked up in Awake alone. A missing service or control
 * therefore leads to a message or to nothing.
 */
#include "app/lobby/TarvelLobbyHud.h"

#include <cmath>

#include "app/session/TarvelComfortController.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TarvelSessionLifecycle.h"
#include "app/shared/TarvelLiveKitVoiceCalls.h"
#include "app/signin/AuthSession.h"
#include "app/signin/LoginGate.h"
#include "platform/core/Player.h"
#include "platform/text/Format.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/InputField.h"
#include "platform/ui/Text.h"

namespace Tarvel::Net {

using engine::Ref;

namespace {

// A null button gives null, so callers can pass an unlinked control and test just the result.
engine::ui::Text* FirstText(engine::ui::Button* button) {
  return button ? button->gameObject().GetComponentInChildren<engine::ui::Text>(true) : nullptr;
}

}  // namespace

void TarvelLobbyHud::Awake() {
  // A handle linked in the scene wins; the search runs for an empty one.
  if (!bridge) bridge = Ref<TarvelSessionBridge>(engine::FindObjectOfType<TarvelSessionBridge>());
  if (!voice) voice = Ref<Voice::TarvelLiveKitVoiceCalls>(Voice::TarvelLiveKitVoiceCalls::Find());
  if (!lifecycle)
    lifecycle = Ref<Session::TarvelSessionLifecycle>(engine::FindObjectOfType<Session::TarvelSessionLifecycle>());
  if (!comfort) comfort = Ref<Comfort::TarvelComfortController>(engine::FindObjectOfType<Comfort::TarvelComfortController>());
}

void TarvelLobbyHud::Start() {
  // The listeners keep a handle instead of a raw pointer, and resolve it at each click, so a click
  // after the panel is gone does nothing.
  const Ref<TarvelLobbyHud> self(this);
  // Unlinked buttons are skipped, so a panel may carry just some of the controls.
  auto wire = [self](Ref<engine::ui::Button>& button, auto fn) {
    if (engine::ui::Button* b = button.get())
      b->onClick.AddListener([self, fn] {
        if (TarvelLobbyHud* hud = self.get()) fn(*hud);
      });
  };
  wire(hostButton, [](TarvelLobbyHud& h) { h.OnHost(); });
  wire(joinButton, [](TarvelLobbyHud& h) { h.OnJoin(); });
  wire(enterXrButton, [](TarvelLobbyHud& h) { h.OnEnterXr(); });
  wire(muteButton, [](TarvelLobbyHud& h) { h.OnMuteToggle(); });
  wire(leaveButton, [](TarvelLobbyHud& h) { h.OnLeave(); });
  wire(modeDynamicButton, [](TarvelLobbyHud& h) { h.SetMode("dynamic"); });
  wire(modeLiveButton, [](TarvelLobbyHud& h) { h.SetMode("live"); });
  wire(modeVodButton, [](TarvelLobbyHud& h) { h.SetMode("vod"); });
  wire(vignetteButton, [](TarvelLobbyHud& h) { h.OnVignette(); });
  // The argument is a direction; the size of the step is left to the comfort controller.
  wire(snapMinusButton, [](TarvelLobbyHud& h) { h.OnSnap(-1); });
  wire(snapPlusButton, [](TarvelLobbyHud& h) { h.OnSnap(+1); });
  if (TarvelSessionBridge* b = bridge.get())
    _statusHook = b->onStatus.AddScopedListener([self](const std::string& message) {
      if (TarvelLobbyHud* hud = self.get()) hud->SetStatus(message);
    });
  SetStatus(Auth::AuthSession::IsAuthenticated()
                ? "Signed in as " + Auth::AuthSession::DisplayName() + ". Pick mode, then Host or Join."
                : std::string("Not signed in \xE2\x80\x94 open Login scene first."));
  RefreshComfortLabels();
}

void TarvelLobbyHud::OnDestroy() { _statusHook.Reset(); }

void TarvelLobbyHud::SetStatus(const std::string& msg) {
  if (engine::ui::Text* text = statusText.get()) text->text = msg;
}

void TarvelLobbyHud::OnHost() {
  if (TarvelSessionBridge* b = bridge.get()) b->HostSession();
}

void TarvelLobbyHud::OnJoin() {
  // Without an input field the join goes ahead with an empty code. The text is passed on as typed,
  // with no trimming or upper-casing here.
  if (TarvelSessionBridge* b = bridge.get()) b->JoinSession(roomCodeInput ? roomCodeInput->text() : std::string());
}

void TarvelLobbyHud::OnEnterXr() {
  // The presence of a login gate picks the path: the gate decides whether XR may be entered, and
  // without one just the status line changes.
  if (Auth::LoginGate* gate = engine::FindObjectOfType<Auth::LoginGate>()) {
    gate->EnterXrIfAuthenticated();
    return;
  }
  SetStatus("Already in XR playground.");
}

void TarvelLobbyHud::OnLeave() {
  // The lifecycle may be created after this panel's Awake, for instance by
  // TarvelLobbyOverlay::Start, so an empty handle is searched for once more.
  if (!lifecycle)
    lifecycle = Ref<Session::TarvelSessionLifecycle>(engine::FindObjectOfType<Session::TarvelSessionLifecycle>());
  if (Session::TarvelSessionLifecycle* l = lifecycle.get()) {
    l->LeaveSession();
    return;
  }
  SetStatus("Leave unavailable \xE2\x80\x94 lifecycle missing");
}

void TarvelLobbyHud::SetMode(const std::string& mode) {
  if (TarvelSessionBridge* b = bridge.get()) b->SetSessionMode(mode);
  HighlightMode(mode);
}

void TarvelLobbyHud::HighlightMode(const std::string& mode) {
  // The button paired with the given string turns green and the others grey; a string that matches
  // none leaves all three grey.
  const std::pair<engine::ui::Button*, const char*> buttons[] = {
      {modeDynamicButton.get(), "dynamic"}, {modeLiveButton.get(), "live"}, {modeVodButton.get(), "vod"}};
  for (auto [button, of] : buttons) {
    if (!button) continue;
    if (auto* image = button->gameObject().GetComponent<engine::ui::Image>())
      image->color = mode == of ? engine::Color{0.15f, 0.55f, 0.35f, 1} : engine::Color{0.2f, 0.25f, 0.28f, 1};
  }
}

Voice::TarvelLiveKitVoiceCalls* TarvelLobbyHud::FindVoice() {
  if (!voice) voice = Ref<Voice::TarvelLiveKitVoiceCalls>(Voice::TarvelLiveKitVoiceCalls::Find());
  return voice.get();
}

Comfort::TarvelComfortController* TarvelLobbyHud::FindComfort() {
  if (!comfort) comfort = Ref<Comfort::TarvelComfortController>(engine::FindObjectOfType<Comfort::TarvelComfortController>());
  return comfort.get();
}

void TarvelLobbyHud::OnVignette() {
  Comfort::TarvelComfortController* c = FindComfort();
  if (!c) {
    SetStatus("Comfort controller missing");
    return;
  }
  // The toggle comes first, because the label and the status below read the state back from the
  // controller.
  c->ToggleVignette();
  RefreshComfortLabels();
  SetStatus(std::string("Comfort vignette ") + (c->VignetteEnabled() ? "on" : "off"));
}

void TarvelLobbyHud::OnSnap(int dir) {
  Comfort::TarvelComfortController* c = FindComfort();
  if (!c) return;
  c->NudgeSnap(dir);
  RefreshComfortLabels();
  // The angle is read after the nudge and rounded for display, so 44.6 is shown as 45.
  SetStatus("Snap turn " + std::to_string(static_cast<int>(std::lround(c->SnapDegrees()))) + "\xC2\xB0");
}

void TarvelLobbyHud::RefreshComfortLabels() {
  // Uses the stored handle without a search: Awake has searched before Start calls this, and the
  // click handlers go through FindComfort first.
  Comfort::TarvelComfortController* c = comfort.get();
  if (!c) return;
  if (engine::ui::Text* label = FirstText(vignetteButton.get()))
    label->text = c->VignetteEnabled() ? "Vignette on" : "Vignette off";
}

void TarvelLobbyHud::OnMuteToggle() {
  Voice::TarvelLiveKitVoiceCalls* v = FindVoice();
  // The flag flips just while the microphone is published, so clicks before that cannot put it out
  // of step with the voice service. It starts false, so the first accepted click mutes and the
  // label becomes "Unmute mic".
  if (v && v->IsMicPublished()) {
    _muted = !_muted;
    v->SetMuted(_muted);
    if (engine::ui::Text* label = FirstText(muteButton.get())) label->text = _muted ? "Unmute mic" : "Mute mic";
    return;
  }
  SetStatus("Voice not connected yet");
}

}  // namespace Tarvel::Net
