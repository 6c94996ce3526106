#include "kernel/healing/loop_polylines.hpp"

#include <gtest/gtest.h>

#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/healing/tests/healing_shells.hpp"

namespace lv::healing {
namespace {

using namespace lv::healing::testing;
constexpr double kP = kParameterPeriod;

TEST(SurfacePeriodicity, ByKind) {
  struct Case {
    const char* name;
    geometry::Surface surface;
    bool u;
    bool v;
    double u_period = kP;
    double v_period = kP;
  };
  geometry::Surface reversed_revolution = z_revolution({0, 0, 0}, 1, 0, 1, 1);
  std::get<geometry::RevolutionSurface>(static_cast<geometry::Surface::variant&>(reversed_revolution)).orientation =
      false;
  const Case cases[] = {
      {"plane", z_plane(0, true), false, false},
      {"bspline", bilinear_patch(geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), false, false},
      {"revolution", z_revolution({0, 0, 0}, 1, 0, 1, 1), false, true},
      {"revolution, u and v exchanged", reversed_revolution, true, false},
      {"sphere", geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1}, core::Matrix4::identity(), true}, false,
       true},
      {"sphere, exchanged", geometry::SphericalSurface{geometry::Sphere{{0, 0, 0}, 1}, core::Matrix4::identity(), false},
       true, false},
      {"torus", geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, 3, 1}, core::Matrix4::identity(), true}, true,
       true},
      // A revolved net closes round its angle (v, over the circle's knots
      // 0 ... 1), not along its profile.
      {"closed net", revolved_net(xz_profile({{2, 0}, {3, 1}, {2.5, 2}}, {0, 0, 1, 2, 2})), false, true, kP, 1.0},
      {"closed net, angle along u", revolved_net(xz_profile({{2, 0}, {3, 1}, {2.5, 2}}, {0, 0, 1, 2, 2}), 0.0, true),
       true, false, 1.0, kP},
      {"net open by 1e-5", revolved_net(xz_profile({{2, 0}, {3, 1}, {2.5, 2}}, {0, 0, 1, 2, 2}), 1e-5), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SurfacePeriodicity p = surface_periodicity(c.surface);
    EXPECT_EQ(p.u_periodic, c.u);
    EXPECT_EQ(p.v_periodic, c.v);
    EXPECT_EQ(p.u_period, c.u_period);
    EXPECT_EQ(p.v_period, c.v_period);
    EXPECT_EQ(p.closed_net, c.u_period != kP || c.v_period != kP);
  }
}

TEST(SurfacePeriodicity, ClosedNetsAreEvaluatedInsideTheirKnotRange) {
  SurfacePeriodicity net{true, 2.0, false, kP, true, 1.0, 0.0};
  struct Case {
    core::Point2 uv;
    double u;
  };
  // The range's own ends stay where they are: a seam keeps its side.
  const Case cases[] = {{{1.5, 7}, 1.5}, {{3.0, 7}, 3.0}, {{1.0, 7}, 1.0}, {{3.5, 7}, 1.5}, {{-0.5, 7}, 1.5},
                        {{5.25, 7}, 1.25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uv.x);
    const core::Point2 e = evaluation_parameter(c.uv, net);
    EXPECT_DOUBLE_EQ(e.x, c.u);
    EXPECT_EQ(e.y, 7.0);
  }
  // Angles are evaluated as they are.
  EXPECT_EQ(evaluation_parameter({3 * kP, 7}, {true, kP, false, kP}).x, 3 * kP);
}

