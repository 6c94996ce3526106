#include "kernel/meshing/integration_charts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/tests/body_fixtures.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {
namespace {

using core::Point3;
using core::Vector4;

geometry::KnotVec patch_knots(std::vector<double> k) { return geometry::KnotVec{std::move(k)}; }

// Rational patches no closed-form chart serves, quadratic across and linear
// along: a bent sheet, and a fan whose row at u = 0 collapses to one point
// (a pole line of constant u, so its chart runs on exchanged parameters).
geometry::Surface rational_chart_patch(bool fan) {
  const std::array<std::array<double, 4>, 3> low{{{0, 0, 0, 1}, {2, 1, 3, 0.6}, {4, 0, 0, 1}}};
  const std::array<std::array<double, 4>, 3> high{{{0, 5, 1, 1}, {2, 6, 4, 0.8}, {4, 5, 1, 1}}};
  std::vector<std::vector<Vector4>> net(2);
  for (std::size_t j = 0; j < 3; ++j) {
    const auto& a = fan ? std::array<double, 4>{1, 2, 5, low[j][3]} : low[j];
    const auto& b = high[j];
    net[0].push_back({a[0] * a[3], a[1] * a[3], a[2] * a[3], a[3]});
    net[1].push_back({b[0] * b[3], b[1] * b[3], b[2] * b[3], b[3]});
  }
  return geometry::NurbsSurface{{patch_knots({0, 0, 1, 1}), patch_knots({0, 0, 0, 1, 1, 1})}, net};
}

std::uint64_t parameter_bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A chart handed the surface's partials at the parameters where a point was
// found starts its search on them: the same parameters, bit for bit, as the
// search that evaluates them itself, on plain and on exchanged parameters.
TEST(IntegrationCharts, SearchFromKnownPartialsGivesTheSameParameters) {
  for (const bool fan : {false, true}) {
    SCOPED_TRACE(fan ? "fan" : "sheet");
    const geometry::Surface surface = rational_chart_patch(fan);
    const auto with = integration_chart(surface);
    const auto without = integration_chart(surface);
    ASSERT_TRUE(with && without);
    for (const auto& [u, v] : std::vector<std::pair<double, double>>{{0.3, 0.2}, {0.71, 0.55}, {0.05, 0.9}}) {
      SCOPED_TRACE(::testing::Message() << "u=" << u << " v=" << v);
      // The point a little off the parameters, as an intersection point's
      // midpoint between its two surfaces is.
      const Point3 p = geometry::surface_subs(surface, u + 1e-9, v - 2e-9);
      const geometry::SurfaceFirstDerivatives d = geometry::surface_first_ders(surface, u, v);
      const auto a = with->invert_near(p, std::nullopt, {u, v}, &d);
      const auto b = without->invert_near(p, std::nullopt, {u, v}, nullptr);
      ASSERT_TRUE(a && b);
      EXPECT_EQ(parameter_bits(a->uv.x), parameter_bits(b->uv.x));
      EXPECT_EQ(parameter_bits(a->uv.y), parameter_bits(b->uv.y));
      EXPECT_EQ(a->pole, b->pole);
      EXPECT_LT(core::distance(geometry::surface_subs(surface, fan ? a->uv.y : a->uv.x, fan ? a->uv.x : a->uv.y), p),
                1e-12);
    }
  }
}

// A rational tube no closed-form chart serves: unit circles scaled and
// moved ring by ring (centres off one axis), quadratic across the rings and
// closed round them, so that its chart repeats along the circles' parameter.
geometry::Surface rational_tube() {
  const geometry::NurbsCurve circle = geometry::nurbs_unit_circle();
  const std::array<std::array<double, 4>, 3> rings{{{0, 0, 0, 2}, {1, 0, 3, 3}, {0, 1, 5, 2}}};
  std::vector<std::vector<Vector4>> net;
  for (const auto& [x, y, z, r] : rings) {
    std::vector<Vector4> row;
    for (const Vector4& h : circle.control_points) row.push_back({h.x * r + x * h.w, h.y * r + y * h.w, z * h.w, h.w});
    net.push_back(std::move(row));
  }
  return geometry::NurbsSurface{{patch_knots({0, 0, 0, 1, 1, 1}), circle.knot_vec}, net};
}

// A spline chart's sample at parameters inside its period is the surface's
// own evaluation there, bit for bit (the wrap into the period once moved
// such a parameter by a unit in the last place), and a point standing where
// the surface's known partials put it is answered at those parameters,
// bit for bit, on plain, exchanged and repeating parameters.
TEST(IntegrationCharts, KnownParametersInThePeriodAreKeptAsTheyAre) {
  struct Case {
    const char* name;
    geometry::Surface surface;
    bool repeats;
  };
  const Case cases[] = {{"sheet", rational_chart_patch(false), false},
                        {"fan", rational_chart_patch(true), false},
                        {"tube", rational_tube(), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chart = integration_chart(c.surface);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->u_period > 0.0 || chart->v_period > 0.0, c.repeats);
    const bool swapped = chart->surface_sign < 0;
    for (const auto& [u, v] : std::vector<std::pair<double, double>>{
             {0.3, 0.2}, {0.71, 0.99992541138161106}, {0.05, 0.9}, {0.999, 0.12552137776233369}}) {
      SCOPED_TRACE(::testing::Message() << "u=" << u << " v=" << v);
      const geometry::SurfaceFirstDerivatives d = geometry::surface_first_ders(c.surface, u, v);
      const core::Point2 x = swapped ? core::Point2{v, u} : core::Point2{u, v};
      const ChartSample sample = chart->sample(x.x, x.y);
      EXPECT_EQ(parameter_bits(sample.point.x), parameter_bits(d.point.x));
      EXPECT_EQ(parameter_bits(sample.point.y), parameter_bits(d.point.y));
      EXPECT_EQ(parameter_bits(sample.point.z), parameter_bits(d.point.z));
      const auto at = integration_chart(c.surface)->invert_near(d.point, std::nullopt, {u, v}, &d);
      ASSERT_TRUE(at);
      EXPECT_EQ(parameter_bits(at->uv.x), parameter_bits(x.x));
      EXPECT_EQ(parameter_bits(at->uv.y), parameter_bits(x.y));
    }
  }
}

// A rational cone r 6 h 10 as a net: the rim circle's row and a row that
// collapses to the apex with the circle's weights, as a converted cone is
// written. Its chart runs on exchanged parameters with a pole at the apex.
geometry::Surface rational_cone() {
  const geometry::NurbsCurve circle = geometry::nurbs_unit_circle();
  std::vector<Vector4> rim;
  std::vector<Vector4> apex;
  for (const Vector4& h : circle.control_points) {
    rim.push_back({h.x * 6.0, h.y * 6.0, 0.0, h.w});
    apex.push_back({0.0, 0.0, 10.0 * h.w, h.w});
  }
  return geometry::NurbsSurface{{patch_knots({0, 0, 1, 1}), circle.knot_vec}, {rim, apex}};
}

// A point near a pole, searched from a hint on the pole (where u is only
// the hint's), is found where it stands: on the pole the u partial is
// rounding alone, and a Newton step that took it for a partial sent u a
// trillion off, where the point could only be found to the units in the
// last place of so large a parameter.
TEST(IntegrationCharts, ASearchFromAPoleStepsAlongVThere) {
  const geometry::Surface cone = rational_cone();
  const auto chart = integration_chart(cone);
  ASSERT_TRUE(chart);
  ASSERT_TRUE(chart->high_pole.has_value());
  const double pole = *chart->high_pole;
  for (const double hint_u : {0.05, 0.3127, 0.5, 0.81, 0.999}) {
    for (const auto& [u, depth] : std::vector<std::pair<double, double>>{{0.37, 0.995}, {0.5, 0.9999}, {0.9, 0.98}}) {
      SCOPED_TRACE(::testing::Message() << "hint u=" << hint_u << " u=" << u << " depth=" << depth);
      const Point3 p = chart->sample(u, depth * pole).point;
      const auto at = chart->invert(p, core::Point2{hint_u, pole});
      ASSERT_TRUE(at);
      EXPECT_LE(core::distance(chart->sample(at->uv.x, at->uv.y).point, p), 1e-12 * chart->size);
      EXPECT_NEAR(std::remainder(at->uv.x - u, chart->u_period), 0.0, 1e-9);
    }
  }
}

// The one-pass point and derivative of a NURBS curve are those of its
// separate evaluations and of the evaluation with the second derivative,
// bitwise: a rational arc, a rational cubic with inner knots and a
// polygon, at knots, at the ends and between.
TEST(IntegrationCharts, CurvePointAndDerivativeInOnePass) {
  struct Case {
    const char* name;
    geometry::NurbsCurve curve;
  };
  const Case cases[] = {
      {"arc", geometry::nurbs_circle_arc(0.3, 2.1)},
      {"rational cubic",
       geometry::NurbsCurve{patch_knots({0, 0, 0, 0, 0.4, 0.7, 1, 1, 1, 1}),
                            {{0, 0, 0, 1}, {0.5, 1.0, 0.25, 0.5}, {2, 1.5, 1, 1}, {2.4, 0.6, 1.6, 0.8},
                             {4, 0, 0.5, 1}, {2.5, -0.5, 0, 0.5}}}},
      {"polygon", geometry::NurbsCurve{patch_knots({0, 0, 1, 2, 2}), {{0, 0, 0, 1}, {1, 2, 3, 1}, {4, 1, 0, 1}}}},
  };
  for (const Case& c : cases) {
    const double t0 = c.curve.knot_vec.front();
    const double t1 = c.curve.knot_vec.back();
    for (int i = 0; i <= 20; ++i) {
      const double t = t0 + (t1 - t0) * i / 20.0;
      SCOPED_TRACE(::testing::Message() << c.name << " t=" << t);
      const auto [point, der] = geometry::curve_point_and_der_of(c.curve, t);
      const Point3 p = geometry::nurbs_curve_subs(c.curve, t);
      const core::Vector3 v = geometry::nurbs_curve_der(c.curve, t);
      const auto all = geometry::nurbs_curve_ders2(c.curve, t);
      for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(parameter_bits(point[k]), parameter_bits(p[k]));
        EXPECT_EQ(parameter_bits(der[k]), parameter_bits(v[k]));
        EXPECT_EQ(parameter_bits(point[k]), parameter_bits(all.point[k]));
        EXPECT_EQ(parameter_bits(der[k]), parameter_bits(all.der[k]));
      }
    }
  }
}

