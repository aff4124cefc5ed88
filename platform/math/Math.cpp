/*
 * Holds the longer maths: building, blending and unpacking rotations, composing, applying and
 * inverting 4x4 matrices, and a repeatable 2D gradient noise. Rotations travel as unit
 * quaternions; TRS bakes one into a matrix, which MultiplyPoint then applies to points. A zero
 * direction or a singular matrix gives identity instead of NaN. No state is kept between calls, so
 * results depend on the arguments alone.
 */
#include "platform/math/Math.h"

namespace engine {

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.normalized();
  if (f.sqrMagnitude() < 1e-10f) return identity();
  // The order up x f matters: with f = +z and up = +y it gives +x, so an unturned look yields the
  // identity basis.
  Vector3 r = Vector3::Cross(up, f).normalized();
  if (r.sqrMagnitude() < 1e-10f) {
    // forward is parallel to up: pick any right axis.
    r = Vector3::Cross(Vector3::forward(), f).normalized();
    if (r.sqrMagnitude() < 1e-10f) r = Vector3::right();
  }
  // f and r are already unit length and perpendicular, so u needs no normalising. It replaces the
  // caller's up, which may lean towards f.
  Vector3 u = Vector3::Cross(f, r);
  // Rotation matrix with columns r, u, f.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float trace = m00 + m11 + m22;
  Quaternion q;
  // In each branch s is four times one quaternion component, chosen large enough to divide by
  // accurately. The identity has trace 3, so s = 4 and w = 1. Looking along -z gives the diagonal
  // -1, 1, -1, so the m11 branch runs and yields y = 1 with the rest 0.
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.normalized();
}

Vector3 Quaternion::eulerAngles() const {
  // Inverse of Euler(): q = qy * qx * qz.
  Quaternion q = normalized();
  float sinx = 2.0f * (q.w * q.x - q.y * q.z);
  // Rounding can push the sine just past 1, where asin returns NaN.
  sinx = std::clamp(sinx, -1.0f, 1.0f);
  float ex = std::asin(sinx);
  float ey, ez;
  // Beyond about 89.2 degrees of x, the y and z turns share nearly one axis and cannot be told
  // apart, so the else branch gives the whole turn to y and sets z to 0.
  if (std::fabs(sinx) < 0.9999f) {
    ey = std::atan2(2.0f * (q.x * q.z + q.w * q.y), 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    ez = std::atan2(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z));
  } else {
    ey = std::atan2(-2.0f * (q.x * q.z - q.w * q.y), 1.0f - 2.0f * (q.y * q.y + q.z * q.z));
    ez = 0;
  }
  auto wrap = [](float deg) {
    // fmod keeps the sign, so -30 stays -30 and then becomes 330.
    deg = std::fmod(deg, 360.0f);
    if (deg < 0) deg += 360.0f;
    return deg;
  };
  return {wrap(ex * kRad2Deg), wrap(ey * kRad2Deg), wrap(ez * kRad2Deg)};
}

Quaternion Quaternion::FromToRotation(Vector3 from, Vector3 to) {
  const Vector3 f = from.normalized(), t = to.normalized();
  if (f.sqrMagnitude() < 1e-10f || t.sqrMagnitude() < 1e-10f) return identity();
  const float d = Vector3::Dot(f, t);
  // Here both f x t and 1 + d are close to zero, which would leave nothing to normalise below.
  if (d < -0.999999f) {
    // Opposite directions: half a turn about any axis at right angles to them.
    Vector3 axis = Vector3::Cross(Vector3::right(), f);
    // f runs along the x axis, so its cross product with right vanishes; up is then perpendicular
    // to it.
    if (axis.sqrMagnitude() < 1e-6f) axis = Vector3::Cross(Vector3::up(), f);
    return AngleAxis(180, axis);
  }
  const Vector3 c = Vector3::Cross(f, t);
  // The pair (sin a, 1 + cos a) points along the half angle, so normalising replaces any
  // trigonometry. From +x to +y, c = (0, 0, 1) and d = 0, which is 90 degrees about z.
  return Quaternion{c.x, c.y, c.z, 1 + d}.normalized();
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  // q and -q are the same rotation; flipping b takes the shorter way round.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // Close to 1 the sine used as divisor below nears zero, and rounding could lift d above 1, where
  // acos fails. A straight blend, renormalised, is near enough over so small an arc.
  if (d > 0.9995f) {
    return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .normalized();
  }
  float th = std::acos(d);
  float s = std::sin(th);
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

// The first three columns are the scaled axes after rotation, so a point is scaled, then rotated,
// then moved. With scale 2, no turn and t = (5, 0, 0), the point (1, 0, 0) lands at (7, 0, 0).
Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion r, Vector3 s) {
  Matrix4x4 out;
  Vector3 cx = r * Vector3{s.x, 0, 0};
  Vector3 cy = r * Vector3{0, s.y, 0};
  Vector3 cz = r * Vector3{0, 0, s.z};
  out.m[0][0] = cx.x; out.m[0][1] = cx.y; out.m[0][2] = cx.z; out.m[0][3] = 0;
  out.m[1][0] = cy.x; out.m[1][1] = cy.y; out.m[1][2] = cy.z; out.m[1][3] = 0;
  out.m[2][0] = cz.x; out.m[2][1] = cz.y; out.m[2][2] = cz.z; out.m[2][3] = 0;
  out.m[3][0] = t.x;  out.m[3][1] = t.y;  out.m[3][2] = t.z;  out.m[3][3] = 1;
  return out;
}

