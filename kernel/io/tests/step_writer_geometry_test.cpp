#include "kernel/io/step_writer_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/tests/surface_test_fixtures.hpp"
#include "kernel/io/step_edge_form.hpp"
#include "kernel/io/tests/led_intersections.hpp"
#include "kernel/io/tests/step_scan.hpp"
#include "kernel/topology/tests/every_kind.hpp"

namespace lv::io {
namespace {

using geometry::Curve;
using geometry::Surface;

const core::Point3 kOrigin{0, 0, 0};

Surface revolved(geometry::Curve curve, core::Matrix4 m = core::Matrix4::identity(), bool orientation = true) {
  return geometry::RevolutionSurface{geometry::RevolvedCurve{std::move(curve), {kOrigin, {0, 0, 1}}}, m, orientation};
}

Surface revolved_line(core::Point3 a, core::Point3 b, core::Matrix4 m = core::Matrix4::identity()) {
  return revolved(geometry::Line{a, b}, m);
}

struct Written {
  bool ok = false;
  std::string text;
  std::optional<std::string> error;
};

Written write(const Surface& s, StepId a) {
  Written w;
  StepSink sink(w.text);
  w.ok = step_write_surface(s, a, sink);
  w.error = sink.error();
  return w;
}

Written write(const Curve& c, StepId a) {
  Written w;
  StepSink sink(w.text);
  w.ok = step_write_curve(c, a, sink);
  w.error = sink.error();
  return w;
}

Written write(const geometry::Curve2D& c, StepId a) {
  Written w;
  StepSink sink(w.text);
  w.ok = step_write_curve2d(c, a, sink);
  w.error = sink.error();
  return w;
}

bool text_contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// The group written from `a` defines exactly a .. a + count - 1, in order,
// and refers to nothing outside itself.
void expect_group(const Written& w, StepId a, std::uint64_t count) {
  ASSERT_TRUE(w.ok) << w.error.value_or("") << "\n" << w.text;
  const auto scan = testing::scan_step_text(w.text);
  EXPECT_EQ(scan.defined.size(), count) << w.text;
  EXPECT_TRUE(scan.ids_consecutive_from(a)) << w.text;
  EXPECT_TRUE(scan.dangling().empty()) << w.text;
  EXPECT_TRUE(scan.bad_numbers.empty()) << w.text;
}

TEST(StepWriterGeometry, PlaneAndLine) {
  const Surface plane = geometry::Plane{{1, 2, 3}, {2, 2, 3}, {1, 3, 3}};
  EXPECT_EQ(step_surface_entity_count(plane), 5u);
  EXPECT_EQ(write(plane, 80).text,
            "#80 = PLANE('', #81);\n"
            "#81 = AXIS2_PLACEMENT_3D('', #82, #83, #84);\n"
            "#82 = CARTESIAN_POINT('', (1.0, 2.0, 3.0));\n"
            "#83 = DIRECTION('', (0.0, 0.0, 1.0));\n"
            "#84 = DIRECTION('', (1.0, 0.0, 0.0));\n");
  const Curve line = geometry::Line{{0, 0, 0}, {0, 3, 4}};
  EXPECT_EQ(step_curve_entity_count(line), 4u);
  EXPECT_EQ(write(line, 110).text,
            "#110 = LINE('', #111, #112);\n"
            "#111 = CARTESIAN_POINT('', (0.0, 0.0, 0.0));\n"
            "#112 = VECTOR('', #113, 5.0);\n"
            "#113 = DIRECTION('', (0.0, 0.6, 0.8));\n");
}

TEST(StepWriterGeometry, RevolvedLinesAsCylindersAndCones) {
  // A line at distance 2 parallel to the axis.
  const Surface cylinder = revolved_line({2, 0, 0}, {2, 0, 5});
  EXPECT_EQ(step_surface_entity_count(cylinder), 5u);
  EXPECT_EQ(write(cylinder, 7).text,
            "#7 = CYLINDRICAL_SURFACE('', #8, 2.0);\n"
            "#8 = AXIS2_PLACEMENT_3D('', #9, #10, #11);\n"
            "#9 = CARTESIAN_POINT('', (0.0, 0.0, 0.0));\n"
            "#10 = DIRECTION('', (0.0, 0.0, 1.0));\n"
            "#11 = DIRECTION('', (1.0, 0.0, 0.0));\n");

  // Radius 1 to 3 over an axial length of 2, written either way round: placed
  // at the radius-3 end, the axis the way the radius grows.
  for (const auto& [a, b] : {std::pair<core::Point3, core::Point3>{{1, 0, 0}, {3, 0, 2}},
                             std::pair<core::Point3, core::Point3>{{3, 0, 2}, {1, 0, 0}}}) {
    EXPECT_EQ(write(revolved_line(a, b), 7).text,
              "#7 = CONICAL_SURFACE('', #8, 3.0, 0.7853981633974483);\n"
              "#8 = AXIS2_PLACEMENT_3D('', #9, #10, #11);\n"
              "#9 = CARTESIAN_POINT('', (0.0, 0.0, 2.0));\n"
              "#10 = DIRECTION('', (0.0, 0.0, 1.0));\n"
              "#11 = DIRECTION('', (1.0, 0.0, 0.0));\n");
  }
  // The radius shrinking along the axis turns the cone's axis round.
  const auto shrinking = revolution_as_cone(
      std::get<geometry::RevolutionSurface>(revolved_line({3, 0, 0}, {1, 0, 2})));
  ASSERT_TRUE(shrinking.has_value());
  EXPECT_EQ(shrinking->axis, (core::Vector3{0, 0, -1}));
  EXPECT_EQ(shrinking->location, (core::Point3{0, 0, 0}));

  // A moved, turned and scaled cylinder keeps its frame in the moved space.
  core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation({1, 0, 0}, std::numbers::pi / 2) * 3.0);
  m.w = {10, 0, 0, 1};
  const auto frame = revolution_as_cylinder(
      std::get<geometry::RevolutionSurface>(revolved_line({2, 0, 0}, {2, 0, 5}, m)));
  ASSERT_TRUE(frame.has_value());
  EXPECT_NEAR(frame->radius, 6.0, 1e-12);
  EXPECT_NEAR(frame->axis.y, -1.0, 1e-12);
  EXPECT_NEAR(frame->ref_direction.x, 1.0, 1e-12);
  EXPECT_NEAR(frame->location.x, 10.0, 1e-12);

