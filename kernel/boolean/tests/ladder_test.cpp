#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "scripted_runner.hpp"
#include "kernel/boolean/ladder.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/modeling/primitives.hpp"

namespace lv::boolean {
namespace {

TEST(LadderRungList, FinestUnscaledRungLast) {
  const double d = 50;
  const std::vector<Rung> expected{{1, 0.002}, {0, 2e-05 * d}, {1, 0.004}, {1, 0.001},  {0, 0.0001 * d},
                                   {1, 0.01},  {1, 0.03},      {1, 0.0004}, {0, 2e-06 * d}};
  EXPECT_EQ(ladder_rung_list(d), expected);
}

TEST(BooleanLadder, AcceptedAtTheFirstRung) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
  ladder_stats() = {};
  const auto r = boolean_ladder(LadderOperation::Union, test::solid(a), test::solid(b));
  ASSERT_TRUE(r) << boolean_error_display(r.error());
  EXPECT_EQ(ladder_stats(), (LadderStats{9, 1, 0, false, std::numeric_limits<double>::infinity(), std::nullopt, true}));
  // Back in model units.
  EXPECT_NEAR(solid_volume(r->boundaries, 0.01), 2000 - 125, 1e-6);
  const auto cyl = *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20);
  const auto cut = boolean_ladder(LadderOperation::Cut, test::solid(a), test::solid(cyl));
  ASSERT_TRUE(cut) << boolean_error_display(cut.error());
  EXPECT_NEAR(solid_volume(cut->boundaries, 0.001), 1000 - 40 * std::numbers::pi, 1e-8 * 1000);
}

// Volumes known in the operands' own units bound the result as measured
// ones do: the true ones let the first rung stand, while a first operand
// said to be far smaller than the cut left of it makes every rung's
// result implausible.
TEST(BooleanLadder, KnownOperandVolumesBoundTheResult) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto cyl = *modeling::make_cylinder({5, 5, -5}, {0, 0, 1}, 2, 20);
  const double hole = 40 * std::numbers::pi;
  ladder_stats() = {};
  const auto cut = boolean_ladder(LadderOperation::Cut, test::solid(a), test::solid(cyl), run_pipeline_attempt,
                                  nullptr, {1000.0, 20 * hole});
  ASSERT_TRUE(cut) << boolean_error_display(cut.error());
  EXPECT_EQ(ladder_stats().tried, 1u);
  EXPECT_NEAR(solid_volume(cut->boundaries, 0.001), 1000 - hole, 1e-8 * 1000);
  const auto refused = boolean_ladder(LadderOperation::Cut, test::solid(a), test::solid(cyl), run_pipeline_attempt,
                                      nullptr, {100.0, std::nullopt});
  EXPECT_FALSE(refused);
}

// What a normalised rung leaves untouched all round comes back bit for bit:
// the side faces and corners of a plate that cuts through its middle do not
// reach, after one cut and after a chain of them (no drift through the
// ladder's scaling and shifting).
TEST(BooleanLadder, UntouchedGeometryComesBackExactly) {
  const auto plate = *modeling::make_box({0.1, 0.2, 0.3}, {40.7, 20.9, 3.3});
  const topology::Solid& original = test::solid(plate);
  std::vector<core::Point3> corners;
  std::vector<geometry::Surface> sides;
  for (const topology::Face& f : original.boundaries.at(0).faces) {
    sides.push_back(f.surface());
    for (const topology::Edge& e : f.boundaries.at(0).edges) corners.push_back(e.vertices[0].point());
  }
  topology::Solid body = original;
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "cut " << k);
    const auto tool = *modeling::make_cylinder({8.3 + 11.1 * k, 10.1, -1}, {0, 0, 1}, 2.2, 6);
    auto cut = boolean_ladder(LadderOperation::Cut, body, test::solid(tool));
    ASSERT_TRUE(cut) << boolean_error_display(cut.error());
    body = std::move(*cut);
    std::size_t exact_sides = 0;
    std::size_t exact_corners = 0;
    for (const topology::Face& f : body.boundaries.at(0).faces) {
      const geometry::Surface s = f.surface();
      for (const geometry::Surface& side : sides) {
        if (geometry::surface_wide_digest(s) == geometry::surface_wide_digest(side)) ++exact_sides;
      }
      for (const topology::Wire& w : f.boundaries) {
        for (const topology::Edge& e : w.edges) {
          for (const topology::Vertex& v : e.vertices) {
            const core::Point3 p = v.point();
            if (std::find(corners.begin(), corners.end(), p) != corners.end()) ++exact_corners;
          }
        }
      }
    }
    // The four side planes (the top and bottom faces hold new edges, so
    // they are mapped back with them), and every use of the eight corners
    // (three faces, two ends of two edges).
    EXPECT_EQ(exact_sides, 4u);
    EXPECT_EQ(exact_corners, 8u * 3u * 2u);
    EXPECT_NEAR(solid_volume(body.boundaries, 0.001),
                40.6 * 20.7 * 3.0 - (k + 1) * std::numbers::pi * 2.2 * 2.2 * 3.0, 1e-7 * 2522);
  }
}

// The x extent of a solid's vertices: the size of an operand's copy.
double x_extent(const topology::Solid& solid) {
  double lo = 1e300;
  double hi = -1e300;
  for (const topology::Face& f : solid.boundaries.at(0).faces) {
    for (const topology::Edge& e : f.boundaries.at(0).edges) {
      lo = std::min(lo, e.vertices[0].point().x);
      hi = std::max(hi, e.vertices[0].point().x);
    }
  }
  return hi - lo;
}

// The copy of the first operand a rung runs on.
const topology::Solid& first_copy(const AttemptContext& context, Rung rung) {
  return (rung.kind & 1) != 0 ? *context.normalised_first : *context.first;
}

// The first rung the ladder runs and the x extent of the first operand's
// copy that rung sees, recorded on the way to the plain attempt.
struct FirstRung {
  std::optional<Rung> rung;
  double extent = 0.0;

