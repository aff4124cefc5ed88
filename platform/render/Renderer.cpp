/*
 * Software renderer that draws a view into a colour and depth buffer. RenderView sorts the items,
 * and AddItem lights their vertices, moves them to view space and passes triangles through
 * ClipAndSetup to Setup, which stores edge functions and attribute planes in a Frame. AddUi
 * appends interface triangles the same way. A raster kernel is then picked for each DrawState, and
 * DrawBand fills strips of rows, possibly on several threads. The Frame is built on one thread and
 * only read while bands are drawn. Triangles name their state by index, so the states and the
 * kernel list must stay in step.
 */
#include "platform/render/Renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace engine {

void ViewParams::SetPose(const Matrix4x4& cameraToWorld) {
  // Columns 1, 2 and 3 supply up, forward and position. Column 0 is not read, so scale or
  // mirroring on the right axis does not affect the pose.
  position = {cameraToWorld.at(0, 3), cameraToWorld.at(1, 3), cameraToWorld.at(2, 3)};
  Vector3 up{cameraToWorld.at(0, 1), cameraToWorld.at(1, 1), cameraToWorld.at(2, 1)};
  Vector3 forward{cameraToWorld.at(0, 2), cameraToWorld.at(1, 2), cameraToWorld.at(2, 2)};
  rotation = Quaternion::LookRotation(forward, up);
}

