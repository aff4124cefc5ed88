#pragma once
// A particle emitter as data: whether it plays and emits, its rate, and how many
// particles it has sent out. Nothing is simulated or drawn.
#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine::ui {

class ParticleSystem : public Behaviour {
 public:
  float emissionRateOverTime = 10.0f;  // particles per second while emitting
  Color startColor = Color::white();    // the colour new particles start with

  bool isPlaying() const { return playing_; }
  bool isEmitting() const { return playing_ && emitting_; }
  int emittedCount() const { return emitted_; }

  void Play() {
    playing_ = true;
    emitting_ = true;
  }
  void Emit(int count) { emitted_ += count > 0 ? count : 0; }
  // Stops sending new particles; those already out live on, so the system still plays.
  void StopEmitting() { emitting_ = false; }

 private:
  bool playing_ = false;
  bool emitting_ = false;
  int emitted_ = 0;
};

}  // namespace engine::ui
