#pragma once
// A controller action as the app sees it: a name and a performed event. Input code (or a
// test) calls Perform when the binding fires.
#include <string>

#include "platform/core/Event.h"

namespace engine::xr {

struct InputActionContext {
  const class InputAction* action = nullptr;
};

class InputAction {
 public:
  explicit InputAction(std::string name = {}) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }
  Signal<const InputActionContext&> performed;
  void Perform() { performed.Invoke(InputActionContext{this}); }
  // The action's current value, for axis and trigger bindings.
  float value = 0;
  float ReadValue() const { return value; }

 private:
  std::string name_;
};

}  // namespace engine::xr
