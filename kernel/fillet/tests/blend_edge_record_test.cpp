// Blend edge records: convexity, the frame of the blend and the refusals in
// their order; and the straightness test.

#include "kernel/fillet/blend_edge_record.hpp"

#include <cmath>
#include <numbers>

#include "kernel/core/math_constants.hpp"
#include "kernel/fillet/tests/straight_blend_fixtures.hpp"
#include "kernel/geometry/bspline_forms.hpp"

namespace lv::fillet {
namespace {

using core::Point2;
using test::box_faces;
using test::edge_between;
using test::Point3;
using test::prism_faces;
using test::Vector3;

using lv::core::kPi;

// Distance of a point from the plane of a face.
double plane_distance(const StraightBlendContext& c, std::size_t face, Point3 p) {
  return std::fabs(core::dot(p - c.planes[face]->origin, c.planes[face]->normal));
}

TEST(BlendEdgeRecord, FramesOfConvexConcaveAndObtuseEdges) {
  const double d = 2.0;
  struct Case {
    const char* name;
    std::vector<topology::Face> faces;
    Point3 a;
    Point3 b;
    double sign;
    double theta;
  };
  // An L-block: its inner edge at (4, 4) is concave.
  const std::vector<Point2> l_shape{{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}};
  // A prism with a 135 degree corner at (10, 0).
  const std::vector<Point2> obtuse{{0, 0}, {10, 0}, {20, 10}, {0, 10}};
  Case cases[] = {
      {"box edge", box_faces({0, 0, 0}, {10, 10, 10}), {0, 0, 0}, {10, 0, 0}, 1.0, kPi / 2},
      {"concave edge", prism_faces(l_shape, 6), {4, 4, 0}, {4, 4, 6}, -1.0, kPi / 2},
      {"135 degree edge", prism_faces(obtuse, 6), {10, 0, 0}, {10, 0, 6}, 1.0, kPi / 4},
  };
  for (const auto& c : cases) {
    for (const bool chamfer : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (chamfer ? " chamfer" : " fillet"));
      const auto context = straight_blend_context(c.faces, d, chamfer, false);
      const auto edge = edge_between(c.faces, c.a, c.b);
      const auto r = blend_edge_record(context, edge);
      ASSERT_TRUE(r.has_value()) << r.error().message;
      EXPECT_EQ(r->sign, c.sign);
      EXPECT_NEAR(r->sweep_angle, c.theta, 1e-12);
      const Point3 p0 = r->front.point();
      EXPECT_NEAR(core::magnitude(r->direction - core::normalize(r->back.point() - p0)), 0.0, 1e-15);
      for (std::size_t k = 0; k < 2; ++k) {
        // Spring points lie on their faces in the front cross-section.
        EXPECT_NEAR(plane_distance(context, r->faces[k], r->spring_points[k]), 0.0, 1e-12);
        EXPECT_NEAR(core::dot(r->spring_points[k] - p0, r->direction), 0.0, 1e-12);
      }
      if (chamfer) {
        EXPECT_NEAR(core::distance(r->spring_points[0], p0), d, 1e-12);
        EXPECT_NEAR(core::distance(r->spring_points[1], p0), d, 1e-12);
        continue;
      }
      // The axis lies at distance d from both planes, inside the solid for a
      // convex edge (against the outward normals) and outside for a concave.
      for (std::size_t k = 0; k < 2; ++k) {
        const auto& plane = *context.planes[r->faces[k]];
        EXPECT_NEAR(core::dot(r->center - plane.origin, plane.normal), -c.sign * d, 1e-12);
        EXPECT_NEAR(core::distance(r->center, r->spring_points[k]), d, 1e-12);
      }
      // The cross-section arc starts on face 0 and ends on face 1.
      EXPECT_NEAR(core::distance(point_on_arc(r->center, r->start_dir * d, r->sweep_dir * d, 0.0), r->spring_points[0]),
                  0.0, 1e-12);
      EXPECT_NEAR(core::distance(point_on_arc(r->center, r->start_dir * d, r->sweep_dir * d, r->sweep_angle),
                                 r->spring_points[1]),
                  0.0, 1e-12);
    }
  }
}

TEST(BlendEdgeRecord, Refusals) {
  const auto cylinder = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 5.0, 10.0);
  ASSERT_TRUE(cylinder.has_value());
  const auto cyl_faces = test::shell_faces(*cylinder);
  const auto arc = test::edges_where(cyl_faces, [](Point3 p, Point3 q) { return p.z == 0 && q.z == 0; });
  const auto seam = test::edges_where(cyl_faces, [](Point3 p, Point3 q) { return p.z != q.z; });
  ASSERT_FALSE(arc.empty());
  ASSERT_FALSE(seam.empty());
  const auto box = box_faces({0, 0, 0}, {10, 10, 10});
  const auto box_edge = edge_between(box, {0, 0, 0}, {10, 0, 0});
  // A shell with only the first two faces of the box leaves most edges with
  // one face.
  const std::vector<topology::Face> open(box.begin(), box.begin() + 1);
  struct Case {
    const char* name;
    std::vector<topology::Face> faces;
    topology::Edge edge;
    bool curvature_continuous;
    std::string message;
  };
  const Case cases[] = {
      // A round along the circle is a torus and a chamfer a cone
      // (arc_blend_record); the curvature-continuous profile is outside the
      // builder.
      {"curved edge, curvature-continuous", cyl_faces, arc.front(), true, "a selected edge is not straight"},
      {"straight edge on a curved face", cyl_faces, seam.front(), false, "a face next to a selected edge is not planar"},
      {"border of an open shell", open, box_edge, false, "a selected edge is not between exactly two faces"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto context = straight_blend_context(c.faces, 1.0, false, c.curvature_continuous);
    const auto r = blend_edge_record(context, c.edge);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), unsupported_stop(c.message));
  }
  // The rim's round: about the cylinder's axis, the ball centre one radius
  // in from the side and up from the bottom, turning the way the edge runs.
  const auto context = straight_blend_context(cyl_faces, 1.0, false, false);
  const auto rim = blend_edge_record(context, arc.front());
  ASSERT_TRUE(rim.has_value());
  ASSERT_TRUE(rim->arc.has_value());
  EXPECT_NEAR(core::distance(rim->arc->centre, Point3{0, 0, 0}), 0.0, 1e-12);
  EXPECT_NEAR(std::fabs(rim->arc->axis.z), 1.0, 1e-12);
  EXPECT_NEAR(rim->center.z, 1.0, 1e-12);
  EXPECT_NEAR(std::hypot(rim->center.x, rim->center.y), 4.0, 1e-12);
  EXPECT_EQ(rim->sign, 1.0);
  EXPECT_GT(core::dot(core::cross(rim->arc->axis, rim->front.point() - rim->arc->centre), rim->direction), 0.0);
}

