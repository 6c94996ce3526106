#pragma once
// Tensor-product B-spline surfaces: a u and a v knot vector and a control
// net of rows, row i holding the points of u index i along v. A NurbsSurface
// is the same record over homogeneous Vector4 points (w*x, w*y, w*z, w).
//
// Every point and partial derivative of such a surface comes from
// bspline_surface_der_mn (Point3) or bspline_surface_der_mn_homogeneous
// (Vector4, numerator and weight together, not divided).

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/control_point.hpp"
#include "kernel/geometry/derivatives.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/knot_vec.hpp"

namespace lv::geometry {

template <ControlPoint P>
struct BsplineSurface {
  // The u knot vector, then the v knot vector.
  std::pair<KnotVec, KnotVec> knot_vecs;
  // control_points[i][j]: u index i, v index j.
  std::vector<std::vector<P>> control_points;

  friend bool operator==(const BsplineSurface&, const BsplineSurface&) = default;
};

using NurbsSurface = BsplineSurface<core::Vector4>;

// The checks every surface the kernel builds passes, first failure wins:
// EmptyControlPoints (no row or an empty first row), IrregularControlPoints
// (rows of different lengths), TooShortKnotVector (in u, then v), ZeroRange
// (in u, then v).
template <ControlPoint P>
[[nodiscard]] std::expected<BsplineSurface<P>, GeometryError> bspline_surface_new(
    std::pair<KnotVec, KnotVec> knot_vecs, std::vector<std::vector<P>> control_points) {
  if (control_points.empty() || control_points[0].empty()) {
    return std::unexpected(GeometryError{EmptyControlPoints{}});
  }
  const std::size_t cols = control_points[0].size();
  for (const auto& row : control_points) {
    if (row.size() != cols) return std::unexpected(GeometryError{IrregularControlPoints{}});
  }
  const auto& [ku, kv] = knot_vecs;
  if (ku.size() <= control_points.size()) {
    return std::unexpected(GeometryError{TooShortKnotVector{ku.size(), control_points.size()}});
  }
  if (kv.size() <= cols) return std::unexpected(GeometryError{TooShortKnotVector{kv.size(), cols}});
  if (std::abs(ku.back() - ku.front()) <= kKnotTolerance ||
      std::abs(kv.back() - kv.front()) <= kKnotTolerance) {
    return std::unexpected(GeometryError{ZeroRange{}});
  }
  return BsplineSurface<P>{std::move(knot_vecs), std::move(control_points)};
}

template <ControlPoint P>
[[nodiscard]] BsplineSurface<P> bspline_surface_new_or_panic(std::pair<KnotVec, KnotVec> knot_vecs,
                                                             std::vector<std::vector<P>> control_points) {
  auto s = bspline_surface_new(std::move(knot_vecs), std::move(control_points));
  if (!s) throw core::KernelFault(to_string(s.error()));
  return std::move(*s);
}

namespace detail {

// The fault of a record that check_surface_record refuses, in its order of
// tests; out of line, so that the check itself stays small enough to
// inline into every evaluation.
template <ControlPoint P>
[[noreturn, gnu::noinline, gnu::cold]] void refuse_surface_record(const BsplineSurface<P>& s) {
  if (s.control_points.empty() || s.control_points[0].empty()) {
    throw core::KernelFault(to_string(GeometryError{EmptyControlPoints{}}));
  }
  const auto& [ku, kv] = s.knot_vecs;
  if (ku.size() <= s.control_points.size()) {
    throw core::KernelFault(to_string(GeometryError{TooShortKnotVector{ku.size(), s.control_points.size()}}));
  }
  throw core::KernelFault(to_string(GeometryError{TooShortKnotVector{kv.size(), s.control_points[0].size()}}));
}

template <ControlPoint P>
inline void check_surface_record(const BsplineSurface<P>& s) {
  const bool usable = !s.control_points.empty() && !s.control_points[0].empty() &&
                      s.knot_vecs.first.size() > s.control_points.size() &&
                      s.knot_vecs.second.size() > s.control_points[0].size();
  if (!usable) [[unlikely]] refuse_surface_record(s);
}

// surface_window_sum over `nu` whole rows of NV points each (every row
// long enough): the same row parts added to the total in the same order,
// the inner loop unrolled. Each row part begins at its first product
// (LaneSum::scaled), the same bits as fixed_window_sum argues.
template <std::size_t NV, ControlPoint P>
[[nodiscard, gnu::always_inline]] inline VectorOf<P> narrow_window_sum(const std::vector<P>* rows, std::size_t nu,
                                                                       std::size_t vstart, const double* bu,
                                                                       const double* bv) {
  static_assert(NV >= 1);
  LaneSum<P> total;
  for (std::size_t i = 0; i < nu; ++i) {
    const P* const points = rows[i].data() + vstart;
    const double a = bu[i];
    LaneSum<P> part = LaneSum<P>::scaled(bv[0] * a, points[0]);
#pragma GCC unroll 4
    for (std::size_t j = 1; j < NV; ++j) part.add_scaled(bv[j] * a, points[j]);
    total.add(part);
  }
  return total.value();
}

// The rows of a window at most kNarrowWindowSide points wide in v, when
// every one holds it whole: their count in `nu`; none for any other window.
inline constexpr std::size_t kNarrowWindowSide = 4;

template <ControlPoint P>
[[nodiscard]] const std::vector<P>* narrow_window_rows(const BsplineSurface<P>& s, const BasisRun& ru,
                                                       const BasisRun& rv, std::size_t& nu) {
  if (rv.size < 2 || rv.size > kNarrowWindowSide || ru.start >= s.control_points.size()) return nullptr;
  nu = std::min(ru.size, s.control_points.size() - ru.start);
  const std::vector<P>* const rows = s.control_points.data() + ru.start;
  for (std::size_t i = 0; i < nu; ++i) {
    if (rows[i].size() < rv.start + rv.size) return nullptr;
  }
  return rows;
}

// f.template operator()<NV>() for the narrow window's width NV (2 to
// kNarrowWindowSide).
template <class F>
[[gnu::always_inline]] inline void with_narrow_width(std::size_t nv, F&& f) {
  switch (nv) {
    case 2:
      return f.template operator()<2>();
    case 3:
      return f.template operator()<3>();
    default:
      return f.template operator()<4>();
  }
}

// The window sum of two basis runs over the net: row partial sums (v value
// times u value) added to the total in row order. A window narrow in v
// takes them through narrow_window_sum.
template <ControlPoint P>
[[nodiscard]] VectorOf<P> surface_window_sum(const BsplineSurface<P>& s, const BasisRun& ru, const double* bu,
                                             const BasisRun& rv, const double* bv) {
  std::size_t nu = 0;
  if (const std::vector<P>* const whole = narrow_window_rows(s, ru, rv, nu)) {
    VectorOf<P> sum;
    with_narrow_width(rv.size, [&]<std::size_t NV>() { sum = narrow_window_sum<NV>(whole, nu, rv.start, bu, bv); });
    return sum;
  }
  LaneSum<P> total;
  const std::size_t rows = s.control_points.size();
  for (std::size_t i = 0; i < ru.size && ru.start + i < rows; ++i) {
    const auto& row = s.control_points[ru.start + i];
    const double a = bu[i];
    const std::size_t terms = std::min(rv.size, row.size() > rv.start ? row.size() - rv.start : 0);
    // A ragged net can leave a row shorter than the window (even empty): no
    // pointer is formed past its end, the row then adds an empty part.
    const P* points = terms == 0 ? nullptr : row.data() + rv.start;
    LaneSum<P> part;
    for (std::size_t j = 0; j < terms; ++j) part.add_scaled(bv[j] * a, points[j]);
    total.add(part);
  }
  return total.value();
}

// The three sums of surface_window_three_sums, each as narrow_window_sum
// forms it, for a window narrow in v whose rows all hold it whole; false
// (nothing written) for any other. A high degree in u and a low one in v (a
// loft's sections, degree 14 by 2) leaves a long row loop: its three parts
// of a row formed together outgrow the registers, three passes read every
// point three times.
template <ControlPoint P>
[[nodiscard]] bool narrow_window_three_sums(const BsplineSurface<P>& s, const BasisRun& ru,
                                            const std::array<const double*, 3>& bu, const BasisRun& rv,
                                            const std::array<const double*, 3>& bv, VectorOf<P>& s0, VectorOf<P>& s1,
                                            VectorOf<P>& s2) {
  std::size_t nu = 0;
  const std::vector<P>* const rows = narrow_window_rows(s, ru, rv, nu);
  if (rows == nullptr) return false;
  with_narrow_width(rv.size, [&]<std::size_t NV>() {
    // One pass over the rows: a row's points are read once for the three
    // sums, and only one row part is live at a time (each sum's part is
    // formed and added to its total before the next begins), so the three
    // totals stay in registers. Each sum takes the same rounded steps in the
    // same order as narrow_window_sum.
    LaneSum<P> t0, t1, t2;
    const std::size_t vstart = rv.start;
    const auto part = [&](const P* points, const double* v, double a) __attribute__((always_inline)) {
      LaneSum<P> sum = LaneSum<P>::scaled(v[0] * a, points[0]);
#pragma GCC unroll 4
      for (std::size_t j = 1; j < NV; ++j) sum.add_scaled(v[j] * a, points[j]);
      return sum;
    };
    for (std::size_t i = 0; i < nu; ++i) {
      const P* const points = rows[i].data() + vstart;
      t0.add(part(points, bv[0], bu[0][i]));
      t1.add(part(points, bv[1], bu[1][i]));
      t2.add(part(points, bv[2], bu[2][i]));
    }
    s0 = t0.value();
    s1 = t1.value();
    s2 = t2.value();
  });
  return true;
}

// Three window sums at once, slot k from the u row bu[k] and the v row
// bv[k], each formed exactly as surface_window_sum forms it: the net is read
// once for the three. (More at once would not stay in registers.) A window
// narrow in v takes its three sums one after the other instead.
template <ControlPoint P>
void surface_window_three_sums(const BsplineSurface<P>& s, const BasisRun& ru, const std::array<const double*, 3>& bu,
                               const BasisRun& rv, const std::array<const double*, 3>& bv, VectorOf<P>& s0,
                               VectorOf<P>& s1, VectorOf<P>& s2) {
  if (narrow_window_three_sums(s, ru, bu, rv, bv, s0, s1, s2)) return;
  LaneSum<P> t0, t1, t2;
  const std::size_t rows = s.control_points.size();
  const double* const v0 = bv[0];
  const double* const v1 = bv[1];
  const double* const v2 = bv[2];
  for (std::size_t i = 0; i < ru.size && ru.start + i < rows; ++i) {
    const auto& row = s.control_points[ru.start + i];
    const double a0 = bu[0][i];
    const double a1 = bu[1][i];
    const double a2 = bu[2][i];
    const std::size_t terms = std::min(rv.size, row.size() > rv.start ? row.size() - rv.start : 0);
    const P* points = terms == 0 ? nullptr : row.data() + rv.start;  // as in surface_window_sum
    LaneSum<P> p0, p1, p2;
    for (std::size_t j = 0; j < terms; ++j) {
      const P& pt = points[j];
      p0.add_scaled(v0[j] * a0, pt);
      p1.add_scaled(v1[j] * a1, pt);
      p2.add_scaled(v2[j] * a2, pt);
    }
    t0.add(p0);
    t1.add(p1);
    t2.add(p2);
  }
  s0 = t0.value();
  s1 = t1.value();
  s2 = t2.value();
}

// Basis rows of one direction as the window sums read them: row r (order
// r) starts r * stride doubles in.
struct BasisRowsView {
  const double* data;
  std::size_t stride;
  [[nodiscard]] const double* row(std::size_t r) const noexcept { return data + r * stride; }
};

[[nodiscard]] inline BasisRowsView view_of(const BasisRows& rows) noexcept { return {rows.row(0), rows.stride()}; }

// The widest window (degree 3) that the fixed-size sums below cover.
inline constexpr std::size_t kFixedWindowSide = 4;

// Pointers to the first point of the window in each of its rows, when the
// window lies wholly inside the net (every row long enough) and is at most
// kFixedWindowSide wide each way.
template <ControlPoint P>
[[nodiscard, gnu::always_inline]] inline bool fixed_window_rows(const BsplineSurface<P>& s, const BasisRun& ru, const BasisRun& rv,
                                     std::array<const P*, kFixedWindowSide>& rows) {
  if (ru.size == 0 || ru.size > kFixedWindowSide || rv.size == 0 || rv.size > kFixedWindowSide) return false;
  if (ru.start + ru.size > s.control_points.size()) return false;
  for (std::size_t i = 0; i < ru.size; ++i) {
    const auto& row = s.control_points[ru.start + i];
    if (row.size() < rv.start + rv.size) return false;
    rows[i] = row.data() + rv.start;
  }
  return true;
}

// surface_window_sum over a whole window of NU x NV points: the same row
// parts added to the total in the same order, the loops unrolled. Each row
// part begins at its first product rather than at zero (LaneSum::scaled),
// which leaves the total the same bits, since the total begins at zero.
// Always inlined: as a call its result went through memory, which cost more
// than the sum.
template <std::size_t NU, std::size_t NV, ControlPoint P>
[[nodiscard, gnu::always_inline]] inline VectorOf<P> fixed_window_sum(const std::array<const P*, kFixedWindowSide>& rows, const double* bu,
                                           const double* bv) {
  static_assert(NV >= 1);
  LaneSum<P> total;
#pragma GCC unroll 4
  for (std::size_t i = 0; i < NU; ++i) {
    const P* const points = rows[i];
    const double a = bu[i];
    LaneSum<P> part = LaneSum<P>::scaled(bv[0] * a, points[0]);
#pragma GCC unroll 4
    for (std::size_t j = 1; j < NV; ++j) part.add_scaled(bv[j] * a, points[j]);
    total.add(part);
  }
  return total.value();
}

// The partials (i, j), i < ru.orders, j < rv.orders, i + j <= max_order,
// from rows of a window of NU x NV points.
template <std::size_t NU, std::size_t NV, ControlPoint P>
void fixed_window_partials(const std::array<const P*, kFixedWindowSide>& rows, const BasisRun& ru,
                           const BasisRowsView& bu, const BasisRun& rv, const BasisRowsView& bv, std::size_t max_order,
                           SurfaceDerivatives<VectorOf<P>>& out) {
  for (std::size_t i = 0; i < ru.orders; ++i) {
    for (std::size_t j = 0; j < rv.orders && i + j <= max_order; ++j) {
      out.array[i][j] = fixed_window_sum<NU, NV>(rows, bu.row(i), bv.row(j));
    }
  }
}

// f.template operator()<NU, NV>() for a window of NU x NV points with
// 2 <= NU, NV <= kFixedWindowSide, otherwise() for any other size: the
// result of whichever ran. Every branch is inlined, so that a result built
// in place is built in the caller's return slot.
template <class F, class G>
[[gnu::always_inline]] inline auto fixed_window_size_or(std::size_t nu, std::size_t nv, F&& f, G&& otherwise) {
  const auto by_v = [&]<std::size_t NU>() __attribute__((always_inline)) {
    switch (nv) {
      case 2:
        return f.template operator()<NU, 2>();
      case 3:
        return f.template operator()<NU, 3>();
      case 4:
        return f.template operator()<NU, 4>();
      default:
        return otherwise();
    }
  };
  switch (nu) {
    case 2:
      return by_v.template operator()<2>();
    case 3:
      return by_v.template operator()<3>();
    case 4:
      return by_v.template operator()<4>();
    default:
      return otherwise();
  }
}

// Runs f.template operator()<NU, NV>() for a window of NU x NV points with
// 2 <= NU, NV <= kFixedWindowSide; false (f not run) for any other size.
template <class F>
[[gnu::always_inline]] inline bool with_fixed_window_size(std::size_t nu, std::size_t nv, F&& f) {
  return fixed_window_size_or(
      nu, nv,
      [&]<std::size_t NU, std::size_t NV>() __attribute__((always_inline)) {
        f.template operator()<NU, NV>();
        return true;
      },
      [] { return false; });
}

// fixed_window_partials for the window's size; false (nothing written)
// for a window it does not cover.
template <ControlPoint P>
[[nodiscard]] bool fixed_window_partials_any(const BsplineSurface<P>& s, const BasisRun& ru, const BasisRowsView& bu,
                                             const BasisRun& rv, const BasisRowsView& bv, std::size_t max_order,
                                             SurfaceDerivatives<VectorOf<P>>& out) {
  std::array<const P*, kFixedWindowSide> rows;
  if (!fixed_window_rows(s, ru, rv, rows)) return false;
  return with_fixed_window_size(ru.size, rv.size, [&]<std::size_t NU, std::size_t NV>() {
    fixed_window_partials<NU, NV>(rows, ru, bu, rv, bv, max_order, out);
  });
}

// The same on rows held by BasisRows.
template <ControlPoint P>
[[nodiscard]] bool fixed_window_partials_any(const BsplineSurface<P>& s, const BasisRun& ru, const BasisRows& bu,
                                             const BasisRun& rv, const BasisRows& bv, std::size_t max_order,
                                             SurfaceDerivatives<VectorOf<P>>& out) {
  return fixed_window_partials_any(s, ru, view_of(bu), rv, view_of(bv), max_order, out);
}

// surface_window_sum of the first rows of bu and bv through
// fixed_window_sum; nothing when the window is not one it covers.
template <ControlPoint P>
[[nodiscard]] std::optional<VectorOf<P>> fixed_window_sum_any(const BsplineSurface<P>& s, const BasisRun& ru,
                                                              const double* bu, const BasisRun& rv,
                                                              const double* bv) {
  std::array<const P*, kFixedWindowSide> rows;
  if (!fixed_window_rows(s, ru, rv, rows)) return std::nullopt;
  std::optional<VectorOf<P>> sum;
  with_fixed_window_size(ru.size, rv.size,
                         [&]<std::size_t NU, std::size_t NV>() { sum = fixed_window_sum<NU, NV>(rows, bu, bv); });
  return sum;
}

template <ControlPoint P>
[[nodiscard]] VectorOf<P> surface_window_sum(const BsplineSurface<P>& s, const BasisValues& bu,
                                             const BasisValues& bv) {
  return surface_window_sum(s, BasisRun{bu.start, bu.values.size(), 1}, bu.values.data(),
                            BasisRun{bv.start, bv.values.size(), 1}, bv.values.data());
}

// The sum of one basis run over a list of points, in order.
template <ControlPoint P>
[[nodiscard]] VectorOf<P> basis_run_sum(const std::vector<P>& points, const BasisRun& r, const double* b) {
  LaneSum<P> sum;
  for (std::size_t j = 0; j < r.size && r.start + j < points.size(); ++j) sum.add_scaled(b[j], points[r.start + j]);
  return sum.value();
}

// The point (partial 0, 0) of a net whose record is checked and neither of
// whose directions is flat, with the degrees pu and pv: the window sum of
// the two directions' value rows. Defined in bspline_surface.cpp for every
// control-point type.
template <ControlPoint P>
[[nodiscard]] VectorOf<P> surface_point_sum(const BsplineSurface<P>& s, std::size_t pu, double u, std::size_t pv,
                                            double v);

// Partial derivative (m, n) at (u, v) as a vector of P's dimension, with
// the degenerate directions (first knot == last knot, exactly) handled.
template <ControlPoint P>
[[nodiscard]] VectorOf<P> surface_der_mn(const BsplineSurface<P>& s, std::size_t m, std::size_t n, double u,
                                         double v) {
  check_surface_record(s);
  const auto& [ku, kv] = s.knot_vecs;
  const std::size_t rows = s.control_points.size();
  const std::size_t cols = s.control_points[0].size();
  // Exact comparison, deliberately: a NaN knot counts as a range.
  const bool flat_u = ku.front() == ku.back();
  const bool flat_v = kv.front() == kv.back();
  if (flat_u && flat_v) {
    if (m == 0 && n == 0) return as_vector(s.control_points[0][0]);
    return VectorOf<P>{};
  }
  const std::size_t pu = ku.size() - rows - 1;
  const std::size_t pv = kv.size() - cols - 1;
  if (flat_u) {
    if (m > 0) return VectorOf<P>{};
    BasisRows bv(pv, 1);
    const BasisRun rv = bspline_basis_row_or_panic(bv, kv, pv, n, v);
    return basis_run_sum(s.control_points[0], rv, bv.row(0));
  }
  if (flat_v) {
    if (n > 0) return VectorOf<P>{};
    BasisRows bu(pu, 1);
    const BasisRun ru = bspline_basis_row_or_panic(bu, ku, pu, m, u);
    VectorOf<P> sum{};
    for (std::size_t i = 0; i < ru.size && ru.start + i < rows; ++i) {
      const auto& row = s.control_points[ru.start + i];
      if (row.empty()) throw core::KernelFault(to_string(GeometryError{IrregularControlPoints{}}));
      add_scaled(sum, bu.row(0)[i], row[0]);
    }
    return sum;
  }
  // The point, the common request.
  if (m == 0 && n == 0) return surface_point_sum(s, pu, u, pv, v);
  BasisRows bu(pu, 1);
  BasisRows bv(pv, 1);
  const BasisRun ru = bspline_basis_row_or_panic(bu, ku, pu, m, u);
  const BasisRun rv = bspline_basis_row_or_panic(bv, kv, pv, n, v);
  if (const auto fixed = fixed_window_sum_any(s, ru, bu.row(0), rv, bv.row(0))) return *fixed;
  return surface_window_sum(s, ru, bu.row(0), rv, bv.row(0));
}

}  // namespace detail

// n_u - 1 = rows - 1 etc.: the degrees by the curve rule.
template <ControlPoint P>
[[nodiscard]] std::pair<std::size_t, std::size_t> bspline_surface_degrees(const BsplineSurface<P>& s) {
  detail::check_surface_record(s);
  return {s.knot_vecs.first.size() - s.control_points.size() - 1,
          s.knot_vecs.second.size() - s.control_points[0].size() - 1};
}

// ((u knot[p_u], u knot[n_u]), (v knot[p_v], v knot[n_v])).
template <ControlPoint P>
[[nodiscard]] std::pair<std::pair<double, double>, std::pair<double, double>> bspline_surface_parameter_range(
    const BsplineSurface<P>& s) {
  const auto [pu, pv] = bspline_surface_degrees(s);
  const auto& [ku, kv] = s.knot_vecs;
  return {{ku[pu], ku[s.control_points.size()]}, {kv[pv], kv[s.control_points[0].size()]}};
}

// The partial derivative d^(m+n) S / du^m dv^n at (u, v); (0, 0) is the
// point. Parameters are not clamped.
[[nodiscard]] inline core::Vector3 bspline_surface_der_mn(const BsplineSurface<core::Point3>& s, std::size_t m,
                                                          std::size_t n, double u, double v) {
  return detail::surface_der_mn(s, m, n, u, v);
}

// The same for the homogeneous net of a NURBS surface, weight derivative last.
[[nodiscard]] inline core::Vector4 bspline_surface_der_mn_homogeneous(const NurbsSurface& s, std::size_t m,
                                                                      std::size_t n, double u, double v) {
  return detail::surface_der_mn(s, m, n, u, v);
}

namespace detail {

// The partials (i, j), i < ru.orders, j < rv.orders, i + j <= max_order,
// from basis rows of any window: the fixed-size sums where the window is one
// they cover, the general sums otherwise. Slots it does not reach keep what
// they held.
template <ControlPoint P>
void window_partials(const BsplineSurface<P>& s, const BasisRun& ru, const BasisRowsView& bu, const BasisRun& rv,
                     const BasisRowsView& bv, std::size_t max_order, SurfaceDerivatives<VectorOf<P>>& out) {
  if (fixed_window_partials_any(s, ru, bu, rv, bv, max_order, out)) return;
  if (max_order >= 1 && max_order <= 2 && ru.orders == max_order + 1 && rv.orders == max_order + 1) {
    // The common orders of searches and tessellation, three slots a pass.
    auto& a = out.array;
    surface_window_three_sums(s, ru, {bu.row(0), bu.row(1), bu.row(0)}, rv, {bv.row(0), bv.row(0), bv.row(1)}, a[0][0],
                              a[1][0], a[0][1]);
    if (max_order == 2) {
      surface_window_three_sums(s, ru, {bu.row(2), bu.row(1), bu.row(0)}, rv, {bv.row(0), bv.row(1), bv.row(2)},
                                a[2][0], a[1][1], a[0][2]);
    }
    return;
  }
  for (std::size_t i = 0; i < ru.orders; ++i) {
    for (std::size_t j = 0; j < rv.orders && i + j <= max_order; ++j) {
      out.array[i][j] = surface_window_sum(s, ru, bu.row(i), rv, bv.row(j));
    }
  }
}

}  // namespace detail

// Partial derivatives (i, j), i + j <= max_order, from one basis triangle per
// direction; each slot equals the separate der_mn call bit for bit.
template <ControlPoint P>
[[nodiscard]] SurfaceDerivatives<VectorOf<P>> bspline_surface_ders(const BsplineSurface<P>& s,
                                                                   std::size_t max_order, double u,
                                                                   double v) {
  detail::check_max_order(max_order);
  detail::check_surface_record(s);
  SurfaceDerivatives<VectorOf<P>> out(max_order);
  const auto& [ku, kv] = s.knot_vecs;
  if (ku.front() == ku.back() || kv.front() == kv.back()) {
    for (std::size_t i = 0; i <= max_order; ++i) {
      for (std::size_t j = 0; i + j <= max_order; ++j) out.array[i][j] = detail::surface_der_mn(s, i, j, u, v);
    }
    return out;
  }
  // The degrees by the curve rule; the record is checked above.
  const std::size_t pu = ku.size() - s.control_points.size() - 1;
  const std::size_t pv = kv.size() - s.control_points[0].size() - 1;
  BasisRows bu(pu, max_order + 1);
  BasisRows bv(pv, max_order + 1);
  const auto [ru, rv] =
      bspline_basis_row_pair_or_panic(ku, pu, u, bu.span(), bu.stride(), kv, pv, v, bv.span(), bv.stride(), max_order);
  // Orders above a degree vanish: their slots stay zero.
  detail::window_partials(s, ru, detail::view_of(bu), rv, detail::view_of(bv), max_order, out);
  return out;
}

// The slots of bspline_surface_low_partials, in order.
inline constexpr std::array<std::pair<std::size_t, std::size_t>, 6> kLowPartialSlots = {
    {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}}};

