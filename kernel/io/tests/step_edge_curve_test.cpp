/*
 * Reads short STEP texts, converts one numbered entity at a time and compares the geometry, or the
 * refusal text, with values worked out by hand. Each test loads a model made of a common preamble
 * and its own entities, resolves an entity by its number, and passes it with two end points either
 * to the 3D edge conversion or to the 2D parameter-space one. The end points decide how the curve
 * is trimmed, so most expectations concern ranges and end positions. Length scale is held by a
 * scope object, and the checks that need one open it in their own block.
 */
#include "kernel/io/step_edge_curve.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kernel/core/math_constants.hpp"
#include "kernel/io/step_convert.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_resolve.hpp"
#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
using core::Point2;
using core::Point3;
using test::load;

using lv::core::kPi;
constexpr double kDegree = kPi / 180.0;

// Tests number their own entities from #10 so that they never clash with these. #4 is the 3D
// placement at the origin with axis z and reference x, #6 its 2D counterpart, and #8 the point
// (1,0,0).
constexpr std::string_view kEdgeBase =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=DIRECTION('',(0.,0.,1.));\n"
    "#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
    "#5=CARTESIAN_POINT('',(0.,0.));\n"
    "#6=AXIS2_PLACEMENT_2D('',#5,$);\n"
    "#7=(GEOMETRIC_REPRESENTATION_CONTEXT(2)PARAMETRIC_REPRESENTATION_CONTEXT()REPRESENTATION_CONTEXT('',''));\n"
    "#8=CARTESIAN_POINT('',(1.,0.,0.));\n";

StepModel edge_model(std::string_view data) { return load(std::string(kEdgeBase) + std::string(data)); }

// A failed lookup is turned into a ConversionError, so that a test reads it through the same
// result as a refused conversion.
Converted<sg::Curve> edge(const StepModel& m, std::uint64_t id, Point3 front, Point3 back, bool same_sense = true) {
  auto r = resolve_geometry_holder(m, id);
  if (!r) return std::unexpected(ConversionError{to_string(r.error())});
  return convert_edge_curve(*r, front, back, same_sense);
}

Converted<geometry::Curve2D> item(const StepModel& m, std::uint64_t id, Point2 w0, Point2 w1) {
  auto r = resolve_geometry_holder(m, id);
  if (!r) return std::unexpected(ConversionError{to_string(r.error())});
  return convert_pcurve_item(*r, w0.x, w0.y, w1.x, w1.y);
}

// An unexpected success gives a marker that equals no message, so the failing comparison prints it
// instead of reading an absent error.
template <typename T>
std::string edge_refusal(const Converted<T>& r) {
  return r ? std::string("<converted>") : to_string(r.error());
}

// Throws because a helper returning a value cannot use ASSERT; GoogleTest reports the exception as
// a failure of the running test, with the refusal in its text.
template <typename T>
T edge_converted(Converted<T> r) {
  if (!r) throw std::runtime_error("refused: " + to_string(r.error()));
  return std::move(*r);
}

Point3 at_degrees(double r, double degrees) {
  return {r * std::cos(degrees * kDegree), r * std::sin(degrees * kDegree), 0.0};
}

