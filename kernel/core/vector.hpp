#pragma once
// Fixed-size double-precision points and vectors of the kernel.
//
// Points are positions, vectors are displacements: point - point gives a
// vector, point + vector gives a point. Vector4 is a homogeneous (weighted)
// point with the weight last: a control point P of weight w is held as
// (w*P.x, w*P.y, w*P.z, w). All types are plain values that never allocate,
// and every operation here is small enough to be inlined into the curve and
// surface evaluation loops.

#include <cmath>
#include <concepts>
#include <cstddef>
#include <string>
#include <type_traits>

#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::core {

// The kernel's basic geometric tolerance (model units for lengths; the same
// number for parameters and homogeneous components) and its square, the
// tolerance for squared lengths.
inline constexpr double kTolerance = 1.0e-6;
inline constexpr double kTolerance2 = 1.0e-12;

// Two numbers are near when they differ by at most kTolerance.
[[nodiscard]] constexpr bool near(double a, double b) noexcept {
  const double d = a - b;
  return (d < 0.0 ? -d : d) <= kTolerance;
}

// Two squared quantities are near when they differ by at most kTolerance2.
[[nodiscard]] constexpr bool near2(double a, double b) noexcept {
  const double d = a - b;
  return (d < 0.0 ? -d : d) <= kTolerance2;
}

namespace detail {

// Member i (0-based, in declaration order) of a small aggregate with 2 to 4
// members and a `kDim`; an index out of range is a kernel fault. Serves the
// component access of the vectors and the column access of the matrices.
template <class T>
[[nodiscard]] constexpr auto& member_at(T& v, std::size_t i) {
  constexpr std::size_t n = std::remove_const_t<T>::kDim;
  if (i >= n) throw KernelFault("component index out of range");
  if constexpr (n == 2) {
    auto& [a, b] = v;
    return i == 0 ? a : b;
  } else if constexpr (n == 3) {
    auto& [a, b, c] = v;
    return i == 0 ? a : i == 1 ? b : c;
  } else {
    static_assert(n == 4);
    auto& [a, b, c, d] = v;
    return i == 0 ? a : i == 1 ? b : i == 2 ? c : d;
  }
}

}  // namespace detail

struct Vector2 {
  double x = 0.0;
  double y = 0.0;

  static constexpr std::size_t kDim = 2;
  [[nodiscard]] static constexpr Vector2 zero() noexcept { return {}; }
  // Component by index (x = 0, ...); an index out of range is a kernel fault.
  [[nodiscard]] constexpr double operator[](std::size_t i) const { return detail::member_at(*this, i); }
  [[nodiscard]] constexpr double& operator[](std::size_t i) { return detail::member_at(*this, i); }
  friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
};

struct Vector3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  static constexpr std::size_t kDim = 3;
  [[nodiscard]] static constexpr Vector3 zero() noexcept { return {}; }
  [[nodiscard]] static constexpr Vector3 unit_x() noexcept { return {1.0, 0.0, 0.0}; }
  [[nodiscard]] static constexpr Vector3 unit_y() noexcept { return {0.0, 1.0, 0.0}; }
  [[nodiscard]] static constexpr Vector3 unit_z() noexcept { return {0.0, 0.0, 1.0}; }
  [[nodiscard]] constexpr double operator[](std::size_t i) const { return detail::member_at(*this, i); }
  [[nodiscard]] constexpr double& operator[](std::size_t i) { return detail::member_at(*this, i); }
  friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
};

struct Vector4 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  double w = 0.0;

  static constexpr std::size_t kDim = 4;
  [[nodiscard]] static constexpr Vector4 zero() noexcept { return {}; }
  [[nodiscard]] constexpr double operator[](std::size_t i) const { return detail::member_at(*this, i); }
  [[nodiscard]] constexpr double& operator[](std::size_t i) { return detail::member_at(*this, i); }
  // The first three components, without division by the weight.
  [[nodiscard]] constexpr Vector3 truncate() const noexcept { return {x, y, z}; }
  friend constexpr bool operator==(const Vector4&, const Vector4&) = default;
};

struct Point2 {
  double x = 0.0;
  double y = 0.0;

  static constexpr std::size_t kDim = 2;
  [[nodiscard]] static constexpr Point2 origin() noexcept { return {}; }
  [[nodiscard]] constexpr double operator[](std::size_t i) const { return detail::member_at(*this, i); }
  [[nodiscard]] constexpr double& operator[](std::size_t i) { return detail::member_at(*this, i); }
  friend constexpr bool operator==(const Point2&, const Point2&) = default;
};

struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  static constexpr std::size_t kDim = 3;
  [[nodiscard]] static constexpr Point3 origin() noexcept { return {}; }
  [[nodiscard]] constexpr double operator[](std::size_t i) const { return detail::member_at(*this, i); }
  [[nodiscard]] constexpr double& operator[](std::size_t i) { return detail::member_at(*this, i); }
  friend constexpr bool operator==(const Point3&, const Point3&) = default;
};

// ---- Vector arithmetic ------------------------------------------------------

