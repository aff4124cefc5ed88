// The scene-mode controller's dynamic path: shared and solo workplaces of every mode but "vod" and
// "live" (a modelled workplace, a photographed site or a walkable workplace).
#include "app/workplace/TarvelSceneModeController.h"

namespace Tarvel::Media {

engine::Task<void> TarvelSceneModeController::ApplyDynamicAsync(std::optional<Net::TqSceneConfig> config) {
  // The walkable workplaces are not built in yet: the path only clears what the stage showed, as
  // it does before it builds.
  (void)config;
  if (TarvelMediaStage* s = stage.get()) s->Clear();
  co_return;
}

}  // namespace Tarvel::Media
