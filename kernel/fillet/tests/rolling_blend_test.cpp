#include "kernel/fillet/rolling_blend.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/fillet/tests/engine_bodies.hpp"
#include "kernel/fillet/tests/fillet_fixtures.hpp"
#include "kernel/geometry/bspline_surface.hpp"

namespace lv::fillet {
namespace {

using test::line_curve;
using test::plane_patch;

// The top face z = 10 (normal +z) and the front face y = 0 (normal -y) of a
// block, and their edge along x from 0 to 10, walked as the top face walks it.
struct RightAngle {
  NurbsSurface top = plane_patch({0, 0, 10}, {10, 0, 10}, {0, 10, 10});
  NurbsSurface front = plane_patch({0, 0, 0}, {10, 0, 0}, {0, 0, 10});
  FilletCurve spine = line_curve({0, 0, 10}, {10, 0, 10});
};

// A radius law that counts its calls.
struct CountingLaw {
  std::shared_ptr<int> calls = std::make_shared<int>(0);
  std::function<double(double)> law;
  double operator()(double t) const {
    ++*calls;
    return law(t);
  }
};

// The top face and one side face of a cylinder of radius 10, and the quarter
// of the top rim between them, walked as the top face walks it.
struct RimQuarter {
  NurbsSurface top;
  NurbsSurface side;
  FilletCurve spine;
};

RimQuarter rim_quarter() {
  const FilletShell shell = test::engine_shell(modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 10.0, 10.0));
  const auto oriented = [](const FilletFace& f) {
    NurbsSurface s = f.surface();
    if (!f.orientation) geometry::bspline_surface_swap_axes(s);
    return s;
  };
  const auto rim = test::edges_where(shell, [](core::Point3 p) { return p.z > 9.5; });
  const EdgeFaceMap map = edge_face_map(shell);
  const auto& faces = map.at(rim[0]);
  // The top face is the one whose edges all lie at the top.
  std::size_t top = faces[0];
  std::size_t side = faces[1];
  if (test::top_face_walk(shell).empty() || !find_edge_in_boundary(shell.faces[top], rim[1])) std::swap(top, side);
  const auto edge = find_edge_in_boundary(shell.faces[top], rim[0]);
  return {oriented(shell.faces[top]), oriented(shell.faces[side]), edge->oriented_curve()};
}

// The sections one rolling blend solves over all its passes, on the rim (or
// on the planes of a block's edge).
int sections_solved(std::uint64_t count, std::function<double(double)> law, bool planes = false) {
  const RimQuarter rim = rim_quarter();
  const RightAngle block;
  CountingLaw counting{std::make_shared<int>(0), std::move(law)};
  const RadiusFunction r = counting;
  const auto s = planes ? rolling_blend_surface(block.top, block.front, block.spine, count, r, false, false, false,
                                                false, {})
                        : rolling_blend_surface(rim.top, rim.side, rim.spine, count, r, false, false, false, false, {});
  EXPECT_TRUE(s.has_value());
  return *counting.calls - 2;  // the two calls of the tolerance scale
}

TEST(RollingBlend, PassesDoubleTheCountWhileThatPays) {
  // A ball of radius about 0.001 on a rim of radius 10: the distance
  // tolerance is 1e-8, so coarse samplings miss it and the count doubles.
  // (The radius grows by a hair along the rim: under a constant radius the
  // sections are one profile turned about the rim's axis, and the blend is
  // the exact torus at once.)
  const auto tiny = [](double t) { return 1e-3 * (1.0 + 1e-3 * t); };
  struct Case {
    std::uint64_t count;
    int sections;  // solved over all passes
  };
  const Case cases[] = {
      {48, 49 + 97 + 193},  // 48, 96, 192
      {100, 101 + 201},     // the second pass's 200 exceeds 191: no third
      {192, 193},           // one pass only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(sections_solved(c.count, tiny), c.sections);
  }
  // A count of 0 samples as 1 does; a surface within tolerance at once takes
  // one pass of two sections, and the three of the next pass it is measured
  // against (its own and one halfway between).
  EXPECT_EQ(sections_solved(0, tiny), sections_solved(1, tiny));
  const auto plain = [](double) { return 2.0; };
  EXPECT_EQ(sections_solved(0, plain, true), 2 + 3);
}

TEST(RollingBlend, AFailedLaterPassFailsTheWholeSurface) {
  const RimQuarter f = rim_quarter();
  // NaN from the 60th call on: the first pass (48 sections, error above 1)
  // succeeds, the second cannot solve its sections.
  auto calls = std::make_shared<int>(0);
  const RadiusFunction law = [calls](double t) { return ++*calls < 60 ? 1e-3 * (1.0 + 1e-3 * t) : std::nan(""); };
  EXPECT_FALSE(rolling_blend_surface(f.top, f.side, f.spine, 48, law, false, false, false, false, {}).has_value());
}

TEST(RollingBlend, ExtensionAndFixedEnds) {
  const RightAngle f;
  const RadiusFunction law = ConstantRadiusLaw{2.0};
  const auto v_end_point = [](const NurbsSurface& s, double v) { return geometry::nurbs_surface_subs(s, 0.0, v); };
  // Extended both ways: the rows reach one spacing (10/5) past both ends.
  const auto both = rolling_blend_surface(f.top, f.front, f.spine, 5, law, true, false, false, false, {});
  ASSERT_TRUE(both.has_value());
  test::expect_near(v_end_point(*both, 0.0), {-2.0, 2.0, 10.0}, 1e-6);
  test::expect_near(v_end_point(*both, 1.0), {12.0, 2.0, 10.0}, 1e-6);
  // Kept at the start: no extension there, and a fixed start section given
  // for the start is the surface's first section, at its parameter.
  const auto plain = rolling_blend_surface(f.top, f.front, f.spine, 5, law, false, false, false, false, {});
  ASSERT_TRUE(plain.has_value());
  // The ball's section at x = 1 (spine parameter 0.1).
  const double h = std::sqrt(2.0);
  const FilletSection fixed{{1, 2, 8}, {1, 2, 10}, {0.1, 0.2}, {1, 0, 8}, {0.1, 0.8}, {1, 2 - h, 8 + h}};
  EndSections ends;
  ends.start = StationSection{fixed, 0.1};
  const auto kept = rolling_blend_surface(f.top, f.front, f.spine, 5, law, true, false, true, false, ends);
  ASSERT_TRUE(kept.has_value());
  test::expect_near(v_end_point(*kept, 0.0), fixed.contact0, 1e-12);
  // From 1 to 10 in five spacings of 1.8, and one more.
  test::expect_near(v_end_point(*kept, 1.0), {11.8, 2.0, 10.0}, 1e-6);
  // The fixed end is ignored where the end is extended.
  const auto ignored = rolling_blend_surface(f.top, f.front, f.spine, 5, law, true, false, false, false, ends);
  ASSERT_TRUE(ignored.has_value());
  EXPECT_EQ(ignored->control_points, both->control_points);
}

// A round whose radius grows along the rim, so that it is no torus: its
// long boundaries are the faces' own curves between the sections, and the
// faces it trims meet it without a gap. The surface interpolated through
// the sections' arcs had them up to 1e-5 of the radius off the faces
// (4.4e-6 on a pipe tee's saddle rounded 0.5): the blended shell had slits
// along them, and its measured volume followed the part's turn by up to
// 9.6e-7 of it.
TEST(RollingBlend, TheLongBoundariesLieOnTheFaces) {
  const RimQuarter f = rim_quarter();
  const RadiusFunction law = [](double t) { return 2.0 * (1.0 + 0.2 * t); };
  const auto blend = rolling_blend_surface(f.top, f.side, f.spine, 24, law, false, false, false, false, {});
  ASSERT_TRUE(blend.has_value());
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(*blend);
  constexpr int kSamples = 200;
  double worst = 0.0;
  for (int i = 0; i <= kSamples; ++i) {
    const double v = vr.first + (vr.second - vr.first) * i / kSamples;
    // Off the top z = 10 and off the side, radius 10 about the z axis.
    const core::Point3 on_top = geometry::nurbs_surface_subs(*blend, ur.first, v);
    const core::Point3 on_side = geometry::nurbs_surface_subs(*blend, ur.second, v);
    worst = std::max({worst, std::abs(on_top.z - 10.0), std::abs(std::hypot(on_side.x, on_side.y) - 10.0)});
  }
  // Rounding of the faces' points, ten from the axis.
  EXPECT_LE(worst, 1e-12);
}

TEST(RollingBlend, SubrangeLawReadsItsStretchOfTheChain) {
  const RadiusFunction chain = [](double t) { return t; };
  const SubrangeRadiusLaw edge{&chain, 0.25, 0.5};
  EXPECT_DOUBLE_EQ(edge(0.0), 0.25);
  EXPECT_DOUBLE_EQ(edge(1.0), 0.75);
  EXPECT_DOUBLE_EQ(edge(-10.0), 0.0);
  EXPECT_DOUBLE_EQ(edge(10.0), 1.0);
  EXPECT_TRUE(std::isnan(edge(std::nan(""))));
}


// The plan of the stations over a quadratic spine in the plane z = 0 whose
// knots are `knots` (each inner knot single: a join where its curvature
// jumps; a double one: a corner), for a stations' range and a count. The
// ranges run forward, back along the spine, or over none of it. Stations
// run back along the spine met its knots last first: the pieces' shares
// came out negative and were cast to unsigned counts. Each piece takes its
// share rounded up: a piece shorter than its fewest intervals took them
// from the largest piece, which was then spaced wider than the even
// sampling (3, 10, 11 for the short first piece, 7, 10, 7 for two joins).
TEST(RollingBlend, StationPlanPiecesAlongAndBackAlongTheSpine) {
  struct Row {
    const char* text;
    std::vector<double> knots;
    std::pair<double, double> stations;
    std::uint64_t count;
    std::vector<double> bounds;
    std::vector<std::uint64_t> intervals;
    bool even;
  };
  const std::vector<double> two_joins{0, 0, 0, 0.3, 0.7, 1, 1, 1};
  const std::vector<double> corner{0, 0, 0, 0.5, 0.5, 1, 1, 1};
  const std::vector<double> one_piece{0, 0, 0, 1, 1, 1};
  const std::vector<double> short_first{0, 0, 0, 0.05, 0.5, 1, 1, 1};
  const Row rows[] = {
      {"two joins, forward", two_joins, {0, 1}, 24, {0, 0.3, 0.7, 1}, {8, 10, 8}, false},
      {"two joins, back along", two_joins, {1, 0}, 24, {0, 0.3, 0.7, 1}, {8, 10, 8}, false},
      {"two joins, back along part of it", two_joins, {0.9, 0.1}, 24, {0, 0.25, 0.75, 1}, {6, 12, 6}, true},
      {"two joins, back along, too few intervals", two_joins, {1, 0}, 8, {0, 1}, {8}, true},
      {"a double knot, forward", corner, {0, 1}, 24, {0, 0.5, 1}, {12, 12}, true},
      {"a double knot, back along", corner, {1, 0}, 24, {0, 0.5, 1}, {12, 12}, true},
      {"a double knot, back along, off the stations", corner, {1, 0.1}, 24, {0, 5.0 / 9.0, 1}, {14, 11}, false},
      {"a short piece raised on top of the count", short_first, {0, 1}, 24, {0, 0.05, 0.5, 1}, {3, 11, 12}, false},
      {"one piece", one_piece, {1, 0}, 24, {0, 1}, {24}, true},
      {"a range of no length", two_joins, {0.4, 0.4}, 24, {0, 1}, {24}, true},
      {"no interval", two_joins, {1, 0}, 0, {0, 1}, {0}, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::size_t points = row.knots.size() - 3;
    std::vector<core::Vector4> control;
    for (std::size_t i = 0; i < points; ++i) {
      const double a = static_cast<double>(i);
      control.push_back({a, a * a / 4.0 + (i % 2 == 0 ? 0.0 : 0.5), 0.0, 1.0});
    }
    const FilletCurve spine = NurbsCurve{geometry::KnotVec{row.knots}, control};
    const StationPlan plan = station_plan(spine, row.stations, row.count);
    ASSERT_EQ(plan.bounds.size(), row.bounds.size());
    for (std::size_t i = 0; i < row.bounds.size(); ++i) EXPECT_NEAR(plan.bounds[i], row.bounds[i], 1e-12);
    EXPECT_EQ(plan.intervals, row.intervals);
    EXPECT_EQ(plan.even, row.even);
  }
}

}  // namespace
}  // namespace lv::fillet
