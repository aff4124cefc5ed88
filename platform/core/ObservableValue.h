#pragma once
// A value holder that tells its subscribers about changes. The first assignment
// always notifies (the value counts as unset until then); later ones only when the
// value differs. Subscribing does not call back.
//
// Ownership: the holder owns its subscriber list; subscribing is allowed through a const
// holder (a read-only view still lets you listen). Hold SubscribeScoped's connection so the
// subscription ends with the subscriber, whichever of the two goes first.
#include <functional>
#include <utility>

#include "platform/core/Event.h"

namespace engine {

template <class T>
class ObservableValue {
 public:
  using Callback = std::function<void(const T&)>;

  ObservableValue() = default;
  explicit ObservableValue(T initial) : value_(std::move(initial)) {}
  ObservableValue(const ObservableValue&) = delete;
  ObservableValue& operator=(const ObservableValue&) = delete;

  const T& Value() const { return value_; }
  void set_Value(T next) {
    bool changed = !assigned_ || !(next == value_);
    assigned_ = true;
    value_ = std::move(next);
    if (changed) changed_.Invoke(value_);
  }
  ListenerId Subscribe(Callback callback) const { return changed_.Connect(std::move(callback)); }
  ScopedConnection SubscribeScoped(Callback callback) const { return changed_.ConnectScoped(std::move(callback)); }
  void Unsubscribe(ListenerId id) const { changed_.Disconnect(id); }
  std::size_t subscriberCount() const { return changed_.size(); }
  // Back to a fresh holder (statics reset at subsystem registration); subscribers stay.
  void Reset(T initial) {
    value_ = std::move(initial);
    assigned_ = false;
  }

 private:
  T value_{};
  bool assigned_ = false;
  mutable Signal<const T&> changed_;
};

}  // namespace engine