// A surface for every kind of chart: spline charts on plain and exchanged
// parameters, an extrusion, planes, and revolutions of lines and circles.
std::vector<std::pair<std::string, geometry::Surface>> chart_surfaces() {
  std::vector<std::pair<std::string, geometry::Surface>> surfaces{
      {"sheet", rational_chart_patch(false)}, {"fan", rational_chart_patch(true)}};
  // The straight extrusion of a parabola along z.
  std::vector<std::vector<Vector4>> net;
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{0, 0}, {1, 2}, {2, 0}}) {
    net.push_back({{x, y, 0, 1}, {x, y, 3, 1}});
  }
  surfaces.emplace_back("extrusion",
                        geometry::NurbsSurface{{patch_knots({0, 0, 0, 1, 1, 1}), patch_knots({0, 0, 1, 1})}, net});
  const std::pair<const char*, topology::Shell> shells[] = {
      {"cylinder", testing::cylinder_shell(2, 3)}, {"sphere", testing::sphere_shell(1.5)},
      {"cone", testing::cone_shell(2, 4)},         {"torus", testing::torus_shell(3, 1)},
      {"pillow", testing::pillow_shell(4, 1, 0.5)}};
  for (const auto& [name, shell] : shells) {
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
      surfaces.emplace_back(std::string(name) + " face " + std::to_string(f), shell.faces[f].surface());
    }
  }
  return surfaces;
}

