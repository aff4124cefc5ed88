#pragma once
// Scenes of one player: the build list, loading by name at the frame boundary, the loaded event.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/Event.h"

namespace engine {

class GameObject;

struct Scene {
  int handle = 0;
  std::string name;
  bool IsValid() const { return handle != 0; }
  bool operator==(const Scene& o) const { return handle == o.handle; }
};

enum class LoadSceneMode { Single, Additive };

// A scene of the build: a function that places the scene's objects.
using SceneBuilder = std::function<void()>;

class SceneManager {
 public:
  // Calls on the current player.
  static void LoadScene(const std::string& name);
  static Scene GetActiveScene();
  static bool IsSceneInBuild(const std::string& name);
  static Signal<Scene, LoadSceneMode>& sceneLoaded();
};

}  // namespace engine
