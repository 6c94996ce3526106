/*
 * Works on NURBS surfaces in homogeneous form, in two independent jobs. One turns a straight
 * segment of the parameter domain into a curve by sampling the surface along it and interpolating
 * the samples. The other drops control columns that repeat their left neighbour at a full knot
 * break in v, together with one knot each, then checks the resulting net. Failures in both leave
 * as a KernelFault rather than a returned error.
 */
#include "kernel/geometry/surface_line_curve.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/geometry_error.hpp"
#include "kernel/geometry/interpolation.hpp"

namespace lv::geometry {

namespace {

[[noreturn]] void surface_fault(const GeometryError& e) { throw core::KernelFault(to_string(e)); }

// The construction checks in the order this clean-up reports them.
void check_rebuilt_surface(const NurbsSurface& s) {
  const auto& rows = s.control_points;
  // The empty test comes first because the later checks read rows[0].
  if (rows.empty() || rows[0].empty()) surface_fault(EmptyControlPoints{});
  const auto& [ku, kv] = s.knot_vecs;
  if (ku.size() <= rows.size()) surface_fault(TooShortKnotVector{ku.size(), rows.size()});
  if (kv.size() <= rows[0].size()) surface_fault(TooShortKnotVector{kv.size(), rows[0].size()});
  // Written as a negated comparison so that a NaN range also faults.
  if (!(std::abs(ku.back() - ku.front()) > kKnotTolerance)) surface_fault(ZeroRange{});
  if (!(std::abs(kv.back() - kv.front()) > kKnotTolerance)) surface_fault(ZeroRange{});
  for (const auto& row : rows) {
    if (row.size() != rows[0].size()) surface_fault(IrregularControlPoints{});
  }
}

}  // namespace

// Along a line, a polynomial patch of degrees pu and pv has degree at most pu + pv in the line's
// parameter, so that many samples plus one determine it. A bicubic patch gives degree 6 and
// samples at s = 0, 1/6, ..., 1. The fit is exact only while the line stays inside one knot span
// of each direction.
NurbsCurve sample_surface_line_to_curve_in_fillet(const NurbsSurface& surface, core::Point2 start,
                                                  core::Point2 end) {
  const auto [pu, pv] = bspline_surface_degrees(surface);
  const std::size_t degree = pu + pv;
  // Deliberately a fault: a flat patch of degree 0 both ways would sample at
  // 0 / 0, and no blend surface has one.
  if (degree == 0) throw core::KernelFault("a surface of degree 0 in both directions has no line curve");
  const double n = static_cast<double>(degree);
  std::vector<std::pair<double, core::Vector4>> pairs;
  pairs.reserve(degree + 1);
  for (std::size_t i = 0; i <= degree; ++i) {
    const double s = static_cast<double>(i) / n;
    const double u = start.x + (end.x - start.x) * s;
    const double v = start.y + (end.y - start.y) * s;
    // Homogeneous points keep the weight as a fourth coordinate, so a rational surface is still
    // interpolated as a polynomial.
    pairs.emplace_back(s, bspline_surface_der_mn_homogeneous(surface, 0, 0, u, v));
  }
  auto curve = bspline_curve_interpolate(bezier_knot_vector(degree), pairs);
  if (!curve) {
    throw core::KernelFault("interpolation of a surface line failed: " + to_debug_string(curve.error()));
  }
  return std::move(*curve);
}

// Returns ascending indices i where a run of more than `degree` equal knots starts and columns i -
// 1 and i agree in every row.
std::vector<std::size_t> doubled_column_indices(const KnotVec& v_knots, std::size_t degree,
                                                std::span<const std::vector<core::Vector4>> rows,
                                                std::size_t first, std::size_t last) {
  std::vector<std::size_t> out;
  for (std::size_t i = first; i < last; ++i) {
    if (i == 0 || i >= v_knots.size()) continue;
    // Exact comparisons, deliberately: only a run the join itself made counts.
    if (v_knots[i - 1] == v_knots[i]) continue;
    std::size_t run = 0;
    while (i + run < v_knots.size() && v_knots[i + run] == v_knots[i]) ++run;
    if (run <= degree) continue;
    bool equal = true;
    for (const auto& row : rows) {
      if (i >= row.size()) throw core::KernelFault("a control row is shorter than the knot vector asks");
      if (!components_near(row[i - 1], row[i])) {
        equal = false;
        break;
      }
    }
    if (equal) out.push_back(i);
  }
  return out;
}

NurbsSurface bspline_surface_remove_doubled_columns(NurbsSurface surface) {
  auto& rows = surface.control_points;
  if (rows.empty()) surface_fault(EmptyControlPoints{});
  const std::size_t length = rows[0].size();
  const KnotVec& w = surface.knot_vecs.second;
  // Also keeps the unsigned subtraction below from wrapping.
  if (w.size() <= length) surface_fault(TooShortKnotVector{w.size(), length});
  const std::size_t p = w.size() - length - 1;
  // The range p + 1 to length leaves out the clamped end runs. With knots 0 0 0 1 1 1 2 2 2 and 6
  // columns, p is 2 and only i = 3 can qualify; removal leaves 8 knots and 5 columns, so the
  // degree stays 2.
  const std::vector<std::size_t> removable = doubled_column_indices(w, p, rows, p + 1, length);
  if (!removable.empty()) {
    // The binary search relies on the ascending order of `removable`.
    const auto keep = [&](std::size_t i) { return !std::binary_search(removable.begin(), removable.end(), i); };
    std::vector<double> knots;
    knots.reserve(w.size() - removable.size());
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (keep(i)) knots.push_back(w[i]);
    }
    // `w` refers to this same knot vector, so the old knots must be copied out before it is
    // replaced.
    surface.knot_vecs.second = knot_vector_from_vec(std::move(knots));
    for (auto& row : rows) {
      std::vector<core::Vector4> kept;
      kept.reserve(row.size());
      for (std::size_t i = 0; i < row.size(); ++i) {
        if (keep(i)) kept.push_back(row[i]);
      }
      row = std::move(kept);
    }
  }
  check_rebuilt_surface(surface);
  return surface;
}

}  // namespace lv::geometry