// The index of partial (i, j), i + j <= 2, among those slots.
[[nodiscard]] constexpr std::size_t low_partial_slot(std::size_t i, std::size_t j) noexcept {
  return (i + j) * (i + j + 1) / 2 + j;
}

static_assert([] {
  for (std::size_t k = 0; k < kLowPartialSlots.size(); ++k) {
    if (low_partial_slot(kLowPartialSlots[k].first, kLowPartialSlots[k].second) != k) return false;
  }
  return true;
}());

namespace detail {

// The number of slots of bspline_surface_low_partials<Order>.
[[nodiscard]] constexpr std::size_t low_partial_count(std::size_t order) noexcept { return (order + 1) * (order + 2) / 2; }

template <std::size_t Order, ControlPoint P>
using LowPartials = std::array<VectorOf<P>, low_partial_count(Order)>;

// The low partial slots out of a square of partials.
template <std::size_t Order, ControlPoint P>
[[nodiscard]] LowPartials<Order, P> low_partials_of(const SurfaceDerivatives<VectorOf<P>>& d) {
  LowPartials<Order, P> out;
  for (std::size_t k = 0; k < out.size(); ++k) out[k] = d.array[kLowPartialSlots[k].first][kLowPartialSlots[k].second];
  return out;
}

// The low partial slots from basis rows of any window, through the square
// window_partials fills. Out of line: the fixed windows are the common case.
template <std::size_t Order, ControlPoint P>
[[nodiscard, gnu::noinline]] LowPartials<Order, P> low_partials_of_window(const BsplineSurface<P>& s, const BasisRun& ru,
                                                                         const BasisRowsView& bu, const BasisRun& rv,
                                                                         const BasisRowsView& bv) {
  SurfaceDerivatives<VectorOf<P>> d(Order);
  window_partials(s, ru, bu, rv, bv, Order, d);
  return low_partials_of<Order, P>(d);
}

// The low partial slots of a whole window of NU x NV points, each the
// fixed_window_sum of its rows (zero for an order above a degree, as in the
// square). The slots are built as the result itself, so none is zeroed
// first and none goes through memory before the others are summed.
template <std::size_t Order, std::size_t NU, std::size_t NV, ControlPoint P>
[[nodiscard, gnu::always_inline]] inline LowPartials<Order, P> fixed_low_partials(
    const std::array<const P*, kFixedWindowSide>& rows, const BasisRun& ru, const BasisRowsView& bu,
    const BasisRun& rv, const BasisRowsView& bv) {
  const auto slot = [&]<std::size_t K>() __attribute__((always_inline)) {
    constexpr std::size_t i = kLowPartialSlots[K].first;
    constexpr std::size_t j = kLowPartialSlots[K].second;
    return i < ru.orders && j < rv.orders ? fixed_window_sum<NU, NV>(rows, bu.row(i), bv.row(j)) : VectorOf<P>{};
  };
  return [&]<std::size_t... K>(std::index_sequence<K...>) __attribute__((always_inline)) {
    return LowPartials<Order, P>{slot.template operator()<K>()...};
  }(std::make_index_sequence<low_partial_count(Order)>{});
}

}  // namespace detail

