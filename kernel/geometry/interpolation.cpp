#include "kernel/geometry/interpolation.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/dense_solve.hpp"

namespace lv::geometry {

namespace {

// One collocation matrix (the basis rows at the parameters) and one
// elimination per component of P.
template <ControlPoint P>
std::expected<BsplineCurve<P>, GeometryError> interpolate(const KnotVec& knots,
                                                          std::span<const std::pair<double, P>> pairs) {
  const std::size_t m = knots.size();
  const std::size_t n = pairs.size();
  if (n >= m) return std::unexpected(GeometryError{TooShortKnotVector{m, n}});
  const std::size_t degree = m - n - 1;
  std::vector<std::vector<double>> rows;
  rows.reserve(n);
  for (const auto& [t, p] : pairs) {
    auto basis = bspline_basis_functions(knots, degree, 0, t);
    if (!basis) return std::unexpected(basis.error());
    rows.push_back(spread_basis_values(*basis));
    rows.back().resize(n, 0.0);
  }
  std::vector<P> points(n);
  for (std::size_t k = 0; k < P::kDim && n > 0; ++k) {
    std::vector<std::vector<double>> system = rows;
    for (std::size_t i = 0; i < n; ++i) system[i].push_back(pairs[i].second[k]);
    const auto solution = gaussian_elimination(system);
    if (!solution) return std::unexpected(GeometryError{GaussianEliminationFailure{}});
    for (std::size_t j = 0; j < n; ++j) points[j][k] = (*solution)[j];
  }
  return bspline_curve_new(knots, std::move(points));
}

}  // namespace

std::expected<BsplineCurve<core::Point3>, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Point3>> pairs) {
  return interpolate(knots, pairs);
}

std::expected<NurbsCurve, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Vector4>> pairs) {
  return interpolate(knots, pairs);
}

std::vector<double> averaged_inner_knots(std::span<const double> parameters, std::size_t degree) {
  std::vector<double> out;
  const std::size_t n = parameters.size();
  if (degree == 0 || n <= degree + 1) return out;
  out.reserve(n - degree - 1);
  for (std::size_t l = 1; l + degree < n; ++l) {
    double sum = 0.0;
    for (std::size_t k = l; k < l + degree; ++k) sum += parameters[k];
    out.push_back(sum / static_cast<double>(degree));
  }
  return out;
}

std::optional<std::vector<double>> chord_length_parameters(std::span<const core::Point3> points) {
  if (points.empty()) return std::nullopt;
  std::vector<double> chords;
  chords.reserve(points.size());
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    chords.push_back(core::distance(points[i - 1], points[i]));
    total += chords.back();
  }
  std::vector<double> out{0.0};
  if (points.size() == 1) return out;
  // Coincident points would divide 0 by 0, and a NaN parameter would slip
  // through every later range test: neither makes a curve.
  if (!(total > 0.0) || !std::isfinite(total)) return std::nullopt;
  out.reserve(points.size());
  for (const double d : chords) out.push_back(out.back() + d / total);
  return out;
}

std::optional<NurbsCurve> interpolate_points_chord(std::span<const core::Point3> points) {
  const auto parameters = chord_length_parameters(points);
  if (!parameters) return std::nullopt;
  const std::size_t n = points.size();
  const std::size_t degree = std::min<std::size_t>(n - 1, 3);
  std::vector<double> knots(degree + 1, 0.0);
  for (const double k : averaged_inner_knots(*parameters, degree)) knots.push_back(k);
  knots.insert(knots.end(), degree + 1, 1.0);
  std::vector<std::pair<double, core::Point3>> pairs;
  pairs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pairs.emplace_back((*parameters)[i], points[i]);
  auto curve = bspline_curve_interpolate(KnotVec{std::move(knots)}, pairs);
  if (!curve) return std::nullopt;
  return NurbsCurve{std::move(curve->knot_vec), points_to_homogeneous(curve->control_points)};
}

}  // namespace lv::geometry
