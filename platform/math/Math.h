/*
 * Supplies vector, rotation, colour and matrix arithmetic as plain values, with the short
 * operations inline and the longer ones only declared. Rotation angles go in and come out in
 * degrees and become radians just before the trigonometry. Products of rotations or of matrices
 * apply the right-hand factor first. Default-made rotations and matrices are identities, and
 * normalising something near zero gives a fixed value that callers can test for.
 */
#pragma once
// Small value types of the engine layer: vectors, quaternions, colours, 4x4 matrices.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace engine {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kDeg2Rad = kPi / 180.0f;
constexpr float kRad2Deg = 180.0f / kPi;

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  Vector2& operator+=(Vector2 o) { x += o.x; y += o.y; return *this; }
  Vector2& operator-=(Vector2 o) { x -= o.x; y -= o.y; return *this; }
  // Compares components exactly, with no tolerance, so two calculations of one position may differ
  // in the last bit and compare unequal.
  constexpr bool operator==(const Vector2&) const = default;
  static constexpr Vector2 zero() { return {0, 0}; }
  static constexpr Vector2 one() { return {1, 1}; }
  static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
  // t is not clamped here: from 0 to 10 with t = 1.5 gives 15.
  static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }
};

// Axes are x right, y up and z forward, and Cross(right, up) is forward.
struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  static constexpr Vector3 zero() { return {0, 0, 0}; }
  static constexpr Vector3 one() { return {1, 1, 1}; }
  static constexpr Vector3 up() { return {0, 1, 0}; }
  static constexpr Vector3 down() { return {0, -1, 0}; }
  static constexpr Vector3 forward() { return {0, 0, 1}; }
  static constexpr Vector3 back() { return {0, 0, -1}; }
  static constexpr Vector3 right() { return {1, 0, 0}; }
  static constexpr Vector3 left() { return {-1, 0, 0}; }
  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  // Has no test for zero; normalized() makes its own before it divides.
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) { x += o.x; y += o.y; z += o.z; return *this; }
  Vector3& operator-=(Vector3 o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
  constexpr bool operator==(const Vector3&) const = default;
  float magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  // Spares the square root, so a limit compared with it must be squared: a length of 1e-5 is 1e-10
  // here.
  constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
  Vector3 normalized() const {
    float m = magnitude();
    // A vector too short to have a clear direction becomes exactly zero. A NaN length fails the
    // comparison and gives zero as well.
    return m > 1e-5f ? *this / m : Vector3{};
  }
  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // Swapping a and b flips the sign. Parallel inputs give zero, which LookRotation and
  // FromToRotation test for to find a usable axis.
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 Lerp(Vector3 a, Vector3 b, float t) {
    // Outside 0..1 the end points are held, unlike Vector2::Lerp.
    t = std::clamp(t, 0.0f, 1.0f);
    return a + (b - a) * t;
  }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).magnitude(); }
};
constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }

// A half-line: origin plus t x direction for t >= 0; the direction is kept as given.
struct Ray {
  Vector3 origin;
  // t counts in lengths of this vector, not in units: with (0, 0, 2), GetPoint(3) lies 6 units
  // out.
  Vector3 direction{0, 0, 1};
  constexpr Vector3 GetPoint(float t) const { return origin + direction * t; }
};

// An axis-aligned rectangle: its lower-left corner and size.
struct Rect {
  // Width and height are meant to be non-negative: with x = 0 and width = -2, no point passes
  // Contains.
  float x = 0, y = 0, width = 0, height = 0;
  constexpr float xMin() const { return x; }
  constexpr float yMin() const { return y; }
  constexpr float xMax() const { return x + width; }
  constexpr float yMax() const { return y + height; }
  constexpr Vector2 min() const { return {x, y}; }
  constexpr Vector2 max() const { return {x + width, y + height}; }
  constexpr Vector2 size() const { return {width, height}; }
  constexpr Vector2 center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  // Edges included.
  constexpr bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  // The corners are turned into a size but not sorted: 1, 2, 4, 6 gives width 3 and height 4.
  static constexpr Rect MinMax(float xMin, float yMin, float xMax, float yMax) {
    return {xMin, yMin, xMax - xMin, yMax - yMin};
  }
  constexpr bool operator==(const Rect&) const = default;
};

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr bool operator==(const Vector4&) const = default;
};

