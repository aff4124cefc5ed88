// The framework's own session road over the dev back end's services: players of separate
// service clients meet on the relay, hear each other's voice, and see each other leave.
#include <chrono>
#include <cmath>
#include <thread>

#include "devserver/lib/DevServer.h"
#include "devserver/lib/MultiplayerService.h"
#include "platform/services/SessionService.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

using namespace XRMultiplayer;
using namespace mp_testing;

namespace {

class NetworkSession : public MultiplayerTest {
 protected:
  devserver::DevServer server;
  void SetUp() override { server.Start(); }
  App& AddRemote(const std::string& name) {
    return Add(name, {}, true, {{"services", server.hostUrl()}, {"network", "udp"}});
  }
  bool UntilWall(const std::function<bool()>& pred, const std::function<void()>& each = [] {}) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (pred()) return true;
      each();
      Frames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    return pred();
  }
  XRINetworkPlayer* Other(App& a) {
    for (auto* p : Players(a))
      if (!p->IsLocalPlayer()) return p;
    return nullptr;
  }
};

}  // namespace

TEST_F(NetworkSession, MeetHearAndLeaveThroughTheDevBackEnd) {
  App& a = AddRemote("ann");
  App& b = AddRemote("bob");
  ASSERT_TRUE(UntilWall([&] { return Authenticated(a) && Authenticated(b); }));
  In(a, [] {
    EXPECT_TRUE(engine::services::SessionClient::Current().remote());
    XRINetworkGameManager::LocalPlayerName().set_Value("Ann");
    XRINetworkGameManager::LocalPlayerColor().set_Value(engine::Color(1, 0, 0, 1));
  });
  In(b, [] { XRINetworkGameManager::LocalPlayerName().set_Value("Bob"); });
  In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
  ASSERT_TRUE(UntilWall([&] { return State(a) == ConnectionState::Connected; }));
  std::string code = In(a, [] { return XRINetworkGameManager::ConnectedRoomCode(); });
  In(b, [&] { Gm(b).JoinLobbyByCode(code); });
  ASSERT_TRUE(UntilWall([&] { return Players(a).size() == 2 && Players(b).size() == 2 && Other(b) && Other(b)->playerName() == "Ann"; }));
  EXPECT_EQ(Other(b)->playerColor(), engine::Color(1, 0, 0, 1));
  EXPECT_TRUE(UntilWall([&] { return Has(a.toasts, "<b>Bob</b> joined") && Has(b.toasts, "<b>Ann</b> joined"); }));

  // Both join the session's voice channel; Ann speaks, and Bob's copy of her player shows it.
  ASSERT_TRUE(UntilWall([&] { return Has(a.toasts, "Joined Voice Chat") && Has(b.toasts, "Joined Voice Chat"); }));
  double phase = 0;
  auto speak = [&] {
    std::vector<float> block(667);
    for (float& s : block) {
      s = 0.3f * static_cast<float>(std::sin(phase));
      phase += 2 * 3.14159265 * 300 / 48000;
    }
    engine::android::Microphone::For(*a.player).Feed(block);
  };
  EXPECT_TRUE(UntilWall([&] { return Other(b) && Other(b)->playerVoiceAmp() > 0.05f; }, speak));
  EXPECT_LT(Other(a)->playerVoiceAmp(), 0.01f);  // Bob says nothing

  // Bob leaves: Ann sees his player go and the leave toast, and his seat is free again.
  In(b, [&] { Gm(b).Disconnect(); });
  EXPECT_TRUE(UntilWall([&] { return Players(a).size() == 1 && Has(a.toasts, "<b>Bob</b> left"); }));
  auto* session = In(a, [&] { return Gm(a).sessionManager()->currentSession().get(); });
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(UntilWall([&] { return server.multiplayer().Members(session->id()).size() == 1; }));
}
