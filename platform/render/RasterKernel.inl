// The pixel loop of the renderer, included by Renderer.cpp once for the baseline
// instruction set and once more for processors with AVX2 (picked at run time).
//
// A triangle's row is shaded in chunks of TARVEL_KERNEL_LANES pixels (the width of the
// target's vectors), every step on vectors of that many lanes: the depth test (a chunk hidden behind what is drawn costs one compare), the
// perspective divide, texture coordinates, the four texels of each bilinear sample
// (gathered per lane, then filtered per channel), the colour, fog and blending. The mip
// level is chosen once per chunk. Lanes past the span's end or failing the depth test
// compute like the rest and are masked out when written, so every read stays inside the
// texture whatever their values.

constexpr int kChunk = TARVEL_KERNEL_LANES;
using F8 = float __attribute__((vector_size(kChunk * 4)));
using I8 = std::int32_t __attribute__((vector_size(kChunk * 4)));

#define LANES [[gnu::always_inline]] inline

LANES F8 Splat(float v) { return F8{} + v; }
LANES I8 SplatI(std::int32_t v) { return I8{} + v; }
LANES I8 Min(I8 a, I8 b) { return a < b ? a : b; }
LANES I8 Max(I8 a, I8 b) { return a > b ? a : b; }

// floor() of each lane; |x| < 2^31.
LANES I8 FloorI(F8 x) {
  I8 i = __builtin_convertvector(x, I8);
  return i + (__builtin_convertvector(i, F8) > x);  // a true lane is -1
}

// Texture coordinates reduced to [0, 1) (repeat) or [0, 1] (clamp); junk (NaN, huge) reads as 0.
LANES F8 ReduceLanes(F8 t, TextureWrapMode wrap) {
  I8 ok = (t < 1e6f) & (t > -1e6f);
  t = ok ? t : Splat(0);
  if (wrap == TextureWrapMode::Repeat) return t - __builtin_convertvector(FloorI(t), F8);
  return t < 0 ? Splat(0) : (t > 1 ? Splat(1) : t);
}

// Texel pairs and the weight (0..255) of the second along one axis of a level.
LANES void AxisLanes(F8 t, int size, TextureWrapMode wrap, I8& i0, I8& i1, I8& weight) {
  t = ReduceLanes(t, wrap);
  I8 fixed = FloorI(t * static_cast<float>(size * 256) - 128.0f);
  i0 = fixed >> 8;
  weight = fixed & 255;
  i1 = i0 + 1;
  if (wrap == TextureWrapMode::Repeat) {
    i0 = i0 < 0 ? SplatI(size - 1) : i0;
    i1 = i1 >= size ? SplatI(0) : i1;
  } else {
    i0 = Max(i0, SplatI(0));
    i1 = Min(i1, SplatI(size - 1));
  }
}

struct Rgba {
  I8 r, g, b, a;
};

LANES Rgba Split(I8 t) { return {t & 0xFF, (t >> 8) & 0xFF, (t >> 16) & 0xFF, (t >> 24) & 0xFF}; }
LANES I8 Join(const Rgba& c) { return c.r | (c.g << 8) | (c.b << 16) | (c.a << 24); }
// (p (256 - w) + q w) / 256 rounded, per channel; w in 0..256.
LANES I8 Mix1(I8 p, I8 q, I8 w, I8 v) { return (p * v + q * w + 128) >> 8; }
LANES Rgba Mix(const Rgba& p, const Rgba& q, I8 w) {
  I8 v = 256 - w;
  return {Mix1(p.r, q.r, w, v), Mix1(p.g, q.g, w, v), Mix1(p.b, q.b, w, v), Mix1(p.a, q.a, w, v)};
}

LANES I8 Gather(const Color32* texels, I8 index) {
  const std::int32_t* base = reinterpret_cast<const std::int32_t*>(texels);
  I8 out;
  for (int k = 0; k < kChunk; ++k) out[k] = base[index[k]];
  return out;
}

// One level sampled at the chunk's lanes.
LANES Rgba SampleLevel(const TextureLevel& l, TextureWrapMode wrap, FilterMode filter, F8 u, F8 v) {
  if (filter == FilterMode::Point) {
    F8 ur = ReduceLanes(u, wrap), vr = ReduceLanes(v, wrap);
    I8 x = Min(__builtin_convertvector(ur * static_cast<float>(l.width), I8), SplatI(l.width - 1));
    I8 y = Min(__builtin_convertvector(vr * static_cast<float>(l.height), I8), SplatI(l.height - 1));
    return Split(Gather(l.texels, y * l.width + x));
  }
  I8 x0, x1, fx, y0, y1, fy;
  AxisLanes(u, l.width, wrap, x0, x1, fx);
  AxisLanes(v, l.height, wrap, y0, y1, fy);
  I8 r0 = y0 * l.width, r1 = y1 * l.width;
  Rgba bottom = Mix(Split(Gather(l.texels, r0 + x0)), Split(Gather(l.texels, r0 + x1)), fx);
  Rgba top = Mix(Split(Gather(l.texels, r1 + x0)), Split(Gather(l.texels, r1 + x1)), fx);
  return Mix(bottom, top, fy);
}

