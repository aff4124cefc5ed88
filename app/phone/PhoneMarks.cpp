/*
 * Draws each icon from a few filled shapes into a small square pixel buffer and serves it as a
 * registered sprite. DrawInto picks the shapes by name; discs, lines, arcs and rings come down to
 * Stamp, triangles and arrow heads to Tri, and both end in Paint, the one place that turns a pixel
 * white. Get draws and registers a picture only when the current player's cache has none that is
 * still registered, while Draw makes a fresh buffer on every call.
 */
#include "app/phone/PhoneMarks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "platform/core/Player.h"
#include "platform/math/Math.h"
#include "platform/ui/Sprites.h"

namespace Tarvel::XR {

namespace {

constexpr int N = PhoneMarks::Size;
constexpr engine::Color32 kWhite{255, 255, 255, 255};

// Nearest integer, halves to even (nearbyint under the default rounding mode).
int Round(float v) { return static_cast<int>(std::nearbyint(v)); }

// The buffer starts transparent and every shape paints the same opaque white, so shapes may
// overlap and their order does not change the picture.
struct Canvas {
  std::vector<engine::Color32> pixels = std::vector<engine::Color32>(static_cast<std::size_t>(N * N), {0, 0, 0, 0});

  // Points off the square are dropped, so shapes may run past the edge without writing outside the
  // buffer. Pixel (3, 2) lands at index 2 * 48 + 3 = 99.
  void Paint(int x, int y) {
    if (x < 0 || y < 0 || x >= N || y >= N) return;
    pixels[static_cast<std::size_t>(y * N + x)] = kWhite;
  }

  // Compares squared distances, which avoids a root per pixel. A radius of 2 around (24, 24) fills
  // 13 pixels, reaching from 22 to 26 on both axes.
  void Stamp(float cx, float cy, float r) {
    for (int y = 0; y < N; ++y)
      for (int x = 0; x < N; ++x) {
        const float dx = static_cast<float>(x) - cx, dy = static_cast<float>(y) - cy;
        if (dx * dx + dy * dy <= r * r) Paint(x, y);
      }
  }
  void Disc(float cx, float cy, float r) { Stamp(cx, cy, r); }

  void Line(float x0, float y0, float x1, float y1, float r) {
    // One step per pixel of the longer span, and at least one, so a line of no length still leaves
    // a dot and t never divides by zero. From (12, 16) to (24, 34) the spans are 12 and 18, giving
    // 19 stamps.
    const int n = std::max(1, static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))));
    for (int i = 0; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n);
      Stamp(static_cast<float>(Round(x0 + (x1 - x0) * t)), static_cast<float>(Round(y0 + (y1 - y0) * t)), r);
    }
  }

  void Tri(float ax, float ay, float bx, float by, float cx, float cy) {
    // Twice the signed area; its sign depends on the order of the corners, and dividing the
    // weights by it cancels that, so either order fills. For "left" it is 32 * 16 + 16 * 32 =
    // 1024. Corners almost on one line draw nothing, which also keeps the division below sound.
    const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (std::fabs(area) < 0.01f) return;
    auto clampIndex = [](float v) { return std::clamp(static_cast<int>(v), 0, N - 1); };
    const int x0 = clampIndex(std::floor(std::min({ax, bx, cx}))), x1 = clampIndex(std::ceil(std::max({ax, bx, cx})));
    const int y0 = clampIndex(std::floor(std::min({ay, by, cy}))), y1 = clampIndex(std::ceil(std::max({ay, by, cy})));
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const float px = static_cast<float>(x), py = static_cast<float>(y);
        const float wa = ((bx - px) * (cy - py) - (by - py) * (cx - px)) / area;
        const float wb = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) / area;
        const float wc = 1 - wa - wb;
        // The three weights sum to 1 and none is negative inside the triangle. The small allowance
        // keeps edge pixels that rounding would otherwise lose.
        if (wa >= -0.02f && wb >= -0.02f && wc >= -0.02f) Paint(x, y);
      }
  }

  // Angles are in degrees, 0 pointing right and growing counter-clockwise; a start above the end
  // runs clockwise. The curve is 22 straight pieces, so 200 to 20 passes over the top in steps of
  // about 8.2 degrees.
  void Arc(float cx, float cy, float r, float start, float end, bool head) {
    constexpr int kSteps = 22;
    float px = 0, py = 0;
    for (int i = 0; i <= kSteps; ++i) {
      const float a = (start + (end - start) * static_cast<float>(i) / kSteps) * engine::kDeg2Rad;
      const float x = static_cast<float>(Round(cx + r * std::cos(a))), y = static_cast<float>(Round(cy + r * std::sin(a)));
      if (i > 0) Line(px, py, x, y, 2);
      px = x;
      py = y;
    }
    if (!head) return;
    const float a = end * engine::kDeg2Rad;
    const float rx = std::cos(a), ry = std::sin(a);
    // The way the arc runs at its end: counter-clockwise when it climbs in angle.
    const float tx = start <= end ? -ry : ry, ty = start <= end ? rx : -rx;
    // px and py still hold the arc's last point. The tip lies 7 pixels ahead of it along the
    // direction of travel; the base sits 1 pixel behind, reaching 5 to each side along the radius.
    Tri(px + 7 * tx, py + 7 * ty, px - tx + 5 * rx, py - ty + 5 * ry, px - tx - 5 * rx, py - ty - 5 * ry);
  }

  // For the eye's 16 by 9 outline the stamps lie at most about 2.1 pixels apart before rounding,
  // and each reaches 2 pixels either way, so the line closes without gaps.
  void Ring(float cx, float cy, float rx, float ry) {
    for (int i = 0; i <= 48; ++i) {
      const float a = 2 * engine::kPi * static_cast<float>(i) / 48;
      Stamp(static_cast<float>(Round(cx + rx * std::cos(a))), static_cast<float>(Round(cy + ry * std::sin(a))), 2);
    }
  }

  void Eye() {
    Ring(24, 24, 16, 9);
    Disc(24, 24, 4);
  }
};

