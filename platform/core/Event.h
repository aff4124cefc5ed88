#pragma once
// Multicast callbacks. Signal: listeners added by code, removable by their connection.
// Event: the same, plus listeners placed in the scene, which RemoveAllListeners keeps.
//
// Ownership: a signal owns its listener list; a ScopedConnection owns one subscription and
// ends it when it is reset or destroyed. Either may go first: a connection whose signal is
// gone does nothing, and a signal destroyed during its own call finishes that call safely.
// A component that listens holds the ScopedConnection as a member (or resets it in
// OnDestroy), so a destroyed listener is never called. A listener that captures `this`
// of an object that can die elsewhere captures a Ref instead and checks it.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace engine {

using ListenerId = std::uint64_t;

namespace detail {
struct ListenerListBase {
  virtual ~ListenerListBase() = default;
  virtual void Disconnect(ListenerId id) = 0;
};
}  // namespace detail

// Ends one subscription when reset or destroyed; safe whichever of it and its signal dies first.
class [[nodiscard]] ScopedConnection {
 public:
  ScopedConnection() = default;
  ScopedConnection(std::weak_ptr<detail::ListenerListBase> list, ListenerId id) : list_(std::move(list)), id_(id) {}
  template <class S>
    requires requires(S& s) { s.listenerList(); }
  ScopedConnection(S& signal, ListenerId id) : ScopedConnection(signal.listenerList(), id) {}
  ScopedConnection(ScopedConnection&& o) noexcept : list_(std::move(o.list_)), id_(std::exchange(o.id_, 0)) {}
  ScopedConnection& operator=(ScopedConnection&& o) noexcept {
    if (this != &o) {
      Reset();
      list_ = std::move(o.list_);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  ScopedConnection(const ScopedConnection&) = delete;
  ScopedConnection& operator=(const ScopedConnection&) = delete;
  ~ScopedConnection() { Reset(); }

  void Reset() {
    if (auto list = list_.lock(); list && id_) list->Disconnect(id_);
    list_.reset();
    id_ = 0;
  }
  // Whether it still holds a subscription (its signal may have gone since).
  explicit operator bool() const { return id_ != 0; }

 private:
  std::weak_ptr<detail::ListenerListBase> list_;
  ListenerId id_ = 0;
};

template <class... Args>
class Signal {
 public:
  using Fn = std::function<void(Args...)>;

  Signal() : list_(std::make_shared<List>()) {}
  explicit Signal(ListenerId firstId) : Signal() { list_->lastId = firstId; }
  // A signal is a place to listen at: it is not copied with its owner, and moving it keeps
  // the listeners (their connections follow it).
  Signal(const Signal& o) : Signal() { list_->lastId = o.list_->lastId; }
  Signal& operator=(const Signal&) { return *this; }
  Signal(Signal&& o) noexcept : list_(std::exchange(o.list_, std::make_shared<List>())) {}
  Signal& operator=(Signal&& o) noexcept {
    if (this != &o) list_ = std::exchange(o.list_, std::make_shared<List>());
    return *this;
  }

  ListenerId Connect(Fn fn) {
    ListenerId id = ++list_->lastId;
    list_->listeners.push_back({id, std::move(fn)});
    return id;
  }
  // The same, held by the returned connection.
  ScopedConnection ConnectScoped(Fn fn) { return ScopedConnection(list_, Connect(std::move(fn))); }
  // Safe during a call: a removed listener that has not been called yet is not called.
  void Disconnect(ListenerId id) { list_->Disconnect(id); }
  void DisconnectAll() {
    for (auto& l : list_->listeners) l.fn = nullptr;
    list_->CompactIfIdle();
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& l : list_->listeners)
      if (l.fn) ++n;
    return n;
  }
  bool empty() const { return size() == 0; }

  // Calls listeners in order of addition; listeners added during the call wait for the next one.
  void Invoke(Args... args) {
    std::shared_ptr<List> list = list_;  // the signal may be destroyed by a listener
    std::size_t count = list->listeners.size();
    ++list->depth;
    for (std::size_t i = 0; i < count && i < list->listeners.size(); ++i) {
      Fn fn = list->listeners[i].fn;  // a copy: the listener may remove itself
      if (fn) fn(args...);
    }
    --list->depth;
    list->CompactIfIdle();
  }
  void operator()(Args... args) { Invoke(std::forward<Args>(args)...); }

  std::weak_ptr<detail::ListenerListBase> listenerList() const { return list_; }

 private:
  struct Listener {
    ListenerId id;
    Fn fn;
  };
  struct List final : detail::ListenerListBase {
    std::vector<Listener> listeners;
    ListenerId lastId = 0;
    int depth = 0;
    void Disconnect(ListenerId id) override {
      for (auto& l : listeners)
        if (l.id == id) l.fn = nullptr;
      CompactIfIdle();
    }
    void CompactIfIdle() {
      if (depth == 0) std::erase_if(listeners, [](const Listener& l) { return !l.fn; });
    }
  };
  std::shared_ptr<List> list_;
};

template <class... Args>
class Event {
 public:
  using Fn = typename Signal<Args...>::Fn;
  // A listener placed in the scene.
  ListenerId AddPersistentListener(Fn fn) { return persistent_.Connect(std::move(fn)); }
  ListenerId AddListener(Fn fn) { return runtime_.Connect(std::move(fn)); }
  // A code listener held by the returned connection.
  ScopedConnection AddScopedListener(Fn fn) { return runtime_.ConnectScoped(std::move(fn)); }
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