  AttemptRunner runner() {
    return [this](const AttemptContext& context, Rung r) {
      if (!rung) {
        rung = r;
        extent = x_extent(first_copy(context, r));
      }
      return run_pipeline_attempt(context, r);
    };
  }
};

// Faces 1e-6 and 1e-7 apart, closer than a quarter of any rung may run: the
// first rung runs on copies magnified by the power of two that makes a
// quarter of the gap at least 2e-5 of the copy's units (the runner sees a
// rung on normalised operands whose box is the model's that many times
// over), and its result comes back in the model's units, the slab's
// untouched corners bit for bit. A gap a quarter of which the runs take
// (1e-5) runs on such a copy too, magnified 16 times (the normalised
// copy's 8 leave a quarter of the gap under 2e-5), never on the operands
// as they are, where the runs' own distances would not follow the model's
// size.
TEST(BooleanLadder, ThinGapRunsOnAMagnifiedCopy) {
  const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  struct Case {
    double e;
    std::uint8_t kind;
    double magnification;
  };
  for (const Case c : {Case{1e-5, 1, 16.0}, Case{1e-6, 1, 128.0}, Case{1e-7, 1, 1024.0}}) {
    SCOPED_TRACE(testing::Message() << "gap " << c.e);
    const double inner = 10 - c.e;
    const auto slab = *modeling::make_box({inner, 2, 2}, {15, 8, 8});
    FirstRung seen;
    const AttemptRunner recording = seen.runner();
    const auto r = boolean_ladder(LadderOperation::Intersection, test::solid(cube), test::solid(slab), recording);
    ASSERT_TRUE(r) << boolean_error_display(r.error());
    ASSERT_TRUE(seen.rung);
    EXPECT_EQ(seen.rung->kind, c.kind);
    EXPECT_EQ(seen.extent, 10 * c.magnification);
    EXPECT_NEAR(seen.rung->value, c.e / 4 * c.magnification, 1e-6 * c.e * c.magnification);
    EXPECT_NEAR(solid_volume(r->boundaries, 1e-3), 36 * c.e, 1e-6 * 36 * c.e);
    // Every vertex on the slab's inner face is one of its corners as it
    // went in.
    std::size_t inner_corners = 0;
    for (const topology::Face& f : r->boundaries.at(0).faces) {
      for (const topology::Wire& w : f.boundaries) {
        for (const topology::Edge& e : w.edges) {
          const core::Point3 p = e.vertices[0].point();
          if (p.x > inner + c.e / 2) continue;
          EXPECT_EQ(p.x, inner);
          EXPECT_TRUE((p.y == 2 || p.y == 8) && (p.z == 2 || p.z == 8));
          ++inner_corners;
        }
      }
    }
    // Four corners, each the start of an edge in three faces.
    EXPECT_EQ(inner_corners, 12u);
  }
}

// The rung at a quarter of the faces' gap sees one copy at every size of
// the model: the slab 1e-5 deep in a box of 10, and the pair made 32 and
// 1,024 times as large and a 32nd the size, run it on the copy whose box
// is 160 across at 4e-5, so that the runs' own distances stand to it alike
// at every size. On the operands as they are it ran at 2.5e-6 on the box
// of 10 and at 2.56e-3 on the box of 10,240: the end pass's 1e-4 was
// forty rungs on the one and a twenty-fifth of a rung on the other.
TEST(BooleanLadder, GapRungRunsOnOneCopyAtEverySize) {
  for (const double size : {1.0, 32.0, 1024.0, 1.0 / 32.0}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const double e = 1e-5 * size;
    const auto cube = *modeling::make_box({0, 0, 0}, {10 * size, 10 * size, 10 * size});
    const auto slab = *modeling::make_box({10 * size - e, 2 * size, 2 * size}, {15 * size, 8 * size, 8 * size});
    FirstRung seen;
    const AttemptRunner recording = seen.runner();
    const auto r = boolean_ladder(LadderOperation::Intersection, test::solid(cube), test::solid(slab), recording);
    ASSERT_TRUE(r) << boolean_error_display(r.error());
    ASSERT_TRUE(seen.rung);
    EXPECT_EQ(seen.rung->kind, 1);
    EXPECT_EQ(seen.extent, 160.0);
    EXPECT_NEAR(seen.rung->value, 4e-5, 1e-6 * 4e-5);
    const double cubed = size * size * size;
    EXPECT_NEAR(solid_volume(r->boundaries, 1e-3 * size), 36 * e * size * size, 1e-6 * 36 * 1e-5 * cubed);
  }
}

// Beyond a diagonal of 50 a model's rungs on the operands as they are run
// on its copy shrunk within it by a power of two, so that a pair
// and its copy made 2 and 64 times as large run every rung on the same
// copy at the same tolerance: two boxes crossing in general position, 138
// across, every rung made to fail so that each is seen. On the operands as
// they are the rungs stood to the runs' own distances (the end pass's
// 1e-4) as the model's size does, and a box grazing a cylinder's side
// answered at its own size was refused at every rung four times as large.
TEST(BooleanLadder, PlainRungsRunOnOneCopyBeyondTheNormalDiagonal) {
  struct Run {
    std::uint8_t kind;
    double value;
    double extent;
  };
  const auto runs_at = [](double size) {
    const auto first = *modeling::make_box({0, 0, 0}, {80 * size, 70 * size, 60 * size});
    const auto second = *modeling::make_box({31.3 * size, 22.9 * size, 17.7 * size}, {97.1 * size, 88.3 * size, 81.9 * size});
    std::vector<Run> ran;
    const AttemptRunner failing = [&](const AttemptContext& context, Rung rung) -> AttemptResult {
      ran.push_back(Run{rung.kind, rung.value, x_extent(first_copy(context, rung))});
      return {std::unexpected(BooleanError{NoBoundaryShells{"or"}}), {}};
    };
    EXPECT_FALSE(boolean_ladder(LadderOperation::Union, test::solid(first), test::solid(second), failing));
    return ran;
  };
  const std::vector<Run> own = runs_at(1.0);
  ASSERT_TRUE(std::any_of(own.begin(), own.end(), [](const Run& r) { return r.kind == 0; }));
  for (const Run& r : own) {
    if (r.kind == 0) {
      EXPECT_EQ(r.extent, 20.0) << r.value;
    }
  }
  for (const double size : {2.0, 64.0}) {
    SCOPED_TRACE(testing::Message() << "size " << size);
    const std::vector<Run> ran = runs_at(size);
    ASSERT_EQ(ran.size(), own.size());
    for (std::size_t k = 0; k < ran.size(); ++k) {
      EXPECT_EQ(ran[k].kind, own[k].kind) << k;
      EXPECT_EQ(ran[k].value, own[k].value) << k;
      EXPECT_EQ(ran[k].extent, own[k].extent) << k;
    }
  }
}

