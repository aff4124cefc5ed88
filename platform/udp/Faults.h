#pragma once
// Seeded network conditions on a link's arrivals, so a soak run is repeatable: loss, latency,
// jitter and duplication. Unreliable arrivals are dropped, doubled, delayed and may overtake
// each other; reliable arrivals are never lost or doubled but keep their order, and a loss shows
// as the late arrival of the link's resend.
#include <algorithm>
#include <cstdint>
#include <deque>
#include <vector>

namespace engine::udp {

struct FaultSettings {
  double loss = 0;         // 0..1, per arrival
  double latencyMs = 0;    // added one-way delay
  double jitterMs = 0;     // the delay varies by up to this much either way
  double duplication = 0;  // 0..1, per unreliable arrival
  std::uint64_t seed = 1;
  bool active() const { return loss > 0 || latencyMs > 0 || jitterMs > 0 || duplication > 0; }
};

// A small, fast generator with a fixed sequence per seed (splitmix64).
class SeededRandom {
 public:
  explicit SeededRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // [0, 1)

 private:
  std::uint64_t state_;
};

template <class T>
class FaultGate {
 public:
  explicit FaultGate(FaultSettings settings = {}) : settings_(settings), random_(settings.seed) {}
  const FaultSettings& settings() const { return settings_; }

  // Takes an arrival at `now` (seconds of any steady clock).
  void Push(double now, bool reliable, T item) {
    if (!settings_.active()) {
      ready_.push_back(std::move(item));
      return;
    }
    if (reliable) {
      double at = now + Delay();
      // Each loss costs the link one resend, twice the latency and at least 50 ms.
      const double resend = std::max(2 * settings_.latencyMs / 1000.0, 0.05);
      while (random_.Unit() < settings_.loss) at += resend;
      at = std::max(at, lastReliable_);
      lastReliable_ = at;
      Hold(at, std::move(item));
      return;
    }
    if (random_.Unit() < settings_.loss) return;
    if (random_.Unit() < settings_.duplication) Hold(now + Delay(), item);
    Hold(now + Delay(), std::move(item));
  }

  // Arrivals due at `now`, in the order they become due (ties in the order they came).
  std::vector<T> Release(double now) {
    std::vector<T> out;
    for (auto& item : ready_) out.push_back(std::move(item));
    ready_.clear();
    while (!held_.empty() && held_.front().at <= now) {
      out.push_back(std::move(held_.front().item));
      held_.pop_front();
    }
    return out;
  }
  std::size_t pending() const { return held_.size() + ready_.size(); }
  void Clear() {
    held_.clear();
    ready_.clear();
  }

 private:
  struct Held {
    double at;
    std::uint64_t order;
    T item;
  };
  double Delay() {
    double jitter = settings_.jitterMs > 0 ? (random_.Unit() * 2 - 1) * settings_.jitterMs : 0;
    return std::max(0.0, settings_.latencyMs + jitter) / 1000.0;
  }
  void Hold(double at, T item) {
    Held h{at, ++order_, std::move(item)};
    auto pos = std::upper_bound(held_.begin(), held_.end(), h, [](const Held& a, const Held& b) {
      return a.at < b.at || (a.at == b.at && a.order < b.order);
    });
    held_.insert(pos, std::move(h));
  }

  FaultSettings settings_;
  SeededRandom random_;
  std::deque<Held> held_;
  std::vector<T> ready_;
  double lastReliable_ = 0;
  std::uint64_t order_ = 0;
};

}  // namespace engine::udp