namespace {

// ---------------------------------------------------------------- sky and light

struct SkyLook {
  Color zenith, horizon, ground;
};

SkyLook SkyLookOf(const Material& sky) {
  Color tint = sky.GetColor("_SkyTint");
  Color groundColor = sky.GetColor("_GroundColor");
  float exposure = std::max(0.0f, sky.GetFloat("_Exposure"));
  // A thickness of 1 gives a haze of 0.5; from 1.6 up it stays at 0.8, so the horizon keeps some
  // of its tint.
  float haze = std::clamp(0.5f * sky.GetFloat("_AtmosphereThickness"), 0.0f, 0.8f);
  SkyLook look;
  // Squaring the tint deepens the zenith the way scattering does.
  look.zenith = Color{tint.r * tint.r, tint.g * tint.g, tint.b * tint.b, 1} * exposure;
  look.horizon = Color::Lerp(tint, Color::white(), haze) * (0.75f * exposure);
  look.ground = groundColor * (0.6f * exposure);
  look.zenith.a = look.horizon.a = look.ground.a = 1;
  return look;
}

Color SkyAt(const SkyLook& look, float y) {
  // y is the height of a unit direction. The square root makes the colour leave the horizon
  // quickly: y = 0.25 is already halfway to the zenith. Below the horizon the ground colour is
  // complete at y = -1/6.
  if (y >= 0) return Color::Lerp(look.horizon, look.zenith, std::sqrt(std::min(y, 1.0f)));
  return Color::Lerp(look.horizon, look.ground, std::min(1.0f, -y * 6.0f));
}

bool IsProceduralSky(const Material* m) {
  return m && m->shader() && m->shader()->kind() == ShaderKind::ProceduralSky;
}

struct Ambient {
  AmbientMode mode;
  Color flat, up, equator, down;
  Color At(Vector3 n) const {
    switch (mode) {
      case AmbientMode::Skybox:
      case AmbientMode::Trilight:
        return n.y >= 0 ? Color::Lerp(equator, up, n.y) : Color::Lerp(equator, down, -n.y);
      default: return flat;
    }
  }
};

// Intensity scales the light in Skybox mode only; the other modes use the colours as set. Skybox
// mode without a procedural sky falls back to flat light, since there is no SkyLook to derive the
// three colours from.
Ambient AmbientOf(const RenderSettings& s) {
  Ambient a{s.ambientMode, s.ambientLight, s.ambientLight, s.ambientEquatorColor, s.ambientGroundColor};
  if (s.ambientMode == AmbientMode::Skybox) {
    if (IsProceduralSky(s.skybox.get())) {
      SkyLook look = SkyLookOf(*s.skybox);
      float k = s.ambientIntensity;
      a.up = Color::Lerp(look.horizon, look.zenith, 0.5f) * k;
      a.equator = look.horizon * k;
      a.down = look.ground * k;
    } else {
      a.mode = AmbientMode::Flat;
      a.flat = s.ambientLight * s.ambientIntensity;
    }
  }
  return a;
}

// ---------------------------------------------------------------- geometry

constexpr int kSubpixel = 16;   // fixed-point steps per pixel
// A triangle a little past the screen edge stays whole, because Setup limits the pixels instead.
// For clipped geometry the guard also keeps projected x between -0.5 and 1.5 times the width.
constexpr float kGuard = 2.0f;  // clip x and y at twice the view's extent

struct ClipVertex {
  float x, y, z;  // view space
  float u, v;
  float r, g, b, a;
};

ClipVertex Mix(const ClipVertex& p, const ClipVertex& q, float t) {
  // Plain linear mixing is right here because the vertices are still in view space, before the
  // perspective divide.
  auto m = [t](float a, float b) { return a + (b - a) * t; };
  return {m(p.x, q.x), m(p.y, q.y), m(p.z, q.z), m(p.u, q.u), m(p.v, q.v),
          m(p.r, q.r), m(p.g, q.g), m(p.b, q.b), m(p.a, q.a)};
}

struct Plane {
  float dx = 0, dy = 0, c = 0;  // value at pixel centre (px, py) = c + dx px + dy py
};

struct DrawState {
  // Levels refer to pixels the textures own, so the textures must stay alive and unchanged until
  // the bands are drawn.
  std::array<TextureLevel, 16> levels{};
  int levelCount = 0;  // 0: untextured
  float baseWidth = 1, baseHeight = 1;
  TextureWrapMode wrap = TextureWrapMode::Repeat;
  FilterMode filter = FilterMode::Bilinear;
  bool varyingColor = false;
  bool blend = false;
  bool depthTest = true;
  Color color = Color::white();  // when not varying
  Color emission{0, 0, 0, 0};
};

struct Triangle {
  int minX, maxX, minY, maxY;
  std::int64_t a[3], b[3], c[3];  // edge i at pixel (px, py): a px + b py + c >= 0 inside
  // The planes hold 1/z and attributes divided by z, which vary linearly on screen where the
  // attributes themselves do not. cw is filled only when the state has varying colour.
  Plane invW, uw, vw, cw[4];
  std::uint32_t state;
};

struct Frame {
  int width, height;
  float xScale, yScale;  // view -> clip
  float nearZ, farZ;
  std::vector<DrawState> states;
  std::vector<Triangle> opaque;
  std::vector<Triangle> blended;
  std::vector<Triangle> ui;  // drawn last, in order
  std::size_t rasterized = 0;
};

// Signed distance of a vertex to clip plane i (inside when >= 0).
float PlaneDistance(const Frame& f, const ClipVertex& v, int i) {
  // View z plays the part of clip w, so a side plane is |x * xScale| <= kGuard * z. At z = 1, x *
  // xScale = -1.5 gives 0.5 in case 2: off screen, yet not clipped. The values are not true
  // lengths, but clipping needs just their signs and ratios.
  switch (i) {
    case 0: return v.z - f.nearZ;
    case 1: return f.farZ - v.z;
    case 2: return kGuard * v.z + v.x * f.xScale;
    case 3: return kGuard * v.z - v.x * f.xScale;
    case 4: return kGuard * v.z + v.y * f.yScale;
    default: return kGuard * v.z - v.y * f.yScale;
  }
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
  // Plain division rounds toward zero and would turn -1 / 16 into 0; this gives -1, as pixel
  // positions left of the origin need.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}

struct Screen {
  std::int64_t x, y;  // fixed point
  float invW;
  const ClipVertex* v;
};

// Turns one clipped, projected triangle into edge functions and attribute planes.
void Setup(Frame& f, Screen p0, Screen p1, Screen p2, CullMode cull, bool flip, std::uint32_t state,
           std::vector<Triangle>& out) {
  std::int64_t area = (p1.x - p0.x) * (p2.y - p0.y) - (p2.x - p0.x) * (p1.y - p0.y);
  // Area is twice the signed area in exact integers. Dropping 0 here also keeps det below from
  // being zero.
  if (area == 0) return;
  // Front faces wind clockwise on screen (negative area with y up).
  bool front = (area < 0) != flip;
  // A mirrored transform reverses the winding on screen, and flip undoes that for the test. This
  // must come before the swap below, which discards the original winding.
  if ((cull == CullMode::Back && !front) || (cull == CullMode::Front && front)) return;
  // From here the corners run counter-clockwise, so the three edge functions are positive inside.
  // Each Screen carries its own vertex pointer, so the attributes move along with the corners.
  if (area < 0) {
    std::swap(p1, p2);
    area = -area;
  }
  Triangle t;
  t.state = state;
  std::int64_t minX = std::min({p0.x, p1.x, p2.x}), maxX = std::max({p0.x, p1.x, p2.x});
  std::int64_t minY = std::min({p0.y, p1.y, p2.y}), maxY = std::max({p0.y, p1.y, p2.y});
  // Pixels whose centres may fall inside.
  t.minX = static_cast<int>(std::max<std::int64_t>(0, FloorDiv(minX - kSubpixel / 2, kSubpixel)));
  // Pixel px has its centre at 16 px + 8. A maxX of 40 gives (40 - 8) / 16 = 2, whose centre is
  // exactly 40. For the minimum, rounding down may take in one pixel too many, which the edge test
  // rejects.
  t.maxX = static_cast<int>(std::min<std::int64_t>(f.width - 1, FloorDiv(maxX - kSubpixel / 2, kSubpixel)));
  t.minY = static_cast<int>(std::max<std::int64_t>(0, FloorDiv(minY - kSubpixel / 2, kSubpixel)));
  t.maxY = static_cast<int>(std::min<std::int64_t>(f.height - 1, FloorDiv(maxY - kSubpixel / 2, kSubpixel)));
  if (t.minX > t.maxX || t.minY > t.maxY) return;

  const Screen* p[3] = {&p0, &p1, &p2};
  for (int i = 0; i < 3; ++i) {
    const Screen& s = *p[i];
    const Screen& e = *p[(i + 1) % 3];
    std::int64_t dx = e.x - s.x, dy = e.y - s.y;
    // Top-left rule: pixels on a shared edge belong to exactly one of its triangles.
    bool topLeft = dy < 0 || (dy == 0 && dx < 0);
    // The edge value is dx * (Y - s.y) - dy * (X - s.x) in fixed-point units. Putting in X = 16 px
    // + 8 and Y = 16 py + 8 yields these three coefficients.
    t.a[i] = -dy * kSubpixel;
    t.b[i] = dx * kSubpixel;
    // The values are integers, so subtracting 1 turns the test >= 0 into > 0. A centre lying
    // exactly on a shared edge then passes for one neighbour and fails for the other.
    t.c[i] = dx * (kSubpixel / 2 - s.y) - dy * (kSubpixel / 2 - s.x) - (topLeft ? 0 : 1);
  }

  float x0 = static_cast<float>(p0.x) / kSubpixel, y0 = static_cast<float>(p0.y) / kSubpixel;
  float e1x = static_cast<float>(p1.x - p0.x) / kSubpixel, e1y = static_cast<float>(p1.y - p0.y) / kSubpixel;
  float e2x = static_cast<float>(p2.x - p0.x) / kSubpixel, e2y = static_cast<float>(p2.y - p0.y) / kSubpixel;
  float det = e1x * e2y - e2x * e1y;
  // Solves for the flat function that takes the values q0, q1 and q2 at the three corners. The
  // last term of c moves the origin to the centre of pixel (0, 0): a value equal to screen x gets
  // dx = 1 and c = 0.5.
  auto plane = [&](float q0, float q1, float q2) {
    Plane pl;
    float d1 = q1 - q0, d2 = q2 - q0;
    pl.dx = (d1 * e2y - d2 * e1y) / det;
    pl.dy = (d2 * e1x - d1 * e2x) / det;
    pl.c = q0 - pl.dx * x0 - pl.dy * y0 + 0.5f * (pl.dx + pl.dy);
    return pl;
  };
  // Attributes are multiplied by 1/z before their planes are built; dividing by the invW plane at
  // a pixel gives the perspective-correct value back.
  float w0 = p0.invW, w1 = p1.invW, w2 = p2.invW;
  t.invW = plane(w0, w1, w2);
  const ClipVertex &a = *p0.v, &b = *p1.v, &c = *p2.v;
  t.uw = plane(a.u * w0, b.u * w1, c.u * w2);
  t.vw = plane(a.v * w0, b.v * w1, c.v * w2);
  // Reads the state by index, so the caller must have pushed it to f.states before the first
  // triangle.
  if (f.states[state].varyingColor) {
    t.cw[0] = plane(a.r * w0, b.r * w1, c.r * w2);
    t.cw[1] = plane(a.g * w0, b.g * w1, c.g * w2);
    t.cw[2] = plane(a.b * w0, b.b * w1, c.b * w2);
    t.cw[3] = plane(a.a * w0, b.a * w1, c.a * w2);
  }
  out.push_back(t);
  ++f.rasterized;
}

Screen Project(const Frame& f, const ClipVertex& v) {
  // Needs z above 0: clipped vertices have passed the near plane, and overlay vertices use z = 1.
  // The result keeps a pointer to v, so v must stay in place until Setup has run.
  float invW = 1.0f / v.z;
  float sx = (v.x * f.xScale * invW + 1.0f) * 0.5f * static_cast<float>(f.width);
  float sy = (v.y * f.yScale * invW + 1.0f) * 0.5f * static_cast<float>(f.height);
  return {std::llround(sx * kSubpixel), std::llround(sy * kSubpixel), invW, &v};
}

void ClipAndSetup(Frame& f, const ClipVertex& a, const ClipVertex& b, const ClipVertex& c, CullMode cull, bool flip,
                  std::uint32_t state, std::vector<Triangle>& out) {
  const ClipVertex* tri[3] = {&a, &b, &c};
  // Comparisons with NaN are false, so a NaN corner would count as inside every plane below and
  // reach the rounding to integers in Project.
  for (const ClipVertex* v : tri)
    if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z)) return;
  int outside[6] = {};
  bool anyOut = false;
  for (int i = 0; i < 6; ++i) {
    for (const ClipVertex* v : tri)
      if (PlaneDistance(f, *v, i) < 0) ++outside[i];
    if (outside[i] == 3) return;  // wholly outside one plane
    anyOut |= outside[i] > 0;
  }
  // The usual case skips the copying, and the Screens point straight at the caller's vertices.
  if (!anyOut) {
    Setup(f, Project(f, a), Project(f, b), Project(f, c), cull, flip, state, out);
    return;
  }
  // Sutherland-Hodgman against each plane that cuts the triangle.
  std::array<ClipVertex, 12> bufA, bufB;
  // Cutting a convex polygon with a plane adds at most one corner, so six planes turn 3 corners
  // into at most 9, which fits the 12 slots.
  int n = 3;
  bufA[0] = a;
  bufA[1] = b;
  bufA[2] = c;
  std::array<ClipVertex, 12>* src = &bufA;
  std::array<ClipVertex, 12>* dst = &bufB;
  for (int i = 0; i < 6 && n > 0; ++i) {
    // If no original corner lies outside this plane, no point cut from the triangle can either.
    if (!outside[i]) continue;
    int m = 0;
    for (int k = 0; k < n; ++k) {
      const ClipVertex& p = (*src)[static_cast<std::size_t>(k)];
      const ClipVertex& q = (*src)[static_cast<std::size_t>((k + 1) % n)];
      float dp = PlaneDistance(f, p, i), dq = PlaneDistance(f, q, i);
      if (dp >= 0) (*dst)[static_cast<std::size_t>(m++)] = p;
      // The signs differ, so dp - dq is not 0 and t falls between 0 and 1: dp = 3 and dq = -1 give
      // t = 0.75. If dp is 0 the new point repeats p, and Setup drops the resulting empty
      // triangle.
      if ((dp >= 0) != (dq >= 0)) (*dst)[static_cast<std::size_t>(m++)] = Mix(p, q, dp / (dp - dq));
    }
    n = m;
    std::swap(src, dst);
  }
  if (n < 3) return;
  std::array<Screen, 12> s;
  for (int k = 0; k < n; ++k) s[static_cast<std::size_t>(k)] = Project(f, (*src)[static_cast<std::size_t>(k)]);
  // A fan from corner 0 keeps the original winding, so culling still works. Each piece that Setup
  // accepts counts as one rasterized triangle.
  for (int k = 1; k + 1 < n; ++k)
    Setup(f, s[0], s[static_cast<std::size_t>(k)], s[static_cast<std::size_t>(k + 1)], cull, flip, state, out);
}

