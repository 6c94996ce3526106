// Meeting curves of changed faces and the rebuild of a shell around faces
// with new surfaces.

#include "kernel/adapter/surface_replacement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <variant>

#include "kernel/adapter/face_samples.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/meeting_curve.hpp"
#include "kernel/adapter/tests/edit_fixtures.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/sample_interpolation.hpp"

namespace lv::adapter {
namespace {

using core::Point3;
using geometry::SurfaceHint;

// The planes z = 0 and x = 0 meet along the y axis.
const std::vector<geometry::Surface> kCornerPlanes = {
    geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    geometry::Plane{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
};

// Answers with one slot per surface asked for and leaves each empty, so the tracer gets no
// starting parameters from the caller and has to find its own.
HintFunction no_hints() {
  return [](const std::vector<SurfaceHint>& h, double) { return std::vector<SurfaceHint>(h.size()); };
}

// A registry entry standing for whatever the caller had installed.
const SurfaceGrid kCallerGrid;

// The entry is recognised by its key, the address of kCallerGrid; the grid it maps to is a new one
// on each call and is never compared.
std::vector<GridRegistryEntry> caller_registry() {
  return {GridRegistryEntry{&kCallerGrid, std::make_shared<SurfaceGrid>()}};
}

// The registry now installed is the caller's.
void expect_caller_registry() {
  // install_grid_registry hands back the registry it replaces, so installing an empty one is the
  // way to read the current one. That leaves nothing installed: a test must install the caller's
  // registry again before its next trace.
  auto installed = install_grid_registry({});
  ASSERT_EQ(installed.size(), 1u);
  EXPECT_EQ(installed.front().surface, &kCallerGrid);
}

TEST(MeetingCurve, TwoPlanesGiveTheStraightMeetingLine) {
  install_grid_registry(caller_registry());
  const Point3 from{0, 0, 0};
  const Point3 to{0, 10, 0};
  // Starts off the line: every station must be pulled onto it.
  const auto curve = trace_meeting_curve(
      from, to, [](double t) { return Point3{0.3, 10 * t, -0.2}; }, no_hints(), 10, 0, kCornerPlanes);
  // Checked before the result is asserted on, so the registry is still examined when the trace
  // itself fails.
  expect_caller_registry();
  ASSERT_TRUE(curve) << curve.error();
  // 17 samples, no refinement: the cubic interpolant through them.
  std::vector<double> params;
  std::vector<Point3> points;
  // Stations lie at sixteenths of the parameter, so y advances by 10 / 16 = 0.625 from one to the
  // next.
  for (int k = 0; k <= 16; ++k) {
    params.push_back(k / 16.0);
    points.push_back({0, 10 * k / 16.0, 0});
  }
  const auto direct = geometry::interpolate_curve(params, points);
  ASSERT_TRUE(direct);
  // Equal counts show that the tracer added no stations beyond these 17.
  EXPECT_EQ(curve->control_points.size(), direct->control_points.size());
  ASSERT_FALSE(curve->control_points.empty());
  // The ends are compared exactly, without a tolerance: the curve must start at the given point
  // itself, although the start function begins at (0.3, 0, -0.2).
  EXPECT_EQ(curve->control_points.front(), from);
  EXPECT_EQ(curve->control_points.back(), to);
  for (const Point3& p : curve->control_points) {
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.z, 0, 1e-12);
  }
  // Three of these parameters fall between stations (0.37 is 5.92 sixteenths), which tests the
  // interpolant and not just its samples. Since y is linear in t, 0.37 must give 3.7.
  for (double t : {0.1, 0.37, 0.5, 0.93}) {
    EXPECT_NEAR(geometry::bspline_curve_subs(*curve, t).y, 10 * t, 1e-9);
  }
}

TEST(MeetingCurve, FailuresKeepTheCallersRegistry) {
  struct Case {
    const char* name;
    StartPointFunction start;
    std::vector<geometry::Surface> surfaces;
    std::string message;
  };
  const std::vector<geometry::Surface> parallel = {
      geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
      geometry::Plane{{0, 0, 1}, {1, 0, 1}, {0, 1, 1}},
  };
  // In the parallel case the reported point is the first station after the start, t = 1/16, hence
  // y = 0.625. The gap of 0.50 is half the distance between the planes z = 0 and z = 1.
  const Case cases[] = {
      // Every station starts from one point and lands on one point.
      {"coinciding samples", [](double) { return Point3{0, 5, 0}; }, kCornerPlanes, ""},
      {"parallel planes", [](double t) { return Point3{0, 10 * t, 0}; }, parallel,
       "the moved faces do not meet near (0.000, 0.625, 0.000) (gap 0.50)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Needed for each case, because the check below empties the registry.
    install_grid_registry(caller_registry());
    const auto curve = trace_meeting_curve({0, 0, 0}, {0, 10, 0}, c.start, no_hints(), 10, 0, c.surfaces);
    expect_caller_registry();
    ASSERT_FALSE(curve);
    EXPECT_EQ(curve.error(), c.message);
  }
  // Unwinding by cancellation puts it back too.
  install_grid_registry(caller_registry());
  cancel::CancelToken token;
  token.cancel();
  {
    // The inner block ends the cancellation scope before the registry is checked, and the token is
    // declared outside it so that it outlives the scope.
    const cancel::ScopedCancelToken scope(token);
    EXPECT_ANY_THROW((void)trace_meeting_curve(
        {0, 0, 0}, {0, 10, 0}, [](double t) { return Point3{0, 10 * t, 0}; }, no_hints(), 10, 0, kCornerPlanes));
  }
  expect_caller_registry();
}

TEST(MeetingCurve, DraftFunctions) {
  const geometry::Curve edge = geometry::Line{{0, 0, 0}, {0, 10, 0}};
  // The two vectors displace the edge's start and end, and points between get a linear blend: at
  // 0.5 the edge point (0, 5, 0) moves by half of each, giving (0.5, 5, 1).
  const auto start = displaced_edge_point(edge, {1, 0, 0}, {0, 0, 2});
  EXPECT_EQ(start(0), (Point3{1, 0, 0}));
  EXPECT_EQ(start(1), (Point3{0, 10, 2}));
  EXPECT_EQ(start(0.5), (Point3{0.5, 5, 1}));
  // Hints: one slot per surface asked for, the parameters of the edge point.
  const auto hints = edge_point_hints(edge, kCornerPlanes);
  const auto one = hints(std::vector<SurfaceHint>(1), 0.5);
  ASSERT_EQ(one.size(), 1u);
  ASSERT_TRUE(one[0]);
  EXPECT_NEAR(one[0]->first, 0, 1e-9);
  EXPECT_NEAR(one[0]->second, 5, 1e-9);
  // The second plane runs its first parameter along y, so (0, 5, 0) has the parameters (5, 0)
  // there, where the first plane gave (0, 5). The third slot has no surface behind it and stays
  // empty.
  const auto both = hints({geometry::SurfaceParameter{0, 4.9}, std::nullopt, std::nullopt}, 0.5);
  ASSERT_EQ(both.size(), 3u);
  ASSERT_TRUE(both[1]);
  EXPECT_NEAR(both[1]->first, 5, 1e-9);
  EXPECT_FALSE(both[2]);
}

// Faces of the box (0, 0, 0)-(10, 10, 10): 0 bottom, 1 y = 0, 2 x = 10,
// 3 y = 10, 4 x = 0, 5 top.
std::vector<topology::Face> cube_faces() {
  return testing::solid(testing::box({0, 0, 0}, {10, 10, 10})).boundaries.at(0).faces;
}

// Moves the three points that define the plane by the same amount, so it shifts without tilting.
// The face must be planar, or std::get throws.
geometry::Surface raised(const topology::Face& face, double dz) {
  auto plane = std::get<geometry::Plane>(face.surface());
  for (Point3* p : {&plane.o, &plane.p, &plane.q}) p->z += dz;
  return plane;
}

api::BodyHandle as_body(std::vector<topology::Face> faces) {
  std::vector<topology::Shell> shells{topology::Shell{std::move(faces)}};
  auto solid = solid_from_shells(std::move(shells), "test");
  EXPECT_TRUE(solid) << solid.error().message;
  return api::BodyHandle::make<topology::SolidBody>(std::move(*solid));
}

TEST(SurfaceReplacement, MovedTopRebuildsTheSides) {
  const auto faces = cube_faces();
  // One slot per face, in face order; an empty slot keeps that face's surface.
  std::vector<std::optional<geometry::Surface>> targets(6);
  targets[5] = raised(faces[5], 2);
  const auto rebuilt = replace_face_surfaces(faces, targets, {}, 17.3);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(rebuilt->edges.size(), 12u);
  EXPECT_EQ(rebuilt->new_vertices.size(), 8u);
  for (const auto& [edge, adjacent] : rebuilt->edge_faces) EXPECT_EQ(adjacent.size(), 2u);
  for (const topology::Face& f : rebuilt->faces) EXPECT_EQ(f.id, 0u);
  const api::BodyHandle body = as_body(rebuilt->faces);
  // The top goes from z = 10 to z = 12, so the volume is 10 * 10 * 12 = 1200.
  EXPECT_NEAR(testing::volume(body), 1200, 1200 * 1e-9);
  testing::expect_sound(body);
  // The input is untouched; every new edge has its own curve.
  EXPECT_NEAR(testing::volume(testing::box({0, 0, 0}, {10, 10, 10})), 1000, 1e-9);
  // The edges listed are those of the input, and new_edges is keyed by their identity. The lookup
  // with at() throws if one of them has no replacement.
  for (const topology::Edge& e : rebuilt->edges) {
    EXPECT_FALSE(rebuilt->new_edges.at(e.identity()).same(e));
  }
}

TEST(SurfaceReplacement, NothingMovedCopiesTheGeometry) {
  const auto faces = cube_faces();
  const auto rebuilt = replace_face_surfaces(faces, std::vector<std::optional<geometry::Surface>>(6), {}, 17.3);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  for (const topology::Edge& e : rebuilt->edges) {
    const topology::Edge& ne = rebuilt->new_edges.at(e.identity());
    // Exact equality: with no surface changed, the vertex positions must carry over unaltered,
    // even though the edges are new objects.
    EXPECT_EQ(ne.vertices[0].point(), e.vertices[0].point());
    EXPECT_EQ(ne.vertices[1].point(), e.vertices[1].point());
    EXPECT_FALSE(ne.same(e));
  }
  EXPECT_NEAR(testing::volume(as_body(rebuilt->faces)), 1000, 1e-9);
}

TEST(SurfaceReplacement, Refusals) {
  auto faces = cube_faces();
  // A seventh face over face 0's wires makes each of their edges shared by
  // three faces.
  auto three = faces;
  three.push_back(faces[0]);
  std::vector<std::optional<geometry::Surface>> still(7);
  // Edges with three faces are accepted as long as nothing moves. The refusal below comes from
  // moving face 1, which meets the bottom and its duplicate along one edge.
  EXPECT_TRUE(replace_face_surfaces(three, still, {}, 17.3));
  std::vector<std::optional<geometry::Surface>> beside(7);
  beside[1] = [&] {
    auto plane = std::get<geometry::Plane>(faces[1].surface());
    for (Point3* p : {&plane.o, &plane.p, &plane.q}) p->y -= 1;
    return geometry::Surface{plane};
  }();
  const auto manifold = replace_face_surfaces(three, beside, {}, 17.3);
  ASSERT_FALSE(manifold);
  EXPECT_EQ(manifold.error(), "an edge is shared by 3 faces; only manifold solids can be modified");

  std::vector<std::optional<geometry::Surface>> short_list(5);
  EXPECT_EQ(replace_face_surfaces(faces, short_list, {}, 17.3).error(), "internal: face count mismatch");

  // The top pushed below the bottom turns the vertical edges round.
  std::vector<std::optional<geometry::Surface>> sunk(6);
  // The top lands at z = 10 - 15 = -5, so a vertical edge that ran from 0 up to 10 would now run
  // from 0 down to -5.
  sunk[5] = raised(faces[5], -15);
  const auto collapsed = replace_face_surfaces(faces, sunk, {}, 17.3);
  ASSERT_FALSE(collapsed);
  // Only the two ends of the message are compared, which leaves open which vertical edge is named.
  // The 10.00 is the height of the top before the move, so the edge is described by its old
  // position.
  EXPECT_TRUE(collapsed.error().starts_with("the edge from (")) << collapsed.error();
  EXPECT_TRUE(collapsed.error().ends_with("10.00) collapses")) << collapsed.error();
}

}  // namespace
}  // namespace lv::adapter
