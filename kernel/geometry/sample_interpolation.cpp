/*
 * Fits B-splines of degree three at most through given samples, for curves and for grids of
 * points. A curve fit goes straight from parameters and points to the library's interpolation. The
 * surface fit is split in two: factoring turns one direction's parameters into knots and LU
 * factors, and solving applies those factors to one right-hand side after another, so a grid takes
 * two factorisations however many rows and columns it has. Empty input, too few values and
 * singular matrices come back as error text, while a right-hand side that does not fit its factors
 * throws.
 */
#include "kernel/geometry/sample_interpolation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/interpolation.hpp"

namespace lv::geometry {
namespace {

constexpr std::size_t kCubic = 3;
constexpr std::size_t kMaxCurveDegree = 3;
// Values a segment between breaks needs for its knots.
constexpr std::size_t kMinSegmentValues = 4;

std::string curve_fit_failed(const GeometryError& e) { return "curve fit failed: " + to_string(e); }
std::string offset_fit(const std::string& text) { return "offset fit: " + text; }

}  // namespace

BsplineCurve<core::Point3> new_bspline_curve(KnotVec knots, std::vector<core::Point3> control_points) {
  return bspline_curve_new_or_panic(std::move(knots), std::move(control_points));
}

// Row k holds the basis values at parameters[k], spread from the few nonzero ones to the full
// width of knots - degree - 1 columns. A knot vector too short for the degree gives width 0 rather
// than an unsigned wrap-around. The first parameter the basis refuses ends the whole call with its
// error.
std::expected<std::vector<std::vector<double>>, GeometryError> basis_rows(std::span<const double> parameters,
                                                                          const KnotVec& knots, std::size_t degree) {
  const std::size_t width = knots.size() > degree + 1 ? knots.size() - degree - 1 : 0;
  std::vector<std::vector<double>> rows;
  rows.reserve(parameters.size());
  for (const double t : parameters) {
    auto basis = bspline_basis_functions(knots, degree, 0, t);
    if (!basis) return std::unexpected(basis.error());
    std::vector<double> row(width, 0.0);
    for (std::size_t j = 0; j < basis->values.size() && basis->start + j < width; ++j) {
      row[basis->start + j] = basis->values[j];
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::expected<BsplineCurve<core::Point3>, std::string> interpolate_curve(std::span<const double> parameters,
                                                                          std::span<const core::Point3> points) {
  const std::size_t n = std::min(parameters.size(), points.size());
  if (parameters.size() != points.size()) return std::unexpected(curve_fit_failed(GeometryError{DifferentLength{}}));
  if (n == 0) return std::unexpected(curve_fit_failed(GeometryError{EmptyControlPoints{}}));
  // Two points give a straight segment over [0, 1], whatever their two parameters are.
  if (n == 2) return new_bspline_curve(KnotVec{{0.0, 0.0, 1.0, 1.0}}, {points[0], points[1]});
  // Few points lower the degree: three give a quadratic, four or more a cubic.
  const std::size_t p = std::min(n - 1, kMaxCurveDegree);
  std::vector<double> knots(p + 1, parameters.front());
  const std::vector<double> inner = averaged_inner_knots(parameters.first(n), p);
  knots.insert(knots.end(), inner.begin(), inner.end());
  knots.insert(knots.end(), p + 1, parameters.back());
  std::stable_sort(knots.begin(), knots.end(), core::total_order_less);
  const KnotVec knot_vec{std::move(knots)};

  std::vector<std::pair<double, core::Point3>> pairs;
  pairs.reserve(n);
  for (std::size_t k = 0; k < n; ++k) pairs.emplace_back(parameters[k], points[k]);
  auto curve = bspline_curve_interpolate(knot_vec, pairs);
  if (!curve) return std::unexpected(curve_fit_failed(curve.error()));
  return std::move(*curve);
}

// Row k of the matrix belongs to parameters[k] in the order given, so the values solved for later
// must come in that same order.
std::expected<CubicInterpolationSystem, std::string> factor_cubic_interpolation(
    std::span<const FlaggedParameter> parameters) {
  const std::size_t n = parameters.size();
  if (n == 0) return std::unexpected(offset_fit("no parameter values"));
  std::vector<double> knots(kCubic + 1, parameters.front().value);
  std::size_t a = 0;
  for (std::size_t b = 1; b < n; ++b) {
    const bool last = b + 1 == n;
    // A segment closes at a break or at the last value; a break flag on the first or last value
    // changes nothing, since the ends are clamped anyway.
    if (!last && !parameters[b].is_break) continue;
    if (b - a + 1 < kMinSegmentValues) {
      return std::unexpected(offset_fit(fmt::format("{} values between breaks, at least {} needed", b - a + 1,
                                                    kMinSegmentValues)));
    }
    // Each inner knot averages three successive parameters strictly inside the segment. Parameters
    // 0, 1, 2, 3, 4, 5 without breaks give 2 and 3, so with four knots at each end there are 10
    // knots for 6 values, the n + 4 a cubic with n control points needs.
    for (std::size_t j = a + 1; j + 3 <= b; ++j) {
      knots.push_back((parameters[j].value + parameters[j + 1].value + parameters[j + 2].value) / 3.0);
    }
    // A triple knot lets the tangent jump at the break while the curve stays continuous. It also
    // keeps the count at n + 4: seven values with a break at the fourth give 4 + 3 + 4 = 11 knots.
    // The break value then opens the next segment too, so neighbours share it.
    if (!last) knots.insert(knots.end(), kCubic, parameters[b].value);
    a = b;
  }
  knots.insert(knots.end(), kCubic + 1, parameters.back().value);
  std::stable_sort(knots.begin(), knots.end(), core::total_order_less);

  CubicInterpolationSystem system;
  system.knots = KnotVec{std::move(knots)};
  system.n = n;
  system.lu.assign(n * n, 0.0);
  system.permutation.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    system.permutation[k] = k;
    const auto basis = bspline_basis_functions(system.knots, kCubic, 0, parameters[k].value);
    if (!basis) return std::unexpected(offset_fit(to_string(basis.error())));
    for (std::size_t j = 0; j < basis->values.size() && basis->start + j < n; ++j) {
      system.lu[k * n + basis->start + j] = basis->values[j];
    }
  }
  // Factors in place with partial pivoting: the multipliers replace the eliminated entries below
  // the diagonal, and the upper factor fills the rest. The unit diagonal of the lower factor is
  // not stored.
  double* m = system.lu.data();
  for (std::size_t t = 0; t < n; ++t) {
    std::size_t pivot = t;
    double best = -1.0;
    for (std::size_t r = t; r < n; ++r) {
      // The last row of the largest magnitude wins a tie.
      if (std::fabs(m[r * n + t]) >= best) {
        best = std::fabs(m[r * n + t]);
        pivot = r;
      }
    }
    // Written as a negated >= so that a column of NaNs, which leaves best at -1, is refused as
    // well.
    if (!(best >= kInterpolationPivotFloor)) return std::unexpected(offset_fit("singular interpolation matrix"));
    if (pivot != t) {
      // The whole row moves, stored multipliers included, and the permutation with it; otherwise
      // the solve would pair values with the wrong rows.
      std::swap_ranges(m + pivot * n, m + pivot * n + n, m + t * n);
      std::swap(system.permutation[pivot], system.permutation[t]);
    }
    const double p = m[t * n + t];
    for (std::size_t r = t + 1; r < n; ++r) {
      double& entry = m[r * n + t];
      if (entry == 0.0) continue;
      const double f = entry / p;
      entry = f;
      for (std::size_t c = t + 1; c < n; ++c) m[r * n + c] -= f * m[t * n + c];
    }
  }
  // Records the first and last nonzero column of each factored row so that the solve can skip the
  // zeros outside. A row with nonzeros in columns 3 to 7 and its diagonal at 5 gets 3 and 7; a
  // side without any gets i itself, which makes that side's loop empty.
  system.lower_first.resize(n);
  system.upper_last.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t lo = i, hi = i;
    for (std::size_t j = 0; j < i; ++j) {
      if (m[i * n + j] != 0.0) {
        lo = j;
        break;
      }
    }
    for (std::size_t j = n; j-- > i + 1;) {
      if (m[i * n + j] != 0.0) {
        hi = j;
        break;
      }
    }
    system.lower_first[i] = lo;
    system.upper_last[i] = hi;
  }
  return system;
}

std::vector<core::Point3> solve_cubic_interpolation(const CubicInterpolationSystem& system,
                                                    std::span<const core::Point3> values) {
  const std::size_t n = system.n;
  if (values.size() != n || system.lu.size() != n * n || system.permutation.size() != n ||
      system.lower_first.size() != n || system.upper_last.size() != n) {
    throw core::KernelFault("cubic interpolation: right-hand side does not match the system");
  }
  std::vector<core::Point3> x(n);
  // Entry i of the permutation names the value that belongs to factored row i.
  for (std::size_t i = 0; i < n; ++i) x[i] = values[system.permutation[i]];
  const double* m = system.lu.data();
  // Forward substitution: row i reads only x[j] with j < i, already final, so the rows must run
  // upwards. Row 0 has nothing to subtract.
  for (std::size_t i = 1; i < n; ++i) {
    core::Vector3 sum = core::to_vector(x[i]);
    for (std::size_t j = system.lower_first[i]; j < i; ++j) {
      const double l = m[i * n + j];
      if (l != 0.0) sum -= core::to_vector(x[j]) * l;
    }
    x[i] = core::to_point(sum);
  }
  // Back substitution runs downwards for the same reason. The diagonal divided by here passed the
  // pivot floor during factoring.
  for (std::size_t i = n; i-- > 0;) {
    core::Vector3 sum = core::to_vector(x[i]);
    for (std::size_t j = i + 1; j <= system.upper_last[i]; ++j) {
      const double u = m[i * n + j];
      if (u != 0.0) sum -= core::to_vector(x[j]) * u;
    }
    x[i] = core::to_point(sum / m[i * n + i]);
  }
  return x;
}

// The grid is indexed [u][v]: its row count must match u and its row length v.
std::expected<BsplineSurface<core::Point3>, std::string> interpolate_surface(
    std::span<const FlaggedParameter> u, std::span<const FlaggedParameter> v,
    const std::vector<std::vector<core::Point3>>& grid) {
  if (grid.empty() || grid.front().empty()) return std::unexpected(to_string(GeometryError{EmptyControlPoints{}}));
  for (const auto& row : grid) {
    if (row.size() != grid.front().size()) return std::unexpected(to_string(GeometryError{IrregularControlPoints{}}));
  }
  if (grid.size() != u.size() || grid.front().size() != v.size()) {
    return std::unexpected(offset_fit(fmt::format("a grid of {} x {} points for {} x {} parameters", grid.size(),
                                                  grid.front().size(), u.size(), v.size())));
  }
  auto su = factor_cubic_interpolation(u);
  if (!su) return std::unexpected(su.error());
  auto sv = factor_cubic_interpolation(v);
  if (!sv) return std::unexpected(sv.error());

  const std::size_t rows = u.size(), cols = v.size();
  std::vector<std::vector<core::Point3>> control(rows, std::vector<core::Point3>(cols));
  std::vector<core::Point3> column(rows);
  // The tensor product lets the two directions be solved one after the other: first every column
  // along u, then every row of that result along v. The second pass must read the first pass's
  // output, not the grid.
  for (std::size_t j = 0; j < cols; ++j) {
    for (std::size_t i = 0; i < rows; ++i) column[i] = grid[i][j];
    const auto solved = solve_cubic_interpolation(*su, column);
    for (std::size_t i = 0; i < rows; ++i) control[i][j] = solved[i];
  }
  // The solve works on its own copy, so a row can be both its input and its target.
  for (std::size_t i = 0; i < rows; ++i) control[i] = solve_cubic_interpolation(*sv, control[i]);

  const KnotVec& ku = su->knots;
  const KnotVec& kv = sv->knots;
  if (ku.size() <= rows) return std::unexpected(to_string(GeometryError{TooShortKnotVector{ku.size(), rows}}));
  if (kv.size() <= cols) return std::unexpected(to_string(GeometryError{TooShortKnotVector{kv.size(), cols}}));
  // The knots are sorted, so back minus front is the parameter range; a direction whose range is
  // within the knot tolerance is refused.
  if (std::abs(ku.back() - ku.front()) <= kKnotTolerance || std::abs(kv.back() - kv.front()) <= kKnotTolerance) {
    return std::unexpected(to_string(GeometryError{ZeroRange{}}));
  }
  return BsplineSurface<core::Point3>{{ku, kv}, std::move(control)};
}

}  // namespace lv::geometry
