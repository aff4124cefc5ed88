#pragma once
// A JSON picture of a player's objects, for scripts and acceptance checks.
#include <filesystem>
#include <string>

namespace engine {
class Player;
}

namespace tarvel_player {

std::string DumpScene(engine::Player& player);
bool WriteDump(engine::Player& player, const std::filesystem::path& file, std::string* error);

}  // namespace tarvel_player
