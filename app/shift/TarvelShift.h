#pragma once
// The single work shift of a workplace, on the object "TQ_Shift": tasks in four phases shown one
// card at a time at the workplace's stations, a work clock on scaled time with eye-rest breaks by
// worked time, and the phase narration. Runs locally from the scene configuration, or follows the
// back end's shift state once the evidence attempt has opened; then every Done press and every
// 30 s of worked time are posted, and each reply replaces the state.
// Owns its clock panel, rest panel and card, which are root objects of the scene.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/session/TqWireRecords.h"
#include "app/shift/TqShiftRecords.h"
#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/core/Task.h"
#include "platform/math/Math.h"

namespace engine {
class Camera;
class GameObject;
namespace ui {
class Text;
}
}  // namespace engine

namespace Tarvel::Media {

using Evidence::TqShiftState;
using Evidence::TqShiftTask;

class TarvelShift : public engine::Behaviour {
 public:
  static constexpr const char* LogTag = "[Tarvel Shift] ";
  static constexpr const char* ObjectName = "TQ_Shift";
  static constexpr const char* CardPrefix = "TQ_Task_";

  // The live shift, made on "TQ_Shift" when there is none.
  static TarvelShift* Ensure();
  // The live shift, or null.
  static TarvelShift* Live();
  // Stops the live shift and removes its panels, card and object; nothing without one.
  static void Dismiss();
  // Start-up hook: the dynamic workplace path starts its local shift through this.
  static void InstallLocalStart();

  // Starts from the configuration's pins; ignored once the shift follows the server.
  void BeginLocal(const Net::TqSceneConfig* config);
  // Adopts a server state; one without an attempt id changes nothing.
  void ApplyServer(const std::optional<TqShiftState>& state);
  // A card's Done button; only a task open in the current phase is posted (a press can reach a
  // card that a reply has just replaced: the reply may land within the press itself, and the old
  // card lives on until the end of the frame). Never raises.
  engine::Task<void> MarkAsync(std::string taskId);
  // Posts worked seconds to the attempt. Never raises.
  engine::Task<void> TickAsync(int seconds);

  // Read access, for the panels and for tests.
  const std::vector<TqShiftTask>& tasks() const { return _tasks; }
  const std::string& phase() const { return _phase; }
  const std::string& attemptId() const { return _attemptId; }
  const std::string& note() const { return _note; }
  bool fromServer() const { return _fromServer; }
  bool running() const { return _running; }
  bool resting() const { return _resting; }
  bool posting() const { return _posting; }
  double worked() const { return _worked; }
  double sinceTick() const { return _sinceTick; }
  double nextBreakAt() const { return _nextBreakAt; }
  double restLeft() const { return _restLeft; }
  int breakEvery() const { return _breakEvery; }
  int breakFor() const { return _breakFor; }
  int shiftSeconds() const { return _shiftSeconds; }
  bool resumed() const { return _resumed; }
  const std::vector<std::string>& logbooks() const { return _logbooks; }
  std::vector<engine::GameObject*> cards() const;
  engine::GameObject* clockPanel() const;
  engine::GameObject* restPanel() const;
  std::string ClockText() const;
  std::string RestText() const;

  // Rules of the shift.
  static std::vector<TqShiftTask> TasksFromConfig(const Net::TqSceneConfig* config);
  static std::vector<TqShiftTask> Bridge();
  static std::string Canonical(const std::string& raw, const std::string& fallback);
  static std::string First(std::initializer_list<std::string> values);
  static std::string PhaseClip(const std::string& phase);
  static std::string NextPhaseName(const std::string& phase);
  static std::string PhaseLabel(const std::string& phase);
  static std::string ButtonLabel(const std::string& phase);
  static bool IsMentor();
  static std::string Clock(double seconds);
  // Where the card stands after `index` finished tasks, given the workplace's stations.
  static engine::Vector3 StationAt(int index, const std::vector<engine::Vector3>& stations);
  std::string OverviewText() const;

 protected:
  void Update() override;

 private:
  // Cards and panels.
  void EnsureChrome();
  engine::GameObject* MakePanel(const std::string& name, engine::Vector2 size, float scale, engine::ui::Text*& label);
  engine::GameObject* MakeCard(const TqShiftTask& task, engine::Vector3 position);
  struct CardTexts {
    std::string title, body, label;
  };
  CardTexts TextsFor(const TqShiftTask& task) const;
  // Whether the card already shows that task, worded as now, at that place.
  bool CardShows(engine::GameObject& card, const TqShiftTask& task, engine::Vector3 position) const;
  void PaintClock();
  void PaintRest();
  void Face(engine::GameObject* go) const;
  void Place(engine::GameObject* go, float forward, float right, float up) const;
  engine::Vector3 StationAt(int index) const;
  static engine::Camera* HeadsetCamera();

  // Flow.
  bool OpenNow(const std::string& taskId) const;
  void ShowCards();
  void ClearCards();
  int DoneCount() const;
  void AdvanceLocal();
  void EndRest();
  void QueueNarration();
  engine::Routine NarrateSoon(std::string key);
  void HideLobbyToys();
  void ClearPinMarkers();
  static std::vector<engine::Vector3> WorkplaceStations();

  std::vector<engine::Ref<engine::GameObject>> _cards;
  std::vector<TqShiftTask> _tasks;
  std::string _phase = "induct";
  std::string _attemptId;
  std::string _note;
  bool _fromServer = false;
  bool _running = false;
  bool _resting = false;
  bool _posting = false;
  // Seconds; kept in double so three hours of frame-time sums stay exact to the frame.
  double _worked = 0;
  double _sinceTick = 0;
  double _nextBreakAt = 1200;
  double _restLeft = 0;
  int _breakEvery = 1200;
  int _breakFor = 60;
  int _shiftSeconds = 10800;
  bool _resumed = false;
  std::vector<std::string> _logbooks;
  std::string _narratedKey;
  engine::RoutineHandle _narrateCo;
  bool _endSpoken = false;
  double _nextToyHide = 0;
  engine::Ref<engine::GameObject> _clock, _rest;
  engine::Ref<engine::ui::Text> _clockText, _restText;
};

}  // namespace Tarvel::Media
