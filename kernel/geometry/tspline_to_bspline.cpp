#include "kernel/geometry/tspline_to_bspline.hpp"

#include <array>
#include <string>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/dense_solve.hpp"
#include "kernel/geometry/tspline_surface.hpp"

namespace lv::geometry {

namespace {

constexpr std::size_t kCubic = 3;
constexpr std::size_t kSpans = 4;
constexpr std::size_t kSamples = kSpans + kCubic;

// The error's variant name, as the conversion's failure text carries it.
std::string variant_name(const GeometryError& e) {
  const std::string debug = to_debug_string(e);
  return debug.substr(0, debug.find('('));
}

std::vector<core::Point3> interpolate_or_stop(const KnotVec& knots,
                                              std::span<const std::pair<double, core::Point3>> pairs,
                                              const char* failure) {
  auto curve = bspline_curve_interpolate(knots, pairs);
  if (!curve) throw core::KernelFault(std::string(failure) + ": " + variant_name(curve.error()));
  return std::move(curve->control_points);
}

}  // namespace

std::vector<double> greville_abscissae_cubic(const KnotVec& knots) {
  std::vector<double> out;
  for (std::size_t j = 0; j + 4 < knots.size(); ++j) {
    out.push_back((knots[j + 1] + knots[j + 2] + knots[j + 3]) / 3.0);
  }
  return out;
}

std::expected<BsplineCurve<core::Point3>, GeometryError> bspline_curve_interpolate(
    const KnotVec& knots, std::span<const std::pair<double, core::Point3>> pairs) {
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
  std::vector<core::Point3> points(n);
  for (std::size_t k = 0; k < 3 && n > 0; ++k) {
    std::vector<std::vector<double>> system = rows;
    for (std::size_t i = 0; i < n; ++i) system[i].push_back(pairs[i].second[k]);
    const auto solution = gaussian_elimination(system);
    if (!solution) return std::unexpected(GeometryError{GaussianEliminationFailure{}});
    for (std::size_t j = 0; j < n; ++j) points[j][k] = (*solution)[j];
  }
  return bspline_curve_new(knots, std::move(points));
}

BsplineSurface<core::Point3> tspline_surface_to_bspline(const Tmesh& mesh) {
  const KnotVec knots = uniform_knot_vector(kCubic, kSpans);
  const std::vector<double> g = greville_abscissae_cubic(knots);
  if (g.size() != kSamples) throw core::KernelFault("unexpected number of Greville parameters");

  // Rows along v through the samples, then columns along u through the
  // row control points.
  std::vector<std::vector<core::Point3>> rows(kSamples);
  std::vector<std::pair<double, core::Point3>> pairs(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    for (std::size_t j = 0; j < kSamples; ++j) pairs[j] = {g[j], tspline_surface_subs(mesh, g[i], g[j])};
    rows[i] = interpolate_or_stop(knots, pairs, "V-direction interpolation failed");
  }
  std::vector<std::vector<core::Point3>> net(kSamples, std::vector<core::Point3>(kSamples));
  for (std::size_t j = 0; j < kSamples; ++j) {
    for (std::size_t i = 0; i < kSamples; ++i) pairs[i] = {g[i], rows[i][j]};
    const auto column = interpolate_or_stop(knots, pairs, "U-direction interpolation failed");
    for (std::size_t i = 0; i < kSamples; ++i) net[i][j] = column[i];
  }
  return BsplineSurface<core::Point3>{{knots, knots}, std::move(net)};
}

}  // namespace lv::geometry
