// Builds small NURBS surfaces and curves from arbitrary bytes (valid records
// whose numbers may be NaN, infinite or zero weights, with repeated knots)
// and runs the fillet engine's geometry on them: the rolling-ball contact,
// the point searches, plane crossings, curve-pair crossings, edge splits,
// line curves and the doubled-column clean-up. Every call must answer or
// give none; kernel faults are allowed outcomes, crashes and undefined
// behaviour are not.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/curve_pair.hpp"
#include "kernel/fillet/edge_services.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/interpolation.hpp"
#include "kernel/geometry/surface_line_curve.hpp"

namespace {

using namespace lv::fillet;
using lv::core::Point2;
using lv::core::Point3;
using lv::core::Vector3;
using lv::core::Vector4;
using lv::geometry::KnotVec;
using lv::geometry::fuzz::guarded;

struct Reader : lv::geometry::fuzz::FuzzBytes {
  // Mostly small values with repeats, sometimes raw bit patterns.
  double number() {
    const std::uint8_t tag = byte();
    // Eleven values from -1 to 1.5 in quarter steps, so coinciding points and degenerate
    // directions are frequent.
    if (tag < 220) return static_cast<double>(tag % 11) * 0.25 - 1.0;
    return raw_double();
  }
  double weight() {
    const std::uint8_t tag = byte();
    // Ordinary weights lie between 0.5 and 1.5. The 30 tags from 200 to 229 give zero, and the
    // rest may give negative or non-finite weights.
    if (tag < 200) return 0.5 + static_cast<double>(tag % 5) * 0.25;
    if (tag < 230) return 0.0;
    return raw_double();
  }
  Point3 point() { return {number(), number(), number()}; }

  // count + degree + 1 non-decreasing finite knots with a range of at least 0.5.
  KnotVec knots(std::size_t count, std::size_t degree) {
    // Starts at 0, 1 or 2 and grows by 0, 0.5 or 1. No raw doubles are used, which keeps the knots
    // finite and in order; a step of 0 makes a repeated knot.
    std::vector<double> k{static_cast<double>(byte() % 3)};
    while (k.size() < count + degree + 1) k.push_back(k.back() + static_cast<double>(byte() % 3) * 0.5);
    // Happens only when every step was 0: the knots 1, 1, 1, 1 become 1, 1, 1, 2, so the range is
    // not empty.
    if (k.back() - k.front() < 0.5) k.back() = k.front() + 1.0;
    return KnotVec{k};
  }

  NurbsSurface surface() {
    const std::size_t pu = byte() % 3;
    const std::size_t pv = byte() % 3;
    // One or two rows more than the degree, the fewest a surface of that degree can have and one
    // above. The knot vectors are sized from the same counts, which keeps the record consistent.
    const std::size_t rows = pu + 1 + byte() % 2;
    const std::size_t cols = pv + 1 + byte() % 2;
    NurbsSurface s{{knots(rows, pu), knots(cols, pv)}, {}};
    for (std::size_t i = 0; i < rows; ++i) {
      std::vector<Vector4> row;
      for (std::size_t j = 0; j < cols; ++j) {
        const double w = weight();
        const Point3 p = point();
        // Coordinates are stored multiplied by the weight. With weight 0 and finite coordinates
        // the whole control point becomes zero, which leaves a division by zero to whoever
        // projects it.
        row.push_back({p.x * w, p.y * w, p.z * w, w});
      }
      s.control_points.push_back(std::move(row));
    }
    return s;
  }

  NurbsCurve nurbs_curve() {
    // Degrees 0 to 3 with one to three control points more than the degree, so single-point curves
    // of degree 0 occur.
    const std::size_t degree = byte() % 4;
    const std::size_t count = degree + 1 + byte() % 3;
    NurbsCurve c{knots(count, degree), {}};
    for (std::size_t i = 0; i < count; ++i) {
      const double w = weight();
      const Point3 p = point();
      c.control_points.push_back({p.x * w, p.y * w, p.z * w, w});
    }
    return c;
  }

  // Draws one of the three curve kinds. The last two embed the surfaces passed in, so the curve
  // under test is tied to the surfaces the other calls use.
  FilletCurve fillet_curve(const NurbsSurface& a, const NurbsSurface& b) {
    switch (byte() % 3) {
      case 0: return nurbs_curve();
      case 1: return ParameterCurve{a, {number(), number()}, {number(), number()}};
      default: return IntersectionCurve{a, b, ParameterCurve{a, {number(), number()}, {number(), number()}}};
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  // The shared inputs are built first and stay constant, so all the calls below work on the same
  // geometry while drawing their extra numbers from the bytes that remain.
  const NurbsSurface s0 = in.surface();
  const NurbsSurface s1 = in.surface();
  const FilletCurve f = in.fillet_curve(s0, s1);
  const NurbsCurve c = in.nurbs_curve();
  const Point3 p = in.point();
  const double t = in.number();

  // Each group of calls has its own guard, so a kernel fault in one does not keep the later ones
  // from running.
  guarded([&] { (void)rolling_ball_contact(p, {in.number(), in.number(), in.number()}, s0, s1, in.byte() % 2, in.number()); });
  guarded([&] { (void)nurbs_surface_search_parameter_in_fillet(s0, p, std::nullopt); });
  guarded([&] { (void)nurbs_surface_search_parameter_with_start_in_fillet(s1, p, {in.number(), in.number()}); });
  guarded([&] { (void)fillet_curve_plane_crossing(f, p, {in.number(), in.number(), in.number()}, t, in.number()); });
  guarded([&] { (void)fillet_curve_search_nearest_parameter(f, p); });
  // These three share a guard: a fault in the first derivative skips the other two for this input.
  guarded([&] {
    (void)fillet_curve_der(f, t);
    (void)fillet_curve_der2(f, t);
    (void)fillet_curve_inverted(f);
  });
  guarded([&] { (void)curve_pair_intersection_in_fillet(c, f); });
  guarded([&] {
    // The end vertices are drawn independently of the curve, so they usually do not lie on its
    // ends.
    const FilletEdge e = FilletEdge::make(lv::topology::Vertex(in.point()), lv::topology::Vertex(in.point()), f);
    (void)split_edge_at_parameter_in_fillet(e, lv::topology::Vertex(p), t);
    (void)curve_samples_min_distance_sq_in_fillet(f, p);
  });
  guarded([&] { (void)lv::geometry::sample_surface_line_to_curve_in_fillet(s0, {in.number(), in.number()}, {in.number(), in.number()}); });
  guarded([&] { (void)lv::geometry::bspline_surface_remove_doubled_columns(s1); });
  guarded([&] {
    // The interpolation below takes a prefix of 0 to 4 of these points, so the empty list and the
    // single point are covered too.
    const std::vector<Point3> pts{in.point(), in.point(), in.point(), p};
    (void)lv::geometry::interpolate_points_chord(std::vector<Point3>(pts.begin(), pts.begin() + in.byte() % 5));
  });
  ParameterCacheEntry cache;
  guarded([&] { (void)iso_curve_surface_crossing_in_fillet(s0, s1, cache, in.number(), in.number()); });
  return 0;
}
