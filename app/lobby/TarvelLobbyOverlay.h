#pragma once
// The lobby board of "XRPlayground": a world-space panel built in code that floats in front of the
// head and turns to it by yaw only, with five pages (modes, dynamic, VOD, live, the workplace-code
// keypad), one status line, and three floating chips of its own (SHOW LOBBY while it is hidden, EXIT
// SCENARIO while the user is in a workplace, the workplace-load chip with its bar).
// One per lobby scene, on the object "TarvelLobbyOverlay"; the canvas and the chips are root objects
// of the scene that it builds and owns through weak handles, so none of them survives a scene load.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/session/TarvelSessionApi.h"
#include "app/session/TarvelSessionBridge.h"
#include "app/session/TqWireRecords.h"
#include "app/shared/TarvelCastPublisherCalls.h"
#include "app/shared/TarvelLobbyBoardCalls.h"
#include "platform/core/Event.h"
#include "platform/core/Routine.h"
#include "platform/math/Math.h"

namespace engine {
class Camera;
namespace ui {
class Button;
class RectTransform;
class Text;
}  // namespace ui
}  // namespace engine

namespace Tarvel::UI {

enum class LobbyPage : std::int32_t { Modes = 0, Dynamic = 1, Vod = 2, Live = 3, Keypad = 4 };

class TarvelLobbyOverlay : public TarvelLobbyBoardCalls {
 public:
  static constexpr const char* ObjectName = "TarvelLobbyOverlay";
  static constexpr const char* RootName = "TQ_LobbyOverlay";
  static constexpr const char* ShowName = "TQ_LobbyShowBtn";
  static constexpr const char* ExitScenarioName = "TQ_ExitScenarioBtn";
  static constexpr const char* LoadName = "TQ_WorkplaceLoad";
  static constexpr const char* KeypadChars = "1234567890QWERTYUIOPASDFGHJKLZXCVBNM";
  static constexpr float FloorClearanceM = 0.08f;
  static const std::vector<std::string>& SeedScenarioIds();

  // The board among the active objects (its object is activated), else a new one, which builds
  // itself when it first runs.
  static TarvelLobbyOverlay* Ensure();
  // The board on the Modes page; in the scenario view it only applies that view again.
  void ForceShow();

  // Called by the workplace parts (through TarvelLobbyBoardCalls) and the board's own flows.
  void PresentScenario() override;
  void ReportWorkplaceLoad(const std::string& message, float fraction) override;
  void ClearWorkplaceLoad() override;
  void NotifyWorkplaceFailed(const std::string& message) override;
  // A new status mirror and connect watch (the session lifecycle calls it before each reconnect).
  void WatchWorkplaceConnect() override;

  // Written by the click bridge every frame: while a trigger is held the board and chips stand still.
  void SetFollowFrozen(bool frozen) { _followFrozen = frozen; }
  static void WriteDiagPublic(const std::string& message);

  bool HideGraceActive() const;
  std::string PageName() const;
  const std::string& ModeName() const { return _mode; }
  const std::string& WorkplaceCodeValue() const { return _workplaceCode; }
  bool IsInScenario() const { return _inScenario; }
  bool IsHidden() const { return _hidden; }
  bool IsBuilt() const { return _built; }
  LobbyPage Page() const { return _page; }
  const std::vector<Net::TqScenarioListItem>& Scenarios() const { return _scenarios; }
  const std::vector<Net::TqRoomListItem>& LiveRooms() const { return _liveRooms; }
  bool CatalogLoading() const { return _catalogLoading; }
  // The first button under the board of that name (inactive ones too), else the button on an
  // active object of that name anywhere; null when none.
  engine::ui::Button* FindButton(const std::string& name) const;

  // Hooks of the board's self-test.
  // Builds the board when it is missing, then shows it on the Modes page with its click bridge.
  void EnsureBuiltForSim();
  // "dynamic", "vod", "live" or "keypad" (any case, blanks trimmed); anything else is Modes.
  void SimGoPage(const std::string& page);
  // Hides the board at once, without the grace that follows a page change.
  void ForceHideForSim();

  // Button actions.
  void EnterMode(const std::string& mode);
  void OnPickSelect();
  void OnHost();
  void OnJoin();
  void OnExitScenario();
  void OnCast();
  void ShowPage(LobbyPage page);
  void ShowPanel();
  void HidePanel();
  void OpenKeypad();
  void KeypadAppend(char ch);
  void KeypadBackspace();
  void SetWorkplaceCode(const std::optional<std::string>& raw);
  void OnKeypadDone();
  void StepPick(int delta);

  // Catalogue pick.
  const Net::TqScenarioListItem* CurrentScenario();
  const Net::TqRoomListItem* CurrentRoom();
  std::string BuildPickCaption();
  static std::string Truncate(const std::string& text, std::size_t max);

