/*
 * Drives an avatar's look from the events of the XRINetworkPlayer on the same object. Awake finds
 * that player, OnEnable subscribes to its spawn and colour events and to owner promotions, and
 * OnDisable drops the subscriptions. Update opens the mouth from the voice level and, while the
 * session owner is still unknown, keeps retrying the host badge decision. On the local user's
 * avatar the materials are swapped first and the colour is applied afterwards.
 */
#include "app/multiplayer/XRAvatarVisuals.h"

#include "app/multiplayer/Utils.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"
#include "platform/netcode/NetworkManager.h"

namespace XRMultiplayer {

namespace {
// The all-ones id stands for a session owner not named yet.
constexpr std::uint64_t kUnknownOwner = ~std::uint64_t{0};
}  // namespace

// Renderers left unset are skipped. This sets shared materials, so a tint applied earlier to a
// renderer's own copy has to be applied again afterwards.
void LocalPlayerMaterialSwap::SwapMaterials() {
  for (auto& hand : hands)
    if (hand) hand->set_sharedMaterial(handMaterial);
  if (hmdRend) hmdRend->set_sharedMaterials(hmdMaterials);
  if (headRend) headRend->set_sharedMaterials(headMaterials);
  if (hostRend) hostRend->set_sharedMaterial(hostMaterial);
}

XRINetworkPlayer* XRAvatarVisuals::networkPlayer() const { return m_NetworkPlayer.get(); }

void XRAvatarVisuals::Awake() {
  m_NetworkPlayer = engine::Ref(gameObject().GetComponent<XRINetworkPlayer>());
  if (!m_NetworkPlayer) {
    Utils::Log("XRAvatarVisuals needs an XRINetworkPlayer on the same object; disabling itself.", 2);
    // OnEnable tests for the player as well, so it subscribes to nothing when the lookup failed.
    set_enabled(false);
  }
}

void XRAvatarVisuals::OnEnable() {
  if (!m_NetworkPlayer) return;
  engine::Ref<XRAvatarVisuals> self(this);
  m_LocalSub = m_NetworkPlayer->onSpawnedLocal.ConnectScoped([self] {
    if (self) self->PlayerSpawnedLocal();
  });
  m_AllSub = m_NetworkPlayer->onSpawnedAll.ConnectScoped([self] {
    if (self) self->PlayerSpawnedAll();
  });
  m_ColorSub = m_NetworkPlayer->onColorUpdated.ConnectScoped([self](const engine::Color& c) {
    if (self) self->SetPlayerColor(c);
  });
  // Promotions come from the game manager, not the player. Without one, the badge rests on
  // PlayerSpawnedAll alone.
  if (auto* gm = XRINetworkGameManager::Instance()) {
    m_GameManager = engine::Ref(gm);
    m_HostSub = gm->OnSessionOwnerPromoted.ConnectScoped([self](std::uint64_t id) {
      if (self) self->HostUpdated(id);
    });
  }
}

void XRAvatarVisuals::OnDisable() {
  if (m_NetworkPlayer) {
    m_LocalSub.Reset();
    m_AllSub.Reset();
    m_ColorSub.Reset();
  }
  m_HostSub.Reset();
  m_LocalSub.Reset();
  m_AllSub.Reset();
  m_ColorSub.Reset();
}

void XRAvatarVisuals::Update() {
  // Ends the wait once the owner is known. It also ends if the network manager has gone, in which
  // case PlayerSpawnedAll hides the badge.
  if (m_HostPending) {
    auto* nm = engine::net::NetworkManager::Singleton();
    if (!nm || nm->CurrentSessionOwner() != kUnknownOwner) PlayerSpawnedAll();
  }
  UpdateMouth();
}

// A voice level of 0.25 gives weight 75; level 0 gives 100 and level 1 gives 0.
void XRAvatarVisuals::UpdateMouth() {
  if (!m_headRend || !m_NetworkPlayer) return;
  // Blend shape 0 closes the mouth: full weight is silent.
  m_headRend->SetBlendShapeWeight(0, 100.0f - 100.0f * m_NetworkPlayer->playerVoiceAmp());
}

void XRAvatarVisuals::PlayerSpawnedLocal() {
  m_LocalPlayerMaterialSwap.SwapMaterials();
  // The swap brings new shared head materials: the colour goes onto the renderer's own copy.
  if (m_NetworkPlayer) SetPlayerColor(m_NetworkPlayer->playerColor());
  // The head is made of several plain renderers and one skinned renderer, held in separate fields,
  // and both kinds must move to the mirror layer.
  for (auto& r : m_HeadRends) {
    if (!r) continue;
    r->gameObject().layer = kMirrorLayer;
    r->shadowCastingMode = engine::ShadowCastingMode::On;
  }
  if (m_headRend) {
    m_headRend->gameObject().layer = kMirrorLayer;
    m_headRend->shadowCastingMode = engine::ShadowCastingMode::On;
  }
}

// Zero is also returned without a player, so callers test m_NetworkPlayer too; otherwise a missing
// player would match an owner whose id is 0.
std::uint64_t XRAvatarVisuals::OwnerId() const { return m_NetworkPlayer ? m_NetworkPlayer->OwnerClientId() : 0; }

void XRAvatarVisuals::PlayerSpawnedAll() {
  auto* nm = engine::net::NetworkManager::Singleton();
  // The session creator's own player spawns before the service names the owner, and that
  // first naming raises no promotion: decide once the owner is known.
  m_HostPending = nm && nm->CurrentSessionOwner() == kUnknownOwner;
  // Leaves the badge as it was until the owner is known.
  if (m_HostPending) return;
  bool host = nm && m_NetworkPlayer && OwnerId() == nm->CurrentSessionOwner();
  if (m_HostVisuals) m_HostVisuals->SetActive(m_ShowHostVisuals && host);
}

void XRAvatarVisuals::HostUpdated(std::uint64_t newHostId) {
  // The promotion itself names the owner, so the retry in Update is no longer needed.
  m_HostPending = false;
  if (m_HostVisuals) m_HostVisuals->SetActive(m_ShowHostVisuals && m_NetworkPlayer && newHostId == OwnerId());
}

void XRAvatarVisuals::SetPlayerColor(const engine::Color& newColor) {
  if (!m_headRend) return;
  // Avatars share the template's materials: materials() tints the renderer's own copies.
  auto mats = m_headRend->materials();
  // Slot 2 needs at least three materials: a renderer with two is left untinted.
  if (mats.size() <= kColorMaterialSlot || !mats[kColorMaterialSlot]) return;
  mats[kColorMaterialSlot]->SetColor("_BaseColor", newColor);
}

}  // namespace XRMultiplayer
