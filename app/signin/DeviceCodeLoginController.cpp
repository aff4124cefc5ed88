/*
 * Signs a headset in by device code: it asks the back end for a code, shows it, polls until a
 * phone approves it, stores the identity through AuthSession and loads the XRPlayground scene. One
 * coroutine does the waiting, and _busy keeps a second from starting beside it. Entering the scene
 * depends on AuthSession's stored state, not on the poll reply, and _enteredXr lets it happen once
 * until Logout resets it. Progress goes out through SetStatus to listeners, the label and the log.
 */
#include "app/signin/DeviceCodeLoginController.h"

#include <algorithm>

#include "app/shared/AppServices.h"
#include "app/shared/TarvelConfig.h"
#include "app/signin/AuthSession.h"
#include "app/intro/TarvelEarthLanding360.h"
#include "platform/core/Player.h"
#include "platform/net/WebClient.h"
#include "platform/ui/Text.h"

namespace Tarvel::Auth {

using engine::Player;
using Tarvel::UI::TarvelEarthLanding360;

std::string RedactDeviceCode(std::string text, const std::string& deviceCode) {
  // An empty search string is found at every position, so the loop below would never end.
  if (deviceCode.empty()) return text;
  // Error texts may quote the code as it stands in a URL, so both forms are replaced: "a/b" also
  // occurs as "a%2Fb".
  for (const std::string& form : {engine::UrlEscape(deviceCode), deviceCode}) {
    if (form.empty()) continue;
    for (std::size_t pos = 0; (pos = text.find(form, pos)) != std::string::npos;) {
      text.replace(pos, form.size(), "…");
      // Steps over the marker by its length in bytes, so the search goes on behind it.
      pos += std::string("…").size();
    }
  }
  return text;
}

DeviceCodeLoginController::DeviceCodeLoginController() : apiBaseUrl(Config::ApiBase()) {}

void DeviceCodeLoginController::Awake() {
  _api = std::make_unique<TarvelApiClient>();
  _api->BaseUrl = apiBaseUrl;
  if (AuthSession::IsAuthenticated()) {
    SetStatus("Already signed in as " + AuthSession::DisplayName() + "\nOpening Tarvel Lobby…");
    EnterXrPlayground("awake already authenticated");
  }
}

void DeviceCodeLoginController::BeginLogin() {
  if (_busy) return;
  if (AuthSession::IsAuthenticated()) {
    EnterXrPlayground("BeginLogin already authenticated");
    return;
  }
  RunLoginAsync().Forget();
}

void DeviceCodeLoginController::Logout() {
  AuthSession::Clear();
  // Without this reset the next sign-in could not open the lobby again.
  _enteredXr = false;
  SetStatus("Signed out. Starting a new headset code…");
  BeginLogin();
}

void DeviceCodeLoginController::SetStatus(const std::string& text) {
  LastStatus_ = text;
  onStatusChanged.Invoke(text);
  // The label is optional: a scene without it, or a failure in setting it, must not stop the
  // login.
  try {
    if (engine::GameObject* go = engine::GameObject::Find("StatusText"))
      if (auto* t = go->GetComponent<engine::ui::Text>()) t->text = text;
  } catch (...) {
  }
  std::string line = text;
  std::replace(line.begin(), line.end(), '\n', ' ');
  Player::Current().log().Info("[Tarvel Login] " + line);
}

engine::Task<> DeviceCodeLoginController::RunLoginAsync() {
  // The run outlives nothing: once the controller is gone (the Login scene left) it ends quietly.
  co_await engine::OwnedBy(this);
  engine::Ref<DeviceCodeLoginController> self(this);  // a listener of onAuthenticated may destroy it
  TarvelApiClient* api = _api.get();
  // Declared outside the try so that the handler at the end can redact it; while still empty, it
  // leaves the message unchanged.
  std::string deviceCode;
  bool restarted = false;
  _busy = true;
  try {
    // An identity on its way to the disk (from the launch intent) decides first.
    while (AuthSession::Storing()) co_await engine::NextFrameAsync{};
    if (AuthSession::IsAuthenticated()) {
      _busy = false;
      EnterXrPlayground("BeginLogin already authenticated");
      co_return;
    }
    SetStatus("Starting device login…");
    std::optional<DeviceStartResponse> start = co_await api->StartDeviceAuthAsync();
    if (!start || !start->success || start->device_code.empty()) {
      SetStatus("Device login failed to start.\nCheck Wi\u2011Fi to " + Config::BackendHostName());
      // Released so that a later BeginLogin can try again.
      _busy = false;
      co_return;
    }
    deviceCode = start->device_code;
    LastUserCode_ = start->user_code;
    const std::string code = LastUserCode_;
    SetStatus("YOUR CODE\n" + code + "\n\nPhone app → Me → Approve Quest headset\nType exactly: " + code +
              "\n\nAfter Approve you leave this reception\nand enter the Tarvel Lobby board.");
    // An interval of 0 or less falls back to pollSeconds, cut to whole seconds. The wait is then
    // at least 2, so a reply of 1 waits 2 and a reply of 5 waits 5.
    int interval = start->interval >= 1 ? start->interval : static_cast<int>(pollSeconds);
    double wait = std::max(2, interval);
    for (;;) {
      // Waiting at the top means that every continue below also pauses before the next poll.
      co_await engine::Delay{wait};
      std::optional<DevicePollResponse> poll;
      // A failed poll is caught here so that the same code keeps being polled; the outer handler
      // would end the run.
      try {
        poll = co_await api->PollDeviceAuthAsync(deviceCode);
      } catch (const std::exception& e) {
        SetStatus("Code " + code + "\nWaiting… (" + RedactDeviceCode(e.what(), deviceCode) + ")");
        continue;
      }
      if (!poll) {
        SetStatus("Code " + code + "\nPoll empty — retrying…");
        continue;
      }
      if (poll->status == "pending") {
        SetStatus("Code " + code + "\nWaiting for phone approval…");
        continue;
      }
      if (poll->status == "expired") {
        SetStatus("Code expired. Getting a new code…");
        // Must be cleared before BeginLogin, which returns at once while it is set and would fetch
        // no new code.
        _busy = false;
        restarted = true;
        BeginLogin();
        co_return;
      }
      // A token of fewer than 8 characters would be stored but never count as signed in.
      if (poll->status == "approved" && poll->sync_token.size() > 7) {
        const bool stored = co_await AuthSession::StoreAsync(poll->sync_token, poll->client_id, poll->name, poll->role);
        // The store takes time, and the controller may be destroyed meanwhile, so self is checked
        // before any member is touched.
        if (!self) co_return;
        if (!stored) {
          // Not signed in after all; the approval stands at the back end, so a later poll brings the
          // token again and the store is tried once more.
          SetStatus("Code " + code + "\nSign-in could not be saved on this device — retrying…");
          continue;
        }
        SetStatus("Signed in as " + poll->name + "\nOpening Tarvel Lobby…");
        onAuthenticated.Invoke();
        if (!self) co_return;
        EnterXrPlayground("device approved");
        break;
      }
      // Also reached by an approval whose token is too short; polling goes on after the next wait.
      SetStatus("Unexpected status: " + poll->status);
    }
  } catch (const std::exception& e) {
    if (!self) co_return;
    std::string message = RedactDeviceCode(e.what(), deviceCode);
    Player::Current().log().Error("[Tarvel Login] " + message);
    SetStatus("Login error: " + message);
  }
  // After a handover the flag belongs to the new run, and without self there is no field left to
  // write.
  if (self && !restarted) _busy = false;
}

void DeviceCodeLoginController::EnterXrPlayground(const std::string& reason) {
  if (_enteredXr || !AuthSession::IsAuthenticated()) return;
  // Set before the load begins, so further calls in the meantime do nothing.
  _enteredXr = true;
  Player& p = Player::Current();
  p.log().Info("[Tarvel Login] Enter XRPlayground — " + reason);
  try {
    TarvelEarthLanding360::AbortForLobby(reason);
  } catch (...) {
  }
  if (!engine::SceneManager::IsSceneInBuild("XRPlayground")) {
    p.log().Error("[Tarvel Login] XRPlayground missing from build");
    return;
  }
  // The routine runs on this component, so an inactive or disabled one loads the scene directly
  // instead.
  if (isActiveAndEnabled())
    StartRoutine(LoadXrNextFrame());
  else
    engine::SceneManager::LoadScene("XRPlayground");
}

engine::Routine DeviceCodeLoginController::LoadXrNextFrame() {
  // Lets the calling login run finish its own last steps before the scene is replaced.
  co_await engine::NextFrame{};
  try {
    // Repeats the abort from EnterXrPlayground, as a frame has passed since; a failure again does
    // not hold up the load.
    TarvelEarthLanding360::AbortForLobby("pre-load XR");
  } catch (...) {
  }
  engine::SceneManager::LoadScene("XRPlayground");
  // The lobby's boot flow also starts itself when its scene loads; this only hurries it.
  co_await engine::NextFrame{};
  co_await engine::NextFrame{};
  try {
    AppServices::EnsureBootFlowForActiveScene("post-load from Login");
  } catch (...) {
  }
}

}  // namespace Tarvel::Auth
