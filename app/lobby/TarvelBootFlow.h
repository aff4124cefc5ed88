#pragma once
// Prepares "XRPlayground" each time it is entered after sign-in: ends the arrival intro, gives the
// event system the XR UI input module, removes the framework's own pre-connection menus and the
// older lobby objects, asks the VR app updater for a check, makes sure the cast publisher and the
// session bridge exist and shows the lobby board; then it settles the look, the removal and the
// board over eight passes and keeps the look and the removal for 90 s more. The removal of the
// framework's menus also runs after every frame while the boot object lives.
// One per entry, on an object "TarvelBootFlow" of the lobby scene (it goes with the scene).
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Routine.h"
#include "platform/core/Scene.h"

namespace engine {
class Camera;
}

namespace Tarvel::UI {

class TarvelBootFlow : public engine::Behaviour {
 public:
  static constexpr const char* ObjectName = "TarvelBootFlow";
  static constexpr const char* LobbyScene = "XRPlayground";

  // Start-up hooks: at registration (the scene-loaded handler, once) and after the first scene.
  static void HookSceneLoaded();
  static void Boot();
  static void OnSceneLoaded(engine::Scene scene, engine::LoadSceneMode mode);
  // The single entry of every path into the lobby scene.
  static void EnsureForActiveScene(const std::string& reason);
  static void WriteBootDiag(const std::string& message);
  static void SuppressDefaultLoftUi();
  // Every object of that exact name that belongs to the lobby scene, inactive ones too.
  static void DestroyExactRoot(const std::string& name);
  static void EnsureXrUi();
  static engine::Camera* ResolveCamera();

 protected:
  void Start() override;
  void LateUpdate() override;

 private:
  engine::Routine SafeRun();
};

}  // namespace Tarvel::UI
