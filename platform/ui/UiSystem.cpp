/*
 * Turns a player's UI into the vertices, indices and batches that one camera draws. CollectUi
 * chooses and orders the canvases, and a Walker descends each of them, combining transforms,
 * fading and masks and turning images and texts into quads. Texts go through the player's
 * UiSystem: Entry keeps a layout until the settings change, and Quads keeps glyph quads for a
 * pixel size and an atlas generation. EndPicture, called at the end of each collection, drops
 * texts that have long gone unused.
 */
#include "platform/ui/UiSystem.h"

#include <algorithm>
#include <cmath>

#include "platform/core/Player.h"
#include "platform/graphics/Camera.h"
#include "platform/graphics/Graphics.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Mask.h"
#include "platform/ui/RawImage.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Shadow.h"
#include "platform/ui/Sprites.h"
#include "platform/ui/Text.h"

namespace engine::ui {

// The player is stored on each call because font() needs it to log its warning.
UiSystem& UiSystem::Of(Player& player) {
  UiSystem& s = player.Statics<UiSystem>();
  s.player_ = &player;
  return s;
}
UiSystem& UiSystem::Current() { return Of(Player::Current()); }

// Loading is tried once and a failure is remembered, so the warning is logged once and later calls
// return null at no cost.
const font::FontFamily* UiSystem::font() {
  if (!fontTried_) {
    fontTried_ = true;
    std::string error;
    font_ = font::LoadUiFontFamily(&error);
    if (!font_) {
      fontWarning_ = "No font for UI text: " + error + " (Debian package fonts-dejavu-core); text is not drawn";
      if (player_) player_->log().Warning("[UI] " + fontWarning_);
    }
  }
  return font_.get();
}

// Asks for the font first, because the warning is filled in by that attempt.
const std::string& UiSystem::fontWarning() {
  font();
  return fontWarning_;
}

namespace {
// Index in the high half, generation in the low half: index 3 with generation 2 gives
// 0x0000000300000002, so the same index with another generation has a key of its own.
std::uint64_t KeyOf(const Object& o) {
  return (static_cast<std::uint64_t>(o.id().index) << 32) | o.id().generation;
}
}  // namespace

// Finds or makes the cached layout of a text; null when there is no font. Both Layout and Quads
// come through here, so either one refreshes the entry's age.
UiSystem::Cached* UiSystem::Entry(const Text& text) {
  const font::FontFamily* family = font();
  if (!family) return nullptr;
  TextSettings settings = TextSettings::Of(text, text.rectTransform().rect());
  Cached& c = texts_[KeyOf(text)];
  // A lastUsed of 0 marks an entry just created, whose default settings might happen to equal the
  // text's. Used entries store pictures_ + 1 and so do not read as new.
  if (layouts_ == 0 || c.lastUsed == 0 || !(c.settings == settings)) {
    c.settings = std::move(settings);
    c.layout = LayoutText(*family, c.settings);
    // PixelStep does not go below 0, so -1 matches no step and makes Quads rebuild.
    c.quadSize = -1;
    ++layouts_;
  }
  c.lastUsed = pictures_ + 1;
  return &c;
}

// The result points into the cache: a later layout of the same text overwrites it, and EndPicture
// may erase it.
const TextLayout* UiSystem::Layout(const Text& text) {
  Cached* c = Entry(text);
  return c ? &c->layout : nullptr;
}

namespace {

// Glyphs are drawn at pixel sizes on steps of about 9 %, never smaller than they show,
// so that a text seen from a moving head is not rasterized anew every frame.
int PixelStep(float pixels) { return static_cast<int>(std::ceil(std::log2(std::max(pixels, 1.0f)) * 8.0f)); }
// Turns a step back into whole pixels, eight steps to a doubling. 20 pixels is step 35, which
// gives 21. The small subtraction keeps exact powers from rounding up: step 32 gives 16, not 17.
int StepPixels(int step) { return static_cast<int>(std::ceil(std::exp2(static_cast<float>(step) / 8.0f) - 1e-3f)); }

// Glyphs that show larger than this are stretched from a picture of this size.
constexpr int kMaxGlyphPixels = 256;

}  // namespace

// Gives the text's glyph quads in the element's own units, made for a given number of pixels per
// unit. Small changes of distance that stay within one pixel step get the cached quads back.
const std::vector<GlyphQuad>* UiSystem::Quads(const Text& text, float pixelsPerUnit) {
  Cached* c = Entry(text);
  if (!c) return nullptr;
  const font::FontFamily& family = *font_;
  int step = PixelStep(static_cast<float>(text.fontSize) * pixelsPerUnit);
  // Atlas coordinates are good for one generation only, so a restarted atlas invalidates the quads
  // even at an unchanged size.
  if (c->quadSize == step && c->quadGeneration == atlas_.generation()) return &c->quads;
  c->quads.clear();
  float scale = pixelsPerUnit;  // pixels per unit at the text's own size
  int basePixels = std::min(StepPixels(step), kMaxGlyphPixels);
  float baseSize = static_cast<float>(std::max(text.fontSize, 1));
  std::uint64_t generation = atlas_.generation();
  for (const PlacedGlyph& g : c->layout.glyphs) {
    // The four bars take the same texture coordinate at all corners, so a single texel colours
    // them. They are 0.06 of the size thick but at least one pixel: at size 20 and 2 pixels per
    // unit, 1.2 units against a minimum of 0.5.
    if (g.box) {
      // A hollow box the size of a capital, so a missing character is plain to see.
      float s = g.size, t = std::max(0.06f * s, 1.0f / std::max(scale, 1e-3f));
      float x0 = g.x + 0.06f * s, x1 = g.x + g.advance - 0.06f * s, y0 = g.y, y1 = g.y + 0.72f * s;
      const float u = font::GlyphAtlas::kWhiteU, v = font::GlyphAtlas::kWhiteV;
      auto bar = [&](float a, float b, float cx, float d) {
        c->quads.push_back({a, b, cx, d, u, v, u, v, g.hasColor, g.color, atlas_.page(0)});
      };
      bar(x0, y0, x1, y0 + t);
      bar(x0, y1 - t, x1, y1);
      bar(x0, y0, x0 + t, y1);
      bar(x1 - t, y0, x1, y1);
      continue;
    }
    // A size tag scales the pixel size with it.
    int pixels = g.size == baseSize ? basePixels
                                    : std::min(StepPixels(PixelStep(g.size * pixelsPerUnit)), kMaxGlyphPixels);
    // Leaves out glyphs that would show at one pixel or less.
    if (pixels < 2) continue;
    font::AtlasGlyph a = atlas_.Get(family.face(g.style), g.glyph, pixels);
    if (a.page < 0) continue;
    // Converts raster pixels into UI units. A glyph of size 14 rasterized at 28 has k = 0.5, so a
    // bitmap 10 pixels wide spans 5 units.
    float k = g.size / static_cast<float>(pixels);
    float x0 = g.x + a.left * k, y1 = g.y + a.top * k;
    float x1 = x0 + a.width * k, y0 = y1 - a.height * k;
    // A glyph drawn a little smaller than it was rasterized can come out under a pixel thin (a
    // dash's one row), and a quad that covers no pixel centre draws nothing: keep every glyph at
    // least a pixel across.
    const float minExtent = 1.0f / std::max(scale, 1e-3f);
    // The quad grows around its middle, so the glyph stays where it was.
    if (y1 - y0 < minExtent) {
      float mid = 0.5f * (y0 + y1);
      y0 = mid - 0.5f * minExtent;
      y1 = mid + 0.5f * minExtent;
    }
    if (x1 - x0 < minExtent) {
      float mid = 0.5f * (x0 + x1);
      x0 = mid - 0.5f * minExtent;
      x1 = mid + 0.5f * minExtent;
    }
    c->quads.push_back({x0, y0, x1, y1, a.u0, a.v0, a.u1, a.v1, g.hasColor, g.color, atlas_.page(a.page)});
  }
  // When the atlas started over midway, the quads made before point into retired pages
  // that they keep alive: right for this picture, made anew for the next.
  c->quadSize = atlas_.generation() == generation ? step : -1;
  c->quadGeneration = atlas_.generation();
  return &c->quads;
}

// Sweeps the cache on every 256th picture and drops texts unused for more than 512. An entry with
// lastUsed 100 survives the sweep at 512 and goes at 768. Each camera's collection counts as a
// picture, so several cameras age the cache faster.
void UiSystem::EndPicture() {
  ++pictures_;
  if (pictures_ % 256 != 0) return;
  for (auto it = texts_.begin(); it != texts_.end();)
    it = pictures_ > it->second.lastUsed + 512 ? texts_.erase(it) : std::next(it);
}

// ---------------------------------------------------------------- collecting what a camera shows

namespace {

// A mask's rectangle in its own space, with the matrices both ways: vertices are taken into that
// space, cut there and brought back, so a rotated mask cuts along its own edges.
struct Clip {
  Matrix4x4 worldToMask;
  Matrix4x4 maskToWorld;
  Rect rect;
};

// Carries the state of one collection down the tree. CollectUi initializes it by position, so the
// order of the fields matters. The clips form a stack holding the masks around the element being
// drawn.
struct Walker {
  const Camera& camera;
  int width, height;
  UiDrawList& out;
  UiSystem& system;
  bool screen = false;  // the canvas being walked is an overlay
  Vector3 viewPosition, viewForward;
  float pixelsPerWorldAtDepth1 = 1;  // height / (2 tan(fov / 2))
  std::vector<Clip> clips;

