/*
 * Gives audio tests a player whose clips, scene and settings they choose. A test writes clips into
 * the folders first, then calls Boot, and only after that uses the helpers that go through the
 * player, such as Loop, Until and Now. The two folders belong to the test and not to the player,
 * so a second Boot finds the files of the first run.
 */
#pragma once
// A player with an assets folder of its own, so a test decides which clips exist.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "platform/audio/AudioSource.h"
#include "platform/audio/AudioSystem.h"
#include "platform/audio/WavFile.h"
#include "platform/core/GameObject.h"
#include "platform/storage/AtomicFile.h"
#include "tests/app/AppShaders.h"
#include "tests/support/TestPlayer.h"

struct AppAudioFixture : ::testing::Test {
  std::filesystem::path assets = testing_support::FreshDir("app-assets");
  std::filesystem::path dataDir = testing_support::FreshDir("app-audio-data");
  std::unique_ptr<engine::Player> player;

  // All samples have the same value, so the average level of a clip is known exactly. One second
  // at 8000 Hz gives 8000 samples, or 16000 bytes of 16-bit data after the WAV header.
  static std::string Clip(double seconds, float level, int rate = 8000) {
    std::vector<float> s(static_cast<std::size_t>(seconds * rate), level);
    return engine::EncodeWav16(s, 1, rate);
  }
  void Streaming(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(engine::WriteFileAtomic(assets / "StreamingAssets" / "Tarvel" / (name + ".wav"), bytes));
  }
  void Resource(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(engine::WriteFileAtomic(assets / "Resources" / (name + ".wav"), bytes));
  }
  engine::Player& Boot(std::vector<engine::StartupHook> hooks = {}, const std::string& scene = "Login",
                       std::map<std::string, std::string> settings = {}) {
    auto o = testing_support::TestOptions("app-audio");
    o.assetsDir = assets;
    o.dataDir = dataDir;
    o.scenes.emplace_back(scene, [] {});
    o.firstScene = scene;
    o.startupHooks = std::move(hooks);
    // This appends to the hooks, so it must follow the assignment above, which would otherwise
    // drop the shader hook.
    testing_support::WithAppShaders(o);
    o.settings = std::move(settings);
    player = testing_support::MakePlayer(o);
    player->Boot();
    return *player;
  }
  engine::AudioSource* Loop(const std::string& name, float volume, float level = 1.0f) {
    engine::PlayerScope s(*player);
    auto* src = engine::GameObject::Create(name)->AddComponent<engine::AudioSource>();
    src->playOnAwake = false;
    src->clip = engine::AudioClip::Create(name, std::vector<float>(8000, level), 1, 8000);
    src->loop = true;
    src->volume = volume;
    src->Play();
    return src;
  }
  bool Until(const std::function<bool()>& pred, double seconds = 30) {
    return player->RunUntil(
        [&] {
          engine::PlayerScope s(*player);
          return pred();
        },
        seconds);
  }
  bool LogHas(const std::string& text) { return player->log().Contains(text); }
  double Now() { return player->realtimeSinceStartup(); }
  // Mean absolute sample value between two times in seconds, counted from the first captured
  // sample. The end is cut to what was captured, and an empty range gives 0.
  double Level(double from, double to) {
    const auto& c = engine::AudioSystem::Of(*player).captured();
    auto a = static_cast<std::size_t>(from * engine::AudioSystem::kMixRate);
    auto b = std::min(c.size(), static_cast<std::size_t>(to * engine::AudioSystem::kMixRate));
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += std::fabs(c[i]);
    return b > a ? sum / static_cast<double>(b - a) : 0;
  }
};
