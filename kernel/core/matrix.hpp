#pragma once
// Column-major 3 x 3 and 4 x 4 double matrices of the kernel.
//
// A matrix acts on column vectors from the left: element (row i, column j) is
// component i of column j, and M*v is the sum over j of v[j] times column j.
// A 4 x 4 transform carries its translation in the x, y, z components of
// column w; the w components of the four columns form the homogeneous bottom
// row, (0, 0, 0, 1) for every affine transform. The column order is part of
// the stored form of bodies.

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"

namespace lv::core {

struct Matrix3 {
  Vector3 x;  // column 0
  Vector3 y;  // column 1
  Vector3 z;  // column 2

  static constexpr std::size_t kDim = 3;
  using Column = Vector3;

  [[nodiscard]] static constexpr Matrix3 identity() noexcept {
    return {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  }
  [[nodiscard]] static constexpr Matrix3 zero() noexcept { return {}; }
  [[nodiscard]] static constexpr Matrix3 from_diagonal(double a, double b, double c) noexcept {
    return {{a, 0.0, 0.0}, {0.0, b, 0.0}, {0.0, 0.0, c}};
  }
  // Column by index; an index out of range is a kernel fault.
  [[nodiscard]] constexpr const Vector3& col(std::size_t j) const { return detail::member_at(*this, j); }
  [[nodiscard]] constexpr Vector3& col(std::size_t j) { return detail::member_at(*this, j); }
  // Element (row i, column j).
  [[nodiscard]] constexpr double operator()(std::size_t i, std::size_t j) const { return col(j)[i]; }
  [[nodiscard]] constexpr double& operator()(std::size_t i, std::size_t j) { return col(j)[i]; }
  friend constexpr bool operator==(const Matrix3&, const Matrix3&) = default;
};

struct Matrix4 {
  Vector4 x;  // column 0
  Vector4 y;  // column 1
  Vector4 z;  // column 2
  Vector4 w;  // column 3: the translation and the homogeneous corner

  static constexpr std::size_t kDim = 4;
  using Column = Vector4;