  // Pixels per UI unit of an element with this matrix.
  float PixelsPerUnit(const Matrix4x4& m, Vector3 centre) const {
    // The first two columns of the matrix are the element's axes in world space. The geometric
    // mean of their lengths gives one scale for an unevenly stretched element: 4 by 1 counts as 2.
    Vector3 axisX{m.at(0, 0), m.at(1, 0), m.at(2, 0)};
    Vector3 axisY{m.at(0, 1), m.at(1, 1), m.at(2, 1)};
    float unit = std::sqrt(axisX.magnitude() * axisY.magnitude());
    if (screen) return unit;
    float depth = Vector3::Dot(centre - viewPosition, viewForward);
    // An element at or behind the eye gets 0, which DrawText takes as nothing to draw.
    if (depth <= 1e-3f) return 0;
    return unit * pixelsPerWorldAtDepth1 / depth;
  }

  // Makes sure the last batch fits what is drawn next. Only the last one is compared, because
  // joining an earlier batch would change the painting order. Call it before Quad or Polygon,
  // which add their indices to the last batch.
  void Batch(const Texture2D* texture, const RenderTexture* target) {
    if (!out.batches.empty()) {
      UiBatch& last = out.batches.back();
      if (last.texture == texture && last.renderTexture == target && last.screen == screen) return;
    }
    UiBatch b;
    b.texture = texture;
    b.renderTexture = target;
    b.screen = screen;
    b.firstIndex = static_cast<std::uint32_t>(out.indices.size());
    out.batches.push_back(b);
  }

