#include "kernel/io/step_convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>

#include "kernel/core/math_constants.hpp"
#include "kernel/io/step_curve_eval.hpp"
#include "kernel/io/step_resolve.hpp"
#include "kernel/io/step_spline_range.hpp"
#include "kernel/io/step_surface_eval.hpp"
#include "kernel/io/tests/step_text_support.hpp"

namespace lv::io {
namespace {

namespace sg = step_geometry;
using core::Point3;
using core::Vector3;
using test::load;

using lv::core::kPi;

// Points, directions and placements the fixtures name.
constexpr std::string_view kBase =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n"
    "#2=DIRECTION('',(0.,0.,1.));\n"
    "#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n"
    "#5=AXIS2_PLACEMENT_3D('',#1,$,$);\n"
    "#6=CARTESIAN_POINT('',(1.,0.,0.));\n"
    "#7=AXIS2_PLACEMENT_2D('',#1,$);\n";

std::string text_of(const ConversionError& e) { return to_string(e); }

// The refusal text of a conversion, or a marker when it succeeded.
template <typename T>
std::string refusal(const Converted<T>& r) {
  return r ? std::string("<converted>") : to_string(r.error());
}

Converted<sg::Curve> curve(const StepModel& m, std::uint64_t id) {
  auto r = resolve_geometry_holder(m, id);
  if (!r) return std::unexpected(ConversionError{to_string(r.error())});
  return convert_step_curve(*r);
}

Converted<sg::Surface> surface(const StepModel& m, std::uint64_t id) {
  auto r = resolve_surface_by_id(m, id);
  if (!r) return std::unexpected(ConversionError{to_string(r.error())});
  return convert_step_surface(*r);
}

// The converted value; a refusal fails the test through gtest's exception report.
template <typename T>
T converted(Converted<T> r) {
  if (!r) throw std::runtime_error("refused: " + to_string(r.error()));
  return std::move(*r);
}

StepModel model(std::string_view data) { return load(std::string(kBase) + std::string(data)); }

TEST(StepConvert, LengthScaleIsPerThreadAndRestored) {
  EXPECT_EQ(step_length_scale(), 1.0);
  {
    StepLengthScaleScope outer(25.4);
    EXPECT_EQ(step_length_scale(), 25.4);
    try {
      StepLengthScaleScope inner(1000.0);
      throw std::runtime_error("unwind");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(step_length_scale(), 25.4);
  }
  EXPECT_EQ(step_length_scale(), 1.0);
}

TEST(StepConvert, PlacementFrames) {
  struct Case {
    const char* what;
    std::optional<Vector3> axis;
    std::optional<Vector3> ref;
    Vector3 x, y, z;
  };
  const Case cases[] = {
      {"defaults", std::nullopt, std::nullopt, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"axis along +x", Vector3{1, 0, 0}, std::nullopt, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {"axis along -x", Vector3{-1, 0, 0}, std::nullopt, {0, 1, 0}, {0, 0, -1}, {-1, 0, 0}},
      {"reference along the axis", Vector3{0, 0, 1}, Vector3{0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"axis kept unnormalised", Vector3{0, 0, 2}, Vector3{0, 3, 0}, {0, 1, 0}, {-2, 0, 0}, {0, 0, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto f = axis_placement_frame({1, 2, 3}, c.axis, c.ref);
    EXPECT_EQ((Vector3{f.x.x, f.x.y, f.x.z}), c.x);
    EXPECT_EQ((Vector3{f.y.x, f.y.y, f.y.z}), c.y);
    EXPECT_EQ((Vector3{f.z.x, f.z.y, f.z.z}), c.z);
    EXPECT_EQ(f.w, (core::Vector4{1, 2, 3, 1}));
    EXPECT_TRUE(std::isfinite(f.x.x + f.x.y + f.x.z));
  }
}

TEST(StepConvert, Curves) {
  const StepModel m = model(
      "#10=DIRECTION('',(0.,0.,2.));\n"
      "#11=VECTOR('',#10,3.);\n"
      "#12=LINE('',#1,#11);\n"
      "#13=CIRCLE('',#4,1.);\n"
      "#14=CIRCLE('',#7,1.);\n"
      "#15=ELLIPSE('',#4,4.,2.);\n"
      "#16=HYPERBOLA('',#4,1.,3.);\n"
      "#17=PARABOLA('',#4,2.);\n"
      "#18=POLYLINE('',());\n"
      "#19=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#6,#1),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.E-7),.UNSPECIFIED.);\n"
      "#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#6,#1),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,0.),.UNSPECIFIED.);\n"
      "#21=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#6,#1),.UNSPECIFIED.,.F.,.F.)"
      "B_SPLINE_CURVE_WITH_KNOTS((3,3),(0.,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
      "RATIONAL_B_SPLINE_CURVE((1.,0.5))REPRESENTATION_ITEM(''));\n"
      "#22=QUASI_UNIFORM_CURVE('',2,(#1,#6),.UNSPECIFIED.,.F.,.F.);\n"
      "#23=QUASI_UNIFORM_CURVE('',2,(#1,#6,#1,#6,#1),.UNSPECIFIED.,.F.,.F.);\n"
      "#24=UNIFORM_CURVE('',2,(#1,#6,#1,#6),.UNSPECIFIED.,.F.,.F.);\n"
      "#25=BEZIER_CURVE('',-1,(#1,#6),.UNSPECIFIED.,.F.,.F.);\n"
      "#26=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#6),.UNSPECIFIED.,.F.,.F.,(2,-2),(0.,1.),.UNSPECIFIED.);\n"
      "#27=PLANE('',#4);\n"
      "#28=SURFACE_CURVE('',#12,(#27),.CURVE_3D.);\n"
      "#29=SEAM_CURVE('',#12,(#27,#27),.CURVE_3D.);\n");
  {
    StepLengthScaleScope scale(1000.0);
    const auto line = curve(m, 12);
    ASSERT_TRUE(line) << text_of(line.error());
    EXPECT_EQ(std::get<sg::Line>(*line).end, (Point3{0, 0, 6000}));
  }
  {
    StepLengthScaleScope scale(25.4);
    const auto circle = curve(m, 13);
    ASSERT_TRUE(circle);
    const auto& t = std::get<sg::Conic>(*circle).transform;
    EXPECT_DOUBLE_EQ(core::magnitude(Vector3{t.x.x, t.x.y, t.x.z}), 25.4);
  }
  EXPECT_EQ(refusal(curve(m, 14)), "This is not a 3D axis placement.");
  EXPECT_EQ(std::get<sg::Conic>(converted(curve(m, 15))).transform.z.z, 2.0);
  EXPECT_EQ(std::get<sg::Conic>(converted(curve(m, 16))).transform.z.z, 1.0);
  EXPECT_EQ(std::get<sg::Conic>(converted(curve(m, 17))).entity.range, (std::pair<double, double>{-1.0, 1.0}));
  EXPECT_TRUE(std::get<sg::Polyline>(converted(curve(m, 18))).points.empty());
  const auto tiny = curve(m, 19);
  ASSERT_TRUE(tiny) << text_of(tiny.error());
  EXPECT_EQ(std::get<sg::BsplineCurve>(*tiny).knot_vec.knots, (std::vector<double>{0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(refusal(curve(m, 20)), geometry::to_string(geometry::GeometryError{geometry::ZeroRange{}}));
  EXPECT_EQ(refusal(curve(m, 21)),
            geometry::to_string(geometry::GeometryError{geometry::DifferentLength{}}));
  EXPECT_TRUE(refusal(curve(m, 22)).starts_with("a quasi-uniform B-spline needs more control points"));
  EXPECT_EQ(std::get<sg::BsplineCurve>(converted(curve(m, 23))).knot_vec.knots, (std::vector<double>{0, 0, 0, 1, 2, 3, 3, 3}));
  // The uniform form's knots -2 .. 4 leave it the range 0 .. 2, on which it
  // comes out clamped.
  EXPECT_EQ(std::get<sg::BsplineCurve>(converted(curve(m, 24))).knot_vec.knots,
            (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
  EXPECT_EQ(refusal(curve(m, 25)), "B-spline degree -1 is negative");
  EXPECT_EQ(refusal(curve(m, 26)), "knot multiplicity -2 is negative");
  EXPECT_TRUE(std::holds_alternative<sg::SurfaceCurve>(converted(curve(m, 28))));
  EXPECT_TRUE(std::holds_alternative<sg::IntersectionCurve>(converted(curve(m, 29))));
}

// A trimmed line is the segment between its trimming values, by parameter
// or by point as its master representation prefers (the vector's length 3
// times the parameter), the first to the second whatever its sense; a
// trimmed conic or spline is its basis, turned where the sense disagrees;
// a trimmed curve written in place reads as one by reference.
TEST(StepConvert, TrimmedCurves) {
  const StepModel m = model(
      "#10=DIRECTION('',(0.,0.,1.));\n"
      "#11=VECTOR('',#10,3.);\n"
      "#12=LINE('',#1,#11);\n"
      "#13=CARTESIAN_POINT('',(0.,0.,-1.));\n"
      "#14=CARTESIAN_POINT('',(0.,0.,9.));\n"
      "#15=CIRCLE('',#4,2.);\n"
      "#16=B_SPLINE_CURVE_WITH_KNOTS('',1,(#1,#6),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,1.),.UNSPECIFIED.);\n"
      "#20=TRIMMED_CURVE('',#12,(#13,PARAMETER_VALUE(1.)),(#14,PARAMETER_VALUE(2.)),.T.,.PARAMETER.);\n"
      "#21=TRIMMED_CURVE('',#12,(#14,PARAMETER_VALUE(2.)),(#13,PARAMETER_VALUE(1.)),.F.,.CARTESIAN.);\n"
      "#22=TRIMMED_CURVE('',#12,(PARAMETER_VALUE(-1.)),(PARAMETER_VALUE(4.)),.T.,.CARTESIAN.);\n"
      "#23=TRIMMED_CURVE('',#15,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.F.,.PARAMETER.);\n"
      "#24=TRIMMED_CURVE('',#16,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.F.,.PARAMETER.);\n"
      "#25=SURFACE_CURVE('',TRIMMED_CURVE('',#12,(#13),(#14),.T.,.CARTESIAN.),(),.CURVE_3D.);\n");
  const auto segment = [&](std::uint64_t id) {
    const sg::Line line = std::get<sg::Line>(converted(curve(m, id)));
    return std::pair{line.start, line.end};
  };
  EXPECT_EQ(segment(20), (std::pair{Point3{0, 0, 3}, Point3{0, 0, 6}}));
  EXPECT_EQ(segment(21), (std::pair{Point3{0, 0, 9}, Point3{0, 0, -1}}));
  EXPECT_EQ(segment(22), (std::pair{Point3{0, 0, -3}, Point3{0, 0, 12}}));
  EXPECT_FALSE(std::get<sg::Conic>(converted(curve(m, 23))).orientation);
  const auto spline = std::get<sg::BsplineCurve>(converted(curve(m, 24)));
  EXPECT_EQ(spline.control_points, (std::vector<Point3>{{1, 0, 0}, {0, 0, 0}}));
  const auto surface_curve = std::get<sg::SurfaceCurve>(converted(curve(m, 25)));
  EXPECT_EQ(std::get<sg::Line>(*surface_curve.curve_3d).end, (Point3{0, 0, 9}));
}

// An offset of a line is the line moved across it (the reference direction
// crossed with the line's), an offset of a circle along its axis the circle
// with its radius shrunk (grown against the axis), as OCCT reads them;
// other bases, a line offset along its own direction and a circle offset to
// nothing are refused.
TEST(StepConvert, OffsetCurves) {
  const StepModel m = model(
      "#10=VECTOR('',#3,2.);\n"
      "#11=LINE('',#1,#10);\n"
      "#12=CIRCLE('',#4,3.);\n"
      "#13=DIRECTION('',(0.,0.,-1.));\n"
      "#14=DIRECTION('',(0.,1.,0.));\n"
      "#20=OFFSET_CURVE_3D('',#11,1.5,.F.,#2);\n"
      "#21=OFFSET_CURVE_3D('',#12,1.,.F.,#2);\n"
      "#22=OFFSET_CURVE_3D('',#12,1.,.F.,#13);\n"
      "#23=OFFSET_CURVE_3D('',#11,1.,.F.,#3);\n"
      "#24=OFFSET_CURVE_3D('',#12,1.,.F.,#14);\n"
      "#25=OFFSET_CURVE_3D('',#12,3.,.F.,#2);\n"
      "#26=OFFSET_CURVE_3D('',#20,1.,.F.,#2);\n");
  const auto line = converted(curve(m, 20));
  // (0, 0, 1) x (1, 0, 0) = (0, 1, 0).
  EXPECT_EQ(std::get<sg::Line>(line).start, (Point3{0, 1.5, 0}));
  EXPECT_EQ(std::get<sg::Line>(line).end, (Point3{2, 1.5, 0}));
  for (const auto& [id, radius] : {std::pair{21u, 2.0}, std::pair{22u, 4.0}}) {
    const auto circle = converted(curve(m, id));
    const auto& conic = std::get<sg::Conic>(circle);
    const Point3 p = core::transform_point(conic.transform, Point3{1, 0, 0});
    EXPECT_NEAR(core::distance(p, Point3{0, 0, 0}), radius, 1e-15) << id;
  }
  EXPECT_EQ(refusal(curve(m, 23)), "OFFSET_CURVE_3D of a line along its reference direction has no direction");
  EXPECT_EQ(refusal(curve(m, 24)), "OFFSET_CURVE_3D of this kind of basis curve cannot be represented");
  EXPECT_EQ(refusal(curve(m, 25)), "OFFSET_CURVE_3D leaves no curve of its basis (radius must be larger than 0)");
  EXPECT_EQ(refusal(curve(m, 26)), "OFFSET_CURVE_3D of this kind of basis curve cannot be represented");

  // Offsets of splines: a rational circle r 3 about z offset by -2 along z
  // is followed by a spline on the circle r 5; a straight spline along z
  // offset along z has no direction to move in.
  const StepModel splines = model(
      "#1=CARTESIAN_POINT('',(3.,0.,0.));\n#2=CARTESIAN_POINT('',(3.,5.196152422706632,0.));\n"
      "#3=CARTESIAN_POINT('',(-1.5,2.598076211353316,0.));\n#4=CARTESIAN_POINT('',(-6.,0.,0.));\n"
      "#5=CARTESIAN_POINT('',(-1.5,-2.598076211353316,0.));\n#6=CARTESIAN_POINT('',(3.,-5.196152422706632,0.));\n"
      "#7=DIRECTION('',(0.,0.,1.));\n#8=CARTESIAN_POINT('',(0.,0.,0.));\n#9=CARTESIAN_POINT('',(0.,0.,4.));\n"
      "#10=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#1,#2,#3,#4,#5,#6,#1),.UNSPECIFIED.,.T.,.F.)"
      "B_SPLINE_CURVE_WITH_KNOTS((1,2,2,2,2,1),(-2.0943951023931953,0.,2.0943951023931953,"
      "4.1887902047863905,6.283185307179586,8.377580409572781),.UNSPECIFIED.)CURVE()"
      "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.5,1.,0.5,1.,0.5,1.))"
      "REPRESENTATION_ITEM(''));\n"
      "#11=B_SPLINE_CURVE_WITH_KNOTS('',1,(#8,#9),.UNSPECIFIED.,.F.,.F.,(2,2),(0.,4.),.UNSPECIFIED.);\n"
      "#20=OFFSET_CURVE_3D('',#10,-2.,.F.,#7);\n#21=OFFSET_CURVE_3D('',#11,1.,.F.,#7);\n");
  const auto moved = converted(curve(splines, 20));
  const auto [t0, t1] = curve_parameter_range_in_step(moved);
  for (int k = 0; k <= 64; ++k) {
    const Point3 p = curve_subs_in_step(moved, t0 + (t1 - t0) * k / 64.0);
    EXPECT_NEAR(core::distance(p, Point3{0, 0, 0}), 5.0, 1e-8) << k;
    EXPECT_EQ(p.z, 0.0) << k;
  }
  EXPECT_EQ(refusal(curve(splines, 21)), "OFFSET_CURVE_3D of a spline cannot be followed by a spline");
}

// A periodic rational spline as files write it, its end knots unclamped: a
// circle r 5 in seven points over the knots -2pi/3 ... 8pi/3, whose range is
// 0 .. 2pi. It is cut to that range (the kernel's rational curves run over
// their whole knot span): clamped there, closed, and on the circle.
TEST(StepConvert, UnclampedRationalSplinesAreCutToTheirRange) {
  const StepModel m = model(
      "#10=CARTESIAN_POINT('',(5.,0.,0.));\n"
      "#11=CARTESIAN_POINT('',(5.,8.660254037844386,0.));\n"
      "#12=CARTESIAN_POINT('',(-2.5,4.330127018922193,0.));\n"
      "#13=CARTESIAN_POINT('',(-10.,0.,0.));\n"
      "#14=CARTESIAN_POINT('',(-2.5,-4.330127018922193,0.));\n"
      "#15=CARTESIAN_POINT('',(5.,-8.660254037844386,0.));\n"
      "#20=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#10,#11,#12,#13,#14,#15,#10),.UNSPECIFIED.,.T.,.F.)"
      "B_SPLINE_CURVE_WITH_KNOTS((1,2,2,2,2,1),(-2.0943951023931953,0.,2.0943951023931953,"
      "4.1887902047863905,6.283185307179586,8.377580409572781),.UNSPECIFIED.)CURVE()"
      "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_CURVE((1.,0.5,1.,0.5,1.,0.5,1.))"
      "REPRESENTATION_ITEM(''));\n");
  const auto c = converted(curve(m, 20));
  const auto& spline = std::get<sg::NurbsCurve>(c);
  ASSERT_GE(spline.knot_vec.size(), 6u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR(spline.knot_vec[k], 0.0, 1e-15) << k;
    EXPECT_NEAR(spline.knot_vec[spline.knot_vec.size() - 1 - k], 2 * kPi, 1e-12) << k;
  }
  EXPECT_LT(core::distance(curve_subs_in_step(c, 0.0), curve_subs_in_step(c, 2 * kPi)), 1e-12);
  for (int k = 0; k <= 12; ++k) {
    const Point3 p = curve_subs_in_step(c, 2 * kPi * k / 12.0);
    EXPECT_NEAR(core::distance(p, Point3{0, 0, 0}), 5.0, 1e-12) << k;
  }
}

// A periodic non-rational spline with unclamped end knots, as curve and as
// the u direction of a surface: the quadratic over the square's corners
// (1, 0), (0, 1), (-1, 0), (0, -1) and the first two again, on the uniform
// knots 0 .. 8, whose range is 2 .. 6. Each comes out clamped on that range;
// at knot 2 + k the spline is the midpoint of corners k and k + 1, halfway
// to the next knot (corner k + 1 * 6 + its neighbours) / 8, and closed. The
// surface runs 3 up along v. Read over the whole knot span, the range's end
// fell in a span past the last control point.
TEST(StepConvert, UnclampedSplinesAreCutToTheirRange) {
  const StepModel m = model(
      "#10=CARTESIAN_POINT('',(1.,0.,0.));\n#11=CARTESIAN_POINT('',(0.,1.,0.));\n"
      "#12=CARTESIAN_POINT('',(-1.,0.,0.));\n#13=CARTESIAN_POINT('',(0.,-1.,0.));\n"
      "#14=CARTESIAN_POINT('',(1.,0.,3.));\n#15=CARTESIAN_POINT('',(0.,1.,3.));\n"
      "#16=CARTESIAN_POINT('',(-1.,0.,3.));\n#17=CARTESIAN_POINT('',(0.,-1.,3.));\n"
      "#20=B_SPLINE_CURVE_WITH_KNOTS('',2,(#10,#11,#12,#13,#10,#11),.UNSPECIFIED.,.T.,.F.,"
      "(1,1,1,1,1,1,1,1,1),(0.,1.,2.,3.,4.,5.,6.,7.,8.),.UNSPECIFIED.);\n"
      "#21=B_SPLINE_SURFACE_WITH_KNOTS('',2,1,((#10,#14),(#11,#15),(#12,#16),(#13,#17),(#10,#14),(#11,#15)),"
      ".UNSPECIFIED.,.T.,.F.,.F.,(1,1,1,1,1,1,1,1,1),(2,2),(0.,1.,2.,3.,4.,5.,6.,7.,8.),(0.,1.),"
      ".UNSPECIFIED.);\n");
  const Point3 corners[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  const auto corner = [&](int k) { return corners[k % 4]; };
  const auto on_square = [&](double t) {
    const int k = static_cast<int>(std::floor(t - 2.0));
    const double f = t - 2.0 - k;
    if (f == 0.0) return core::midpoint(corner(k), corner(k + 1));
    EXPECT_EQ(f, 0.5);
    return core::to_point((core::to_vector(corner(k)) + core::to_vector(corner(k + 1)) * 6.0 +
                           core::to_vector(corner(k + 2))) / 8.0);
  };
  const auto c = converted(curve(m, 20));
  const auto& spline = std::get<sg::BsplineCurve>(c);
  EXPECT_TRUE(spline_ends_clamped(spline.knot_vec, 2));
  EXPECT_EQ(curve_parameter_range_in_step(c), (std::pair{2.0, 6.0}));
  const auto s = converted(surface(m, 21));
  const auto& net = std::get<sg::BsplineSurface>(s);
  EXPECT_TRUE(spline_ends_clamped(net.knot_vecs.first, 2));
  EXPECT_TRUE(spline_ends_clamped(net.knot_vecs.second, 1));
  for (int k = 0; k <= 8; ++k) {
    const double t = 2.0 + 0.5 * k;
    SCOPED_TRACE(t);
    EXPECT_LT(core::distance(curve_subs_in_step(c, t), on_square(t)), 1e-15);
    for (const double v : {0.0, 0.5, 1.0}) {
      EXPECT_LT(core::distance(step_surface_subs(s, t, v), on_square(t) + Vector3{0, 0, 3 * v}), 1e-15) << v;
    }
  }
}

// A composite curve is its segments end to end as one rational spline: a
// line trimmed by parameter, a quarter circle trimmed by angle and a
// straight spline trimmed to half its range, each piece going on at the
// parameter where the one before ends, its points where they were. Segments that do not meet, a
// discontinuous join and a segment on an unbounded line are refused.
TEST(StepConvert, CompositeCurves) {
  const StepModel m = model(
      "#10=VECTOR('',#3,1.);\n"
      "#11=LINE('',#1,#10);\n"
      "#12=CARTESIAN_POINT('',(2.,1.,0.));\n"
      "#13=DIRECTION('',(0.,-1.,0.));\n"
      "#14=AXIS2_PLACEMENT_3D('',#12,#2,#13);\n"
      "#15=CIRCLE('',#14,1.);\n"
      "#16=CARTESIAN_POINT('',(3.,1.,0.));\n"
      "#17=CARTESIAN_POINT('',(3.,5.,0.));\n"
      "#18=B_SPLINE_CURVE_WITH_KNOTS('',1,(#16,#17),.POLYLINE_FORM.,.F.,.F.,(2,2),(0.,4.),.UNSPECIFIED.);\n"
      "#20=TRIMMED_CURVE('',#11,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(2.)),.T.,.PARAMETER.);\n"
      "#21=TRIMMED_CURVE('',#15,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.5707963267948966)),.T.,.PARAMETER.);\n"
      "#22=TRIMMED_CURVE('',#18,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(2.)),.T.,.PARAMETER.);\n"
      "#30=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#20);\n"
      "#31=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#21);\n"
      "#32=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#22);\n"
      "#33=COMPOSITE_CURVE_SEGMENT(.DISCONTINUOUS.,.T.,#20);\n"
      "#34=COMPOSITE_CURVE_SEGMENT(.CONTINUOUS.,.T.,#11);\n"
      "#40=COMPOSITE_CURVE('',(#30,#31,#32),.F.);\n"
      "#41=COMPOSITE_CURVE('',(#30,#32),.F.);\n"
      "#42=COMPOSITE_CURVE('',(#33,#31),.F.);\n"
      "#43=COMPOSITE_CURVE('',(#34),.F.);\n");
  const auto joined = converted(curve(m, 40));
  const auto& spline = std::get<sg::NurbsCurve>(joined);
  // Each piece keeps its own parameter span: the line's and the arc's [0, 1],
  // the spline's [0, 2].
  const double arc_end = 2.0;
  EXPECT_NEAR(spline.knot_vec.front(), 0.0, 1e-15);
  EXPECT_NEAR(spline.knot_vec.back(), arc_end + 2.0, 1e-12);
  const struct {
    double t;
    Point3 at;
  } joins[] = {{0.0, {0, 0, 0}}, {1.0, {2, 0, 0}}, {arc_end, {3, 1, 0}}, {arc_end + 2.0, {3, 3, 0}}};
  for (const auto& j : joins) {
    SCOPED_TRACE(j.t);
    EXPECT_LT(core::distance(curve_subs_in_step(joined, j.t), j.at), 1e-12);
  }
  for (int k = 1; k < 8; ++k) {
    const Point3 p = curve_subs_in_step(joined, 1.0 + (arc_end - 1.0) * k / 8.0);
    EXPECT_NEAR(core::distance(p, Point3{2, 1, 0}), 1.0, 1e-12) << k;
  }
  EXPECT_EQ(refusal(curve(m, 41)), "COMPOSITE_CURVE segment 2 starts 1.4142135623730951 away from the end of the one before");
  EXPECT_EQ(refusal(curve(m, 42)), "COMPOSITE_CURVE with a discontinuous segment is not one curve");
  EXPECT_EQ(refusal(curve(m, 43)), "COMPOSITE_CURVE segment on an unbounded LINE");
}

TEST(StepConvert, Surfaces) {
  const StepModel m = model(
      "#10=CARTESIAN_POINT('',(1.,2.,3.));\n"
      "#11=DIRECTION('',(0.,0.,2.));\n"
      "#12=AXIS2_PLACEMENT_3D('',#10,#11,$);\n"
      "#13=PLANE('',#12);\n"
      "#14=CYLINDRICAL_SURFACE('',#5,2.);\n"
      "#15=SPHERICAL_SURFACE('',#16,2.);\n"
      "#16=AXIS2_PLACEMENT_3D('',#6,$,$);\n"
      "#17=TOROIDAL_SURFACE('',#5,2.,0.);\n"
      "#18=TOROIDAL_SURFACE('',#5,-2.,1.);\n"
      "#19=DEGENERATE_TOROIDAL_SURFACE('',#5,2.,3.,.F.);\n"
      "#20=DEGENERATE_TOROIDAL_SURFACE('',#5,3.,2.,.F.);\n"
      "#21=DEGENERATE_TOROIDAL_SURFACE('',#5,3.,2.,.T.);\n"
      "#22=CONICAL_SURFACE('',#5,1.,45.);\n"
      "#23=CONICAL_SURFACE('',#5,1.,0.7853981633974483);\n"
      "#24=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#6),(#1,#6)),.UNSPECIFIED.,.F.,.F.,.F.,(1,1),(2,2),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n"
      "#25=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#6),(#1,#6)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n"
      "#26=UNIFORM_SURFACE('',1,1,(),.UNSPECIFIED.,.F.,.F.,.F.);\n"
      "#27=BEZIER_SURFACE('',1,1,(),.UNSPECIFIED.,.F.,.F.,.F.);\n"
      "#28=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#6),(#1)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n"
      "#29=SURFACE_OF_LINEAR_EXTRUSION('',#30,#31);\n"
      "#30=LINE('',#1,#33);\n"
      "#31=VECTOR('',#11,3.);\n"
      "#32=SURFACE_OF_REVOLUTION('',#30,AXIS_1_PLACEMENT('',#6,$));\n"
      "#33=VECTOR('',#3,1.);\n"
      "#34=TOROIDAL_SURFACE('',#5,2.,0.5);\n");
  const auto plane = surface(m, 13);
  ASSERT_TRUE(plane);
  const auto& p = std::get<sg::Plane>(std::get<sg::ElementarySurface>(*plane));
  EXPECT_EQ(p.o, (Point3{1, 2, 3}));
  EXPECT_EQ(p.p, (Point3{2, 2, 3}));
  EXPECT_EQ(p.q, (Point3{1, 4, 3}));
  const auto cyl_surface = surface(m, 14);
  ASSERT_TRUE(cyl_surface);
  const auto& cyl = std::get<sg::CylindricalSurface>(std::get<sg::ElementarySurface>(*cyl_surface));
  EXPECT_EQ(cyl.entity.start, (Point3{2, 0, 0}));
  EXPECT_EQ(cyl.entity.end, (Point3{2, 0, 1}));
  EXPECT_FALSE(cyl.orientation);
  {
    StepLengthScaleScope scale(25.4);
    const auto sphere_surface = surface(m, 15);
    ASSERT_TRUE(sphere_surface);
    const auto& sphere = std::get<sg::SphericalSurface>(std::get<sg::ElementarySurface>(*sphere_surface));
    EXPECT_EQ(sphere.entity.radius, 50.8);
    EXPECT_EQ(sphere.transform.w.x, 25.4);
  }
  EXPECT_EQ(refusal(surface(m, 17)),
            "TOROIDAL_SURFACE refused: non-positive minor_radius 0 (major_radius 2); ISO 10303-42 declares it a "
            "positive_length_measure.");
  EXPECT_TRUE(refusal(surface(m, 18))
                  .starts_with("TOROIDAL_SURFACE refused: non-positive major_radius -2 with minor_radius 1 -- "));
  EXPECT_NE(refusal(surface(m, 18)).find("the SAME surface as (2, 1)"), std::string::npos);
  EXPECT_TRUE(surface(m, 19).has_value());
  EXPECT_EQ(refusal(surface(m, 20)),
            "DEGENERATE_TOROIDAL_SURFACE refused: select_outer = .F. selects the inner (apex) sheet, which at "
            "major_radius 3 / minor_radius 2 has collapsed onto the axis of revolution and is not a representable "
            "surface.");
  EXPECT_TRUE(surface(m, 21).has_value());
  for (std::uint64_t id : {22u, 23u}) {
    // 45 given in degrees and pi/4 in radians make the same cone.
    const auto s = surface(m, id);
    ASSERT_TRUE(s) << refusal(s);
    const auto& cone = std::get<sg::ConicalSurface>(std::get<sg::ElementarySurface>(*s));
    EXPECT_EQ(cone.entity.start, (Point3{1, 0, 0})) << id;
    EXPECT_EQ(cone.entity.end, (Point3{1.0 + std::tan(0.7853981633974483), 0, 1})) << id;
  }
  EXPECT_EQ(refusal(surface(m, 24)),
            "B-spline knot multiplicities add up to 2, not its 2 control points + degree 1 + 1");
  EXPECT_TRUE(surface(m, 25).has_value());
  EXPECT_EQ(refusal(surface(m, 26)), "control points list is empty.");
  EXPECT_EQ(refusal(surface(m, 27)),
            geometry::to_string(geometry::GeometryError{geometry::EmptyControlPoints{}}));
  EXPECT_EQ(refusal(surface(m, 28)),
            geometry::to_string(geometry::GeometryError{geometry::IrregularControlPoints{}}));
  const auto extrusion_surface = surface(m, 29);
  ASSERT_TRUE(extrusion_surface) << refusal(extrusion_surface);
  const auto& extrusion = std::get<sg::LinearExtrusion>(std::get<sg::SweptSurface>(*extrusion_surface));
  EXPECT_EQ(extrusion.vector, (Vector3{0, 0, 6}));
  const auto sor_surface = surface(m, 32);
  ASSERT_TRUE(sor_surface) << refusal(sor_surface);
  const auto& sor = std::get<sg::SurfaceOfRevolution>(std::get<sg::SweptSurface>(*sor_surface));
  EXPECT_EQ(sor.entity.axis, (Vector3{0, 0, 1}));
  EXPECT_EQ(sor.entity.origin, (Point3{1, 0, 0}));
  {
    StepLengthScaleScope scale(0.0);
    EXPECT_EQ(refusal(surface(m, 34)), "radius must be larger than 0");
  }
}

// A spline's knot multiplicities must add up to its control points + degree
// + 1: a sum that would make the kernel take another degree is refused with
// the reason instead of read as another curve or surface. A knot standing
// more than degree + 1 times, inside or at an end (a knot written twenty
// times on a cubic, as a writer joining close knots once wrote it), is read
// as written, as such files were read before.
TEST(StepConvert, SplinesWhoseKnotMultiplicitiesDisagreeWithTheirDegreeAreRefused) {
  const StepModel m = model(
      "#10=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#6,#1,#6,#1),.UNSPECIFIED.,.F.,.F.,(3,1,1,3),(0.,1.,2.,3.),"
      ".UNSPECIFIED.);\n"
      "#11=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#6,#1,#6,#1,#6,#1),.UNSPECIFIED.,.F.,.F.,(3,4,3),(0.,1.,2.),"
      ".UNSPECIFIED.);\n"
      "#12=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#6,#1,#6),.UNSPECIFIED.,.F.,.F.,(4,3),(0.,1.),.UNSPECIFIED.);\n"
      "#13=B_SPLINE_CURVE_WITH_KNOTS('',2,(#1,#6,#1),.UNSPECIFIED.,.F.,.F.,(3,1,3),(0.,1.,2.),.UNSPECIFIED.);\n"
      "#14=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#6,#1,#6,#1,#6,#1,#6,#1,#6,#1,#6,#1,#6,#1,#6,#1,#6,#1,#6,#1,#6,"
      "#1,#6),.UNSPECIFIED.,.F.,.F.,(4,20,4),(0.,0.5,1.),.UNSPECIFIED.);\n"
      "#15=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#6),(#6,#1)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n"
      "#16=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#6),(#6,#1)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(3,1),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n"
      "#17=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#6),(#6,#1),(#1,#6)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),"
      "(0.,1.),(0.,1.),.UNSPECIFIED.);\n");
  EXPECT_EQ(std::get<sg::BsplineCurve>(converted(curve(m, 10))).knot_vec.knots,
            (std::vector<double>{0, 0, 0, 1, 2, 3, 3, 3}));
  for (const std::uint64_t id : {11, 12, 14}) {
    const auto read = converted(curve(m, id));
    const auto& spline = std::get<sg::BsplineCurve>(read);
    EXPECT_EQ(spline.knot_vec.knots.size(), spline.control_points.size() + (id == 14 ? 4u : 3u)) << "#" << id;
  }
  EXPECT_EQ(refusal(curve(m, 13)), "B-spline knot multiplicities add up to 7, not its 3 control points + degree 2 + 1");
  EXPECT_EQ(refusal(surface(m, 15)), "<converted>");
  EXPECT_EQ(refusal(surface(m, 16)), "<converted>");
  EXPECT_EQ(refusal(surface(m, 17)),
            "B-spline knot multiplicities add up to 4, not its 3 control points + degree 1 + 1");
}

// A rectangular trimmed surface is its basis (the face's edges bound it),
// also over a bounded pcurve written as a complex instance, whose scale on
// the basis is the basis's; one that runs against its basis in u or v is
// refused.
TEST(StepConvert, RectangularTrimmedSurfaces) {
  const StepModel m = model(
      "#10=CYLINDRICAL_SURFACE('',#4,2.);\n"
      "#11=RECTANGULAR_TRIMMED_SURFACE('',#10,0.,3.,0.,5.,.T.,.T.);\n"
      "#12=RECTANGULAR_TRIMMED_SURFACE('',#10,0.,3.,0.,5.,.F.,.T.);\n"
      "#13=RECTANGULAR_TRIMMED_SURFACE('',#10,0.,3.,0.,5.,.T.,.F.);\n"
      "#20=DIRECTION('',(0.,1.));\n"
      "#21=VECTOR('',#20,1.);\n"
      "#22=CARTESIAN_POINT('',(1.,0.));\n"
      "#23=LINE('',#22,#21);\n"
      "#24=DEFINITIONAL_REPRESENTATION('',(#23),#25);\n"
      "#25=(GEOMETRIC_REPRESENTATION_CONTEXT(2)PARAMETRIC_REPRESENTATION_CONTEXT()"
      "REPRESENTATION_CONTEXT('2D SPACE',''));\n"
      "#26=(BOUNDED_CURVE()BOUNDED_PCURVE()CURVE()GEOMETRIC_REPRESENTATION_ITEM()PCURVE(#11,#24)"
      "REPRESENTATION_ITEM('rim'));\n");
  StepLengthScaleScope scale(10.0);
  const auto trimmed = converted(surface(m, 11));
  const auto basis = converted(surface(m, 10));
  const auto& a = std::get<sg::CylindricalSurface>(std::get<sg::ElementarySurface>(trimmed));
  const auto& b = std::get<sg::CylindricalSurface>(std::get<sg::ElementarySurface>(basis));
  EXPECT_EQ(a.entity.start, b.entity.start);
  EXPECT_EQ(a.entity.end, b.entity.end);
  for (std::uint64_t id : {12u, 13u}) {
    EXPECT_EQ(refusal(surface(m, id)),
              "RECTANGULAR_TRIMMED_SURFACE against its basis's parameters cannot be represented")
        << id;
  }
  ASSERT_NE(m.pcurve.find(26), nullptr);
  EXPECT_EQ(m.pcurve.find(26)->name, "rim");
  // The line v = 0.1 t at u = 1 on the cylinder r 20 (v in model lengths).
  const auto on_cylinder = converted(curve(m, 26));
  EXPECT_LT(core::distance(curve_subs_in_step(on_cylinder, 1.0),
                           Point3{20 * std::cos(1.0), 20 * std::sin(1.0), 10.0}),
            1e-12);
}

// An offset of a plane, cylinder, sphere or torus is that surface moved
// along its normal (away from the axis, the centre or the tube's circle);
// other bases, and offsets that leave nothing of the basis, are refused.
TEST(StepConvert, OffsetSurfaces) {
  const StepModel m = model(
      "#10=CARTESIAN_POINT('',(1.,2.,3.));\n"
      "#11=DIRECTION('',(0.,0.,2.));\n"
      "#12=AXIS2_PLACEMENT_3D('',#10,#11,$);\n"
      "#13=PLANE('',#12);\n"
      "#14=CYLINDRICAL_SURFACE('',#5,2.);\n"
      "#15=SPHERICAL_SURFACE('',#5,2.);\n"
      "#16=TOROIDAL_SURFACE('',#5,5.,2.);\n"
      "#17=CONICAL_SURFACE('',#5,1.,0.5);\n"
      "#18=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#1,#6),(#1,#6)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),(0.,1.),"
      "(0.,1.),.UNSPECIFIED.);\n"
      "#20=OFFSET_SURFACE('',#13,2.,.F.);\n"
      "#21=OFFSET_SURFACE('',#14,-0.5,.F.);\n"
      "#22=OFFSET_SURFACE('',#15,1.,.U.);\n"
      "#23=OFFSET_SURFACE('',#16,0.5,.F.);\n"
      "#24=OFFSET_SURFACE('',#17,1.,.F.);\n"
      "#25=OFFSET_SURFACE('',#18,1.,.F.);\n"
      "#26=OFFSET_SURFACE('',#14,-2.,.F.);\n"
      "#27=OFFSET_SURFACE('',#20,1.,.F.);\n");
  {
    StepLengthScaleScope scale(10.0);
    const auto plane = surface(m, 20);
    ASSERT_TRUE(plane) << refusal(plane);
    const auto& p = std::get<sg::Plane>(std::get<sg::ElementarySurface>(*plane));
    EXPECT_EQ(p.o, (Point3{10, 20, 50}));
    EXPECT_EQ(p.p, (Point3{11, 20, 50}));
    EXPECT_EQ(p.q, (Point3{10, 22, 50}));
  }
  const auto cyl_surface = surface(m, 21);
  ASSERT_TRUE(cyl_surface) << refusal(cyl_surface);
  const auto& cyl = std::get<sg::CylindricalSurface>(std::get<sg::ElementarySurface>(*cyl_surface));
  EXPECT_EQ(cyl.entity.start, (Point3{1.5, 0, 0}));
  EXPECT_EQ(cyl.entity.end, (Point3{1.5, 0, 1}));
  const auto sphere_surface = surface(m, 22);
  ASSERT_TRUE(sphere_surface) << refusal(sphere_surface);
  EXPECT_EQ(std::get<sg::SphericalSurface>(std::get<sg::ElementarySurface>(*sphere_surface)).entity.radius, 3.0);
  const auto torus_surface = surface(m, 23);
  ASSERT_TRUE(torus_surface) << refusal(torus_surface);
  const auto& torus = std::get<sg::ToroidalSurface>(std::get<sg::ElementarySurface>(*torus_surface)).entity;
  EXPECT_EQ(torus.large_radius, 5.0);
  EXPECT_EQ(torus.small_radius, 2.5);
  for (const std::uint64_t id : {24u, 25u, 27u}) {
    EXPECT_EQ(refusal(surface(m, id)), "OFFSET_SURFACE of this kind of basis surface cannot be represented") << id;
  }
  EXPECT_EQ(refusal(surface(m, 26)), "OFFSET_SURFACE leaves no surface of its basis (radius must be larger than 0)");
}

TEST(StepConvert, Pcurves) {
  const StepModel m = model(
      "#10=PLANE('',#5);\n"
      "#11=CYLINDRICAL_SURFACE('',#5,2.);\n"
      "#12=DIRECTION('',(1.,0.));\n"
      "#13=VECTOR('',#12,1.);\n"
      "#14=CARTESIAN_POINT('',(1.,2.));\n"
      "#15=LINE('',#14,#13);\n"
      "#16=(GEOMETRIC_REPRESENTATION_CONTEXT(2)PARAMETRIC_REPRESENTATION_CONTEXT()REPRESENTATION_CONTEXT('',''));\n"
      "#17=DEFINITIONAL_REPRESENTATION('',(#15),#16);\n"
      "#18=PCURVE('',#10,#17);\n"
      "#19=PCURVE('',#11,#17);\n"
      "#20=DEFINITIONAL_REPRESENTATION('',(),#16);\n"
      "#21=PCURVE('',#10,#20);\n"
      "#22=CIRCLE('',#4,1.);\n"
      "#23=DEFINITIONAL_REPRESENTATION('',(#22),#16);\n"
      "#24=PCURVE('',#10,#23);\n");
  StepLengthScaleScope scale(25.4);
  const auto on_plane = curve(m, 18);
  ASSERT_TRUE(on_plane) << text_of(on_plane.error());
  const auto& l = std::get<geometry::Line2D>(*std::get<sg::StepParameterCurve>(*on_plane).curve);
  EXPECT_EQ(l.p0, (core::Point2{25.4, 50.8}));
  const auto on_cylinder = curve(m, 19);
  ASSERT_TRUE(on_cylinder) << refusal(on_cylinder);
  const auto& c = std::get<geometry::Line2D>(*std::get<sg::StepParameterCurve>(*on_cylinder).curve);
  EXPECT_EQ(c.p0, (core::Point2{1.0, 50.8}));
  EXPECT_EQ(refusal(curve(m, 21)), "no representation item");
  EXPECT_EQ(refusal(curve(m, 24)), "This is not a 2D axis placement.");
}

TEST(StepConvert, ItemTransformationFrames) {
  const StepModel m = model("#10=ITEM_DEFINED_TRANSFORMATION('','',#4,#5);\n#11=ITEM_DEFINED_TRANSFORMATION('','',#4,#7);\n");
  auto frames = [&](std::uint64_t id) {
    const auto& t = *m.item_defined_transformation.find(id);
    auto a = resolve_axis2_placement(m, t.transform_item_1);
    auto b = resolve_axis2_placement(m, t.transform_item_2);
    return item_transformation_frames(*a, *b);
  };
  StepLengthScaleScope scale(25.4);
  ASSERT_TRUE(frames(10).has_value());
  EXPECT_EQ(frames(10)->second, core::Matrix4::identity());
  EXPECT_EQ((frames(11) ? std::string("<framed>") : text_of(frames(11).error())), "This is not a 3D axis placement.");
}

}  // namespace
}  // namespace lv::io
