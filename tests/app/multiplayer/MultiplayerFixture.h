/*
 * Runs several complete app instances side by side in one test process, joined by a shared network
 * hub and shared session and voice services. Add builds and boots an instance and starts recording
 * its toasts and connection failures; the other helpers enter an app's scope through In and read
 * its managers. Singletons belong to the current player, so code that touches one has to run
 * inside the right app's scope.
 */
#pragma once
// Several app instances in one process on one hub, sharing one session and voice service.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/multiplayer/NetworkManagerVRMultiplayer.h"
#include "app/multiplayer/PlayerHudNotification.h"
#include "app/multiplayer/XRINetworkGameManager.h"
#include "app/multiplayer/XRINetworkPlayer.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/services/Permissions.h"
#include "platform/services/SessionService.h"
#include "platform/services/VoiceService.h"
#include "tests/support/SteppedApps.h"
#include "tests/support/TestPlayer.h"

namespace mp_testing {

// One running instance with the messages it has shown, in order; tests look for exact texts in
// these lists.
struct App {
  std::unique_ptr<engine::Player> player;
  std::vector<std::string> toasts;
  std::vector<std::string> failures;
};

class MultiplayerTest : public ::testing::Test, public testing_support::SteppedApps<App> {
 protected:
  // These three are made anew for each test, so no session, connection or injected failure carries
  // over.
  std::shared_ptr<engine::net::NetworkHub> hub = engine::net::NetworkHub::Create();
  std::shared_ptr<engine::services::SessionService> sessions = engine::services::SessionService::Create();
  std::shared_ptr<engine::services::VoiceService> voice = engine::services::VoiceService::Create();

  App& Add(const std::string& name, std::vector<std::string> args = {}, bool micGranted = true,
           std::map<std::string, std::string> settings = {}) {
    auto o = testing_support::TestOptions(name);
    o.settings = std::move(settings);
    o.scenes.emplace_back("Test", [] { XRMultiplayer::PlaceMultiplayerCore(); });
    o.device.commandLineArgs = std::move(args);
    App app;
    app.player = testing_support::MakePlayer(std::move(o));
    // Hub and services are attached before Boot, so the scene's managers find the shared ones when
    // they start.
    engine::net::NetworkHub::Attach(*app.player, hub);
    engine::services::SessionService::Attach(*app.player, sessions);
    engine::services::VoiceService::Attach(*app.player, voice);
    if (micGranted) engine::android::Permissions::For(*app.player).Grant(engine::android::kRecordAudio);
    apps.push_back(std::move(app));
    // Taken only after the move into `apps`. The handlers below and the tests keep this reference,
    // so stored elements must not change their address when another app is added.
    App& a = apps.back();
    a.player->Boot();
    {
      engine::PlayerScope s(*a.player);
      // The instance exists only once Boot has loaded the scene, so messages raised during the
      // boot itself are not recorded.
      XRMultiplayer::PlayerHudNotification::Instance()->onShown.Connect([&a](const std::string& t) { a.toasts.push_back(t); });
      XRMultiplayer::XRINetworkGameManager::Instance()->OnConnectionFailedAction.Connect(
          [&a](const std::string& t) { a.failures.push_back(t); });
    }
    return a;
  }
  XRMultiplayer::ConnectionState State(App& a) {
    return In(a, [] { return XRMultiplayer::XRINetworkGameManager::CurrentConnectionState().Value(); });
  }
  // Direct local-network play: a hosts, b joins a's address. False when either start fails.
  bool ConnectLocally(App& a, App& b) {
    // Both sides become local-only before either one starts to host or join.
    for (App* app : {&a, &b})
      In(*app, [&] { Gm(*app).sessionManager()->m_SessionType = XRMultiplayer::SessionType::LocalOnly; });
    std::string address;
    bool hosted = In(a, [&] {
      bool ok = Gm(a).HostLocalConnection();
      // In local play the room code is the host's address. It is read in the host's scope and
      // handed to the joiner below.
      address = XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode();
      return ok;
    });
    if (!hosted) return false;
    return In(b, [&] {
      engine::net::NetworkManager::Singleton()->connectAddress = address;
      // True means only that the join was started; the caller still has to step frames until the
      // players appear.
      return Gm(b).JoinLocalConnection();
    });
  }
  XRMultiplayer::XRINetworkGameManager& Gm(App& a) {
    return *In(a, [] { return XRMultiplayer::XRINetworkGameManager::Instance(); });
  }
  // Counts the app's own player as well as its copies of remote ones, so two connected apps each
  // see two.
  std::vector<XRMultiplayer::XRINetworkPlayer*> Players(App& a) {
    return In(a, [] { return engine::FindObjectsOfType<XRMultiplayer::XRINetworkPlayer>(); });
  }
  bool Authenticated(App& a) { return State(a) == XRMultiplayer::ConnectionState::Authenticated; }
  // Compares whole strings, so markup such as the bold tags has to be part of the expected text.
  static bool Has(const std::vector<std::string>& v, const std::string& text) {
    return std::find(v.begin(), v.end(), text) != v.end();
  }
};

}  // namespace mp_testing
