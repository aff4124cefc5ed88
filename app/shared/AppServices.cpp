/*
 * Passes the sign-in's boot-flow request to the function registered for the current player, if one
 * is set.
 */
#include "app/shared/AppServices.h"

#include "platform/core/Player.h"

namespace Tarvel {

AppServices& AppServices::Get() { return engine::Player::Current().Statics<AppServices>(); }

void AppServices::EnsureBootFlowForActiveScene(const std::string& reason) {
  auto& fn = Get().ensureBootFlowForActiveScene;
  if (fn) fn(reason);
}

}  // namespace Tarvel
