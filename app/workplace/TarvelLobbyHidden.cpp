/*
 * Keeps the hidden lobby objects in the current player's statics, so callers share one list: Hide
 * and Remember fill it, and RestoreAll empties it for the next workplace.
 */
#include "app/workplace/TarvelLobbyHidden.h"

#include <algorithm>

#include "platform/core/Player.h"

namespace Tarvel::XR {
namespace {

struct HiddenState {
  std::vector<engine::Ref<engine::GameObject>> objects;
};

std::vector<engine::Ref<engine::GameObject>>& Objects() {
  return engine::Player::Current().Statics<HiddenState>().objects;
}

}  // namespace

void TarvelLobbyHidden::Hide(engine::GameObject* go) {
  if (!go || !go->activeSelf()) return;
  go->SetActive(false);
  Remember(go);
}

void TarvelLobbyHidden::Remember(engine::GameObject* go) {
  if (!go || Holds(go)) return;
  Objects().emplace_back(go);
}

bool TarvelLobbyHidden::Holds(const engine::GameObject* go) {
  // A null must not reach the search: the handle of a destroyed object also gives null and would
  // match.
  if (!go) return false;
  const auto& list = Objects();
  return std::any_of(list.begin(), list.end(), [go](const engine::Ref<engine::GameObject>& r) { return r.get() == go; });
}

void TarvelLobbyHidden::RestoreAll() {
  // Taken out before any activation, so an object hidden while the others wake goes onto a fresh
  // list, not the one being walked.
  std::vector<engine::Ref<engine::GameObject>> list = std::move(Objects());
  Objects().clear();
  for (auto& ref : list)
    if (engine::GameObject* go = ref.get()) go->SetActive(true);
}

const std::vector<engine::Ref<engine::GameObject>>& TarvelLobbyHidden::List() { return Objects(); }

}  // namespace Tarvel::XR