  // The head camera: the XR origin's camera, else the main camera, else none.
  static engine::Camera* ResolveCamera();
  // The centre height the floor clamp gives an object wanting `preferredCenterY`.
  static float ClampBoardCenterY(engine::GameObject* object, float preferredCenterY, engine::Camera* camera);
  // The failure texts of the session bridge that end a connect.
  static bool IsWorkplaceConnectFailure(const std::string& message);
  // A bridge status as the board shows it: the part before the session service's detail marker.
  static std::string ForBoard(const std::string& message);

 protected:
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  // Construction and views.
  void Build();
  void BuildPages();
  void BuildChips();
  engine::GameObject* BoardButton(engine::GameObject& page, const char* name, const std::string& label,
                                  engine::Vector2 min, engine::Vector2 max, engine::Color color,
                                  std::function<void()> action, int labelSize = 0);
  engine::GameObject* FloatingChip(const char* name, const std::string& text, engine::Color color,
                                   std::function<void()> action);
  void BuildLoadChip();
  void EnterScenarioView();
  void ApplyExitChipLabel(const std::string& code);
  void PlaceLikeReception(bool force);
  void PlaceFloatingChip(engine::GameObject* chip, float rightOffset, bool force);
  void PlaceLoadChip(bool force);
  void SetStatus(const std::string& message);
  static void WriteDiag(const std::string& message);
  void EnsureClickBridge();
  void RefreshWorkplaceLabels();
  void RefreshKeypadDisplay();
  void UpdatePickLabel();
  void ApplyPickToBridge();
  void HookCastEvents();
  void RefreshCastButtonLabel();
  void OnCastingChanged(bool casting);
  void OnCastStatus(const std::string& message);
  LobbyPage PageOfMode() const;
  void SetPageLabel(const char* objectName, const std::string& text);
  engine::Routine ModesWelcome();

  // Connect, watch and exit.
  void HookSessionStatus();
  void OnBridgeStatus(const std::string& message);
  void PinWorkplaceFromSession();
  void BeginStatusMirror();
  void BeginConnectWatch();
  void EndPresenceHook();
  void ShowWorkplaceAfterConnect();
  bool KeepHeldWorkplace(const std::string& message);
  void RestoreLobbyAfterFailedConnect(const std::string& message);
  void ClearWorkplaceFromScene();
  engine::Routine MirrorBridgeStatus(int watch);
  engine::Routine WatchConnectTimeout(int watch);
  engine::Routine ResumeHeldWhenReady();

  // Modes, catalogue and solo entry.
  Net::TarvelSessionApi& CatalogApi();
  engine::Routine LoadCatalogForMode();
  engine::Routine EnterSelectedRoutine();
  engine::Routine EnterSoloFromScenarioId(std::string scenarioId, bool forceLive,
                                          std::optional<Net::TqRoomListItem> liveRoom);

  engine::Ref<Net::TarvelSessionBridge> _bridge;
  std::unique_ptr<Net::TarvelSessionApi> _catalogApi;
  engine::Ref<engine::ui::Text> _status;
  engine::Ref<engine::ui::Text> _workplaceLabel;
  engine::Ref<engine::ui::Text> _pickLabel;
  engine::Ref<engine::ui::Text> _keypadDisplay;
  std::string _workplaceCode;
  engine::Ref<engine::GameObject> _board;
  engine::Ref<engine::GameObject> _showBtn;
  engine::Ref<engine::GameObject> _exitScenarioBtn;
  engine::Ref<engine::GameObject> _loadChip;
  engine::Ref<engine::ui::Text> _loadLabel;
  engine::Ref<engine::ui::RectTransform> _loadFill;
  engine::Ref<engine::GameObject> _pageModes, _pageDynamic, _pageVod, _pageLive, _pageKeypad;
  bool _built = false;
  bool _hidden = false;
  bool _inScenario = false;
  LobbyPage _page = LobbyPage::Modes;
  LobbyPage _pageBeforeKeypad = LobbyPage::Dynamic;
  float _distance = 1.85f;
  float _heightOffset = -0.08f;
  float _followLerp = 3.2f;
  bool _followFrozen = false;
  double _hideGraceUntil = 0;
  std::string _mode = "dynamic";
  std::vector<Net::TqScenarioListItem> _scenarios;
  std::vector<Net::TqRoomListItem> _liveRooms;
  int _pickIndex = 0;
  bool _catalogLoading = false;
  std::string _font = "LegacyRuntime.ttf";
  engine::Ref<engine::ui::Text> _castBtnLabel;
  bool _castEventsHooked = false;
  engine::ScopedConnection _castCastingConnection, _castStatusConnection;
  engine::RoutineHandle _modesWelcomeCo;
  engine::RoutineHandle _connectWatchCo;
  engine::ScopedConnection _presenceHook;  // holds the token of the watch that placed it
  int _connectWatch = 0;
  int _statusWatch = 0;
  int _failedRestores = 0;  // lobby restores after a failed workplace, so a solo entry can tell
  engine::RoutineHandle _statusMirror;
  engine::ScopedConnection _statusHook;
};

}  // namespace Tarvel::UI