// x, y and z are the axis times the sine of half the angle, and w is its cosine. Rotating,
// inverting and measuring angles take unit length for granted and do not check it.
struct Quaternion {
  float x = 0, y = 0, z = 0, w = 1;
  static constexpr Quaternion identity() { return {0, 0, 0, 1}; }
  constexpr bool operator==(const Quaternion&) const = default;
  // (a * b) * v equals a * (b * v), so q turns first. Long chains gather rounding error, and
  // normalized() brings the length back to 1.
  constexpr Quaternion operator*(Quaternion q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y - x * q.z + y * q.w + z * q.x,
            w * q.z + x * q.y - y * q.x + z * q.w, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  constexpr Vector3 operator*(Vector3 v) const {
    // v' = q v q^-1, expanded.
    Vector3 u{x, y, z};
    // For 90 degrees about z and v = (1, 0, 0), t is (0, 1.414, 0). Then t * w adds (0, 1, 0),
    // Cross(u, t) adds (-1, 0, 0), and the sum is (0, 1, 0).
    Vector3 t = Vector3::Cross(u, v) * 2.0f;
    return v + t * w + Vector3::Cross(u, t);
  }
  // Flipping the vector part inverts a unit quaternion only; there is no division by the squared
  // length.
  constexpr Quaternion inverse() const { return {-x, -y, -z, w}; }
  Quaternion normalized() const {
    float m = std::sqrt(x * x + y * y + z * z + w * w);
    if (m < 1e-8f) return identity();
    return {x / m, y / m, z / m, w / m};
  }
  // Degrees, applied z, then x, then y (the engine convention for Euler angles).
  static Quaternion Euler(float ex, float ey, float ez) {
    Quaternion qx = AngleAxis(ex, Vector3::right());
    Quaternion qy = AngleAxis(ey, Vector3::up());
    Quaternion qz = AngleAxis(ez, Vector3::forward());
    // eulerAngles() is derived from exactly this order; changing one without the other breaks the
    // round trip.
    return qy * qx * qz;
  }
  static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
  static Quaternion AngleAxis(float degrees, Vector3 axis) {
    Vector3 a = axis.normalized();
    // Half the angle, because rotating a vector applies the quaternion on both sides. For 180
    // degrees, w is about 0 and x, y, z are the axis itself.
    float h = degrees * kDeg2Rad * 0.5f;
    float s = std::sin(h);
    return {a.x * s, a.y * s, a.z * s, std::cos(h)};
  }
  // Rotation whose forward (+z) is `forward` and whose up is as close to `up` as possible.
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
  Vector3 eulerAngles() const;
  static float Angle(Quaternion a, Quaternion b) {
    // The sign is dropped because q and -q are the same rotation.
    float d = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
    // Rounding may lift d above 1, where acos returns NaN. Identity against a 90 degree turn gives
    // d = 0.7071, so acos is 45 degrees and the result 90.
    return 2.0f * std::acos(std::min(d, 1.0f)) * kRad2Deg;
  }
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);
  // The shortest rotation that turns direction `from` into direction `to`.
  static Quaternion FromToRotation(Vector3 from, Vector3 to);
};

// Channels are not held to 0..1: sums and products may leave that range, and Color32::From clamps
// them.
struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1.0f) : r(r_), g(g_), b(b_), a(a_) {}
  static constexpr Color white() { return {1, 1, 1, 1}; }
  static constexpr Color black() { return {0, 0, 0, 1}; }
  static constexpr Color clear() { return {0, 0, 0, 0}; }
  static constexpr Color red() { return {1, 0, 0, 1}; }
  static constexpr Color green() { return {0, 1, 0, 1}; }
  static constexpr Color blue() { return {0, 0, 1, 1}; }
  static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1}; }
  constexpr bool operator==(const Color&) const = default;
  constexpr Color operator*(Color o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
  // Alpha is scaled too, so halving the brightness also halves the opacity.
  constexpr Color operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
  constexpr Color operator+(Color o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
  static Color Lerp(Color x, Color y, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
  }
};

struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  constexpr bool operator==(const Color32&) const = default;
  static Color32 From(Color c) {
    // Clamping comes first because a byte would wrap: 1.2 would become 306 and be stored as 50.
    // Rounding to nearest turns 0.5, which is 127.5, into 128.
    auto q = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {q(c.r), q(c.g), q(c.b), q(c.a)};
  }
  // Passing the result back through From restores the same bytes.
  constexpr Color ToColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
};

// Column-major 4x4 matrix; m[col][row].
struct Matrix4x4 {
  // Each inner brace is a column, not a row, so a translation sits in m[3].
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  static Matrix4x4 identity() { return {}; }
  // Swaps the indices so that formulas can be written as row, column: at(0, 3) is m[3][0], the x
  // translation.
  float& at(int row, int col) { return m[col][row]; }
  float at(int row, int col) const { return m[col][row]; }
  static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
  static Matrix4x4 Perspective(float fovYDegrees, float aspect, float nearZ, float farZ);
  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector3 MultiplyPoint(Vector3 p) const;
  Vector3 MultiplyVector(Vector3 v) const;
  Vector4 Multiply(Vector4 v) const;
  Matrix4x4 inverse() const;
  Matrix4x4 transpose() const;
};

// Two-dimensional Perlin gradient noise in 0..1, smooth, with features one unit apart.
float PerlinNoise(float x, float y);

}  // namespace engine