TEST(PeriodicImages, CountsOrderAndTies) {
  const core::Point2 p{1, 2};
  EXPECT_EQ(periodic_images(p, {true, kP, true, kP}).count, 25u);
  EXPECT_EQ(periodic_images(p, {false, kP, false, kP}).count, 1u);
  const PeriodicImages u = periodic_images(p, {true, kP, false, kP});
  ASSERT_EQ(u.count, 5u);
  EXPECT_EQ(u.points[0].x, 1 - 2 * kP);
  EXPECT_EQ(u.points[4].x, 1 + 2 * kP);
  const PeriodicImages both = periodic_images(p, {true, kP, true, kP});
  EXPECT_EQ(both.points[1].x, 1 - 2 * kP);  // u outer, v inner
  EXPECT_EQ(both.points[1].y, 2 - kP);
  // Half a period from the reference: the earlier image, -P, wins.
  const SurfacePeriodicity pu{true, kP, false, kP};
  EXPECT_EQ(nearest_periodic_offset({kP / 2, 0}, {0, 0}, pu).x, -kP);
  EXPECT_EQ(nearest_periodic_offset({kP - 0.1, 0}, {0, 0}, pu).x, -kP);
  EXPECT_EQ(nearest_periodic_offset({5, 0}, {0, 0}, {false, kP, false, kP}).x, 0.0);
}

// A face on a cylinder whose single loop has two edges whose cached
// projections lie on either side of the seam.
struct CachedFace {
  CompressedShell shell;
  EdgePolylines edge_polylines;
  UvPolylineCache cache;
};

CachedFace cached_face(const geometry::Surface& surface, UvPolyline first, UvPolyline second) {
  CachedFace c;
  c.shell.vertices = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  c.shell.edges.push_back(CompressedEdge{{0, 1}, geometry::Line{{1, 0, 0}, {0, 1, 0}}});
  c.shell.edges.push_back(CompressedEdge{{1, 2}, geometry::Line{{0, 1, 0}, {-1, 0, 0}}});
  c.shell.faces.push_back(CompressedFace{{{{0, true}, {1, true}}}, true, surface});
  c.edge_polylines = {{{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {-1, 0, 0}}};
  c.cache.by_use[{0, 0}] = std::move(first);
  c.cache.by_use[{0, 1}] = std::move(second);
  return c;
}

TEST(FaceLoopPolylines, ProjectionsShiftedAcrossTheSeam) {
  // v is the angle of the revolution.
  const geometry::Surface cylinder = z_revolution({0, 0, 0}, 1, 0, 1, 1);
  struct Case {
    const char* name;
    geometry::Surface surface;
    double second_v;  // the second edge's cached start
    double shift;     // expected shift in v
  };
  const Case cases[] = {
      {"across the seam", cylinder, 0.0, kP},
      {"half a period away", cylinder, kP - 0.5 * kP + 0.3, -kP},
      {"not periodic", bilinear_patch(geometry::Plane{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The first edge ends at v = 2 pi - 0.01 + ... : (0.5, 6.27).
    CachedFace f = cached_face(c.surface, {{0.5, 5.0}, {0.5, kP - 0.01}},
                               {{0.5, c.second_v}, {0.5, c.second_v + 0.2}});
    if (std::string_view(c.name) == "half a period away") {
      // The second edge starts exactly half a period after the first ends.
      f.cache.by_use[{0, 1}] = UvPolyline{{0.5, kP - 0.01 + kP / 2}, {0.5, kP - 0.01 + kP / 2 + 0.2}};
    }
    const LoopContext context{f.shell.edges, f.edge_polylines, f.cache, 0.01};
    const auto loops = face_loop_polylines(0, f.shell.faces[0].boundaries, f.shell.faces[0], context);
    ASSERT_TRUE(loops.has_value());
    ASSERT_EQ(loops->size(), 1u);
    const auto& cached = *f.cache.by_use.at({0, 1});
    // The face's very first edge never moves.
    EXPECT_EQ((*loops)[0][0], *f.cache.by_use.at({0, 0}));
    EXPECT_EQ((*loops)[0][1][0].y, cached[0].y + c.shift);
    EXPECT_EQ((*loops)[0][1][1].y, cached[1].y + c.shift);
  }
}

TEST(FaceLoopPolylines, SampledProjectionsStayContinuousAcrossTheSeam) {
  const geometry::Surface cylinder = z_revolution({0, 0, 0}, 1, 0, 1, 1);
  // A sampled edge whose last sample landed on the seam at 0 instead of
  // 2 pi, and a two-point exact segment of half a turn.
  CachedFace f = cached_face(cylinder, {{0.5, 5.0}, {0.5, 6.0}, {0.5, 0.0}}, {{0.5, kP}, {0.5, kP + 0.5 * kP}});
  const LoopContext context{f.shell.edges, f.edge_polylines, f.cache, 0.01};
  const auto loops = face_loop_polylines(0, f.shell.faces[0].boundaries, f.shell.faces[0], context);
  ASSERT_TRUE(loops.has_value());
  const auto& first = (*loops)[0][0];
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2].y, kP);
  const auto& second = (*loops)[0][1];
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].y, kP);
  EXPECT_EQ(second[1].y, kP + 0.5 * kP);
}

