/*
 * Checks how 3D and 2D curves are divided into chords, given back as two lists of equal length:
 * the parameters in rising order and the curve's point at each. Lines and polylines are compared
 * with exact lists; curved kinds are evaluated again at the returned parameters, and one test also
 * measures the gap between chord and curve. divide_curve_traced declines with an empty optional
 * where curve_parameter_division_in_step and step_parameter_curve_division throw a KernelFault.
 * The trace tests set an environment switch, capture stderr around the calls and split the text
 * with parse_trace, so switch, capture and call must share one block.
 */
#include "kernel/io/curve_polyline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/conic_division.hpp"
#include "kernel/geometry/curve2d.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "step_fixtures.hpp"

namespace lv::io {
namespace {

using namespace test;
using geometry::Division;
using geometry::UnitConic;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Environment variable that makes a division write its trace line to stderr. The tests set it
// through ScopedEnv for one block, since a switch left on would add text to later captures.
constexpr const char* kSwitch = "KN_PROFILE_CURVE_DIVISION";

// Parameter i is vertex i whatever the segment's length: the range is 0 to 4, and the last
// segment, 3 units long, still covers only the parameters from 3 to 4.
sg::Curve five_vertex_polyline() { return sg::Polyline{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 1, 3}}}; }

// Distance of q from the segment [a, b].
double segment_distance(Point3 q, Point3 a, Point3 b) {
  const Vector3 d = b - a;
  const double l2 = core::magnitude2(d);
  // The clamp keeps the foot on the segment, so a point beyond an end is measured to that end.
  // When a and b coincide the projection would be 0 / 0; f = 0 then gives the plain distance to a.
  const double f = l2 > 0.0 ? std::clamp(core::dot(q - a, d) / l2, 0.0, 1.0) : 0.0;
  return core::distance(q, a + d * f);
}

// The largest distance of the curve from the chord over each segment,
// sampled at 16 interior parameters per segment.
double max_chord_deviation(const sg::Curve& c, const Division<Point3>& d) {
  double worst = 0.0;
  for (std::size_t i = 0; i + 1 < d.parameters.size(); ++i) {
    // Fractions 1/16 to 15/16. The ends of the segment are left out because expect_well_formed
    // already holds them to the curve.
    for (int k = 1; k < 16; ++k) {
      const double f = k / 16.0;
      const double t = d.parameters[i] + f * (d.parameters[i + 1] - d.parameters[i]);
      // Measured to the whole chord, not to the chord's point at the same fraction: a curve that
      // runs faster or slower along its chord does not count as leaving it.
      worst = std::max(worst, segment_distance(curve_subs_in_step(c, t), d.points[i], d.points[i + 1]));
    }
  }
  return worst;
}

// The assertions here return from this helper only, and the calling test goes on. They guard the
// calls to front() and back() and the indexing below, which need two entries and lists of equal
// length.
void expect_well_formed(const sg::Curve& c, const Division<Point3>& d, double t0, double t1) {
  ASSERT_EQ(d.parameters.size(), d.points.size());
  ASSERT_GE(d.parameters.size(), 2u);
  // The two ends must be exactly the caller's values, with no rounding from a change of frame,
  // while the points below get 1e-12 of room.
  EXPECT_EQ(d.parameters.front(), t0);
  EXPECT_EQ(d.parameters.back(), t1);
  // Equal neighbours pass, so a repeated end is allowed; only a step backwards fails.
  EXPECT_TRUE(std::is_sorted(d.parameters.begin(), d.parameters.end()));
  for (std::size_t i = 0; i < d.points.size(); ++i) {
    EXPECT_LE(core::distance(d.points[i], curve_subs_in_step(c, d.parameters[i])), 1e-12) << "entry " << i;
  }
}

