/*
 * Forwards a component's requests to the player that runs the frame loop, and keeps the flags that
 * loop reads. The base Update and LateUpdate only mark the component and report a change of steps,
 * so a step that isn't overridden runs once and is then left out of the rebuilt list.
 */
#include "platform/core/Component.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "platform/core/GameObject.h"
#include "platform/core/Player.h"
#include "platform/core/Routine.h"

namespace engine {

Component::~Component() = default;

Transform& Component::transform() const { return gameObject_->transform(); }

std::string Component::name() const { return gameObject_ ? gameObject_->name() : std::string(); }

std::string Component::typeName() const {
  const char* mangled = typeid(*this).name();
  int status = 0;
  // The demangler allocates its result with malloc, so it has to be released with free.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string full = (status == 0 && demangled) ? demangled.get() : mangled;
  auto pos = full.rfind("::");
  // "engine::Behaviour" gives "Behaviour"; a name without "::" is returned whole.
  return pos == std::string::npos ? full : full.substr(pos + 2);
}

void Component::set_enabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  // Needed even when the object is inactive: SetComponentEnabled then returns early, but the kept
  // step lists must still go stale.
  player().StepsChanged();
  player().SetComponentEnabled(*this, value);
}

void Component::Update() {
  noUpdate_ = true;
  player().StepsChanged();
}

void Component::LateUpdate() {
  noLateUpdate_ = true;
  player().StepsChanged();
}

void Component::SleepStep() { player().SleepStep(*this); }
void Component::WakeSleepingSteps() { player().WakeSteps(*this); }

bool Component::isActiveAndEnabled() const {
  return enabled_ && gameObject_ && gameObject_->activeInHierarchy();
}

RoutineHandle Behaviour::StartRoutine(Routine routine) {
  // An empty routine gives an empty handle and logs nothing.
  if (!routine) return {};
  if (!alive() || !isActiveAndEnabled()) {
    player().log().Error("Routine couldn't be started because the game object '" + name() +
                         "' is inactive or its " + typeName() + " is disabled");
    return {};
  }
  return RoutineHandle(player().routines().Start(*this, std::move(routine)));
}

void Behaviour::StopRoutine(const RoutineHandle& handle) {
  if (handle.state()) player().routines().Stop(handle.state());
}

void Behaviour::StopAllRoutines() { player().routines().StopAll(this); }

}  // namespace engine