// The chunk's texels, the level chosen from its footprint (squared texels per pixel).
LANES Rgba SampleChunk(const DrawState& s, F8 u, F8 v, float footprint2) {
  if (s.levelCount > 1 && footprint2 > 1.0f) {
    float lod = 0.5f * FastLog2(footprint2);
    int last = s.levelCount - 1;
    if (s.filter == FilterMode::Trilinear) {
      int l0 = std::min(static_cast<int>(lod), last);
      int l1 = std::min(l0 + 1, last);
      auto f = static_cast<std::int32_t>(std::clamp(lod - static_cast<float>(l0), 0.0f, 1.0f) * 256.0f);
      Rgba a = SampleLevel(s.levels[static_cast<std::size_t>(l0)], s.wrap, FilterMode::Bilinear, u, v);
      if (l1 == l0 || f == 0) return a;
      return Mix(a, SampleLevel(s.levels[static_cast<std::size_t>(l1)], s.wrap, FilterMode::Bilinear, u, v), SplatI(f));
    }
    int level = std::min(static_cast<int>(lod + 0.5f), last);
    return SampleLevel(s.levels[static_cast<std::size_t>(level)], s.wrap, s.filter, u, v);
  }
  return SampleLevel(s.levels[0], s.wrap, s.filter, u, v);
}

// Colour factors in fixed point: 4096 is 1.0, clamped to 0..4.
constexpr int kFactorBits = 12;
LANES I8 FactorLanes(F8 v) {
  v = v * static_cast<float>(1 << kFactorBits) + 0.5f;
  v = v > 0 ? v : Splat(0);
  v = v < static_cast<float>(4 << kFactorBits) ? v : Splat(static_cast<float>(4 << kFactorBits));
  return __builtin_convertvector(v, I8);
}
// A value of 0..1 as a channel of 0..255, rounded; NaN reads as 0.
LANES I8 ToBytes(F8 v) {
  v = v * 255.0f + 0.5f;
  v = v > 0 ? v : Splat(0);
  v = v < 255.0f ? v : Splat(255.0f);
  return __builtin_convertvector(v, I8);
}
// A channel (0..255) scaled by a factor, rounded.
LANES I8 Scale(I8 c, I8 f) { return (c * f + (1 << (kFactorBits - 1))) >> kFactorBits; }