// A copy of a chart answers as a chart made afresh from the surface, bit
// for bit, on every kind of chart: its ranges, periods, poles and sign, its
// samples, inversions, rates and integrals along u.
TEST(IntegrationCharts, CopyAnswersAsTheChartMadeAfresh) {
  const auto surfaces = chart_surfaces();
  const auto same = [](double a, double b) { return parameter_bits(a) == parameter_bits(b); };
  const auto same_sums = [&](const SurfaceIntegrals& a, const SurfaceIntegrals& b) {
    return same(a.volume, b.volume) && same(a.area, b.area) && same(a.moment.x, b.moment.x) &&
           same(a.moment.y, b.moment.y) && same(a.moment.z, b.moment.z);
  };
  const Point3 reference{0.25, -0.5, 0.75};
  for (const auto& [name, surface] : surfaces) {
    SCOPED_TRACE(name);
    const auto original = integration_chart(surface);
    const auto fresh = integration_chart(surface);
    ASSERT_TRUE(original && fresh);
    // The original has evaluated before it is copied.
    (void)original->sample(0.5 * (original->v_low + original->v_high), original->v_low);
    const std::unique_ptr<IntegrationChart> copy = original->clone();
    EXPECT_TRUE(same(copy->u_period, fresh->u_period) && same(copy->v_period, fresh->v_period));
    EXPECT_EQ(copy->low_pole, fresh->low_pole);
    EXPECT_EQ(copy->high_pole, fresh->high_pole);
    EXPECT_TRUE(same(copy->v_low, fresh->v_low) && same(copy->v_high, fresh->v_high));
    EXPECT_EQ(copy->surface_sign, fresh->surface_sign);
    EXPECT_EQ(copy->sign_known, fresh->sign_known);
    EXPECT_TRUE(same(copy->size, fresh->size) && same(copy->u_scale, fresh->u_scale) &&
                same(copy->v_scale, fresh->v_scale));
    for (const double fu : {0.2, 0.6}) {
      for (const double fv : {0.3, 0.8}) {
        const double u = fu * copy->u_scale;
        const double v = copy->v_low + fv * (copy->v_high - copy->v_low);
        SCOPED_TRACE(::testing::Message() << "u=" << u << " v=" << v);
        const ChartSample a = copy->sample(u, v);
        const ChartSample b = fresh->sample(u, v);
        EXPECT_TRUE(same(a.point.x, b.point.x) && same(a.point.y, b.point.y) && same(a.point.z, b.point.z));
        EXPECT_TRUE(same(a.dv.x, b.dv.x) && same(a.du.y, b.du.y));
        const auto ia = copy->invert(a.point, std::nullopt);
        const auto ib = fresh->invert(b.point, std::nullopt);
        ASSERT_EQ(ia.has_value(), ib.has_value());
        if (ia) { EXPECT_TRUE(same(ia->uv.x, ib->uv.x) && same(ia->uv.y, ib->uv.y) && ia->pole == ib->pole); }
        const core::Vector3 tangent{0.3, -0.2, 0.9};
        EXPECT_TRUE(same(copy->v_rate({u, v}, tangent), fresh->v_rate({u, v}, tangent)));
        EXPECT_TRUE(same_sums(copy->inner(u, v, reference), fresh->inner(u, v, reference)));
        if (copy->u_period > 0.0) { EXPECT_TRUE(same_sums(copy->period(v, reference), fresh->period(v, reference))); }
      }
    }
    EXPECT_EQ(copy->v_breaks(copy->v_low, copy->v_high), fresh->v_breaks(fresh->v_low, fresh->v_high));
  }
}

// The rate that keeps the angle's sine and cosine (and a curved profile's
// meridian point), and the integrals that take them, give the bits of the
// rate and the integrals on their own, on a chart that kept nothing, on
// every kind of chart (the charts about an axis keep them, the others
// nothing), at angles across the periods and beyond them.
TEST(IntegrationCharts, KeptAngleGivesTheSameRateAndIntegrals) {
  const Point3 reference{-0.75, 0.5, 1.25};
  const core::Vector3 tangent{0.6, 0.3, -0.7};
  std::size_t kept = 0;
  std::size_t kept_meridians = 0;
  for (const auto& [name, surface] : chart_surfaces()) {
    SCOPED_TRACE(name);
    const auto chart = integration_chart(surface);
    ASSERT_TRUE(chart);
    for (const double u : {-7.0, -0.4, 0.0, 0.3, 1.5707963267948966, 3.9, 6.5}) {
      for (const double fv : {0.1, 0.55, 0.9}) {
        const double v = chart->v_low + fv * (chart->v_high - chart->v_low);
        SCOPED_TRACE(::testing::Message() << "u=" << u << " v=" << v);
        AngleTrig trig;
        const double rate = chart->v_rate({u, v}, tangent, trig);
        kept += trig.known ? 1 : 0;
        kept_meridians += trig.meridian_known ? 1 : 0;
        EXPECT_EQ(parameter_bits(rate), parameter_bits(chart->v_rate({u, v}, tangent)));
        const SurfaceIntegrals b = integration_chart(surface)->inner(u, v, reference);
        const SurfaceIntegrals a = chart->inner(u, v, reference, trig);
        EXPECT_EQ(parameter_bits(a.volume), parameter_bits(b.volume));
        EXPECT_EQ(parameter_bits(a.area), parameter_bits(b.area));
        for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(parameter_bits(a.moment[k]), parameter_bits(b.moment[k]));
      }
    }
  }
  // The charts about an axis kept their angles, those with a curved
  // profile their meridians too.
  EXPECT_GT(kept, 0u);
  EXPECT_GT(kept_meridians, 0u);
}


