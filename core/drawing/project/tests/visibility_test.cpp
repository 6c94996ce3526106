#include "core/drawing/project/visibility.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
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

// Overlap removal as written, with every search a scan of all accepted
// segments: what the grid and the searches' shortcuts must reproduce.
std::vector<KeptPiece> remove_overlaps_by_scan(std::vector<VisibilityRun> runs,
                                               std::span<const CurveCandidate> candidates, double r, double floor) {
  std::stable_sort(runs.begin(), runs.end(),
                   [&](const VisibilityRun& a, const VisibilityRun& b) { return compare_runs(a, b, candidates); });
  std::vector<Segment2> accepted;
  const auto near = [&](core::Point2 p) {
    return std::any_of(accepted.begin(), accepted.end(), [&](const Segment2& s) {
      const core::Vector2 ce = s.b - s.a;
      const double len2 = core::magnitude2(ce);
      const double t = len2 <= 0.0 ? 0.0 : std::clamp(core::dot(p - s.a, ce) / len2, 0.0, 1.0);
      return core::distance(p, s.a + ce * t) <= r;
    });
  };
  const auto covered = [&](core::Point2 m) {
    return std::any_of(accepted.begin(), accepted.end(), [&](const Segment2& s) {
      const core::Vector2 ce = s.b - s.a;
      const double len2 = core::magnitude2(ce);
      if (len2 <= 0.0) return core::distance(m, s.a) <= r;
      const double t = core::dot(m - s.a, ce) / len2;
      if (t < -kCoverSlack || t > 1.0 + kCoverSlack) return false;
      return core::distance(m, s.a + ce * std::clamp(t, 0.0, 1.0)) <= r;
    });
  };
  std::vector<KeptPiece> kept;
  for (const VisibilityRun& run : runs) {
    std::optional<KeptPiece> piece;
    for (std::size_t i = 1; i < run.points.size(); ++i) {
      const core::Point2 a = view_point(kTop, run.points[i - 1]);
      const core::Point2 b = view_point(kTop, run.points[i]);
      const bool keep = core::magnitude2(b - a) > floor && !(near(b) && covered(core::midpoint(a, b)) && near(a));
      if (!keep) {
        if (piece) kept.push_back(std::move(*piece));
        piece.reset();
        continue;
      }
      accepted.push_back({a, b});
      if (!piece) piece = KeptPiece{.points2d = {a}, .candidate = run.candidate, .visible = run.visible};
      piece->points2d.push_back(b);
    }
    if (piece) kept.push_back(std::move(*piece));
  }
  return kept;
}

// Fine polylines as the measured curved edges give them (256 segments a
// circle, each shorter than the overlap radius), laid over one another:
// the same circle hidden under a visible one, circles off by just under and
// just over the radius, a circle drawn twice round in one run, half circles
// over part of a circle and a zigzag through them. The kept pieces are the
// plain scan's, point for point.
TEST(Visibility, OverlapRemovalOfFinePolylinesMatchesAPlainScan) {
  const ProjectionTolerances tol = projection_tolerances(100.0, 1e-4);
  const double r = tol.overlap_radius;
  std::vector<CurveCandidate> candidates;
  std::vector<std::uint8_t> visible;
  const auto arc = [&](core::Point3 centre, double radius, double from, double to, int segments, std::uint8_t shown,
                       CurveClass cls) {
    CurveCandidate c{.shape = CandidateShape::Polyline, .id = fmt::format("c{}", candidates.size()), .cls = cls};
    for (int i = 0; i <= segments; ++i) {
      const double a = from + (to - from) * i / segments;
      c.points.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a), centre.z});
    }
    c.depth = view_depth(kTop, c.points.front());
    candidates.push_back(std::move(c));
    visible.push_back(shown);
  };
  constexpr double kTurn = 2 * std::numbers::pi;
  for (int k = 0; k < 3; ++k) {
    const core::Point3 o{10.0 * k, 0, 0};
    const double radius = 2.0 + k;
    arc(o, radius, 0, kTurn, 256, 1, CurveClass::Edge);                               // the rim
    arc({o.x, o.y, -5}, radius, 0, kTurn, 256, 0, CurveClass::Edge);                  // the hidden rim below
    arc(o, radius + 0.999 * r, 0.3, kTurn + 0.3, 256, 1, CurveClass::Silhouette);     // just within reach
    arc(o, radius + 1.001 * r, 0.1, kTurn + 0.1, 256, 1, CurveClass::Tangent);        // just out of reach
    arc({o.x, o.y, 1}, radius - 0.5 * r, 0, 2 * kTurn, 512, 1, CurveClass::Tangent);  // twice round
    arc(o, radius, 0.5, 2.5, 64, 0, CurveClass::Edge);                                // a hidden half
    arc({o.x + 0.7 * r, o.y, 2}, radius, 1.0, 4.0, 96, 1, CurveClass::Edge);          // a nearer one, shifted
  }
  CurveCandidate zigzag{.shape = CandidateShape::Polyline, .id = "z", .cls = CurveClass::Edge};
  for (int i = 0; i <= 600; ++i) zigzag.points.push_back({-4 + 0.05 * i, (i % 2 == 0 ? 0.0 : 0.04), 0.5});
  zigzag.depth = view_depth(kTop, zigzag.points.front());
  candidates.push_back(std::move(zigzag));
  visible.push_back(1);

  std::vector<VisibilityRun> runs;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    runs.push_back({.points = candidates[i].points, .candidate = i, .visible = visible[i]});
  }
  const auto kept = remove_overlaps(runs, candidates, kTop, tol);
  const auto expected = remove_overlaps_by_scan(runs, candidates, r, tol.area_floor);
  ASSERT_EQ(kept.size(), expected.size());
  std::size_t points = 0;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(::testing::Message() << "piece " << i << " of " << candidates[expected[i].candidate].id);
    EXPECT_EQ(kept[i].candidate, expected[i].candidate);
    EXPECT_EQ(kept[i].visible, expected[i].visible);
    ASSERT_EQ(kept[i].points2d.size(), expected[i].points2d.size());
    for (std::size_t j = 0; j < kept[i].points2d.size(); ++j) {
      EXPECT_EQ(kept[i].points2d[j].x, expected[i].points2d[j].x);
      EXPECT_EQ(kept[i].points2d[j].y, expected[i].points2d[j].y);
    }
    points += kept[i].points2d.size();
  }
  // Some of each: line work dropped, kept whole and cut into pieces.
  std::size_t all = 0;
  for (const auto& c : candidates) all += c.points.size();
  EXPECT_GT(points, all / 4);
  EXPECT_LT(points, all);
  EXPECT_GT(kept.size(), candidates.size());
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

