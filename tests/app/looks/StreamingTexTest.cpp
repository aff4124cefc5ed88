/*
 * Checks how pictures reach a texture: from the streaming assets first, then from a resource of
 * the same base name, then not at all. The first test runs on the pictures the app ships and
 * compares size, average colour and log line. The fixture after it builds a small package in a
 * fresh folder, with good, cut-off, junk and misplaced files, and tells by the width of the loaded
 * texture which source was used. The log is part of the contract: each outcome has its own text.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/looks/TarvelStreamingTex.h"
#include "app/looks/TarvelTexturedUnlit.h"
#include "platform/render/ImageCodec.h"
#include "platform/text/Format.h"
#include "tests/support/TestPlayer.h"

namespace {

using engine::Color;
using engine::TextureWrapMode;
using Tarvel::UI::TarvelStreamingTex;
using Tarvel::UI::TarvelTexturedUnlit;

// Average colour over all pixels, with alpha set to 1. The sums are doubles because a 512x256
// picture adds up 131072 values per channel, where a float would begin to lose the small ones.
Color Mean(const engine::Texture2D& t) {
  double r = 0, g = 0, b = 0;
  for (const auto& p : t.GetPixels()) r += p.r, g += p.g, b += p.b;
  const double n = static_cast<double>(t.width()) * t.height();
  return {static_cast<float>(r / n), static_cast<float>(g / n), static_cast<float>(b / n), 1};
}

// The pictures the reception, the intro, the check-in card and the road surfaces load, with the
// size they were made at and the colour they should read as on average.
TEST(ShippedPictures, EachLoadsFromTheStreamingAssets) {
  auto player = testing_support::MakePlayer("pictures");
  engine::PlayerScope scope(*player);
  // The mean is a fingerprint: it catches a wrong or broken picture of the right size without
  // storing pixels.
  struct Case {
    const char* file;
    int width, height;
    Color mean;
  };
  const Case cases[] = {
      {"RxWallCream.jpg", 256, 256, {0.84f, 0.79f, 0.71f}},   {"RxFloorWood.jpg", 256, 256, {0.39f, 0.25f, 0.13f}},
      {"RxCarpetGreen.jpg", 256, 256, {0.11f, 0.33f, 0.25f}}, {"RxDeskOak.jpg", 256, 128, {0.47f, 0.28f, 0.14f}},
      {"RxCeiling.jpg", 256, 256, {0.86f, 0.86f, 0.84f}},     {"RxFeatureWall.jpg", 512, 256, {0.19f, 0.27f, 0.20f}},
      {"RxReceptionist.jpg", 256, 384, {0.42f, 0.53f, 0.48f}}, {"NasaBlueMarble.jpg", 512, 256, {0.36f, 0.43f, 0.48f}},
      {"road-asphalt.jpg", 256, 256, {0.20f, 0.20f, 0.21f}},  {"road-rock.jpg", 256, 256, {0.39f, 0.36f, 0.32f}},
      {"road-dirt.jpg", 256, 256, {0.44f, 0.32f, 0.21f}},     {"road-concrete.jpg", 256, 256, {0.67f, 0.67f, 0.66f}},
      {"TarvelLogo.png", 256, 256, {0.13f, 0.25f, 0.22f}},
  };
  for (const Case& c : cases) {
    auto tex = TarvelStreamingTex::LoadJpg(c.file, TextureWrapMode::Repeat);
    // A picture that does not load ends the test here, as the checks below dereference it; the
    // file name in the message says which one.
    ASSERT_TRUE(tex) << c.file;
    EXPECT_EQ(tex->width(), c.width) << c.file;
    EXPECT_EQ(tex->height(), c.height) << c.file;
    EXPECT_EQ(tex->wrapMode, TextureWrapMode::Repeat);
    EXPECT_EQ(tex->filterMode, engine::FilterMode::Bilinear);
    // The texture is marked as not readable for the app, yet GetPixels still answers here, which
    // Mean depends on.
    EXPECT_FALSE(tex->isReadable());
    EXPECT_FALSE(tex->hasMipChain());
    const Color m = Mean(*tex);
    // 0.05 per channel allows for JPEG loss and small touch-ups but not for another picture.
    EXPECT_NEAR(m.r, c.mean.r, 0.05f) << c.file;
    EXPECT_NEAR(m.g, c.mean.g, 0.05f) << c.file;
    EXPECT_NEAR(m.b, c.mean.b, 0.05f) << c.file;
    // The line carries name and size, for example "RxDeskOak.jpg 256x128".
    EXPECT_TRUE(player->log().Contains(engine::fmt::Format("[Tarvel] APK StreamingAssets OK {0} {1}x{2}", c.file,
                                                           c.width, c.height)));
  }
  // The logo keeps its clear surround; the photos are opaque.
  auto logo = TarvelStreamingTex::LoadJpg("TarvelLogo.png", TextureWrapMode::Clamp);
  EXPECT_EQ(logo->format(), engine::TextureFormat::RGBA32);
  // A corner and the centre are enough to show that the alpha channel came through the decoding.
  EXPECT_EQ(logo->GetPixel(0, 0).a, 0.0f);
  EXPECT_EQ(logo->GetPixel(128, 128).a, 1.0f);

  // The built-in fallbacks the reception and the intro name.
  auto resLogo = TarvelTexturedUnlit::LoadTex({"TarvelLogo"});
  ASSERT_TRUE(resLogo);
  EXPECT_EQ(resLogo->width(), 256);
  // The names are candidates in order of preference. NasaBlueMarble is listed first but EarthGlobe
  // is what comes back, so a name that has no resource is passed over.
  auto globe = TarvelTexturedUnlit::LoadTex({"NasaBlueMarble", "EarthGlobe", "EarthOrbitSplash"});
  ASSERT_TRUE(globe);
  EXPECT_EQ(globe->name, "EarthGlobe");
  EXPECT_EQ(globe->width(), 256);
  EXPECT_EQ(globe->height(), 128);
}

// A package of our own making: what is in its streaming assets and its resources.
struct FallbackTest : ::testing::Test {
  // Declared before the player on purpose: the player's options read this path while it is being
  // constructed.
  std::filesystem::path assets = testing_support::FreshDir("tex-assets");
  std::unique_ptr<engine::Player> player = [this] {
    auto o = testing_support::TestOptions("tex");
    o.assetsDir = assets;
    return testing_support::MakePlayer(std::move(o));
  }();
  engine::PlayerScope scope{*player};

  // Encodes a small picture whose green rises with x and blue with y; at x 8 of 16, a green of 1
  // gives 0.5. The varied pixels also keep the file from shrinking to almost nothing.
  static std::string Png(int w, int h, Color c) {
    engine::Texture2D t(w, h, engine::TextureFormat::RGB24, false);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) t.SetPixel(x, y, Color{c.r, c.g * x / w, c.b * y / h, 1});
    return engine::EncodeToPNG(t);
  }
  // The path is relative to the package root, and missing folders such as "back" are made on the
  // way.
  void Put(const std::string& rel, const std::string& bytes) {
    auto p = assets / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
};

// Runs one table over a package prepared so that every way of failing has a file of its own.
TEST_F(FallbackTest, StreamingPictureThenResourceThenNothing) {
  // The two sources differ in size, so a loaded width of 16 means streaming and 6 means resource.
  const std::string streamed = Png(16, 8, {1, 1, 1, 1});
  const std::string resource = Png(6, 4, {0, 1, 1, 1});
  // Short.png is the first 64 bytes of this picture; were the whole no longer than that, nothing
  // would be cut off.
  ASSERT_GT(streamed.size(), 64u);
  Put("StreamingAssets/Tarvel/Good.png", streamed);
  Put("StreamingAssets/Tarvel/back/slash.png", streamed);
  Put("StreamingAssets/Tarvel/Short.png", streamed.substr(0, 64));
  Put("StreamingAssets/Tarvel/Junk.jpg", std::string(200, 'x'));
  // This file does exist, one folder too high. The "../" case therefore fails because the name is
  // refused, not because there is nothing to find.
  Put("StreamingAssets/Outside.png", streamed);
  // "Good" gets a resource as well, so its width of 16 proves that streaming comes first and not
  // merely that it was the one source.
  for (const char* name : {"Short", "Junk", "Pic", "Good"}) Put(std::string("Resources/") + name + ".png", resource);

  struct Case {
    const char* file;
    int width;             // 0: no texture at all
    const char* warning;   // "" when the streaming read is taken
    const char* info;
  };
  // In the warnings the reader's error text stands between the name and "code=". For Short and
  // Junk it is blank, hence the two spaces: the read itself succeeded with 200 and the content was
  // turned down. A missing file brings its 404 text along.
  const Case cases[] = {
      {"Good.png", 16, "", "[Tarvel] APK StreamingAssets OK Good.png 16x8"},
      {"back\\slash.png", 16, "", "[Tarvel] APK StreamingAssets OK back\\slash.png 16x8"},
      // The first 64 bytes of a good picture: rejected, and the resource takes over.
      {"Short.png", 6, "[Tarvel] APK StreamingAssets Short.png:  code=200 done=True",
       "[Tarvel] Resources fallback Short 6x4"},
      {"Junk.jpg", 6, "[Tarvel] APK StreamingAssets Junk.jpg:  code=200 done=True",
       "[Tarvel] Resources fallback Junk 6x4"},
      // The fallback is named by the base name alone: no folder, no extension.
      {"photos/Pic.jpg", 6, "[Tarvel] APK StreamingAssets photos/Pic.jpg: HTTP/1.1 404 Not Found code=404 done=True",
       "[Tarvel] Resources fallback Pic 6x4"},
      // A name that climbs out of the folder reads nothing, and the fallback finds nothing either.
      {"../Outside.png", 0, "[Tarvel] texture missing entirely: ../Outside.png", ""},
      {"Nowhere.jpg", 0, "[Tarvel] texture missing entirely: Nowhere.jpg", ""},
  };
  for (const Case& c : cases) {
    // Cleared for each case, or a line logged by an earlier file could satisfy or spoil the checks
    // below.
    player->log().Clear();
    auto tex = TarvelStreamingTex::LoadJpg(c.file, TextureWrapMode::Clamp);
    if (c.width == 0) {
      EXPECT_FALSE(tex) << c.file;
    } else {
      ASSERT_TRUE(tex) << c.file;
      EXPECT_EQ(tex->width(), c.width) << c.file;
      EXPECT_EQ(tex->wrapMode, TextureWrapMode::Clamp) << c.file;
      EXPECT_EQ(tex->filterMode, engine::FilterMode::Bilinear) << c.file;
    }
    if (*c.warning) {
      EXPECT_TRUE(player->log().Contains(engine::LogLevel::Warning, c.warning)) << c.file;
    } else {
      // A streaming read that is taken must stay quiet: no warning that starts the app's way.
      EXPECT_FALSE(player->log().Contains(engine::LogLevel::Warning, "[Tarvel]")) << c.file;
    }
    if (*c.info) {
      EXPECT_TRUE(player->log().Contains(c.info)) << c.file;
    }
  }
  // Both kinds of slash end a folder, and just the last dot starts the extension, so "Pic.v2.jpg"
  // gives "Pic.v2".
  EXPECT_EQ(TarvelStreamingTex::BaseName("a\\b/Pic.v2.jpg"), "Pic.v2");
}

}  // namespace