TEST(StepEdgeCurve, LinesAndConics) {
  const StepModel m = edge_model(
      "#10=DIRECTION('',(0.,1.,0.));\n"
      "#11=VECTOR('',#10,7.);\n"
      "#12=LINE('',#8,#11);\n"
      "#13=CIRCLE('',#4,2.);\n"
      "#14=CIRCLE('',#4,5.);\n"
      "#15=ELLIPSE('',#4,3.,0.);\n"
      "#16=CIRCLE('',#6,1.);\n"
      "#17=HYPERBOLA('',#4,1.,1.);\n");
  // A line edge runs between its vertices whatever its own point and vector.
  const auto line = edge_converted(edge(m, 12, {0, 0, 0}, {10, 0, 0}));
  // The entity itself starts at (1,0,0) and heads along y, so neither end here could have come
  // from it.
  EXPECT_EQ(std::get<sg::Line>(line).start, (Point3{0, 0, 0}));
  EXPECT_EQ(std::get<sg::Line>(line).end, (Point3{10, 0, 0}));
  // With the sense reversed the caller passes the vertices exchanged.
  const auto back = edge_converted(edge(m, 12, {10, 0, 0}, {0, 0, 0}, false));
  // The front passed was (10,0,0), yet the line starts at (0,0,0): a false sense swaps the two
  // ends back into the curve's own direction.
  EXPECT_EQ(std::get<sg::Line>(back).start, (Point3{0, 0, 0}));

  // Vertex angles are in degrees, the expected range in radians.
  struct Arc {
    double from, to;
    std::pair<double, double> range;
  };
  // The range has to increase: 350 to 10 crosses zero, so its end gains a turn and becomes 370,
  // and equal ends mean a whole turn rather than an empty arc.
  const Arc arcs[] = {
      {350, 10, {350 * kDegree, 370 * kDegree}},
      {30, 30, {30 * kDegree, 30 * kDegree + 2 * kPi}},
      {0, 90, {0, 90 * kDegree}},
  };
  for (const auto& a : arcs) {
    SCOPED_TRACE(testing::Message() << a.from << " to " << a.to);
    const auto c = edge_converted(edge(m, 13, at_degrees(2, a.from), at_degrees(2, a.to)));
    const auto& conic = std::get<sg::Conic>(c);
    EXPECT_NEAR(conic.entity.range.first, a.range.first, 1e-12);
    EXPECT_NEAR(conic.entity.range.second, a.range.second, 1e-12);
    EXPECT_TRUE(conic.orientation);
  }
  {
    // Vertices are given in scaled units while the circle's radius is still the file's 5, which
    // becomes 5 * 25.4 = 127. The vertices must lie at that radius to be found on the circle.
    StepLengthScaleScope scale(25.4);
    const auto c = edge_converted(edge(m, 14, at_degrees(127, 0), at_degrees(127, 90)));
    const auto& t = std::get<sg::Conic>(c).transform;
    EXPECT_EQ(t.x.x, 127.0);
    EXPECT_EQ(t.y.y, 127.0);
    EXPECT_EQ(t.z.z, 127.0);
  }
  // The second semi-axis is 0, which leaves no ellipse to measure a parameter on.
  EXPECT_EQ(edge_refusal(edge(m, 15, {3, 0, 0}, {0, 0, 0})), "Failed to convert Circle");
  // The front vertex is the circle's centre, at distance 2 from the curve.
  EXPECT_EQ(edge_refusal(edge(m, 13, {0, 0, 0}, {2, 0, 0})), "the point is not on circle: Point3 [0.0, 0.0, 0.0]");
  // This circle hangs on the 2D placement #6, which cannot place an edge in space.
  EXPECT_EQ(edge_refusal(edge(m, 16, {1, 0, 0}, {0, 1, 0})), "This is not a 3D axis placement.");
  // A hyperbola edge is trimmed at the parameters of its vertices.
  const auto h = edge_converted(edge(m, 17, {std::cosh(-1.0), std::sinh(-1.0), 0}, {std::cosh(2.0), std::sinh(2.0), 0}));
  // With both semi-axes 1 the point at t is (cosh t, sinh t), so the vertices built from -1 and 2
  // must give those parameters back.
  EXPECT_NEAR(std::get<sg::Conic>(h).entity.range.first, -1.0, 1e-12);
  EXPECT_NEAR(std::get<sg::Conic>(h).entity.range.second, 2.0, 1e-12);
}

