#pragma once
// Loads one named narration clip: copied from the package's streaming assets into the data
// folder's "TarvelAudio" cache, decoded from there, with the built-in resource as fallback.
#include <functional>
#include <memory>
#include <string>

#include "platform/audio/AudioClip.h"
#include "platform/core/Routine.h"

namespace Tarvel::Audio {

class TarvelStreamingAudio {
 public:
  using OnReady = std::function<void(std::shared_ptr<engine::AudioClip>)>;
  // onReady is called exactly once, at the end, with the clip or with nothing.
  static engine::Routine LoadAsync(std::string resourceName, OnReady onReady);
};

}  // namespace Tarvel::Audio
