#pragma once
// An interactable's shown interaction state (0 idle, 2 hovered, 4 selected, 5 activated), set
// by its networked companion so every peer shows who is handling it.
#include "platform/core/Component.h"

namespace XRMultiplayer {

class XRInteractableAffordanceStateProvider : public engine::Behaviour {
 public:
  int currentStateIndex() const { return state_; }
  float transitionAmount() const { return amount_; }
  void UpdateAffordanceState(int index, float amount) {
    state_ = index;
    amount_ = amount;
  }

 private:
  int state_ = 0;
  float amount_ = 0;
};

}  // namespace XRMultiplayer
