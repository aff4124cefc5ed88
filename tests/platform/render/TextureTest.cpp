/*
 * Checks textures held in memory and their conversion to and from PNG and JPEG. The texture tests
 * cover pixel access at and beyond the edges, bulk writes, bilinear sampling and the life of mip
 * levels, which Apply builds and a pixel write discards. The codec tests encode a known texture,
 * load the bytes into a target of another size and compare pixels, format and mip chain. A failed
 * load has to leave the target untouched.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/render/ImageCodec.h"
#include "platform/render/Texture.h"

namespace engine {
namespace {

// The span only points into the string, so the string must outlive it; pass a named string, not a
// temporary.
std::span<const std::uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Distinct colour per pixel, so a flip or transpose shows.
Texture2D Gradient(int w, int h, TextureFormat format) {
  // Red follows x and green follows y: at width 5, x = 3 gives 0.6. Alpha alternates between 0.25
  // and 0.75 by column, but is 1 for RGB24, which cannot store it.
  Texture2D t(w, h, format, false);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      t.SetPixel(x, y, {static_cast<float>(x) / static_cast<float>(w), static_cast<float>(y) / static_cast<float>(h),
                        0.5f, format == TextureFormat::RGB24 ? 1.0f : 0.25f + 0.5f * static_cast<float>(x % 2)});
  return t;
}

TEST(TextureTest, PixelAccessFormatsAndWrap) {
  Texture2D rgb(4, 2, TextureFormat::RGB24, false);
  rgb.SetPixel(1, 0, {1, 0, 0, 0.2f});
  EXPECT_EQ(rgb.GetPixel(1, 0), (Color{1, 0, 0, 1})) << "RGB24 has no alpha";
  rgb.SetPixel(9, 9, Color::green());  // ignored
  rgb.wrapMode = TextureWrapMode::Repeat;
  // Repeat wraps 5 to 1 on a width of 4, and 2 to 0 on a height of 2. Negative coordinates wrap
  // upwards, -3 to 1, where a bare C++ % would leave -3.
  EXPECT_EQ(rgb.GetPixel(5, 2), rgb.GetPixel(1, 0));
  EXPECT_EQ(rgb.GetPixel(-3, -2), rgb.GetPixel(1, 0));
  rgb.wrapMode = TextureWrapMode::Clamp;
  EXPECT_EQ(rgb.GetPixel(1, -5), rgb.GetPixel(1, 0));
  EXPECT_EQ(rgb.GetPixel(-1, 0), rgb.GetPixel(0, 0));

  Texture2D rgba(2, 2);
  EXPECT_EQ(rgba.GetPixel(0, 0), Color::clear());
  EXPECT_FALSE(rgba.SetPixels32(std::vector<Color32>(3))) << "wrong count";
  std::vector<Color32> four = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 128}};
  EXPECT_TRUE(rgba.SetPixels32(four));
  EXPECT_EQ(rgba.GetPixels32(), four);
  EXPECT_EQ(rgba.GetPixel(1, 1).a, 128 / 255.0f);

  Texture2D ramp(2, 1);
  // Clamp matters for the second sample. Texel centres lie at 0.25 and 0.75, so 0.5 blends both
  // halves to 0.5, while 0.1 is left of the first centre and would blend in the white texel under
  // Repeat.
  ramp.wrapMode = TextureWrapMode::Clamp;
  ramp.SetPixel(1, 0, Color::white());
  EXPECT_NEAR(ramp.GetPixelBilinear(0.5f, 0.5f).r, 0.5f, 1e-5f);
  EXPECT_EQ(ramp.GetPixelBilinear(0.1f, 0.5f).r, 0.0f);

  EXPECT_THROW(Texture2D(0, 4), std::invalid_argument);
  EXPECT_THROW(Texture2D(4, Texture2D::kMaxSize + 1), std::invalid_argument);
}

TEST(TextureTest, ApplyBuildsMipLevelsAndPixelChangesDropThem) {
  Texture2D t(8, 4);
  // One flat colour survives averaging unchanged, so the 1x1 level can be compared exactly.
  t.Fill({200, 100, 50, 255});
  EXPECT_EQ(t.mipmapCount(), 1);
  t.Apply();
  ASSERT_EQ(t.mipmapCount(), 4);  // 8x4, 4x2, 2x1, 1x1
  TextureLevel last = t.level(3);
  EXPECT_EQ(last.width, 1);
  EXPECT_EQ(last.height, 1);
  EXPECT_EQ(last.texels[0], (Color32{200, 100, 50, 255}));
  t.SetPixel(0, 0, Color::black());
  EXPECT_EQ(t.mipmapCount(), 1) << "stale levels must not be sampled";

  Texture2D flat(8, 8, TextureFormat::RGBA32, false);
  // A texture built without a mip chain stays at one level even after this Apply, which also turns
  // isReadable off.
  flat.Apply(true, true);
  EXPECT_EQ(flat.mipmapCount(), 1);
  EXPECT_FALSE(flat.isReadable());
}

TEST(ImageCodecTest, PngRoundTripKeepsPixelsRowsAndFormat) {
  for (TextureFormat format : {TextureFormat::RGBA32, TextureFormat::RGB24}) {
    Texture2D source = Gradient(5, 3, format);
    std::string png = EncodeToPNG(source);
    ASSERT_GT(png.size(), 8u);
    // The first byte of a PNG signature is not text, so the comparison starts at the second.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    // The target starts with another size, and in the RGBA32 round another format, so matching
    // values must come from the load.
    Texture2D back(2, 2, TextureFormat::RGB24, false);
    std::string error;
    ASSERT_TRUE(LoadImage(back, Bytes(png), &error)) << error;
    EXPECT_EQ(back.width(), 5);
    EXPECT_EQ(back.height(), 3);
    EXPECT_EQ(back.format(), format);
    EXPECT_EQ(back.GetPixels32(), source.GetPixels32());
  }
}

TEST(ImageCodecTest, JpegDecodesToRgbApproximately) {
  Texture2D source(16, 16, TextureFormat::RGB24, false);
  // A flat colour keeps JPEG loss small enough for the tolerance of 4 per channel below.
  source.Fill({40, 160, 220, 255});
  std::string jpg = EncodeToJPG(source, 95);
  ASSERT_FALSE(jpg.empty());
  // The cast is needed because plain char may be signed, and 0xFF would then compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(jpg[0]), 0xFF);
  Texture2D back(2, 2, TextureFormat::RGBA32, true);
  ASSERT_TRUE(LoadImage(back, Bytes(jpg)));
  EXPECT_EQ(back.format(), TextureFormat::RGB24);
  EXPECT_EQ(back.width(), 16);
  EXPECT_GT(back.mipmapCount(), 1) << "a texture with a mip chain keeps it";
  // Rows are 16 wide, so index 136 is the pixel at x = 8, y = 8, in the middle of the image.
  Color32 c = back.GetPixels32()[8 * 16 + 8];
  EXPECT_NEAR(c.r, 40, 4);
  EXPECT_NEAR(c.g, 160, 4);
  EXPECT_NEAR(c.b, 220, 4);
}

TEST(ImageCodecTest, FailedDecodeLeavesTextureAsItWas) {
  std::string png = EncodeToPNG(Gradient(32, 32, TextureFormat::RGBA32));
  // The truncated file is the hardest case: a PNG signature and header take 33 bytes, so 64 bytes
  // still announce a 32x32 image before the data runs out. The target must not be resized on the
  // strength of that header.
  const std::string cases[] = {
      "",
      std::string(200, 'x'),
      png.substr(0, 64),  // a truncated file
  };
  for (const std::string& bytes : cases) {
    Texture2D texture(2, 2, TextureFormat::RGB24, false);
    texture.name = "kept";
    texture.SetPixel(1, 1, Color::red());
    std::vector<Color32> before = texture.GetPixels32();
    std::string error;
    EXPECT_FALSE(LoadImage(texture, Bytes(bytes), &error));
    EXPECT_NE(error.find("image decode failed"), std::string::npos) << error;
    EXPECT_EQ(texture.width(), 2);
    EXPECT_EQ(texture.height(), 2);
    EXPECT_EQ(texture.format(), TextureFormat::RGB24);
    EXPECT_EQ(texture.GetPixels32(), before);
    EXPECT_EQ(texture.name, "kept");
  }
}

}  // namespace
}  // namespace engine
