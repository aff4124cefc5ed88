#pragma once
// What the workplace and session parts call on the lobby board. The board component derives from
// this; callers find it by type at the moment of use and skip the call when the scene holds no board.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Player.h"

namespace Tarvel::UI {

class TarvelLobbyBoardCalls : public engine::Behaviour {
 public:
  // The workplace-load chip with a text and a bar at `fraction` (0..1).
  virtual void ReportWorkplaceLoad(const std::string& message, float fraction) = 0;
  // The scenario view: board hidden, the EXIT SCENARIO chip shown.
  virtual void PresentScenario() = 0;
  virtual void ClearWorkplaceLoad() = 0;
  // Back to the lobby page with `message` after a workplace that did not open.
  virtual void NotifyWorkplaceFailed(const std::string& message) = 0;
  // A reconnect attempt begins: the board mirrors the session's status and watches for its open.
  virtual void WatchWorkplaceConnect() {}

  // The board of the current player's scene, or null.
  static TarvelLobbyBoardCalls* Find() { return engine::FindObjectOfType<TarvelLobbyBoardCalls>(); }
};

}  // namespace Tarvel::UI
