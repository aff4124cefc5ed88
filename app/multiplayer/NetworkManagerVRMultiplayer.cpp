#include "app/multiplayer/NetworkManagerVRMultiplayer.h"

#include "app/multiplayer/AuthenticationManager.h"
#include "app/multiplayer/PlayerHudNotification.h"
#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/Utils.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "app/multiplayer/WorldCanvas.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/GameObject.h"

namespace XRMultiplayer {

void NetworkManagerVRMultiplayer::Awake() {
  logLevel = m_LogLevel;
  runInBackground = m_RunInBackground;
  config = m_NetworkConfig;
  Utils::s_LogLevel() = m_LogLevel;
  engine::net::NetworkManager::Awake();
}

engine::GameObject* BuildNetworkRoot() {
  auto* netObject = engine::GameObject::Create("NetworkManager");
  auto* nm = netObject->AddComponent<NetworkManagerVRMultiplayer>();
  nm->m_NetworkConfig.playerPrefab = kPlayerTemplateName;
  nm->m_NetworkConfig.prefabs[kPlayerTemplateName] = BuildNetworkPlayerTemplate;
  // The relayed network's UDP transport; the session manager swaps it for local play.
  nm->m_NetworkConfig.transport = engine::Ref<engine::net::UdpTransport>(netObject->AddComponent<engine::net::UdpTransport>());
  // Awake may already have run (outside a scene build): apply the settings again.
  nm->config = nm->m_NetworkConfig;

  auto* root = engine::GameObject::Create("XRI Network Game Manager");
  root->AddComponent<SessionManager>();
  root->AddComponent<AuthenticationManager>();
  root->AddComponent<VoiceChatManager>();
  // The lobby's voice is positional: each player's voice sounds from its head.
  root->AddComponent<XRINetworkGameManager>()->positionalVoiceChat = true;
  return root;
}

void ResetMultiplayerStatics() {
  XRINetworkGameManager::ResetStatics();
  VoiceChatManager::ResetStatics();
}

void PlaceMultiplayerCore() {
  BuildNetworkRoot();
  BuildPlayerHudNotification();
  BuildWorldCanvas();  // after the game manager, which it listens to when enabled
}

}  // namespace XRMultiplayer
