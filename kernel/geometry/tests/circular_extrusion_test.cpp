#include "kernel/geometry/circular_extrusion.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/nurbs_circle.hpp"
#include "kernel/geometry/point_inversion.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::geometry {
namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;

using lv::core::kPi;

// The arc placed by m and extruded by `height` along m's z axis; the arc's
// parameter along u, or along v when `arc_along_v`.
NurbsSurface extruded(const NurbsCurve& arc, const core::Matrix4& m, double height, bool arc_along_v = false) {
  NurbsSurface s;
  const KnotVec line{{0, 0, 1, 1}};
  std::vector<std::vector<Vector4>> rows;
  for (const Vector4& c : arc.control_points) {
    const Vector4 low = m * c;
    const Vector4 high = m * Vector4{c.x, c.y, c.z + height * c.w, c.w};
    rows.push_back({low, high});
  }
  if (!arc_along_v) {
    s.knot_vecs = {arc.knot_vec, line};
    s.control_points = rows;
  } else {
    s.knot_vecs = {line, arc.knot_vec};
    s.control_points.assign(2, {});
    for (const auto& r : rows) {
      s.control_points[0].push_back(r[0]);
      s.control_points[1].push_back(r[1]);
    }
  }
  return s;
}

core::Matrix4 placement() {
  // Radius 3.7 about an axis through (5, -2, 40), tilted.
  const Vector3 z = core::normalize(Vector3{0.3, -0.5, 0.8});
  const Vector3 x = core::normalize(core::cross(z, Vector3{1, 0, 0}));
  const Vector3 y = core::cross(z, x);
  return core::Matrix4{core::extend(x * 3.7, 0.0), core::extend(y * 3.7, 0.0), core::extend(z, 0.0),
                       {5.0, -2.0, 40.0, 1.0}};
}

struct Case {
  std::string name;
  NurbsSurface surface;
};

std::vector<Case> cylinders() {
  const core::Matrix4 id = core::Matrix4::identity();
  return {
      {"quarter, one span", extruded(conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0, kPi / 2), id, 3.0)},
      {"quarter, refined", extruded(nurbs_circle_arc(0.0, kPi / 2), id, 3.0)},
      {"quarter, refined, along v", extruded(nurbs_circle_arc(0.0, kPi / 2), id, 3.0, true)},
      {"full circle", extruded(nurbs_unit_circle(), id, 2.0)},
      {"half, placed", extruded(conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.3, 0.3 + kPi), placement(), 12.0)},
      {"quarter, placed, along v", extruded(nurbs_circle_arc(1.0, 1.0 + kPi / 2), placement(), -7.0, true)},
  };
}

// On and off every cylinder, the start is the parameters of the point (for a
// point off the surface, of its foot along the normal).
TEST(CircularExtrusion, StartIsTheFootPointOnAndOffTheSide) {
  for (const Case& c : cylinders()) {
    SCOPED_TRACE(c.name);
    const auto [ur, vr] = bspline_surface_parameter_range(c.surface);
    for (int i = 0; i <= 8; ++i) {
      for (int j = 0; j <= 4; ++j) {
        const double u = ur.first + (ur.second - ur.first) * i / 8.0;
        const double v = vr.first + (vr.second - vr.first) * j / 4.0;
        const Point3 on = nurbs_surface_subs(c.surface, u, v);
        const Vector3 normal = nurbs_surface_normal(c.surface, u, v);
        for (const double offset : {0.0, 0.4, -0.6}) {
          SCOPED_TRACE(testing::Message() << "u=" << u << " v=" << v << " offset=" << offset);
          const auto start = circular_extrusion_start(c.surface, on + normal * offset);
          ASSERT_TRUE(start.has_value());
          // The end of a whole circle is its start, which the start names as
          // the presearch does (its first sample).
          const bool closed_end = c.name == "full circle" && i == 8;
          EXPECT_NEAR(start->first, closed_end ? ur.first : u, 1e-9 * (ur.second - ur.first));
          EXPECT_NEAR(start->second, v, 1e-9 * (vr.second - vr.first));
        }
      }
    }
  }
}

