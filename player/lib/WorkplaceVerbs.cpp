/*
 * Adds the script verb workplace: it checks the argument first, then clears the media stage and
 * the markers where they exist in the scene, and dismisses the walkable workplace.
 */
#include "player/lib/WorkplaceVerbs.h"

#include "app/workplace/TarvelMediaStage.h"
#include "app/workplace/TarvelPinMarkers.h"
#include "app/workplace/TarvelWalkableWorkplace.h"
#include "platform/core/Player.h"
#include "player/lib/Script.h"

namespace tarvel_player {

static bool Workplace(const std::vector<engine::Player*>&, engine::Player&, const std::string& arg, std::string* error) {
  // Any other argument, an empty one included, fails before anything is cleared; error must point
  // to a string here.
  if (arg != "dismiss") {
    *error = "workplace needs dismiss";
    return false;
  }
  // In the board's order: the stage, the markers, then the walkable workplace.
  if (auto* stage = engine::FindObjectOfType<Tarvel::Media::TarvelMediaStage>()) stage->Clear();
  if (auto* markers = engine::FindObjectOfType<Tarvel::Media::TarvelPinMarkers>()) markers->Clear();
  Tarvel::XR::TarvelWalkableWorkplace::Dismiss();
  return true;
}

void RegisterWorkplaceVerbs() { AddScriptVerb("workplace", Workplace); }

}  // namespace tarvel_player