TEST(FaceLoopPolylines, ReversedUsesAndLaterLoopsFollowThePreviousEnd) {
  const geometry::Surface cylinder = z_revolution({0, 0, 0}, 1, 0, 1, 1);
  CachedFace f = cached_face(cylinder, {{0.1, 1.0}, {0.2, 2.0}}, {{0.3, 2.0 + kP}, {0.4, 3.0 + kP}});
  // Second loop: the second edge reversed, from the same cached projection
  // (a period off) as its forward use.
  f.shell.faces[0].boundaries.push_back({{1, false}});
  const LoopContext context{f.shell.edges, f.edge_polylines, f.cache, 0.01};
  const auto loops = face_loop_polylines(0, f.shell.faces[0].boundaries, f.shell.faces[0], context);
  ASSERT_TRUE(loops.has_value());
  EXPECT_EQ((*loops)[0][1], (UvPolyline{{0.3, 2.0}, {0.4, 3.0}}));
  // Reversed, then moved next to the first loop's end (0.4, 3.0): -P.
  EXPECT_EQ((*loops)[1][0], (UvPolyline{{0.4, 3.0}, {0.3, 2.0}}));
}

TEST(FaceLoopPolylines, FailedProjectionFallsBackToPoints) {
  // A plane z = 0 with a triangle; edge 1's projection is cached as failed
  // and its 3D polyline not divided yet: the fallback divides it.
  CompressedShell s;
  s.vertices = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
  s.edges.push_back(CompressedEdge{{0, 1}, geometry::Line{{0, 0, 0}, {2, 0, 0}}});
  s.edges.push_back(CompressedEdge{{1, 2}, geometry::Line{{2, 0, 0}, {0, 3, 0}}});
  s.edges.push_back(CompressedEdge{{2, 0}, geometry::Line{{0, 3, 0}, {0, 0, 0}}});
  s.faces.push_back(CompressedFace{{{{0, true}, {1, true}, {2, true}}}, true, z_plane(0, true)});
  EdgePolylines polylines = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {}, {{0, 3, 0}, {0, 0, 0}}};
  UvPolylineCache cache;
  cache.by_use[{0, 1}] = std::nullopt;
  const LoopContext context{s.edges, polylines, cache, 0.01};
  const auto loops = face_loop_polylines(0, s.faces[0].boundaries, s.faces[0], context);
  ASSERT_TRUE(loops.has_value());
  ASSERT_EQ((*loops)[0].size(), 3u);
  const UvPolyline expected0 = {{0, 0}, {1, 0}, {2, 0}};
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_NEAR((*loops)[0][0][k].x, expected0[k].x, 1e-12);
    EXPECT_NEAR((*loops)[0][0][k].y, expected0[k].y, 1e-12);
  }
  EXPECT_NEAR((*loops)[0][2][0].y, 3.0, 1e-12);
  ASSERT_EQ((*loops)[0][1].size(), 2u);
  EXPECT_NEAR((*loops)[0][1][1].x, 0.0, 1e-12);
  EXPECT_NEAR((*loops)[0][1][1].y, 3.0, 1e-12);
  // The division is kept for the next use; the preset polylines are untouched.
  EXPECT_EQ(polylines[1], (std::vector<core::Point3>{{2, 0, 0}, {0, 3, 0}}));
  EXPECT_EQ(polylines[0].size(), 3u);
  // The failure stays cached; nothing projected it again.
  EXPECT_FALSE(cache.by_use.at({0, 1}).has_value());

  // A face without loops: an empty list, not an absent one.
  const CompressedFace bare{{}, true, z_plane(0, true)};
  const auto none = face_loop_polylines(0, bare.boundaries, bare, context);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// Two triangles on one plane share their diagonal: the second face finds the
