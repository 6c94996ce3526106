#include "core/drawing/project/visibility.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "core/drawing/project/output.hpp"
#include "core/drawing/project/tests/bodies.hpp"

namespace lv::drawing::project {
namespace {

using namespace testing;

CurveCandidate straight(core::Point3 a, core::Point3 b, std::string id, CurveClass cls = CurveClass::Edge) {
  CurveCandidate c{.shape = CandidateShape::Straight, .id = std::move(id), .cls = cls};
  for (int i = 0; i <= 100; ++i) c.points.push_back(a + (b - a) * (i / 100.0));
  c.probes = c.points;
  c.depth = view_depth(kTop, c.points[50]);
  return c;
}

// A roof of two triangles over x in [x0, x1], y in [-1, 1], at height z.
std::vector<Triangle3> roof(double x0, double x1, double z) {
  return {{{{x0, -1, z}, {x1, -1, z}, {x1, 1, z}}}, {{{x0, -1, z}, {x1, 1, z}, {x0, 1, z}}}};
}

TEST(Visibility, RunsAndShortStretches) {
  const ProjectionTolerances tol = projection_tolerances(100.0, 1e-4);  // short run 0.2
  struct Case {
    const char* name;
    double x0, x1;
    std::vector<std::uint8_t> states;
  };
  const Case cases[] = {
      {"nothing above", 200, 201, {1}},
      {"a 0.1 mm shadow is drawn visible", 50, 50.1, {1}},
      {"a 10 mm shadow", 40, 50, {1, 0, 1}},
      {"only 0.1 mm left visible: wholly hidden", -1, 99.9, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto triangles = roof(c.x0, c.x1, 5);
    const OcclusionModel occlusion(triangles, kTop, tol, std::nullopt);
    const std::vector<CurveCandidate> candidates{straight({0, 0, 0}, {100, 0, 0}, "e")};
    const auto runs = classify_runs(candidates, occlusion, kTop, tol);
    std::vector<std::uint8_t> states;
    for (const auto& r : runs) states.push_back(r.visible);
    EXPECT_EQ(states, c.states);
    if (runs.size() == 3) {
      // Boundaries within 1/4096 of a sample step of the shadow's edges.
      EXPECT_NEAR(runs[0].points.back().x, 40.0, 1.0 / 4096 + 1e-9);
      EXPECT_NEAR(runs[2].points.front().x, 50.0, 1.0 / 4096 + 1e-9);
    }
  }
}

TEST(Visibility, OverlapRemovalByPriority) {
  const ProjectionTolerances tol = projection_tolerances(100.0, 1e-4);
  struct Case {
    const char* name;
    std::vector<CurveCandidate> candidates;
    std::vector<std::uint8_t> visible;  // of each candidate's run
    std::vector<std::uint64_t> kept;    // candidates of the kept pieces, in order
  };
  const Case cases[] = {
      {"hidden under visible is dropped",
       {straight({0, 0, 0}, {10, 0, 0}, "a"), straight({0, 0, -5}, {10, 0, -5}, "b")}, {1, 0}, {0}},
      {"a model edge wins over a silhouette",
       {straight({0, 0, 0}, {10, 0, 0}, "s", CurveClass::Silhouette), straight({0, 0, 0}, {10, 0, 0}, "e")},
       {1, 1}, {1}},
      {"the nearer of two edges wins",
       {straight({0, 0, -3}, {10, 0, -3}, "far"), straight({0, 0, 2}, {10, 0, 2}, "near")}, {1, 1}, {1}},
      {"a visible silhouette wins over a hidden edge",
       {straight({0, 0, 0}, {10, 0, 0}, "e"), straight({0, 0, 0}, {10, 0, 0}, "s", CurveClass::Silhouette)},
       {0, 1}, {1}},
      {"a chord across a corner survives",
       {straight({0, 0, 0}, {10, 0, 0}, "a"), straight({10, 0, 0}, {10, 10, 0}, "b"),
        CurveCandidate{.shape = CandidateShape::Straight, .id = "c", .points = {{9.9, 0, 0}, {10, 0.1, 0}}}},
       {1, 1, 1}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<VisibilityRun> runs;
    for (std::size_t i = 0; i < c.candidates.size(); ++i) {
      runs.push_back({.points = c.candidates[i].points, .candidate = i, .visible = c.visible[i]});
    }
    const auto kept = remove_overlaps(runs, c.candidates, kTop, tol);
    std::vector<std::uint64_t> got;
    for (const auto& k : kept) got.push_back(k.candidate);
    EXPECT_EQ(got, c.kept);
  }
}

TEST(Visibility, HiddenPointsAndTheCutFace) {
  const ProjectionTolerances tol = projection_tolerances(100.0, 1e-4);
  // A point on a shared edge of two triangles is under both; a point on
  // the surface itself stays visible.
  const auto triangles = roof(0, 10, 5);
  const OcclusionModel occlusion(triangles, kTop, tol, std::nullopt);
  EXPECT_TRUE(occlusion.is_point_hidden(5, 0.5, 0.0));  // below the roof
  EXPECT_TRUE(occlusion.is_point_hidden(5, 0, 0.0));                              // on the shared diagonal's line
  EXPECT_FALSE(occlusion.is_point_hidden(5, 0, -5.0));                            // on the roof
  EXPECT_FALSE(occlusion.is_point_hidden(15, 0, 0.0));

  // A ring: the block's hole cut across at mid-height. Behind the cut
  // plane, points between the loops are hidden, points in the hole not.
  const ProjectionScene scene = scene_of({scene_body(block_with_hole())});
  const ProjectionTolerances t = projection_tolerances(scene.diagonal, scene.tolerance);
  const double d = view_depth(kTop, {0, 0, 10});
  const OcclusionModel cut(scene.triangles, kTop, t, d);
  ASSERT_TRUE(cut.cut_outline().has_value());
  EXPECT_EQ(cut.cut_outline()->size(), 2u);
  EXPECT_TRUE(cut.is_point_hidden(20, 25, d + 1));
  EXPECT_FALSE(cut.is_point_hidden(50, 25, d + 1));
  EXPECT_FALSE(cut.is_point_hidden(20, 25, d));  // in the plane itself
}

// The segment grid lists a segment only in the cells along it; every
// search must still find what a scan of all segments finds.
TEST(Visibility, SegmentGridFindsWhatEverySegmentFinds) {
  const double r = 0.03;
  const auto near_any = [&](const std::vector<Segment2>& all, core::Point2 p) {
    for (const Segment2& s : all) {
      const core::Vector2 ce = s.b - s.a;
      const double len2 = core::magnitude2(ce);
      const double t = len2 <= 0.0 ? 0.0 : std::clamp(core::dot(p - s.a, ce) / len2, 0.0, 1.0);
      if (core::distance(p, s.a + ce * t) <= r) return true;
    }
    return false;
  };
  std::mt19937_64 rng(35104);
  std::uniform_real_distribution<double> coord(0.0, 100.0);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Segment2> all;
  for (int i = 0; i < 400; ++i) {
    const core::Point2 a{coord(rng), coord(rng)};
    switch (i % 5) {
      case 0: all.push_back({a, {coord(rng), coord(rng)}}); break;               // long, any slope
      case 1: all.push_back({a, {a.x + 0.02, a.y + 0.01}}); break;               // short
      case 2: all.push_back({a, {coord(rng), a.y}}); break;                      // level
      case 3: all.push_back({a, {a.x, coord(rng)}}); break;                      // upright
      default: all.push_back({a, {a.x + 30 * unit(rng), a.y + 0.3}}); break;    // long and shallow
    }
  }
  all.push_back({{50, 50}, {50, 50}});                 // a point
  all.push_back({{std::nan(""), 1}, {2, 3}});           // not a number
  // The grids: over all the segments, and over less than them (the border
  // cells then hold what lies beyond).
  SegmentGrid grid({0, 0}, {100, 100}, r);
  SegmentGrid inner({20, 30}, {80, 70}, r);
  for (const Segment2& s : all) {
    grid.add(s);
    inner.add(s);
  }
  std::size_t near = 0;
  for (int n = 0; n < 20000; ++n) {
    const Segment2& s = all[static_cast<std::size_t>(n) % all.size()];
    const core::Point2 on = s.a + (s.b - s.a) * unit(rng);
    // Points on a segment and off it by just under and over the radius.
    const double off = r * (n % 3 == 0 ? 0.999999 : n % 3 == 1 ? 1.000001 : 3 * unit(rng));
    const double angle = 2 * std::numbers::pi * unit(rng);
    const core::Point2 p{on.x + off * std::cos(angle), on.y + off * std::sin(angle)};
    const bool expected = near_any(all, p);
    near += expected ? 1 : 0;
    ASSERT_EQ(near_accepted_segment(grid, p, r), expected) << "point " << p.x << " " << p.y;
    ASSERT_EQ(near_accepted_segment(inner, p, r), expected) << "point " << p.x << " " << p.y;
  }
  EXPECT_GT(near, 5000u);
  EXPECT_LT(near, 19000u);
}

TEST(ProjectionOutput, CirclesArcsAndJoins) {
  const ProjectionTolerances tol = projection_tolerances(100.0, 1e-4);
  const CurveCandidate circle{.shape = CandidateShape::Circular, .radius = 5, .center = {0, 0}, .id = "c"};
  const auto arc_piece = [](double a0, double a1) {
    KeptPiece p{.candidate = 0, .visible = 1};
    for (int i = 0; i <= 360; ++i) {
      const double a = (a0 + (a1 - a0) * i / 360) * std::numbers::pi / 180;
      p.points2d.push_back({5 * std::cos(a), 5 * std::sin(a)});
    }
    return p;
  };
  struct Case {
    const char* name;
    std::vector<KeptPiece> pieces;
    std::size_t circles, arcs;
    double sweep;  // of the first arc
  };
  const Case cases[] = {
      {"359.95 degrees is a circle", {arc_piece(0, 359.95)}, 1, 0, 0},
      {"359.85 degrees stays an arc", {arc_piece(0, 359.85)}, 0, 1, 359.85},
      {"clockwise pieces run counter-clockwise", {arc_piece(90, 0)}, 0, 1, 90},
      {"two halves make a circle", {arc_piece(0, 180), arc_piece(180, 360)}, 1, 0, 0},
      {"meeting quarters join", {arc_piece(0, 90), arc_piece(90, 180)}, 0, 1, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<double, 4> bounds{};
    const auto curves = build_curves(c.pieces, std::span(&circle, 1), tol, bounds);
    std::size_t circles = 0, arcs = 0;
    for (const auto& curve : curves) {
      circles += std::holds_alternative<CircleCurve>(curve.geometry);
      if (const auto* a = std::get_if<ArcCurve>(&curve.geometry)) {
        if (arcs++ == 0) {
          EXPECT_NEAR(a->sweep, c.sweep, 1e-6);
        }
        EXPECT_GE(a->start, 0.0);
        EXPECT_LT(a->start, 360.0);
      }
    }
    EXPECT_EQ(circles, c.circles);
    EXPECT_EQ(arcs, c.arcs);
  }
}

}  // namespace
}  // namespace lv::drawing::project