  // Lines on the axis, across it or square to it are neither and become
  // rational B-spline surfaces.
  const std::pair<core::Point3, core::Point3> others[] = {
      {{0, 0, 0}, {0, 0, 4}}, {{-1, 0, 0}, {1, 0, 2}}, {{1, 0, 0}, {3, 0, 0}}};
  for (const auto& [a, b] : others) {
    const Surface s = revolved_line(a, b);
    const auto& rev = std::get<geometry::RevolutionSurface>(s);
    EXPECT_FALSE(revolution_as_cylinder(rev).has_value());
    EXPECT_FALSE(revolution_as_cone(rev).has_value());
    const Written w = write(s, 30);
    EXPECT_TRUE(text_contains(w.text, "RATIONAL_B_SPLINE_SURFACE(")) << w.text;
    expect_group(w, 30, step_surface_entity_count(s));
  }
}

TEST(StepWriterGeometry, SimilarityTest) {
  const auto mirror = core::Matrix4::from_nonuniform_scale(-2, 2, 2);
  struct Case {
    const char* name;
    core::Matrix4 m;
    bool holds;
  };
  core::Matrix4 projective = core::Matrix4::identity();
  projective.x.w = 1e-5;
  core::Matrix4 sheared = core::Matrix4::identity();
  sheared.y.x = 1e-3;
  const Case cases[] = {
      {"identity", core::Matrix4::identity(), true},
      {"mirror with scale", mirror, true},
      {"turned", core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 2, 3}), 0.7)), true},
      {"non-uniform", core::Matrix4::from_nonuniform_scale(1, 2, 1), false},
      {"projective row", projective, false},
      {"sheared", sheared, false},
      {"zero", core::Matrix4::zero(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transform_is_similarity(c.m).holds, c.holds);
  }
  EXPECT_EQ(transform_is_similarity(mirror).scale2, 4.0);
}

TEST(StepWriterGeometry, SpheresAndTori) {
  core::Matrix4 m = core::Matrix4::from_scale(2.0);
  m.w = {1, 2, 3, 1};
  const Surface sphere = geometry::SphericalSurface{geometry::Sphere{{0, 0, 1}, 1.5}, m, true};
  EXPECT_EQ(write(sphere, 1).text,
            "#1 = SPHERICAL_SURFACE('', #2, 3.0);\n"
            "#2 = AXIS2_PLACEMENT_3D('', #3, #4, #5);\n"
            "#3 = CARTESIAN_POINT('', (1.0, 2.0, 5.0));\n"
            "#4 = DIRECTION('', (0.0, 0.0, 1.0));\n"
            "#5 = DIRECTION('', (1.0, 0.0, 0.0));\n");
  const Surface torus = geometry::ToroidalSurface{geometry::Torus{kOrigin, 3.0, 0.5}, m, false};
  EXPECT_TRUE(text_contains(write(torus, 1).text, "#1 = TOROIDAL_SURFACE('', #2, 6.0, 1.0);\n"));

  // Under a non-uniform scale a sphere is no SPHERICAL_SURFACE.
  const Surface squashed = geometry::SphericalSurface{geometry::Sphere{kOrigin, 1.0},
                                                     core::Matrix4::from_nonuniform_scale(1, 1, 0.5), true};
  const Written w = write(squashed, 50);
  EXPECT_FALSE(text_contains(w.text, "SPHERICAL_SURFACE"));
  EXPECT_TRUE(text_contains(w.text, "RATIONAL_B_SPLINE_SURFACE("));
  expect_group(w, 50, step_surface_entity_count(squashed));

  // Large scales pass the relative similarity test while their columns
  // differ by more than 1e-6: the writers refuse.
  const auto uneven = core::Matrix4::from_nonuniform_scale(1e4, 1e4 + 5e-6, 1e4);
  ASSERT_TRUE(transform_is_similarity(uneven).holds);
  const Written s = write(Surface{geometry::SphericalSurface{geometry::Sphere{kOrigin, 1.0}, uneven, true}}, 1);
  EXPECT_FALSE(s.ok);
  EXPECT_EQ(s.error, std::optional<std::string>("The transform of sphere includes non-uniform scale."));
  const Written t = write(Surface{geometry::ToroidalSurface{geometry::Torus{kOrigin, 2.0, 1.0}, uneven, true}}, 1);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, std::optional<std::string>("The transform of torus includes non-uniform scale."));

  // No NURBS form (a degenerate radius): count 0 and a refusal.
  const Surface point_sphere =
      geometry::SphericalSurface{geometry::Sphere{kOrigin, 0.0}, core::Matrix4::from_nonuniform_scale(1, 2, 1), true};
  EXPECT_EQ(step_surface_entity_count(point_sphere), 0u);
  EXPECT_EQ(write(point_sphere, 1).error, std::optional<std::string>(std::string(kNoNurbsForm)));
}