TEST(StepEdgeCurve, SplinesAndSurfaceCurves) {
  const StepModel m = edge_model(
      "#10=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#8),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,5.E-7),.UNSPECIFIED.);\n"
      "#11=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#8),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,2.E-6),.UNSPECIFIED.);\n"
      "#12=(BOUNDED_CURVE()B_SPLINE_CURVE(1,(#1,#8),.UNSPECIFIED.,.F.,.F.)"
      "B_SPLINE_CURVE_WITH_KNOTS((2,2),(0.,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
      "RATIONAL_B_SPLINE_CURVE((1.))REPRESENTATION_ITEM(''));\n"
      "#13=CIRCLE('',#4,1.);\n"
      "#14=PLANE('',#4);\n"
      "#15=CYLINDRICAL_SURFACE('',#4,1.);\n"
      "#16=SEAM_CURVE('',#13,(#14,#15),.CURVE_3D.);\n"
      "#17=SURFACE_CURVE('',#13,(#14,#15),.CURVE_3D.);\n"
      "#18=DIRECTION('',(1.,0.));\n"
      "#19=VECTOR('',#18,1.);\n"
      "#20=LINE('',#5,#19);\n"
      "#21=DEFINITIONAL_REPRESENTATION('',(#20),#7);\n"
      "#22=PCURVE('',#14,#21);\n"
      "#23=SURFACE_CURVE('',#13,(#22,#15),.CURVE_3D.);\n");
  const auto rescaled = edge_converted(edge(m, 10, {0, 0, 0}, {1, 0, 0}));
  // The whole knot span is only 5e-7, so it is stretched to run from 0 to 1; the control points
  // stay as they are.
  EXPECT_EQ(std::get<sg::BsplineCurve>(rescaled).knot_vec.knots, (std::vector<double>{0, 0, 1, 1}));
  const auto kept = edge_converted(edge(m, 11, {0, 0, 0}, {1, 0, 0}));
  // A span of 2e-6 is already wide enough to be kept, so the limit lies between these two cases.
  EXPECT_EQ(std::get<sg::BsplineCurve>(kept).knot_vec.knots, (std::vector<double>{0, 0, 2e-6, 2e-6}));
  // One weight is given for two control points.
  EXPECT_EQ(edge_refusal(edge(m, 12, {0, 0, 0}, {1, 0, 0})),
            geometry::to_string(geometry::GeometryError{geometry::DifferentLength{}}));

  // A closed seam is its 3D curve alone, a full turn.
  const auto seam = edge_converted(edge(m, 16, {1, 0, 0}, {1, 0, 0}));
  ASSERT_TRUE(std::holds_alternative<sg::Conic>(seam));
  EXPECT_NEAR(std::get<sg::Conic>(seam).entity.range.second - std::get<sg::Conic>(seam).entity.range.first, 2 * kPi,
              1e-12);
  // Two plain surfaces make an intersection curve, a pcurve among them a surface curve.
  EXPECT_TRUE(std::holds_alternative<sg::IntersectionCurve>(edge_converted(edge(m, 17, {1, 0, 0}, {0, 1, 0}))));
  EXPECT_TRUE(std::holds_alternative<sg::SurfaceCurve>(edge_converted(edge(m, 23, {1, 0, 0}, {0, 1, 0}))));
}

TEST(StepEdgeCurve, ParameterCurves) {
  const StepModel m = edge_model(
      "#10=PLANE('',#4);\n"
      "#11=DIRECTION('',(1.,0.));\n"
      "#12=VECTOR('',#11,2.);\n"
      "#13=LINE('',#5,#12);\n"
      "#14=DEFINITIONAL_REPRESENTATION('',(#13),#7);\n"
      "#15=PCURVE('',#10,#14);\n"
      "#16=TOROIDAL_SURFACE('',#4,3.,1.);\n"
      "#17=PCURVE('',#16,#14);\n"
      "#18=DEFINITIONAL_REPRESENTATION('',(),#7);\n"
      "#19=PCURVE('',#10,#18);\n");
  {
    // Vertex parameters are found in model units, trimmed in file units, and
    // the trimmed line scaled back.
    StepLengthScaleScope scale(25.4);
    const auto c = edge_converted(edge(m, 15, {25.4, 50.8, 0}, {127, 50.8, 0}));
    const auto& pc = std::get<sg::StepParameterCurve>(c);
    const auto& l = std::get<geometry::Line2D>(*pc.curve);
    // In file units the vertices are (1,2) and (5,2). Trimming drops them squarely onto the line
    // along u, giving (1,0) and (5,0), and scaling by 25.4 gives 25.4 and 127 with v at 0.
    EXPECT_NEAR(l.p0.x, 25.4, 1e-12);
    EXPECT_NEAR(l.p0.y, 0.0, 1e-12);
    EXPECT_NEAR(l.p1.x, 127.0, 1e-12);
    EXPECT_NEAR(l.p1.y, 0.0, 1e-12);
  }
  // A vertex on the torus axis has no parameters there.
  EXPECT_EQ(edge_refusal(edge(m, 17, {0, 0, 0}, {4, 0, 0})), "the point is not on surface");
  // The representation's item list is empty, so there is no 2D curve to trim.
  EXPECT_EQ(edge_refusal(edge(m, 19, {0, 0, 0}, {1, 0, 0})), "no representation item");
}

