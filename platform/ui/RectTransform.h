#pragma once
// The rectangle of a piece of UI, placed inside its parent's rectangle.
//
// Units are the canvas's UI units. The anchors are fractions of the parent's rectangle;
// the element's size is parent size x (anchorMax - anchorMin) + sizeDelta; its pivot
// (fractions of its own rectangle) sits at anchoredPosition from the anchor reference
// point, the point of the anchor rectangle at the pivot's fractions. An element whose
// parent has no rectangle (a canvas root) is a root: its size is sizeDelta and its
// object's transform places it; a screen-space canvas root is sized and placed by its
// canvas instead.
//
// The layout of an element under a parent rectangle is written into its transform's
// localPosition (x, y) by Canvas::ForceUpdateCanvases(), which the renderer, the
// raycasters and the dump run first; the queries below compute it on the fly, so they
// are right at any time. A localPosition set on the transform directly since the last
// layout moves anchoredPosition by the same amount, as it does on a rect transform.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/core/Component.h"
#include "platform/math/Math.h"

namespace engine {
class Camera;
}

namespace engine::ui {

class Canvas;

enum class Axis { Horizontal, Vertical };

// Counts the changes of every rectangle's layout values in the process: what keeps something
// worked out from many rectangles and saw this unchanged knows that none of them was edited.
inline std::atomic<std::uint64_t> rectLayoutWrites{0};

// A layout value of a rectangle that counts its changes; writing the value it holds counts
// nothing, so a layout written each frame with the same values keeps what was worked out.
class LayoutValue {
 public:
  LayoutValue(Vector2 value = {}) : value_(value) {}
  LayoutValue(const LayoutValue& other) : value_(other.value_) {}
  LayoutValue& operator=(Vector2 value) {
    if (value_ == value) return *this;
    value_ = value;
    ++writes_;
    rectLayoutWrites.fetch_add(1, std::memory_order_relaxed);
    return *this;
  }
  LayoutValue& operator=(const LayoutValue& other) { return *this = other.value_; }
  LayoutValue& operator+=(Vector2 d) { return *this = value_ + d; }
  LayoutValue& operator-=(Vector2 d) { return *this = value_ - d; }
  void set_x(float x) { *this = Vector2{x, value_.y}; }
  void set_y(float y) { *this = Vector2{value_.x, y}; }

  operator Vector2() const { return value_; }
  const Vector2& get() const { return value_; }
  const Vector2* operator->() const { return &value_; }
  // How many times the value changed.
  std::uint32_t writes() const { return writes_; }

  friend Vector2 operator+(const LayoutValue& a, Vector2 b) { return a.value_ + b; }
  friend Vector2 operator-(const LayoutValue& a, Vector2 b) { return a.value_ - b; }
  friend Vector2 operator*(const LayoutValue& a, float s) { return a.value_ * s; }

 private:
  Vector2 value_;
  std::uint32_t writes_ = 0;
};

class RectTransform final : public Component {
 public:
  LayoutValue anchorMin{Vector2{0.5f, 0.5f}};
  LayoutValue anchorMax{Vector2{0.5f, 0.5f}};
  LayoutValue anchoredPosition{Vector2{0, 0}};
  LayoutValue sizeDelta{Vector2{100, 100}};
  LayoutValue pivot{Vector2{0.5f, 0.5f}};

  // Grows with every change of the values above and of what the last layout wrote.
  std::uint64_t layoutEdits() const {
    return std::uint64_t{anchorMin.writes()} + anchorMax.writes() + anchoredPosition.writes() + sizeDelta.writes() +
           pivot.writes() + lastLayoutWrites_;
  }

  // The lower-left and upper-right corners relative to the anchors' corners.
  Vector2 offsetMin() const;
  Vector2 offsetMax() const;
  void set_offsetMin(Vector2 value);
  void set_offsetMax(Vector2 value);
  // The size along one axis, keeping the anchors and the pivot's place.
  void SetSizeWithCurrentAnchors(Axis axis, float size);
  // Anchors min..max and zero offsets: the element fills that part of its parent.
  void Stretch(Vector2 min = {0, 0}, Vector2 max = {1, 1});