// A rod less a coaxial bore a hair narrower: a rung coarser than a quarter
// of the gap between the two sides takes them for one cylinder (the tube
// between them came out empty). Only the rungs finer than that run; where
// none is, one at a quarter of the gap, on a copy magnified for it where
// that is finer than the runs' curve division allows; below the magnified
// copies' floor (a billionth of the model), none, and the ladder fails.
// Every rung is made to fail, so that each of the list is seen.
TEST(BooleanLadder, RungsTellNearlyCoaxialSidesApart) {
  const auto rod = *modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 5.0, 10.0);
  struct Case {
    double gap;
    std::size_t rungs;  // none: every rung finer than a quarter of the gap, some
    bool measured;
  };
  for (const Case c :
       {Case{1.0, 9, false}, Case{1e-3, 0, true}, Case{1e-4, 1, true}, Case{4e-6, 1, true}, Case{1e-8, 0, true}}) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap);
    const auto bore = *modeling::make_cylinder({0, 0, -1}, {0, 0, 1}, 5.0 - c.gap, 12.0);
    // The rungs run, in the operands' units.
    std::vector<Rung> ran;
    const AttemptRunner failing = [&](const AttemptContext& context, Rung rung) -> AttemptResult {
      const double scale = (rung.kind & 1) != 0 ? x_extent(*context.normalised_first) / x_extent(*context.first) : 1.0;
      ran.push_back(Rung{rung.kind, rung.value / scale});
      return {std::unexpected(BooleanError{NoBoundaryShells{"or"}}), {}};
    };
    ladder_stats() = {};
    const auto r = boolean_ladder(LadderOperation::Cut, test::solid(rod), test::solid(bore), failing);
    EXPECT_FALSE(r);
    EXPECT_EQ(ladder_stats().nested_gap.has_value(), c.measured);
    if (c.measured) {
      ASSERT_TRUE(ladder_stats().nested_gap);
      EXPECT_NEAR(*ladder_stats().nested_gap, c.gap, 1e-9);
    }
    if (c.gap == 1e-3) {
      // The fine rungs of the list and no other.
      EXPECT_FALSE(ran.empty());
      EXPECT_LT(ran.size(), 9u);
      for (const Rung& rung : ran) EXPECT_LT(4 * rung.value, c.gap) << int(rung.kind) << " " << rung.value;
    } else {
      EXPECT_EQ(ran.size(), c.rungs);
    }
    if (c.gap < 1e-3 && ran.size() == 1) EXPECT_NEAR(ran[0].value, c.gap / 4, 1e-3 * c.gap);
  }
}

// A slab entering a cube's side by 3e-4 to 3e-5, its floor on the cube's
// floor: the runs imprint the two floors, and their coincidence tolerance
// (ten run tolerances, against a plain run's two) takes the line where the
// cube's side crosses the slab's floor for the floor's edge beside it at
// every rung chosen as for a plain run. The gap's rung is chosen five times
// finer, and every operation comes out as its closed form (through the
// driver the intersection was refused, and the union and the cuts came out
// up to 4.7e-6 of the cube off).
TEST(BooleanLadder, ImprintingRunsTellGapsApartAtFinerRungs) {
  const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  for (const double e : {3e-4, 1e-4, 3e-5}) {
    SCOPED_TRACE(testing::Message() << "gap " << e);
    const auto slab = *modeling::make_box({10 - e, 2, 0}, {15, 8, 8});
    const double common = e * 6 * 8;
    const double whole_slab = (5 + e) * 6 * 8;
    const struct {
      LadderOperation op;
      const api::BodyHandle* first;
      const api::BodyHandle* second;
      double volume;
    } runs[] = {
        {LadderOperation::Intersection, &cube, &slab, common},
        {LadderOperation::Union, &cube, &slab, 1000 + whole_slab - common},
        {LadderOperation::Cut, &cube, &slab, 1000 - common},
        {LadderOperation::Cut, &slab, &cube, whole_slab - common},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(static_cast<int>(run.op));
      const auto r = boolean_ladder(run.op, test::solid(*run.first), test::solid(*run.second));
      ASSERT_TRUE(r) << boolean_error_display(r.error());
      EXPECT_NEAR(solid_volume(r->boundaries, 1e-3), run.volume, 1e-9 * 1000);
    }
  }
}

TEST(BooleanLadder, EmptyResultsStandOnlyWhereNothingIsLeft) {
  // Disjoint boxes intersected: the first rung's empty answer is right.
  const auto a = *modeling::make_box({0, 0, 0}, {1, 1, 1});
  const auto apart = *modeling::make_box({5, 0, 0}, {6, 1, 1});
  const auto r = boolean_ladder(LadderOperation::Intersection, test::solid(a), test::solid(apart));
  ASSERT_TRUE(r) << boolean_error_display(r.error());
  EXPECT_TRUE(r->boundaries.empty());
  EXPECT_EQ(ladder_stats(), (LadderStats{9, 1, 0, false, std::numeric_limits<double>::infinity(), std::nullopt, true}));
  // Overlapping boxes whose every rung answers nothing: no rung stands.
  const auto overlapping = *modeling::make_box({0.5, 0, 0}, {1.5, 1, 1});
  test::ScriptedRunner empty{"IIIIIIIII", 0, ladder_rung_list(core::magnitude(core::Vector3{1.5, 1, 1})), {}};
  const auto none = boolean_ladder(LadderOperation::Intersection, test::solid(a), test::solid(overlapping),
                                   std::ref(empty));
  ASSERT_FALSE(none);
  EXPECT_EQ(boolean_error_display(none.error()), "invalid output shell for `normalized boolean`: no boundary shells.");
  EXPECT_EQ(ladder_stats(), (LadderStats{9, 9, 0, false, std::numeric_limits<double>::infinity(), std::nullopt, true}));
}

