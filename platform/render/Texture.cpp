/*
 * Stores pixel images row by row from the bottom, samples them, and builds their smaller mip
 * levels. Pixel writes pass through Store, which enforces the format's alpha rule, and drop the
 * mip levels; Apply must run again before level can return anything but the full-size image.
 * RenderTexture pairs a colour buffer with one of inverse depths, and ReadPixels copies its
 * colours into a Texture2D.
 */
#include "platform/render/Texture.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace engine {

// The upper bound also keeps the int index arithmetic in Apply in range: 16384 x 16384 is
// 268435456 pixels.
void Texture2D::CheckSize(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxSize || height > kMaxSize)
    throw std::invalid_argument("texture size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is outside 1.." + std::to_string(kMaxSize));
}

Texture2D::Texture2D(int width, int height, TextureFormat format, bool mipChain)
    : width_(width), height_(height), format_(format), mipChain_(mipChain) {
  CheckSize(width, height);
  Reinitialize(width, height, format, mipChain);
}

void Texture2D::Reinitialize(int width, int height, TextureFormat format, bool mipChain) {
  // Checked before any member changes, so a rejected size leaves the texture as it was.
  CheckSize(width, height);
  width_ = width;
  height_ = height;
  format_ = format;
  mipChain_ = mipChain;
  mips_.clear();
  const Color32 empty{0, 0, 0, static_cast<std::uint8_t>(format == TextureFormat::RGB24 ? 255 : 0)};
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), empty);
}

Color32 Texture2D::Store(Color32 c) const {
  if (format_ == TextureFormat::RGB24) c.a = 255;
  return c;
}

// C++ remainders keep the sign of v, so negatives are shifted up: with size 4, -1 gives -1 and
// then 3. Clamp would give 0.
int Texture2D::WrapCoord(int v, int size) const {
  if (wrapMode == TextureWrapMode::Clamp) return std::clamp(v, 0, size - 1);
  int m = v % size;
  return m < 0 ? m + size : m;
}

Color Texture2D::GetPixel(int x, int y) const {
  x = WrapCoord(x, width_);
  y = WrapCoord(y, height_);
  return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)]
      .ToColor();
}

// Texel centres lie at half steps, hence the - 0.5. At width 4, u = 0 gives x = -0.5, so x0 = -1
// and fx = 0.5: Repeat blends texels 3 and 0 equally, while Clamp reads texel 0 twice.
Color Texture2D::GetPixelBilinear(float u, float v) const {
  // Converting a NaN or infinity to int below would be undefined behaviour.
  if (!std::isfinite(u)) u = 0;
  if (!std::isfinite(v)) v = 0;
  if (wrapMode == TextureWrapMode::Repeat) {
    u -= std::floor(u);
    v -= std::floor(v);
  } else {
    u = std::clamp(u, 0.0f, 1.0f);
    v = std::clamp(v, 0.0f, 1.0f);
  }
  float x = u * static_cast<float>(width_) - 0.5f;
  float y = v * static_cast<float>(height_) - 0.5f;
  int x0 = static_cast<int>(std::floor(x));
  int y0 = static_cast<int>(std::floor(y));
  float fx = x - static_cast<float>(x0);
  float fy = y - static_cast<float>(y0);
  Color bottom = Color::Lerp(GetPixel(x0, y0), GetPixel(x0 + 1, y0), fx);
  Color top = Color::Lerp(GetPixel(x0, y0 + 1), GetPixel(x0 + 1, y0 + 1), fx);
  return Color::Lerp(bottom, top, fy);
}

void Texture2D::SetPixel(int x, int y, Color color) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x)] =
      Store(Color32::From(color));
  // The levels were averaged from the old pixels and would no longer match.
  mips_.clear();
}

std::vector<Color> Texture2D::GetPixels() const {
  std::vector<Color> out;
  out.reserve(pixels_.size());
  for (Color32 c : pixels_) out.push_back(c.ToColor());
  return out;
}

bool Texture2D::SetPixels32(std::span<const Color32> pixels) {
  if (pixels.size() != pixels_.size()) return false;
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels_[i] = Store(pixels[i]);
  mips_.clear();
  return true;
}