// ---------------------------------------------------------------- sampling

inline float FastLog2(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, 4);
  float e = static_cast<float>(static_cast<int>(bits >> 23) - 127);
  bits = (bits & 0x007FFFFFu) | 0x3F800000u;
  float m;
  std::memcpy(&m, &bits, 4);
  m -= 1.0f;
  // The exponent bits give the whole part and a parabola approximates the rest; it is 0 at m = 0
  // and 1 at m = 1, so there is no jump at powers of two. For x = 3, e = 1 and m = 0.5 give about
  // 1.587, against a true 1.585. x must be positive.
  return e + m * (1.3465f - 0.3465f * m);
}

// NaN reads as 0.
inline std::uint8_t ToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (!(v < 1.0f)) return 255;
  // The checks above keep the cast within range; adding 0.5 rounds to nearest, so 0.5 becomes 128.
  return static_cast<std::uint8_t>(v * 255.0f + 0.5f);
}

// ---------------------------------------------------------------- fog

struct Fog {
  bool on = false;
  FogMode mode = FogMode::Linear;
  float density = 0, start = 0, end = 0, invRange = 0;
  float r = 0, g = 0, b = 0;
  // Share of the surface's own colour left at view depth z.
  float Keep(float z) const {
    // Linear fog from 0 to 300 keeps 0.75 at z = 75. With density 0.01 both exponential modes keep
    // about 0.37 at z = 100, but at z = 200 the plain one keeps 0.14 and the squared one 0.02.
    switch (mode) {
      case FogMode::Linear: return std::clamp((end - z) * invRange, 0.0f, 1.0f);
      case FogMode::Exponential: return std::exp(-density * z);
      default: {
        float d = density * z;
        return std::exp(-d * d);
      }
    }
  }
};

