/*
 * Checks that the shipped sounds decode and are long enough to play. The narrations are read from
 * streaming assets as WAV bytes and decoded here, while the two loops go through the resource
 * loader by bare name.
 */
#include <gtest/gtest.h>

#include "platform/audio/Resources.h"
#include "platform/audio/WavFile.h"
#include "tests/support/TestPlayer.h"

namespace {

// The clips and loops in assets/ decode and are long enough to be played.
TEST(ShippedAudioAssets, EveryNamedClipLoads) {
  auto player = testing_support::MakePlayer("shipped");
  engine::PlayerScope scope(*player);
  for (const char* name :
       {"TarvelWelcomeNarration", "TarvelReceptionNarration", "TarvelLobbyModesNarration",
        "TarvelLobbyDynamicNarration", "TarvelLobbyVodNarration", "TarvelLobbyLiveNarration",
        "TarvelLobbyCastOnNarration", "TarvelLobbyCastOffNarration", "TarvelShiftInductNarration",
        "TarvelShiftShadowNarration", "TarvelShiftPerformNarration", "TarvelShiftProveNarration",
        "TarvelShiftRestNarration", "TarvelShiftRestOverNarration", "TarvelShiftCompleteNarration"}) {
    auto read = engine::StreamingAssets::Read(std::string("Tarvel/") + name + ".wav");
    // An ASSERT ends the whole test, so the names after the first missing clip are not tried in
    // that run.
    ASSERT_TRUE(read.succeeded) << name;
    std::string error;
    auto clip = engine::DecodeWav(read.bytes, name, &error);
    ASSERT_TRUE(clip) << name << ": " << error;
    EXPECT_GT(clip->length(), 1.0f) << name;
  }
  for (const char* name : {"TarvelAmbientSoft", "TarvelAura"}) {
    auto clip = engine::Resources::LoadAudioClip(name);
    ASSERT_TRUE(clip) << name;
    // A loop may last exactly one second; a narration has to be longer than that.
    EXPECT_GE(clip->length(), 1.0f) << name;
  }
}

}  // namespace