// The partials (0, 0), (1, 0), (0, 1) for Order 1, and (2, 0), (1, 1),
// (0, 2) after them for Order 2: the slots of bspline_surface_ders(s, Order,
// u, v) bit for bit, in that order. The searches and the tessellation take
// these millions of times; for a window the fixed-size sums cover, the slots
// are summed straight into the result, with no square of slots to zero and
// copy out of. Defined in bspline_surface.cpp for every control-point type
// and both orders.
template <std::size_t Order, ControlPoint P>
[[nodiscard]] std::array<VectorOf<P>, (Order + 1) * (Order + 2) / 2> bspline_surface_low_partials(
    const BsplineSurface<P>& s, double u, double v);

// The curve along v through row i (a copy of the v knots and of the row).
template <ControlPoint P>
[[nodiscard]] BsplineCurve<P> bspline_surface_row_curve(const BsplineSurface<P>& s, std::size_t i) {
  return BsplineCurve<P>{s.knot_vecs.second, s.control_points.at(i)};
}

// The curve along u through column j (a copy of the u knots, entry j of every row).
template <ControlPoint P>
[[nodiscard]] BsplineCurve<P> bspline_surface_column_curve(const BsplineSurface<P>& s, std::size_t j) {
  BsplineCurve<P> c{s.knot_vecs.first, {}};
  c.control_points.reserve(s.control_points.size());
  for (const auto& row : s.control_points) c.control_points.push_back(row.at(j));
  return c;
}

