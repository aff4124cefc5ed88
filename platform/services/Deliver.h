#pragma once
// Runs a notice on a player's own frame loop, in its next frame (services are shared by
// the players of a process, their notices are not).
#include <functional>

namespace engine {
class Player;
}

namespace engine::services {

void DeliverNextFrame(Player& player, std::function<void()> notice);

}  // namespace engine::services
