// The board's three modes: entering one loads its catalogue from the web API (seed entries when it
// is empty or refused), and the pick button hosts (dynamic) or enters a recorded or live scenario
// alone: the manifest becomes a join payload handed straight to the scene-mode controller, with no
// session, presence, voice or evidence attempt; when that cannot be done it hosts instead.
#include <exception>

#include "app/audio/TarvelLobbyNarrator.h"
#include "app/lobby/TarvelLobbyOverlay.h"
#include "app/signin/AuthSession.h"
#include "app/workplace/TarvelSceneModeController.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"

namespace Tarvel::UI {

using engine::GameObject;

namespace {

// The innermost message of a carried error (nested errors are unwrapped).
std::string InnermostMessage(const std::exception_ptr& error) {
  // Each pass reads one level of the error and overwrites the text, so the deepest readable level
  // wins: "Enter" wrapping "Timeout" gives "Timeout". A level that is no std::exception leaves the
  // text from the level above, and a null error gives an empty string.
  std::string message;
  std::exception_ptr current = error;
  while (current) {
    try {
      std::rethrow_exception(current);
    } catch (const std::nested_exception& nested) {
      try {
        // A nested_exception has no what(), so the same error is thrown again to be caught by its
        // other base.
        throw;
      } catch (const std::exception& e) {
        message = e.what();
      } catch (...) {
      }
      // Null when the wrapper carried nothing, which ends the loop with the wrapper's own message.
      current = nested.nested_ptr();
      continue;
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
    }
    current = nullptr;
  }
  return message;
}

// "demo-dorvat-360-live" becomes "Demo live". The prefix goes first, because it would no longer
// match once its dashes were spaces.
std::string SeedTitle(const std::string& id) {
  return engine::ReplaceAll(engine::ReplaceAll(id, "demo-dorvat-360-", "Demo "), "-", " ");
}

template <class T>
bool WaitDone(const engine::Task<T>& task) {
  return task.IsCompleted();
}

}  // namespace

// Made on first use and then shared by the catalogue loads and the manifest request.
Net::TarvelSessionApi& TarvelLobbyOverlay::CatalogApi() {
  if (!_catalogApi) _catalogApi = std::make_unique<Net::TarvelSessionApi>();  // the default base address
  return *_catalogApi;
}

void TarvelLobbyOverlay::EnterMode(const std::string& mode) {
  std::string m = engine::ToLower(engine::Trim(mode));
  if (m.empty()) m = "dynamic";
  // Set before the page is chosen and the load starts, since both work from _mode. An unknown word
  // is kept as it is, and EnterSelectedRoutine then treats it like a recorded scenario.
  _mode = m;
  if (Net::TarvelSessionBridge* bridge = _bridge.get()) bridge->SetSessionMode(m);
  _pickIndex = 0;
  ShowPage(PageOfMode());
  if (isActiveAndEnabled()) StartRoutine(LoadCatalogForMode());
  if (m == "vod")
    SetStatus("VOD \xE2\x80\x94 browse \xC2\xB7 ENTER recorded scenario (solo)");
  else if (m == "live")
    SetStatus("Live \xE2\x80\x94 browse \xC2\xB7 ENTER stream (solo) or JOIN code");
  else
    SetStatus("Dynamic \xE2\x80\x94 own Tarvel profile on each headset. HOST, then others JOIN this workplace code.");
  Audio::TarvelLobbyNarrator::SpeakMode(_mode, true);
}

engine::Routine TarvelLobbyOverlay::LoadCatalogForMode() {
  if (_catalogLoading) co_return;  // the running load goes on; this one loads nothing
  // Stays set through the wait below and is cleared only at the end, so two loads never rebuild
  // the lists at once.
  _catalogLoading = true;
  Net::TarvelSessionApi& api = CatalogApi();
  if (_mode != "live") {
    engine::Task<std::vector<Net::TqScenarioListItem>> request = api.ListScenariosAsync("worker", _mode);
    // The task lives in this routine's frame, which outlasts the wait, so the lambda may hold it
    // by reference.
    co_await engine::WaitUntil([&request] { return WaitDone(request); });
    _scenarios.clear();
    try {
      // A refused or broken request is thrown here, inside the try, and ends in the seed entries
      // instead of ending the routine.
      std::vector<Net::TqScenarioListItem> items = request.TakeResult();
      const std::string mode = _mode;  // the mode current now, not when the load began
      for (const Net::TqScenarioListItem& item : items) {
        if (item.id.empty()) continue;
        const std::string delivery = engine::ToLower(item.delivery);
        const std::string preset = engine::ToLower(item.session_mode_default);
        bool keep;
        // A "hybrid" item shows in both the recorded and the dynamic list. An item with neither
        // delivery nor preset shows only in the recorded one, and a "live" item whose preset is
        // "dynamic" still shows in the dynamic one.
        if (mode == "vod")
          keep = delivery == "vod" || delivery == "hybrid" || delivery.empty() || preset == "vod";
        else if (mode == "dynamic")
          keep = preset == "dynamic" || delivery == "hybrid" || delivery == "dynamic";
        else
          keep = delivery != "live";
        if (keep) _scenarios.push_back(item);
      }
    } catch (const std::exception& e) {
      const std::string message = e.what();
      WriteDiag("scenarios: " + message);
      if (engine::Contains(message, "401")) SetStatus("Catalogue auth failed \xE2\x80\x94 using seed scenarios");
      _scenarios.clear();
    }
    // Tested after filtering, so a good answer with nothing for this mode gets the seeds too.
    if (!_scenarios.empty()) {
      SetStatus(engine::fmt::Format("Loaded {0} scenarios \xE2\x80\x94 ENTER with trigger",
                                    static_cast<int>(_scenarios.size())));
    } else {
      for (const std::string& id : SeedScenarioIds()) {
        Net::TqScenarioListItem seed;
        seed.id = id;
        seed.title = SeedTitle(id);
        seed.delivery = _mode == "vod" ? "vod" : "hybrid";
        _scenarios.push_back(seed);
      }
      SetStatus("Seed scenarios ready \xE2\x80\x94 ENTER to open \xC2\xB7 pull trigger");
    }
  } else {
    engine::Task<std::vector<Net::TqRoomListItem>> request = api.ListRoomsAsync();
    co_await engine::WaitUntil([&request] { return WaitDone(request); });
    _liveRooms.clear();
    try {
      _liveRooms = request.TakeResult();
    } catch (const std::exception& e) {
      WriteDiag(std::string("rooms: ") + e.what());
      _liveRooms.clear();
    }
    // A failed request and an empty answer both end here, so the live list has at least one room
    // after a load. The seed carries a scenario id because entering alone asks for that scenario's
    // manifest.
    if (_liveRooms.empty()) {
      Net::TqRoomListItem seed;
      seed.id = "demo-live";
      seed.title = "Demo live workplace (seed)";
      seed.status = "live";
      seed.scenario_id = "demo-dorvat-360-live";
      _liveRooms.push_back(seed);
    }
  }
  // The list was rebuilt above, so the label and the bridge's pick are taken from it again.
  UpdatePickLabel();
  ApplyPickToBridge();
  _catalogLoading = false;
  EnsureClickBridge();
}

void TarvelLobbyOverlay::OnPickSelect() {
  // The bridge gets the pick before the routine starts, as the dynamic path goes straight on to
  // hosting.
  ApplyPickToBridge();
  if (isActiveAndEnabled()) StartRoutine(EnterSelectedRoutine());
}

engine::Routine TarvelLobbyOverlay::EnterSelectedRoutine() {
  if (_mode == "dynamic") {
    const Net::TqScenarioListItem* scenario = CurrentScenario();
    SetStatus(scenario ? "Hosting full VR: " + scenario->title : std::string("Hosting full VR session\xE2\x80\xA6"));
    OnHost();
    co_return;
  }
  if (_mode == "live") {
    const Net::TqRoomListItem* room = CurrentRoom();
    if (!room) {
      SetStatus("No live workplace selected");
      co_return;
    }
    // A copy, because the routine waits below and a catalogue load may rebuild the list in the
    // meantime.
    const Net::TqRoomListItem picked = *room;
    SetStatus("Entering live: " + picked.title);
    co_await EnterSoloFromScenarioId(picked.scenario_id, true, picked);
    co_return;
  }
  const Net::TqScenarioListItem* scenario = CurrentScenario();
  if (!scenario) {
    SetStatus("No VOD scenario selected");
    co_return;
  }
  // Copied for the same reason as the live room above.
  const Net::TqScenarioListItem picked = *scenario;
  SetStatus("Entering recorded: " + picked.title);
  co_await EnterSoloFromScenarioId(picked.id, false, std::nullopt);
}

engine::Routine TarvelLobbyOverlay::EnterSoloFromScenarioId(std::string scenarioId, bool forceLive,
                                                            std::optional<Net::TqRoomListItem> liveRoom) {
  // A live room without a scenario id may pass: it skips the manifest and is settled by the
  // live_hls test further down.
  if (scenarioId.empty() && !liveRoom) {
    SetStatus("No scenario id for solo enter");
    co_return;
  }
  Net::TarvelSessionApi& api = CatalogApi();
  // Tested before the request, so a signed-out user is told to sign in and no manifest is asked
  // for.
  if (Auth::AuthSession::SyncToken().empty()) {
    SetStatus("Not signed in \xE2\x80\x94 SIGN OUT then Approve on phone");
    co_return;
  }
  const std::string mode = forceLive ? "live" : "vod";

  std::optional<Net::TqManifestResponse> manifest;
  if (!scenarioId.empty()) {
    SetStatus("Loading scenario " + scenarioId + "\xE2\x80\xA6");
    engine::Task<Net::TqManifestResponse> request = api.GetManifestAsync(scenarioId, "worker");
    co_await engine::WaitUntil([&request] { return WaitDone(request); });
    std::string failure;
    bool failed = false;
    try {
      manifest = request.TakeResult();
    } catch (const std::exception& e) {
      failed = true;
      failure = e.what();
    } catch (...) {
      // An error that is no std::exception leaves the failure text empty, so it matches neither
      // sign-in test and falls through to hosting.
      failed = true;
    }
    if (failed) {
      WriteDiag("manifest: " + failure);
      // A rejected sign-in stops here and does not fall back to HOST; the user is asked to approve
      // again.
      if (engine::Contains(failure, "401") || engine::Contains(failure, "authentication")) {
        SetStatus("Auth rejected \xE2\x80\x94 SIGN OUT \xC2\xB7 Approve again \xC2\xB7 retry ENTER");
        co_return;
      }
      SetStatus("Manifest failed \xE2\x80\x94 trying HOST\xE2\x80\xA6");
      OnHost();
      co_return;
    }
  }

  // No manifest, or one without media, gives a default block, so the code below needs no null
  // test.
  Net::TqMediaBlock media = manifest && manifest->media ? *manifest->media : Net::TqMediaBlock{};
  // A live room can be entered alone only when the manifest names a live_hls stream; otherwise the
  // board hosts.
  if (forceLive && liveRoom && media.live_hls.empty()) {
    SetStatus("Live URLs missing \xE2\x80\x94 hosting live session instead");
    if (Net::TarvelSessionBridge* bridge = _bridge.get()) {
      bridge->SetSessionMode("live");
      if (!liveRoom->scenario_id.empty()) bridge->SetScenarioId(liveRoom->scenario_id);
    }
    OnHost();
    co_return;
  }

  // Filled in here in the shape of a server's join answer, so the controller can apply it like
  // one. Shared ownership keeps it alive while ApplyAsync runs.
  auto payload = std::make_shared<Net::TqSessionJoinResponse>();
  payload->success = true;
  payload->mode = mode;
  Net::TqSceneConfig config;
  config.session_mode_default = mode;
  config.media = media;
  if (manifest) {
    // The requested id stands in for whatever the manifest leaves empty: asked for "a1" with no
    // title, the workplace is titled "a1".
    config.scenario_id = manifest->id.empty() ? scenarioId : manifest->id;
    config.title = manifest->title.empty() ? scenarioId : manifest->title;
    config.live = manifest->live;
  } else {
    config.scenario_id = scenarioId;
    config.title = scenarioId;
  }
  payload->scene_config = std::move(config);

  auto* controller = engine::FindObjectOfType<Media::TarvelSceneModeController>();
  if (!controller)
    controller = GameObject::Create("TarvelSceneModeController")->AddComponent<Media::TarvelSceneModeController>();
  // RestoreLobbyAfterFailedConnect raises this count. If it was 2 before the wait and is 3 after,
  // the lobby came back meanwhile, even though the apply task itself did not fault.
  const int restoresBefore = _failedRestores;
  engine::Task<void> apply = controller->ApplyAsync(payload);
  co_await engine::WaitUntil([&apply] { return WaitDone(apply); });
  // Leaves before the view changes, so the board stays up and shows the deepest error text.
  if (apply.IsFaulted()) {
    SetStatus("Enter failed: " + InnermostMessage(apply.error()));
    co_return;
  }
  // The controller told the board that the workplace failed: the lobby it restored stays.
  if (_failedRestores != restoresBefore) co_return;
  EnterScenarioView();
  // Alone no workplace is open: a code kept from an earlier HOST or JOIN is not this scenario's.
  ApplyExitChipLabel("");
  SetStatus("In scenario \xE2\x80\x94 EXIT SCENARIO to return to Lobby");
}

}  // namespace Tarvel::UI