TEST(StepWriterGeometry, BsplineForms) {
  using geometry::KnotVec;
  // Rows of different lengths: the v degree comes from the first row.
  const Surface uneven = geometry::BsplineSurface<core::Point3>{
      {KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 0, 1, 1, 1}}},
      {{{0, 0, 0}, {0, 1, 0}, {0, 2, 0}}, {{1, 0, 0}, {1, 1, 0}}}};
  EXPECT_EQ(step_surface_entity_count(uneven), 6u);
  EXPECT_EQ(write(uneven, 20).text,
            "#20 = B_SPLINE_SURFACE_WITH_KNOTS('', 1, 2, ((#21, #22, #23), (#24, #25)), .UNSPECIFIED., .U., .U., "
            ".U., (2, 2), (3, 3), (0.0, 1.0), (0.0, 1.0), .UNSPECIFIED.);\n"
            "#21 = CARTESIAN_POINT('', (0.0, 0.0, 0.0));\n"
            "#22 = CARTESIAN_POINT('', (0.0, 1.0, 0.0));\n"
            "#23 = CARTESIAN_POINT('', (0.0, 2.0, 0.0));\n"
            "#24 = CARTESIAN_POINT('', (1.0, 0.0, 0.0));\n"
            "#25 = CARTESIAN_POINT('', (1.0, 1.0, 0.0));\n");

  const Surface rational = geometry::NurbsSurface{{KnotVec{{0, 0, 1, 1}}, KnotVec{{0, 0, 1, 1}}},
                                                  {{{0, 0, 0, 1}, {0, 2, 0, 2}}, {{1, 0, 0, 1}, {4, 4, 0, 4}}}};
  EXPECT_EQ(write(rational, 1).text,
            "#1 = (\n"
            "    BOUNDED_SURFACE()\n"
            "    B_SPLINE_SURFACE(1, 1, ((#2, #3), (#4, #5)), .UNSPECIFIED., .U., .U., .U.)\n"
            "    B_SPLINE_SURFACE_WITH_KNOTS((2, 2), (2, 2), (0.0, 1.0), (0.0, 1.0), .UNSPECIFIED.)\n"
            "    GEOMETRIC_REPRESENTATION_ITEM()\n"
            "    RATIONAL_B_SPLINE_SURFACE(((1.0, 2.0), (1.0, 4.0)))\n"
            "    REPRESENTATION_ITEM('')\n"
            "    SURFACE()\n"
            ");\n"
            "#2 = CARTESIAN_POINT('', (0.0, 0.0, 0.0));\n"
            "#3 = CARTESIAN_POINT('', (0.0, 1.0, 0.0));\n"
            "#4 = CARTESIAN_POINT('', (1.0, 0.0, 0.0));\n"
            "#5 = CARTESIAN_POINT('', (1.0, 1.0, 0.0));\n");

  const Curve curve = geometry::NurbsCurve{KnotVec{{0, 0, 0, 0.5, 1, 1, 1}},
                                           {{0, 0, 0, 1}, {1, 1, 0, 0.5}, {2, 0, 0, 1}, {3, 0, 0, 1}}};
  EXPECT_EQ(write(curve, 9).text,
            "#9 = (\n"
            "    BOUNDED_CURVE()\n"
            "    B_SPLINE_CURVE(2, (#10, #11, #12, #13), .UNSPECIFIED., .U., .U.)\n"
            "    B_SPLINE_CURVE_WITH_KNOTS((3, 1, 3), (0.0, 0.5, 1.0), .UNSPECIFIED.)\n"
            "    CURVE()\n"
            "    GEOMETRIC_REPRESENTATION_ITEM()\n"
            "    RATIONAL_B_SPLINE_CURVE((1.0, 0.5, 1.0, 1.0))\n"
            "    REPRESENTATION_ITEM('')\n"
            ");\n"
            "#10 = CARTESIAN_POINT('', (0.0, 0.0, 0.0));\n"
            "#11 = CARTESIAN_POINT('', (2.0, 2.0, 0.0));\n"
            "#12 = CARTESIAN_POINT('', (2.0, 0.0, 0.0));\n"
            "#13 = CARTESIAN_POINT('', (3.0, 0.0, 0.0));\n");
  const Curve plain = geometry::BsplineCurve<core::Point3>{KnotVec{{0, 0, 1e-7, 1, 1}}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}};
  // Knots within 1e-6 join one run, written with the run's last value, where
  // the parameter is written as it is ...
  Written joined;
  StepSink sink(joined.text);
  EXPECT_TRUE(step_write_curve(plain, 3, sink, 1.0));
  EXPECT_TRUE(text_contains(joined.text,
                       "#3 = B_SPLINE_CURVE_WITH_KNOTS('', 1, (#4, #5, #6), .UNSPECIFIED., .U., .U., (3, 2), "
                       "(1.0000000000E-7, 1.0), .UNSPECIFIED.);\n"));
  // ... which a curve written on its own is not: multiplied by 32, its
  // knots stand apart.
  EXPECT_TRUE(text_contains(write(plain, 3).text,
                       "#3 = B_SPLINE_CURVE_WITH_KNOTS('', 1, (#4, #5, #6), .UNSPECIFIED., .U., .U., (2, 1, 2), "
                       "(0.0, 3.2000000000E-6, 32.0), .UNSPECIFIED.);\n"));
}

// The knot vectors of a B-spline or NURBS net; none for another surface.
const std::pair<geometry::KnotVec, geometry::KnotVec>* knot_vecs_of(const Surface& s) {
  if (const auto* b = std::get_if<geometry::BsplineSurface<core::Point3>>(&static_cast<const Surface::variant&>(s))) {
    return &b->knot_vecs;
  }
  if (const auto* n = std::get_if<geometry::NurbsSurface>(&static_cast<const Surface::variant&>(s))) return &n->knot_vecs;
  return nullptr;
}

std::size_t distinct_knots(const geometry::KnotVec& k) {
  std::size_t n = k.empty() ? 0 : 1;
  for (std::size_t i = 1; i < k.size(); ++i) n += k[i] != k[i - 1] ? 1 : 0;
  return n;
}

