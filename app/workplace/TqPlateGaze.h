#pragma once
// A gaze dwell trigger on a marker: held on the head ray (within about 16°) for 1.05 s of game
// time, it calls `OnArrive` with its viewpoint once; looking away re-arms it.
#include <functional>
#include <string>

#include "platform/core/Component.h"

namespace Tarvel::Media {

class TqPlateGaze : public engine::Behaviour {
 public:
  static constexpr float kDwellSeconds = 1.05f;
  static constexpr float kMinDot = 0.96f;

  std::string ViewpointId;
  std::function<void(const std::string&)> OnArrive;

  float held() const { return _held; }
  bool fired() const { return _fired; }

 protected:
  void Update() override;

 private:
  float _held = 0;
  bool _fired = false;
};

}  // namespace Tarvel::Media