template <bool Textured, bool Varying, bool Blend, bool Fogged, bool DepthTest>
void Raster(const Triangle& t, const DrawState& s, const Fog& fog, const Band& band) {
  int yStart = std::max(t.minY, band.y0), yEnd = std::min(t.maxY, band.y1 - 1);
  const bool mips = Textured && s.levelCount > 1;
  F8 lanes;
  I8 lane;
  for (int k = 0; k < kChunk; ++k) {
    lanes[k] = static_cast<float>(k);
    lane[k] = k;
  }
  const F8 constant[4] = {Splat(s.color.r), Splat(s.color.g), Splat(s.color.b), Splat(s.color.a)};
  const Rgba emission = {ToBytes(Splat(s.emission.r)), ToBytes(Splat(s.emission.g)), ToBytes(Splat(s.emission.b)),
                         SplatI(0)};
  const Rgba fogColor = {SplatI(ToByte(fog.r)), SplatI(ToByte(fog.g)), SplatI(ToByte(fog.b)), SplatI(255)};
  const I8 c255 = SplatI(255);
  for (int py = yStart; py <= yEnd; ++py) {
    // The span of this row inside all three edges.
    std::int64_t lo = t.minX, hi = t.maxX;
    for (int i = 0; i < 3; ++i) {
      std::int64_t base = t.b[i] * py + t.c[i];
      std::int64_t a = t.a[i];
      if (a > 0) {
        lo = std::max(lo, -FloorDiv(base, a));  // ceil(-base / a)
      } else if (a < 0) {
        hi = std::min(hi, FloorDiv(base, -a));
      } else if (base < 0) {
        lo = 1;
        hi = 0;
      }
    }
    if (lo > hi) continue;
    const float fy = static_cast<float>(py);
    const std::size_t row = static_cast<std::size_t>(py) * static_cast<std::size_t>(band.width);
    float* depthRow = band.depth + row;
    std::int32_t* colorRow = reinterpret_cast<std::int32_t*>(band.color + row);
    // Chunks start on multiples of their width, so a pixel's chunk does not depend on
    // where the triangle's span begins.
    for (std::int64_t x0 = lo - lo % kChunk; x0 <= hi; x0 += kChunk) {
      const int n = static_cast<int>(std::min<std::int64_t>(kChunk, hi - x0 + 1));
      const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(n);
      const float fx = static_cast<float>(x0);
      // Each pixel's values depend on its own position only, never on the chunk it falls in.
      const F8 px = Splat(fx) + lanes;
      const F8 iw = Splat(t.invW.c + t.invW.dy * fy) + px * t.invW.dx;
      I8 pass = (lane < n) & (lane >= static_cast<std::int32_t>(lo - x0));
      F8 stored{};
      if constexpr (DepthTest || !Blend) std::memcpy(&stored, depthRow + x0, bytes);
      if constexpr (DepthTest) {
        pass &= iw > stored;
        bool any = false;
        for (int k = 0; k < kChunk; ++k) any |= pass[k] != 0;
        if (!any) continue;
      }
      const F8 w = 1.0f / iw;

      Rgba c;
      if constexpr (Textured) {
        const F8 u = (Splat(t.uw.c + t.uw.dy * fy) + px * t.uw.dx) * w;
        const F8 v = (Splat(t.vw.c + t.vw.dy * fy) + px * t.vw.dx) * w;
        float footprint2 = 0;
        if (mips) {
          // The footprint at the first pixel of each group of eight along the row, whatever
          // the vector width, so that both builds of this loop pick the same levels.
          const float gx = static_cast<float>(x0 - x0 % 8);
          const float cw = 1.0f / (t.invW.c + t.invW.dx * gx + t.invW.dy * fy);
          const float cu = (t.uw.c + t.uw.dx * gx + t.uw.dy * fy) * cw;
          const float cv = (t.vw.c + t.vw.dx * gx + t.vw.dy * fy) * cw;
          float dudx = (t.uw.dx - cu * t.invW.dx) * cw * s.baseWidth;
          float dvdx = (t.vw.dx - cv * t.invW.dx) * cw * s.baseHeight;
          float dudy = (t.uw.dy - cu * t.invW.dy) * cw * s.baseWidth;
          float dvdy = (t.vw.dy - cv * t.invW.dy) * cw * s.baseHeight;
          footprint2 = std::max(dudx * dudx + dvdx * dvdx, dudy * dudy + dvdy * dvdy);
        }
        c = SampleChunk(s, u, v, footprint2);
      } else {
        c = {c255, c255, c255, c255};
      }

      // texel x colour (+ emission), each channel clamped.
      F8 col[4];
      if constexpr (Varying) {
        for (int ch = 0; ch < 4; ++ch) col[ch] = (Splat(t.cw[ch].c + t.cw[ch].dy * fy) + px * t.cw[ch].dx) * w;
      } else {
        for (int ch = 0; ch < 4; ++ch) col[ch] = constant[ch];
      }
      if constexpr (Textured) {
        c.r = Min(Scale(c.r, FactorLanes(col[0])) + emission.r, c255);
        c.g = Min(Scale(c.g, FactorLanes(col[1])) + emission.g, c255);
        c.b = Min(Scale(c.b, FactorLanes(col[2])) + emission.b, c255);
        c.a = Min(Scale(c.a, FactorLanes(col[3])), c255);
      } else {
        // Without a texture the colour is the value itself, rounded to the nearest step.
        c.r = Min(ToBytes(col[0]) + emission.r, c255);
        c.g = Min(ToBytes(col[1]) + emission.g, c255);
        c.b = Min(ToBytes(col[2]) + emission.b, c255);
        c.a = ToBytes(col[3]);
      }

      if constexpr (Fogged) {
        F8 k;
        if (fog.mode == FogMode::Linear) {
          k = (fog.end - w) * fog.invRange;
        } else {
          for (int lane2 = 0; lane2 < kChunk; ++lane2) k[lane2] = fog.Keep(w[lane2]);
        }
        k = k > 0 ? k : Splat(0);
        k = k < 1 ? k : Splat(1);
        I8 keep = __builtin_convertvector(k * 256.0f + 0.5f, I8);
        I8 alpha = c.a;
        c = Mix(fogColor, c, keep);
        c.a = alpha;
      }

      I8 old;
      std::memcpy(&old, colorRow + x0, sizeof(std::int32_t) * static_cast<std::size_t>(n));
      I8 out;
      if constexpr (Blend) {
        Rgba dst = Split(old);
        I8 a = c.a;
        Rgba mixed = Mix(dst, c, a + (a >> 7));
        // Alpha builds up as a + dst.a (1 - a).
        mixed.a = Min(a + ((dst.a * (255 - a) + 127) * 257 >> 16), c255);
        out = Join(mixed);
      } else {
        c.a = c255;
        out = Join(c);
        F8 depth = pass ? iw : stored;
        std::memcpy(depthRow + x0, &depth, bytes);
      }
      out = pass ? out : old;
      std::memcpy(colorRow + x0, &out, sizeof(std::int32_t) * static_cast<std::size_t>(n));
    }
  }
}

#undef LANES
