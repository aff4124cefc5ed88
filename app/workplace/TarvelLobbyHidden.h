#pragma once
// The lobby objects switched off while a workplace is shown, so that dismissing the workplace
// brings each of them back. One list per app instance, shared by everything that hides lobby
// objects for a workplace (the walkable workplace and the recorded plate workplace); it holds
// handles only: the lobby owns the objects and nothing here destroys them.
#include <vector>

#include "platform/core/GameObject.h"
#include "platform/core/Object.h"

namespace Tarvel::XR {

struct TarvelLobbyHidden {
  // Deactivates an active object and remembers it once; an inactive one is left alone.
  static void Hide(engine::GameObject* go);
  // Remembers an object that was switched off for a workplace, once.
  static void Remember(engine::GameObject* go);
  static bool Holds(const engine::GameObject* go);
  // Activates every remembered object that still exists, in the order remembered, and forgets them.
  static void RestoreAll();
  static const std::vector<engine::Ref<engine::GameObject>>& List();
};

}  // namespace Tarvel::XR