TEST(BlendEdgeRecord, StraightnessOfSplineEdges) {
  const topology::Vertex a(Point3{0, 0, 0});
  const topology::Vertex b(Point3{4, 0, 0});
  const auto spline_edge = [&](double bulge) {
    geometry::BsplineCurve<Point3> c{geometry::bezier_knot_vector(2), {{0, 0, 0}, {2, bulge, 0}, {4, 0, 0}}};
    return topology::Edge::make(a, b, geometry::Curve{c});
  };
  // The middle of the quadratic lies bulge / 2 off the chord; the tolerance
  // is max(4, 1) x 1e-7.
  EXPECT_TRUE(edge_is_straight(spline_edge(0.0)));
  EXPECT_TRUE(edge_is_straight(spline_edge(2 * 3.9e-7)));
  EXPECT_FALSE(edge_is_straight(spline_edge(2 * 4.1e-7)));
  EXPECT_TRUE(edge_is_straight(modeling::new_edge_checked(a, b)));
}

TEST(BlendEdgeRecord, ClosestPointsAndPlanes) {
  const auto x = segment_closest_points({0, 0, 0}, {1, 0, 0}, {5, 1, 3}, {0, 0, 2});
  ASSERT_TRUE(x.has_value());
  test::Point3 expected{5, 0.5, 0};
  EXPECT_NEAR(core::distance(x->midpoint, expected), 0.0, 1e-12);
  EXPECT_NEAR(x->gap, 1.0, 1e-12);
  EXPECT_FALSE(segment_closest_points({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-3, 0, 0}).has_value());
  const auto p = three_plane_point({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, -1, -2, -3);
  ASSERT_TRUE(p.has_value());
  EXPECT_NEAR(core::magnitude(*p - Vector3{-1, -2, -3}), 0.0, 1e-15);
  EXPECT_FALSE(three_plane_point({1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 0, 0, 0).has_value());
}

}  // namespace
}  // namespace lv::fillet
