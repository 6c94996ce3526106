/*
 * Converts a T-spline to a bicubic B-spline through two passes of curve interpolation. The first
 * holds u fixed and interpolates surface samples along v; the second takes the resulting control
 * points as data along u. Both passes share one knot vector and parameter list, so every row has
 * the same v basis and its control points can be interpolated in turn.
 */
#include "kernel/geometry/tspline_to_bspline.hpp"

#include <array>
#include <string>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/tspline_surface.hpp"

namespace lv::geometry {

namespace {

constexpr std::size_t kCubicDegree = 3;
constexpr std::size_t kSpans = 4;
// A clamped cubic knot vector with 4 spans has 11 knots and so 11 - 4 = 7 control points, one for
// each sample.
constexpr std::size_t kSamples = kSpans + kCubicDegree;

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
  // Adding 4 to j rather than subtracting it from the size keeps short vectors from wrapping
  // around. With the knots used below, j = 1 gives (0 + 0 + 0.25) / 3 = 0.0833.
  for (std::size_t j = 0; j + 4 < knots.size(); ++j) {
    out.push_back((knots[j + 1] + knots[j + 2] + knots[j + 3]) / 3.0);
  }
  return out;
}

BsplineSurface<core::Point3> tspline_surface_to_bspline(const Tmesh& mesh) {
  const KnotVec knots = uniform_knot_vector(kCubicDegree, kSpans);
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
    // Row i belongs to u = g[i], so its j-th control point is the data value at that parameter.
    for (std::size_t i = 0; i < kSamples; ++i) pairs[i] = {g[i], rows[i][j]};
    const auto column = interpolate_or_stop(knots, pairs, "U-direction interpolation failed");
    for (std::size_t i = 0; i < kSamples; ++i) net[i][j] = column[i];
  }
  return BsplineSurface<core::Point3>{{knots, knots}, std::move(net)};
}

}  // namespace lv::geometry