// Exchanges u and v in place: the knot vectors trade places and the net is
// transposed. A row shorter than the first contributes only the entries it
// has; a longer one loses its extra entries.
template <ControlPoint P>
void bspline_surface_swap_axes(BsplineSurface<P>& s) {
  std::swap(s.knot_vecs.first, s.knot_vecs.second);
  if (s.control_points.empty()) return;
  const std::size_t cols = s.control_points[0].size();
  std::vector<std::vector<P>> net(cols);
  for (std::size_t j = 0; j < cols; ++j) {
    net[j].reserve(s.control_points.size());
    for (const auto& row : s.control_points) {
      if (j < row.size()) net[j].push_back(row[j]);
    }
  }
  s.control_points = std::move(net);
}

// (x, y, z) -> (x, y, z, 1), in order.
[[nodiscard]] std::vector<core::Vector4> points_to_homogeneous(std::span<const core::Point3> points);

// ---- NURBS surface services -------------------------------------------------

// Rational point and first derivatives from the homogeneous (0,0), (1,0), (0,1).
struct RationalFirstDerivatives {
  core::Point3 point;
  core::Vector3 uder;
  core::Vector3 vder;
};
[[nodiscard]] RationalFirstDerivatives nurbs_surface_first_ders(const NurbsSurface& s, double u, double v);

