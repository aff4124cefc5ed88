#pragma once
// Turns a join payload into the scene the worker stands in: the one place where the payload's mode
// decides what is built. "vod" is a recorded scenario (a 360° plate workplace, or a 180° recording
// on the stage), "live" a live stream on the stage, anything else the dynamic workplace path. The
// lobby scene holds one; the lobby board also creates one for a solo entry when the scene has none.
// Each apply runs to its end and only ever adds to the scene; the board's exit and failure paths
// remove what it built. Applies are neither serialised nor cancelled, but a path whose stage show
// was cleared or replaced before it ended stops there, quietly, so a workplace left during a
// download gets no markers or texts afterwards.
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "app/session/TarvelSessionBridge.h"
#include "app/session/TqWireRecords.h"
#include "app/workplace/TarvelMediaStage.h"
#include "app/workplace/TarvelPinMarkers.h"
#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Object.h"
#include "platform/core/Task.h"

namespace engine {
class Camera;
}

namespace Tarvel::Media {

class TarvelSceneModeController : public engine::Behaviour {
 public:
  static constexpr const char* LogTag = "[Tarvel Scene] ";

  // Links: a scene may set them; otherwise the bridge is looked up by type and the stage and the
  // markers are this object's own (added when missing), all when the component is created.
  engine::Ref<Net::TarvelSessionBridge> bridge;
  engine::Ref<TarvelMediaStage> stage;
  engine::Ref<TarvelPinMarkers> pins;
  // Scene values.
  bool autoApplyOnPresence = true;
  bool keepAvatarsInMediaModes = true;
  // Raised with every status text.
  engine::Event<const std::string&> onStatus;

  // Of the last applied payload; none before the first, never cleared.
  const std::optional<std::string>& ActiveMode() const { return _activeMode; }
  const std::optional<std::string>& ActiveTemplate() const { return _activeTemplate; }
  const std::optional<Net::TqSceneConfig>& ActiveConfig() const { return _activeConfig; }

  // The presence listener: applies the bridge's last join payload; the task runs on by itself.
  void ApplyFromBridge();
  // Resolves mode and template, runs the mode's path and tells the lobby board how it ended. Ends
  // normally whatever the path does; a failure becomes "Media apply failed: " + its message.
  engine::Task<void> ApplyAsync(std::shared_ptr<const Net::TqSessionJoinResponse> join);

  // The paths, each given the payload's scene configuration (possibly none).
  engine::Task<void> ApplyDynamicAsync(std::optional<Net::TqSceneConfig> config);
  engine::Task<void> ApplyVodAsync(std::optional<Net::TqSceneConfig> config);
  engine::Task<void> ApplyLiveAsync(std::optional<Net::TqSceneConfig> config);
  static bool IsEquirectWorkplace(const Net::TqMediaBlock* media, const std::optional<std::string>& url);
  // False when the stage was cleared or given a newer show before the plate arrived.
  engine::Task<bool> EnterPlateWorkplaceAsync(std::optional<Net::TqSceneConfig> config, std::string plate);
  // The plate workplace's move: the photo (or recording) around the head changes, the rig stays.
  engine::Task<void> ShowViewpointAsync(std::string viewpointId);

  // The status sink: `onStatus`, the log and the bridge's status line.
  void Status(const std::string& msg);
  void LogPpe(const Net::TqSceneConfig* config);
  // Hides the lobby's built furniture, role pads, grab cubes and networked toys (remembered for the
  // workplace's dismissal) and clears the head camera to black.
  void HideLobbyShell();
  void CenterStageOnHeadset();
  void HideDemoProps();
  static engine::Camera* HeadsetCamera();
  // The first entry neither absent nor empty; none when there is none.
  static std::optional<std::string> FirstNonEmpty(std::initializer_list<std::optional<std::string>> entries);

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  TarvelMediaStage& Stage();
  // Runs a show that has just been started on the stage (its errors pass); false when the stage was
  // cleared or given a newer show before it ended.
  engine::Task<bool> StillCurrent(engine::Task<void> show);

  // The scenario whose model the modelled dynamic path last attached; none before the first.
  std::optional<std::string> _loadedGlbScenario;
  std::optional<std::string> _activeMode;
  std::optional<std::string> _activeTemplate;
  std::optional<Net::TqSceneConfig> _activeConfig;
  engine::ScopedConnection _presenceListener;  // safe whichever of it and the bridge goes first
};

}  // namespace Tarvel::Media