void DrawInto(Canvas& c, const std::string& name) {
  if (name == "left") {
    c.Tri(6, 24, 38, 8, 38, 40);
  } else if (name == "right") {
    c.Tri(42, 24, 10, 8, 10, 40);
  } else if (name == "up") {
    c.Tri(24, 42, 8, 10, 40, 10);
  } else if (name == "down") {
    c.Tri(24, 6, 8, 38, 40, 38);
  } else if (name == "turnl") {
    c.Arc(26, 22, 14, 200, 20, true);
  } else if (name == "turnr") {
    c.Arc(22, 22, 14, -20, 160, true);
  } else if (name == "lookup") {
    c.Line(12, 16, 24, 34, 2);
    c.Line(24, 34, 36, 16, 2);
  } else if (name == "lookdown") {
    c.Line(12, 32, 24, 14, 2);
    c.Line(24, 14, 36, 32, 2);
  } else if (name == "stand") {
    c.Disc(24, 36, 5);
    c.Line(24, 30, 24, 16, 2);
    c.Line(24, 16, 15, 6, 2);
    c.Line(24, 16, 33, 6, 2);
  } else if (name == "sit") {
    c.Disc(16, 36, 5);
    c.Line(16, 30, 16, 20, 2);
    c.Line(14, 20, 34, 20, 2);
    c.Line(34, 20, 34, 8, 2);
  } else if (name == "rise") {
    c.Tri(24, 44, 12, 28, 36, 28);
    c.Tri(24, 24, 12, 8, 36, 8);
  } else if (name == "drop") {
    c.Tri(24, 4, 12, 20, 36, 20);
    c.Tri(24, 24, 12, 40, 36, 40);
  } else if (name == "panel") {
    c.Line(12, 12, 36, 12, 2);
    c.Line(36, 12, 36, 36, 2);
    c.Line(36, 36, 12, 36, 2);
    c.Line(12, 36, 12, 12, 2);
    c.Disc(24, 24, 3);
  } else if (name == "check") {
    c.Line(10, 24, 20, 12, 3);
    c.Line(20, 12, 40, 36, 3);
  } else if (name == "vol") {
    c.Tri(8, 24, 18, 14, 18, 34);
    c.Line(8, 18, 8, 30, 3);
    c.Arc(22, 24, 10, -55, 55, false);
    c.Arc(22, 24, 16, -48, 48, false);
  } else if (name == "mic") {
    c.Disc(24, 30, 7);
    c.Line(24, 23, 24, 12, 2);
    c.Line(16, 10, 32, 10, 2);
  } else if (name == "eyeoff") {
    c.Line(8, 10, 40, 38, 2);
    c.Eye();
  } else {
    c.Eye();
  }
}

// The icons drawn so far for the player, by name.
struct MarkCache {
  std::map<std::string, std::shared_ptr<engine::Texture2D>> textures;
};

std::string SpriteName(const std::string& name) { return "TQ_PhoneMark_" + name; }

}  // namespace

std::vector<engine::Color32> PhoneMarks::Draw(const std::string& name) {
  Canvas c;
  DrawInto(c, name);
  // The move is written out because a member of a local object is not moved by itself on return;
  // without it the whole buffer would be copied.
  return std::move(c.pixels);
}

std::string PhoneMarks::Get(const std::string& name) {
  MarkCache& cache = engine::Player::Current().Statics<MarkCache>();
  const std::string sprite = SpriteName(name);
  auto found = cache.textures.find(name);
  // A cached icon whose picture is no longer registered is drawn again.
  if (found != cache.textures.end() && engine::ui::Sprites::Find(sprite) == found->second) return sprite;
  auto texture = std::make_shared<engine::Texture2D>(N, N, engine::TextureFormat::RGBA32, false);
  texture->name = sprite;
  texture->filterMode = engine::FilterMode::Bilinear;
  texture->wrapMode = engine::TextureWrapMode::Clamp;
  texture->SetPixels32(Draw(name));
  texture->Apply();
  engine::ui::Sprites::Register(sprite, texture);
  // This must be the same texture that was registered above, since the check at the top compares
  // the two pointers; a different one would be redrawn on every call.
  cache.textures[name] = texture;
  return sprite;
}

}  // namespace Tarvel::XR