// diagonal's projection by content, and a face on another plane projects it
// afresh; a use's entry dropped (as a seam's split drops it) is found again.
// The edges are straight splines (a spline's projection is kept by content).
TEST(FaceLoopPolylines, FacesOnOneSurfaceShareTheirEdgesProjections) {
  const auto spline = [](core::Point3 a, core::Point3 b) -> geometry::Curve {
    return geometry::bspline_curve_new_or_panic(geometry::KnotVec{{0, 0, 1, 1}}, std::vector<core::Point3>{a, b});
  };
  CompressedShell s;
  s.vertices = {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}};
  s.edges.push_back(CompressedEdge{{0, 1}, spline({0, 0, 0}, {2, 0, 0})});
  s.edges.push_back(CompressedEdge{{1, 2}, spline({2, 0, 0}, {2, 2, 0})});
  s.edges.push_back(CompressedEdge{{2, 0}, spline({2, 2, 0}, {0, 0, 0})});
  s.edges.push_back(CompressedEdge{{2, 3}, spline({2, 2, 0}, {0, 2, 0})});
  s.edges.push_back(CompressedEdge{{3, 0}, spline({0, 2, 0}, {0, 0, 0})});
  s.faces.push_back(CompressedFace{{{{0, true}, {1, true}, {2, true}}}, true, z_plane(0, true)});
  s.faces.push_back(CompressedFace{{{{2, false}, {3, true}, {4, true}}}, true, z_plane(0, true)});
  s.faces.push_back(CompressedFace{{{{2, true}}}, true, z_plane(1, true)});
  EdgePolylines polylines(s.edges.size());
  UvPolylineCache cache;
  const LoopContext context{s.edges, polylines, cache, 0.01};
  const auto project = [&](std::uint64_t f) { return face_loop_polylines(f, s.faces[f].boundaries, s.faces[f], context); };
  const auto first = project(0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(cache.by_content.size(), 3u);
  ASSERT_TRUE(project(1).has_value());
  EXPECT_EQ(cache.by_content.size(), 5u);
  EXPECT_EQ(cache.by_use.at({1, 2}), cache.by_use.at({0, 2}));
  ASSERT_TRUE(project(2).has_value());
  EXPECT_EQ(cache.by_content.size(), 6u);
  cache.by_use.erase({0, 2});
  const auto again = project(0);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(cache.by_content.size(), 6u);
}

TEST(LoopStartCoordinates, DistanceModuloThePeriod) {
  std::vector<CompressedEdge> edges;
  edges.push_back(CompressedEdge{{0, 1}, geometry::Line{}});
  edges.push_back(CompressedEdge{{1, 2}, geometry::Line{}});
  const std::vector<CompressedEdgeIndex> loop = {{0, true}, {1, false}, {0, true}};
  const std::vector<UvPolyline> polylines = {{{0.5, kP + 0.25}}, {{0.5, 3.0}}, {}};
  const auto v = loop_start_coordinates(loop, polylines, edges, 1, kP, 0.0);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].first, 0u);
  EXPECT_NEAR(v[0].second, 0.25, 1e-15);
  EXPECT_EQ(v[1].first, 2u);  // reversed: starts at the back vertex
  EXPECT_NEAR(v[1].second, 3.0, 1e-15);
  EXPECT_TRUE(std::isnan(v[2].second));
  // The shorter list ends the walk.
  EXPECT_EQ(loop_start_coordinates(loop, std::span(polylines).first(1), edges, 0, kP, 0.5).size(), 1u);
}

}  // namespace
}  // namespace lv::healing