  // In the element's own space: the pivot is at (0, 0).
  Rect rect() const;
  // The parent's rectangle, or none for a root.
  RectTransform* parentRect() const;
  // The anchored position in effect (with a direct localPosition change folded in).
  Vector2 effectiveAnchoredPosition() const;
  // The localPosition the layout gives (z is the transform's own).
  Vector3 layoutLocalPosition() const;

  // From the element's space to world space, as the layout places it. For a
  // screen-space overlay canvas, "world" is the screen: pixels, z = 0.
  Matrix4x4 localToWorldMatrix() const;
  Matrix4x4 worldToLocalMatrix() const;
  // Lower-left, upper-left, upper-right, lower-right, in world space (as above).
  std::array<Vector3, 4> GetWorldCorners() const;
  std::array<Vector3, 4> GetLocalCorners() const;
  // The world position of the rectangle's centre.
  Vector3 worldCenter() const;

  // The canvas whose tree holds the element (the nearest above, the element's own
  // included), and the root canvas of that tree.
  Canvas* canvas() const;
  Canvas* rootCanvas() const;

  // Writes the layout into the transform (and of every rectangle below).
  void ApplyLayout();
  // The root canvas on this very object, when the element is a canvas root.
  Canvas* rootCanvasHere() const;

 protected:
  void OnAttach() override;

 private:
  // What the element hangs on, as of one version of the object tree: the layout queries ask
  // for it at every level, many times a frame.
  struct Links {
    std::uint64_t tree = ~std::uint64_t{0};
    RectTransform* parentRect = nullptr;
    Canvas* rootCanvasHere = nullptr;
    Canvas* canvas = nullptr;
  };
  const Links& links() const;
  mutable Links links_;
  // The rectangle and the matrices as of what they are worked out from: the element's own
  // values, its transform's local pose and its parent's layout (by serial). Every ray and
  // every layout pass asks for them at every level; an element whose inputs did not change
  // keeps them. A root's are worked out each time (a root in the scene's only once its values
  // or its pose changed) and keep their serial while they come out the same, so the elements
  // below keep theirs.
  struct Layout {
    bool valid = false;
    std::uint64_t serial = 0;  // changes whenever the outputs may have
    std::uint64_t edits = 0;  // layoutEdits()
    bool sceneRoot = false;   // a root without a screen-space canvas, kept by its pose version
    std::uint64_t pose = 0;
    Vector3 localPosition, localScale;
    Quaternion localRotation;
    const RectTransform* parent = nullptr;
    std::uint64_t parentSerial = 0;
    Rect rect;
    Matrix4x4 toWorld;
    bool inverseValid = false;
    Matrix4x4 toLocal;
  };
  const Layout& layout() const;
  Rect ComputeRect(const RectTransform* parent) const;
  Matrix4x4 ComputeToWorld(const RectTransform* parent, const Rect& own) const;
  mutable Layout layout_;
  void SetLastLayout(Vector3 at);
  std::optional<Vector3> lastLayout_;  // the localPosition the last layout wrote
  std::uint32_t lastLayoutWrites_ = 0;
};

// The rectangle of an object, or null when it has none.
RectTransform* RectOf(const GameObject& object);

// Where the element lies in a picture of width x height pixels taken by camera (pixels,
// y up from the lower-left corner): the bounds of its corners, clipped to the picture.
// Overlay canvases ignore the camera. None when the element lies wholly behind the
// camera, outside the picture or has no canvas and no camera is given.
std::optional<Rect> ScreenRect(const RectTransform& element, const Camera* camera, int width, int height);

// Where a ray meets the element's plane inside its rectangle: the distance along the
// ray (in units of its direction's length) and the point in the element's space.
// World-space and camera canvases only; the rectangle must face the ray's origin or
// away, either side counts.
bool RaycastRect(const RectTransform& element, const Ray& ray, float* distance = nullptr,
                 Vector2* localPoint = nullptr);

// Whether a screen point (pixels as above) lies inside the element seen by camera
// (ignored for overlay canvases), and the point in the element's space.
bool ScreenPointInRect(const RectTransform& element, Vector2 screenPoint, const Camera* camera, int width,
                       int height, Vector2* localPoint = nullptr);

}  // namespace engine::ui