TEST(BooleanLadder, PredictionSkipsAndStalling) {
  // Unit cubes offset by half a unit along every axis. The normalised
  // tolerances of the rung list are 0.002 0.002 0.004 0.001 0.01 0.01 0.03
  // 0.0004 0.0002; with 1e7 polygons per run, rung 3 (0.001) is predicted at
  // 8e7 polygons (run while the ladder is not stalled, skipped once it is),
  // rungs 7 and 8 beyond 1e8 (always skipped).
  const auto a = *modeling::make_box({0, 0, 0}, {1, 1, 1});
  const auto b = *modeling::make_box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{1.5, 1.5, 1.5}));
  struct Case {
    const char* script;
    std::uint64_t polygons;
    std::vector<std::size_t> ran;
    LadderStats stats;
    std::string error;
  };
  const std::string same = "invalid output shell for `or`: no boundary shells.";
  const Case cases[] = {
      // Three equal errors stall the ladder before rung 3.
      {"EEEEEEEEE", 10'000'000, {0, 1, 2, 4, 5, 6}, {9, 6, 3, true}, same},
      // Errors that differ never stall it.
      {"NNNNNNNNN", 10'000'000, {0, 1, 2, 3, 4, 5, 6}, {9, 7, 2, false}, "failed to convert temporary shell for `piece 6`."},
      // An implausible volume or a low-kind error clears the count: rung 3
      // runs, the stall comes back three errors later.
      {"EEIEEEEEE", 10'000'000, {0, 1, 2, 3, 4, 5, 6}, {9, 7, 2, true}, same},
      {"EEKEEEEEE", 10'000'000, {0, 1, 2, 3, 4, 5, 6}, {9, 7, 2, true}, same},
      // Without polygons nothing is predicted and nothing skipped.
      {"EEEEEEEEE", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 0, false}, same},
      // Only implausible results: the ladder's own error.
      {"IIIIIIIII", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 0, false},
       "invalid output shell for `normalized boolean`: no boundary shells."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << " polygons=" << c.polygons);
    test::ScriptedRunner runner{c.script, c.polygons, rungs, {}};
    ladder_stats() = {};
    const auto r = boolean_ladder(LadderOperation::Union, test::solid(a), test::solid(b), std::ref(runner));
    ASSERT_FALSE(r);
    EXPECT_EQ(boolean_error_display(r.error()), c.error);
    EXPECT_EQ(runner.ran, c.ran);
    // The boxes' faces are all exact.
    LadderStats expected = c.stats;
    expected.operands_exact = true;
    EXPECT_EQ(ladder_stats(), expected);
  }
}

// A result with an edge whose curve ends 1e-3 from its vertex (a sliver the
// rung cannot resolve) does not end the ladder: the next rung's clean result
// is taken; only when no later rung gives one does the first such result
// stand, rather than an error. The rungs as coarse as twice that gap (on
// the normalised copy: 2.5e-4 on the boxes of 15, whose second, third and
// fifth to seventh rungs are 5.2e-4 to 7.5e-3) take the two points for one
// as the first did, and are not run once it stands.
TEST(BooleanLadder, EdgesOffTheirVerticesTryTheNextRung) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{15, 15, 15}));
  const auto widest_gap = [](const topology::Solid& s) {
    double worst = 0.0;
    for (const auto& shell : s.boundaries) {
      for (const auto& f : shell.faces) {
        for (const auto& w : f.boundaries) {
          for (const auto& e : w.edges) {
            const geometry::Curve c = e.curve();
            const auto [t0, t1] = geometry::curve_range_tuple(c);
            worst = std::max({worst, core::distance(geometry::curve_subs(c, t0), e.vertices[0].point()),
                              core::distance(geometry::curve_subs(c, t1), e.vertices[1].point())});
          }
        }
      }
    }
    return worst;
  };
  struct Case {
    const char* script;
    std::vector<std::size_t> ran;
    bool gap;
  };
  const Case cases[] = {
      {"GR", {0, 3}, false},
      {"GGEEEEEEE", {0, 3, 7, 8}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScriptedRunner runner{c.script, 0, rungs, {}};
    const auto r = boolean_ladder(LadderOperation::Union, test::solid(a), test::solid(b), std::ref(runner));
    ASSERT_TRUE(r) << boolean_error_display(r.error());
    EXPECT_EQ(runner.ran, c.ran);
    EXPECT_EQ(widest_gap(*r) > 1e-4, c.gap);
    EXPECT_NEAR(solid_volume(r->boundaries, 0.01), 2000 - 125, 0.1);
  }
}

