#pragma once
// The parts every mini-game station of the lobby shares, built as scene objects: the
// networked station object with its manager, the scoreboard (rows, state and record lines,
// title, the Join/Leave button), the ready pad, the teleport points, the barrier in front of
// the play area and the teleport areas inside it. A game adds its own component and props.
#include <string>

#include "platform/core/GameObject.h"
#include "platform/graphics/Primitive.h"
#include "platform/math/Math.h"

namespace XRMultiplayer::MiniGames {

class MiniGameManager;

struct Station {
  engine::GameObject* root = nullptr;   // the station object: network object, manager, game
  MiniGameManager* manager = nullptr;
  engine::GameObject* playArea = nullptr;  // where the game's props go (station space)
};

// A station at a place in the lobby, turned `yaw` degrees; the play area lies ahead of its
// ready pad along the station's forward, bystanders stand behind the barrier.
Station BuildStation(const std::string& name, engine::Vector3 position, float yaw);
// The how-to beside the scoreboard.
void SetStationHowTo(const Station& station, const std::string& text);

// A solid shape under a parent, coloured, with or without its collider.
engine::GameObject* StationPart(engine::PrimitiveType type, const std::string& name, engine::GameObject& parent,
                                engine::Vector3 position, engine::Vector3 scale, engine::Color color, bool solid);

}  // namespace XRMultiplayer::MiniGames
