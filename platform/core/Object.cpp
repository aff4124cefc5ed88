/*
 * Gives each registered object a slot in its player's table, named by index and generation, which
 * handles check when they read. Register takes the slot and the destructor gives it back.
 */
#include "platform/core/Object.h"

#include "platform/core/Component.h"
#include "platform/core/Player.h"

namespace engine {

std::uint32_t ObjectRegistry::Add(Object* object) {
  std::uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<std::uint32_t>(slots_.size());
    slots_.push_back({});
  }
  slots_[index].object = object;
  return index;
}

void ObjectRegistry::Remove(std::uint32_t index) {
  // A repeated removal stops here, so an index never enters the free list twice.
  if (index >= slots_.size() || !slots_[index].object) return;
  slots_[index].object = nullptr;
  // A slot freed at generation 1 is reused at 2, so a handle still holding 1 reads null.
  ++slots_[index].generation;
  free_.push_back(index);
}

void ObjectRegistry::Clear() {
  for (std::uint32_t i = 0; i < slots_.size(); ++i) Remove(i);
}

Object::~Object() {
  if (registry_) registry_->Remove(id_.index);
}

void Object::Register(Player& player) {
  player_ = &player;
  registry_ = player.registry_;
  id_.index = registry_->Add(this);
  id_.generation = registry_->Generation(id_.index);
}

void Object::Destroy(Object* object) {
  if (object && object->player_) object->player_->Destroy(object);
}

void Object::DontDestroyOnLoad(Object* object) {
  if (object && object->player_) object->player_->DontDestroyOnLoad(object);
}

}  // namespace engine
