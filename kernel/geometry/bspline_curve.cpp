#include "kernel/geometry/bspline_curve.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include "kernel/geometry/basis_triangle.hpp"

namespace lv::geometry::detail {

void throw_too_short_knot_vector(std::size_t m, std::size_t n) {
  throw core::KernelFault(to_string(GeometryError{TooShortKnotVector{m, n}}));
}

namespace {

using basis_run::BasisTriangle;
using basis_run::LowOrders;
using basis_run::StridedRows;

// The sums of orders 0 .. N of a run of known degree P whose span has its
// whole levels: the triangle runs inline into rows as wide as the degree,
// and the run has all P + 1 basis functions. The rows and sums are those of
// the basis entry point and run_sum, so the same bits. Orders above the
// degree are left as they are.
template <std::size_t P, std::size_t N, ControlPoint Q>
[[gnu::always_inline]] inline void known_degree_sums(const Q* first, const BasisTriangle& tr, VectorOf<Q>* out) {
  constexpr std::size_t stride = P + 2;
  std::array<double, stride*(N + 1)> rows;
  tr.full_rows<P>(LowOrders<N>{}, StridedRows{rows.data(), stride});
  [&]<std::size_t... R>(std::index_sequence<R...>) {
    ((out[R] = fixed_run_sum<P + 1>(first, rows.data() + R * stride)), ...);
  }(std::make_index_sequence<std::min(N, P) + 1>{});
}

// The sums of orders 0 .. N (N <= 2) of the triangle's run into out[0 ..
// N], those above the degree left as they are: inline for degrees 1 to 3,
// 5 and 7 (the STEP export's fitted curves) over a span with its whole
// levels, otherwise from its rows at the stack stride as the basis entry
// point gives them.
template <std::size_t N, ControlPoint Q>
[[gnu::always_inline]] inline void triangle_sums(const std::vector<Q>& points, const BasisTriangle& tr,
                                                 std::size_t degree, VectorOf<Q>* out) {
  // A whole-level span of a curve's degree lies inside its points (the
  // degree is the knots less the points less one); the test keeps that
  // explicit.
  if (tr.full_levels() && tr.start() + degree + 1 <= points.size()) {
    const Q* const first = points.data() + tr.start();
    switch (degree) {
      case 1:
        return known_degree_sums<1, N>(first, tr, out);
      case 2:
        return known_degree_sums<2, N>(first, tr, out);
      case 3:
        return known_degree_sums<3, N>(first, tr, out);
      case 5:
        return known_degree_sums<5, N>(first, tr, out);
      case 7:
        return known_degree_sums<7, N>(first, tr, out);
      default:
        break;
    }
  }
  BasisRows rows(degree, N + 1);
  tr.run_rows(LowOrders<N>{}, StridedRows{rows.span().data(), rows.stride()});
  const BasisRun run{tr.start(), tr.size(), std::min(N, degree) + 1};
  for (std::size_t r = 0; r < run.orders; ++r) out[r] = run_sum(points, run, rows.row(r));
}

// triangle_sums<N> of `points` with the value row's sums over each of the
// other lists into others_out, every list of the same length. Inline at
// degrees 6 and 8 too (other systems' fitted edges with their parameter-space
// curves: a fifth of the intersection edges of OCCT's loft with 24 holes),
// but over one Bezier span, which the basis entry point forms as Bernstein
// rows (to rounding, not the triangle's bits).
template <std::size_t P, std::size_t N>
[[gnu::always_inline]] inline void known_degree_sums_with(const core::Point3* first, const BasisTriangle& tr,
                                                          core::Vector3* out,
                                                          std::span<const core::Point2* const> others,
                                                          core::Vector2* others_out) {
  constexpr std::size_t stride = P + 2;
  std::array<double, stride*(N + 1)> rows;
  tr.full_rows<P>(LowOrders<N>{}, StridedRows{rows.data(), stride});
  [&]<std::size_t... R>(std::index_sequence<R...>) {
    ((out[R] = fixed_run_sum<P + 1>(first, rows.data() + R * stride)), ...);
  }(std::make_index_sequence<std::min(N, P) + 1>{});
  for (std::size_t k = 0; k < others.size(); ++k) others_out[k] = fixed_run_sum<P + 1>(others[k], rows.data());
}

template <std::size_t N>
void triangle_sums_with(const BsplineCurve<core::Point3>& curve, const BasisTriangle& tr, std::size_t degree,
                        core::Vector3* out, std::span<const BsplineCurve<core::Point2>* const> others,
                        core::Vector2* others_out) {
  const auto& points = curve.control_points;
  if (tr.full_levels() && tr.start() + degree + 1 <= points.size()) {
    constexpr std::size_t kMaxOthers = 2;
    if (others.size() <= kMaxOthers) {
      std::array<const core::Point2*, kMaxOthers> firsts{};
      for (std::size_t k = 0; k < others.size(); ++k) firsts[k] = others[k]->control_points.data() + tr.start();
      const std::span<const core::Point2* const> starts(firsts.data(), others.size());
      const core::Point3* const first = points.data() + tr.start();
      switch (degree) {
        case 1:
          return known_degree_sums_with<1, N>(first, tr, out, starts, others_out);
        case 2:
          return known_degree_sums_with<2, N>(first, tr, out, starts, others_out);
        case 3:
          return known_degree_sums_with<3, N>(first, tr, out, starts, others_out);
        case 5:
          return known_degree_sums_with<5, N>(first, tr, out, starts, others_out);
        case 6:
          if (tr.bernstein_span()) break;
          return known_degree_sums_with<6, N>(first, tr, out, starts, others_out);
        case 7:
          return known_degree_sums_with<7, N>(first, tr, out, starts, others_out);
        case 8:
          if (tr.bernstein_span()) break;
          return known_degree_sums_with<8, N>(first, tr, out, starts, others_out);
        default:
          break;
      }
    }
  }
  BasisRows rows(degree, N + 1);
  tr.run_rows(LowOrders<N>{}, StridedRows{rows.span().data(), rows.stride()});
  const BasisRun run{tr.start(), tr.size(), std::min(N, degree) + 1};
  for (std::size_t r = 0; r < run.orders; ++r) out[r] = run_sum(points, run, rows.row(r));
  const BasisRun values{tr.start(), tr.size(), 1};
  for (std::size_t k = 0; k < others.size(); ++k) others_out[k] = run_sum(others[k]->control_points, values, rows.row(0));
}

}  // namespace

void bspline_sums_with_points(const BsplineCurve<core::Point3>& curve, std::size_t n, double t, core::Vector3* out,
                              std::span<const BsplineCurve<core::Point2>* const> others, core::Vector2* others_out) {
  const auto& knots = curve.knot_vec;
  if (knots.empty() || knots.front() == knots.back()) {
    throw core::KernelFault("shared curve sums: a knot vector without a range");
  }
  for (const BsplineCurve<core::Point2>* other : others) {
    if (other->control_points.size() != curve.control_points.size()) {
      throw core::KernelFault("shared curve sums: curves of different lengths");
    }
  }
  for (std::size_t r = 0; r <= n; ++r) out[r] = core::Vector3{};
  const std::size_t degree = bspline_curve_degree(curve);
  const BasisTriangle tr(knots.knots, degree, t);
  if (n == 1) return triangle_sums_with<1>(curve, tr, degree, out, others, others_out);
  if (n == 2) return triangle_sums_with<2>(curve, tr, degree, out, others, others_out);
  throw core::KernelFault("shared curve sums: orders up to 2 only");
}

template <ControlPoint P>
VectorOf<P> bspline_sum(const BsplineCurve<P>& curve, std::size_t order, double t) {
  const auto& knots = curve.knot_vec;
  if (knots.empty()) throw core::KernelFault("A B-spline curve has an empty knot vector.");
  // Exact comparison, deliberately: a NaN knot counts as a range.
  if (knots.front() == knots.back()) {
    if (order == 0 && !curve.control_points.empty()) return as_vector(curve.control_points[0]);
    return VectorOf<P>{};
  }
  const std::size_t degree = bspline_curve_degree(curve);
  if (order == 0) {
    // The point, the common request. The basis entry point would refuse
    // nothing here (the knots are neither empty nor flat, and there are
    // more of them than the degree), so the triangle runs without it.
    VectorOf<P> point;
    triangle_sums<0>(curve.control_points, BasisTriangle(knots.knots, degree, t), degree, &point);
    return point;
  }
  BasisRows rows(degree, 1);
  const BasisRun run = bspline_basis_row_or_panic(rows, knots, degree, order, t);
  return run_sum(curve.control_points, run, rows.row(0));
}

template <ControlPoint P>
void bspline_sums_into(const BsplineCurve<P>& curve, std::size_t n, double t, VectorOf<P>* out) {
  for (std::size_t r = 0; r <= n; ++r) out[r] = VectorOf<P>{};
  const auto& knots = curve.knot_vec;
  if (knots.empty()) throw core::KernelFault("A B-spline curve has an empty knot vector.");
  if (knots.front() == knots.back()) {
    if (!curve.control_points.empty()) out[0] = as_vector(curve.control_points[0]);
    return;
  }
  const std::size_t degree = bspline_curve_degree(curve);
  // The point with its first, or first and second, derivatives: as for
  // the point alone, the entry point would refuse nothing.
  if (n == 1) return triangle_sums<1>(curve.control_points, BasisTriangle(knots.knots, degree, t), degree, out);
  if (n == 2) return triangle_sums<2>(curve.control_points, BasisTriangle(knots.knots, degree, t), degree, out);
  BasisRows rows(degree, n + 1);
  const BasisRun run = bspline_basis_rows_or_panic(knots, degree, 0, n, t, rows.span(), rows.stride());
  // Orders above the degree vanish.
  for (std::size_t r = 0; r < run.orders; ++r) out[r] = run_sum(curve.control_points, run, rows.row(r));
}

template VectorOf<core::Point2> bspline_sum(const BsplineCurve<core::Point2>&, std::size_t, double);
template VectorOf<core::Point3> bspline_sum(const BsplineCurve<core::Point3>&, std::size_t, double);
template VectorOf<core::Vector2> bspline_sum(const BsplineCurve<core::Vector2>&, std::size_t, double);
template VectorOf<core::Vector3> bspline_sum(const BsplineCurve<core::Vector3>&, std::size_t, double);
template VectorOf<core::Vector4> bspline_sum(const BsplineCurve<core::Vector4>&, std::size_t, double);
template void bspline_sums_into(const BsplineCurve<core::Point2>&, std::size_t, double, VectorOf<core::Point2>*);
template void bspline_sums_into(const BsplineCurve<core::Point3>&, std::size_t, double, VectorOf<core::Point3>*);
template void bspline_sums_into(const BsplineCurve<core::Vector2>&, std::size_t, double, VectorOf<core::Vector2>*);
template void bspline_sums_into(const BsplineCurve<core::Vector3>&, std::size_t, double, VectorOf<core::Vector3>*);
template void bspline_sums_into(const BsplineCurve<core::Vector4>&, std::size_t, double, VectorOf<core::Vector4>*);

}  // namespace lv::geometry::detail
