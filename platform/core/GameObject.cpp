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

void GameObject::set_name(std::string value) {
  if (value == name_) return;
  name_ = std::move(value);
  player().TreeChanged();  // walks that look for a name see the new one
}

bool GameObject::activeInHierarchy() const {
  // Asked of every component every frame: the walk up is kept until the tree changes.
  const std::uint64_t version = player().treeVersion_;
  if (activeVersion_ == version) return activeCached_;
  bool active = true;
  for (const Transform* t = transform_; t && active; t = t->parent()) active = t->gameObject().activeSelf_;
  activeCached_ = active;
  activeVersion_ = version;
  return active;
}

void GameObject::SetActive(bool value) {
  if (activeSelf_ == value) return;
  bool was = activeInHierarchy();
  activeSelf_ = value;
  player().TreeChanged();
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
  c.owner_ = this;
  c.Register(player());
  components_.push_back(std::move(component));
  c.OnAttach();
  player().OnComponentAdded(c);
}

}  // namespace engine