// Arc joining as first written: after each join the search starts again
// from the first arc.
void join_arcs_from_the_first(std::vector<ProjectedCurve>& curves, double eps) {
  const auto turn = [](double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0.0) d += 360.0;
    return d;
  };
  bool joined = true;
  while (joined) {
    joined = false;
    for (std::size_t k = 0; k < curves.size() && !joined; ++k) {
      auto* arc = std::get_if<ArcCurve>(&curves[k].geometry);
      if (!arc) continue;
      const double end = turn(arc->start + arc->sweep);
      for (std::size_t j = 0; j < curves.size(); ++j) {
        if (j == k) continue;
        const auto* other = std::get_if<ArcCurve>(&curves[j].geometry);
        if (!other || curves[j].visible != curves[k].visible || curves[j].cls != curves[k].cls) continue;
        if (std::hypot(other->cx - arc->cx, other->cy - arc->cy) > eps) continue;
        if (std::fabs(other->radius - arc->radius) > eps) continue;
        const double gap = turn(end - turn(other->start) + 540.0);
        if (!(std::fabs(gap - 180.0) < kArcJoinDegrees)) continue;
        arc->sweep += other->sweep;
        if (arc->sweep >= kFullTurnDegrees) curves[k].geometry = CircleCurve{arc->radius, arc->cx, arc->cy};
        curves.erase(curves.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
        break;
      }
    }
  }
}

// Circles cut into arcs of random sweeps (some across 0 degrees, some with
// a gap left open, some the same circle twice, hidden and visible,
// edges and silhouettes), shuffled among lines: the joins are the
// first-written search's, curve for curve.
TEST(ProjectionOutput, ArcJoinsMatchTheSearchFromTheFirstArc) {
  std::mt19937_64 rng(81277);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(::testing::Message() << "trial " << trial);
    std::vector<ProjectedCurve> curves;
    for (int c = 0; c < 12; ++c) {
      const double cx = 10.0 * (c % 4);
      const double cy = c % 5 == 0 ? 0.0 : 10.0 * (c / 4);  // some circles share a centre
      const double radius = 2.0 + (c % 3);
      const std::uint8_t visible = c % 2 == 0 ? 1 : 0;
      const CurveClass cls = c % 3 == 0 ? CurveClass::Silhouette : CurveClass::Edge;
      double at = 360.0 * unit(rng);
      double left = c % 4 == 3 ? 300.0 : 360.0;  // every fourth leaves a gap
      while (left > 1e-9) {
        const double sweep = std::min(left, 10.0 + 60.0 * unit(rng));
        curves.push_back({.geometry = ArcCurve{radius, std::fmod(at, 360.0), sweep, cx, cy},
                          .id = fmt::format("a{}", curves.size()), .visible = visible, .cls = cls});
        at += sweep;
        left -= sweep;
      }
      curves.push_back({.geometry = LineCurve{}, .id = fmt::format("l{}", c)});
    }
    std::shuffle(curves.begin(), curves.end(), rng);
    std::vector<ProjectedCurve> expected = curves;
    join_arcs_from_the_first(expected, 1e-6);
    join_arcs(curves, 1e-6);
    EXPECT_EQ(curves, expected);
    EXPECT_LT(curves.size(), 48u);
  }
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