// No start where the surface is no circular extrusion, the point has no
// angle, or its angle lies well beyond the arc.
TEST(CircularExtrusion, NoStartOffTheShapeOrOffTheArc) {
  const core::Matrix4 id = core::Matrix4::identity();
  const NurbsSurface quarter = extruded(nurbs_circle_arc(0.0, kPi / 2), id, 3.0);
  NurbsSurface twisted = quarter;
  twisted.control_points[2][1].x += 0.01 * twisted.control_points[2][1].w;
  NurbsSurface reweighted = quarter;
  for (auto& row : reweighted.control_points) {
    row[0] = Vector4{row[0].x * 2, row[0].y * 2, row[0].z * 2, row[0].w * 2};
  }
  reweighted.control_points[1][1] = reweighted.control_points[1][0];
  const NurbsSurface ellipse = extruded(conic_arc_nurbs({0, 0, 0}, {2, 0, 0}, {0, 1, 0}, 0.0, kPi / 2), id, 3.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Refusal {
    const char* name;
    const NurbsSurface* surface;
    Point3 p;
  };
  const Refusal refusals[] = {
      {"twisted", &twisted, {0.7, 0.7, 1}},
      {"rows weighted apart", &reweighted, {0.7, 0.7, 1}},
      {"ellipse", &ellipse, {1.4, 0.7, 1}},
      {"on the axis", &quarter, {0, 0, 1.5}},
      {"opposite the arc", &quarter, {-0.7, -0.7, 1}},
      {"not finite", &quarter, {nan, 0.5, 1}},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    EXPECT_FALSE(circular_extrusion_start(*r.surface, r.p).has_value());
  }
  // A little beyond the arc's end still starts there, outside the range.
  const auto beyond = circular_extrusion_start(quarter, {std::cos(-0.002), std::sin(-0.002), 1});
  ASSERT_TRUE(beyond.has_value());
  EXPECT_LT(beyond->first, 0.0);
}

// The searches that start at the closed form settle where the ones that
// start at the presearch do, on every cylinder and for points on the side,
// off it and beyond its ends.
TEST(CircularExtrusion, SearchesSettleWhereThePresearchLeads) {
  for (const Case& c : cylinders()) {
    SCOPED_TRACE(c.name);
    const auto range = bspline_surface_parameter_range(c.surface);
    const auto [ur, vr] = range;
    for (int i = 0; i <= 6; ++i) {
      for (int j = -1; j <= 3; ++j) {
        const double u = ur.first + (ur.second - ur.first) * i / 6.0;
        const double v = vr.first + (vr.second - vr.first) * j / 2.0;
        const Point3 on = nurbs_surface_subs(c.surface, u, v);
        const Vector3 normal = nurbs_surface_normal(c.surface, u, v);
        for (const double offset : {0.0, 0.25}) {
          const Point3 p = on + normal * offset;
          SCOPED_TRACE(testing::Message() << "u=" << u << " v=" << v << " offset=" << offset);
          const auto found = surface_search_nearest_parameter(Surface(c.surface), p, std::nullopt, 100);
          const auto led = nurbs_surface_foot_point_newton(c.surface, p, nurbs_surface_presearch(c.surface, p, range), 100);
          ASSERT_TRUE(found.has_value());
          ASSERT_TRUE(led.has_value());
          EXPECT_LT(core::distance(nurbs_surface_subs(c.surface, found->first, found->second),
                                   nurbs_surface_subs(c.surface, led->u, led->v)),
                    1e-9);
          if (offset == 0.0) {
            const auto placed = surface_search_parameter(Surface(c.surface), p, std::nullopt, 100);
            ASSERT_TRUE(placed.has_value());
            EXPECT_LT(core::distance(nurbs_surface_subs(c.surface, placed->first, placed->second), p), 1e-9);
          }
        }
      }
    }
  }
}

// The shape read from each net: its circle, its line and whether the arc is
// the whole circle; points on the side map back to their own parameters.
TEST(CircularExtrusion, SideShapeOfEachNet) {
  for (const Case& c : cylinders()) {
    SCOPED_TRACE(c.name);
    const auto side = cylinder_side(c.surface);
    ASSERT_TRUE(side.has_value());
    const auto [ur, vr] = bspline_surface_parameter_range(c.surface);
    const bool placed = c.name.find("placed") != std::string::npos;
    EXPECT_NEAR(side->radius, placed ? 3.7 : 1.0, 1e-12);
    EXPECT_EQ(side->full_circle, c.name == "full circle");
    EXPECT_EQ(side->arc_along_u, c.name.find("along v") == std::string::npos);
    // The two ends of one line of the side.
    const auto at = [&](double arc, double line) {
      return side->arc_along_u ? nurbs_surface_subs(c.surface, arc, line) : nurbs_surface_subs(c.surface, line, arc);
    };
    const auto [arc_range, line_range] = side->arc_along_u ? std::pair{ur, vr} : std::pair{vr, ur};
    const Point3 a = at(0.3 * arc_range.first + 0.7 * arc_range.second, line_range.first);
    const Point3 b = at(0.3 * arc_range.first + 0.7 * arc_range.second, line_range.second);
    EXPECT_NEAR(core::magnitude(core::cross(b - a, side->axis)), 0.0, 1e-12);
    EXPECT_NEAR(core::distance(a + side->line, b), 0.0, 1e-12);
    const double u = 0.6 * ur.first + 0.4 * ur.second;
    const double v = 0.2 * vr.first + 0.8 * vr.second;
    const auto uv = cylinder_side_parameter(*side, nurbs_surface_subs(c.surface, u, v), 0.0);
    ASSERT_TRUE(uv.has_value());
    EXPECT_NEAR(uv->first, u, 1e-12);
    EXPECT_NEAR(uv->second, v, 1e-12);
  }
  NurbsSurface twisted = cylinders()[1].surface;
  twisted.control_points[2][1].x += 0.01 * twisted.control_points[2][1].w;
  EXPECT_FALSE(cylinder_side(twisted).has_value());
}

// Points along the whole arc, at every span joint and both ends, map back
// to their arc parameter: the span that holds each angle answers, the first
// of two at a joint.
TEST(CircularExtrusion, SideParameterAcrossEverySpan) {
  for (const Case& c : cylinders()) {
    SCOPED_TRACE(c.name);
    const auto side = cylinder_side(c.surface);
    ASSERT_TRUE(side.has_value());
    const KnotVec& arc_knots = side->arc_along_u ? c.surface.knot_vecs.first : c.surface.knot_vecs.second;
    const auto [ur, vr] = bspline_surface_parameter_range(c.surface);
    const auto [arc_range, line_range] = side->arc_along_u ? std::pair{ur, vr} : std::pair{vr, ur};
    std::vector<double> arcs;
    for (std::size_t k = 0; k < arc_knots.size(); ++k) arcs.push_back(arc_knots[k]);
    for (int k = 0; k <= 16; ++k) arcs.push_back(arc_range.first + (arc_range.second - arc_range.first) * k / 16.0);
    const double line = 0.35 * line_range.first + 0.65 * line_range.second;
    for (const double arc : arcs) {
      SCOPED_TRACE(arc);
      const Point3 p = side->arc_along_u ? nurbs_surface_subs(c.surface, arc, line)
                                         : nurbs_surface_subs(c.surface, line, arc);
      // The ends' points may land a rounding beyond the arc.
      const auto uv = cylinder_side_parameter(*side, p, 1e-12);
      if (side->full_circle && (arc == arc_range.first || arc == arc_range.second)) {
        // The closing point is either end of the circle.
        ASSERT_TRUE(uv.has_value());
        continue;
      }
      ASSERT_TRUE(uv.has_value());
      EXPECT_NEAR(side->arc_along_u ? uv->first : uv->second, arc, 1e-12);
      EXPECT_NEAR(side->arc_along_u ? uv->second : uv->first, line, 1e-12);
    }
  }
}


// The arc parameter as the walk over every span reads it, each span by its
// angle (the spans ruled out beforehand are read here too).
std::optional<double> every_span_arc_parameter(const CylinderSide& side, Point3 p, double end_margin) {
  const Vector3 q = p - side.centre;
  const Vector3 radial = q - side.axis * core::dot(q, side.axis);
  std::optional<double> arc_parameter;
  double best_miss = std::numeric_limits<double>::infinity();
  for (std::size_t m = 0; m < side.span_count; ++m) {
    const CircularSpan& g = side.spans[m];
    const Vector3 e0 = (g.start - side.centre) / side.radius;
    const Vector3 e1 = core::cross(side.axis, e0);
    const double phi = std::atan2(core::dot(radial, e1), core::dot(radial, e0));
    const double sigma = std::sin(0.5 * phi) / std::sin(g.half_angle - 0.5 * phi);
    const double tau = g.ratio * sigma;
    const double t = tau / (1.0 + tau);
    if (!std::isfinite(t)) continue;
    const double miss = t < 0.0 ? -t : (t > 1.0 ? t - 1.0 : 0.0);
    const double allowed = (t < 0.0 && m == 0) || (t > 1.0 && m + 1 == side.span_count) ? end_margin : 1e-9;
    if (miss <= allowed && miss < best_miss) {
      best_miss = miss;
      arc_parameter = g.knot0 + t * (g.knot1 - g.knot0);
      if (miss == 0.0) break;
    }
  }
  return arc_parameter;
}

// One span of a quarter circle with its end weights 1 and 9: the same arc,
// the parameter running slower at its start (a span ratio of 1/3).
NurbsCurve reweighted_quarter() {
  const double c = std::sqrt(0.5);
  const double lambda = 3.0;
  NurbsCurve arc;
  arc.knot_vec = KnotVec{{0, 0, 0, 1, 1, 1}};
  arc.control_points = {{1, 0, 0, 1}, {c * lambda, c * lambda, 0, c * lambda}, {0, lambda * lambda, 0, lambda * lambda}};
  return arc;
}

// Directions all round the axis, at and a hair either side of every span's
// ends, and at the angles where the chords the spans are ruled out by are
// smallest: the answer is the walk over every span's, to the bit, for every
// margin beyond the arc's ends.
TEST(CircularExtrusion, SideParameterIsTheWalkOverEverySpan) {
  std::vector<Case> cases = cylinders();
  cases.push_back({"quarter, reweighted", extruded(reweighted_quarter(), core::Matrix4::identity(), 1.0)});
  cases.push_back({"short arc", extruded(conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.2, 0.2 + 0.01), placement(), 2.0)});
  cases.push_back({"three quarters, placed", extruded(nurbs_circle_arc(-1.0, -1.0 + 1.5 * kPi), placement(), 5.0)});
  const double margins[] = {0.0, 1e-12, kArcStartMargin, 0.2, 0.6, std::numeric_limits<double>::quiet_NaN()};
  std::size_t answered = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto side = cylinder_side(c.surface);
    ASSERT_TRUE(side.has_value());
    const Vector3 e0 = (side->spans[0].start - side->centre) / side->radius;
    const Vector3 e1 = core::cross(side->axis, e0);
    std::vector<double> angles;
    for (int k = 0; k < 2000; ++k) angles.push_back(-kPi + 2.0 * kPi * k / 2000.0);
    double at = 0.0;
    for (std::size_t m = 0; m < side->span_count; ++m) {
      for (const double end : {at, at + 2.0 * side->spans[m].half_angle}) {
        for (const double off : {0.0, 1e-16, -1e-16, 1e-12, -1e-12, 1e-10, -1e-10, 1e-9, -1e-9, 2e-6, -2e-6, 1e-3, -1e-3}) {
          angles.push_back(end + off);
        }
      }
      at += 2.0 * side->spans[m].half_angle;
    }
    for (const double angle : angles) {
      for (const double height : {0.3, 2.5}) {
        const Point3 p = side->centre + (e0 * std::cos(angle) + e1 * std::sin(angle)) * (side->radius * height) +
                         side->line * 0.4;
        for (const double margin : margins) {
          SCOPED_TRACE(testing::Message() << "angle=" << angle << " height=" << height << " margin=" << margin);
          const auto expected = every_span_arc_parameter(*side, p, margin);
          const auto uv = cylinder_side_parameter(*side, p, margin);
          ASSERT_EQ(uv.has_value(), expected.has_value());
          if (!uv) continue;
          ++answered;
          const double arc = side->arc_along_u ? uv->first : uv->second;
          EXPECT_EQ(std::bit_cast<std::uint64_t>(arc), std::bit_cast<std::uint64_t>(*expected));
        }
      }
    }
  }
  EXPECT_GT(answered, 10000u);
}

