#include "platform/core/GameObject.h"

#include "platform/core/Player.h"

namespace engine {

GameObject::~GameObject() {
  // Components go first, the transform (the first component) last.
  while (components_.size() > 1) components_.pop_back();
  components_.clear();
}

GameObject* GameObject::Create(const std::string& name) { return Player::Current().CreateGameObject(name); }

GameObject* GameObject::Find(const std::string& name, bool includeInactive) {
  return Player::Current().FindGameObject(name, includeInactive);
}

bool GameObject::activeInHierarchy() const {
  for (const Transform* t = transform_; t; t = t->parent())
    if (!t->gameObject().activeSelf_) return false;
  return true;
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value) return;
  bool was = activeInHierarchy();
  activeSelf_ = value;
  bool now = activeInHierarchy();
  if (was == now) return;
  if (now)
    player().ActivateTree(*this);
  else
    player().DeactivateTree(*this);
}

Scene GameObject::scene() const { return player().SceneByHandle(sceneHandle_); }

void GameObject::Attach(std::unique_ptr<Component> component) {
  Component& c = *component;
  c.gameObject_ = this;
  c.Register(player());
  components_.push_back(std::move(component));
  c.OnAttach();
  player().OnComponentAdded(c);
}

}  // namespace engine