[[nodiscard]] constexpr Vector2 operator+(Vector2 a, Vector2 b) noexcept { return {a.x + b.x, a.y + b.y}; }
[[nodiscard]] constexpr Vector2 operator-(Vector2 a, Vector2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
[[nodiscard]] constexpr Vector2 operator-(Vector2 a) noexcept { return {-a.x, -a.y}; }
[[nodiscard]] constexpr Vector2 operator*(Vector2 a, double s) noexcept { return {a.x * s, a.y * s}; }
[[nodiscard]] constexpr Vector2 operator*(double s, Vector2 a) noexcept { return {s * a.x, s * a.y}; }
[[nodiscard]] constexpr Vector2 operator/(Vector2 a, double s) noexcept { return {a.x / s, a.y / s}; }

[[nodiscard]] constexpr Vector3 operator+(Vector3 a, Vector3 b) noexcept {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
[[nodiscard]] constexpr Vector3 operator-(Vector3 a, Vector3 b) noexcept {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
[[nodiscard]] constexpr Vector3 operator-(Vector3 a) noexcept { return {-a.x, -a.y, -a.z}; }
[[nodiscard]] constexpr Vector3 operator*(Vector3 a, double s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
[[nodiscard]] constexpr Vector3 operator*(double s, Vector3 a) noexcept { return {s * a.x, s * a.y, s * a.z}; }
[[nodiscard]] constexpr Vector3 operator/(Vector3 a, double s) noexcept { return {a.x / s, a.y / s, a.z / s}; }

[[nodiscard]] constexpr Vector4 operator+(Vector4 a, Vector4 b) noexcept {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
[[nodiscard]] constexpr Vector4 operator-(Vector4 a, Vector4 b) noexcept {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
[[nodiscard]] constexpr Vector4 operator-(Vector4 a) noexcept { return {-a.x, -a.y, -a.z, -a.w}; }
[[nodiscard]] constexpr Vector4 operator*(Vector4 a, double s) noexcept {
  return {a.x * s, a.y * s, a.z * s, a.w * s};
}
[[nodiscard]] constexpr Vector4 operator*(double s, Vector4 a) noexcept {
  return {s * a.x, s * a.y, s * a.z, s * a.w};
}
[[nodiscard]] constexpr Vector4 operator/(Vector4 a, double s) noexcept {
  return {a.x / s, a.y / s, a.z / s, a.w / s};
}

template <class V>
concept VectorType =
    std::same_as<V, Vector2> || std::same_as<V, Vector3> || std::same_as<V, Vector4>;

template <VectorType V>
constexpr V& operator+=(V& a, const V& b) noexcept { return a = a + b; }
template <VectorType V>
constexpr V& operator-=(V& a, const V& b) noexcept { return a = a - b; }
template <VectorType V>
constexpr V& operator*=(V& a, double s) noexcept { return a = a * s; }
template <VectorType V>
constexpr V& operator/=(V& a, double s) noexcept { return a = a / s; }

[[nodiscard]] constexpr double dot(Vector2 a, Vector2 b) noexcept { return a.x * b.x + a.y * b.y; }
[[nodiscard]] constexpr double dot(Vector3 a, Vector3 b) noexcept {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
[[nodiscard]] constexpr double dot(Vector4 a, Vector4 b) noexcept {
  return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The z component of the cross product of two plane vectors.
[[nodiscard]] constexpr double cross(Vector2 a, Vector2 b) noexcept { return a.x * b.y - a.y * b.x; }
[[nodiscard]] constexpr Vector3 cross(Vector3 a, Vector3 b) noexcept {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

template <VectorType V>
[[nodiscard]] constexpr double magnitude2(const V& a) noexcept { return dot(a, a); }
template <VectorType V>
[[nodiscard]] inline double magnitude(const V& a) noexcept { return std::sqrt(dot(a, a)); }
// a / |a|; the zero vector gives NaN components, as IEEE division does.
template <VectorType V>
[[nodiscard]] inline V normalize(const V& a) noexcept { return a / magnitude(a); }

// ---- Points -----------------------------------------------------------------

[[nodiscard]] constexpr Vector2 operator-(Point2 a, Point2 b) noexcept { return {a.x - b.x, a.y - b.y}; }
[[nodiscard]] constexpr Point2 operator+(Point2 p, Vector2 v) noexcept { return {p.x + v.x, p.y + v.y}; }
[[nodiscard]] constexpr Point2 operator-(Point2 p, Vector2 v) noexcept { return {p.x - v.x, p.y - v.y}; }
constexpr Point2& operator+=(Point2& p, Vector2 v) noexcept { return p = p + v; }
constexpr Point2& operator-=(Point2& p, Vector2 v) noexcept { return p = p - v; }

[[nodiscard]] constexpr Vector3 operator-(Point3 a, Point3 b) noexcept {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
[[nodiscard]] constexpr Point3 operator+(Point3 p, Vector3 v) noexcept {
  return {p.x + v.x, p.y + v.y, p.z + v.z};
}
[[nodiscard]] constexpr Point3 operator-(Point3 p, Vector3 v) noexcept {
  return {p.x - v.x, p.y - v.y, p.z - v.z};
}
constexpr Point3& operator+=(Point3& p, Vector3 v) noexcept { return p = p + v; }
constexpr Point3& operator-=(Point3& p, Vector3 v) noexcept { return p = p - v; }

[[nodiscard]] inline double distance2(Point2 a, Point2 b) noexcept { return magnitude2(a - b); }
[[nodiscard]] inline double distance(Point2 a, Point2 b) noexcept { return magnitude(a - b); }
[[nodiscard]] inline double distance2(Point3 a, Point3 b) noexcept { return magnitude2(a - b); }
[[nodiscard]] inline double distance(Point3 a, Point3 b) noexcept { return magnitude(a - b); }

[[nodiscard]] constexpr Point2 midpoint(Point2 a, Point2 b) noexcept {
  return {a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5};
}
[[nodiscard]] constexpr Point3 midpoint(Point3 a, Point3 b) noexcept {
  return {a.x + (b.x - a.x) * 0.5, a.y + (b.y - a.y) * 0.5, a.z + (b.z - a.z) * 0.5};
}

// ---- Conversions ------------------------------------------------------------

// The position vector of a point (from the origin) and back.
[[nodiscard]] constexpr Vector2 to_vector(Point2 p) noexcept { return {p.x, p.y}; }
[[nodiscard]] constexpr Vector3 to_vector(Point3 p) noexcept { return {p.x, p.y, p.z}; }
[[nodiscard]] constexpr Point2 to_point(Vector2 v) noexcept { return {v.x, v.y}; }
[[nodiscard]] constexpr Point3 to_point(Vector3 v) noexcept { return {v.x, v.y, v.z}; }

// A plain point as a homogeneous point of weight 1.
[[nodiscard]] constexpr Vector4 to_homogeneous(Point3 p) noexcept { return {p.x, p.y, p.z, 1.0}; }
// A point of weight w as a homogeneous point (w*x, w*y, w*z, w).
[[nodiscard]] constexpr Vector4 to_homogeneous(Point3 p, double w) noexcept {
  return {p.x * w, p.y * w, p.z * w, w};
}
// A vector as a homogeneous direction (weight 0).
[[nodiscard]] constexpr Vector4 extend(Vector3 v, double w) noexcept { return {v.x, v.y, v.z, w}; }
// The Euclidean point of a homogeneous point: (x/w, y/w, z/w). A zero weight
// gives infinities or NaN.
[[nodiscard]] constexpr Point3 to_point(Vector4 h) noexcept { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

// ---- Tolerance comparisons --------------------------------------------------

// Component-wise near: every component pair within kTolerance.
[[nodiscard]] constexpr bool near(Vector2 a, Vector2 b) noexcept { return near(a.x, b.x) && near(a.y, b.y); }
[[nodiscard]] constexpr bool near(Vector3 a, Vector3 b) noexcept {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}
[[nodiscard]] constexpr bool near(Vector4 a, Vector4 b) noexcept {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z) && near(a.w, b.w);
}
[[nodiscard]] constexpr bool near(Point2 a, Point2 b) noexcept { return near(a.x, b.x) && near(a.y, b.y); }
[[nodiscard]] constexpr bool near(Point3 a, Point3 b) noexcept {
  return near(a.x, b.x) && near(a.y, b.y) && near(a.z, b.z);
}

// Whether every component is finite: no NaN and no infinity.
template <class V>
  requires VectorType<V> || std::same_as<V, Point2> || std::same_as<V, Point3>
[[nodiscard]] inline bool all_finite(const V& a) noexcept {
  for (std::size_t i = 0; i < V::kDim; ++i) {
    if (!std::isfinite(detail::member_at(a, i))) return false;
  }
  return true;
}

// A vector counts as zero when its squared length is at most kTolerance2.
template <VectorType V>
[[nodiscard]] constexpr bool so_small(const V& a) noexcept { return dot(a, a) <= kTolerance2; }

// ---- Debug texts ------------------------------------------------------------

// "Point3 [1.0, 2.0, 3.0]": the type name, then the components in order in
// the shared debug number form.
[[nodiscard]] inline std::string to_debug_string(Point2 p) {
  const double c[] = {p.x, p.y};
  return format_debug_named("Point2", c);
}
[[nodiscard]] inline std::string to_debug_string(Point3 p) {
  const double c[] = {p.x, p.y, p.z};
  return format_debug_named("Point3", c);
}
[[nodiscard]] inline std::string to_debug_string(Vector2 v) {
  const double c[] = {v.x, v.y};
  return format_debug_named("Vector2", c);
}
[[nodiscard]] inline std::string to_debug_string(Vector3 v) {
  const double c[] = {v.x, v.y, v.z};
  return format_debug_named("Vector3", c);
}
[[nodiscard]] inline std::string to_debug_string(Vector4 v) {
  const double c[] = {v.x, v.y, v.z, v.w};
  return format_debug_named("Vector4", c);
}

}  // namespace lv::core
