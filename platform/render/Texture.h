#pragma once
// Textures: CPU-side pixel images that the software renderer samples, and the
// render target it draws into.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/math/Math.h"

namespace engine {

enum class TextureFormat { RGBA32, RGB24 };
enum class TextureWrapMode { Repeat, Clamp };
enum class FilterMode { Point, Bilinear, Trilinear };

enum class HideFlags : std::uint32_t {
  None = 0,
  HideInHierarchy = 1,
  HideInInspector = 2,
  DontSaveInEditor = 4,
  NotEditable = 8,
  DontSaveInBuild = 16,
  DontUnloadUnusedAsset = 32,
  DontSave = 4 | 16 | 32,
  HideAndDontSave = 1 | 4 | 8 | 16 | 32,
};
constexpr HideFlags operator|(HideFlags a, HideFlags b) {
  return static_cast<HideFlags>(static_cast<std::uint32_t>(a) | static_cast<std::uint32_t>(b));
}
constexpr HideFlags operator&(HideFlags a, HideFlags b) {
  return static_cast<HideFlags>(static_cast<std::uint32_t>(a) & static_cast<std::uint32_t>(b));
}
constexpr bool HasAll(HideFlags flags, HideFlags wanted) { return (flags & wanted) == wanted; }

// One level of a texture's pixel pyramid, rows from the bottom up.
struct TextureLevel {
  int width = 0;
  int height = 0;
  const Color32* texels = nullptr;
};

// Pixels are stored as RGBA8 whatever the format; RGB24 keeps alpha at 255.
// Row 0 is the bottom row, as texture coordinate v = 0 is.
class Texture2D {
 public:
  static constexpr int kMaxSize = 16384;

  // Throws std::invalid_argument for a size outside 1..kMaxSize.
  Texture2D(int width, int height, TextureFormat format = TextureFormat::RGBA32, bool mipChain = true);

  std::string name;
  TextureWrapMode wrapMode = TextureWrapMode::Repeat;
  FilterMode filterMode = FilterMode::Bilinear;
  int anisoLevel = 1;
  HideFlags hideFlags = HideFlags::None;

  int width() const { return width_; }
  int height() const { return height_; }
  TextureFormat format() const { return format_; }
  bool hasMipChain() const { return mipChain_; }
  // Levels that Apply built (1 until then, and again after any pixel change).
  int mipmapCount() const { return 1 + static_cast<int>(mips_.size()); }
  // Cleared by Apply(…, makeNoLongerReadable = true); the renderer still samples.
  bool isReadable() const { return readable_; }

  // Coordinates outside the texture follow wrapMode.
  Color GetPixel(int x, int y) const;
  Color GetPixelBilinear(float u, float v) const;
  // Out-of-range writes are ignored.
  void SetPixel(int x, int y, Color color);
  std::vector<Color32> GetPixels32() const { return pixels_; }
  std::vector<Color> GetPixels() const;
  // False (nothing changed) unless the span holds width x height pixels.
  bool SetPixels32(std::span<const Color32> pixels);
  bool SetPixels(std::span<const Color> pixels);
  // Fills with one colour.
  void Fill(Color32 color);

  // Builds the mip levels when the texture has a mip chain.
  void Apply(bool updateMipmaps = true, bool makeNoLongerReadable = false);
  // New size and format; pixels become transparent black (opaque for RGB24).
  void Reinitialize(int width, int height, TextureFormat format, bool mipChain);

  TextureLevel level(int index) const;

 private:
  static void CheckSize(int width, int height);
  Color32 Store(Color32 c) const;
  int WrapCoord(int v, int size) const;

  int width_;
  int height_;
  TextureFormat format_;
  bool mipChain_;
  bool readable_ = true;
  std::vector<Color32> pixels_;
  std::vector<std::vector<Color32>> mips_;  // levels 1..n
};

// A colour and depth buffer the renderer draws into. Rows from the bottom up.
class RenderTexture {
 public:
  // Throws std::invalid_argument for a size outside 1..Texture2D::kMaxSize.
  RenderTexture(int width, int height);

  std::string name;

  int width() const { return width_; }
  int height() const { return height_; }

  // Transparent black outside the buffer.
  Color32 GetPixel(int x, int y) const;
  // View-space distance along the camera's forward; +infinity where nothing was drawn.
  float GetDepth(int x, int y) const;

  std::span<Color32> colorBuffer() { return color_; }
  std::span<const Color32> colorBuffer() const { return color_; }
  // Stores 1 / view depth so that 0 is empty and nearer is larger.
  std::span<float> depthBuffer() { return depth_; }
  std::span<const float> depthBuffer() const { return depth_; }

  // A copy of the colour buffer as a texture of the same size.
  Texture2D ReadPixels(TextureFormat format = TextureFormat::RGBA32) const;

 private:
  std::size_t Index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }
  int width_;
  int height_;
  std::vector<Color32> color_;
  std::vector<float> depth_;
};

}  // namespace engine