// The rational partial along one direction from the homogeneous point h and
// its homogeneous partial hd there: (A' w - A w') / w^2.
[[nodiscard]] inline core::Vector3 rational_partial(const core::Vector4& h, const core::Vector4& hd) {
  const double w = h.w;
  return (hd.truncate() * w - h.truncate() * hd.w) / (w * w);
}

// The rational point and first partials from the homogeneous (0, 0), (1, 0)
// and (0, 1), as every first-order evaluation of a NURBS net forms them.
[[nodiscard]] inline RationalFirstDerivatives rational_first_ders(const core::Vector4& h, const core::Vector4& hu,
                                                                  const core::Vector4& hv) {
  return {core::Point3{h.x / h.w, h.y / h.w, h.z / h.w}, rational_partial(h, hu), rational_partial(h, hv)};
}

// The rational point at (u, v).
[[nodiscard]] core::Point3 nurbs_surface_subs(const NurbsSurface& s, double u, double v);

// Directions of a net up to this degree have their value rows formed afresh
// at every point: the triangle costs less than finding a remembered row.
inline constexpr std::size_t kFreshRowDegree = 3;
// Value rows a NetPoints remembers in each direction: a division's grid
// lines of one pass (its list values and the middles between them) and
// the passes after it come back to them.
inline constexpr std::size_t kRememberedNetRows = 256;