// ---------------------------------------------------------------- rasterizing

struct Band {
  int y0, y1;  // rows [y0, y1)
  // Both pointers start at row 0 of the whole image, not of the band, so rows are indexed by
  // absolute y.
  Color32* color;
  float* depth;
  int width;
};

// The kernel's vector helpers are all inlined, so how a vector would cross a call does not
// matter (the build turns GCC's note on that off for this file).
#define TARVEL_KERNEL_LANES 4
namespace baseline {
#include "platform/render/RasterKernel.inl"
}  // namespace baseline
#undef TARVEL_KERNEL_LANES

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
// The same kernel source is compiled a second time with 8 lanes. The target option covers that
// copy alone, so the rest of the file still runs on processors without AVX2.
#define TARVEL_AVX2_KERNEL 1
#pragma GCC push_options
#pragma GCC target("avx2")
#define TARVEL_KERNEL_LANES 8
namespace avx2 {
#include "platform/render/RasterKernel.inl"
}  // namespace avx2
#undef TARVEL_KERNEL_LANES
#pragma GCC pop_options
#endif

#ifdef TARVEL_AVX2_KERNEL
bool UseAvx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif

using RasterFn = void (*)(const Triangle&, const DrawState&, const Fog&, const Band&);

// Set for the frame being drawn: whether the widest kernel may be used.
thread_local bool wideKernel = true;

// The flags stand for texture, varying colour, blending, fog and depth test, in that order. The
// Pick functions below turn run-time settings into these arguments one at a time, so each
// combination is its own function.
template <bool T, bool V, bool B, bool F, bool D>
RasterFn Kernel() {
#ifdef TARVEL_AVX2_KERNEL
  if (wideKernel && UseAvx2()) return &avx2::Raster<T, V, B, F, D>;
#endif
  return &baseline::Raster<T, V, B, F, D>;
}
template <bool T, bool V, bool B>
RasterFn PickFog(bool fog) {
  // Scene draws are depth tested in every case; only the interface can turn the test off.
  return fog ? Kernel<T, V, B, true, true>() : Kernel<T, V, B, false, true>();
}
template <bool T, bool V>
RasterFn PickBlend(bool blend, bool fog) {
  return blend ? PickFog<T, V, true>(fog) : PickFog<T, V, false>(fog);
}
template <bool T>
RasterFn PickVarying(bool varying, bool blend, bool fog) {
  return varying ? PickBlend<T, true>(blend, fog) : PickBlend<T, false>(blend, fog);
}
RasterFn PickUiRaster(const DrawState& s) {
  // Interface states are blended and vertex-coloured by construction and take no fog, so texture
  // and depth test are the two open choices.
  if (s.levelCount > 0) return s.depthTest ? Kernel<true, true, true, false, true>() : Kernel<true, true, true, false, false>();
  return s.depthTest ? Kernel<false, true, true, false, true>() : Kernel<false, true, true, false, false>();
}
RasterFn PickRaster(const DrawState& s, bool fog) {
  return s.levelCount > 0 ? PickVarying<true>(s.varyingColor, s.blend, fog)
                          : PickVarying<false>(s.varyingColor, s.blend, fog);
}

// ---------------------------------------------------------------- materials

struct Look {
  ShaderKind kind;
  std::shared_ptr<Texture2D> texture;
  Vector2 scale{1, 1}, offset{0, 0};
  Color color = Color::white();
  Color emission{0, 0, 0, 0};
  CullMode cull;
  bool blend;
};

// Combines shader, material and property block into plain values. A block entry overrides the
// material for the texture, colours and culling, while texture scale and offset come from the
// material. The item's material and shader must not be null; RenderView filters those out.
Look LookOf(const DrawItem& item) {
  const Material& m = *item.material;
  const Shader& sh = *m.shader();
  const MaterialPropertyBlock* block = item.properties;
  // The render queue decides blending, which matches how RenderView sorts the items.
  Look look{sh.kind(), nullptr, {1, 1}, {0, 0}, Color::white(), {0, 0, 0, 0}, sh.cull(), m.renderQueue() >= kTransparentQueueStart};
  const std::string& texName = sh.mainTextureProperty();
  if (!texName.empty() && sh.kind() != ShaderKind::UnlitColor && sh.kind() != ShaderKind::VertexColor) {
    auto fromBlock = block ? block->FindTexture(texName) : std::nullopt;
    look.texture = fromBlock ? *fromBlock : m.GetTexture(texName);
    look.scale = m.GetTextureScale(texName);
    look.offset = m.GetTextureOffset(texName);
  }
  const std::string& colorName = sh.mainColorProperty();
  if (!colorName.empty()) {
    auto fromBlock = block ? block->FindVector(colorName) : std::nullopt;
    Vector4 c = fromBlock ? *fromBlock : m.GetVector(colorName);
    look.color = {c.x, c.y, c.z, c.w};
  }
  if (sh.kind() == ShaderKind::Lit && sh.HasProperty("_EmissionColor")) {
    auto fromBlock = block ? block->FindVector("_EmissionColor") : std::nullopt;
    Vector4 e = fromBlock ? *fromBlock : m.GetVector("_EmissionColor");
    look.emission = {e.x, e.y, e.z, 0};
  }
  if (sh.HasProperty("_Cull")) {
    auto fromBlock = block ? block->FindFloat("_Cull") : std::nullopt;
    // The value is stored as a float, hence the rounding: 0 is Off, 1 is Front, and other numbers
    // mean Back.
    int v = static_cast<int>(std::lround(fromBlock ? *fromBlock : m.GetFloat("_Cull")));
    look.cull = v == 0 ? CullMode::Off : v == 1 ? CullMode::Front : CullMode::Back;
  }
  return look;
}

