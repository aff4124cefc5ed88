#pragma once
// Objects of one player and the weak handles that refer to them across frames.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Assert.h"

namespace engine {

class Player;
class Object;

// The slot table of one player. Shared with handles so a handle that outlives
// its player simply reads as empty.
class ObjectRegistry {
 public:
  struct Slot {
    Object* object = nullptr;
    std::uint32_t generation = 1;
  };
  std::uint32_t Add(Object* object);
  void Remove(std::uint32_t index);
  Object* Raw(std::uint32_t index, std::uint32_t generation) const {
    if (index >= slots_.size()) return nullptr;
    const Slot& s = slots_[index];
    return s.generation == generation ? s.object : nullptr;
  }
  std::uint32_t Generation(std::uint32_t index) const { return slots_[index].generation; }
  void Clear();

 private:
  std::vector<Slot> slots_;
  std::vector<std::uint32_t> free_;
};

struct ObjectId {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;
  bool operator==(const ObjectId&) const = default;
};

// Base of game objects and components. Owned by the player (objects) or by
// their game object (components); code keeps Ref<T> handles, not pointers.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  Player& player() const { return *player_; }
  ObjectId id() const { return id_; }
  // False from the moment Destroy is called: the object's own handles read as empty then.
  // A component reads as destroyed once it or its object is destroyed. Asked of every
  // handle on every read, so it is a plain test rather than a virtual call.
  bool alive() const { return !destroyRequested_ && (!attachable_ || (owner_ && !owner_->destroyRequested_)); }

  virtual std::string name() const = 0;

  // Destroy at the end of the frame (a game object with its children, or one component).
  static void Destroy(Object* object);
  static void DontDestroyOnLoad(Object* object);

 protected:
  void Register(Player& player);

 private:
  friend class Player;
  friend class Component;
  friend class GameObject;
  template <class T>
  friend class Ref;
  Player* player_ = nullptr;
  std::shared_ptr<ObjectRegistry> registry_;
  ObjectId id_;
  bool destroyRequested_ = false;
  bool attachable_ = false;         // a component: alive only while attached to a live object
  const Object* owner_ = nullptr;   // the game object a component is attached to
};

// Weak, generation-checked handle to an object of one player.
//
// Ownership: a Ref owns nothing. It reads as empty from the moment Destroy is called on
// the object (and once the object or its player is gone); a freed slot that is reused by a
// new object has a new generation, so an old Ref never reaches the newcomer. Keep a Ref,
// never a raw pointer, across frames, awaits and callbacks. Making one from a raw pointer
// is explicit because the pointer must be live at that moment; dereferencing an empty Ref
// is a contract violation (checked), so test it first: `if (auto* t = ref.get())`.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  explicit Ref(T* object) {
    if (object) {
      const Object* o = object;
      registry_ = o->registry_;
      id_ = o->id_;
    }
  }
  template <class U>
    requires std::is_convertible_v<U*, T*>
  Ref(const Ref<U>& other) : registry_(other.registry_), id_(other.id_) {}

  T* get() const {
    if (!registry_) return nullptr;
    Object* o = registry_->Raw(id_.index, id_.generation);
    if (!o || !o->alive()) return nullptr;
    return static_cast<T*>(o);
  }
  // The object even while its destroy is pending (for teardown bookkeeping).
  T* getEvenIfDestroying() const {
    if (!registry_) return nullptr;
    return static_cast<T*>(registry_->Raw(id_.index, id_.generation));
  }
  T* operator->() const {
    T* object = get();
    TARVEL_ASSERT(object, "an empty handle was dereferenced");
    return object;
  }
  T& operator*() const { return *operator->(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& other) const { return id_ == other.id_ && registry_ == other.registry_; }
  bool operator==(std::nullptr_t) const { return get() == nullptr; }
  void reset() { registry_.reset(); id_ = {}; }
  ObjectId id() const { return id_; }

 private:
  template <class U>
  friend class Ref;
  std::shared_ptr<ObjectRegistry> registry_;
  ObjectId id_;
};
template <class T>
Ref(T*) -> Ref<T>;

}  // namespace engine
