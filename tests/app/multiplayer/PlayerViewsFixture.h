#pragma once
// Two or three app instances in one shared session, for the views that follow players.
#include <string>
#include <vector>

#include "tests/app/multiplayer/MultiplayerFixture.h"

namespace mp_testing {

class PlayerViewsTest : public MultiplayerTest {
 protected:
  struct Guest {
    App* app;
    std::string name;
  };
  // `host` creates a room of `seats` seats under `hostName`; every guest joins it by code.
  // Returns whether everybody sees everybody.
  bool ConnectAll(App& host, const std::string& hostName, std::vector<Guest> guests, int seats = 8) {
    if (!RunUntil([&] {
          bool all = Authenticated(host);
          for (auto& g : guests) all = all && Authenticated(*g.app);
          return all;
        }))
      return false;
    In(host, [&] { XRMultiplayer::XRINetworkGameManager::LocalPlayerName().set_Value(hostName); });
    for (auto& g : guests) In(*g.app, [&] { XRMultiplayer::XRINetworkGameManager::LocalPlayerName().set_Value(g.name); });
    In(host, [&] { Gm(host).CreateNewLobby("Room1", false, seats); });
    if (!RunUntil([&] { return State(host) == XRMultiplayer::ConnectionState::Connected; })) return false;
    std::string code = In(host, [] { return XRMultiplayer::XRINetworkGameManager::ConnectedRoomCode(); });
    std::size_t total = guests.size() + 1;
    for (auto& g : guests) {
      In(*g.app, [&] { Gm(*g.app).JoinLobbyByCode(code); });
      if (!RunUntil([&] { return State(*g.app) == XRMultiplayer::ConnectionState::Connected; })) return false;
    }
    bool seen = RunUntil([&] {
      bool all = Players(host).size() == total;
      for (auto& g : guests) all = all && Players(*g.app).size() == total;
      return all;
    });
    Frames(3);
    return seen;
  }
  // The copy of the player named `name` on `app`, or none.
  XRMultiplayer::XRINetworkPlayer* PlayerNamed(App& app, const std::string& name) {
    for (auto* p : Players(app))
      if (p->playerName() == name) return p;
    return nullptr;
  }
};

}  // namespace mp_testing
