/*
 * Searches the current player's active objects for a tagged camera, either anywhere or below an XR
 * origin.
 */
#include "app/multiplayer/SceneLookup.h"

#include "platform/core/GameObject.h"
#include "platform/core/Player.h"

namespace XRMultiplayer {

engine::Transform* FindMainCamera() {
  for (auto* go : engine::Player::Current().AllObjects(false))
    if (go->tag == "MainCamera") return &go->transform();
  return nullptr;
}

engine::Transform* FindXrOriginCamera() {
  for (auto* go : engine::Player::Current().AllObjects(false)) {
    if (go->name().rfind("XR Origin", 0) != 0) continue;
    engine::Transform* found = nullptr;
    // Returning false ends the walk at the first match. An origin without a camera is passed over,
    // so a later one can still supply it.
    go->VisitSubtree(false, [&](const engine::GameObject& child) {
      if (child.tag == "MainCamera") found = &child.transform();
      return found == nullptr;
    });
    if (found) return found;
  }
  return nullptr;
}

}  // namespace XRMultiplayer
