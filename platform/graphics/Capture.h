#pragma once
// Pictures of what the user sees, for scripted runs and checks.
#include <filesystem>
#include <string>

namespace engine {

class Player;
class Camera;

constexpr int kDefaultCaptureWidth = 1280;
constexpr int kDefaultCaptureHeight = 720;

// The camera a capture shows: the main camera, else the first enabled one; null when none.
Camera* CaptureCamera(Player& player);

// Renders that camera into a fresh texture of the size and writes it as an opaque RGB
// PNG (parent folders made, the file replaced whole). The camera's own target is left
// alone. False with the reason in `error` when there is no camera, the size is out of
// range or the file cannot be written.
bool CaptureMainCamera(Player& player, const std::filesystem::path& png, int width, int height,
                       std::string* error = nullptr);

}  // namespace engine