TEST(DivideCurveTraced, LineGivesItsTwoEndsAtAnyAcceptedTolerance) {
  // The chord of a line is the line itself, so the tolerance never adds a point. At 0.25 the point
  // is (1 + 0.25 * 3, 2 + 0.25 * 4, 3) = (1.75, 3, 3).
  const sg::Curve l = line({1, 2, 3}, {4, 6, 3});
  for (const double tol : {1e-6, 0.01, 100.0}) {
    const auto d = divide_curve_traced(l, 0.25, 0.75, tol);
    ASSERT_TRUE(d);
    EXPECT_THAT(d->parameters, ElementsAre(0.25, 0.75));
    EXPECT_THAT(d->points, ElementsAre(Point3{1.75, 3, 3}, Point3{3.25, 5, 3}));
  }
}

TEST(DivideCurveTraced, PolylineDividesAtItsVertices) {
  const sg::Curve p = five_vertex_polyline();
  const auto& v = std::get<sg::Polyline>(p).points;
  // A whole-number end is listed as a vertex and again as the end.
  const auto whole = divide_curve_traced(p, 0.0, 4.0, 0.1);
  // The list is the start, the whole numbers after it up to the end, and then the end: 0, then 1
  // to 4, then 4 once more. Consumers must therefore accept a last chord of zero length.
  ASSERT_TRUE(whole);
  EXPECT_THAT(whole->parameters, ElementsAre(0, 1, 2, 3, 4, 4));
  EXPECT_THAT(whole->points, ElementsAre(v[0], v[1], v[2], v[3], v[4], v[4]));
  // Fractional ends are the points on the first and third segments.
  const auto part = divide_curve_traced(p, 0.5, 2.5, 0.1);
  // Between 0.5 and 2.5 lie the vertices 1 and 2. The end 2.5 is halfway from (1, 1, 0) to (2, 1,
  // 0), which gives (1.5, 1, 0).
  ASSERT_TRUE(part);
  EXPECT_THAT(part->parameters, ElementsAre(0.5, 1, 2, 2.5));
  EXPECT_THAT(part->points, ElementsAre(Point3{0.5, 0, 0}, v[1], v[2], Point3{1.5, 1, 0}));
  // No vertices over (0, 0): the origin twice.
  const auto empty = divide_curve_traced(sg::Polyline{}, 0.0, 0.0, 0.1);
  ASSERT_TRUE(empty);
  EXPECT_THAT(empty->parameters, ElementsAre(0, 0));
  EXPECT_THAT(empty->points, ElementsAre(Point3{}, Point3{}));
}

TEST(DivideCurveTraced, PolylineRangeOutsideItsVerticesGivesNone) {
  const sg::Curve p = five_vertex_polyline();
  // A whole number in the range is used as a vertex index, so 0 to 7 asks for vertices past index
  // 4 and -3.5 to 1 for negative ones. The whole range is then refused, not cut down to the part
  // that exists.
  EXPECT_FALSE(divide_curve_traced(p, 0.0, 7.0, 0.1));
  EXPECT_FALSE(divide_curve_traced(p, -3.5, 1.0, 0.1));
  EXPECT_FALSE(divide_curve_traced(sg::Polyline{}, 0.0, 1.0, 0.1));
  EXPECT_FALSE(divide_curve_traced(p, 0.0, 1e300, 0.1));
  // Both ends saturate to the largest integer: no whole number between them.
  const auto far = divide_curve_traced(p, 1e300, 1e300, 0.1);
  ASSERT_TRUE(far);
  // Evaluating a polyline past its last vertex stays at that vertex, so both ends give (2, 1, 3).
  EXPECT_THAT(far->points, ElementsAre(Point3{2, 1, 3}, Point3{2, 1, 3}));
  // Ends beyond the vertices with no whole number between them read no vertex.
  EXPECT_TRUE(divide_curve_traced(p, -0.5, -0.25, 0.1));
}

