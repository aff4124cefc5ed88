/*
 * Starts a dev server for each test and makes engine players whose backend_host setting points at
 * it. LobbyPlayer goes furthest: it joins a player to a World, boots it, runs SignIn and loads the
 * scene, so several players given the same World share one network, session and voice service.
 * RequestsTo and Header then read back what the server recorded.
 */
#pragma once
// Players signed in for real against an in-process dev back end, on the simulated clock.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/signin/AuthSession.h"
#include "app/signin/TarvelApiClient.h"
#include "devserver/lib/DevServer.h"
#include "platform/netcode/NetworkHub.h"
#include "platform/services/Permissions.h"
#include "platform/services/SessionService.h"
#include "platform/services/VoiceService.h"
#include "platform/core/Player.h"
#include "tests/support/Await.h"
#include "tests/support/TestPlayer.h"

struct SessionFixture : ::testing::Test {
  devserver::DevServer server{[] {
    // No step in this fixture approves the device code, yet SignIn expects "approved" from its
    // single poll call.
    devserver::Options o;
    o.autoApprove = 1;
    return o;
  }()};

  // A subclass with its own SetUp has to call this one, or the players find no started server.
  void SetUp() override { server.Start(); }

  // The player is booted but not signed in. An empty dataDir keeps the directory TestOptions
  // chose; passing one lets a second player start on the data of an earlier one.
  std::unique_ptr<engine::Player> MakePlayer(const std::string& tag, std::filesystem::path dataDir = {}) {
    auto o = testing_support::TestOptions(tag);
    if (!dataDir.empty()) o.dataDir = dataDir;
    o.settings["backend_host"] = server.hostUrl();
    auto p = testing_support::MakePlayer(std::move(o));
    p->Boot();
    return p;
  }

  template <class T>
  static T Await(engine::Player& p, engine::Task<T> task, double seconds = 60) {
    return testing_support::Await(p, std::move(task), seconds);
  }

  // The error text a task ended with, "" when it succeeded.
  template <class T>
  static std::string ErrorOf(engine::Player& p, engine::Task<T> task, double seconds = 60) {
    // EXPECT, because ASSERT cannot return from a function with a result. A timeout therefore
    // fails the test even though "" may come back.
    EXPECT_TRUE(testing_support::RunUntilDone(p, task, seconds));
    try {
      if (task.error()) std::rethrow_exception(task.error());
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  // Runs the device-code sign-in against the server and stores the identity it gives.
  void SignIn(engine::Player& p, const std::string& displayName = "Dev Learner") {
    // AuthSession::Store takes no player, so this scope must stay open until the identity is
    // stored.
    engine::PlayerScope s(p);
    Tarvel::Auth::TarvelApiClient api;
    auto start = Await(p, api.StartDeviceAuthAsync());
    // A failed ASSERT leaves only SignIn; the caller carries on with a player that has no stored
    // identity.
    ASSERT_TRUE(start);
    auto poll = Await(p, api.PollDeviceAuthAsync(start->device_code));
    ASSERT_TRUE(poll);
    ASSERT_EQ(poll->status, "approved");
    Tarvel::Auth::AuthSession::Store(poll->sync_token, poll->client_id, displayName, poll->role);
  }

  // A signed-in player of one in-process network, session and voice world, in the scene "Lobby"
  // that `place` builds, stepped until `ready` holds (at most 5 s) and one frame more.
  struct World {
    std::shared_ptr<engine::net::NetworkHub> hub = engine::net::NetworkHub::Create();
    std::shared_ptr<engine::services::SessionService> sessions = engine::services::SessionService::Create();
    std::shared_ptr<engine::services::VoiceService> voice = engine::services::VoiceService::Create();
  };
  std::unique_ptr<engine::Player> LobbyPlayer(World& world, const std::string& name, std::function<void()> place,
                                              const std::function<bool()>& ready) {
    auto o = testing_support::TestOptions(name);
    o.settings["backend_host"] = server.hostUrl();
    o.scenes.emplace_back("Lobby", std::move(place));
    auto p = testing_support::MakePlayer(std::move(o));
    engine::net::NetworkHub::Attach(*p, world.hub);
    engine::services::SessionService::Attach(*p, world.sessions);
    engine::services::VoiceService::Attach(*p, world.voice);
    engine::android::Permissions::For(*p).Grant(engine::android::kRecordAudio);
    p->Boot();
    // Signing in before the scene loads means the components that `place` creates start with the
    // identity already stored.
    SignIn(*p, name);
    {
      engine::PlayerScope s(*p);
      p->LoadScene("Lobby");
    }
    // The result is dropped, so a `ready` that never holds does not fail here; the test has to
    // check for itself.
    p->RunUntil(ready, 5);
    p->Step();
    return p;
  }

  // Matches any part of the path, so "/end" also picks up longer paths containing it. The copies
  // keep the server's order.
  std::vector<devserver::RecordedRequest> RequestsTo(const std::string& pathPart) {
    std::vector<devserver::RecordedRequest> out;
    for (auto& r : server.Requests())
      if (r.path.find(pathPart) != std::string::npos) out.push_back(r);
    return out;
  }

  // The name must match in case too, and "" means either a missing or an empty header.
  static std::string Header(const devserver::RecordedRequest& r, const std::string& name) {
    for (auto& [k, v] : r.headers)
      if (k == name) return v;
    return "";
  }
};