struct Sun {
  float ambient = 1;
  Vector3 toward;  // zero: no sun
  Color color{0, 0, 0, 0};
};

Sun SunOf(const GlobalShaderValues& g) {
  Sun s;
  // The Find calls are used because the Get calls answer zero for an unset name. Here nothing set
  // means ambient 1 and a black sun, so sunlit textures appear at full brightness rather than
  // black.
  s.ambient = g.FindFloat("_TQAmbient").value_or(1.0f);
  Vector4 d = g.FindVector("_TQSunDir").value_or(Vector4{0, 1, 0, 0});
  s.toward = Vector3{d.x, d.y, d.z}.normalized();
  Vector4 c = g.FindVector("_TQSunColor").value_or(Vector4{});
  s.color = {c.x, c.y, c.z, c.w};
  return s;
}

Color LightAt(std::span<const LightItem> lights, Vector3 p, Vector3 n) {
  Color sum{0, 0, 0, 0};
  for (const LightItem& l : lights) {
    Vector3 toLight;
    float atten = l.intensity;
    if (l.type == LightType::Directional) {
      toLight = (-l.direction).normalized();
    } else {
      Vector3 d = l.position - p;
      float dist = d.magnitude();
      // Skipping tiny distances avoids dividing by zero below. A range of 0 also ends here, before
      // x is computed.
      if (dist >= l.range || dist < 1e-6f) continue;
      toLight = d / dist;
      float x = dist / l.range;
      // Falls smoothly to 0 at the edge of the range, so no visible border appears. At half range,
      // x = 0.5 gives 0.75 / 7.25, about 0.10.
      atten *= (1.0f - x * x) / (1.0f + 25.0f * x * x);
      if (l.type == LightType::Spot) {
        float cosOuter = std::cos(0.5f * l.spotAngle * kDeg2Rad);
        float cosAngle = Vector3::Dot(-toLight, l.direction.normalized());
        if (cosAngle <= cosOuter) continue;
        // Brightness reaches full a quarter of the way, in cosine, from the cone's edge to its
        // axis. A 60 degree spot starts at 30 degrees off axis and is full by about 26. The floor
        // of 1e-4 guards a cone of zero width.
        atten *= std::min(1.0f, (cosAngle - cosOuter) / std::max(1e-4f, 1.0f - cosOuter) * 4.0f);
      }
    }
    float lambert = std::max(0.0f, Vector3::Dot(n, toLight));
    sum = sum + l.color * (atten * lambert);
  }
  return sum;
}

struct Affine {
  float m[3][4];
  Vector3 Point(Vector3 p) const {
    return {m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3],
            m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3],
            m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]};
  }
  Vector3 Vector(Vector3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  float Det() const {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  }
  static Affine From(const Matrix4x4& x) {
    Affine a;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) a.m[r][c] = x.at(r, c);
    return a;
  }
  // Inverse transpose of the 3x3 part, for normals (scale only matters up to length).
  Affine NormalMatrix() const {
    // No division by the determinant is needed, so a flattened object works too. Scale (2, 1, 1)
    // gives the diagonal (1, 2, 2), which tilts normals away from the stretched axis. The fourth
    // column stays 0, and callers normalize the result.
    Affine n{};
    n.m[0][0] = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    n.m[0][1] = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    n.m[0][2] = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    n.m[1][0] = m[0][2] * m[2][1] - m[0][1] * m[2][2];
    n.m[1][1] = m[0][0] * m[2][2] - m[0][2] * m[2][0];
    n.m[1][2] = m[0][1] * m[2][0] - m[0][0] * m[2][1];
    n.m[2][0] = m[0][1] * m[1][2] - m[0][2] * m[1][1];
    n.m[2][1] = m[0][2] * m[1][0] - m[0][0] * m[1][2];
    n.m[2][2] = m[0][0] * m[1][1] - m[0][1] * m[1][0];
    // Cofactors give det * inverse-transpose; a negative det flips them back outward.
    if (Det() < 0)
      for (auto& row : n.m)
        for (float& v : row) v = -v;
    return n;
  }
};

struct Scratch {
  std::vector<ClipVertex> vertices;
};