// What a chart keeps of its last answers never shows in the next one: a
// chart asked a run of questions that share or change their v (a zero of
// either sign among them), their angle and their reference point answers
// each as a chart made afresh for that question alone, bit for bit, on
// every kind of chart.
TEST(IntegrationCharts, AnswersDoNotDependOnTheQuestionsBefore) {
  const Point3 near{0.25, -0.5, 0.75};
  const Point3 far{-3.0, 2.0, 1.5};
  const auto same_sums = [](const SurfaceIntegrals& a, const SurfaceIntegrals& b) {
    return parameter_bits(a.volume) == parameter_bits(b.volume) && parameter_bits(a.area) == parameter_bits(b.area) &&
           parameter_bits(a.moment.x) == parameter_bits(b.moment.x) &&
           parameter_bits(a.moment.y) == parameter_bits(b.moment.y) &&
           parameter_bits(a.moment.z) == parameter_bits(b.moment.z);
  };
  for (const auto& [name, surface] : chart_surfaces()) {
    SCOPED_TRACE(name);
    const auto asked = integration_chart(surface);
    ASSERT_TRUE(asked);
    const double v_mid = 0.5 * (asked->v_low + asked->v_high);
    const double v_other = asked->v_low + 0.8 * (asked->v_high - asked->v_low);
    struct Question {
      double u;
      double v;
      const Point3* reference;
      bool whole_period;
    };
    const Question questions[] = {
        {0.3, v_mid, &near, false},    {1.1, v_mid, &near, false},    {1.1, v_mid, &far, false},
        {0.3, v_mid, &near, false},    {1.1, v_other, &near, false},  {1.1, v_mid, &near, true},
        {2.0, v_mid, &far, true},      {2.0, v_mid, &near, false},    {0.7, 0.0, &near, false},
        {0.7, -0.0, &near, false},     {0.7, 0.0, &near, true},       {0.7, -0.0, &near, true},
    };
    for (const Question& q : questions) {
      SCOPED_TRACE(::testing::Message() << "u=" << q.u << " v=" << q.v << " far=" << (q.reference == &far)
                                        << " period=" << q.whole_period);
      if (q.whole_period && !(asked->u_period > 0.0)) continue;
      const auto fresh = integration_chart(surface);
      const SurfaceIntegrals a = q.whole_period ? asked->period(q.v, *q.reference) : asked->inner(q.u, q.v, *q.reference);
      const SurfaceIntegrals b = q.whole_period ? fresh->period(q.v, *q.reference) : fresh->inner(q.u, q.v, *q.reference);
      EXPECT_TRUE(same_sums(a, b));
    }
  }
}


