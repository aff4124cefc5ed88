/*
 * Forwards each static scene call to the player current at that moment, so no scene state is kept
 * here.
 */
#include "platform/core/Scene.h"

#include "platform/core/Player.h"

namespace engine {

void SceneManager::LoadScene(const std::string& name) { Player::Current().LoadScene(name); }
Scene SceneManager::GetActiveScene() { return Player::Current().activeScene(); }
bool SceneManager::IsSceneInBuild(const std::string& name) { return Player::Current().IsSceneInBuild(name); }
Signal<Scene, LoadSceneMode>& SceneManager::sceneLoaded() { return Player::Current().sceneLoaded(); }

}  // namespace engine