void AddItem(Frame& f, const DrawItem& item, const Matrix4x4& worldToView, std::span<const LightItem> lights,
             const Ambient& ambient, const Sun& sun, Scratch& scratch, RenderStats& stats) {
  const Mesh& mesh = *item.mesh;
  Look look = LookOf(item);
  const std::size_t n = mesh.vertexCount();
  if (n == 0) return;

  DrawState state;
  state.blend = look.blend;
  state.emission = look.emission;
  if (look.texture) {
    const Texture2D& tex = *look.texture;
    state.levelCount = std::min<int>(tex.mipmapCount(), static_cast<int>(state.levels.size()));
    for (int i = 0; i < state.levelCount; ++i) state.levels[static_cast<std::size_t>(i)] = tex.level(i);
    state.baseWidth = static_cast<float>(tex.width());
    state.baseHeight = static_cast<float>(tex.height());
    state.wrap = tex.wrapMode;
    state.filter = tex.filterMode;
  }
  const bool hasColors = mesh.colors().size() == n;
  const bool useVertexColors = hasColors && (look.kind == ShaderKind::VertexColor || look.kind == ShaderKind::Sprite);
  const bool lit = look.kind == ShaderKind::Lit || look.kind == ShaderKind::SunlitTexture;
  state.varyingColor = useVertexColors || lit;
  state.color = look.color;

  Affine world = Affine::From(item.localToWorld);
  Affine modelView = Affine::From(worldToView * item.localToWorld);
  // Lighting happens in world space, where lights and ambient are given, while positions go to
  // view space; normals therefore use the world matrix.
  Affine normalMatrix = world.NormalMatrix();
  // A negative determinant means the object is mirrored, which reverses its triangles on screen.
  const bool flip = world.Det() < 0;

  // Lighting needs normals; a mesh without them is lit per face.
  const bool hasNormals = mesh.normals().size() == n;
  const auto& positions = mesh.vertices();
  const auto& uvs = mesh.uv();
  const bool hasUV = uvs.size() == n;

  // Light scales red, green and blue but leaves alpha alone, so lighting does not change how
  // transparent a surface is.
  auto shade = [&](std::size_t i, Vector3 localNormal) {
    Color c = look.color;
    if (useVertexColors) c = c * mesh.colors()[i];
    if (lit) {
      Vector3 nw = normalMatrix.Vector(localNormal).normalized();
      Color light;
      if (look.kind == ShaderKind::SunlitTexture) {
        float lambert = std::max(0.0f, Vector3::Dot(nw, sun.toward));
        light = Color{sun.ambient, sun.ambient, sun.ambient, 0} + sun.color * lambert;
      } else {
        light = ambient.At(nw) + LightAt(lights, world.Point(positions[i]), nw);
      }
      c = {c.r * light.r, c.g * light.g, c.b * light.b, c.a};
    }
    return c;
  };

  scratch.vertices.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    Vector3 p = modelView.Point(positions[i]);
    ClipVertex& v = scratch.vertices[i];
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    Vector2 uv = hasUV ? uvs[i] : Vector2{};
    v.u = uv.x * look.scale.x + look.offset.x;
    v.v = uv.y * look.scale.y + look.offset.y;
    // Without normals the lit colour depends on the triangle, so it is left to the paint step
    // below.
    Color c = lit && !hasNormals ? look.color : shade(i, hasNormals ? mesh.normals()[i] : Vector3{});
    v.r = c.r;
    v.g = c.g;
    v.b = c.b;
    v.a = c.a;
  }

  const std::uint32_t stateIndex = static_cast<std::uint32_t>(f.states.size());
  // Must happen before drawing, as Setup reads the state. The local copy's blend flag then selects
  // the list, so opaque and blended triangles stay apart.
  f.states.push_back(state);
  std::vector<Triangle>& out = state.blend ? f.blended : f.opaque;
  auto draw = [&](std::span<const std::uint32_t> indices) {
    // A leftover of one or two indices is ignored. Triangles with an index past the vertices count
    // as submitted but are not drawn.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      std::uint32_t ia = indices[t], ib = indices[t + 1], ic = indices[t + 2];
      ++stats.trianglesSubmitted;
      if (ia >= n || ib >= n || ic >= n) continue;
      if (lit && !hasNormals) {
        // The corners are copied because neighbouring faces share vertices yet need different
        // colours. The local cross product passes through the normal matrix in shade, so it need
        // not have unit length.
        Vector3 face = Vector3::Cross(positions[ib] - positions[ia], positions[ic] - positions[ia]);
        ClipVertex a = scratch.vertices[ia], b = scratch.vertices[ib], c = scratch.vertices[ic];
        auto paint = [&](ClipVertex& v, std::uint32_t i) {
          Color col = shade(i, face);
          v.r = col.r;
          v.g = col.g;
          v.b = col.b;
          v.a = col.a;
        };
        paint(a, ia);
        paint(b, ib);
        paint(c, ic);
        ClipAndSetup(f, a, b, c, look.cull, flip, stateIndex, out);
      } else {
        ClipAndSetup(f, scratch.vertices[ia], scratch.vertices[ib], scratch.vertices[ic], look.cull, flip,
                     stateIndex, out);
      }
    }
  };
  if (item.submesh >= 0) {
    draw(mesh.GetTriangles(item.submesh));
  } else {
    for (int s = 0; s < mesh.subMeshCount(); ++s) draw(mesh.GetTriangles(s));
  }
}

// ---------------------------------------------------------------- the frame

struct Background {
  bool clearColor = false, clearDepth = false, sky = false;
  Color32 color;
  SkyLook look;
  Vector3 rayBase, rayDx, rayDy;  // world ray at pixel (px, py) = base + px dx + py dy
};

// Draws one strip completely: clears, opaque triangles, sky, blended triangles, interface. The sky
// comes after the opaque pass to fill just the pixels still at depth 0, and before the blended
// pass so that glassy surfaces mix with it. Each band walks the lists in the same order, so the
// result does not depend on which thread draws it.
void DrawBand(const Frame& f, const Background& bg, const Fog& fog, std::span<const RasterFn> fns, Band band) {
  for (int y = band.y0; y < band.y1; ++y) {
    std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(band.width);
    if (bg.clearColor) std::fill_n(band.color + row, band.width, bg.color);
    if (bg.clearDepth) std::fill_n(band.depth + row, band.width, 0.0f);
  }
  for (const Triangle& t : f.opaque)
    if (t.maxY >= band.y0 && t.minY < band.y1)
      fns[t.state](t, f.states[t.state], fog, band);
  if (bg.sky) {
    for (int y = band.y0; y < band.y1; ++y) {
      std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(band.width);
      Vector3 ray = bg.rayBase + bg.rayDy * static_cast<float>(y);
      // The ray is stepped across the row and is not of unit length, hence the division by its
      // magnitude.
      for (int x = 0; x < band.width; ++x, ray += bg.rayDx) {
        if (band.depth[row + static_cast<std::size_t>(x)] != 0.0f) continue;
        Color c = SkyAt(bg.look, ray.y / ray.magnitude());
        band.color[row + static_cast<std::size_t>(x)] = {ToByte(c.r), ToByte(c.g), ToByte(c.b), 255};
      }
    }
  }
  for (const Triangle& t : f.blended)
    if (t.maxY >= band.y0 && t.minY < band.y1)
      fns[t.state](t, f.states[t.state], fog, band);
  for (const Triangle& t : f.ui)
    if (t.maxY >= band.y0 && t.minY < band.y1)
      fns[t.state](t, f.states[t.state], fog, band);
}