// The first result with edges off its vertices stands as the last resort
// only where its volume may lie between the operation's bounds themselves:
// a box's intersection with a box about it is the box (1000), and a last
// resort 1e-4 larger, within the thousandth the rungs' check allows every
// result, is refused, where one of the right volume stands. Once one
// stands, only the rungs finer than twice its ends' gap run.
TEST(BooleanLadder, ALastResortOutsideTheBoundsIsRefused) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_box({-1, -1, -1}, {11, 11, 11});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{12, 12, 12}));
  struct Case {
    const char* script;
    bool stands;
    std::vector<std::size_t> ran;
  };
  const Case cases[] = {{"WWWWWWWWW", false, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
                        {"GGGGGGGGG", true, {0, 1, 3, 7, 8}},
                        {"WEGEEEEEE", true, {0, 1, 2, 3, 7, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScriptedRunner runner{c.script, 0, rungs, {}};
    const auto r = boolean_ladder(LadderOperation::Intersection, test::solid(a), test::solid(b), std::ref(runner));
    EXPECT_EQ(runner.ran, c.ran);
    ASSERT_EQ(r.has_value(), c.stands);
    if (r) EXPECT_NEAR(solid_volume(r->boundaries, 0.01), 1000, 0.01);
  }
}

// A last resort whose edges' ends stand off their vertices farther than
// the run takes two points for one (its coincidence tolerance: two of its
// tolerances, ten where it imprinted coincident faces first) is no answer,
// however its volume lies. A vertex moved 1e-3 is 19 tolerances of the
// finest rung (unscaled, 5.2e-5 on boxes of 15), 2.5 of the normalised 4e-4
// before it and one of the normalised 1e-3. The union of two boxes
// overlapping by a cube of 5 is 1875; 'W' answers 1875.19, a stretch of
// 1e-4 within the bounds (1000 to 2000), and stood where the finest rung
// alone answered. Boxes flush at top and bottom imprint those faces, and
// there the vertex moved by 2.5 tolerances stands. Once one stands, the
// rungs as coarse as twice its gap (the fifth to seventh) are not run.
TEST(BooleanLadder, ALastResortWithEndsBeyondTheRunsReachIsRefused) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
  const auto flush = *modeling::make_box({5, 5, 0}, {15, 15, 10});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{15, 15, 15}));
  ASSERT_EQ(rungs.size(), 9u);
  const auto imprints = [&](const api::BodyHandle& second) {
    const AttemptContext unscaled{std::nullopt, nullptr, nullptr, &test::solid(a), &test::solid(second),
                                  LadderOperation::Union};
    return run_pipeline_attempt(unscaled, rungs[1]).counts.imprinted > 0;
  };
  EXPECT_FALSE(imprints(b));
  EXPECT_TRUE(imprints(flush));
  struct Case {
    const char* script;
    bool flush;
    bool stands;
    std::size_t runs;
  };
  const Case cases[] = {{"EEEEEEEEW", false, false, 9}, {"EEEEEEEGE", false, false, 9}, {"EEEGEEEEE", false, true, 6},
                        {"EEEGEEEEW", false, true, 6},  {"EEEEEEEGE", true, true, 9},   {"EEEEEEEEG", true, false, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << (c.flush ? " flush" : ""));
    test::ScriptedRunner runner{c.script, 0, rungs, {}};
    const auto r = boolean_ladder(LadderOperation::Union, test::solid(a), test::solid(c.flush ? flush : b),
                                  std::ref(runner));
    EXPECT_EQ(runner.ran.size(), c.runs);
    ASSERT_EQ(r.has_value(), c.stands);
    if (r) {
      EXPECT_NEAR(solid_volume(r->boundaries, 0.01), c.flush ? 1750 : 1875, 0.01);
    } else {
      EXPECT_EQ(boolean_error_display(r.error()), "invalid output shell for `or`: no boundary shells.");
    }
  }
}

// A last resort whose edges stand off a vertex beside which its run
// dropped a loop of known status as negligible lacks that piece of a face,
// its shell closed over the hole: where a face is left to its mesh (a
// flattened ball beside a box), its ends within the run's reach and its
// volume within the bounds prove nothing, and it is not kept ('L'). A loop
// dropped far from the vertex ('F') leaves it kept as 'G' is, and so do
// faces all served by their exact integrals (two boxes), which lie on
// their surfaces; a rung's clean result is taken as before though its run
// dropped one ('M'): the rungs' own checks judge it.
TEST(BooleanLadder, ALastResortClosedOverAPieceItsRunDroppedIsRefused) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
  const topology::Solid flat = transform_solid(test::solid(*modeling::make_sphere({20, 5, 5}, 1.0)),
                                               core::Matrix4::from_translation({20, 5, 5}) *
                                                   core::Matrix4::from_nonuniform_scale(1.0, 1.0, 0.5) *
                                                   core::Matrix4::from_translation({-20, -5, -5}));
  const double beside = 1000 + 4.0 / 3.0 * std::numbers::pi * 0.5;
  struct Case {
    const char* script;
    bool ball;
    bool stands;
    std::size_t runs;
  };
  const Case cases[] = {{"EEELEEEEE", true, false, 9}, {"EEELEEEEW", true, false, 9}, {"EEEFEEEEE", true, true, 6},
                        {"EEEGEEEEE", true, true, 6},  {"EEELGEEEE", true, true, 7},  {"EEEEMEEEE", true, true, 5},
                        {"EEELEEEEE", false, true, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.script << (c.ball ? " ball" : " boxes"));
    const topology::Solid& second = c.ball ? flat : test::solid(b);
    const std::vector<Rung> rungs = ladder_rung_list(c.ball ? 25.0 : core::magnitude(core::Vector3{15, 15, 15}));
    ASSERT_EQ(rungs.size(), 9u);
    test::ScriptedRunner runner{c.script, 0, rungs, {}};
    const auto r = boolean_ladder(LadderOperation::Union, test::solid(a), second, std::ref(runner));
    EXPECT_EQ(runner.ran.size(), c.runs);
    ASSERT_EQ(r.has_value(), c.stands);
    if (r) {
      EXPECT_NEAR(solid_volume(r->boundaries, 0.01), c.ball ? beside : 1875, c.ball ? 0.1 : 0.01);
    } else {
      EXPECT_EQ(boolean_error_display(r.error()), "invalid output shell for `or`: no boundary shells.");
    }
  }
}

