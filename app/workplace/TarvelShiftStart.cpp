/*
 * Keeps one start callback per app instance and passes configurations on to it; Begin returns
 * false until Install has stored a non-empty function, and a later Install replaces the earlier.
 */
#include "app/workplace/TarvelShiftStart.h"

#include "platform/core/Player.h"

namespace Tarvel::XR {
namespace {

struct ShiftStartState {
  TarvelShiftStart::BeginLocal begin;
};

ShiftStartState& State() { return engine::Player::Current().Statics<ShiftStartState>(); }

}  // namespace

void TarvelShiftStart::Install(BeginLocal begin) { State().begin = std::move(begin); }

bool TarvelShiftStart::Begin(const Net::TqSceneConfig* config) {
  const BeginLocal& begin = State().begin;
  if (!begin) return false;
  begin(config);
  return true;
}

}  // namespace Tarvel::XR