Matrix4x4 Matrix4x4::Perspective(float fovYDegrees, float aspect, float nearZ, float farZ) {
  // Right-handed view space looking down -z, clip z in [-1, 1].
  Matrix4x4 p;
  float f = 1.0f / std::tan(fovYDegrees * kDeg2Rad * 0.5f);
  // A new matrix is the identity, so it is cleared first; otherwise at(3, 3) would keep its 1 and
  // w would not be -z.
  for (auto& col : p.m)
    for (float& v : col) v = 0;
  p.at(0, 0) = f / aspect;
  p.at(1, 1) = f;
  // With near 1 and far 3 these two entries are -2 and -3. A point at z = -1 gets clip z -1 over w
  // 1, which is -1; one at z = -3 gets 3 over 3, which is 1.
  p.at(2, 2) = (farZ + nearZ) / (nearZ - farZ);
  p.at(2, 3) = 2.0f * farZ * nearZ / (nearZ - farZ);
  p.at(3, 2) = -1.0f;
  return p;
}

// The product applies o first, then this matrix.
Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += at(row, k) * o.at(k, c);
      r.at(row, c) = s;
    }
  return r;
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  Vector4 v = Multiply({p.x, p.y, p.z, 1});
  // A w near zero stands for no finite point, so x, y and z come back undivided.
  if (std::fabs(v.w) > 1e-12f && v.w != 1.0f) return {v.x / v.w, v.y / v.w, v.z / v.w};
  return {v.x, v.y, v.z};
}

// Leaves out column 3 and the division by w, so directions turn and scale but do not move.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z, at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z};
}

Vector4 Matrix4x4::Multiply(Vector4 v) const {
  return {at(0, 0) * v.x + at(0, 1) * v.y + at(0, 2) * v.z + at(0, 3) * v.w,
          at(1, 0) * v.x + at(1, 1) * v.y + at(1, 2) * v.z + at(1, 3) * v.w,
          at(2, 0) * v.x + at(2, 1) * v.y + at(2, 2) * v.z + at(2, 3) * v.w,
          at(3, 0) * v.x + at(3, 1) * v.y + at(3, 2) * v.z + at(3, 3) * v.w};
}

Matrix4x4 Matrix4x4::transpose() const {
  Matrix4x4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
  return r;
}

// A singular matrix gives identity, which the caller cannot tell from a true identity result.
Matrix4x4 Matrix4x4::inverse() const {
  // Gauss-Jordan on a row-major copy.
  float a[4][8];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The row steps that turn the left half into the identity turn the right half into the
      // inverse.
      a[r][c] = at(r, c);
      a[r][c + 4] = (r == c) ? 1.0f : 0.0f;
    }
  for (int c = 0; c < 4; ++c) {
    int pivot = c;
    // Taking the largest remaining entry as pivot avoids dividing by a tiny number and copes with
    // a zero on the diagonal.
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
    if (std::fabs(a[pivot][c]) < 1e-12f) return identity();
    if (pivot != c)
      for (int k = 0; k < 8; ++k) std::swap(a[c][k], a[pivot][k]);
    float inv = 1.0f / a[c][c];
    for (int k = 0; k < 8; ++k) a[c][k] *= inv;
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      float f = a[r][c];
      if (f == 0) continue;
      for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
    }
  }
  Matrix4x4 out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out.at(r, c) = a[r][c + 4];
  return out;
}

}  // namespace engine

namespace engine {
namespace {

// Ken Perlin's permutation of 0..255.
constexpr unsigned char Permutation[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// Both lookups wrap at 256, so the pattern repeats every 256 units, and corner xi + 1 = 256 hashes
// like 0, matching the next cell.
int Hash(int x, int y) { return Permutation[(Permutation[x & 255] + y) & 255]; }

// The gradient of a lattice corner, one of eight directions, dotted with the offset from it.
float Gradient(int hash, float x, float y) {
  switch (hash & 7) {
    case 0: return x + y;
    case 1: return -x + y;
    case 2: return x - y;
    case 3: return -x - y;
    case 4: return x;
    case 5: return -x;
    case 6: return y;
    default: return -y;
  }
}

// Slope and curvature are zero at both ends, so neighbouring cells join without a crease.
float Fade(float t) { return t * t * t * (t * (t * 6 - 15) + 10); }

}  // namespace

float PerlinNoise(float x, float y) {
  const float fx = std::floor(x), fy = std::floor(y);
  // floor keeps the offsets right for negative input: x = -0.25 lies in cell -1, which masks to
  // 255, and dx is 0.75.
  const int xi = static_cast<int>(static_cast<long long>(fx) & 255), yi = static_cast<int>(static_cast<long long>(fy) & 255);
  const float dx = x - fx, dy = y - fy;
  const float u = Fade(dx), v = Fade(dy);
  const float a = Gradient(Hash(xi, yi), dx, dy), b = Gradient(Hash(xi + 1, yi), dx - 1, dy);
  const float c = Gradient(Hash(xi, yi + 1), dx, dy - 1), d = Gradient(Hash(xi + 1, yi + 1), dx - 1, dy - 1);
  const float n = (a + (b - a) * u) + ((c + (d - c) * u) - (a + (b - a) * u)) * v;  // about -1..1
  // At whole-number coordinates the offsets and weights are 0, so n is 0 and the result is 0.5.
  return std::clamp(0.5f + 0.5f * n, 0.0f, 1.0f);
}

}  // namespace engine