// UI batches become blended, vertex-coloured triangles after the scene's.
void AddUi(Frame& f, const UiDrawList& ui, const Matrix4x4& worldToView, std::vector<ClipVertex>& scratch) {
  const Affine toView = Affine::From(worldToView);
  const float w = static_cast<float>(f.width), h = static_cast<float>(f.height);
  for (const UiBatch& batch : ui.batches) {
    if (batch.indexCount < 3 || batch.firstIndex + batch.indexCount > ui.indices.size()) continue;
    DrawState state;
    state.blend = true;
    state.varyingColor = true;
    // Screen batches lie on top of the scene whatever its depth; world-space ones can be hidden by
    // it.
    state.depthTest = !batch.screen;
    // A render texture takes precedence over an ordinary one and has a single level, so it is
    // drawn without mipmaps.
    if (const RenderTexture* target = batch.renderTexture) {
      state.levelCount = 1;
      state.levels[0] = {target->width(), target->height(), target->colorBuffer().data()};
      state.baseWidth = static_cast<float>(target->width());
      state.baseHeight = static_cast<float>(target->height());
      state.wrap = TextureWrapMode::Clamp;
      state.filter = FilterMode::Bilinear;
    } else if (const Texture2D* tex = batch.texture) {
      state.levelCount = std::min<int>(tex->mipmapCount(), static_cast<int>(state.levels.size()));
      for (int i = 0; i < state.levelCount; ++i) state.levels[static_cast<std::size_t>(i)] = tex->level(i);
      state.baseWidth = static_cast<float>(tex->width());
      state.baseHeight = static_cast<float>(tex->height());
      state.wrap = tex->wrapMode;
      state.filter = tex->filterMode;
    }
    const std::uint32_t stateIndex = static_cast<std::uint32_t>(f.states.size());
    f.states.push_back(state);
    auto toClip = [&](const UiVertex& v) {
      ClipVertex c;
      if (batch.screen) {
        // A pixel position on the plane at depth 1 projects back to that pixel.
        c.x = (v.position.x / w * 2.0f - 1.0f) / f.xScale;
        // With a height of 100, y = 25 becomes -0.5 / yScale, and Project turns that into (-0.5 +
        // 1) * 0.5 * 100 = 25 again.
        c.y = (v.position.y / h * 2.0f - 1.0f) / f.yScale;
        c.z = 1;
      } else {
        Vector3 p = toView.Point(v.position);
        c.x = p.x;
        c.y = p.y;
        c.z = p.z;
      }
      c.u = v.uv.x;
      c.v = v.uv.y;
      c.r = v.color.r;
      c.g = v.color.g;
      c.b = v.color.b;
      c.a = v.color.a;
      return c;
    };
    for (std::uint32_t k = batch.firstIndex; k + 2 < batch.firstIndex + batch.indexCount; k += 3) {
      std::uint32_t ia = ui.indices[k], ib = ui.indices[k + 1], ic = ui.indices[k + 2];
      if (ia >= ui.vertices.size() || ib >= ui.vertices.size() || ic >= ui.vertices.size()) continue;
      // Resized before the corners are written and left alone until Setup returns, because the
      // Screens point into this buffer.
      scratch.resize(3);
      scratch[0] = toClip(ui.vertices[ia]);
      scratch[1] = toClip(ui.vertices[ib]);
      scratch[2] = toClip(ui.vertices[ic]);
      if (batch.screen) {
        // Near and far planes do not apply to the overlay.
        Setup(f, Project(f, scratch[0]), Project(f, scratch[1]), Project(f, scratch[2]), CullMode::Off, false,
              stateIndex, f.ui);
      } else {
        ClipAndSetup(f, scratch[0], scratch[1], scratch[2], CullMode::Off, false, stateIndex, f.ui);
      }
    }
  }
}

}  // namespace

Color ProceduralSkyColor(const Material& sky, Vector3 direction) {
  // Uses the same colour functions as the drawn background, so a sampled direction matches the
  // picture.
  Vector3 d = direction.normalized();
  return SkyAt(SkyLookOf(sky), d.y);
}