TEST(DivideCurveTraced, RefusedToleranceGivesNoneForEveryKind) {
  const auto curves = one_curve_of_each_kind();
  for (const auto& c : curves) {
    SCOPED_TRACE(sg::curve_kind_name(c));
    const auto [t0, t1] = curve_parameter_range_in_step(c);
    // The limit is 1e-6 and is itself accepted. NaN needs its own case because each ordered
    // comparison with it is false, so a plain "less than the limit" test would let it through.
    EXPECT_FALSE(divide_curve_traced(c, t0, t1, 5e-7));
    EXPECT_FALSE(divide_curve_traced(c, t0, t1, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(divide_curve_traced(c, t0, t1, 1e-6));
  }
}

TEST(DivideCurveTraced, ConicToleranceIsScaledIntoTheUnitFrame) {
  const Matrix4 m = Matrix4::from_diagonal(10, 10, 10, 1);
  const sg::Conic circle = conic(UnitConic::Ellipse, {0.0, 2.0}, m, true);
  // The transform scales by 10, so an error in the unit circle grows tenfold: 2e-5 in space
  // becomes 2e-6 in the unit frame, still above the limit of 1e-6.
  const auto d = step_conic_parameter_division(circle, 0.0, 2.0, 2e-5);
  ASSERT_TRUE(d);
  // The unit circle divided with 2e-6, every point scaled by 10.
  const auto unit = geometry::circle_parameter_division({0.0, 2.0}, 2e-6);
  EXPECT_EQ(d->parameters, unit.parameters);
  ASSERT_EQ(d->points.size(), unit.points.size());
  for (std::size_t i = 0; i < unit.points.size(); ++i) {
    EXPECT_EQ(d->points[i], (Point3{unit.points[i].x * 10, unit.points[i].y * 10, 0.0}));
  }
  // 9e-6 would pass as it stands but is 9e-7 in the unit frame. The limit therefore applies to the
  // scaled value, and the general entry point has to decline along with the conic one.
  EXPECT_FALSE(step_conic_parameter_division(circle, 0.0, 2.0, 9e-6));
  EXPECT_FALSE(divide_curve_traced(sg::Curve{circle}, 0.0, 2.0, 9e-6));
  // A transform whose columns cannot be orthogonalised.
  const sg::Conic flat = conic(UnitConic::Ellipse, {0.0, 2.0}, Matrix4::from_diagonal(1, 0, 1, 1), true);
  EXPECT_FALSE(step_conic_parameter_division(flat, 0.0, 2.0, 0.01));
}

TEST(DivideCurveTraced, BackwardConicKeepsIncreasingParameters) {
  const Matrix4 m = placement(0.4, 3.0, {1, 1, 0});
  for (const auto kind : {UnitConic::Ellipse, UnitConic::Hyperbola, UnitConic::Parabola}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The last argument reverses the conic's direction. The division of the underlying unit curve
    // must then be turned round, or the parameters would come out falling.
    const sg::Curve c = conic(kind, {-1.0, 1.5}, m, false);
    const auto d = divide_curve_traced(c, -0.5, 1.2, 1e-3);
    ASSERT_TRUE(d);
    expect_well_formed(c, *d, -0.5, 1.2);
    // More than three entries show that the curve really was split and not just answered with its
    // ends.
    EXPECT_GT(d->parameters.size(), 3u);
  }
  // Mapping a tiny end onto the trimmed range and back rounds it to 0; the
  // division still ends exactly at it.
  const sg::Conic backward = conic(UnitConic::Ellipse, {-0.875, -0.875}, Matrix4::identity(), false);
  // 1e-300 is far below the spacing of doubles near 0.875, so adding or subtracting it there
  // changes nothing. The exact end can only come from the caller's argument.
  const auto d = step_conic_parameter_division(backward, -8.0, 1e-300, 1.0);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->parameters.front(), -8.0);
  EXPECT_EQ(d->parameters.back(), 1e-300);
}

// The chords of the adaptive and conic divisions stay within the tolerance
// of the curve, and every point is the curve's point at its parameter.
TEST(DivideCurveTraced, ChordsStayWithinTheTolerance) {
  struct Case {
    const char* name;
    sg::Curve curve;
  };
  // The kinds reach their division by different routes: splines are split adaptively, conics
  // through their unit frame, and the surface curve through the curve it holds. The helix is a
  // straight line in the cylinder's parameters and bends only in space.
  const Case cases[] = {
      {"B-spline", cubic_bspline()},
      {"NURBS circle", nurbs_quarter_circle()},
      {"ellipse conic", conic(UnitConic::Ellipse, {0.3, 5.0}, placement(0.2, 4.0, {0, 0, 1}), true)},
      {"hyperbola conic", conic(UnitConic::Hyperbola, {-1.5, 1.0}, placement(1.0, 2.0, {0, 0, 0}), false)},
      {"helix on a cylinder", on_surface(geometry::Line2D{{0.0, 0.0}, {4.0, 3.0}}, cylinder(2.0))},
      {"surface curve", surface_curve(nurbs_quarter_circle())},
  };
  for (const auto& c : cases) {
    for (const double tol : {1e-2, 1e-4}) {
      SCOPED_TRACE(testing::Message() << c.name << " tol=" << tol);
      const auto [t0, t1] = curve_parameter_range_in_step(c.curve);
      const auto d = divide_curve_traced(c.curve, t0, t1, tol);
      ASSERT_TRUE(d);
      expect_well_formed(c.curve, *d, t0, t1);
      // Five percent of slack: with a tolerance of 0.01 a sampled gap of up to 0.0105 passes.
      EXPECT_LE(max_chord_deviation(c.curve, *d), tol * 1.05);
    }
  }
}

TEST(DivideCurveTraced, StraightParameterCurveOnAPlaneNeedsNoSplit) {
  // The plane maps the straight trace to a straight segment at z = 5, so even the smallest
  // accepted tolerance finds nothing to split.
  const sg::Curve c = on_surface(geometry::Line2D{{0, 0}, {1, 2}}, plane_xy({0, 0, 5}));
  const auto d = divide_curve_traced(c, 0.0, 1.0, 1e-6);
  ASSERT_TRUE(d);
  EXPECT_THAT(d->parameters, ElementsAre(0, 1));
  EXPECT_THAT(d->points, ElementsAre(Point3{0, 0, 5}, Point3{1, 2, 5}));
}

TEST(StepParameterCurveDivision, IsTheTracedDivisionAndRefusesSmallTolerancesAsAFault) {
  const geometry::Curve2D trace = geometry::Line2D{{0.0, 0.0}, {3.0, 1.0}};
  const sg::Surface surface = cylinder(2.0);
  // This form takes the trace and the surface apart and returns the division itself, not an
  // optional. Both lists must equal those of the wrapped curve exactly.
  const auto direct = step_parameter_curve_division(trace, surface, 0.1, 0.9, 1e-3);
  const auto traced = divide_curve_traced(on_surface(trace, surface), 0.1, 0.9, 1e-3);
  ASSERT_TRUE(traced);
  EXPECT_EQ(direct.parameters, traced->parameters);
  EXPECT_EQ(direct.points, traced->points);
  try {
    (void)step_parameter_curve_division(trace, surface, 0.0, 1.0, 1e-7);
    // Reached only when the call returns normally. An exception of another type is not caught here
    // and fails the test by itself.
    ADD_FAILURE() << "no fault";
  } catch (const core::KernelFault& f) {
    EXPECT_STREQ(f.what(), "tolerance must be no less than 0.000001");
  }
}

TEST(DivideCurveTraced, HeldCurvesDivideAsTheirInnerCurve) {
  const sg::Curve inner = conic(UnitConic::Ellipse, {0.0, 3.0}, placement(0.0, 2.0, {}), true);
  const auto direct = divide_curve_traced(inner, 0.5, 2.5, 1e-3);
  // Two layers of surface curve check that the unwrapping goes on until it reaches the conic, each
  // layer passing on the same range and tolerance.
  const auto wrapped = divide_curve_traced(surface_curve(surface_curve(inner)), 0.5, 2.5, 1e-3);
  const auto led = divide_curve_traced(intersection(plane_xy({0, 0, 0}), plane_x(9), inner), 0.5, 2.5, 1e-3);
  ASSERT_TRUE(direct && wrapped && led);
  EXPECT_EQ(wrapped->parameters, direct->parameters);
  EXPECT_EQ(wrapped->points, direct->points);
  // The leader's points, not projected onto the two surfaces.
  EXPECT_EQ(led->points, direct->points);
}

// Lines of the trace with their fields split out.
struct TraceLine {
  // The fields stay text so that their spelling can be compared, such as 0.0000005 for 5e-7. The
  // elapsed time is matched but not kept, as it differs from run to run.
  std::string kind;
  std::string points;
  std::string tol;
};
std::vector<TraceLine> parse_trace(const std::string& text) {
  // The tolerance group takes digits and dots only, so a number in exponent form would not match
  // and would show up in the length check below.
  static const std::regex line(
      R"(trace bool curve_division kind=(\w+) points=(\d+) tol=([0-9.]+) elapsed_ms=\d+\.\d{3}\n)");
  std::vector<TraceLine> out;
  std::size_t matched = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), line), end; it != end; ++it) {
    out.push_back({(*it)[1], (*it)[2], (*it)[3]});
    matched += static_cast<std::size_t>(it->length());
  }
  // The iterator silently skips whatever does not match. Comparing the summed match lengths with
  // the text's length exposes stray or misspelt lines, while empty text passes with no lines.
  EXPECT_EQ(matched, text.size()) << "unexpected trace text: " << text;
  return out;
}

