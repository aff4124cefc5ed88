#pragma once
// Keeps pointing at world-space UI working in "Login" and "XRPlayground": the XR UI input
// module on the event system, tracked-device raycasters and the head camera on world-space
// canvases, every ray and near-far interactor ready for UI with one shared hover reticle,
// and, while the lobby board is up, the lobby room's colliders switched off so rays reach
// the board. One per process, on an object kept across scene loads.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Scene.h"

namespace engine {
class Collider;
namespace xr {
class XRRayInteractor;
class NearFarInteractor;
class XRInteractorLineVisual;
}  // namespace xr
}  // namespace engine

namespace Tarvel::XR {

class TarvelXrUiBootstrap : public engine::Behaviour {
 public:
  // Start-up hooks: before any scene loads, and once after the first scene has loaded.
  static void ResetStatics();
  static void Boot();
  static void HookSceneLoaded();
  static void OnSceneLoaded(engine::Scene scene, engine::LoadSceneMode mode);
  // Reapplies an existing bootstrap, or creates one, when the active scene is "Login" or
  // "XRPlayground". Reasons: "AfterSceneLoad", "sceneLoaded:" + scene, "lobby Build".
  static void EnsureForActiveScene(const std::string& reason);

  bool _lobbyCollidersDisabled = false;
  std::vector<engine::Ref<engine::Collider>> _disabledColliders;

  // The shared reticle of this process (empty until made).
  static engine::GameObject* SharedReticle();

 protected:
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  void EnsureEventSystem();
  void EnsureCanvasRaycasters();
  // The world canvases given a raycaster, as of one version of the object tree: while the tree
  // stands, they still have it.
  std::uint64_t m_RaycastersTree = ~std::uint64_t{0};
  std::vector<bool> m_HasRaycaster;  // by place in the found canvases
  static void EnsureSharedReticle();
  void ApplyRayMode();
  // The rays, the near-far interactors and their line visuals, each as of one version of the
  // object tree (the rays are set up every frame).
  std::uint64_t m_RaysTree = ~std::uint64_t{0}, m_NearFarsTree = ~std::uint64_t{0};
  std::vector<engine::xr::XRRayInteractor*> m_Rays;
  std::vector<engine::xr::XRInteractorLineVisual*> m_RayLines;
  std::vector<std::uint64_t> m_RayLinesTree;
  std::vector<engine::xr::NearFarInteractor*> m_NearFars;
  std::vector<std::vector<engine::xr::XRInteractorLineVisual*>> m_NearFarLines;
  std::vector<std::uint64_t> m_NearFarLinesTree;
  void DisableLoftCollidersOnce();
  void RestoreLobbyColliders();
};

}  // namespace Tarvel::XR
