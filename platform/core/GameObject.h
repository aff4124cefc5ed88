#pragma once
// Game objects: named nodes of a scene that carry a transform and components.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Transform.h"

namespace engine {

struct Scene;

// Owned by the player; belongs to one scene (the scene of its root).
class GameObject final : public Object {
 public:
  ~GameObject() override;

  // A new object in the active scene of the current player (or in the scene being built).
  static GameObject* Create(const std::string& name = "New Game Object");
  // Exact name, active objects only unless asked otherwise; a "a/b" path finds by path.
  static GameObject* Find(const std::string& name, bool includeInactive = false);

  std::string name() const override { return name_; }
  void set_name(std::string value);
  Transform& transform() const { return *transform_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const;
  void SetActive(bool value);
  Scene scene() const;
  int layer = 0;
  std::string tag = "Untagged";

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = owned.get();
    Attach(std::move(owned));
    return raw;
  }
  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (c->alive())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  T* GetOrAddComponent() {
    if (auto* t = GetComponent<T>()) return t;
    return AddComponent<T>();
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (c->alive())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  template <class T>
  T* GetComponentInParent(bool includeInactive = false) const {
    for (const Transform* t = transform_; t; t = t->parent()) {
      const GameObject& go = t->gameObject();
      if (!includeInactive && !go.activeInHierarchy()) continue;
      if (auto* c = go.GetComponent<T>()) return c;
    }
    return nullptr;
  }
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) const {
    T* found = nullptr;
    VisitSubtree(includeInactive, [&](const GameObject& go) {
      if (!found) found = go.GetComponent<T>();
      return found == nullptr;
    });
    return found;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) const {
    std::vector<T*> out;
    VisitSubtree(includeInactive, [&](const GameObject& go) {
      for (T* c : go.GetComponents<T>()) out.push_back(c);
      return true;
    });
    return out;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Pre-order walk of this object and its children; the visitor returns false to stop.
  template <class F>
  bool VisitSubtree(bool includeInactive, F&& visit) const {
    if (!includeInactive && !activeInHierarchy()) return true;
    return VisitFrom(includeInactive, visit);
  }

 private:
  friend class Player;
  friend class Transform;
  // Below an active object only the children's own flags decide.
  template <class F>
  bool VisitFrom(bool includeInactive, F& visit) const {
    if (!alive()) return true;
    if (!visit(*this)) return false;
    for (std::size_t i = 0; i < transform_->childCount(); ++i) {
      const GameObject& child = transform_->GetChild(i)->gameObject();
      if (!includeInactive && !child.activeSelf_) continue;
      if (!child.VisitFrom(includeInactive, visit)) return false;
    }
    return true;
  }
  explicit GameObject(std::string name) : name_(std::move(name)) {}
  void Attach(std::unique_ptr<Component> component);

  std::string name_;
  bool activeSelf_ = true;
  mutable bool activeCached_ = true;                 // activeInHierarchy, as of
  mutable std::uint64_t activeVersion_ = ~std::uint64_t{0};  // this version of the tree
  bool dyingWithParent_ = false;  // marked by its ancestor's teardown, not destroyed by a call
  bool destroyStepsRan_ = false;  // its teardown ran OnDestroy on it
  int sceneHandle_ = 0;
  Transform* transform_ = nullptr;
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}
template <class T>
T* Component::GetComponentInParent(bool includeInactive) const {
  return gameObject_->GetComponentInParent<T>(includeInactive);
}
template <class T>
T* Component::GetComponentInChildren(bool includeInactive) const {
  return gameObject_->GetComponentInChildren<T>(includeInactive);
}

}  // namespace engine