// The quarter of a turned circle that a torus is made of: a face of it
// whose edge runs a hair into the next quarter (where two of its faces meet,
// a Boolean's intersection edge does) is found on the meridian's
// continuation, on its circle, not refused as off the surface (the whole
// face was measured on its mesh then, 1e-5 off). An end that is a pole
// stops there, and a point well past the end is still refused.
TEST(IntegrationCharts, AnOpenMeridianGoesOnALittlePastItsEnds) {
  const double big = 5.0;
  const double small = 2.0;
  // The meridian from the outer equator (angle 0) up to the top (pi / 2),
  // in the plane y = 0 about the z axis.
  const geometry::Curve quarter = testing::arc({big, 0, 0}, {1, 0, 0}, {0, 0, 1}, small, 0.0, 0.5 * std::numbers::pi);
  const geometry::Surface torus = geometry::RevolutionSurface{
      geometry::RevolvedCurve{quarter, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  auto chart = integration_chart(torus);
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->v_period, 0.0);
  const auto on_tube = [&](double angle, double turn) {
    const double rho = big + small * std::cos(angle);
    return Point3{rho * std::cos(turn), rho * std::sin(turn), small * std::sin(angle)};
  };
  struct Case {
    double angle;  // about the tube, from the outer equator
    bool found;
  };
  // 1e-4 and 1e-3 of the quarter below its start and past its end; 0.1 of
  // it past the end.
  const double q = 0.5 * std::numbers::pi;
  for (const Case c : {Case{-1e-4 * q, true}, Case{-1e-3 * q, true}, Case{q * (1 + 1e-3), true},
                       Case{0.3 * q, true}, Case{-0.1 * q, false}}) {
    SCOPED_TRACE(c.angle);
    const Point3 p = on_tube(c.angle, 0.4);
    const auto at = chart->invert(p, std::nullopt);
    ASSERT_EQ(at.has_value(), c.found);
    if (!at) continue;
    const ChartSample sample = chart->sample(at->uv.x, at->uv.y);
    EXPECT_LT(core::distance(sample.point, p), 1e-12);
  }
  // A sphere's meridian from pole to pole: a point stays on its own side of
  // a pole.
  const geometry::Curve half = testing::arc({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, small, -q, q);
  const geometry::Surface ball = geometry::RevolutionSurface{
      geometry::RevolvedCurve{half, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  auto sphere_chart = integration_chart(ball);
  ASSERT_TRUE(sphere_chart);
  ASSERT_TRUE(sphere_chart->high_pole);
  const auto near_pole = sphere_chart->invert({1e-3, 0, std::sqrt(small * small - 1e-6)}, std::nullopt);
  ASSERT_TRUE(near_pole);
  EXPECT_LE(near_pole->uv.y, *sphere_chart->high_pole);
}

// A point met without a hint is placed on a circular meridian from its
// angle about the circle (the closed form of a circular arc), on any other
// meridian from the samples; either way at the parameters it stands at.
// Meridians of a turned circle in each quarter, the whole circle, one in
// the half-plane facing away from the first axis, one on a surface placed
// by a scaled turn far from the origin, an arc in a plane that misses the
// axis and one that crosses the axis (neither has the closed form).
TEST(IntegrationCharts, APointWithoutAHintIsPlacedWhereItStands) {
  const double q = 0.5 * std::numbers::pi;
  const core::Vector3 ex{1, 0, 0};
  const core::Vector3 ez{0, 0, 1};
  core::Matrix4 placed = core::Matrix4::identity();
  placed.x = {0.0, 2.0, 0.0, 0.0};
  placed.y = {-2.0, 0.0, 0.0, 0.0};
  placed.z = {0.0, 0.0, 2.0, 0.0};
  placed.w = {30.0, -20.0, 10.0, 1.0};
  struct Case {
    const char* name;
    geometry::Curve meridian;
    core::Matrix4 transform;
  };
  const Case cases[] = {
      {"first quarter", testing::arc({5, 0, 0}, ex, ez, 2.0, 0.0, q), core::Matrix4::identity()},
      {"second quarter", testing::arc({5, 0, 0}, ex, ez, 2.0, q, 2 * q), core::Matrix4::identity()},
      {"third quarter", testing::arc({5, 0, 0}, ex, ez, 2.0, 2 * q, 3 * q), core::Matrix4::identity()},
      {"fourth quarter", testing::arc({5, 0, 0}, ex, ez, 2.0, 3 * q, 4 * q), core::Matrix4::identity()},
      {"whole circle", testing::arc({5, 0, 0}, ex, ez, 2.0, 0.0, 4 * q), core::Matrix4::identity()},
      {"facing away", testing::arc({-4, 0, 1}, ex * -1.0, ez, 1.5, 0.3, 2.5), core::Matrix4::identity()},
      {"placed far", testing::arc({5, 0, 0}, ex, ez, 2.0, 0.2, 1.4), placed},
      {"off the axis plane", testing::arc({5, 1, 0}, ex, ez, 2.0, 0.0, q), core::Matrix4::identity()},
      {"across the axis", testing::arc({1, 0, 0}, ex, ez, 2.0, 0.5, 2.5), core::Matrix4::identity()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const geometry::Surface surface = geometry::RevolutionSurface{
        geometry::RevolvedCurve{c.meridian, geometry::Revolution{{0, 0, 0}, ez}}, c.transform};
    auto chart = integration_chart(surface);
    ASSERT_TRUE(chart);
    const double range = chart->v_high - chart->v_low;
    for (const double share : {0.0, 0.13, 0.5, 0.77, 1.0}) {
      for (const double turn : {0.4, 2.9}) {
        SCOPED_TRACE(::testing::Message() << "share=" << share << " turn=" << turn);
        const double v = chart->v_low + share * range;
        const Point3 p = chart->sample(turn, v).point;
        const auto at = chart->invert(p, std::nullopt);
        ASSERT_TRUE(at);
        EXPECT_LE(core::distance(chart->sample(at->uv.x, at->uv.y).point, p), 1e-12 * chart->size);
        const double dv = chart->v_period > 0.0 ? std::remainder(at->uv.y - v, chart->v_period) : at->uv.y - v;
        EXPECT_LE(std::fabs(dv), 1e-12 * range);
      }
    }
  }
}

// Piece sums kept from one question to the next give each sum's bits as
// integrate_pieces gives them, whatever the order of the questions: b
// between breaks, at a break, at a or at c, asked again and asked lower
// after higher, over breaks partly outside the range, none, or repeated,
// and an empty range.
TEST(IntegrationCharts, KeptPieceSumsGiveTheSumsAsIntegratedAfresh) {
  const auto f = [](double x) {
    return SurfaceIntegrals{std::sin(3.0 * x) + 2.0, std::exp(-x), {x * x, std::cos(x), 1.0 / (2.0 + x)}};
  };
  struct Case {
    double a, c;
    std::vector<double> breaks;
    std::vector<double> asked;
  };
  const std::vector<Case> cases{
      {0.0, 4.0, {1.0, 2.0, 3.0}, {1.3, 2.0, 3.7, 0.2, 4.0, 0.0, 1.3}},
      {0.5, 2.5, {-1.0, 0.5, 1.5, 2.5, 9.0}, {2.5, 0.7, 1.5, 0.5}},
      {0.0, 1.0, {}, {0.3, 1.0, 0.0}},
      {0.0, 3.0, {1.0, 1.0, 2.0}, {1.0, 1.5, 2.9}},
      {1.0, 1.0, {0.5}, {1.0}},
  };
  const auto bits = [](const SurfaceIntegrals& s) {
    return std::array<std::uint64_t, 5>{parameter_bits(s.volume), parameter_bits(s.area), parameter_bits(s.moment.x),
                                        parameter_bits(s.moment.y), parameter_bits(s.moment.z)};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " to " + std::to_string(c.c));
    PieceSums sums(c.a, c.c, c.breaks, 7);
    for (std::size_t i = 0; i < c.asked.size(); ++i) {
      const double b = c.asked[i];
      SCOPED_TRACE(std::to_string(b));
      EXPECT_EQ(bits(sums.to(b, f)), bits(integrate_pieces(c.a, b, c.breaks, 7, f)));
      if (i == 1) {
        EXPECT_EQ(bits(sums.through(f)), bits(integrate_pieces(c.a, c.c, c.breaks, 7, f)));
      }
    }
    EXPECT_EQ(bits(sums.through(f)), bits(integrate_pieces(c.a, c.c, c.breaks, 7, f)));
  }
}

// Meridians that start and end at rest (their first two and last two
// control points coincide, or all but coincide), turned about the z axis:
// on a net of the turn, whose u partial vanishes along its rows at the
// meridian's ends, and on the surface of revolution itself. A point of the
// bottom or top circle, or of the meridian next to either, searched from a
// point of that circle (the boundary's point before it) is found where it
// stands, on the meridian's own side of its end: a Newton step from where
// the partial all but vanishes ran a whole range off, and one from where
// it vanishes had none to take.
TEST(IntegrationCharts, APointNextToWhereTheMeridianRestsIsFoundWhereItStands) {
  const auto meridian = [](double apart) {
    const std::vector<Point3> points{{1, 0, 0}, {1 + apart, 0, apart}, {1.25, 0, 0.5}, {1 + apart, 0, 1 - apart},
                                     {1, 0, 1}};
    std::vector<Vector4> homogeneous;
    for (const Point3& q : points) homogeneous.push_back({q.x, q.y, q.z, 1.0});
    return geometry::NurbsCurve{patch_knots({0, 0, 0, 0, 0.5, 1, 1, 1, 1}), homogeneous};
  };
  struct Case {
    const char* name;
    geometry::Surface surface;
    geometry::Curve profile;
  };
  std::vector<Case> cases;
  for (const double apart : {0.0, 4e-7}) {
    const auto net = geometry::revolved_nurbs_net(meridian(apart), {0, 0, 0}, {0, 0, 1});
    ASSERT_TRUE(net);
    const geometry::Curve profile{meridian(apart)};
    cases.push_back({apart == 0.0 ? "net, at rest" : "net, all but at rest", *net, profile});
    cases.push_back({apart == 0.0 ? "turned, at rest" : "turned, all but at rest",
                     geometry::RevolutionSurface{
                         geometry::RevolvedCurve{profile, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}},
                     profile});
  }
  for (const Case& c : cases) {
    const geometry::Curve& profile = c.profile;
    SCOPED_TRACE(c.name);
    auto chart = integration_chart(c.surface);
    ASSERT_TRUE(chart);
    const auto placed = [&](const Point3& q, std::optional<core::Point2> hint) {
      const auto at = chart->invert(q, hint);
      if (!at) return std::optional<core::Point2>{};
      EXPECT_LE(core::distance(chart->sample(at->uv.x, at->uv.y).point, q), 1e-9 * chart->size);
      return std::optional<core::Point2>{at->uv};
    };
    for (const double t : {0.0, 1e-3, 0.02, 0.98, 0.999, 1.0}) {
      // The meridian's point at t turned by 0.3 rad, after the point of its
      // circle turned by 0.25.
      const Point3 m = geometry::curve_subs(profile, t < 0.5 ? 0.0 : 1.0);
      const Point3 before{m.x * std::cos(0.25), m.x * std::sin(0.25), m.z};
      const auto hint = placed(before, std::nullopt);
      ASSERT_TRUE(hint);
      const Point3 q0 = geometry::curve_subs(profile, t);
      const Point3 q{q0.x * std::cos(0.3), q0.x * std::sin(0.3), q0.z};
      SCOPED_TRACE(::testing::Message() << "t=" << t);
      EXPECT_TRUE(placed(q, hint));
    }
  }
}

// A search started from a profile parameter past the end where the
// meridian rests (a hint or a surface parameter a little outside the
// profile's range) answers inside the range: at the end for a point of the
// end circle, beside it for a point next to it, which a search that stood
// outside found nowhere (its nudge off the rest point came back to the end
// from either side).
TEST(IntegrationCharts, ASearchFromPastARestEndAnswersInsideTheRange) {
  const std::vector<Vector4> rest{{1, 0, 0, 1}, {1, 0, 0, 1}, {1.25, 0, 0.5, 1}, {1, 0, 1, 1}, {1, 0, 1, 1}};
  const geometry::Curve profile{geometry::NurbsCurve{patch_knots({0, 0, 0, 0, 0.5, 1, 1, 1, 1}), rest}};
  const geometry::Surface turned =
      geometry::RevolutionSurface{geometry::RevolvedCurve{profile, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}}};
  auto chart = integration_chart(turned);
  ASSERT_TRUE(chart);
  ASSERT_EQ(chart->v_period, 0.0);
  struct Case {
    double t;     // of the point on the meridian
    double from;  // the profile parameter the search starts at
  };
  for (const Case c : {Case{0.0, -0.01}, Case{1e-3, -0.01}, Case{0.0, -1e-9}, Case{1.0, 1.01}, Case{0.999, 1.01},
                       Case{0.02, -0.005}}) {
    SCOPED_TRACE(::testing::Message() << "t=" << c.t << " from=" << c.from);
    const Point3 m = geometry::curve_subs(profile, c.t);
    const Point3 q{m.x * std::cos(0.3), m.x * std::sin(0.3), m.z};
    const auto at = chart->invert(q, core::Point2{0.3, c.from});
    ASSERT_TRUE(at);
    EXPECT_GE(at->uv.y, chart->v_low);
    EXPECT_LE(at->uv.y, chart->v_high);
    EXPECT_LE(core::distance(chart->sample(at->uv.x, at->uv.y).point, q), 1e-9 * chart->size);
    EXPECT_NEAR(at->uv.y, c.t, 1e-6);
  }
}

// A sheet bent along most of an ellipse and lofted to a smaller one moved
// aside: a rational net no closed-form chart serves, curved enough across
// that a Newton step from one side of it overshoots the far side.
geometry::Surface bent_sheet() {
  const geometry::NurbsCurve arc = geometry::nurbs_circle_arc(0.0, 6.0);
  std::vector<std::vector<Vector4>> net(2);
  for (const Vector4& h : arc.control_points) {
    net[0].push_back({h.x * 3.0, h.y * 1.2, 0.0, h.w});
    net[1].push_back({h.x * 2.0 + h.w, h.y * 0.8, 4.0 * h.w, h.w});
  }
  return geometry::NurbsSurface{{patch_knots({0, 0, 1, 1}), arc.knot_vec}, net};
}

// The bent sheet of rational_chart_patch starting at rest: its first two
// rows coincide, so that along that side the partial across it vanishes
// and a Newton step from there overshoots.
geometry::Surface resting_sheet() {
  const std::array<std::array<double, 4>, 3> low{{{0, 0, 0, 1}, {2, 1, 3, 0.6}, {4, 0, 0, 1}}};
  const std::array<std::array<double, 4>, 3> high{{{0, 5, 1, 1}, {2, 6, 4, 0.8}, {4, 5, 1, 1}}};
  std::vector<std::vector<Vector4>> net(3);
  for (std::size_t j = 0; j < 3; ++j) {
    const auto& a = low[j];
    const auto& b = high[j];
    net[0].push_back({a[0] * a[3], a[1] * a[3], a[2] * a[3], a[3]});
    net[1].push_back(net[0].back());
    net[2].push_back({b[0] * b[3], b[1] * b[3], b[2] * b[3], b[3]});
  }
  return geometry::NurbsSurface{{patch_knots({0, 0, 0, 1, 1, 1}), patch_knots({0, 0, 0, 1, 1, 1})}, net};
}

// A spline chart's search started past a side of its range that does not
// repeat (a hint or a surface parameter outside it, as a coarse earlier
// step or a projection a hair off leaves it) runs as the search from that
// side, where the start evaluates: the same answer, bit for bit, inside
// the range and on the point. A search that stood outside took the side's
// partials for its own and, where its first step overshot and was halved
// (the resting sheet's starts below v = 0), went on from between the start
// and the range: its answer depended on how far outside it started.
TEST(IntegrationCharts, ASplineSearchFromPastASideRunsAsFromTheSide) {
  struct Case {
    const char* name;
    geometry::Surface surface;
  };
  const Case cases[] = {{"sheet", rational_chart_patch(false)},
                        {"fan", rational_chart_patch(true)},
                        {"bent", bent_sheet()},
                        {"resting", resting_sheet()}};
  struct Start {
    core::Point2 at;    // of the point, in the chart's parameters
    core::Point2 from;  // where the search starts
  };
  const Start starts[] = {
      {{0.02, 0.4}, {-0.05, 0.7}},  {{0.3, 0.01}, {0.45, -0.1}},   {{0.97, 0.6}, {1.08, 0.9}},
      {{0.5, 0.99}, {0.2, 1.15}},   {{0.0, 0.3}, {-1e-9, 0.3}},    {{0.04, 0.03}, {-0.12, -0.08}},
      {{0.35, 0.02}, {0.53, -0.1}}, {{0.02, 0.92}, {-0.01, 1.12}}, {{0.474, 0.021}, {0.034, -0.131}},
      {{0.354, 0.018}, {0.058, -0.396}}, {{0.458, 0.927}, {0.051, 1.173}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto chart = integration_chart(c.surface);
    ASSERT_TRUE(chart);
    ASSERT_EQ(chart->u_period, 0.0);
    ASSERT_EQ(chart->v_period, 0.0);
    ASSERT_EQ(chart->v_low, 0.0);
    ASSERT_EQ(chart->v_high, 1.0);
    for (const Start& s : starts) {
      SCOPED_TRACE(::testing::Message() << "at " << s.at.x << ", " << s.at.y << " from " << s.from.x << ", "
                                        << s.from.y);
      const Point3 p = chart->sample(s.at.x, s.at.y).point;
      const core::Point2 side{std::clamp(s.from.x, 0.0, 1.0), std::clamp(s.from.y, 0.0, 1.0)};
      const auto outside = integration_chart(c.surface)->invert(p, s.from);
      const auto inside = integration_chart(c.surface)->invert(p, side);
      ASSERT_TRUE(outside && inside);
      EXPECT_EQ(parameter_bits(outside->uv.x), parameter_bits(inside->uv.x));
      EXPECT_EQ(parameter_bits(outside->uv.y), parameter_bits(inside->uv.y));
      EXPECT_GE(outside->uv.x, 0.0);
      EXPECT_LE(outside->uv.x, 1.0);
      EXPECT_GE(outside->uv.y, 0.0);
      EXPECT_LE(outside->uv.y, 1.0);
      EXPECT_LE(core::distance(chart->sample(outside->uv.x, outside->uv.y).point, p), 1e-12 * chart->size);
    }
  }
}

// A quadratic net whose first row collapses to one point (a pole line)
// and whose first two rows start at rest where they meet the first column:
// at that corner both of the surface's partials vanish.
geometry::Surface pole_corner_net() {
  const std::vector<std::vector<Vector4>> net{{{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
                                              {{0, 0, 0, 1}, {2, 1, 1, 1}, {4, 0, 0, 1}},
                                              {{0, 5, 1, 1}, {2, 6, 2, 1}, {4, 5, 1, 1}}};
  return geometry::NurbsSurface{{patch_knots({0, 0, 0, 1, 1, 1}), patch_knots({0, 0, 0, 1, 1, 1})}, net};
}

// A search started at a corner where both partials vanish (a boundary
// point after one at that corner), or past it, finds the point where it
// stands, as a search from anywhere else does: there is no step from the
// corner itself, and the search that stopped there found nothing at all.
// The corner's own point is answered at the corner.
TEST(IntegrationCharts, ASearchFromACornerWithoutPartialsGoesOnFromJustInside) {
  const geometry::Surface surface = pole_corner_net();
  const auto chart = integration_chart(surface);
  ASSERT_TRUE(chart);
  ASSERT_TRUE(chart->low_pole.has_value());
  ASSERT_EQ(*chart->low_pole, 0.0);
  const core::Point2 corner{0.0, 0.0};
  const ChartSample at_corner = chart->sample(corner.x, corner.y);
  ASSERT_EQ(core::magnitude(at_corner.du), 0.0);
  ASSERT_EQ(core::magnitude(at_corner.dv), 0.0);
  for (const core::Point2 from : {corner, core::Point2{-0.01, -0.02}}) {
    for (const core::Point2 uv : {core::Point2{0.1, 0.1}, core::Point2{0.3, 0.5}, core::Point2{0.05, 0.9},
                                  core::Point2{0.5, 0.02}, core::Point2{1e-4, 2e-4}, core::Point2{0.0, 0.4},
                                  core::Point2{1e-3, 0.7}, core::Point2{0.0, 0.0}}) {
      SCOPED_TRACE(::testing::Message() << "from " << from.x << ", " << from.y << " to " << uv.x << ", " << uv.y);
      const Point3 p = chart->sample(uv.x, uv.y).point;
      const auto at = integration_chart(surface)->invert(p, from);
      ASSERT_TRUE(at);
      EXPECT_LE(core::distance(chart->sample(at->uv.x, at->uv.y).point, p), 1e-12 * chart->size);
      EXPECT_NEAR(at->uv.y, uv.y, 1e-9);
      if (uv.y != 0.0) EXPECT_NEAR(at->uv.x, uv.x, 1e-9);
    }
  }
}


// A chart about an axis tells the circles that run along its lines: about
// the axis (constant v) on a ball and a ring, and a ball's or ring's own
// meridian circle (constant u); a circle a little off either (centre off
// the axis, plane tilted, radius not the tube's) or a line is none of them.
TEST(IntegrationCharts, CirclesAlongTheLinesOfARevolutionChart) {
  const Point3 c{1, 2, 3};
  const core::Vector3 z{0, 0, 1};
  const double u0 = 0.7;
  const core::Vector3 e{std::cos(u0), std::sin(u0), 0};
  const core::Vector3 x{1, 0, 0};
  const core::Vector3 y{0, 1, 0};
  const geometry::Surface torus = geometry::ToroidalSurface{geometry::Torus{c, 10.0, 3.0}};
  const geometry::Surface ball = geometry::SphericalSurface{geometry::Sphere{c, 7.0}};
  const auto arc = [](Point3 centre, core::Vector3 a1, core::Vector3 a2, double from, double to) {
    return geometry::Curve{geometry::conic_arc_nurbs(centre, a1, a2, from, to)};
  };
  const double b = 0.4;
  const double rho = 10.0 + 3.0 * std::cos(b);
  const Point3 tube_centre = c + e * 10.0;
  struct Case {
    const char* name;
    const geometry::Surface* surface;
    geometry::Curve curve;
    ChartLine line;
  };
  const Case cases[] = {
      {"ring's parallel", &torus, arc(c + z * (3.0 * std::sin(b)), x * rho, y * rho, 0.3, 2.9), ChartLine::constant_v},
      {"ring's meridian", &torus, arc(tube_centre, e * 3.0, z * 3.0, 0.2, 2.5), ChartLine::constant_u},
      {"ring's whole meridian", &torus, arc(tube_centre, e * 3.0, z * 3.0, 0.0, 2.0 * std::numbers::pi),
       ChartLine::constant_u},
      {"tilted tube circle", &torus, arc(tube_centre, e * 3.0, (z + y * 1e-6) * (3.0 / std::hypot(1.0, 1e-6)), 0.2, 2.5),
       ChartLine::none},
      {"ball's meridian", &ball, arc(c, e * 7.0, z * 7.0, -0.5 * std::numbers::pi, 0.5 * std::numbers::pi),
       ChartLine::constant_u},
      {"ball's parallel", &ball, arc(c + z * 2.0, x * std::sqrt(45.0), y * std::sqrt(45.0), -1.0, 1.0),
       ChartLine::constant_v},
      {"parallel off the axis", &ball, arc(c + z * 2.0 + x * 1e-6, x * std::sqrt(45.0), y * std::sqrt(45.0), -1.0, 1.0),
       ChartLine::none},
      {"smaller circle in a meridian plane", &ball, arc(c, e * 6.0, z * 6.0, -1.0, 1.0), ChartLine::none},
      {"line", &ball, geometry::Curve{geometry::Line{c, c + z * 7.0}}, ChartLine::none},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto chart = integration_chart(*k.surface);
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->chart_line(k.curve), k.line);
  }
}

}  // namespace
}  // namespace lv::meshing
