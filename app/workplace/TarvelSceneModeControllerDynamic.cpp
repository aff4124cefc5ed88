// The scene-mode controller's dynamic path: shared and solo workplaces of every mode but "vod" and
// "live". From the scene configuration it builds one of three workplaces around the worker: a
// modelled workplace from a glTF binary file, spread over frames; a photographed site under a sky
// plate; or a walkable workplace from a template or the server's props, optionally under a walk
// plate. It drives the lobby board's load chip and starts the local work shift.
#include <memory>
#include <utility>

#include "app/shared/TarvelLobbyBoardCalls.h"
#include "app/workplace/TarvelAuthMedia.h"
#include "app/workplace/TarvelHead.h"
#include "app/workplace/TarvelSceneModeController.h"
#include "app/workplace/TarvelShiftStart.h"
#include "app/workplace/TarvelSiteAtmosphere.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "app/workplace/TarvelWorkplaceGlb.h"
#include "platform/core/Log.h"
#include "platform/graphics/Camera.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"

namespace Tarvel::Media {
namespace {

using XR::TarvelWalkableWorkplace;

void Report(const std::string& message, float fraction) {
  if (UI::TarvelLobbyBoardCalls* board = UI::TarvelLobbyBoardCalls::Find()) board->ReportWorkplaceLoad(message, fraction);
}

void PresentScenario() {
  if (UI::TarvelLobbyBoardCalls* board = UI::TarvelLobbyBoardCalls::Find()) board->PresentScenario();
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) { return engine::ToLower(a) == engine::ToLower(b); }
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  return engine::Contains(engine::ToLower(text), engine::ToLower(part));
}

// Where the plates are centred and which way they face: the head, else standing height at the origin.
std::pair<engine::Vector3, engine::Vector3> EyeAndLook() {
  if (engine::Camera* camera = XR::TarvelHead::Camera())
    return {camera->transform().position(), camera->transform().forward()};
  return {{0, 1.6f, 0}, {0, 0, 1}};
}

// What the model loader hands back, once.
struct Completion {
  engine::Ref<engine::GameObject> root;
  std::string error;
  bool ready = false;
};

}  // namespace