// Nor is a last resort kept whose vertex lies where the operation puts
// none: every rung answers a ball's (radius 10) intersection with a box as
// the box itself, one vertex moved 1e-3 off its edges' ends (in the run's
// units). For the box [-7, 7]^3, whose corners lie 2.1 outside the ball,
// that answer (2744, within the bounds) is refused at every rung; for the
// box [-5, 5]^3 inside the ball it is the intersection, and stands.
TEST(BooleanLadder, ALastResortWithAVertexWhereTheOperationPutsNoneIsRefused) {
  const auto ball = *modeling::make_sphere({0, 0, 0}, 10.0);
  for (const auto& [half, stands] : {std::pair{7.0, false}, std::pair{5.0, true}}) {
    SCOPED_TRACE(half);
    const auto cube = *modeling::make_box({-half, -half, -half}, {half, half, half});
    std::size_t runs = 0;
    const AttemptRunner runner = [&](const AttemptContext& context, Rung rung) -> AttemptResult {
      ++runs;
      const topology::Solid& own = (rung.kind & 1) != 0 ? *context.normalised_first : *context.first;
      topology::Solid moved = transform_solid(own, core::Matrix4::identity());
      const topology::Vertex& v = moved.boundaries.at(0).faces.at(0).boundaries.at(0).edges.at(0).vertices[0];
      v.point_cell.set(v.point() + core::Vector3{1e-3, 0, 0});
      return {std::move(moved), {}};
    };
    const auto r = boolean_ladder(LadderOperation::Intersection, test::solid(cube), test::solid(ball), runner);
    ASSERT_EQ(r.has_value(), stands) << (r ? "" : boolean_error_display(r.error()));
    if (r) {
      EXPECT_NEAR(solid_volume(r->boundaries, 0.01), 1000, 0.1);
    } else {
      EXPECT_EQ(runs, ladder_rung_list(core::magnitude(core::Vector3{20, 20, 20})).size());
      EXPECT_EQ(boolean_error_display(r.error()), "invalid output shell for `normalized boolean`: no boundary shells.");
    }
  }
}

// A result with an edge off the plane of a face it bounds (a neighbour's
// arc rising 2.5e-3 above it, five times the first rung's 5e-4) has that
// face measured over its mesh, off by less than the volume check sees: it
// is not taken while both operands' faces were all exact, neither as the
// result nor as the last resort, and the next rung's clean result is;
// where none comes the ladder refuses. A rung as coarse as the rise (2.6e-3
// on the operands, the fifth) takes it, but as its edge stands off the face
// by more than the kernel's tolerance of the model, only where no other
// rung gives a result whose edges lie on their faces. Of operands the exact path leaves
// a face of to its mesh (a flattened ball), the same result stands: their
// own edges may lie that far off.
TEST(BooleanLadder, EdgesOffTheirFacesTryTheNextRung) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{15, 15, 15}));
  const auto worst_off = [](const topology::Solid& s) {
    double worst = 0.0;
    for (const auto& shell : s.boundaries) {
      for (const auto& f : shell.faces) {
        const EdgesOff off = edges_off_face(f);
        worst = std::max({worst, off.inside, off.ends});
      }
    }
    return worst;
  };
  struct Case {
    const char* script;
    std::vector<std::size_t> ran;
    bool stands;
    double off;
  };
  const Case cases[] = {
      {"OR", {0, 1}, true, 0.0},
      // The coarse rungs fail: the last error.
      {"OOOOEEEOO", {0, 1, 2, 3, 4, 5, 6, 7, 8}, false, 0.0},
      // A result with edges off their vertices stands as the last resort,
      // the bent ones never; the rungs as coarse as its gap do not run.
      {"OGOOEEEOO", {0, 1, 2, 3, 7, 8}, true, 0.0},
      // The rung as coarse as the rise takes it, and every other rung
      // tries for a result whose edges lie on their faces: none comes,
      // and the bent one stands; where one comes, it is taken.
      {"OOOOOOOOO", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true, test::kBentEdgeRise},
      {"OOOOOR", {0, 1, 2, 3, 4, 5}, true, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScriptedRunner runner{c.script, 0, rungs, {}};
    const auto r = boolean_ladder(LadderOperation::Union, test::solid(a), test::solid(b), std::ref(runner));
    EXPECT_EQ(runner.ran, c.ran);
    ASSERT_EQ(r.has_value(), c.stands);
    if (!r) {
      EXPECT_EQ(boolean_error_display(r.error()), "invalid output shell for `or`: no boundary shells.");
      continue;
    }
    EXPECT_NEAR(worst_off(*r), c.off, 1e-9);
    EXPECT_NEAR(solid_volume(r->boundaries, 0.01), 2000 - 125, 0.1);
  }
  // The bent result itself: its edge stands the rise off the face, and its
  // volume lies within a thousandth of the union's, which the volume check
  // lets pass.
  test::ScriptedRunner bent{"O", 0, rungs, {}};
  const AttemptContext unscaled{std::nullopt, nullptr, nullptr, &test::solid(a), &test::solid(b),
                                LadderOperation::Union};
  const AttemptResult o = bent(unscaled, Rung{0, 2e-5 * core::magnitude(core::Vector3{15, 15, 15})});
  ASSERT_TRUE(o.result);
  EXPECT_NEAR(worst_off(*o.result), test::kBentEdgeRise, 1e-9);
  EXPECT_NEAR(solid_volume(o.result->boundaries, 0.01), 2000 - 125, 1.875);

  // Operands not exact whole: a box and a flattened ball beside it.
  const topology::Solid flat = transform_solid(test::solid(*modeling::make_sphere({20, 5, 5}, 1.0)),
                                               core::Matrix4::from_translation({20, 5, 5}) *
                                                   core::Matrix4::from_nonuniform_scale(1.0, 1.0, 0.5) *
                                                   core::Matrix4::from_translation({-20, -5, -5}));
  test::ScriptedRunner runner{"O", 0, ladder_rung_list(25), {}};
  const auto r = boolean_ladder(LadderOperation::Union, test::solid(a), flat, std::ref(runner));
  ASSERT_TRUE(r) << boolean_error_display(r.error());
  EXPECT_EQ(runner.ran.size(), 1u);
  EXPECT_NEAR(worst_off(*r), test::kBentEdgeRise, 1e-9);
}