// The line parameter is the point's height as a share of the line, divided
// by the square of the line's rounded length, mapped onto the line's knots:
// to the bit, below, along and beyond the line, near and far from the axis.
TEST(CircularExtrusion, SideParameterHeightIsTheShareOfTheLine) {
  std::vector<Case> cases = cylinders();
  // Placed lines whose rounded length squared is not their squared length
  // as summed (where the two divisors would differ).
  for (int k = 1; k <= 40; ++k) {
    Case c{"placed, height " + std::to_string(k) + "/7",
           extruded(conic_arc_nurbs({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0.0, 1.0), placement(), k / 7.0)};
    const auto side = cylinder_side(c.surface);
    ASSERT_TRUE(side.has_value());
    const double length = core::magnitude(side->line);
    if (length * length != core::magnitude2(side->line)) cases.push_back(std::move(c));
  }
  ASSERT_GT(cases.size(), cylinders().size());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto side = cylinder_side(c.surface);
    ASSERT_TRUE(side.has_value());
    const double length = core::magnitude(side->line);
    const Vector3 out = (side->spans[0].start - side->centre) / side->radius;
    for (const double share : {-0.5, 0.0, 1e-17, 0.1, 0.4, 1.0 / 3.0, 0.999, 1.0, 1.7}) {
      for (const double reach : {0.01, 1.0, 3.5}) {
        SCOPED_TRACE(testing::Message() << "share=" << share << " reach=" << reach);
        const Point3 p = side->centre + out * (side->radius * reach) + side->line * share;
        const auto uv = cylinder_side_parameter(*side, p, kArcStartMargin);
        ASSERT_TRUE(uv.has_value());
        const double lambda = core::dot(p - side->centre, side->line) / (length * length);
        const double expected = side->line_knot0 + lambda * (side->line_knot1 - side->line_knot0);
        const double got = side->arc_along_u ? uv->second : uv->first;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected));
      }
    }
  }
}

}  // namespace
}  // namespace lv::geometry