TEST(DivideCurveTraced, TraceWritesTheInnerLineFirst) {
  const sg::Curve c = surface_curve(conic(UnitConic::Ellipse, {0.0, 3.0}, Matrix4::identity(), true));
  std::optional<Division<Point3>> d;
  std::string text;
  {
    ScopedEnv on(kSwitch, "");
    testing::internal::CaptureStderr();
    // The held conic is divided inside the surface curve's call, and a line is written once its
    // division is done, so the conic's line comes first.
    d = divide_curve_traced(c, 0.0, 3.0, 0.00001);
    text = testing::internal::GetCapturedStderr();
  }
  ASSERT_TRUE(d);
  const auto lines = parse_trace(text);
  ASSERT_EQ(lines.size(), 2u);
  const std::string count = std::to_string(d->points.size());
  EXPECT_EQ(lines[0].kind, "Conic");
  EXPECT_EQ(lines[1].kind, "SurfaceCurve");
  EXPECT_EQ(lines[0].points, count);
  // The surface curve returns the conic's division unchanged, hence the same count on both lines.
  EXPECT_EQ(lines[1].points, count);
  EXPECT_EQ(lines[0].tol, "0.00001");
}

TEST(DivideCurveTraced, TraceOfARefusedDivisionAndOfAnIntersectionCurve) {
  const sg::Curve c = intersection(plane_xy({0, 0, 0}), plane_x(0), five_vertex_polyline());
  std::string text;
  {
    ScopedEnv on(kSwitch, "1");
    testing::internal::CaptureStderr();
    // A refused division is traced too, with points=0. Each call writes an inner and an outer
    // line, so the two calls give four lines, the refused pair first.
    EXPECT_FALSE(divide_curve_traced(c, 0.0, 4.0, 5e-7));
    EXPECT_TRUE(divide_curve_traced(c, 0.0, 4.0, 0.5));
    text = testing::internal::GetCapturedStderr();
  }
  const auto lines = parse_trace(text);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].kind, "Polyline");
  EXPECT_EQ(lines[0].points, "0");
  EXPECT_EQ(lines[0].tol, "0.0000005");
  EXPECT_EQ(lines[1].kind, "IntersectionCurve");
  EXPECT_EQ(lines[1].points, "0");
  // The range 0 to 4 gives the five vertices and the repeated end, six points.
  EXPECT_EQ(lines[3].points, "6");
  EXPECT_EQ(lines[3].tol, "0.5");
  // Off, or set to bytes that are not UTF-8 text: nothing is written.
  testing::internal::CaptureStderr();
  EXPECT_TRUE(divide_curve_traced(c, 0.0, 4.0, 0.5));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ScopedEnv invalid(kSwitch, "\xff");
  testing::internal::CaptureStderr();
  EXPECT_TRUE(divide_curve_traced(c, 0.0, 4.0, 0.5));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The stopping form divides as the guarded one and stops the operation