bool Texture2D::SetPixels(std::span<const Color> pixels) {
  if (pixels.size() != pixels_.size()) return false;
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels_[i] = Store(Color32::From(pixels[i]));
  mips_.clear();
  return true;
}

void Texture2D::Fill(Color32 color) {
  std::fill(pixels_.begin(), pixels_.end(), Store(color));
  mips_.clear();
}

// Averages 2 x 2 blocks, each level from the one before, until 1 x 1: an 8 x 2 texture yields 4 x
// 1, 2 x 1 and 1 x 1. Once a side is 1, the clamped coordinates read the same row or column twice.
void Texture2D::Apply(bool updateMipmaps, bool makeNoLongerReadable) {
  if (makeNoLongerReadable) readable_ = false;
  if (!updateMipmaps || !mipChain_) return;
  mips_.clear();
  int w = width_, h = height_;
  const std::vector<Color32>* src = &pixels_;
  while (w > 1 || h > 1) {
    int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    std::vector<Color32> level(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh));
    for (int y = 0; y < nh; ++y) {
      int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
      for (int x = 0; x < nw; ++x) {
        int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
        const Color32& a = (*src)[static_cast<std::size_t>(y0 * w + x0)];
        const Color32& b = (*src)[static_cast<std::size_t>(y0 * w + x1)];
        const Color32& c = (*src)[static_cast<std::size_t>(y1 * w + x0)];
        const Color32& d = (*src)[static_cast<std::size_t>(y1 * w + x1)];
        // The + 2 rounds to nearest: 0, 0, 1, 1 gives 1, where plain division would give 0.
        auto avg = [](int p, int q, int r, int s) { return static_cast<std::uint8_t>((p + q + r + s + 2) / 4); };
        level[static_cast<std::size_t>(y * nw + x)] = {avg(a.r, b.r, c.r, d.r), avg(a.g, b.g, c.g, d.g),
                                                       avg(a.b, b.b, c.b, d.b), avg(a.a, b.a, c.a, d.a)};
      }
    }
    mips_.push_back(std::move(level));
    // Taken after push_back, since growth of mips_ moves the level vectors and would leave an
    // earlier pointer dangling.
    src = &mips_.back();
    w = nw;
    h = nh;
  }
}

// Indexes past the last level get the smallest one. Sizes are not stored, so the halving here must
// stay the same as in Apply. The texel pointer is borrowed and ends with the next pixel change or
// rebuild.
TextureLevel Texture2D::level(int index) const {
  if (index <= 0 || mips_.empty()) return {width_, height_, pixels_.data()};
  index = std::min(index, static_cast<int>(mips_.size()));
  int w = width_, h = height_;
  for (int i = 0; i < index; ++i) {
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
  }
  return {w, h, mips_[static_cast<std::size_t>(index - 1)].data()};
}

RenderTexture::RenderTexture(int width, int height) : width_(width), height_(height) {
  if (width < 1 || height < 1 || width > Texture2D::kMaxSize || height > Texture2D::kMaxSize)
    throw std::invalid_argument("render texture size " + std::to_string(width) + "x" + std::to_string(height) +
                                " is outside 1.." + std::to_string(Texture2D::kMaxSize));
  std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  color_.assign(n, Color32{0, 0, 0, 0});
  depth_.assign(n, 0.0f);
}

Color32 RenderTexture::GetPixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
  return color_[Index(x, y)];
}

float RenderTexture::GetDepth(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return std::numeric_limits<float>::infinity();
  float inverse = depth_[Index(x, y)];
  // A stored 0.5 reads back as distance 2; the test keeps an empty 0 from being divided by.
  return inverse > 0 ? 1.0f / inverse : std::numeric_limits<float>::infinity();
}

Texture2D RenderTexture::ReadPixels(TextureFormat format) const {
  Texture2D out(width_, height_, format, false);
  // Both images have the same size, so the copy is not refused; RGB24 turns every alpha to 255.
  out.SetPixels32(color_);
  return out;
}

}  // namespace engine
