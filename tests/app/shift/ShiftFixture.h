#pragma once
// A lobby-like scene for the work shift: a head camera, the session bridge and the evidence hook,
// against a real dev back end on loopback, on the simulated clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/session/TarvelSessionBridge.h"
#include "app/shift/TarvelEvidenceHook.h"
#include "app/shift/TarvelShift.h"
#include "platform/core/GameObject.h"
#include "platform/graphics/Camera.h"
#include "platform/ui/Button.h"
#include "platform/ui/Text.h"
#include "tests/app/session/SessionFixture.h"

struct ShiftFixture : SessionFixture {
  using TarvelShift = Tarvel::Media::TarvelShift;
  std::unique_ptr<engine::Player> player;
  engine::Ref<Tarvel::Net::TarvelSessionBridge> bridge;
  engine::Ref<Tarvel::Evidence::TarvelEvidenceHook> hook;

  // `settleSeconds` bounds how long a reply may hold a frame; tests of overlapping replies make
  // it short so that frames run on while a delayed reply is out.
  void Build(bool withHook = true, const std::string& role = "", double settleSeconds = 5) {
    auto o = testing_support::TestOptions("shift");
    o.settings["backend_host"] = server.hostUrl();
    o.settleBoundSeconds = settleSeconds;
    player = testing_support::MakePlayer(std::move(o));
    player->Boot();
    SignIn(*player);
    engine::PlayerScope s(*player);
    if (!role.empty())
      Tarvel::Auth::AuthSession::Store(Tarvel::Auth::AuthSession::SyncToken(), Tarvel::Auth::AuthSession::ClientId(),
                                       "Dev Learner", role);
    engine::GameObject* cam = engine::GameObject::Create("Main Camera");
    cam->tag = "MainCamera";
    cam->transform().set_position({0, 1.6f, 0});
    cam->AddComponent<engine::Camera>();
    bridge = engine::Ref<Tarvel::Net::TarvelSessionBridge>(
        engine::GameObject::Create("TarvelSessionBridge")->AddComponent<Tarvel::Net::TarvelSessionBridge>());
    if (withHook)
      hook = engine::Ref<Tarvel::Evidence::TarvelEvidenceHook>(
          engine::GameObject::Create("TarvelEvidenceHook")->AddComponent<Tarvel::Evidence::TarvelEvidenceHook>());
    player->RunFrames(2);
  }

  // Waits for what the back end answers: in wall time too (at most 30 s), since the simulated
  // clock outruns a loaded machine.
  bool RunUntilServer(const std::function<bool()>& done, double seconds) {
    return testing_support::RunUntilAlsoWall(*player, done, seconds, std::min(seconds, 30.0));
  }

  TarvelShift* Shift() {
    engine::PlayerScope s(*player);
    return TarvelShift::Live();
  }

  void TimeScale(double scale) {
    engine::PlayerScope s(*player);
    engine::Time::set_timeScale(scale);
  }

  // The one card on show, or null.
  engine::GameObject* Card() {
    TarvelShift* shift = Shift();
    if (!shift) return nullptr;
    auto cards = shift->cards();
    EXPECT_LE(cards.size(), 1u);
    return cards.empty() ? nullptr : cards.front();
  }
  static std::string TextOf(engine::GameObject* root, const std::string& path) {
    if (!root) return "<no card>";
    engine::Transform* t = root->transform().Find(path);
    auto* text = t ? t->gameObject().GetComponent<engine::ui::Text>() : nullptr;
    return text ? text->text : "<no text " + path + ">";
  }
  std::string CardTitle() { return TextOf(Card(), "Title"); }
  std::string ClockText() {
    engine::PlayerScope s(*player);
    return Shift() ? Shift()->ClockText() : "<no shift>";
  }

  // Presses the card's Done button as a click would, then lets the press settle.
  void PressDone(int settleFrames = 3) {
    engine::GameObject* card = Card();
    ASSERT_NE(card, nullptr);
    {
      engine::PlayerScope s(*player);
      auto* button = card->GetComponentInChildren<engine::ui::Button>();
      ASSERT_NE(button, nullptr);
      button->Click();
    }
    RunUntilServer([&] { return !Shift() || !Shift()->posting(); }, 30);
    player->RunFrames(settleFrames);
  }

  void BeginLocal(const std::string& configJson) {
    auto config = engine::json::Parse<Tarvel::Net::TqSceneConfig>(configJson);
    engine::PlayerScope s(*player);
    TarvelShift::Ensure()->BeginLocal(config ? &*config : nullptr);
  }

  void Apply(const std::string& stateJson) {
    auto state = engine::json::Parse<Tarvel::Evidence::TqShiftState>(stateJson);
    engine::PlayerScope s(*player);
    TarvelShift::Ensure()->ApplyServer(state);
  }

  // Steps until the shift has worked `seconds`, or the time-out (player seconds) passes.
  bool RunUntilWorked(double seconds, double timeout = 20000) {
    return RunUntilServer([&] { return Shift() && Shift()->worked() >= seconds; }, timeout);
  }

  std::vector<std::string> EventBodies() {
    std::vector<std::string> out;
    for (auto& r : RequestsTo("/events")) out.push_back(r.body);
    return out;
  }
  // Live objects whose names begin with `prefix`.
  int Named(const std::string& prefix) {
    int n = 0;
    for (auto* go : player->AllObjects(true))
      if (go->name().rfind(prefix, 0) == 0) ++n;
    return n;
  }

  // Steps frames for `seconds` of wall time, so that a reply the server holds back can land.
  void RunWall(double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      player->Step();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // Opens the evidence attempt as a presence event of a hosted workplace would.
  std::string OpenAttempt(const std::string& scenario = "demo-dorvat-360-trench") {
    auto join = engine::json::Parse<Tarvel::Net::TqSessionJoinResponse>(
        R"({"success":true,"mode":"dynamic","session":{"room_code":"AB12CD"},"scene_config":{"scenario_id":")" +
        scenario + R"("}})");
    bridge->LastJoin = std::make_shared<const Tarvel::Net::TqSessionJoinResponse>(*join);
    {
      engine::PlayerScope s(*player);
      SessionFixture::Await(*player, hook->OpenFromJoinAsync());
    }
    return hook->ActiveAttemptId();
  }

  std::size_t Played(const std::string& clip) { return player->log().Count("[Tarvel Narration] playing " + clip + " "); }
};