engine::Task<void> TarvelSceneModeController::ApplyDynamicAsync(std::optional<Net::TqSceneConfig> config) {
  // A controller destroyed meanwhile ends the path at its next wait, quietly; the model build it
  // started goes with it and takes its half-built model along.
  co_await engine::OwnedBy(this);
  if (TarvelMediaStage* s = stage.get()) s->Clear();

  const Net::TqSceneConfig* c = config ? &*config : nullptr;
  const Net::TqMediaBlock* media = c && c->media ? &*c->media : nullptr;
  const Net::TqWorkplace* workplace = c && c->workplace ? &*c->workplace : nullptr;
  const std::string activeTemplate = _activeTemplate.value_or("");
  const std::string title = c && c->title ? *c->title : activeTemplate;
  const bool fromServer = workplace && !workplace->props.empty();
  const std::string pack =
      TarvelWalkableWorkplace::Normalize(workplace && !workplace->template_.empty() ? workplace->template_ : activeTemplate);
  const std::optional<std::string> plate = media ? media->plate_poster : std::nullopt;
  const std::string scenarioId = c ? c->scenario_id.value_or("") : std::string();
  const bool site = ContainsIgnoreCase(scenarioId, "varnel-ridge");
  const std::string glb = media ? media->workplace_glb : std::string();
  const bool modelled =
      media && (EqualsIgnoreCase(media->scene_place, "simulated_mesh") || ContainsIgnoreCase(glb, "workplace-sim")) && !glb.empty();
  const std::size_t pinCount = c ? c->pins.size() : 0;
  const bool photo = plate && !plate->empty() && TarvelAuthMedia::LooksLikeImage(*plate);

  if (modelled) {
    // Re-entry: the same scenario's model is still attached.
    engine::Transform* active = TarvelWalkableWorkplace::ActiveRoot();
    if (active && active->Find(std::string(XR::TarvelWorkplaceGlb::RootName)) && _loadedGlbScenario &&
        !_loadedGlbScenario->empty() && EqualsIgnoreCase(*_loadedGlbScenario, scenarioId)) {
      PresentScenario();
      Status("Back in " + title + ". EXIT SCENARIO leaves the workplace.");
      co_return;
    }
    std::string failure;
    try {
      auto done = std::make_shared<Completion>();
      TarvelWalkableWorkplace::ShowWalkSurface(title);
      // This run's workplace: a model that arrives after it was dismissed or replaced is not its own.
      const engine::Ref<engine::Transform> walkRoot(TarvelWalkableWorkplace::ActiveRoot());
      if (TarvelPinMarkers* p = pins.get()) p->Clear();
      Report("Opening the workplace", 0.2f);

      TarvelAuthMedia::Bytes bytes = co_await TarvelAuthMedia::LoadBytesAsync(glb);
      if (bytes.size() < 20) throw std::runtime_error("workplace file was empty");

      Report("Loading the workplace", 0.48f);
      const engine::RoutineHandle build = StartRoutine(XR::TarvelWorkplaceGlb::BuildSpread(
          std::move(bytes), [done](engine::GameObject* root, const std::string* error) {
            done->root = engine::Ref<engine::GameObject>(root);
            done->error = error ? *error : std::string();
            done->ready = true;
          }));
      while (!done->ready) {
        // A routine that stopped without calling back (its controller was switched off) took the
        // half-built model along.
        if (!build.running()) throw std::runtime_error("the model build stopped with its controller");
        co_await engine::NextFrameAsync{};
      }
      if (!done->error.empty()) throw std::runtime_error(done->error);
      engine::GameObject* root = done->root.get();
      if (!root) throw std::runtime_error("workplace model was empty");

      if (!walkRoot || TarvelWalkableWorkplace::ActiveRoot() != walkRoot.get()) {
        engine::Object::Destroy(root);
        co_return;
      }
      TarvelWalkableWorkplace::AttachImported(root);
      _loadedGlbScenario = scenarioId;

      const float hour = workplace && workplace->hour > 0.01f ? workplace->hour : 10.5f;
      try {
        XR::TarvelSiteAtmosphere::Begin(TarvelWalkableWorkplace::ActiveRoot(), hour, false);
      } catch (const std::exception& e) {
        engine::Debug::LogWarning(std::string(LogTag) + "atmosphere skipped: " + e.what());
      }
      Report("Placing the task panels", 0.92f);
      PresentScenario();
      co_await engine::NextFrameAsync{};
      XR::TarvelShiftStart::Begin(c);
      Status("Inside " + title +
             ". Walk to the panel ahead, read it, and confirm it. The next panel is further along. EXIT SCENARIO "
             "returns to the lobby.");
      co_await engine::NextFrameAsync{};
      co_return;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    engine::Debug::LogWarning(std::string(LogTag) + "modelled workplace failed: " + failure);
    Status("Media apply failed: " + title);
    // The path's own text for the board, once; the dispatch then only clears the load chip.
    if (UI::TarvelLobbyBoardCalls* board = UI::TarvelLobbyBoardCalls::Find())
      board->NotifyWorkplaceFailed("The workplace model did not finish. You are back in the lobby.");
    co_return;
  }

  TarvelWalkableWorkplace::Show(activeTemplate, title, workplace);
  const engine::Ref<engine::Transform> walkRoot(TarvelWalkableWorkplace::ActiveRoot());

  if (site && photo) {
    std::string failure;
    try {
      TarvelWalkableWorkplace::KeepFloorOnly();
      if (TarvelPinMarkers* p = pins.get()) p->Clear();
      if (!glb.empty()) {
        try {
          Report("Loading the workplace", 0.48f);
          TarvelAuthMedia::Bytes bytes = co_await TarvelAuthMedia::LoadBytesAsync(glb);
          // Only into this run's workplace: dismissed or replaced meanwhile, the model is not built.
          if (walkRoot && TarvelWalkableWorkplace::ActiveRoot() == walkRoot.get())
            TarvelWalkableWorkplace::AttachImported(XR::TarvelWorkplaceGlb::Build(bytes));
        } catch (const std::exception& e) {
          engine::Debug::LogWarning(std::string(LogTag) + "workplace file failed: " + e.what());
        }
      }
      const auto [eye, look] = EyeAndLook();
      Report("Loading the photograph", 0.74f);
      if (!co_await StillCurrent(Stage().ShowSkyPlateAsync(*plate, eye, look))) co_return;
      XR::TarvelSiteAtmosphere::ClearFogForPhoto();
      Report("Placing the task panels", 0.92f);
      PresentScenario();
      co_await engine::NextFrameAsync{};
      XR::TarvelShiftStart::Begin(c);
      Status("Inside " + title + ". Task panels are on the pad. EXIT SCENARIO returns to the lobby.");
      co_await engine::NextFrameAsync{};
      co_return;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    engine::Debug::LogWarning(std::string(LogTag) + "sky plate failed: " + failure);
  }

  if (TarvelPinMarkers* p = pins.get()) {
    const std::vector<engine::Vector3> stations = TarvelWalkableWorkplace::Stations();
    p->Apply(c, false, nullptr, stations);
  }
  XR::TarvelShiftStart::Begin(c);

  if (!fromServer && pack != "trench_site" && photo) {
    std::string failure;
    try {
      const auto [eye, look] = EyeAndLook();
      if (!co_await StillCurrent(Stage().ShowWalkPlateAsync(*plate, eye, look))) co_return;
      TarvelWalkableWorkplace::PreferPhotograph();
      Status(engine::fmt::Format(
          "Walk {0}. The photograph is the workplace. Stick and teleport, same as the lobby. Pins:{1}", title, pinCount));
      LogPpe(c);
      co_await engine::NextFrameAsync{};
      co_return;
    } catch (const std::exception& e) {
      failure = e.what();
    }
    engine::Debug::LogWarning(std::string(LogTag) + "walk plate failed: " + failure);
  }

  if (fromServer)
    Status(engine::fmt::Format("Walk {0}. Workplace from the server ({1} parts). Stick and teleport. Pins:{2}", title,
                               workplace->props.size(), pinCount));
  else if (pack == "trench_site")
    Status(engine::fmt::Format("Walk {0}. Roadworks site, cliff on your left. Stick and teleport. Pins:{1}", title, pinCount));
  else
    Status(engine::fmt::Format("Walk {0} ({1}). Stick and teleport, same as the lobby. Pins:{2}", title, pack, pinCount));
  LogPpe(c);
  co_await engine::NextFrameAsync{};
}

}  // namespace Tarvel::Media
