/*
 * Reads a join payload from a file, fills in the media prefix, parses it and starts the scene-mode
 * controller on it.
 */
#include "player/lib/ApplyJoinVerb.h"

#include <fstream>
#include <memory>
#include <sstream>

#include "app/session/TqWireRecords.h"
#include "app/workplace/TarvelSceneModeController.h"
#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/json/Json.h"
#include "platform/text/Strings.h"
#include "player/lib/Script.h"

namespace tarvel_player {

static bool ApplyJoin(const std::vector<engine::Player*>&, engine::Player& target, const std::string& file,
                      std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (file.empty() || !in) {
    *error = "cannot read " + file;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Replaced in the raw text before parsing, so the mark works in whichever string of the payload
  // it stands; with host H it becomes "H/media".
  std::string json = engine::ReplaceAll(text.str(), "{media}", target.setting("backend_host") + "/media");

  // Shared ownership lets the payload outlive this call, since the task below is not waited for.
  std::shared_ptr<const Tarvel::Net::TqSessionJoinResponse> join;
  try {
    if (auto parsed = engine::json::Parse<Tarvel::Net::TqSessionJoinResponse>(json))
      join = std::make_shared<const Tarvel::Net::TqSessionJoinResponse>(std::move(*parsed));
  } catch (const std::exception& e) {
    *error = file + " is not a join payload: " + e.what();
    return false;
  }
  using Tarvel::Media::TarvelSceneModeController;
  auto* controller = engine::FindObjectOfType<TarvelSceneModeController>();
  // A scene without a controller gets one here, so the verb needs no prepared scene.
  if (!controller) controller = engine::GameObject::Create("TarvelSceneModeController")->AddComponent<TarvelSceneModeController>();
  // Success means the task was started, not that the scene has finished changing.
  controller->ApplyAsync(std::move(join)).Forget();
  return true;
}

void RegisterApplyJoinVerb() { AddScriptVerb("apply-join", ApplyJoin); }

}  // namespace tarvel_player
