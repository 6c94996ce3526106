// The parameter-space curves of circles and rulings on the elementary
// surfaces: each is the straight line of its parameters (the test that
// tells a line from its curve's two ends refuses none of them, whatever
// turn the arc spans, its sense, or the face's hint a turn away), while a
// circle across a sphere's parallels is not, and a circle beside an
// iso-circle is a line only where it stays within the tolerance of it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/io/tests/led_intersections.hpp"
#include "kernel/io/tests/step_chart_fixture.hpp"
#include "kernel/io/step_writer_values.hpp"

namespace lv::io {
namespace {

using core::kPi;
using core::Point3;
using core::Vector3;

using test::tilted_chart;

// The written block of one edge on one face of the chart.
std::string written(const geometry::Curve& curve, const StepChart& c,
                    std::optional<std::pair<double, double>> hint) {
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const Point3 front = geometry::curve_subs(curve, t0);
  const Point3 back = geometry::curve_subs(curve, t1);
  StepEdgeForm form(curve, front, back, {StepEdgeUse{7, &c, true, hint, true, std::nullopt}});
  std::string out;
  StepSink sink(out);
  EXPECT_TRUE(form.write(100, 1, sink));
  return out;
}

// Whether the edge's block writes its parameter-space curve as a line and
// no spline at all.
bool pcurve_is_line(const std::string& text) {
  const auto pcurve = text.find("PCURVE(");
  return pcurve != std::string::npos && text.find("LINE(", pcurve) != std::string::npos &&
         text.find("B_SPLINE") == std::string::npos;
}

// A circle on the chart: its centre, its two axes (each as long as its
// radius), and how its centre and radius move, per unit of d, where the
// circle moves off the surface by d along the surface's normal everywhere.
struct OnChart {
  Point3 centre;
  Vector3 a1;
  Vector3 a2;
  Vector3 off_centre;
  double off_radius = 0.0;
};

// The chart's iso-circle named: a parallel of a cylinder, cone, sphere or
// torus, or a torus's tube circle.
OnChart circle_on(const StepChart& c, const std::string& which) {
  const Vector3 y = core::cross(c.axis, c.ref);
  if (which == "cylinder parallel") {
    return {c.location + c.axis * 2.5, c.ref * c.radius, y * c.radius, Vector3{}, 1.0};
  }
  if (which == "cone parallel") {
    const double r = c.radius + 1.5 * std::tan(c.semi_angle);
    return {c.location + c.axis * 1.5, c.ref * r, y * r, c.axis * -std::sin(c.semi_angle),
            std::cos(c.semi_angle)};
  }
  if (which == "sphere parallel") {
    const double r = c.radius * std::cos(0.6);
    return {c.location + c.axis * (c.radius * std::sin(0.6)), c.ref * r, y * r,
            c.axis * std::sin(0.6), std::cos(0.6)};
  }
  if (which == "torus parallel") {
    const double r = c.radius + c.minor * std::cos(0.8);
    return {c.location + c.axis * (c.minor * std::sin(0.8)), c.ref * r, y * r,
            c.axis * std::sin(0.8), std::cos(0.8)};
  }
  // Round the tube at the angle 1.1 about the axis.
  const Vector3 out = c.ref * std::cos(1.1) + y * std::sin(1.1);
  return {c.location + out * c.radius, out * c.minor, c.axis * c.minor, Vector3{}, 1.0};
}

TEST(StepEdgeFormPcurve, CirclesAndRulingsOfElementarySurfacesAreLines) {
  struct Arc {
    double from;
    double to;
  };
  // Short, just under and over half a turn, most of a turn, a whole turn
  // less a hair, and each backwards.
  const Arc arcs[] = {{0.3, 0.7},  {-1.0, 2.1},       {-1.0, 2.2},  {0.5, 5.2},     {-2.0, 2.0 * kPi - 2.1},
                      {0.7, 0.3},  {2.1, -1.0},       {2.2, -1.0},  {5.2, 0.5},     {2.0 * kPi - 2.1, -2.0}};
  struct Surface {
    StepChart::Kind kind;
    const char* name;
  };
  const Surface surfaces[] = {{StepChart::Kind::Cylinder, "cylinder parallel"},
                              {StepChart::Kind::Cone, "cone parallel"},
                              {StepChart::Kind::Sphere, "sphere parallel"},
                              {StepChart::Kind::Torus, "torus parallel"},
                              {StepChart::Kind::Torus, "torus tube circle"}};
  for (const auto& [kind, name] : surfaces) {
    const StepChart c = tilted_chart(kind);
    const OnChart on = circle_on(c, name);
    for (const Arc& arc : arcs) {
      const geometry::Curve curve{geometry::conic_arc_nurbs(on.centre, on.a1, on.a2, arc.from, arc.to)};
      // Without a hint, and with one a whole turn away from the arc's angles.
      for (const auto& hint : {std::optional<std::pair<double, double>>{},
                               std::optional<std::pair<double, double>>{{arc.from + 2.0 * kPi, 0.3}}}) {
        SCOPED_TRACE(testing::Message() << name << " from " << arc.from << " to " << arc.to
                                        << (hint ? " hinted a turn away" : ""));
        EXPECT_TRUE(pcurve_is_line(written(curve, c, hint)));
      }
    }
  }
  // Rulings, each way along.
  for (const auto kind : {StepChart::Kind::Cylinder, StepChart::Kind::Cone}) {
    const StepChart c = tilted_chart(kind);
    const Vector3 out = c.ref * std::cos(2.0) + core::cross(c.axis, c.ref) * std::sin(2.0);
    const auto on = [&](double h) {
      const double r = kind == StepChart::Kind::Cone ? c.radius + h * std::tan(c.semi_angle) : c.radius;
      return c.location + out * r + c.axis * h;
    };
    for (const auto& [h0, h1] : {std::pair{-1.0, 3.0}, std::pair{3.0, -1.0}}) {
      SCOPED_TRACE(testing::Message() << (kind == StepChart::Kind::Cone ? "cone" : "cylinder") << " ruling from "
                                      << h0 << " to " << h1);
      EXPECT_TRUE(pcurve_is_line(written(geometry::Curve{geometry::Line{on(h0), on(h1)}}, c, std::nullopt)));
    }
  }
}

// A circle moved off its iso-circle (along the surface's normal everywhere,
// or its centre sideways) by less than the writer's tolerance keeps its
// line; by more, its line strays from it between the line's ends and is
// refused, however closely its ends fit. The tolerance grows with the
// edge's extent, which for these near whole turns lies between the
// circle's diameter and the diagonal of the cube about it.
TEST(StepEdgeFormPcurve, ACircleBesideAnIsoCircleIsALineOnlyWithinTheTolerance) {
  const std::pair<StepChart::Kind, const char*> circles[] = {{StepChart::Kind::Cylinder, "cylinder parallel"},
                                                             {StepChart::Kind::Cone, "cone parallel"},
                                                             {StepChart::Kind::Sphere, "sphere parallel"},
                                                             {StepChart::Kind::Torus, "torus parallel"},
                                                             {StepChart::Kind::Torus, "torus tube circle"}};
  for (const auto& [kind, name] : circles) {
    const StepChart c = tilted_chart(kind);
    const OnChart on = circle_on(c, name);
    const double radius = core::magnitude(on.a1);
    const double least_tol = step_fit_tolerance(2.0 * radius * 0.99);
    const double most_tol = step_fit_tolerance(2.0 * std::sqrt(3.0) * radius);
    // Sideways: across the axis for a parallel, along it for a tube circle,
    // where the circle leaves the surface by up to d times the normal's
    // part that way (at least cos 0.8 of it).
    const Vector3 sideways = std::string(name) == "torus tube circle" ? c.axis : c.ref;
    for (const bool moved_out : {true, false}) {
      for (const double d : {0.4 * least_tol, 6.0 * most_tol}) {
        Point3 centre = on.centre;
        Vector3 a1 = on.a1;
        Vector3 a2 = on.a2;
        if (moved_out) {
          centre = centre + on.off_centre * d;
          a1 = a1 * ((radius + on.off_radius * d) / radius);
          a2 = a2 * ((radius + on.off_radius * d) / radius);
        } else {
          centre = centre + sideways * d;
        }
        for (const auto& [from, to] : {std::pair{-2.0, 2.0 * kPi - 2.1}, std::pair{2.0 * kPi - 2.1, -2.0}}) {
          SCOPED_TRACE(testing::Message() << name << (moved_out ? " moved out by " : " moved sideways by ") << d
                                          << " from " << from << " to " << to);
          const geometry::Curve curve{geometry::conic_arc_nurbs(centre, a1, a2, from, to)};
          EXPECT_EQ(pcurve_is_line(written(curve, c, std::nullopt)), d < least_tol);
        }
      }
    }
  }
}

TEST(StepEdgeFormPcurve, ACircleAcrossASpheresParallelsIsNoLine) {
  const StepChart c = tilted_chart(StepChart::Kind::Sphere);
  // A great circle tilted from the equator: its latitude rises and falls.
  const Vector3 y = core::cross(c.axis, c.ref);
  const Vector3 tilted = core::normalize(y + c.axis * 0.5);
  for (const auto& [from, to] : {std::pair{0.2, 1.4}, std::pair{1.4, 0.2}}) {
    SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
    const geometry::Curve curve{
        geometry::conic_arc_nurbs(c.location, c.ref * c.radius, tilted * c.radius, from, to)};
    const std::string text = written(curve, c, std::nullopt);
    ASSERT_NE(text.find("PCURVE("), std::string::npos);
    EXPECT_FALSE(pcurve_is_line(text));
  }
}

// The numbers of the first parenthesised list after `word` from `at` on
// (its position kept in `at`), none where there is no such list.
std::vector<double> numbers_after(const std::string& text, std::string_view word, std::size_t& at) {
  at = text.find(word, at);
  if (at == std::string::npos) return {};
  const std::size_t open = text.find("(", text.find("(", at) + 1);
  const std::size_t close = text.find(")", open);
  std::vector<double> out;
  std::size_t p = open + 1;
  while (p < close) {
    std::size_t used = 0;
    out.push_back(std::stod(text.substr(p), &used));
    p = text.find_first_not_of(", ", p + used);
  }
  at = close;
  return out;
}

// Arcs of a parallel on a cylinder and a cone from the angles the circle's
// own reference direction is found at, and each backwards: however the
// front's angle rounds about 0, the reader takes the edge from 0 (from a
// whole turn's angle less a billionth of a radian on, its front is at 0),
// and the parameter-space line at that parameter lies within half a turn of
// the face's angles there, not a whole turn on (a cone's circle between two
// rulings on the face's other side of the chart's angle read as a loop
// broken by a turn).
TEST(StepEdgeFormPcurve, CircleLinesStartAtTheAnglesTheirReadersTakeFromZero) {
  for (const auto kind : {StepChart::Kind::Cylinder, StepChart::Kind::Cone}) {
    const StepChart c = tilted_chart(kind);
    const OnChart on = circle_on(c, kind == StepChart::Kind::Cone ? "cone parallel" : "cylinder parallel");
    for (int k = 0; k < 24; ++k) {
      const double at_angle = 0.26 * k;
      for (const bool backwards : {false, true}) {
        const double from = backwards ? at_angle + 0.035 : at_angle;
        const double to = backwards ? at_angle : at_angle + 0.035;
        SCOPED_TRACE(testing::Message() << (kind == StepChart::Kind::Cone ? "cone" : "cylinder") << " from " << from
                                        << " to " << to);
        const geometry::Curve curve{geometry::conic_arc_nurbs(on.centre, on.a1, on.a2, from, to)};
        const Point3 front = geometry::curve_subs(curve, geometry::curve_range_tuple(curve).first);
        const auto face = c.parameters(front, std::nullopt);
        ASSERT_TRUE(face.has_value());
        const std::string text = written(curve, c, face);
        std::size_t at = text.find("CIRCLE(");
        ASSERT_NE(at, std::string::npos) << text;
        const auto centre = numbers_after(text, "CARTESIAN_POINT(", at);
        const auto axis = numbers_after(text, "DIRECTION(", at);
        const auto ref = numbers_after(text, "DIRECTION(", at);
        at = text.find("PCURVE(");
        ASSERT_NE(text.find("LINE(", at), std::string::npos) << text;
        const auto origin = numbers_after(text, "CARTESIAN_POINT(", at);
        const auto way = numbers_after(text, "DIRECTION(", at);
        ASSERT_TRUE(centre.size() == 3 && axis.size() == 3 && ref.size() == 3 && origin.size() == 2 &&
                    way.size() == 2)
            << text;
        const Vector3 x{ref[0], ref[1], ref[2]};
        const Vector3 z{axis[0], axis[1], axis[2]};
        const auto angle = [&](const Point3& p) {
          const Vector3 w = p - Point3{centre[0], centre[1], centre[2]};
          return std::atan2(core::dot(w, core::cross(z, x)), core::dot(w, x));
        };
        // The edge starts at the end the circle turns from, short of a
        // half turn, to the other.
        const Point3 back = geometry::curve_subs(curve, geometry::curve_range_tuple(curve).second);
        const bool from_front = std::remainder(angle(back) - angle(front), 2.0 * kPi) > 0.0;
        const Point3 start = from_front ? front : back;
        double t = angle(start);
        if (t < 0.0) t += 2.0 * kPi;
        if (2.0 * kPi - t <= 1e-9) t = 0.0;
        const auto expected = c.parameters(start, face);
        ASSERT_TRUE(expected.has_value());
        EXPECT_NEAR(origin[0] + t * way[0], expected->first, 1e-6) << text;
      }
    }
  }
}


// The knot lists of each B-spline curve the text writes, in order: its
// multiplicities and its distinct knots.
struct WrittenKnots {
  std::vector<double> multiplicities;
  std::vector<double> knots;
};
std::vector<WrittenKnots> written_knots(const std::string& text) {
  std::vector<WrittenKnots> out;
  for (std::size_t at = text.find("B_SPLINE_CURVE_WITH_KNOTS("); at != std::string::npos;
       at = text.find("B_SPLINE_CURVE_WITH_KNOTS(", at + 1)) {
    // The lists after the control points' references.
    std::size_t p = text.find(")", text.find("(#", at)) + 1;
    const auto list = [&] {
      const std::size_t open = text.find("(", p);
      const std::size_t close = text.find(")", open);
      std::vector<double> numbers;
      for (std::size_t q = open + 1; q < close;) {
        std::size_t used = 0;
        numbers.push_back(std::stod(text.substr(q), &used));
        q = text.find_first_not_of(", ", q + used);
      }
      p = close + 1;
      return numbers;
    };
    WrittenKnots k;
    k.multiplicities = list();
    k.knots = list();
    out.push_back(std::move(k));
  }
  return out;
}

// A spline edge on a plane whose knots stand closer than the knot tolerance
// (a fit about a sharp bend, in arc length, had spans of 1e-9 of its 1.06):
// the writer merges knots within that tolerance, and such an edge was
// written with twenty knots as one of multiplicity 20, a curve no reader
// takes. Its parameter and its parameter-space curve's are written
// multiplied by one power of two, every distinct knot more than twice the
// tolerance from the next and each as often as in the curve; knots already
// apart are written as they are.
TEST(StepEdgeFormKnots, KnotsCloserThanTheToleranceAreSpreadApart) {
  const StepChart c = tilted_chart(StepChart::Kind::Plane);
  const Vector3 y = core::cross(c.axis, c.ref);
  for (const double step : {3e-7, 4e-9, 0.25}) {
    SCOPED_TRACE(testing::Message() << "knots " << step << " apart");
    constexpr int kSpans = 12;
    std::vector<double> knots(4, 0.0);
    for (int i = 1; i < kSpans; ++i) knots.push_back(step * i);
    knots.insert(knots.end(), 4, step * kSpans);
    // A wave across the plane, a few units long.
    geometry::BsplineCurve<Point3> spline{geometry::KnotVec{knots}, {}};
    for (int i = 0; i < kSpans + 3; ++i) {
      spline.control_points.push_back(c.location + c.ref * (0.4 * i) + y * (i % 2 == 0 ? 0.3 : -0.2));
    }
    const std::string text = written(geometry::Curve{spline}, c, std::nullopt);
    const auto lists = written_knots(text);
    ASSERT_EQ(lists.size(), 2u) << text;  // the curve and its parameter-space curve
    std::vector<double> ones(kSpans - 1, 1.0);
    ones.insert(ones.begin(), 4.0);
    ones.push_back(4.0);
    // Small reals are written to eleven digits.
    const double power = std::log2(lists.front().knots.back() / (step * kSpans));
    EXPECT_NEAR(power, std::round(power), 1e-9);
    const double scale = std::exp2(std::round(power));
    if (step > 1e-3) {
      EXPECT_EQ(scale, 1.0);
    }
    for (const WrittenKnots& k : lists) {
      EXPECT_EQ(k.multiplicities, ones) << text;
      ASSERT_EQ(k.knots.size(), static_cast<std::size_t>(kSpans + 1)) << text;
      for (int i = 0; i <= kSpans; ++i) EXPECT_NEAR(k.knots[i], step * i * scale, 1e-10 * step * scale) << text;
      for (int i = 1; i <= kSpans; ++i) EXPECT_GT(k.knots[i] - k.knots[i - 1], 2e-6) << text;
    }
  }
}

// An arc of a circle on a planar face is written as the circle while the
// circle's radius stays within kStepConicMostRadius times the arc's size,
// and as its spline beyond (a reader's crossings of so flat a circle with
// its neighbours stray past their vertices): what decides is the radius
// over the arc's chord, 1 / the angle it turns, whatever its radius.
TEST(StepEdgeFormInSpace, FlatArcsAreWrittenAsSplines) {
  const StepChart plane = tilted_chart(StepChart::Kind::Plane);
  const Vector3 y = core::cross(plane.axis, plane.ref);
  const struct {
    double radius;
    double turn;
    bool circle;
  } cases[] = {{5.0, 1.0, true},    {5.0, 2e-3, true},     {3e5, 2e-3, true},
               {5.0, 5e-4, false},  {3e5, 5e-4, false},    {311910.5, 9.45e-6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "radius " << c.radius << " turning " << c.turn);
    const Point3 centre = plane.location - plane.ref * c.radius;
    const geometry::Curve arc{
        geometry::conic_arc_nurbs(centre, plane.ref * c.radius, y * c.radius, -c.turn / 2, c.turn / 2)};
    const std::string text = written(arc, plane, std::nullopt);
    EXPECT_EQ(text.find("CIRCLE(") != std::string::npos, c.circle) << text;
    EXPECT_EQ(text.find("B_SPLINE_CURVE") != std::string::npos, !c.circle) << text;
  }
}

// An edge along an intersection curve with no faces (as a surface of
// revolution turned from one is written) is the curve through the points
// where its two surfaces meet, not its leader's: a coarse leader in the
// plane y = 0's parameters (u = x, v = z) off the meeting by up to 0.08
// gives the line where another plane meets it, the half circle where a
// sphere does (its leader run either way), and the spline fitted within the
// writer's tolerance of the hyperbola where a cone does. Each runs from the
// edge's front to its back.
TEST(StepEdgeFormInSpace, AnIntersectionIsTheCurveWhereItsSurfacesMeet) {
  using geometry::Curve;
  struct Case {
    const char* what;
    test::LedIntersection led;
    std::size_t kind;  // in Curve's variant
  };
  const Case cases[] = {
      {"line", test::led_line(), 0},
      {"half circle", test::led_half_circle(false), 2},
      {"half circle led down", test::led_half_circle(true), 2},
      {"hyperbola", test::led_hyperbola(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Curve& curve = c.led.curve;
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    const Point3 front = geometry::curve_subs(curve, t0);
    const Point3 back = geometry::curve_subs(curve, t1);
    ASSERT_LT(c.led.off(front), 1e-12);
    ASSERT_LT(c.led.off(back), 1e-12);
    const auto in_space = StepEdgeForm(curve, front, back, {}).curve_in_space();
    ASSERT_TRUE(in_space.has_value());
    EXPECT_EQ(static_cast<const Curve::variant&>(*in_space).index(), c.kind);
    const auto [s0, s1] = geometry::curve_range_tuple(*in_space);
    EXPECT_LT(core::distance(geometry::curve_subs(*in_space, s0), front), 1e-9);
    EXPECT_LT(core::distance(geometry::curve_subs(*in_space, s1), back), 1e-9);
    double farthest = 0.0;
    for (int k = 0; k <= 256; ++k) farthest = std::max(farthest, c.led.off(geometry::curve_subs(*in_space, s0 + (s1 - s0) * k / 256.0)));
    // The writer's tolerance for a curve of this size: 1e-9 of its extent
    // plus one.
    EXPECT_LT(farthest, 4e-9);
  }
}

// The multiplicities of the first spline written after the edge's PCURVE.
std::vector<int> pcurve_multiplicities(const std::string& text) {
  const auto pcurve = text.find("PCURVE(");
  if (pcurve == std::string::npos) return {};
  const auto spline = text.find("B_SPLINE_CURVE_WITH_KNOTS(", pcurve);
  if (spline == std::string::npos) return {};
  const auto open = text.find(".U., .U., (", spline);
  if (open == std::string::npos) return {};
  std::vector<int> out;
  std::size_t at = open + 11;
  while (at < text.size() && text[at] != ')') {
    std::size_t used = 0;
    out.push_back(std::stoi(text.substr(at), &used));
    at += used;
    while (at < text.size() && (text[at] == ',' || text[at] == ' ')) ++at;
  }
  return out;
}

// A cylinder of radius 5 held as a net: its profile a line of degree one
// along u, each row the rational circle of four quarter arcs along v (whose
// parameter runs along each arc by the tangent of the half angle).
StepChart revolved_net() {
  const geometry::NurbsCurve circle = geometry::nurbs_unit_circle();
  std::vector<std::vector<core::Vector4>> rows;
  for (const double z : {0.0, 10.0}) {
    std::vector<core::Vector4>& row = rows.emplace_back();
    for (const core::Vector4& h : circle.control_points) row.push_back({5.0 * h.x, 5.0 * h.y, z * h.w, h.w});
  }
  StepChart c;
  c.kind = StepChart::Kind::Net;
  c.net = std::make_shared<const geometry::Surface>(geometry::Surface{geometry::NurbsSurface{
      {geometry::KnotVec{{0.0, 0.0, 1.0, 1.0}}, circle.knot_vec}, std::move(rows)}});
  return c;
}

// A circle along such a net's rim is fitted between the arcs' ends, where
// its parameters' curvature jumps: the written curve is joined there (a knot
// of the fit's degree), with far fewer points than one piece through the
// jumps took (near 200); arcs crossing no arc's end, or ending on one, fit
// in one piece.
TEST(StepEdgeFormPcurve, ACircleOnARevolvedNetIsFittedBetweenTheArcsEnds) {
  const StepChart c = revolved_net();
  struct Case {
    double from;
    double to;
    int joins;
  };
  const Case cases[] = {{0.0, 2.0 * kPi, 3}, {0.3, 3.5, 2}, {2.0, 2.9, 0}, {0.0, 0.5 * kPi, 0}, {3.5, 0.3, 2}};
  for (const auto& [from, to, joins] : cases) {
    SCOPED_TRACE(testing::Message() << "arc from " << from << " to " << to);
    const geometry::Curve curve{
        geometry::conic_arc_nurbs(Point3{0.0, 0.0, 10.0}, Vector3{5.0, 0.0, 0.0}, Vector3{0.0, 5.0, 0.0}, from, to)};
    const std::vector<int> m = pcurve_multiplicities(written(curve, c, std::nullopt));
    ASSERT_GE(m.size(), 2U);
    EXPECT_EQ(m.front(), 8);
    EXPECT_EQ(m.back(), 8);
    int points = -8;
    for (const int k : m) points += k;
    EXPECT_EQ(std::ranges::count(m, 7), joins);
    EXPECT_LE(points, 20 * (joins + 1));
  }
}

}  // namespace
}  // namespace lv::io
