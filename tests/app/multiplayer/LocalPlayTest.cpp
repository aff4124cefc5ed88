// Local-network play over UDP through the framework: the session manager's switch to a transport
// that listens on every interface, host and join by address, and the end when the host leaves.
#include <chrono>
#include <thread>

#include "app/multiplayer/SessionManager.h"
#include "app/multiplayer/VoiceChatManager.h"
#include "platform/netcode/NetworkManager.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;

namespace {

class LocalPlayOverUdp : public MultiplayerTest {
 protected:
  App& AddOverUdp(const std::string& name) {
    App& a = Add(name);
    a.player->set_setting("network", "udp");
    return a;
  }
  engine::net::NetworkManager& Nm(App& a) {
    return *In(a, [] { return engine::net::NetworkManager::Singleton(); });
  }
  // The wire runs on wall time: frames step until `pred` holds or a few seconds pass.
  bool UntilWall(const std::function<bool()>& pred) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      Frames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return pred();
  }
};

}  // namespace

TEST_F(LocalPlayOverUdp, HostAndJoinByAddressThenTheHostLeaves) {
  App& a = AddOverUdp("ann");
  App& b = AddOverUdp("bob");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
  In(a, [&] {
    Gm(a).sessionManager()->SwitchToLocalOnly();
    XRINetworkGameManager::LocalPlayerName().set_Value("Ann");
  });
  auto* transport = Nm(a).config.transport.get();
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->listenAddress, "0.0.0.0");  // a host takes every local interface
  In(a, [&] {
    EXPECT_FALSE(Gm(a).GetComponent<VoiceChatManager>()->enabled());
    EXPECT_FALSE(Gm(a).positionalVoiceChat);
  });
  EXPECT_TRUE(a.player->log().Contains("VoiceChatManager is not supported in LocalOnly sessions. Disabling it."));
  transport->listenAddress = "127.0.0.1";  // tests keep to loopback
  transport->port = 0;
  ASSERT_TRUE(In(a, [&] { return Gm(a).HostLocalConnection(); }));
  std::uint16_t port = Nm(a).hostPort();
  ASSERT_GT(port, 0);
  In(a, [&] {
    EXPECT_EQ(XRINetworkGameManager::ConnectedRoomName().Value(), "Local Room");
    EXPECT_EQ(XRINetworkGameManager::ConnectedRoomCode(), Gm(a).GetLocalIPAddress());
  });

  In(b, [&] {
    Gm(b).sessionManager()->SwitchToLocalOnly();
    XRINetworkGameManager::LocalPlayerName().set_Value("Bob");
    engine::net::NetworkManager::Singleton()->connectAddress = "127.0.0.1";
    engine::net::NetworkManager::Singleton()->config.transport->port = port;
  });
  ASSERT_TRUE(In(b, [&] { return Gm(b).JoinLocalConnection(); }));
  ASSERT_TRUE(UntilWall([&] { return Players(a).size() == 2 && Players(b).size() == 2; }));
  EXPECT_TRUE(UntilWall([&] { return Has(a.toasts, "<b>Bob</b> joined") && Has(b.toasts, "<b>Ann</b> joined"); }));
  EXPECT_EQ(State(b), ConnectionState::Connected);
  In(b, [] { EXPECT_EQ(XRINetworkGameManager::ConnectedRoomCode(), "127.0.0.1"); });

  In(a, [&] { Gm(a).LeaveLocalConnection(); });
  ASSERT_TRUE(UntilWall([&] { return Players(b).empty(); }));
  EXPECT_TRUE(Has(b.toasts, "<b>Status:</b> Disconnected"));
  EXPECT_EQ(State(b), ConnectionState::Authenticated);
  EXPECT_EQ(Nm(b).lastStopReason(), "the host left");
}

TEST_F(LocalPlayOverUdp, JoiningAnAddressWhereNobodyHostsEndsDisconnected) {
  App& b = AddOverUdp("bob");
  ASSERT_TRUE(RunUntil([&] { return Authenticated(b); }));
  In(b, [&] {
    Gm(b).sessionManager()->SwitchToLocalOnly();
    auto* nm = engine::net::NetworkManager::Singleton();
    nm->connectAddress = "127.0.0.1";
    nm->config.transport->port = 9;  // nothing answers there
    nm->config.transport->connectTimeoutSeconds = 0.5;
  });
  ASSERT_TRUE(In(b, [&] { return Gm(b).JoinLocalConnection(); }));  // the start is taken; the answer comes later
  // The link gives up after its connect time-out (wall time).
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline && !Has(b.toasts, "<b>Status:</b> Disconnected")) {
    Frames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(Has(b.toasts, "<b>Status:</b> Disconnected"));
  EXPECT_EQ(State(b), ConnectionState::Authenticated);
  EXPECT_FALSE(Nm(b).IsListening());
}
