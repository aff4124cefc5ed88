// The launch intent's workplace code is joined through the session bridge once, only after
// sign-in, and not over a join the bridge already holds.
#include <gtest/gtest.h>

#include "app/session/TarvelSessionBridge.h"
#include "app/signin/AuthSession.h"
#include "devserver/lib/DevServer.h"
#include "tests/app/phone/PhoneFixture.h"

using namespace engine;
using phone_test::PhoneFixture;
using Tarvel::Auth::AuthSession;
using Tarvel::Net::TarvelSessionBridge;

namespace {

// Rooms that hold a session bridge, as the lobby scene does.
SceneBuilder Lobby(Vector3 origin = {}) {
  return [origin] {
    phone_test::Room(origin)();
    GameObject::Create("TarvelSessionBridge")->AddComponent<TarvelSessionBridge>();
  };
}

struct PhoneLaunchJoin : PhoneFixture {
  devserver::DevServer server{devserver::Options{.autoApprove = 1}};
  const std::string joining = "[Tarvel Session] Joining workplace QX7K2M\xE2\x80\xA6";

  void SetUp() override { server.Start(); }
  void StartWith(std::map<std::string, std::string> extras) {
    phone_test::Device device;
    device.extras = std::move(extras);
    Start(device, [this](PlayerOptions& o) {
      o.settings["backend_host"] = server.hostUrl();
      o.scenes.emplace_back("Lobby", Lobby());
      o.scenes.emplace_back("Lobby2", Lobby({0, 0, 4}));
    });
  }
  TarvelSessionBridge* Bridge() {
    PlayerScope s(*p);
    return FindObjectOfType<TarvelSessionBridge>();
  }
};

TEST_F(PhoneLaunchJoin, TheCodeIsJoinedOnceAfterSignInAndNotAgainAfterASceneLoad) {
  StartWith({{"room_code", "qx7k2m"}});
  Frames(30);
  EXPECT_EQ(p->log().Count(joining), 0u) << "nobody is signed in yet";
  {
    PlayerScope s(*p);
    AuthSession::Store("token-not-known-here", "c-1", "Pia", "");
  }
  Frames(30);
  EXPECT_EQ(p->log().Count(joining), 1u);
  // The back end does not know the token: the join fails, and is not tried again.
  EXPECT_TRUE(p->RunUntil([&] { return Bridge()->LastStatus.rfind("Join failed", 0) == 0; }, 20)) << Bridge()->LastStatus;
  {
    PlayerScope s(*p);
    SceneManager::LoadScene("Lobby2");
  }
  Frames(30);
  EXPECT_EQ(p->log().Count(joining), 1u) << "the rig joined already";
}

TEST_F(PhoneLaunchJoin, ABridgeThatHoldsAJoinIsLeftAlone) {
  StartWith({{"room_code", "QX7K2M"}, {"sync_token", "token-abcdefgh"}, {"client_id", "c-1"}});
  {
    PlayerScope s(*p);
    FindObjectOfType<TarvelSessionBridge>()->LastJoin = std::make_shared<const Tarvel::Net::TqSessionJoinResponse>();
  }
  Frames(30);
  EXPECT_EQ(p->log().Count(joining), 0u);
  EXPECT_FALSE(Rig()->_launchJoinSent);
}

}  // namespace
