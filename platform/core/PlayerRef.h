#pragma once
// A weak handle to a player: reads as empty once that player is gone, and never names a
// newer player that happens to live at the same address.
#include <memory>

namespace engine {

class Player;

namespace detail {
struct PlayerLife {
  Player* player;
};
}  // namespace detail

class PlayerRef {
 public:
  PlayerRef() = default;
  explicit PlayerRef(std::weak_ptr<const detail::PlayerLife> life) : life_(std::move(life)) {}
  Player* get() const {
    auto life = life_.lock();
    return life ? life->player : nullptr;
  }
  explicit operator bool() const { return get() != nullptr; }

 private:
  std::weak_ptr<const detail::PlayerLife> life_;
};

}  // namespace engine