// where the guarded one declines, except for lines and polylines, which
// take any tolerance.
TEST(CurveParameterDivisionInStep, StopsWhereTheGuardedFormDeclines) {
  const auto line_division = curve_parameter_division_in_step(line({0, 0, 0}, {1, 2, 3}), 0.0, 1.0, 1e-9);
  EXPECT_THAT(line_division.parameters, ElementsAre(0.0, 1.0));
  const auto poly = curve_parameter_division_in_step(five_vertex_polyline(), 0.5, 2.5, 1e-9);
  EXPECT_THAT(poly.parameters, ElementsAre(0.5, 1.0, 2.0, 2.5));
  // The tolerance is fine here; the range is what stops it, since 7.5 takes in whole numbers past
  // the last vertex, index 4.
  EXPECT_THROW((void)curve_parameter_division_in_step(five_vertex_polyline(), 0.5, 7.5, 0.1), core::KernelFault);

  const sg::Curve arc = conic(UnitConic::Ellipse, {0.0, 3.0}, Matrix4::identity(), true);
  const auto d = curve_parameter_division_in_step(arc, 0.0, 3.0, 1e-3);
  const auto guarded = divide_curve_traced(arc, 0.0, 3.0, 1e-3);
  ASSERT_TRUE(guarded);
  EXPECT_EQ(d.parameters, guarded->parameters);
  for (const sg::Curve& c : {arc, cubic_bspline(), nurbs_quarter_circle(),
                             on_surface(geometry::Line2D{{0, 0}, {1, 1}}, cylinder(1.0))}) {
    SCOPED_TRACE(curve_kind_name(c));
    const auto [t0, t1] = curve_parameter_range_in_step(c);
    // 1e-7 is below the limit for these kinds, whereas the line and the polyline above took 1e-9.
    EXPECT_THROW((void)curve_parameter_division_in_step(c, t0, t1, 1e-7), core::KernelFault);
  }

  std::string text;
  {
    ScopedEnv on(kSwitch, "1");
    testing::internal::CaptureStderr();
    (void)curve_parameter_division_in_step(surface_curve(arc), 0.0, 3.0, 0.00001);
    text = testing::internal::GetCapturedStderr();
  }
  const auto lines = parse_trace(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].kind, "Conic");
  EXPECT_EQ(lines[1].kind, "SurfaceCurve");
}

