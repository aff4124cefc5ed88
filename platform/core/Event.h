#pragma once
// Multicast callbacks. Signal: listeners added by code, removable by their connection.
// Event: the same, plus listeners placed in the scene, which RemoveAllListeners keeps.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace engine {

using ListenerId = std::uint64_t;

template <class... Args>
class Signal {
 public:
  using Fn = std::function<void(Args...)>;

  Signal() = default;
  explicit Signal(ListenerId firstId) : lastId_(firstId) {}

  ListenerId Connect(Fn fn) {
    ListenerId id = ++lastId_;
    listeners_.push_back({id, std::move(fn)});
    return id;
  }
  // Safe during a call: a removed listener that has not been called yet is not called.
  void Disconnect(ListenerId id) {
    for (auto& l : listeners_)
      if (l.id == id) l.fn = nullptr;
    if (depth_ == 0) Compact();
  }
  void DisconnectAll() {
    for (auto& l : listeners_) l.fn = nullptr;
    if (depth_ == 0) Compact();
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& l : listeners_)
      if (l.fn) ++n;
    return n;
  }
  bool empty() const { return size() == 0; }

  // Calls listeners in order of addition; listeners added during the call wait for the next one.
  void Invoke(Args... args) {
    std::size_t count = listeners_.size();
    ++depth_;
    for (std::size_t i = 0; i < count && i < listeners_.size(); ++i) {
      Fn fn = listeners_[i].fn;  // a copy: the listener may remove itself
      if (fn) fn(args...);
    }
    --depth_;
    if (depth_ == 0) Compact();
  }
  void operator()(Args... args) { Invoke(std::forward<Args>(args)...); }

 private:
  struct Listener {
    ListenerId id;
    Fn fn;
  };
  void Compact() {
    std::erase_if(listeners_, [](const Listener& l) { return !l.fn; });
  }
  std::vector<Listener> listeners_;
  ListenerId lastId_ = 0;
  int depth_ = 0;
};

// Disconnects on destruction; components hold these so a destroyed listener is never called.
class ScopedConnection {
 public:
  ScopedConnection() = default;
  template <class... Args>
  ScopedConnection(Signal<Args...>& signal, ListenerId id)
      : disconnect_([&signal, id] { signal.Disconnect(id); }) {}
  ScopedConnection(ScopedConnection&& o) noexcept : disconnect_(std::move(o.disconnect_)) { o.disconnect_ = nullptr; }
  ScopedConnection& operator=(ScopedConnection&& o) noexcept {
    if (this != &o) {
      Reset();
      disconnect_ = std::move(o.disconnect_);
      o.disconnect_ = nullptr;
    }
    return *this;
  }
  ~ScopedConnection() { Reset(); }
  void Reset() {
    if (disconnect_) disconnect_();
    disconnect_ = nullptr;
  }

 private:
  std::function<void()> disconnect_;
};

template <class... Args>
class Event {
 public:
  using Fn = typename Signal<Args...>::Fn;
  // A listener placed in the scene.
  ListenerId AddPersistentListener(Fn fn) { return persistent_.Connect(std::move(fn)); }
  ListenerId AddListener(Fn fn) { return runtime_.Connect(std::move(fn)); }
  void RemoveListener(ListenerId id) {
    runtime_.Disconnect(id);
    persistent_.Disconnect(id);
  }
  // Removes listeners added by code only.
  void RemoveAllListeners() { runtime_.DisconnectAll(); }
  std::size_t listenerCount() const { return persistent_.size() + runtime_.size(); }
  // Scene listeners first, then code listeners, each in order of addition.
  void Invoke(Args... args) {
    persistent_.Invoke(args...);
    runtime_.Invoke(args...);
  }

 private:
  // Two lists keep the two removal rules apart; their ids never overlap.
  Signal<Args...> persistent_{ListenerId{1} << 62};
  Signal<Args...> runtime_;
};

}  // namespace engine
