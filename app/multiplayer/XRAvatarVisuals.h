#pragma once
// What a networked player's avatar shows: a mouth that opens with its voice, its colour,
// the host badge, and on the local user's own avatar the local-only materials and layer.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Event.h"
#include "platform/graphics/MeshRenderer.h"
#include "platform/graphics/SkinnedMeshRenderer.h"
#include "platform/math/Math.h"
#include "platform/render/Material.h"

namespace XRMultiplayer {

class XRINetworkPlayer;

struct LocalPlayerMaterialSwap {
  engine::Ref<engine::SkinnedMeshRenderer> headRend;
  engine::Ref<engine::MeshRenderer> hmdRend, hostRend;
  std::vector<engine::Ref<engine::MeshRenderer>> hands;
  std::vector<std::shared_ptr<engine::Material>> headMaterials, hmdMaterials;
  std::shared_ptr<engine::Material> hostMaterial, handMaterial;

  void SwapMaterials();
};

class XRAvatarVisuals : public engine::Behaviour {
 public:
  // The layer the scene's cameras call "Mirror": the user's own head is drawn only there.
  static constexpr int kMirrorLayer = 9;
  static constexpr int kColorMaterialSlot = 2;

  std::vector<engine::Ref<engine::MeshRenderer>> m_HeadRends;
  engine::Ref<engine::SkinnedMeshRenderer> m_headRend;
  engine::Ref<engine::GameObject> m_HostVisuals;
  bool m_ShowHostVisuals = true;
  LocalPlayerMaterialSwap m_LocalPlayerMaterialSwap;

  XRINetworkPlayer* networkPlayer() const;

  virtual void UpdateMouth();
  virtual void PlayerSpawnedLocal();
  virtual void PlayerSpawnedAll();
  virtual void SetPlayerColor(const engine::Color& newColor);
  virtual void HostUpdated(std::uint64_t newHostId);

 protected:
  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void Update() override;

 private:
  std::uint64_t OwnerId() const;

  engine::Ref<XRINetworkPlayer> m_NetworkPlayer;
  engine::Ref<engine::Behaviour> m_GameManager;
  bool m_HostPending = false;
  engine::ScopedConnection m_LocalSub, m_AllSub, m_ColorSub, m_HostSub;
};

}  // namespace XRMultiplayer
