#pragma once
// What the lobby calls on the headset cast publisher. The publisher derives from this; callers find
// it by type at the moment of use, and a build without the publisher skips every cast step.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/core/Player.h"

namespace Tarvel::Cast {

class TarvelCastPublisherCalls : public engine::Behaviour {
 public:
  engine::Event<const std::string&> onStatus;
  engine::Event<bool> onCastingChanged;

  virtual bool IsCasting() const = 0;
  virtual bool IsBusy() const = 0;
  virtual void StartCast() = 0;
  // A stop the user asked for: no automatic start follows it.
  virtual void StopCast() = 0;

  static TarvelCastPublisherCalls* Find() { return engine::FindObjectOfType<TarvelCastPublisherCalls>(); }
};

}  // namespace Tarvel::Cast