  // A convex polygon of world-space vertices, clipped by the masks, as a triangle fan.
  void Polygon(std::vector<UiVertex>& poly) {
    // Each mask cuts what the previous ones left over, one edge at a time, so nested masks show
    // their intersection. Depth in mask space plays no part in the cut.
    for (const Clip& clip : clips) {
      if (poly.size() < 3) return;
      std::vector<UiVertex> local = poly;
      for (UiVertex& v : local) v.position = clip.worldToMask.MultiplyPoint(v.position);
      for (int edge = 0; edge < 4 && local.size() >= 3; ++edge) {
        // A signed distance to the edge, zero or more on the inner side.
        auto inside = [&](const UiVertex& v) {
          switch (edge) {
            case 0: return v.position.x - clip.rect.xMin();
            case 1: return clip.rect.xMax() - v.position.x;
            case 2: return v.position.y - clip.rect.yMin();
            default: return clip.rect.yMax() - v.position.y;
          }
        };
        std::vector<UiVertex> next;
        for (std::size_t i = 0; i < local.size(); ++i) {
          const UiVertex& p = local[i];
          const UiVertex& q = local[(i + 1) % local.size()];
          float dp = inside(p), dq = inside(q);
          if (dp >= 0) next.push_back(p);
          if ((dp >= 0) != (dq >= 0)) {
            // The signs differ here, so the divisor is not zero. With dp = 3 and dq = -1 the
            // crossing lies at t = 0.75, and the texture coordinate and colour are blended by the
            // same amount.
            float t = dp / (dp - dq);
            UiVertex m;
            m.position = p.position + (q.position - p.position) * t;
            m.uv = Vector2::Lerp(p.uv, q.uv, t);
            m.color = Color::Lerp(p.color, q.color, t);
            next.push_back(m);
          }
        }
        local = std::move(next);
      }
      for (UiVertex& v : local) v.position = clip.maskToWorld.MultiplyPoint(v.position);
      poly = std::move(local);
    }
    // A polygon cut away entirely adds no vertices.
    if (poly.size() < 3) return;
    std::uint32_t base = static_cast<std::uint32_t>(out.vertices.size());
    out.vertices.insert(out.vertices.end(), poly.begin(), poly.end());
    // All triangles share the first vertex, which works because cutting a convex polygon by
    // straight edges leaves it convex. Five corners make three triangles.
    for (std::uint32_t i = 1; i + 1 < poly.size(); ++i) {
      out.indices.push_back(base);
      out.indices.push_back(base + i);
      out.indices.push_back(base + i + 1);
    }
    // The last batch owns all indices from its firstIndex to the end of the list, so its count can
    // be taken afresh.
    out.batches.back().indexCount = static_cast<std::uint32_t>(out.indices.size()) - out.batches.back().firstIndex;
  }

