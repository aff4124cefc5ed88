#pragma once
// What the phone calls on the lobby's ray click bridge. The bridge component derives from this;
// callers find it by type at the moment of use and skip the call when the scene holds none.
#include "platform/core/Component.h"
#include "platform/core/Player.h"
#include "platform/math/Math.h"

namespace Tarvel::UI {

class TarvelLobbyClickCalls : public engine::Behaviour {
 public:
  // Fires the nearest lobby-board or task-card button along a ray; true when one was there.
  virtual bool PressAlongRay(engine::Vector3 origin, engine::Vector3 direction) = 0;
  // Fires the first button on a task card; false when there is none.
  virtual bool PressTaskCard() = 0;

  // The bridge of the current player's scene, or null.
  static TarvelLobbyClickCalls* Find() { return engine::FindObjectOfType<TarvelLobbyClickCalls>(); }
};

}  // namespace Tarvel::UI