TEST(Curve2dParameterDivision, KindsAndRefusals) {
  const geometry::Curve2D line = geometry::Line2D{{0, 0}, {2, 4}};
  const geometry::Curve2D poly = geometry::Polyline2D{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  const geometry::Curve2D bspline =
      geometry::BsplineCurve<Point2>{knots({0, 0, 0, 1, 1, 1}), {{0, 0}, {1, 2}, {2, 0}}};
  const geometry::Curve2D nurbs = geometry::NurbsCurve2D{knots({0, 0, 0, 1, 1, 1}), {{1, 0, 1}, {0.5, 0.5, 0.5}, {0, 1, 1}}};
  // A circle of radius 10 about (1, 2): scale 10 over the whole diagonal.
  core::Matrix3 m = core::Matrix3::from_diagonal(10, 10, 1);
  // The third column is the translation, so the centre moves to (1, 2) while the scale of 10 stays
  // on the diagonal.
  m.col(2) = {1, 2, 1};
  const geometry::Curve2D circle = geometry::Conic2D{{UnitConic::Ellipse, {0.0, 3.0}}, m, false};

  const auto l = curve2d_parameter_division(line, 0.25, 1.0, 1e-6);
  ASSERT_TRUE(l);
  EXPECT_THAT(l->parameters, ElementsAre(0.25, 1.0));
  EXPECT_THAT(l->points, ElementsAre(Point2{0.5, 1}, Point2{2, 4}));

  // The 2D polyline follows the 3D rule: start 0.5, vertices 1 to 3, then the end 3 again.
  const auto p = curve2d_parameter_division(poly, 0.5, 3.0, 1e-6);
  ASSERT_TRUE(p);
  EXPECT_THAT(p->parameters, ElementsAre(0.5, 1, 2, 3, 3));
  EXPECT_THAT(p->points, ElementsAre(Point2{0.5, 0}, Point2{1, 0}, Point2{1, 1}, Point2{0, 1}, Point2{0, 1}));

  for (const auto* c : {&bspline, &nurbs, &circle}) {
    const auto [t0, t1] = geometry::curve2d_range_tuple(*c);
    const auto d = curve2d_parameter_division(*c, t0, t1, 1e-4);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->parameters.front(), t0);
    EXPECT_EQ(d->parameters.back(), t1);
    EXPECT_TRUE(std::is_sorted(d->parameters.begin(), d->parameters.end()));
    EXPECT_GT(d->parameters.size(), 3u);
    for (std::size_t i = 0; i < d->points.size(); ++i) {
      const Point2 q = geometry::curve2d_subs(*c, d->parameters[i]);
      EXPECT_LE(core::distance(d->points[i], q), 1e-12);
    }
  }
  // The conic's tolerance is scaled: 2e-5 passes as 2e-6, 9e-6 is refused.
  EXPECT_TRUE(curve2d_parameter_division(circle, 0.0, 3.0, 2e-5));
  EXPECT_FALSE(curve2d_parameter_division(circle, 0.0, 3.0, 9e-6));
  // This guarded form refuses lines and polylines as well, although their division does not depend
  // on the tolerance.
  for (const auto* c : {&line, &poly, &bspline, &nurbs}) {
    EXPECT_FALSE(curve2d_parameter_division(*c, 0.0, 1.0, 5e-7));
  }
}

TEST(ExtendPolylinePoints, AppendsAnInclusiveRange) {
  const std::vector<Point2> v{{0, 0}, {1, 0}, {2, 0}};
  std::vector<Point2> out{{9, 9}};
  // Both bounds are included and earlier contents stay: v[1] and v[2] are added after (9, 9).
  extend_polyline_points<Point2>(out, v, 1, 2);
  EXPECT_THAT(out, ElementsAre(Point2{9, 9}, Point2{1, 0}, Point2{2, 0}));
  // A first index above the last is an empty range, not a fault, and leaves the three points as
  // they are.
  extend_polyline_points<Point2>(out, v, 2, 1);
  EXPECT_EQ(out.size(), 3u);
  // Index 3 is one past the end of the three points, and -1 in the next call lies before them. The
  // indices are signed, so a negative one is caught instead of wrapping round.
  EXPECT_THROW(extend_polyline_points<Point2>(out, v, 1, 3), core::KernelFault);
  EXPECT_THROW(extend_polyline_points<Point2>(out, v, -1, 0), core::KernelFault);
}

}  // namespace
}  // namespace lv::io