// The value rows of one direction of a net at a list of parameters (the
// lines of a grid), each formed on its first use and then read by every
// point of the grid on that line: see NetPoints::line_point.
struct NetLines {
  std::vector<double> at;
  std::vector<BasisRun> runs;
  std::vector<double> values;
  std::vector<char> formed;
};

// The points of one net at parameters that come back many times (a grid's
// rows and columns, where a division evaluates a row's u with every v): the
// value row of a direction of degree above kFreshRowDegree is remembered by
// the parameter's bits (a direct-mapped table; a row met again is the row
// formed again), and the point is the window sum of the two rows, so it is
// the net's point bit for bit: for a Point3 net the B-spline point
// (bspline_surface_der_mn at (0, 0)), for a homogeneous one
// nurbs_surface_subs. A net with neither direction above that degree, or with
// a flat direction, is evaluated as it is. The net is held by reference and
// must not change; one object per thread.
//
// A grid's points can also be asked for by line: start_lines gives the
// lines of one direction at a list of parameters, and line_point(us, i,
// vs, j) is point(us.at[i], vs.at[j]) bit for bit, with no row looked up
// or formed but on a line's first use. Lines pay on every net without a
// flat direction, the low degrees too (a bicubic NURBS point is two
// triangle runs and a window sum; on a line it is the sum alone), so
// by_lines holds there while by_rows needs a degree above
// kFreshRowDegree. point_once(u, v), for parameters
// that do not come back, is the same point with its rows formed afresh and
// not remembered (so that they displace no remembered row).
template <ControlPoint P>
class NetPoints {
 public:
  explicit NetPoints(const BsplineSurface<P>& net) : net_(&net) {}
  [[nodiscard]] core::Point3 point(double u, double v);
  [[nodiscard]] core::Point3 point_once(double u, double v);
  // Whether point() sums rows (remembered above kFreshRowDegree).
  [[nodiscard]] bool by_rows() { return shape().by_rows; }
  // Whether line_point sums the lines' rows (no direction is flat).
  [[nodiscard]] bool by_lines() { return shape().by_lines; }
  // Lines at the parameters xs, none formed yet; line_point reads its
  // first lines as u lines and its second as v lines.
  void start_lines(NetLines& lines, std::span<const double> xs) const;
  [[nodiscard]] core::Point3 line_point(NetLines& us, std::size_t i, NetLines& vs, std::size_t j);