// A net whose distinct knots in u or v stand within twice the knot
// tolerance (a surface from another writer with knots 1e-7 apart) is
// written with that parameter multiplied by a power of two, so that the
// written knot list keeps them apart: its chart, which the face's
// parameter-space curves are found on, is the multiplied net, whose points
// are the surface's to the bit; a parameter-space curve on it written
// inside a curve is multiplied to match. Knots farther apart are written
// as they are.
TEST(StepWriterGeometry, NetsWithKnotsWithinTheToleranceAreWrittenSpread) {
  using geometry::KnotVec;
  // Quadratic in u over (0, 0, 0, 0.5, 0.5 + du, 1, 1, 1), linear in v over
  // (0, 0, 0.5, 0.5 + dv, 1, 1) (or one span where dv is 0).
  const auto net = [](double du, double dv) {
    const std::vector<double> xs{0.0, 0.25, 0.5 + du / 2, 0.75 + du / 2, 1.0};
    const std::vector<double> zs{1.0, 1.3, 1.5, 1.2, 1.0};
    const std::vector<double> ys = dv > 0.0 ? std::vector<double>{0.0, 0.5, 0.5 + dv, 1.0} : std::vector<double>{0, 1};
    const KnotVec kv = dv > 0.0 ? KnotVec{{0, 0, 0.5, 0.5 + dv, 1, 1}} : KnotVec{{0, 0, 1, 1}};
    std::vector<std::vector<core::Point3>> rows;
    for (std::size_t i = 0; i < xs.size(); ++i) {
      auto& row = rows.emplace_back();
      for (const double y : ys) row.push_back({xs[i], y, zs[i]});
    }
    return geometry::BsplineSurface<core::Point3>{{KnotVec{{0, 0, 0, 0.5, 0.5 + du, 1, 1, 1}}, kv}, rows};
  };
  const auto rational = [](geometry::BsplineSurface<core::Point3> s) {
    geometry::NurbsSurface out{s.knot_vecs, {}};
    for (const auto& row : s.control_points) {
      auto& r = out.control_points.emplace_back();
      for (const core::Point3& p : row) r.push_back({2 * p.x, 2 * p.y, 2 * p.z, 2});
    }
    return Surface{out};
  };
  struct Case {
    const char* name;
    Surface surface;
    std::pair<double, double> scales;
  };
  const Case cases[] = {
      {"apart", net(1e-5, 1e-5), {1, 1}},
      {"close in u", net(1e-7, 0), {32, 1}},
      {"close in both", net(1e-7, 3e-7), {32, 8}},
      {"rational, close in v", rational(net(1e-5, 3e-7)), {1, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const StepSurfaceForm form(c.surface);
    EXPECT_EQ(form.parameter_scales(), c.scales);
    const auto chart = form.chart(c.surface);
    ASSERT_TRUE(chart.has_value());
    ASSERT_NE(chart->net, nullptr);
    // Every distinct knot is written apart.
    const auto* knots = knot_vecs_of(*chart->net);
    const auto* original = knot_vecs_of(c.surface);
    ASSERT_TRUE(knots != nullptr && original != nullptr);
    EXPECT_EQ(geometry::knot_vector_to_single_multi(knots->first).values.size(), distinct_knots(original->first));
    EXPECT_EQ(geometry::knot_vector_to_single_multi(knots->second).values.size(), distinct_knots(original->second));
    // The same points at the multiplied parameters, to the bit.
    for (const double u : {0.0, 0.2, 0.5, 0.50000004, 0.7, 1.0}) {
      for (const double v : {0.0, 0.3, 0.5000001, 1.0}) {
        const core::Point3 p = geometry::surface_subs(c.surface, u, v);
        const core::Point3 q = chart->point(u * c.scales.first, v * c.scales.second);
        EXPECT_TRUE(p.x == q.x && p.y == q.y && p.z == q.z) << u << ", " << v;
      }
    }
    expect_group(write(c.surface, 1), 1, step_surface_entity_count(c.surface));
  }
  // A parameter-space curve on the net, written inside a curve, is
  // multiplied as the net is: the line from (0.25, 0.5) to (0.75, 0.5) at
  // (8, 4) by (16, 0).
  const Curve on_net = geometry::ParameterCurve{geometry::Line2D{{0.25, 0.5}, {0.75, 0.5}}, Surface{net(1e-7, 3e-7)}};
  const Written w = write(on_net, 1);
  expect_group(w, 1, step_curve_entity_count(on_net));
  EXPECT_TRUE(text_contains(w.text, "#25 = LINE('', #26, #27);\n#26 = CARTESIAN_POINT('', (8.0, 4.0));\n"
                                    "#27 = VECTOR('', #28, 16.0);\n#28 = DIRECTION('', (1.0, 0.0));\n"))
      << w.text;
}

// The knot values of every B-spline curve written in the text, in order:
// the last list before each entity's closing ", .UNSPECIFIED.)".
std::vector<std::vector<double>> written_curve_knots(const std::string& text) {
  std::vector<std::vector<double>> out;
  constexpr std::string_view kEntity = "B_SPLINE_CURVE_WITH_KNOTS(";
  for (std::size_t at = text.find(kEntity); at != std::string::npos; at = text.find(kEntity, at + 1)) {
    const std::size_t close = text.find("), .UNSPECIFIED.)", at);
    const std::size_t open = text.rfind('(', close);
    std::vector<double>& values = out.emplace_back();
    for (const char* c = text.c_str() + open + 1; c < text.c_str() + close;) {
      char* end = nullptr;
      values.push_back(std::strtod(c, &end));
      c = end + 1;
    }
  }
  return out;
}

// The distinct knots times the factor, as written (ten decimals).
void expect_written_knots(const std::vector<double>& written, const geometry::KnotVec& knots, double scale) {
  std::vector<double> distinct;
  for (const double k : knots) {
    if (distinct.empty() || k != distinct.back()) distinct.push_back(k);
  }
  ASSERT_EQ(written.size(), distinct.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_NEAR(written[i], distinct[i] * scale, 1e-10 * std::max(1.0, std::abs(distinct[i] * scale)));
    if (i > 0) EXPECT_GT(written[i] - written[i - 1], kStepKnotSpreadShare * geometry::kKnotTolerance);
  }
}

// A curve written through the general writer (a surface of revolution's
// profile, an intersection curve's leader, a PCURVE's parameter-space
// spline) whose distinct knots stand within twice the knot tolerance is
// written at its parameter multiplied by a power of two, so that the knot
// list keeps them apart; every curve that shares that parameter (an
// intersection curve's leader and boundaries) is multiplied with it. Knots
// farther apart are written as they are, to the byte.
TEST(StepWriterGeometry, CurvesWithKnotsWithinTheToleranceAreWrittenSpread) {
  using geometry::KnotVec;
  const Surface plane = geometry::Plane{kOrigin, {1, 0, 0}, {0, 1, 0}};
  const KnotVec close{{0, 0, 0, 0.5, 0.5 + 1e-7, 1, 1, 1}};
  const KnotVec apart{{0, 0, 0, 0.5, 0.5 + 1e-5, 1, 1, 1}};
  const auto spline = [](const KnotVec& k) {
    return geometry::BsplineCurve<core::Point3>{k, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}};
  };
  const auto flat = [](const KnotVec& k) {
    return geometry::Curve2D{geometry::BsplineCurve<core::Point2>{k, {{0, 0}, {0.25, 1}, {0.5, 0}, {0.75, 1}, {1, 0}}}};
  };
  geometry::NurbsCurve rational{KnotVec{{0, 0, 0.25, 0.25 + 3e-7, 1, 1}}, {}};
  for (const core::Point3 p : {core::Point3{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}}) {
    rational.control_points.push_back({2 * p.x, 2 * p.y, 2 * p.z, 2});
  }
  struct Case {
    const char* name;
    Curve curve;
    double scale;
    KnotVec knots;
  };
  const Case cases[] = {
      {"spline apart", spline(apart), 1, apart},
      {"spline close", spline(close), 32, close},
      {"rational close", rational, 8, rational.knot_vec},
      {"parameter-space spline close", geometry::ParameterCurve{flat(close), plane}, 32, close},
      {"parameter-space spline apart", geometry::ParameterCurve{flat(apart), plane}, 1, apart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(step_curve_knot_spread_scale(c.curve), c.scale);
    const Written w = write(c.curve, 1);
    expect_group(w, 1, step_curve_entity_count(c.curve));
    const auto knots = written_curve_knots(w.text);
    ASSERT_EQ(knots.size(), 1u) << w.text;
    expect_written_knots(knots[0], c.knots, c.scale);
    // Where the knots stand apart the text is the parameter's as it is.
    Written as_is;
    StepSink sink(as_is.text);
    EXPECT_TRUE(step_write_curve(c.curve, 1, sink, 1.0));
    EXPECT_EQ(w.text == as_is.text, c.scale == 1.0);
  }

  // An intersection curve's leader and boundaries share its parameter: the
  // factor is the largest any of them needs (32, the first boundary's), and
  // all three are written at it, the line in the second boundary's
  // parameters with its vector divided by 32. A conic in the parameters
  // (its parameter an angle) cannot follow: written at 32 that boundary is
  // its surface alone.
  const Surface wall = geometry::Plane{kOrigin, {0, 0, 1}, {1, 0, 0}};
  const geometry::ParameterCurve on_floor{flat(close), plane};
  const geometry::ParameterCurve on_wall{geometry::Line2D{{0, 0}, {0, 2}}, wall};
  const Curve shared = geometry::IntersectionCurve{plane, wall, Curve{spline(apart)}, on_floor, on_wall};
  EXPECT_EQ(step_curve_knot_spread_scale(shared), 32.0);
  const Written w = write(shared, 1);
  expect_group(w, 1, step_curve_entity_count(shared));
  const auto knots = written_curve_knots(w.text);
  ASSERT_EQ(knots.size(), 2u) << w.text;
  expect_written_knots(knots[0], apart, 32);
  expect_written_knots(knots[1], close, 32);
  EXPECT_TRUE(text_contains(w.text, "VECTOR('', #")) << w.text;
  EXPECT_TRUE(text_contains(w.text, ", 0.0625);\n")) << w.text;

  using geometry::UnitConic;
  const geometry::ParameterCurve arc{
      geometry::Conic2D{geometry::TrimmedCurve<UnitConic>{UnitConic::Ellipse, {0.0, 1.0}},
                        core::Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, true},
      wall};
  const Curve with_arc = geometry::IntersectionCurve{plane, wall, Curve{spline(apart)}, on_floor, arc};
  EXPECT_EQ(step_curve_knot_spread_scale(with_arc), 32.0);
  const Written a = write(with_arc, 1);
  expect_group(a, 1, step_curve_entity_count(with_arc));
  EXPECT_EQ(testing::scan_step_text(a.text).defined.size(),
            step_curve_entity_count(geometry::IntersectionCurve{plane, wall, Curve{spline(apart)}, on_floor, std::nullopt}));
  EXPECT_FALSE(text_contains(a.text, "CIRCLE(")) << a.text;
  // Led by the conic, the curve keeps its parameter, and the boundary whose
  // knots would be joined is its surface alone; the one apart is written.
  const geometry::ParameterCurve on_floor_apart{flat(apart), plane};
  const Curve led_by_arc = geometry::IntersectionCurve{plane, wall, Curve{arc}, on_floor, on_floor_apart};
  EXPECT_EQ(step_curve_knot_spread_scale(led_by_arc), 1.0);
  const Written l = write(led_by_arc, 1);
  expect_group(l, 1, step_curve_entity_count(led_by_arc));
  const auto led_knots = written_curve_knots(l.text);
  ASSERT_EQ(led_knots.size(), 1u) << l.text;
  expect_written_knots(led_knots[0], apart, 1);
}

// A surface of revolution whose profile is a spline in a plane's
// parameters is written as the net of that spline in space, the profile's
// parameter multiplied until its knots stand apart (by 32); a
// parameter-space curve on the surface written inside a curve follows it in
// the profile's parameter, the kernel's first (or second where the
// surface's parameters are exchanged).
TEST(StepWriterGeometry, SweptProfilesWithKnotsWithinTheToleranceAreWrittenSpread) {
  using geometry::KnotVec;
  const KnotVec close{{0, 0, 0, 0.5, 0.5 + 1e-7, 1, 1, 1}};
  const Surface plane = geometry::Plane{kOrigin, {1, 0, 0}, {0, 0, 1}};
  const geometry::Curve2D profile =
      geometry::BsplineCurve<core::Point2>{close, {{1, 0}, {1.3, 0.25}, {1.5, 0.5}, {1.2, 0.75}, {1, 1}}};
  for (const bool orientation : {true, false}) {
    SCOPED_TRACE(orientation);
    const Surface turned = revolved(Curve{geometry::ParameterCurve{profile, plane}}, core::Matrix4::identity(), orientation);
    const StepSurfaceForm form(turned);
    EXPECT_EQ(form.parameter_scales(), (orientation ? std::pair{32.0, 1.0} : std::pair{1.0, 32.0}));
    const Written w = write(turned, 1);
    expect_group(w, 1, step_surface_entity_count(turned));
    ASSERT_TRUE(w.text.starts_with("#1 = (\n    BOUNDED_SURFACE()\n    B_SPLINE_SURFACE(")) << w.text;
    EXPECT_TRUE(text_contains(w.text, "(0.0, 16.0, 16.0000032, 32.0)")) << w.text;
    // The line at profile parameter 0.25 on the surface: its point there
    // written at 8.
    const core::Point2 at = orientation ? core::Point2{0.25, 0} : core::Point2{0, 0.25};
    const Curve on = geometry::ParameterCurve{geometry::Line2D{at, {at.x + 0.5, at.y + 0.5}}, turned};
    const Written p = write(on, 1);
    expect_group(p, 1, step_curve_entity_count(on));
    EXPECT_TRUE(text_contains(p.text, orientation ? "= CARTESIAN_POINT('', (8.0, 0.0));\n"
                                                  : "= CARTESIAN_POINT('', (0.0, 8.0));\n"))
        << p.text;
  }
}

// The kernel's own spline profile is swept as a SURFACE_OF_REVOLUTION with
// the file's parameters, the angle first and the profile's parameter
// second, however the kernel orders them and under a reflection, which
// turns the written angle the other way: the face's chart gives the
// kernel's points at the written parameters and finds them again, a
// parameter-space curve on the surface is written in them, and the written
// sense agrees with the normals. A profile with a span narrower than a
// 256th of its range (here 1/512, or knots 1e-7 apart) is written as nets.
TEST(StepWriterGeometry, SplineProfilesAreSweptWithTheAngleFirst) {
  const auto spline = [](double dk) -> Curve {
    return geometry::BsplineCurve<core::Point3>{geometry::KnotVec{{0, 0, 0, 0.5, 0.5 + dk, 1, 1, 1}},
                                                {{1, 0, 0}, {1.3, 0, 0.25}, {1.5, 0, 0.5}, {1.2, 0, 0.75}, {1, 0, 1}}};
  };
  for (const double dk : {1e-7, 1.0 / 512}) {
    SCOPED_TRACE(dk);
    const Surface turned = revolved(spline(dk), core::Matrix4::identity(), true);
    const Written w = write(turned, 1);
    expect_group(w, 1, step_surface_entity_count(turned));
    EXPECT_TRUE(w.text.starts_with("#1 = (\n    BOUNDED_SURFACE()\n    B_SPLINE_SURFACE(")) << w.text;
  }
  const Curve profile = spline(1.0 / 128);
  core::Matrix4 mirror = core::Matrix4::identity();
  mirror.y = {0, -1, 0, 0};
  const struct {
    const char* what;
    bool orientation;
    core::Matrix4 transform;
    double turn;  // the written angle per kernel angle
  } cases[] = {{"oriented", true, core::Matrix4::identity(), 1.0},
               {"exchanged", false, core::Matrix4::identity(), 1.0},
               {"mirrored", true, mirror, -1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Surface turned = revolved(profile, c.transform, c.orientation);
    const StepSurfaceForm form(turned);
    const Written w = write(turned, 1);
    expect_group(w, 1, step_surface_entity_count(turned));
    ASSERT_TRUE(w.text.starts_with("#1 = SURFACE_OF_REVOLUTION('', #2, #8);\n")) << w.text;
    EXPECT_TRUE(text_contains(w.text, "(0.0, 0.5, 0.5078125, 1.0)")) << w.text;
    const auto chart = form.chart(turned);
    ASSERT_TRUE(chart.has_value());
    ASSERT_EQ(chart->kind, StepChart::Kind::Revolution);
    // The kernel's (profile, angle) at the written (angle, profile).
    const auto kernel_uv = [&](double s, double theta) {
      return c.orientation ? std::pair{s, theta} : std::pair{theta, s};
    };
    for (const double s : {0.1, 0.5, 0.9}) {
      for (const double theta : {-2.0, 0.3, 1.7}) {
        const auto [ku, kv] = kernel_uv(s, theta);
        const core::Point3 p = geometry::surface_subs(turned, ku, kv);
        EXPECT_LE(core::distance(chart->point(c.turn * theta, s), p), 1e-12) << s << " " << theta;
        const auto found = chart->parameters(p, std::pair{c.turn * theta + 0.1, s});
        ASSERT_TRUE(found.has_value());
        EXPECT_NEAR(found->first, c.turn * theta, 1e-9);
        EXPECT_NEAR(found->second, s, 1e-9);
        // The written normal (angle cross profile) against the kernel's.
        const double h = 1e-6;
        const core::Vector3 kernel_normal = geometry::surface_normal(turned, ku, kv);
        const core::Point3 q = chart->point(c.turn * theta, s);
        const core::Vector3 written_normal =
            core::cross(chart->point(c.turn * theta + h, s) - q, chart->point(c.turn * theta, s + h) - q);
        EXPECT_EQ(core::dot(kernel_normal, written_normal) > 0.0, form.swept_natural_sense().value_or(true));
      }
    }
    // The line on the surface from the kernel's (0.25, 0.5) is written from
    // (angle, profile) = (0.5 turn, 0.25).
    const auto [au, av] = kernel_uv(0.25, 0.5);
    const Curve on = geometry::ParameterCurve{geometry::Line2D{{au, av}, {au + 0.5, av + 0.5}}, turned};
    const Written pw = write(on, 1);
    expect_group(pw, 1, step_curve_entity_count(on));
    const std::string start = c.turn > 0.0 ? "= CARTESIAN_POINT('', (0.5, 0.25));\n" : "= CARTESIAN_POINT('', (-0.5, 0.25));\n";
    EXPECT_TRUE(text_contains(pw.text, start)) << pw.text;
  }
}

TEST(StepWriterGeometry, NetsTheWritersCannotNumberAreRefused) {
  using geometry::KnotVec;
  struct Case {
    const char* name;
    Surface surface;
    std::string_view message;
  };
  const Case cases[] = {
      {"no rows", geometry::BsplineSurface<core::Point3>{{KnotVec{{0, 1}}, KnotVec{{0, 1}}}, {}}, kEmptyBsplineSurface},
      {"short u knots",
       geometry::BsplineSurface<core::Point3>{{KnotVec{{0, 1}}, KnotVec{{0, 0, 1, 1}}}, {{kOrigin, kOrigin}, {kOrigin, kOrigin}}},
       kShortSurfaceKnots},
      {"short v knots",
       geometry::NurbsSurface{{KnotVec{{0, 0, 1, 1}}, KnotVec{}}, {{{0, 0, 0, 1}}, {{1, 0, 0, 1}}}},
       kShortSurfaceKnots},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Written w = write(c.surface, 1);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, std::optional<std::string>(std::string(c.message)));
  }
  EXPECT_EQ(write(Curve{geometry::BsplineCurve<core::Point3>{KnotVec{{0, 1}}, {kOrigin, kOrigin}}}, 1).error,
            std::optional<std::string>(std::string(kShortCurveKnots)));
  EXPECT_EQ(write(Curve{geometry::NurbsCurve{KnotVec{{0, 1}}, {}}}, 1).error,
            std::optional<std::string>(std::string(kEmptyBsplineCurve)));
  // Degenerate geometry has no directions: refused, never written as NaN.
  EXPECT_FALSE(write(Curve{geometry::Line{{1, 1, 1}, {1, 1, 1}}}, 1).ok);
  EXPECT_FALSE(write(Surface{geometry::Plane{kOrigin, {1, 0, 0}, {2, 0, 0}}}, 1).ok);
}

TEST(StepWriterGeometry, ParameterSpaceCurves) {
  EXPECT_EQ(write(geometry::Curve2D{geometry::Polyline2D{}}, 40).text, "#40 = POLYLINE('', ());\n");
  EXPECT_EQ(step_curve2d_entity_count(geometry::Polyline2D{}), 1u);
  EXPECT_EQ(write(geometry::Curve2D{geometry::Polyline2D{{{0, 0}, {1, 0.5}}}}, 40).text,
            "#40 = POLYLINE('', (#41, #42));\n"
            "#41 = CARTESIAN_POINT('', (0.0, 0.0));\n"
            "#42 = CARTESIAN_POINT('', (1.0, 0.5));\n");
  EXPECT_EQ(write(geometry::Curve2D{geometry::Line2D{{1, 1}, {1, 3}}}, 5).text,
            "#5 = LINE('', #6, #7);\n"
            "#6 = CARTESIAN_POINT('', (1.0, 1.0));\n"
            "#7 = VECTOR('', #8, 2.0);\n"
            "#8 = DIRECTION('', (0.0, 1.0));\n");

  using geometry::UnitConic;
  const auto conic = [](UnitConic kind, core::Matrix3 m) {
    return geometry::Curve2D{geometry::Conic2D{geometry::TrimmedCurve<UnitConic>{kind, {0.0, 1.0}}, m, true}};
  };
  const core::Matrix3 circle{{2, 0, 0}, {0, 2, 0}, {3, 4, 1}};
  const core::Matrix3 wide{{0, 3, 0}, {-1, 0, 0}, {6, 8, 2}};
  struct Case {
    geometry::Curve2D curve;
    const char* first_line;
  };
  const Case cases[] = {
      {conic(UnitConic::Ellipse, circle), "#1 = CIRCLE('', #2, 2.0);\n"},
      {conic(UnitConic::Ellipse, wide), "#1 = ELLIPSE('', #2, 3.0, 1.0);\n"},
      {conic(UnitConic::Hyperbola, wide), "#1 = HYPERBOLA('', #2, 3.0, 1.0);\n"},
      {conic(UnitConic::Parabola, wide), "#1 = PARABOLA('', #2, 0.3333333333333333);\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_line);
    const Written w = write(c.curve, 1);
    EXPECT_EQ(w.text.substr(0, std::string_view(c.first_line).size()), c.first_line);
    expect_group(w, 1, 4);
  }
  EXPECT_TRUE(text_contains(write(conic(UnitConic::Ellipse, wide), 1).text,
                       "#2 = AXIS2_PLACEMENT_2D('', #3, #4);\n"
                       "#3 = CARTESIAN_POINT('', (3.0, 4.0));\n"
                       "#4 = DIRECTION('', (0.0, 1.0));\n"));
}

// A profile in a plane's parameters is swept as the curve in space it
// stands for, never as a PCURVE (which no reader sweeps): a line there
// parallel to the axis as the cylinder it turns, under the surface's
// transform, a non-uniform scale as the net it makes.
TEST(StepWriterGeometry, SurfacesOfRevolutionAndParameterCurves) {
  const geometry::ParameterCurve on_plane{geometry::Line2D{{0.5, 0}, {0.5, 1}},
                                          Surface{geometry::Plane{{1, 0, 0}, {2, 0, 0}, {1, 0, 1}}}};
  core::Matrix4 shift = core::Matrix4::identity();
  shift.w = {0, 0, 5, 1};
  const Surface swept = revolved(Curve{on_plane}, shift);
  EXPECT_EQ(step_surface_entity_count(swept), 5u);
  const Written w = write(swept, 100);
  expect_group(w, 100, 5);
  EXPECT_EQ(w.text,
            "#100 = CYLINDRICAL_SURFACE('', #101, 1.5);\n"
            "#101 = AXIS2_PLACEMENT_3D('', #102, #103, #104);\n"
            "#102 = CARTESIAN_POINT('', (0.0, 0.0, 5.0));\n"
            "#103 = DIRECTION('', (0.0, 0.0, 1.0));\n"
            "#104 = DIRECTION('', (1.0, 0.0, 0.0));\n");
  const Written scaled = write(revolved(Curve{on_plane}, core::Matrix4::from_nonuniform_scale(1, 2, 1)), 1);
  EXPECT_TRUE(scaled.ok) << *scaled.error;
  EXPECT_TRUE(scaled.text.starts_with("#1 = (\n    BOUNDED_SURFACE()\n    B_SPLINE_SURFACE(")) << scaled.text;
  EXPECT_FALSE(text_contains(scaled.text, "PCURVE")) << scaled.text;
  EXPECT_FALSE(write(revolved(Curve{on_plane}, core::Matrix4::zero()), 1).ok);
}

// A profile that is an intersection curve led by a curve in a plane's
// parameters is swept as an edge along it is written, through the points
// where its surfaces meet (never as an INTERSECTION_CURVE on a PCURVE,
// which no reader sweeps): the line where two planes meet, whatever its
// coarse leader, as the cone it turns, and the hyperbola where a cone meets
// the plane as the net of the spline fitted to it.
TEST(StepWriterGeometry, SurfacesOfRevolutionFromIntersectionsLedByParameterCurves) {
  const struct {
    const char* what;
    Surface turned;
    const char* first;
  } cases[] = {
      {"line", revolved(test::led_line().curve), "#1 = CONICAL_SURFACE("},
      {"hyperbola", revolved(test::led_hyperbola().curve), "#1 = (\n    BOUNDED_SURFACE()\n    B_SPLINE_SURFACE("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Written w = write(c.turned, 1);
    expect_group(w, 1, step_surface_entity_count(c.turned));
    EXPECT_TRUE(w.text.starts_with(c.first)) << w.text;
    EXPECT_FALSE(text_contains(w.text, "PCURVE")) << w.text;
    EXPECT_FALSE(text_contains(w.text, "INTERSECTION_CURVE")) << w.text;
  }
}

// A surface of revolution whose profile is a half circle in a quadratic
// net's parameters is written from the spline the writer fits to that
// curve in space, within the tolerance of the model's size: here a model
// 2^-10 the size, whose fit takes more points than one held to a
// millimetre. Nested in a curve (an intersection curve's surface, the
// surface of a parameter-space curve) it is fitted to the same size as the
// face written on its own, every nested group the face's count.
TEST(StepWriterGeometry, SurfacesNestedInCurvesAreFittedToTheModelSize) {
  constexpr double kSmall = 0x1p-10;
  const double model = 2 * kSmall;
  // x = (1 + u^2 / 2) kSmall, z = v kSmall.
  const Surface net = geometry::BsplineSurface<core::Point3>{
      {geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, geometry::KnotVec{{0, 0, 1, 1}}},
      {{{kSmall, 0, 0}, {kSmall, 0, kSmall}},
       {{kSmall, 0, 0}, {kSmall, 0, kSmall}},
       {{1.5 * kSmall, 0, 0}, {1.5 * kSmall, 0, kSmall}}}};
  core::Matrix3 m = core::Matrix3::identity();
  m.x = {0.5, 0, 0};
  m.y = {0, 0.5, 0};
  m.z = {0, 0.5, 1};
  const geometry::Curve2D half_circle{
      geometry::Conic2D{{geometry::UnitConic::Ellipse, {-std::numbers::pi / 2, std::numbers::pi / 2}}, m, true}};
  const Surface turned = revolved(Curve{geometry::ParameterCurve{half_circle, net}});
  const std::uint64_t face = step_surface_entity_count(turned, model);
  ASSERT_GT(face, step_surface_entity_count(turned));

  const Surface floor = geometry::Plane{kOrigin, {1, 0, 0}, {0, 1, 0}};
  const Curve leader = geometry::Line{{kSmall, 0, 0}, {0, kSmall, 0}};
  const Curve meeting = geometry::IntersectionCurve{turned, floor, leader, std::nullopt, std::nullopt};
  const Curve on = geometry::ParameterCurve{geometry::Line2D{{0, 0}, {0.5, 0.5}}, turned};
  const struct {
    const char* what;
    const Curve& curve;
    std::uint64_t count;
  } cases[] = {
      {"intersection curve", meeting, 1 + 4 + face + 5},
      {"parameter-space curve", on, 3 + face + 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(step_curve_entity_count(c.curve, model), c.count);
    Written w;
    StepSink sink(w.text);
    w.ok = step_write_curve(c.curve, 1, sink, 1.0, model);
    w.error = sink.error();
    expect_group(w, 1, c.count);
  }
}

TEST(StepWriterGeometry, IntersectionCurveReferences) {
  const Surface s0 = geometry::Plane{kOrigin, {1, 0, 0}, {0, 1, 0}};
  const Surface s1 = geometry::Plane{kOrigin, {0, 0, 1}, {1, 0, 0}};
  const Curve leader = geometry::Line{kOrigin, {1, 0, 0}};
  const Curve bare = geometry::IntersectionCurve{s0, s1, leader, std::nullopt, std::nullopt};
  EXPECT_EQ(step_curve_entity_count(bare), 1u + 4u + 5u + 5u);
  const Written w = write(bare, 1);
  expect_group(w, 1, 15);
  EXPECT_TRUE(w.text.starts_with("#1 = INTERSECTION_CURVE('', #2, (#6, #11), .CURVE_3D.);\n"));

  const geometry::ParameterCurve p0{geometry::Line2D{{0, 0}, {1, 0}}, s0};
  const geometry::ParameterCurve p1{geometry::Line2D{{0, 0}, {0, 1}}, s1};
  const Curve bounded = geometry::IntersectionCurve{s0, s1, leader, p0, p1};
  const std::uint64_t pcurve = 3 + 5 + 4;
  EXPECT_EQ(step_curve_entity_count(bounded), 1u + 4u + 2 * pcurve + 10u);
  const Written b = write(bounded, 1);
  expect_group(b, 1, step_curve_entity_count(bounded));
  EXPECT_TRUE(b.text.starts_with("#1 = INTERSECTION_CURVE('', #2, (#6, #18), .CURVE_3D.);\n"));
  EXPECT_TRUE(text_contains(b.text, "#6 = PCURVE('', #7, #12);\n"));
  EXPECT_TRUE(text_contains(b.text, "#18 = PCURVE('', #19, #24);\n"));
  EXPECT_TRUE(text_contains(b.text, "#30 = PLANE('', #31);\n"));
  EXPECT_TRUE(text_contains(b.text, "#35 = PLANE('', #36);\n"));
}

// Every kind of surface, curve and parameter-space curve, nested in each
// other: each group uses exactly the numbers its count reserves.
TEST(StepWriterGeometry, CountsMatchTheNumbersUsed) {
  using namespace topology::testing;
  std::vector<Surface> surfaces = every_surface();
  surfaces[4] = geometry::test::tspline_grid(5, 0.25);
  // Three deep: an intersection curve whose boundary lies on a revolution
  // written as SURFACE_OF_REVOLUTION (its curve a rational spline with a
  // weight all but zero, which has no net).
  const Surface swept = revolved(geometry::NurbsCurve{knots({0, 0, 0, 1, 1, 1}),
                                                      {{1, 0, 0, 1}, {1e-9, 0, 1e-9, 1e-9}, {1, 0, 1, 1}}});
  ASSERT_TRUE(write(swept, 1).text.starts_with("#1 = SURFACE_OF_REVOLUTION(")) << write(swept, 1).text;
  surfaces.push_back(swept);
  surfaces.push_back(geometry::SphericalSurface{geometry::Sphere{kOrigin, 2.0},
                                                core::Matrix4::from_nonuniform_scale(1, 2, 3), false});

  const std::vector<geometry::Curve2D> curves2d = every_curve2d();
  std::vector<Curve> curves = {geometry::Line{kOrigin, {1, 0, 0}},
                               geometry::BsplineCurve<core::Point3>{knots({0, 0, 0, 1, 1, 1}), {kOrigin, {0.5, -0.0, 1e16}, {1, 0, 0}}},
                               geometry::NurbsCurve{knots({0, 0, 1, 1}), {{0, 0, 0, 1}, {2, 0, 0, 2}}}};
  for (std::size_t i = 0; i < curves2d.size(); ++i) {
    curves.push_back(geometry::ParameterCurve{curves2d[i], surfaces[i % surfaces.size()]});
  }
  const geometry::IntersectionCurve inner{surfaces[0], surfaces[5], curves[0], std::nullopt, std::nullopt};
  curves.push_back(geometry::IntersectionCurve{surfaces[1], surfaces[4], Curve{inner},
                                               geometry::ParameterCurve{curves2d[2], surfaces[3]},
                                               geometry::ParameterCurve{curves2d[6], surfaces[6]}});
  curves.push_back(geometry::IntersectionCurve{surfaces[0], swept, Curve{geometry::Line{kOrigin, {0, 0, 1}}},
                                               geometry::ParameterCurve{geometry::Line2D{{0, 0}, {1, 0}}, swept},
                                               std::nullopt});
  curves.push_back(geometry::ParameterCurve{geometry::Line2D{{0, 0}, {1, 1}}, swept});

  for (std::size_t i = 0; i < surfaces.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "surface " << i);
    expect_group(write(surfaces[i], 1000), 1000, step_surface_entity_count(surfaces[i]));
  }
  std::size_t refused = 0;
  for (std::size_t i = 0; i < curves.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "curve " << i);
    const Written w = write(curves[i], 7);
    // The fixture's parabola has a zero transform: no focal distance, no
    // location.
    if (!w.ok) {
      ++refused;
      EXPECT_TRUE(text_contains(*w.error, "not finite")) << *w.error;
      continue;
    }
    expect_group(w, 7, step_curve_entity_count(curves[i]));
  }
  EXPECT_EQ(refused, 1u);
  for (const auto& c : curves2d) {
    const Written w = write(c, 3);
    if (w.ok) expect_group(w, 3, step_curve2d_entity_count(c));
  }
}

TEST(StepWriterGeometry, TooDeepNestingIsAFault) {
  Curve c = geometry::Line{kOrigin, {1, 0, 0}};
  const Surface plane = geometry::Plane{kOrigin, {1, 0, 0}, {0, 1, 0}};
  for (std::size_t i = 0; i < kMaxStepGeometryDepth + 2; ++i) {
    c = geometry::IntersectionCurve{plane, plane, c, std::nullopt, std::nullopt};
  }
  EXPECT_THROW((void)step_curve_entity_count(c), core::KernelFault);
}

}  // namespace
}  // namespace lv::io