  // The element's plane: a point of its space (x, y, 0) lies at o + x ex + y ey.
  struct Plane {
    // Read once from the matrix columns, so each corner costs two scaled additions instead of a
    // full matrix product. The bottom row is ignored, which assumes an affine matrix.
    Vector3 o, ex, ey;
    explicit Plane(const Matrix4x4& m)
        : o{m.at(0, 3), m.at(1, 3), m.at(2, 3)}, ex{m.at(0, 0), m.at(1, 0), m.at(2, 0)}, ey{m.at(0, 1), m.at(1, 1), m.at(2, 1)} {}
  };

  // An axis-aligned rectangle of the element's space with its texture rectangle.
  void Quad(const Plane& m, float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1,
            Color color) {
    // Overlay corners are flattened to z 0, whatever depth the element has.
    auto at = [&](float x, float y) {
      Vector3 p = m.o + m.ex * x + m.ey * y;
      return screen ? Vector3{p.x, p.y, 0} : p;
    };
    UiVertex corners[4] = {{at(x0, y0), {u0, v0}, color},
                           {at(x0, y1), {u0, v1}, color},
                           {at(x1, y1), {u1, v1}, color},
                           {at(x1, y0), {u1, v0}, color}};
    if (!clips.empty()) {
      std::vector<UiVertex> poly(corners, corners + 4);
      Polygon(poly);
      return;
    }
    // Unclipped, the common case: two triangles straight into the list.
    auto base = static_cast<std::uint32_t>(out.vertices.size());
    out.vertices.insert(out.vertices.end(), corners, corners + 4);
    // The same two triangles, in the same winding, that Polygon's fan makes of four corners.
    out.indices.insert(out.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    out.batches.back().indexCount = static_cast<std::uint32_t>(out.indices.size()) - out.batches.back().firstIndex;
  }

  void DrawImage(const Image& image, const Plane& m, Rect r, float alpha) {
    Color c = image.color * image.tintColor;  // a control's state tint over its own colour
    c.a *= alpha;
    if (c.a <= 0.0f) return;
    std::shared_ptr<Texture2D> texture = image.sprite.empty() ? nullptr : Sprites::Find(image.sprite);
    float fill = std::clamp(image.fillAmount, 0.0f, 1.0f);
    if (fill <= 0) return;
    float x0 = r.xMin(), y0 = r.yMin(), x1 = r.xMax(), y1 = r.yMax();
    // Fits the picture inside the rectangle and centres it. A square texture in a 200 by 100
    // rectangle gets a width of 100 and starts 50 from the left edge.
    if (texture && image.preserveAspect && texture->height() > 0) {
      float aspect = static_cast<float>(texture->width()) / static_cast<float>(texture->height());
      if (r.width / std::max(r.height, 1e-6f) > aspect) {
        float w = r.height * aspect;
        x0 = r.center().x - w * 0.5f;
        x1 = x0 + w;
      } else {
        float h = r.width / aspect;
        y0 = r.center().y - h * 0.5f;
        y1 = y0 + h;
      }
    }
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    // Rectangle and texture are cut by the same share, so the picture is uncovered rather than
    // squeezed: a quarter fill from the left of a 100 wide image ends at 25 with u1 = 0.25. This
    // comes after the aspect fit, so it fills the fitted picture. Vertical fill grows from the
    // bottom whatever the origin.
    if (fill < 1) {
      if (image.fillMethod == FillMethod::Vertical) {
        y1 = y0 + (y1 - y0) * fill;
        v1 = fill;
      } else if (image.fillOrigin == OriginHorizontal::Right) {
        x0 = x1 - (x1 - x0) * fill;
        u0 = 1 - fill;
      } else {
        x1 = x0 + (x1 - x0) * fill;
        u1 = fill;
      }
    }
    if (texture) {
      Batch(texture.get(), nullptr);
      // The batch is given a bare pointer, so the draw list holds a shared one for as long as it
      // needs the texture.
      out.keepAlive.push_back(texture);
      Quad(m, x0, y0, x1, y1, u0, v0, u1, v1, c);
    } else {
      // A plain colour samples the atlas's first page, so it can share a batch with neighbouring
      // plain images and with glyphs on that page.
      Batch(system.atlas().page(0).get(), nullptr);
      const float u = font::GlyphAtlas::kWhiteU, v = font::GlyphAtlas::kWhiteV;
      Quad(m, x0, y0, x1, y1, u, v, u, v, c);
    }
  }

  void DrawRawImage(const RawImage& image, const Plane& m, Rect r, float alpha) {
    Color c = image.color * image.tintColor;  // a control's state tint over its own colour
    c.a *= alpha;
    if (c.a <= 0.0f) return;
    const Vector4& uv = image.uvRect;
    // A render texture takes precedence over a texture; with neither, the rectangle is filled with
    // the colour.
    if (image.renderTexture) {
      Batch(nullptr, image.renderTexture.get());
      out.keepAliveTargets.push_back(image.renderTexture);
    } else if (image.texture) {
      Batch(image.texture.get(), nullptr);
      out.keepAlive.push_back(image.texture);
    } else {
      Batch(system.atlas().page(0).get(), nullptr);
      const float u = font::GlyphAtlas::kWhiteU, v = font::GlyphAtlas::kWhiteV;
      Quad(m, r.xMin(), r.yMin(), r.xMax(), r.yMax(), u, v, u, v, c);
      return;
    }
    // uvRect holds an offset in x and y and a size in z and w: (0.5, 0, 0.5, 1) shows the right
    // half.
    Quad(m, r.xMin(), r.yMin(), r.xMax(), r.yMax(), uv.x, uv.y, uv.x + uv.z, uv.y + uv.w, c);
  }

  void DrawText(const Text& text, const Matrix4x4& matrix, Rect r, float alpha) {
    if (text.text.empty() || text.color.a * alpha <= 0.0f) return;
    Vector2 centre = r.center();
    // Measured at the centre of the rectangle, so a tilted text uses one pixel size throughout.
    float ppu = PixelsPerUnit(matrix, matrix.MultiplyPoint({centre.x, centre.y, 0}));
    const Plane m(matrix);
    if (ppu <= 0) return;
    const std::vector<GlyphQuad>* quads = system.Quads(text, ppu);
    if (!quads) return;
    auto emit = [&](Vector2 offset, const Color* only) {
      for (const GlyphQuad& q : *quads) {
        Color c = only ? *only : q.hasColor ? q.color : text.color;
        c.a *= (only ? 1.0f : (q.hasColor ? text.color.a : 1.0f)) * alpha;
        if (c.a <= 0.0f) continue;
        Batch(q.page.get(), nullptr);
        Quad(m, q.x0 + offset.x, q.y0 + offset.y, q.x1 + offset.x, q.y1 + offset.y, q.u0, q.v0, q.u1, q.v1, c);
      }
      if (!quads->empty()) out.keepAlive.push_back(quads->front().page);
    };
    // The shadow goes out first so that the text paints over it. It reuses the same quads, moved
    // by an offset in the element's units, in one colour that overrides colour tags.
    if (const Shadow* shadow = text.GetComponent<Shadow>(); shadow && shadow->enabled()) {
      Color sc = shadow->effectColor;
      if (shadow->useGraphicAlpha) sc.a *= text.color.a;
      sc.a *= alpha;
      emit(shadow->effectDistance, &sc);
    }
    emit({0, 0}, nullptr);
  }

  // Draws an element and then its children, handing matrix, rectangle and alpha down, so that no
  // element has to climb to the root for its own.
  void Walk(const GameObject& go, const Matrix4x4& parentMatrix, Rect parentRect, bool root, float alpha) {
    if (!go.activeSelf()) return;
    RectTransform* rt = go.GetComponent<RectTransform>();
    const Transform& t = go.transform();
    Matrix4x4 m;
    Rect r;
    // A root takes its world matrix and its own rectangle; the parent arguments are not used for
    // it.
    if (root) {
      m = rt ? rt->localToWorldMatrix() : t.localToWorldMatrix();
      r = rt ? rt->rect() : Rect{};
    } else if (rt) {
      // The span between the anchors, as a share of the parent, plus sizeDelta. In a parent 400
      // wide, anchors 0 and 1 with a delta of -20 give 380, and a pivot of 0.5 puts the left edge
      // at -190.
      Vector2 size = Vector2::Scale(parentRect.size(), rt->anchorMax - rt->anchorMin) + rt->sizeDelta;
      r = {-rt->pivot->x * size.x, -rt->pivot->y * size.y, size.x, size.y};
      // The point between the anchors that the pivot is measured from. For a parent running from
      // -200 to 200, with anchors 0 and 1 and pivot 0.5, it is 0.
      Vector2 ref{parentRect.x + parentRect.width * (rt->anchorMin->x + (rt->anchorMax->x - rt->anchorMin->x) * rt->pivot->x),
                  parentRect.y + parentRect.height * (rt->anchorMin->y + (rt->anchorMax->y - rt->anchorMin->y) * rt->pivot->y)};
      Vector2 at = ref + rt->effectiveAnchoredPosition();
      // Anchors decide x and y; depth, rotation and scale still come from the plain transform.
      m = parentMatrix * Matrix4x4::TRS({at.x, at.y, t.localPosition().z}, t.localRotation(), t.localScale());
    } else {
      // Without a RectTransform the rectangle is empty, so children anchored to it are sized by
      // their sizeDelta alone.
      m = parentMatrix * Matrix4x4::TRS(t.localPosition(), t.localRotation(), t.localScale());
      r = Rect{};
    }
    // Nested groups multiply: 0.5 around 0.4 gives 0.2, or 0.4 if the inner one ignores its
    // parents.
    if (const CanvasGroup* group = go.GetComponent<CanvasGroup>(); group && group->enabled())
      alpha = (group->ignoreParentGroups ? 1.0f : alpha) * std::clamp(group->alpha, 0.0f, 1.0f);
    // A fully faded element ends the walk here, so its children are not visited either.
    if (alpha <= 0.0f) return;

    const Mask* mask = go.GetComponent<Mask>();
    const RectMask2D* rectMask = go.GetComponent<RectMask2D>();
    bool masking = (mask && mask->enabled()) || (rectMask && rectMask->enabled());
    // An enabled Mask can hide its own graphic and still clip its children; a RectMask2D does not
    // hide anything of its own. These graphics are drawn before the clip is pushed, so an element
    // is not cut by its own mask.
    if (!mask || !mask->enabled() || mask->showMaskGraphic) {
      for (const auto& c : go.components()) {
        if (!c->alive() || !c->enabled()) continue;
        if (auto* image = dynamic_cast<const Image*>(c.get())) DrawImage(*image, Plane(m), r, alpha);
        else if (auto* raw = dynamic_cast<const RawImage*>(c.get())) DrawRawImage(*raw, Plane(m), r, alpha);
        else if (auto* text = dynamic_cast<const Text*>(c.get())) DrawText(*text, m, r, alpha);
      }
    }
    if (masking) clips.push_back({m.inverse(), m, r});
    // Children follow their parent in sibling order, so later ones paint over earlier ones.
    for (std::size_t i = 0; i < t.childCount(); ++i) {
      const GameObject& child = t.GetChild(i)->gameObject();
      if (!child.alive()) continue;
      // A nested canvas that is off hides its part of the tree.
      if (const Canvas* nested = child.GetComponent<Canvas>(); nested && !nested->enabled()) continue;
      Walk(child, m, r, false, alpha);
    }
    // The early returns come before the push, which keeps the stack balanced.
    if (masking) clips.pop_back();
  }
};

// The range check keeps the shift defined; a layer outside 0 to 31 is in no mask. Mask 5 holds
// layers 0 and 2.
bool InMask(int mask, int layer) {
  return layer >= 0 && layer < 32 && (static_cast<unsigned>(mask) >> static_cast<unsigned>(layer) & 1u) != 0;
}

}  // namespace

void CollectUi(const Camera& camera, int width, int height, UiDrawList& out) {
  Player& player = camera.player();
  // Sprites::Find works on the current player, so the camera's player has to be current during the
  // walk.
  PlayerScope scope(player);
  UiSystem& system = UiSystem::Of(player);
  Graphics& graphics = Graphics::Of(player);
  const bool toScreen = camera.targetTexture == nullptr;
  ScreenSizeScope screenSize(graphics, width, height);

  struct Entry {
    Canvas* canvas;
    int kind;  // 0 world and camera canvases, 1 overlays
    float distance;
    std::size_t order;
  };
  std::vector<Entry> canvases;
  const Transform& ct = camera.transform();
  Vector3 eye = ct.position(), forward = ct.forward();
  std::size_t order = 0;
  for (Canvas* canvas : player.FindObjectsOfType<Canvas>()) {
    // Nested canvases are passed over here because Walk reaches them through their parents.
    if (!canvas->enabled() || !canvas->isRootCanvas()) continue;
    ++order;
    switch (canvas->renderMode) {
      case RenderMode::WorldSpace:
        if (!InMask(camera.cullingMask, canvas->gameObject().layer)) continue;
        // Distance is measured along the view direction, not in a straight line from the eye.
        canvases.push_back({canvas, 0, Vector3::Dot(canvas->transform().position() - eye, forward), order});
        break;
      case RenderMode::ScreenSpaceCamera:
        // A canvas tied to another camera is left out of this picture. One that has no camera
        // falls through and is treated as an overlay.
        if (Camera* own = canvas->drawingCamera()) {
          if (own == &camera) canvases.push_back({canvas, 0, canvas->planeDistance, order});
          break;
        }
        [[fallthrough]];
      case RenderMode::ScreenSpaceOverlay:
        // Overlays belong to the screen, so a camera drawing into a texture leaves them out.
        if (toScreen) canvases.push_back({canvas, 1, 0, order});
        break;
    }
  }
  // This is the painting order: overlays after the rest, then by sortingOrder, then far to near.
  // Of two world canvases with equal sortingOrder at distances 5 and 2, the one at 5 comes first
  // and the nearer one paints over it. The order found settles ties.
  std::stable_sort(canvases.begin(), canvases.end(), [](const Entry& a, const Entry& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (a.canvas->sortingOrder != b.canvas->sortingOrder) return a.canvas->sortingOrder < b.canvas->sortingOrder;
    if (a.kind == 0 && a.distance != b.distance) return a.distance > b.distance;  // far ones first
    return a.order < b.order;
  });

  Walker w{camera, width, height, out, system, false, eye, forward, 1, {}};
  // The clamp keeps the tangent below finite and above zero.
  float fov = std::clamp(camera.fieldOfView, 0.01f, 179.0f);
  // With a height of 1000 and a field of view of 90 degrees this is 500 pixels per unit at depth
  // 1, hence 100 at depth 5.
  w.pixelsPerWorldAtDepth1 = static_cast<float>(height) / (2.0f * std::tan(0.5f * fov * kDeg2Rad));
  for (const Entry& e : canvases) {
    GameObject& go = e.canvas->gameObject();
    w.screen = e.kind == 1;
    float alpha = 1;
    // Groups above a root canvas still fade it.
    for (Transform* p = go.transform().parent(); p; p = p->parent())
      if (const CanvasGroup* g = p->GetComponent<CanvasGroup>(); g && g->enabled()) {
        // The canvas's own group is applied by Walk, so this climb starts at the parent to avoid
        // counting it twice. A group that ignores its parents still counts itself and then ends
        // the climb.
        alpha *= std::clamp(g->alpha, 0.0f, 1.0f);
        if (g->ignoreParentGroups) break;
      }
    w.Walk(go, Matrix4x4::identity(), Rect{}, true, alpha);
  }
  // Comes last, since it may erase cached texts; by now their quads have been copied into the draw
  // list.
  system.EndPicture();
}

// Lays the text out if the cache holds no fitting layout, so it works for a text that has not been
// drawn. The result is empty without a font.
std::string TextAsDrawn(const Text& text) {
  const TextLayout* layout = UiSystem::Of(text.player()).Layout(text);
  return layout ? layout->visibleText : std::string();
}

float PreferredWidth(const Text& text) {
  UiSystem& system = UiSystem::Of(text.player());
  if (const font::FontFamily* family = system.font())
    return MeasureWidth(*family, TextSettings::Of(text, text.rectTransform().rect()));
  // Continuation bytes are skipped, so a character of several bytes counts once: three characters
  // at size 14 give 21. Tags are not read here and count as characters.
  int characters = 0;
  for (unsigned char c : text.text)
    if ((c & 0xC0) != 0x80) ++characters;
  return static_cast<float>(characters) * static_cast<float>(text.fontSize) * 0.5f;
}

// The first call for a player loads the font, so a failure is logged at that point.
bool CheckUiFont(Player& player) { return UiSystem::Of(player).font() != nullptr; }

}  // namespace engine::ui