 private:
  struct Rows {
    std::size_t width = 0;  // doubles per row: the degree + 2
    std::vector<std::uint64_t> keys;
    std::vector<char> used;
    std::vector<std::size_t> starts;
    std::vector<std::size_t> sizes;
    std::vector<double> values;
    std::vector<double> fresh;
  };
  // The net's degrees and whether its points are window sums of rows.
  struct Shape {
    bool read = false;
    bool by_rows = false;
    bool by_lines = false;
    std::size_t pu = 0;
    std::size_t pv = 0;
  };
  const Shape& shape();
  const BsplineSurface<P>* net_;
  Shape shape_;
  Rows u_;
  Rows v_;
  std::vector<double> once_u_;
  std::vector<double> once_v_;
};

// Unit normal S_u x S_v; at degenerate points the normalised average of the
// normals at four nudged parameters, (0, 0, 1) when none is usable.
[[nodiscard]] core::Vector3 nurbs_surface_normal(const NurbsSurface& s, double u, double v);
// The same from the rational partials at (u, v) as nurbs_surface_first_ders
// gives them: nurbs_surface_normal's answer there, bit for bit.
[[nodiscard]] core::Vector3 nurbs_surface_normal_from(const NurbsSurface& s, double u, double v,
                                                      const core::Vector3& uder, const core::Vector3& vder);