TEST(StepEdgeCurve, PcurveItems) {
  const StepModel m = edge_model(
      "#10=DIRECTION('',(1.,0.));\n"
      "#11=VECTOR('',#10,2.);\n"
      "#12=LINE('',#5,#11);\n"
      "#13=CARTESIAN_POINT('',(1.,1.));\n"
      "#14=AXIS2_PLACEMENT_2D('',#13,$);\n"
      "#15=CIRCLE('',#14,2.);\n"
      "#16=DIRECTION('',(0.,0.));\n"
      "#17=AXIS2_PLACEMENT_2D('',#13,#16);\n"
      "#18=CIRCLE('',#17,2.);\n"
      "#19=CIRCLE('',#4,2.);\n"
      "#20=PLANE('',#4);\n"
      "#21=DEFINITIONAL_REPRESENTATION('',(#12),#7);\n"
      "#22=PCURVE('',#20,#21);\n"
      "#23=HYPERBOLA('',#6,1.,1.);\n"
      "#24=PARABOLA('',#6,1.);\n"
      "#25=SURFACE_CURVE('',#19,(#20),.CURVE_3D.);\n"
      "#26=POLYLINE('',(#5,#13));\n");
  const auto l = edge_converted(item(m, 12, {3, 4}, {5, -1}));
  // The ends are projected onto the line along the first axis, so (3,4) and (5,-1) lose their
  // second coordinate.
  EXPECT_EQ(std::get<geometry::Line2D>(l).p0, (Point2{3, 0}));
  EXPECT_EQ(std::get<geometry::Line2D>(l).p1, (Point2{5, 0}));

  struct Arc {
    Point2 w0, w1;
    double t0, t1;
  };
  // The circle has centre (1,1) and radius 2, so (3,1) is at angle 0 and (1,3) at a quarter turn.
  // Going from the second to the first ends at 2 pi, not 0, to keep the range increasing.
  const Arc arcs[] = {
      {{3, 1}, {1, 3}, 0.0, kPi / 2},
      {{1, 3}, {3, 1}, kPi / 2, 2 * kPi},
      {{1, 3}, {1, 3}, kPi / 2, kPi / 2 + 2 * kPi},
  };
  for (const auto& a : arcs) {
    const auto c = edge_converted(item(m, 15, a.w0, a.w1));
    const auto& conic = std::get<geometry::Conic2D>(c);
    EXPECT_NEAR(conic.entity.range.first, a.t0, 1e-12);
    EXPECT_NEAR(conic.entity.range.second, a.t1, 1e-12);
  }
  const auto h = edge_converted(item(m, 23, {std::cosh(0.5), std::sinh(0.5)}, {1, 0}));
  EXPECT_NEAR(std::get<geometry::Conic2D>(h).entity.range.first, 0.5, 1e-12);
  const auto p = edge_converted(item(m, 24, {1, 2}, {4, -4}));
  // The parabola's point at t is (t*t, 2t), so (1,2) is at 1 and (4,-4) at -2. An open curve has
  // no turn to add, so its range may decrease.
  EXPECT_EQ(std::get<geometry::Conic2D>(p).entity.range, (std::pair<double, double>{1.0, -2.0}));
  // Both ends passed are (0,0), yet the two points survive: a polyline is taken whole, not
  // trimmed.
  EXPECT_EQ(std::get<geometry::Polyline2D>(edge_converted(item(m, 26, {}, {}))).points.size(), 2u);

  EXPECT_EQ(edge_refusal(item(m, 15, {1, 1}, {3, 1})), "the point is not on circle");
  // The placement's reference direction is (0,0), which has no direction to normalize.
  EXPECT_EQ(edge_refusal(item(m, 18, {3, 1}, {1, 3})), "Failed to convert Circle");
  EXPECT_EQ(edge_refusal(item(m, 19, {3, 1}, {1, 3})), "This is not a 2D axis placement.");
  EXPECT_EQ(edge_refusal(item(m, 22, {0, 0}, {1, 0})), "Pcurves cannot be parsed to 2D curves.");
  EXPECT_EQ(edge_refusal(item(m, 25, {0, 0}, {1, 0})), "Surface curves cannot be parsed to 2D curves.");
  // NaN matches no parameter; each call spoils one end and keeps the other at the valid vertex
  // (1,0).
  EXPECT_EQ(edge_refusal(item(m, 23, {1, 0}, {NAN, 0})), "the point is not on hyparbola");
  EXPECT_EQ(edge_refusal(item(m, 23, {NAN, 0}, {1, 0})), "the point is not on hyperbola");

  // Scaling maps the points and leaves a unit scale alone.
  const auto scaled = scale_curve2d(l, 2.0, 0.5);
  // The factors apply per axis: 5 * 2 = 10 in the first coordinate, while the second stays 0 under
  // 0.5.
  EXPECT_EQ(std::get<geometry::Line2D>(scaled).p1, (Point2{10, 0}));
  EXPECT_EQ(std::get<geometry::Line2D>(scale_curve2d(l, 1.0, 1.0)).p0, (Point2{3, 0}));
}

}  // namespace
}  // namespace lv::io
