#pragma once
// Components: the behaviour attached to game objects, with the engine's lifecycle steps.
#include <string>
#include <optional>

#include "platform/core/Object.h"

namespace engine {

class GameObject;
class Transform;
class Routine;
class RoutineHandle;
struct ComponentSteps;

// Owned by its game object. Lifecycle: Awake (when the object is first active),
// OnEnable, Start (before the first Update), Update, LateUpdate, OnDisable, OnDestroy.
class Component : public Object {
 public:
  Component() { attachable_ = true; }
  ~Component() override;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const;
  std::string name() const override;
  // The type name shown in dumps and logs (the class name without namespaces).
  std::string typeName() const;

  bool enabled() const { return enabled_; }
  void set_enabled(bool value);
  // Active and enabled: what decides whether the per-frame steps run.
  bool isActiveAndEnabled() const;

  template <class T>
  T* GetComponent() const;
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const;

  // A text the component shows, for dumps (a UI text, for instance).
  virtual std::optional<std::string> DebugText() const { return std::nullopt; }

 protected:
  // Right after the component joins its object, before any lifecycle step: the place to
  // add the sibling components it cannot work without.
  virtual void OnAttach() {}
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  // The application went to the background (true) or came back; it lost or regained focus.
  virtual void OnApplicationPause(bool /*paused*/) {}
  virtual void OnApplicationFocus(bool /*focused*/) {}

  // From inside its own Update or LateUpdate: the frame loop passes over that step without
  // touching the component until WakeSteps, a move of its transform or any change of the tree or
  // of what steps. Only for a step that would change nothing until one of those.
  void SleepStep();
  // Its sleeping steps run again from the next time the loop comes to them (this frame, if it
  // has not passed them yet).
  void WakeSteps() {
    if (asleep_) WakeSleepingSteps();
  }

 private:
  // The per-frame steps. Most components have none: the base steps mark the component, and
  // the frame loop leaves it out from then on. Being private, an override cannot call them.
  virtual void Update();
  virtual void LateUpdate();

  friend class GameObject;
  friend class Player;
  friend struct ComponentSteps;
  friend class Transform;
  void WakeSleepingSteps();
  GameObject* gameObject_ = nullptr;
  // Where the frame loop keeps it, per step list [Update, LateUpdate]: the list's build and the
  // slot in it, written when the list is built.
  std::uint64_t stepBuild_[2] = {0, 0};
  std::uint32_t stepSlot_[2] = {0, 0};
  bool asleep_ = false;        // some step of it may be asleep
  bool enabled_ = true;
  bool awoken_ = false;
  bool enableCalled_ = false;  // OnEnable ran and OnDisable has not
  bool started_ = false;
  bool destroyed_ = false;     // OnDestroy ran
  bool noUpdate_ = false;      // its Update is the base one
  bool noLateUpdate_ = false;  // its LateUpdate is the base one
};

// Scripts: components that own routines.
class Behaviour : public Component {
 public:
  // Runs the routine at once up to its first wait. Only while active and enabled.
  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(const RoutineHandle& handle);
  void StopAllRoutines();
};

}  // namespace engine

// The member templates above are defined with the game object (Transform.h, which
// Component.h also serves, pulls it in once the transform is complete).
#ifndef TARVEL_DEFINING_TRANSFORM
#include "platform/core/GameObject.h"
#endif