RenderStats RenderView(const ViewParams& view, std::span<const DrawItem> items, std::span<const LightItem> lights,
                       const RenderSettings& settings, const GlobalShaderValues& globals, RenderTexture& out,
                       RenderOptions options, const UiDrawList* ui) {
  RenderStats stats;
  Frame f;
  f.width = out.width();
  f.height = out.height();
  float aspect = view.aspect > 0 ? view.aspect : static_cast<float>(f.width) / static_cast<float>(f.height);
  // Keeps the half angle away from 0 and 90 degrees, where the tangent would be 0 or unbounded.
  // The angle is vertical: 60 degrees gives a yScale of about 1.73.
  float fov = std::clamp(view.fieldOfView, 0.01f, 179.0f);
  float cot = 1.0f / std::tan(0.5f * fov * kDeg2Rad);
  f.xScale = cot / aspect;
  f.yScale = cot;
  // A near plane above 0 is what allows Project to divide by z; the far plane is kept beyond it so
  // that the depth range is not empty.
  f.nearZ = std::max(view.nearClipPlane, 1e-4f);
  f.farZ = std::max(view.farClipPlane, f.nearZ * 1.001f);

  Quaternion rotation = view.rotation.normalized();
  // The right-hand matrix applies first: the camera moves to the origin, then its rotation is
  // undone.
  Matrix4x4 worldToView = Matrix4x4::TRS({}, rotation.inverse(), Vector3::one()) *
                          Matrix4x4::TRS(-view.position, Quaternion::identity(), Vector3::one());

  // Queues in order; opaque draws near to far (the depth test then skips hidden
  // pixels before shading them), blended ones far to near.
  struct Entry {
    const DrawItem* item;
    int queue;
    float distance;
  };
  std::vector<Entry> entries;
  entries.reserve(items.size());
  for (const DrawItem& item : items) {
    if (!item.mesh || !item.material || !item.material->shader() ||
        item.material->shader()->kind() == ShaderKind::ProceduralSky) {
      ++stats.drawsSkipped;
      continue;
    }
    Vector3 centre = item.localToWorld.MultiplyPoint(item.mesh->bounds().center);
    entries.push_back({&item, item.material->renderQueue(), (centre - view.position).sqrMagnitude()});
  }
  // Items in one queue are either all blended or all opaque, so one distance rule applies within a
  // queue. Equal distances keep the order in which they were submitted.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    bool blendA = a.queue >= kTransparentQueueStart, blendB = b.queue >= kTransparentQueueStart;
    if (a.queue != b.queue) return a.queue < b.queue;
    if (blendA && blendB) return a.distance > b.distance;
    return !blendA && !blendB && a.distance < b.distance;
  });

  Ambient ambient = AmbientOf(settings);
  Sun sun = SunOf(globals);
  Scratch scratch;
  for (const Entry& e : entries) AddItem(f, *e.item, worldToView, lights, ambient, sun, scratch, stats);
  // States below this index belong to the scene and the rest to the interface; the kernel choice
  // below relies on that split.
  const std::size_t uiStates = f.states.size();
  if (ui) AddUi(f, *ui, worldToView, scratch.vertices);
  stats.trianglesRasterized = f.rasterized;

  Fog fog;
  fog.on = settings.fog;
  fog.mode = settings.fogMode;
  fog.density = settings.fogDensity;
  fog.start = settings.fogStartDistance;
  fog.end = settings.fogEndDistance;
  // When start equals end this is 0, so linear fog covers the surface fully at every depth.
  fog.invRange = fog.end != fog.start ? 1.0f / (fog.end - fog.start) : 0.0f;
  fog.r = settings.fogColor.r;
  fog.g = settings.fogColor.g;
  fog.b = settings.fogColor.b;

  // Kernel reads this on the same thread, so it must be set before the loop that picks the
  // functions.
  wideKernel = options.widestVectors;
  std::vector<RasterFn> fns(f.states.size());
  for (std::size_t i = 0; i < f.states.size(); ++i)
    fns[i] = i < uiStates ? PickRaster(f.states[i], fog.on) : PickUiRaster(f.states[i]);

  Background bg;
  switch (view.clearFlags) {
    case ClearMode::Skybox:
      bg.clearDepth = true;
      // Without a procedural sky the view is cleared to the background colour instead. The sky
      // itself relies on the depth clear to find uncovered pixels.
      if (IsProceduralSky(settings.skybox.get())) {
        bg.sky = true;
        bg.look = SkyLookOf(*settings.skybox);
      } else {
        bg.clearColor = true;
      }
      break;
    case ClearMode::SolidColor:
      bg.clearDepth = bg.clearColor = true;
      break;
    case ClearMode::Depth: bg.clearDepth = true; break;
    case ClearMode::Nothing: break;
  }
  bg.color = Color32::From(view.backgroundColor);
  if (bg.sky) {
    Vector3 right = rotation * Vector3::right(), up = rotation * Vector3::up(), forward = rotation * Vector3::forward();
    float tx = 1.0f / f.xScale, ty = 1.0f / f.yScale;
    float sx = 2.0f / static_cast<float>(f.width), sy = 2.0f / static_cast<float>(f.height);
    bg.rayDx = right * (tx * sx);
    bg.rayDy = up * (ty * sy);
    // The ray through the centre of pixel (0, 0). For a width of 4, sx is 0.5, so the pixels lie
    // at -0.75, -0.25, 0.25 and 0.75 of the half width.
    bg.rayBase = forward + right * (tx * (0.5f * sx - 1.0f)) + up * (ty * (0.5f * sy - 1.0f));
  }

  Band whole{0, f.height, out.colorBuffer().data(), out.depthBuffer().data(), f.width};
  int threads = std::clamp(options.threads, 1, 64);
  threads = std::min(threads, f.height);
  if (threads == 1) {
    DrawBand(f, bg, fog, fns, whole);
    return stats;
  }
  // Strips of rows go to whichever thread is free next, so a busy part of the picture
  // does not hold one thread up while the others wait; the caller draws too.
  const int strip = 8;
  // Each fetch_add hands out a different strip, so no two threads write the same row and the
  // buffers need no lock. A height of 20 gives rows 0 to 7, 8 to 15 and 16 to 19.
  std::atomic<int> next{0};
  auto work = [&] {
    for (int y = next.fetch_add(strip); y < f.height; y = next.fetch_add(strip)) {
      Band band = whole;
      band.y0 = y;
      band.y1 = std::min(y + strip, f.height);
      DrawBand(f, bg, fog, fns, band);
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(static_cast<std::size_t>(threads - 1));
  for (int k = 1; k < threads; ++k) workers.emplace_back(work);
  work();
  // The workers use this function's locals by reference, so they must finish before it returns.
  for (std::thread& w : workers) w.join();
  return stats;
}

}  // namespace engine