// A result kept aside for its edges off their faces answers where a later
// rung stops the ladder as blind to the faces' gap: that rung's empty is
// what every rung gives, so none of them has a result whose edges lie on
// their faces to offer, and the kept one is all the ladder has. A slab
// standing 1e-7 above a box's top (with a ball beside it, so that no rung
// is planned finer for the gap) is below every rung; the union was kept at
// the rung as coarse as the bent edge's rise, the next rung's empty ended
// the ladder, and the union was refused ("no boundary shells").
TEST(BooleanLadder, AResultKeptAsideAnswersWhereTheRungsAreBlindToTheGap) {
  const auto box = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto slab = *modeling::make_box({2, 2, 10 + 1e-7}, {8, 8, 12});
  const auto ball = *modeling::make_sphere({5, 5, 20}, 1.0);
  std::vector<topology::Shell> shells = transform_solid(test::solid(slab), core::Matrix4::identity()).boundaries;
  for (topology::Shell& s : transform_solid(test::solid(ball), core::Matrix4::identity()).boundaries) {
    shells.push_back(std::move(s));
  }
  const topology::Solid tool = topology::Solid::make(std::move(shells));
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{10, 10, 21}));
  const double union_volume = 1000 + 72 + 4.0 / 3.0 * std::numbers::pi;
  const struct {
    const char* script;
    std::size_t ran;
    bool stands;
  } cases[] = {
      // Nothing kept: the blind rung's empty is refused.
      {"OI", 2, false},
      // Kept at the fifth rung, the sixth blind (or the seventh, the sixth
      // bent beyond its own tolerance): the kept one stands.
      {"OOOOOIIII", 6, true},
      {"OOOOOOIII", 7, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScriptedRunner runner{c.script, 0, rungs, {}};
    const auto r = boolean_ladder(LadderOperation::Union, test::solid(box), tool, std::ref(runner));
    EXPECT_EQ(runner.ran.size(), c.ran);
    ASSERT_EQ(r.has_value(), c.stands);
    if (!r) {
      EXPECT_EQ(boolean_error_display(r.error()), "invalid output shell for `normalized boolean`: no boundary shells.");
      continue;
    }
    EXPECT_NEAR(solid_volume(r->boundaries, 0.01), union_volume, 2.0);
  }
}

// Where the gap's own rung is the only one that sees the faces' gap (a slab
// 1e-5 deep in a box of 10: every rung of the table is blind to it), a
// fault of that run's own does not end the ladder: a rung twice as coarse,
// still within the gap, runs after it on the copy made for it (magnified
// half as much, the rung the same share of it) and answers. A result the
// checks refuse ends it as before, and where the gap's rung answers
// nothing more runs.
TEST(BooleanLadder, ASecondRungSeesTheGapWhereTheGapsRungFails) {
  const auto cube = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto slab = *modeling::make_box({10 - 1e-5, 2, 2}, {15, 8, 8});
  const struct {
    const char* script;
    std::vector<double> extents;
    bool stands;
  } cases[] = {
      {"R", {160.0}, true},
      {"ER", {160.0, 80.0}, true},
      {"NR", {160.0, 80.0}, true},
      {"EE", {160.0, 80.0}, false},
      // A result refused by the checks is no fault of the run.
      {"T", {160.0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScriptedRunner script{c.script, 0, {}, {}};
    std::vector<double> extents;
    std::vector<Rung> seen;
    const AttemptRunner runner = [&](const AttemptContext& context, Rung r) {
      extents.push_back(x_extent(first_copy(context, r)));
      seen.push_back(r);
      return script(context, r);
    };
    const auto r = boolean_ladder(LadderOperation::Intersection, test::solid(cube), test::solid(slab), runner);
    EXPECT_EQ(extents, c.extents);
    // Both at the same share of their copies.
    for (const Rung& s : seen) EXPECT_NEAR(s.value, 4e-5, 1e-6 * 4e-5);
    ASSERT_EQ(r.has_value(), c.stands);
    if (r) EXPECT_NEAR(solid_volume(r->boundaries, 1e-3), 36e-5, 1e-6 * 36e-5);
  }
}

// A result whose faces the exact path cannot all serve is measured partly
// over their meshes, which may be off by their chord tolerance times their
// area: a result thinner than that has a volume of either sign and is not
// taken (a flattened ball, 4.2e-4 mm^3, its mesh maybe 3e-2 off), while the
// next rung's real result is.
TEST(BooleanLadder, ResultsBelowTheirMeshesSlackTryTheNextRung) {
  const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{15, 15, 15}));
  test::ScriptedRunner runner{"TR", 0, rungs, {}};
  const auto r = boolean_ladder(LadderOperation::Intersection, test::solid(a), test::solid(b), std::ref(runner));
  ASSERT_TRUE(r) << boolean_error_display(r.error());
  EXPECT_EQ(runner.ran, (std::vector<std::size_t>{0, 1}));
  EXPECT_NEAR(solid_volume(r->boundaries, 0.01), 125, 1e-6);
  // The measure itself: the flattened ball's face is left to its mesh, a
  // box's faces are all exact.
  const double tol = 0.01;
  const auto flat = transform_solid(test::solid(*modeling::make_sphere({0, 0, 0}, 1.0)),
                                    core::Matrix4::from_nonuniform_scale(1.0, 1.0, 1e-4));
  const MeasuredVolume thin = body_style_volume(flat, tol);
  EXPECT_FALSE(thin.integrals);
  EXPECT_NEAR(thin.mesh_slack, tol * 2 * std::numbers::pi, 0.1 * tol);
  EXPECT_NEAR(thin.volume, 4.0 / 3.0 * std::numbers::pi * 1e-4, thin.mesh_slack);
  EXPECT_EQ(body_style_volume(test::solid(a), tol).mesh_slack, 0.0);
}