  [[nodiscard]] static constexpr Matrix4 identity() noexcept {
    return {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {0.0, 0.0, 0.0, 1.0}};
  }
  [[nodiscard]] static constexpr Matrix4 zero() noexcept { return {}; }
  [[nodiscard]] static constexpr Matrix4 from_diagonal(double a, double b, double c, double d) noexcept {
    return {{a, 0.0, 0.0, 0.0}, {0.0, b, 0.0, 0.0}, {0.0, 0.0, c, 0.0}, {0.0, 0.0, 0.0, d}};
  }
  [[nodiscard]] static constexpr Matrix4 from_translation(Vector3 t) noexcept {
    return {{1.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {t.x, t.y, t.z, 1.0}};
  }
  [[nodiscard]] static constexpr Matrix4 from_scale(double s) noexcept {
    return from_diagonal(s, s, s, 1.0);
  }
  [[nodiscard]] static constexpr Matrix4 from_nonuniform_scale(double sx, double sy, double sz) noexcept {
    return from_diagonal(sx, sy, sz, 1.0);
  }
  // The affine transform with linear part m and no translation.
  [[nodiscard]] static constexpr Matrix4 from_matrix3(const Matrix3& m) noexcept {
    return {extend(m.x, 0.0), extend(m.y, 0.0), extend(m.z, 0.0), {0.0, 0.0, 0.0, 1.0}};
  }
  [[nodiscard]] constexpr const Vector4& col(std::size_t j) const { return detail::member_at(*this, j); }
  [[nodiscard]] constexpr Vector4& col(std::size_t j) { return detail::member_at(*this, j); }
  [[nodiscard]] constexpr double operator()(std::size_t i, std::size_t j) const { return col(j)[i]; }
  [[nodiscard]] constexpr double& operator()(std::size_t i, std::size_t j) { return col(j)[i]; }
  // The upper-left 3 x 3 block (the linear part of an affine transform).
  [[nodiscard]] constexpr Matrix3 linear_part() const noexcept {
    return {x.truncate(), y.truncate(), z.truncate()};
  }
  friend constexpr bool operator==(const Matrix4&, const Matrix4&) = default;
};

// ---- Arithmetic -------------------------------------------------------------

[[nodiscard]] constexpr Vector3 operator*(const Matrix3& m, Vector3 v) noexcept {
  return m.x * v.x + m.y * v.y + m.z * v.z;
}
[[nodiscard]] constexpr Vector4 operator*(const Matrix4& m, Vector4 v) noexcept {
  return m.x * v.x + m.y * v.y + m.z * v.z + m.w * v.w;
}
// Column j of a*b is a applied to column j of b: applying a*b applies b first.
[[nodiscard]] constexpr Matrix3 operator*(const Matrix3& a, const Matrix3& b) noexcept {
  return {a * b.x, a * b.y, a * b.z};
}
[[nodiscard]] constexpr Matrix4 operator*(const Matrix4& a, const Matrix4& b) noexcept {
  return {a * b.x, a * b.y, a * b.z, a * b.w};
}
[[nodiscard]] constexpr Matrix3 operator+(const Matrix3& a, const Matrix3& b) noexcept {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
[[nodiscard]] constexpr Matrix4 operator+(const Matrix4& a, const Matrix4& b) noexcept {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
[[nodiscard]] constexpr Matrix3 operator-(const Matrix3& a, const Matrix3& b) noexcept {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
[[nodiscard]] constexpr Matrix4 operator-(const Matrix4& a, const Matrix4& b) noexcept {
  return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
[[nodiscard]] constexpr Matrix3 operator*(const Matrix3& a, double s) noexcept { return {a.x * s, a.y * s, a.z * s}; }
[[nodiscard]] constexpr Matrix3 operator*(double s, const Matrix3& a) noexcept { return a * s; }
[[nodiscard]] constexpr Matrix4 operator*(const Matrix4& a, double s) noexcept {
  return {a.x * s, a.y * s, a.z * s, a.w * s};
}
[[nodiscard]] constexpr Matrix4 operator*(double s, const Matrix4& a) noexcept { return a * s; }

[[nodiscard]] constexpr Matrix3 transpose(const Matrix3& m) noexcept {
  return {{m.x.x, m.y.x, m.z.x}, {m.x.y, m.y.y, m.z.y}, {m.x.z, m.y.z, m.z.z}};
}
[[nodiscard]] constexpr Matrix4 transpose(const Matrix4& m) noexcept {
  return {{m.x.x, m.y.x, m.z.x, m.w.x},
          {m.x.y, m.y.y, m.z.y, m.w.y},
          {m.x.z, m.y.z, m.z.z, m.w.z},
          {m.x.w, m.y.w, m.z.w, m.w.w}};
}

// ---- Determinant and inverse ------------------------------------------------

namespace detail {

[[nodiscard]] constexpr double det2(double a, double b, double c, double d) noexcept { return a * d - b * c; }

// Determinant of the 3 x 3 matrix with rows (a b c), (d e f), (g h i),
// expanded along its first row.
[[nodiscard]] constexpr double det3(double a, double b, double c, double d, double e, double f, double g,
                                    double h, double i) noexcept {
  return a * det2(e, f, h, i) - b * det2(d, f, g, i) + c * det2(d, e, g, h);
}

// A 4 x 4 matrix read once into plain rows.
using Rows4 = std::array<std::array<double, 4>, 4>;

[[nodiscard]] constexpr Rows4 rows_of(const Matrix4& m) noexcept {
  return {{{m.x.x, m.y.x, m.z.x, m.w.x}, {m.x.y, m.y.y, m.z.y, m.w.y}, {m.x.z, m.y.z, m.z.z, m.w.z},
           {m.x.w, m.y.w, m.z.w, m.w.w}}};
}

// Cofactor (row r, column c): the signed determinant of the 3 x 3 minor
// without row r and column c.
[[nodiscard]] constexpr double cofactor4(const Rows4& e, std::size_t r, std::size_t c) noexcept {
  const std::size_t r0 = r == 0 ? 1 : 0;
  const std::size_t r1 = r <= 1 ? 2 : 1;
  const std::size_t r2 = r <= 2 ? 3 : 2;
  const std::size_t c0 = c == 0 ? 1 : 0;
  const std::size_t c1 = c <= 1 ? 2 : 1;
  const std::size_t c2 = c <= 2 ? 3 : 2;
  const double minor = det3(e[r0][c0], e[r0][c1], e[r0][c2], e[r1][c0], e[r1][c1], e[r1][c2], e[r2][c0],
                            e[r2][c1], e[r2][c2]);
  return ((r + c) % 2 == 0) ? minor : -minor;
}

// Cofactor (R, C) with the indices fixed at compile time: the same minor
// and sign as cofactor4(e, R, C).
template <std::size_t R, std::size_t C>
[[nodiscard]] constexpr double cofactor4_at(const Rows4& e) noexcept {
  constexpr std::size_t r0 = R == 0 ? 1 : 0;
  constexpr std::size_t r1 = R <= 1 ? 2 : 1;
  constexpr std::size_t r2 = R <= 2 ? 3 : 2;
  constexpr std::size_t c0 = C == 0 ? 1 : 0;
  constexpr std::size_t c1 = C <= 1 ? 2 : 1;
  constexpr std::size_t c2 = C <= 2 ? 3 : 2;
  const double minor = det3(e[r0][c0], e[r0][c1], e[r0][c2], e[r1][c0], e[r1][c1], e[r1][c2], e[r2][c0],
                            e[r2][c1], e[r2][c2]);
  if constexpr ((R + C) % 2 == 0) {
    return minor;
  } else {
    return -minor;
  }
}

// All sixteen cofactors, row by row, at fixed indices, so that the 2 x 2
// determinants the minors share are formed once (the same products in the
// same order, so the same bits as sixteen calls of cofactor4).
[[nodiscard]] constexpr std::array<double, 16> cofactors4(const Rows4& e) noexcept {
  return [&]<std::size_t... K>(std::index_sequence<K...>) {
    return std::array<double, 16>{cofactor4_at<K / 4, K % 4>(e)...};
  }(std::make_index_sequence<16>{});
}

// Determinant by cofactor expansion along the first row.
[[nodiscard]] constexpr double determinant4(const Rows4& e) noexcept {
  return e[0][0] * cofactor4(e, 0, 0) + e[0][1] * cofactor4(e, 0, 1) + e[0][2] * cofactor4(e, 0, 2) +
         e[0][3] * cofactor4(e, 0, 3);
}

}  // namespace detail

// Determinant by cofactor expansion along the first row.
[[nodiscard]] constexpr double determinant(const Matrix3& m) noexcept {
  return detail::det3(m.x.x, m.y.x, m.z.x, m.x.y, m.y.y, m.z.y, m.x.z, m.y.z, m.z.z);
}
[[nodiscard]] constexpr double determinant(const Matrix4& m) noexcept {
  return detail::determinant4(detail::rows_of(m));
}

// The inverse, or none exactly when the determinant compares equal to 0.0
// (either sign). Deliberately no tolerance: any non-zero determinant, however
// small, gives the adjugate times 1/det, and a NaN determinant gives a matrix
// of NaN; callers turn none into their own failure.
[[nodiscard]] constexpr std::optional<Matrix3> inverse(const Matrix3& m) noexcept {
  const double d = determinant(m);
  if (d == 0.0) return std::nullopt;
  const double s = 1.0 / d;
  // Row i of the adjugate is the cross product of the other two columns.
  const Matrix3 rows_as_cols{cross(m.y, m.z), cross(m.z, m.x), cross(m.x, m.y)};
  return transpose(rows_as_cols) * s;
}
[[nodiscard]] constexpr std::optional<Matrix4> inverse(const Matrix4& m) noexcept {
  const detail::Rows4 e = detail::rows_of(m);
  // The first row's cofactors serve the determinant (as determinant4 forms
  // it) and the adjugate's first column.
  const std::array<double, 16> c = detail::cofactors4(e);
  const double d = e[0][0] * c[0] + e[0][1] * c[1] + e[0][2] * c[2] + e[0][3] * c[3];
  if (d == 0.0) return std::nullopt;
  const double s = 1.0 / d;
  Matrix4 adj{};
  for (std::size_t j = 0; j < 4; ++j) adj.col(j) = Vector4{c[4 * j], c[4 * j + 1], c[4 * j + 2], c[4 * j + 3]};
  return adj * s;
}

// ---- Transforms -------------------------------------------------------------

// q = m*(p, 1), divided by its own q.w without a test: a zero q.w gives
// infinite or NaN coordinates. For an affine m, q.w is exactly 1.
[[nodiscard]] constexpr Point3 transform_point(const Matrix4& m, Point3 p) noexcept {
  return to_point(m * Vector4{p.x, p.y, p.z, 1.0});
}
// The upper-left 3 x 3 block applied to v: vectors are not translated.
[[nodiscard]] constexpr Vector3 transform_vector(const Matrix4& m, Vector3 v) noexcept {
  return (m * Vector4{v.x, v.y, v.z, 0.0}).truncate();
}

// Right-handed rotation by `angle` radians about the unit axis `axis`:
// R = cos*I + sin*[a]x + (1 - cos)*a*a^T. The axis is used as given; seen from
// its tip a positive angle turns counter-clockwise.
[[nodiscard]] inline Matrix3 rotation(Vector3 axis, double angle) noexcept {
  const double s = std::sin(angle);
  const double c = std::cos(angle);
  const double t = 1.0 - c;
  const double x = axis.x, y = axis.y, z = axis.z;
  return {{t * x * x + c, t * x * y + s * z, t * x * z - s * y},
          {t * x * y - s * z, t * y * y + c, t * y * z + s * x},
          {t * x * z + s * y, t * y * z - s * x, t * z * z + c}};
}
// dR/d(angle) = -sin*I + cos*[a]x + sin*a*a^T, for the angle derivative of
// surfaces of revolution.
[[nodiscard]] inline Matrix3 rotation_angle_derivative(Vector3 axis, double angle) noexcept {
  const double s = std::sin(angle);
  const double c = std::cos(angle);
  const double x = axis.x, y = axis.y, z = axis.z;
  return {{s * x * x - s, s * x * y + c * z, s * x * z - c * y},
          {s * x * y - c * z, s * y * y - s, s * y * z + c * x},
          {s * x * z + c * y, s * y * z - c * x, s * z * z - s}};
}

// ---- Column decomposition ---------------------------------------------------

// M = orthonormal * scale * shear: orthonormal columns, a diagonal of positive
// scales and an upper unitriangular shear.
template <class M>
struct ColumnDecomposition {
  M orthonormal;
  M scale;
  M shear;
};

namespace detail {

// Classical Gram-Schmidt on the columns in order: each column's projection
// coefficients are taken against the unnormalised remainders of the earlier
// columns, with the input column itself. A squared remainder length k with
// k <= 0 fails; with `nan_fails` a NaN k fails too ("not greater than 0"),
// without it NaN flows into the result.
template <class M>
std::optional<ColumnDecomposition<M>> gram_schmidt(const M& m, bool nan_fails) noexcept {
  using V = typename M::Column;
  constexpr std::size_t n = M::kDim;
  std::array<V, n> rem{};
  std::array<double, n> len2{};
  M shear = M::identity();
  for (std::size_t k = 0; k < n; ++k) {
    const V& c = m.col(k);
    V u = c;
    for (std::size_t j = 0; j < k; ++j) {
      const double coef = dot(c, rem[j]) / len2[j];
      shear.col(k)[j] = coef;
      u -= rem[j] * coef;
    }
    const double l2 = dot(u, u);
    if (nan_fails ? !(l2 > 0.0) : l2 <= 0.0) return std::nullopt;
    rem[k] = u;
    len2[k] = l2;
  }
  ColumnDecomposition<M> out{M::zero(), M::zero(), shear};
  for (std::size_t k = 0; k < n; ++k) {
    const double d = std::sqrt(len2[k]);
    out.orthonormal.col(k) = rem[k] / d;
    out.scale.col(k)[k] = d;
  }
  return out;
}

}  // namespace detail

// None exactly when a remainder has a squared length not greater than 0
// (a zero column, an exactly dependent column, or NaN); nearly dependent
// columns still decompose. Transformed geometry reads its scale factors from
// the diagonal `scale`.
[[nodiscard]] inline std::optional<ColumnDecomposition<Matrix3>> column_decomposition(const Matrix3& m) noexcept {
  return detail::gram_schmidt(m, true);
}
[[nodiscard]] inline std::optional<ColumnDecomposition<Matrix4>> column_decomposition(const Matrix4& m) noexcept {
  return detail::gram_schmidt(m, true);
}

}  // namespace lv::core