// The sample of a 51 x 51 grid over the box nearest to the point (the first
// in u-major order among equals; (0, 0) when no distance is finite).
[[nodiscard]] std::pair<double, double> nurbs_surface_presearch(
    const NurbsSurface& s, core::Point3 point, std::pair<std::pair<double, double>, std::pair<double, double>> box);

// A straight direction of a NURBS surface: the line O + s d spans the
// parameter interval [a, b] in one direction while the other is fixed at q.
struct SurfaceLineContext {
  core::Point3 origin;
  core::Vector3 direction;
  double direction_length2 = 0.0;
  std::pair<double, double> interval;
  double fixed = 0.0;
  bool along_u = false;
  bool along_v = false;
};

// A parallelogram O + alpha r + beta s: beta spans the u interval, alpha the v one.
struct SurfacePlaneContext {
  core::Point3 origin;
  core::Vector3 r;
  core::Vector3 s;
  double rr = 0.0;
  double ss = 0.0;
  double rs = 0.0;
  double det = 0.0;
  std::pair<double, double> u_interval;
  std::pair<double, double> v_interval;
};

// Closed-form parameters of a point on a surface straight along one
// direction; present only when the surface point there coincides with it.
[[nodiscard]] std::optional<std::pair<double, double>> nurbs_surface_line_parameters(
    core::Point3 point, const SurfaceLineContext& line, const NurbsSurface& s);

[[nodiscard]] std::optional<std::pair<double, double>> nurbs_surface_plane_parameters(
    core::Point3 point, const SurfacePlaneContext& plane, const NurbsSurface& s);
[[nodiscard]] std::optional<std::pair<double, double>> bspline_surface_plane_parameters(
    core::Point3 point, const SurfacePlaneContext& plane, const BsplineSurface<core::Point3>& s);

}  // namespace lv::geometry
