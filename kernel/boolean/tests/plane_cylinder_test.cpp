#include "kernel/boolean/plane_cylinder.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/polyline_curve.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/intersection_curve.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/primitives.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;
using geometry::Surface;

// The side surfaces of a cylinder as the construction module builds them.
std::vector<Surface> cylinder_side_surfaces(Point3 base, Vector3 axis, double r, double h) {
  std::vector<Surface> out;
  for (const auto& f : test::faces_of(*modeling::make_cylinder(base, axis, r, h))) {
    if (!std::holds_alternative<geometry::Plane>(f.surface())) out.push_back(f.surface());
  }
  return out;
}

// Points of the circle about c across the unit axis, radius r, from angle a0
// to a1, each moved out by `out` (a share of r) and every other one along
// the axis by `lift`: a leader near the circle whose points and tangents
// leave the surfaces, as a coarse face-pair polyline does.
std::vector<Point3> near_circle(Point3 c, Vector3 axis, double r, double a0, double a1, int n, double out,
                                double lift) {
  const Vector3 helper = std::abs(axis.x) < 0.9 ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
  const Vector3 e0 = core::normalize(core::cross(axis, core::cross(helper, axis)));
  const Vector3 e1 = core::cross(axis, e0);
  std::vector<Point3> p;
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + (a1 - a0) * i / n;
    const double rr = r * (1.0 + (i % 2 == 0 ? out : -0.5 * out));
    p.push_back(c + (e0 * std::cos(a) + e1 * std::sin(a)) * rr + axis * (i % 2 == 0 ? lift : 0.0));
  }
  return p;
}

struct Case {
  std::string name;
  IntersectionCurve curve;
};

