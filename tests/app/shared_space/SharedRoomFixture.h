#pragma once
// Players of one session, each in a scene with the rig, the multiplayer core and the shared
// room, whose right hand the test moves and grips.
#include <functional>
#include <string>

#include "app/multiplayer/NetworkManagerVRMultiplayer.h"
#include "app/shared_space/NetworkPhysicsInteractable.h"
#include "app/shared_space/SharedRoom.h"
#include "platform/core/Player.h"
#include "platform/netcode/NetworkManager.h"
#include "platform/xr/XRInput.h"
#include "platform/xr/XRRigBuilder.h"
#include "tests/app/AppShaders.h"
#include "tests/app/multiplayer/MultiplayerFixture.h"

namespace room_testing {

using mp_testing::App;

class SharedRoomTest : public mp_testing::MultiplayerTest {
 protected:
  App& AddInRoom(const std::string& name) { return AddInScene(name, [] {}); }
  // A player whose scene holds the rig, the multiplayer core, the shared room and what `more` places.
  App& AddInScene(const std::string& name, std::function<void()> more) {
    auto o = testing_support::TestOptions(name);
    o.scenes.emplace_back("Room", [more = std::move(more)] {
      engine::xr::CreateXRRig();
      XRMultiplayer::PlaceMultiplayerCore();
      XRMultiplayer::PlaceSharedRoom();
      more();
    });
    o.firstScene = "Room";
    testing_support::WithAppShaders(o);
    App app;
    app.player = testing_support::MakePlayer(std::move(o));
    engine::net::NetworkHub::Attach(*app.player, hub);
    engine::services::SessionService::Attach(*app.player, sessions);
    engine::services::VoiceService::Attach(*app.player, voice);
    apps.push_back(std::move(app));
    App& a = apps.back();
    a.player->Boot();
    return a;
  }
  // a creates the session (and so owns the room), b joins it.
  void Connect(App& a, App& b) {
    CreateAndJoin(a, b, [&] { return Prop(b, "Crate").IsSpawned() && Prop(b, "Ball").IsSpawned(); });
  }
  // a creates the session, b joins it; done once `arrived` holds and three frames more.
  void CreateAndJoin(App& a, App& b, const std::function<bool()>& arrived) {
    ASSERT_TRUE(RunUntil([&] { return Authenticated(a) && Authenticated(b); }));
    In(a, [&] { Gm(a).CreateNewLobby("Room1", false, 4); });
    ASSERT_TRUE(RunUntil([&] { return State(a) == XRMultiplayer::ConnectionState::Connected; }));
    std::string code = In(a, [] { return XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode(); });
    In(b, [&] { Gm(b).JoinLobbyByCode(code); });
    ASSERT_TRUE(RunUntil(arrived));
    Frames(3);
  }
  engine::GameObject& Object(App& a, const std::string& path) {
    return *In(a, [&] {
      auto* go = engine::GameObject::Find("NetworkInteractables/" + path);
      EXPECT_NE(go, nullptr) << path;
      return go;
    });
  }
  XRMultiplayer::NetworkPhysicsInteractable& Prop(App& a, const std::string& name) {
    return *Object(a, name).GetComponent<XRMultiplayer::NetworkPhysicsInteractable>();
  }
  engine::net::NetworkObject& Net(App& a, const std::string& name) {
    return *Object(a, name).GetComponent<engine::net::NetworkObject>();
  }
  engine::net::ClientId Id(App& a) {
    return In(a, [] { return engine::net::NetworkManager::Singleton()->LocalClientId(); });
  }
  // The right hand at a world point (the rig stands at the origin), pointing ahead.
  void Hand(App& a, engine::Vector3 world) {
    In(a, [&] {
      engine::xr::XRInputSubsystem::Current().SetPose(engine::xr::XRNode::RightHand, world, engine::Quaternion::identity());
    });
  }
  void Grip(App& a, bool down) {
    In(a, [&] {
      engine::xr::XRInputSubsystem::Current().SetControl(engine::xr::XRNode::RightHand, engine::xr::XRControl::Grip,
                                                         down ? 1.0f : 0.0f);
    });
  }
  void Trigger(App& a, bool down) {
    In(a, [&] {
      engine::xr::XRInputSubsystem::Current().SetControl(engine::xr::XRNode::RightHand, engine::xr::XRControl::Trigger,
                                                         down ? 1.0f : 0.0f);
    });
  }
  engine::Vector3 Position(App& a, const std::string& name) {
    return In(a, [&] { return Object(a, name).transform().position(); });
  }
  bool Held(App& a, const std::string& name) {
    return In(a, [&] { return Prop(a, name).baseInteractable()->isSelected(); });
  }
};

}  // namespace room_testing