// A face the exact path leaves to its mesh is measured over that mesh. The
// end of a small box standing out of a box's side, the smallest face of
// their union, its outer wire given again as a second wire and one edge
// risen 1e-5 off its plane, is meshed to nothing while its wires enclose it
// twice: the
// volume is off by that face's share, far inside the volume check, and the
// result is not taken, neither as the result nor as the last resort; the
// next rung's real result is, and where none comes the ladder refuses.
TEST(BooleanLadder, FaceMeshesThatMissTheirBoundaryTryTheNextRung) {
  const auto big = *modeling::make_box({0, 0, 0}, {10, 10, 10});
  const auto small = *modeling::make_box({9.9, 4.9, 4.9}, {10.3, 5.1, 5.1});
  const double joined = 1000 + 0.3 * 0.2 * 0.2;
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{10.3, 10, 10}));
  const struct {
    const char* script;
    std::size_t ran;
    bool stands;
  } cases[] = {{"DR", 2, true}, {"DDDDDDDDD", 9, false}, {"GDDDDDDDD", 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    test::ScriptedRunner runner{c.script, 0, rungs, {}};
    const auto r = boolean_ladder(LadderOperation::Union, test::solid(big), test::solid(small), std::ref(runner));
    EXPECT_EQ(runner.ran.size(), c.ran);
    ASSERT_EQ(r.has_value(), c.stands);
    if (r) EXPECT_NEAR(solid_volume(r->boundaries, 0.01), joined, 1e-3);
  }
  // The doubled face's result itself: a volume the check lets pass, a mesh
  // that misses its boundary.
  test::ScriptedRunner doubled{"D", 0, rungs, {}};
  const AttemptContext unscaled{std::nullopt, nullptr, nullptr, &test::solid(big), &test::solid(small),
                                LadderOperation::Union};
  const AttemptResult o = doubled(unscaled, rungs.back());
  ASSERT_TRUE(o.result);
  const double tol = ladder_volume_tolerance(core::magnitude(core::Vector3{10.3, 10, 10}));
  const MeasuredVolume measured = body_style_volume(*o.result, tol);
  ASSERT_EQ(measured.unserved.size(), 1u);
  EXPECT_NEAR(measured.volume, joined - 0.2 * 0.2 * (10.3 - measured.reference.x) / 3, 1e-6);
  EXPECT_LT(std::abs(measured.volume - joined), 1e-3 * joined);
  const auto untrusted = untrusted_face_meshes(*o.result, measured, tol);
  ASSERT_TRUE(untrusted);
  EXPECT_NE(untrusted->find("its mesh's area against its boundary's 0 against 0.0"), std::string::npos) << *untrusted;
}

// The rule itself on real meshes, and on measures of meshes that are wrong:
// a planar face's mesh must cover what its boundary encloses (the faces of
// a cube beside an edge risen 1e-3, left to their meshes), a curved face's
// meshes at the measure's tolerance and four times it agree (a flattened
// ball's).
TEST(BooleanLadder, FaceMeshesEarnTheirTrust) {
  const double tol = 0.01;
  topology::Solid cube = transform_solid(test::solid(*modeling::make_box({0, 0, 0}, {1, 1, 1})), core::Matrix4::identity());
  const topology::Edge& e = cube.boundaries.at(0).faces.at(0).boundaries.at(0).edges.at(0);
  const core::Point3 p0 = e.vertices[0].point();
  const core::Point3 p1 = e.vertices[1].point();
  const core::Vector3 n = core::normalize(geometry::surface_normal(cube.boundaries.at(0).faces.at(0).surface(), 0.5, 0.5));
  e.curve_cell.set(geometry::Curve{geometry::BsplineCurve<core::Point3>{
      geometry::KnotVec{{0, 0, 0, 1, 1, 1}}, {p0, p0 + (p1 - p0) * 0.5 + n * 2e-3, p1}}});
  const auto flat = transform_solid(test::solid(*modeling::make_sphere({0, 0, 0}, 1.0)),
                                    core::Matrix4::from_nonuniform_scale(1.0, 1.0, 0.5));
  for (const topology::Solid* solid : {static_cast<const topology::Solid*>(&cube), static_cast<const topology::Solid*>(&flat)}) {
    const MeasuredVolume measured = body_style_volume(*solid, tol);
    ASSERT_FALSE(measured.unserved.empty());
    ASSERT_TRUE(measured.meshed.at(0).integrals);
    EXPECT_EQ(untrusted_face_meshes(*solid, measured, tol), std::nullopt);
    // A mesh of ten times the area (a lens meshed over far more than it
    // holds) and no mesh at all.
    MeasuredVolume grown = measured;
    grown.meshed[0].integrals->area *= 10;
    EXPECT_TRUE(untrusted_face_meshes(*solid, grown, tol));
    MeasuredVolume none = measured;
    none.meshed[0].integrals.reset();
    EXPECT_TRUE(untrusted_face_meshes(*solid, none, tol));
  }
}

TEST(BooleanLadder, FaultInARungLeavesTheLadder) {
  const auto a = *modeling::make_box({0, 0, 0}, {1, 1, 1});
  const auto b = *modeling::make_box({0.5, 0.5, 0.5}, {1.5, 1.5, 1.5});
  const std::vector<Rung> rungs = ladder_rung_list(core::magnitude(core::Vector3{1.5, 1.5, 1.5}));
  // In the first rung (run on a pool worker) and in a later one.
  for (const char* script : {"X", "EEX"}) {
    SCOPED_TRACE(script);
    test::ScriptedRunner runner{script, 0, rungs, {}};
    EXPECT_EQ(test::fault_text([&] {
                (void)boolean_ladder(LadderOperation::Cut, test::solid(a), test::solid(b), std::ref(runner));
              }),
              "scripted fault");
  }
}

}  // namespace
}  // namespace lv::boolean

#include <cstdlib>

namespace lv::boolean {
namespace {

TEST(BooleanLadderTrace, LinesOfAnAcceptedFirstRung) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("LUMOVESSA_LADDER_TRACE", "", 1);
        const auto a = *modeling::make_box({0, 0, 0}, {10, 10, 10});
        const auto b = *modeling::make_box({5, 5, 5}, {15, 15, 15});
        std::exit(boolean_ladder(LadderOperation::Union, test::solid(a), test::solid(b)) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0),
      "PHASE sew [0-9]+\\.[0-9]{3}s\n"
      "LADDER volumes\\+first rung [0-9]+\\.[0-9]{3}s\n"
      "LADDER check volume [0-9]+\\.[0-9]{3}s\n"
      "LADDER rung normalized=true tol=0\\.002 [0-9]+\\.[0-9]{3}s polygons=[0-9]+ pairs=[0-9]+ "
      "pair_polygons=[0-9]+ -> ok\n");
}

}  // namespace
}  // namespace lv::boolean