// Plate faces against the sides of a tool: circles (plane first and plane
// second, tilted axis) and lines (a plane along the axis), led by polylines
// on and off the curve.
std::vector<Case> cases() {
  std::vector<Case> out;
  const double q = 0.5 * std::numbers::pi;
  const auto tool = cylinder_side_surfaces({50, 20, -1}, {0, 0, 1}, 4, 12);
  const Surface top = test::plane({0, 0, 10}, {1, 0, 0}, {0, 1, 0});
  const Surface bottom = test::plane({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
  for (std::size_t i = 0; i < tool.size(); ++i) {
    // The quarter side i covers the angles [i q, (i + 1) q] (or some quarter:
    // whichever, leaders over every quarter meet every side somewhere).
    for (std::size_t j = 0; j < 4; ++j) {
      const double a0 = q * static_cast<double>(j);
      const auto on = near_circle({50, 20, 10}, {0, 0, 1}, 4, a0, a0 + q, 6, 0.0, 0.0);
      const auto off = near_circle({50, 20, 0}, {0, 0, 1}, 4, a0 + 0.1, a0 + q - 0.1, 5, 2e-3, 1e-3);
      const std::string name = "side " + std::to_string(i) + " quarter " + std::to_string(j);
      out.push_back({name + ", top, chords", IntersectionCurve{top, tool[i], PolylineCurve{on}}});
      out.push_back({name + ", bottom second, off", IntersectionCurve{tool[i], bottom, PolylineCurve{off}}});
    }
  }
  const Vector3 tilted = core::normalize(Vector3{1, 2, 2});
  const auto leaning = cylinder_side_surfaces({0, 0, 0}, tilted, 3, 20);
  const Point3 centre = Point3{0, 0, 0} + tilted * 7.0;
  const Vector3 u = core::normalize(core::cross(tilted, Vector3{1, 0, 0}));
  const Surface across = test::plane(centre, u, core::cross(tilted, u));
  for (std::size_t i = 0; i < leaning.size(); ++i) {
    out.push_back({"tilted side " + std::to_string(i),
                   IntersectionCurve{across, leaning[i],
                                     PolylineCurve{near_circle(centre, tilted, 3, 0.0, 2 * std::numbers::pi, 24,
                                                               1e-3, 5e-4)}}});
  }
  // The plane x = 52 meets the tool's side in two lines at y = 20 +- sqrt(12).
  const Surface along = test::plane({52, 0, 0}, {0, 1, 0}, {0, 0, 1});
  const double y = 20 + std::sqrt(12.0);
  for (std::size_t i = 0; i < tool.size(); ++i) {
    out.push_back({"line on side " + std::to_string(i),
                   IntersectionCurve{along, tool[i],
                                     PolylineCurve{{{52, y + 1e-3, 0}, {52, y - 2e-3, 4}, {52, y + 1e-3, 10}}}}});
  }
  return out;
}

// The same curve as a finished body holds it: led by a kernel polyline
// (a degree 1 B-spline through the leader's points, parameter i at point i).
geometry::IntersectionCurve kernel_curve(const IntersectionCurve& c) {
  const auto& p = c.leader.points;
  std::vector<double> knots{0.0};
  for (std::size_t i = 0; i < p.size(); ++i) knots.push_back(static_cast<double>(i));
  knots.push_back(static_cast<double>(p.size() - 1));
  return geometry::IntersectionCurve{
      geometry::Box<Surface>(c.surface0), geometry::Box<Surface>(c.surface1),
      geometry::Box<geometry::Curve>(geometry::Curve{geometry::BsplineCurve<Point3>{geometry::KnotVec{knots}, p}}),
      std::nullopt, std::nullopt};
}

// Wherever the closed form answers, it answers the general path's point
// (and parameters naming it on both surfaces) within rounding; wherever it
// does not, the general path runs and the answer is the same bit for bit.
// Both for the Boolean's curves and for the kernel's curves of a finished
// body.
TEST(PlaneCylinder, PointsAsTheGeneralPath) {
  std::size_t answered = 0;
  std::size_t asked = 0;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const auto meeting = plane_cylinder(c.curve.surface0, c.curve.surface1);
    ASSERT_TRUE(meeting.has_value());
    const geometry::IntersectionCurve kernel = kernel_curve(c.curve);
    // A walk along the kernel's curve (as its samples and quadrature nodes
    // are taken) answers as the curve's own point and derivative where the
    // closed form answers (elsewhere it continues from its last point, as
    // before).
    geometry::IntersectionCurveWalk walk(kernel);
    const double last = static_cast<double>(c.curve.leader.points.size() - 1);
    for (double t = 0.0; t <= last; t += 0.125) {
      SCOPED_TRACE(testing::Message() << "t=" << t);
      const Point3 general = intersection_curve_point(c.curve, t);
      const Point3 fast = plane_cylinder_curve_point(*meeting, c.curve, t);
      const Point3 kernel_general = geometry::intersection_curve_point(kernel, t);
      const Point3 kernel_fast = plane_cylinder_curve_point(*meeting, kernel, t);
      const auto [walked, walked_tangent] = walk.point_and_tangent(t);
      ++asked;
      const Point3 origin = polyline_point(c.curve.leader, t);
      const Vector3 normal = polyline_der(c.curve.leader, t);
      const auto found = plane_cylinder_projection(*meeting, origin, normal);
      if (found && t > 0.0 && t < last) {
        ++answered;
        test::expect_near(fast, general, 1e-12, "point");
        test::expect_near(kernel_fast, kernel_general, 1e-12, "kernel curve's point");
        test::expect_near(walked, kernel_general, 1e-12, "walk");
        const Vector3 tangent = geometry::intersection_curve_der(kernel, t);
        EXPECT_NEAR(core::distance(core::to_point(walked_tangent), core::to_point(tangent)), 0.0,
                    1e-9 * core::magnitude(tangent));
        // The double projection of the general path, with its parameters.
        const auto projected = geometry::intersection_double_projection(
            c.curve.surface0, std::nullopt, c.curve.surface1, std::nullopt, origin, normal, 100);
        ASSERT_TRUE(projected.has_value());
        test::expect_near(found->point, projected->point, 1e-12, "projection");
        EXPECT_NEAR(found->uv0.first, projected->uv0.first, 1e-9);
        EXPECT_NEAR(found->uv0.second, projected->uv0.second, 1e-9);
        EXPECT_NEAR(found->uv1.first, projected->uv1.first, 1e-9);
        EXPECT_NEAR(found->uv1.second, projected->uv1.second, 1e-9);
      } else {
        EXPECT_EQ(fast, general);
        EXPECT_EQ(kernel_fast, kernel_general);
      }
    }
  }
  // Every leader meets its own side over a quarter of the cases at least
  // (the others run beyond the side's arc), and there the closed form
  // answers.
  EXPECT_GT(answered, asked / 5);
}

// A kernel curve's point takes its leader's point and derivative at t from
// one evaluation; it answers, bit for bit, what the leader's own point and
// derivative give: the end point at an end, the closed form where it
// answers, the general path elsewhere. Leaders of degree 1 (as a finished
// body holds them), degree 3 on the same points, and an exact NURBS arc.
TEST(PlaneCylinder, KernelLeaderPointsAsTheirOwnEvaluations) {
  const auto tool = cylinder_side_surfaces({50, 20, -1}, {0, 0, 1}, 4, 12);
  const Surface top = test::plane({0, 0, 10}, {1, 0, 0}, {0, 1, 0});
  const double q = 0.5 * std::numbers::pi;
  struct Leader {
    std::string name;
    geometry::Curve curve;
  };
  const auto points = near_circle({50, 20, 10}, {0, 0, 1}, 4, 0.1, 4 * q - 0.1, 9, 2e-3, 1e-3);
  std::vector<double> knots{0, 0, 0, 0};
  for (std::size_t i = 1; i + 3 < points.size(); ++i) knots.push_back(static_cast<double>(i));
  for (int i = 0; i < 4; ++i) knots.push_back(static_cast<double>(points.size() - 3));
  const Leader leaders[] = {
      {"degree 1", *kernel_curve(IntersectionCurve{top, tool[0], PolylineCurve{points}}).leader},
      {"degree 3", geometry::Curve{geometry::bspline_curve_new_or_panic(geometry::KnotVec{knots}, points)}},
      {"arc", geometry::Curve{geometry::conic_arc_nurbs({50, 20, 10}, {4.001, 0, 0}, {0, 4.001, 0}, 0.2, 6.0)}},
  };
  const auto bits = [](Point3 p) { return std::bit_cast<std::array<std::uint64_t, 3>>(p); };
  std::size_t answered = 0;
  for (const Leader& l : leaders) {
    const auto [t0, t1] = geometry::curve_range_tuple(l.curve);
    for (std::size_t i = 0; i < tool.size(); ++i) {
      SCOPED_TRACE(l.name + ", side " + std::to_string(i));
      const geometry::IntersectionCurve curve{geometry::Box<Surface>(top), geometry::Box<Surface>(tool[i]),
                                              geometry::Box<geometry::Curve>(l.curve), std::nullopt, std::nullopt};
      const auto meeting = plane_cylinder(top, tool[i]);
      ASSERT_TRUE(meeting.has_value());
      for (int k = 0; k <= 64; ++k) {
        const double t = t0 + (t1 - t0) * k / 64;
        SCOPED_TRACE(testing::Message() << "t=" << t);
        const auto found = plane_cylinder_projection(*meeting, geometry::curve_subs(l.curve, t),
                                                     geometry::curve_der(l.curve, t), false);
        const Point3 plain = k == 0    ? geometry::curve_subs(l.curve, t0)
                             : k == 64 ? geometry::curve_subs(l.curve, t1)
                             : found   ? found->point
                                       : geometry::intersection_curve_point(curve, t);
        answered += found && k > 0 && k < 64 ? 1 : 0;
        const Point3 fast = plane_cylinder_curve_point(*meeting, curve, t);
        EXPECT_EQ(bits(fast), bits(plain));
      }
    }
  }
  EXPECT_GT(answered, 64U);
}

// No closed form for other pairs and angles, and none for leader points the
// general path may answer otherwise: on the axis, beyond the patch, with a
// normal plane that runs along the plane or touches the cylinder.
TEST(PlaneCylinder, NoClosedFormWhereItCannotVouch) {
  const auto tool = cylinder_side_surfaces({0, 0, 0}, {0, 0, 1}, 4, 12);
  ASSERT_FALSE(tool.empty());
  const Surface top = test::plane({0, 0, 10}, {1, 0, 0}, {0, 1, 0});
  EXPECT_FALSE(plane_cylinder(test::plane({0, 0, 10}, {1, 0, 0}, {0, 1, 0.01}), tool[0]));
  EXPECT_FALSE(plane_cylinder(top, test::cylinder({0, 0, 0}, {0, 0, 1}, 4, 12)));
  EXPECT_FALSE(plane_cylinder(top, top));
  EXPECT_FALSE(plane_cylinder(tool[0], tool[1]));
  // The side's own quarter: the point of it at half its angle.
  const auto meeting = plane_cylinder(top, tool[0]);
  ASSERT_TRUE(meeting.has_value());
  const auto [ru, rv] = geometry::bspline_surface_parameter_range(std::get<geometry::NurbsSurface>(tool[0]));
  const Point3 mid = geometry::surface_subs(tool[0], 0.5 * (ru.first + ru.second), 0.5 * (rv.first + rv.second));
  const Vector3 radial = core::normalize(Vector3{mid.x, mid.y, 0});
  const Vector3 along = core::cross(Vector3{0, 0, 1}, radial);
  const Point3 on = {mid.x, mid.y, 10};
  EXPECT_TRUE(plane_cylinder_projection(*meeting, on + radial * 0.01, along).has_value());
  struct Refusal {
    const char* name;
    Point3 origin;
    Vector3 normal;
  };
  const Refusal refusals[] = {
      {"on the axis", {0, 0, 10}, along},
      {"beyond the patch's height", on + Vector3{0, 0, 3}, along},
      {"beyond the patch's arc", Point3{-mid.x, -mid.y, 10}, along},
      {"normal plane along the plane", on + radial * 0.01, {0, 0, 1}},
      {"normal plane touching the cylinder", on + radial * 0.01, radial},
      {"no tangent", on + radial * 0.01, {0, 0, 0}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(plane_cylinder_projection(*meeting, r.origin, r.normal).has_value());
  }
}

// Points of the top circle at angles from the side's arc start: within 1e-9
// of either end of the quarter they are off the patch, just inside that
// margin and across the whole quarter on it.
TEST(PlaneCylinder, PatchEndsAtTheArcMargins) {
  const auto tool = cylinder_side_surfaces({0, 0, 0}, {0, 0, 1}, 4, 12);
  ASSERT_FALSE(tool.empty());
  const auto meeting = plane_cylinder(test::plane({0, 0, 10}, {1, 0, 0}, {0, 1, 0}), tool[0]);
  ASSERT_TRUE(meeting.has_value());
  const double quarter = std::numbers::pi / 2;
  struct Angle {
    double a;
    bool on;
  };
  const Angle angles[] = {{0.5e-9, false},          {3e-9, true},           {2e-8, true},
                          {quarter / 2, true},      {quarter - 2e-8, true}, {quarter - 3e-9, true},
                          {quarter - 0.5e-9, false}};
  for (const Angle& c : angles) {
    SCOPED_TRACE(testing::Message() << "angle=" << c.a);
    const Vector3 radial = meeting->arc_start * std::cos(c.a) + meeting->arc_side * std::sin(c.a);
    const Point3 origin = Point3{0, 0, 10} + radial * 4.0;
    const Vector3 along = core::cross(Vector3{0, 0, 1}, radial);
    EXPECT_EQ(plane_cylinder_projection(*meeting, origin, along).has_value(), c.on);
  }
}

}  // namespace
}  // namespace lv::boolean
