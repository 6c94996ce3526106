// Builds B-spline and NURBS curves from arbitrary bytes (sorted or not, with
// any degree) and runs evaluation, searches, insertion, splitting, elevation
// and joining on them. Faults are allowed; crashes and undefined behaviour are
// not.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/curve_collector.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/fuzz/fuzz_input.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace {

using namespace lv::geometry;
using lv::core::Point3;
using lv::core::Vector4;
using fuzz::guarded;

struct Reader : fuzz::FuzzBytes {
  double number() {
    // Mostly small values with many repeats, sometimes raw bit patterns.
    const std::uint8_t tag = byte();
    // Tags below 200 map to nine values from 0 to 2 in quarter steps: tag 13 gives 13 % 9 = 4, so
    // 1.0. Equal knots, points and parameters are therefore common.
    if (tag < 200) return static_cast<double>(tag % 9) * 0.25;
    return raw_double();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in{{data, size}};
  // An exhausted input reads zero here, which picks the unsorted branch with no knots and no
  // points.
  const bool sorted = in.byte() % 4 != 0;
  std::vector<double> knots(in.byte() % 14);
  for (double& k : knots) k = in.number();
  const std::size_t points = in.byte() % 10;
  std::vector<Vector4> homogeneous;
  std::vector<Point3> plain;
  for (std::size_t i = 0; i < points; ++i) {
    // Small draws keep the fourth component between 0.5 and 2.5, while a raw draw can still make
    // it negative or NaN. The braces fix the reading order from left to right.
    const Vector4 v{in.number(), in.number(), in.number(), 0.5 + in.number()};
    homogeneous.push_back(v);
    plain.push_back({v.x, v.y, v.z});
  }
  KnotVec kv;
  // kv lives outside the guard: if building it faults, the assignment never happens and the calls
  // below run on a default knot vector.
  guarded([&] { kv = sorted ? knot_vector_from_vec(knots) : KnotVec{knots}; });
  const double t = in.number();
  const double x = in.number();

  guarded([&] {
    const std::size_t degree = in.byte() % 6;
    (void)bspline_basis_functions(kv, degree, in.byte() % 5, t);
    BasisValues out[3];
    bspline_basis_functions_upto_or_panic(kv, degree, 2, t, out);
  });
  guarded([&] { (void)knot_vector_to_single_multi(kv); });
  guarded([&] {
    KnotVec copy = kv;
    (void)knot_vector_concat(copy, kv, in.byte() % 4);
    knot_vector_invert(copy);
  });

  // Knot count (0 to 13) and point count (0 to 9) are drawn independently, so no valid degree need
  // exist, as with 2 knots and 5 points.
  const NurbsCurve nurbs{kv, homogeneous};
  const BsplineCurve<Point3> bspline{kv, plain};
  guarded([&] { (void)nurbs_curve_ders2(nurbs, t); });
  guarded([&] { (void)bspline_curve_ders<3>(bspline, t); });
  guarded([&] { (void)bspline_curve_front(bspline); });
  guarded([&] { (void)curve_presearch(nurbs, Point3{x, t, 0}, {t, x}); });
  guarded([&] { (void)curve_search_parameter(bspline, Point3{x, t, 0}, t); });
  guarded([&] { (void)nurbs_curve_search_nearest_parameter(nurbs, Point3{x, t, 0}, t); });
  guarded([&] { (void)arc_parameters_on_curve(bspline, nurbs); });
  guarded([&] {
    NurbsCurve c = nurbs;
    // The split sees the curve with the added knot, and is skipped when the insertion faults.
    insert_knot_value(c, x);
    (void)bspline_curve_split(c, t);
  });
  guarded([&] {
    BsplineCurve<Point3> c = bspline;
    bspline_curve_elevate_degree(c);
  });
  guarded([&] {
    NurbsCurve front = nurbs;
    const NurbsCurve back = bspline_curve_split(front, t);
    CurveCollector<Vector4> collector;
    curve_collector_push(collector, front);
    curve_collector_push(collector, back);
    (void)curve_collectors_into_curves(std::move(collector));
  });
  guarded([&] { (void)nurbs_circle_arc(t, x); });
  return 0;
}
