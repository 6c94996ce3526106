// Random well-constrained sketches (rectangles, slots, tangent line-arc-line
// chains) built at their solution, perturbed, and solved back.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "fixtures.hpp"

namespace lv::part::solver {
namespace {

using namespace testing;
using CK = ConstraintKind;
using DK = DimensionKind;

// The tolerance of a sketch spanning up to 500 mm.
constexpr double kSpanTolerance = 500.0 * 1e-9;

// Builds one sketch from several shapes. Each shape method appends drawn entities with their
// constraints, adds the freedom it leaves to dof, and stores a check that finds its entities again
// by index.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  SketchInput sketch;
  // The freedom the solver should report. Only rectangles without a fixed corner add to it.
  std::size_t dof = 0;
  // Checks of the solved geometry, run on the result.
  std::vector<std::function<void(const std::vector<SketchEntity>&)>> checks;

  // Four lines have 16 unknowns. The coincidences take 8, the horizontals and verticals 4, and the
  // lengths 2, which leaves 2 for moving the whole shape unless its corner is fixed.
  void rectangle(Vec2 at) {
    const double w = uniform(5, 40), h = uniform(5, 40);
    const bool fixed = coin();
    const std::string k = name("r");
    // Counter-clockwise from the lower left, so side 0 is the bottom and side 1 the right, as the
    // check expects.
    const Vec2 c[] = {at, {at.x + w, at.y}, {at.x + w, at.y + h}, {at.x, at.y + h}};
    const std::size_t first = sketch.entities.size();
    for (int i = 0; i < 4; ++i) {
      // Each side is jittered on its own, so ends that should meet can start up to 0.4 apart on
      // each axis.
      const Vec2 a = jitter(c[i]), b = jitter(c[(i + 1) % 4]);
      sketch.entities.push_back(line(k + std::to_string(i), a.x, a.y, b.x, b.y));
    }
    for (int i = 0; i < 4; ++i)
      sketch.constraints.push_back(
          con(CK::Coincident, {k + std::to_string(i) + ".end", k + std::to_string((i + 1) % 4) + ".start"}));
    sketch.constraints.push_back(con(CK::Horizontal, {k + "0", k + "2"}));
    sketch.constraints.push_back(con(CK::Vertical, {k + "1", k + "3"}));
    sketch.dimensions.push_back(dim(DK::Length, {k + "0"}, w));
    sketch.dimensions.push_back(dim(DK::Length, {k + "1"}, h));
    if (fixed)
      sketch.constraints.push_back(con(CK::Fix, {k + "0.start"}));
    else
      dof += 2;
    // Captures by value, because the check runs after this method has returned.
    checks.push_back([=](const std::vector<SketchEntity>& e) {
      const auto& bottom = std::get<LineEntity>(e[first]);
      const auto& right = std::get<LineEntity>(e[first + 1]);
      EXPECT_NEAR(dist(bottom.start, bottom.end), w, 1e-6);
      EXPECT_NEAR(dist(right.start, right.end), h, 1e-6);
      EXPECT_NEAR(dot(bottom.end - bottom.start, right.end - right.start), 0.0, 1e-6);
    });
  }

  // A slot has 5 unknowns: fixing the start takes 2, and horizontal, length and width take 1 each,
  // so dof is unchanged.
  void slot_shape(Vec2 at) {
    const double len = uniform(5, 30), width = uniform(1, 8);
    const std::string k = name("s");
    const std::size_t index = sketch.entities.size();
    sketch.entities.push_back(slot(k, jitter(at), jitter({at.x + len, at.y}), width + uniform(-0.3, 0.3)));
    // Fixes the start where jitter put it, not at the given position, so the check compares sizes
    // only.
    sketch.constraints.push_back(con(CK::Fix, {k + ".start"}));
    sketch.constraints.push_back(con(CK::Horizontal, {k}));
    sketch.dimensions.push_back(dim(DK::Length, {k}, len));
    sketch.dimensions.push_back(dim(DK::Width, {k}, width));
    checks.push_back([=](const std::vector<SketchEntity>& e) {
      const auto& s = std::get<SlotEntity>(e[index]);
      EXPECT_NEAR(dist(s.start, s.end), len, 1e-6);
      EXPECT_NEAR(s.width, width, 1e-6);
    });
  }

  // A fixed line, an arc leaving its end tangentially, and a line leaving the
  // arc's end tangentially; the arc's sweep is set by the angle between the
  // two lines.
  void tangent_chain(Vec2 at) {
    const double r = uniform(3, 10), sweep = uniform(30, 120) * std::numbers::pi / 180.0, len2 = uniform(5, 20);
    const std::string k = name("t");
    const Vec2 p0 = at, p1{at.x + 10, at.y};
    // The center is straight above p1, so the arc leaves the horizontal line tangentially. With at
    // = (0, 0), r = 5 and a sweep of 90 degrees, the center is (10, 5), the arc ends at (15, 5)
    // and the next line points along (0, 1).
    const Vec2 center{p1.x, p1.y + r};
    const Vec2 arc_end{center.x + r * std::sin(sweep), center.y - r * std::cos(sweep)};
    const Vec2 dir{std::cos(sweep), std::sin(sweep)};
    const Vec2 p3 = arc_end + len2 * dir;
    const std::size_t index = sketch.entities.size();
    // This line is not jittered, since it is fixed and the rest is located from it. That lets the
    // check compare the arc's center with an absolute position.
    sketch.entities.push_back(line(k + "l1", p0.x, p0.y, p1.x, p1.y));
    sketch.entities.push_back(arc(k + "a", jitter(center), jitter(p1), jitter(arc_end)));
    const Vec2 q0 = jitter(arc_end), q1 = jitter(p3);
    sketch.entities.push_back(line(k + "l2", q0.x, q0.y, q1.x, q1.y));
    sketch.constraints.push_back(con(CK::Fix, {k + "l1"}));
    sketch.constraints.push_back(con(CK::Coincident, {k + "a.start", k + "l1.end"}));
    sketch.constraints.push_back(con(CK::Tangent, {k + "l1", k + "a"}));
    sketch.constraints.push_back(con(CK::Coincident, {k + "l2.start", k + "a.end"}));
    sketch.constraints.push_back(con(CK::Tangent, {k + "l2", k + "a"}));
    sketch.dimensions.push_back(dim(DK::Radius, {k + "a"}, r));
    sketch.dimensions.push_back(dim(DK::Length, {k + "l2"}, len2));
    sketch.dimensions.push_back(dim(DK::Angle, {k + "l1", k + "l2"}, sweep * 180.0 / std::numbers::pi));
    checks.push_back([=](const std::vector<SketchEntity>& e) {
      const auto& a = std::get<ArcEntity>(e[index + 1]);
      const auto& l2 = std::get<LineEntity>(e[index + 2]);
      EXPECT_NEAR(dist(a.center, a.start), r, 1e-6);
      EXPECT_NEAR(dist(a.center, a.end), r, 1e-6);
      EXPECT_NEAR(dist(l2.start, a.end), 0.0, 1e-6);
      // Line-circle tangency (distance to the line equals the radius) is
      // flat to first order at its solution: residuals within the tolerance
      // place the touching point only to about sqrt(2 r tol).
      const double slack = 10.0 * std::sqrt(2.0 * r * kSpanTolerance);
      // The quotient is the cosine of the angle between line and radius, zero when they are
      // perpendicular. For r = 5 the slack is about 0.022, so the cosine may be off by about
      // 0.0045.
      EXPECT_NEAR(dot(l2.end - l2.start, a.end - a.center) / (dist(l2.start, l2.end) * r), 0.0, slack / r);
      EXPECT_NEAR(dist(a.center, center), 0.0, slack);
    });
  }

 private:
  double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng_); }
  bool coin() { return std::uniform_int_distribution<int>(0, 1)(rng_) == 1; }
  Vec2 jitter(Vec2 p) { return {p.x + uniform(-0.2, 0.2), p.y + uniform(-0.2, 0.2)}; }
  // One counter serves all prefixes, so names stay unique within a sketch, for example r0, s1, r2.
  std::string name(const char* prefix) { return prefix + std::to_string(counter_++); }

  std::mt19937 rng_;
  int counter_ = 0;
};

TEST(SolveProperty, PerturbedWellConstrainedSketchesSolveBack) {
  constexpr unsigned kBaseSeed = 20261216;
  for (unsigned trial = 0; trial < 40; ++trial) {
    const unsigned seed = kBaseSeed + trial;
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Generator g(seed);
    // Shapes are picked with a separate engine, so these draws do not use up numbers from the one
    // that sets sizes and jitter.
    std::mt19937 pick(seed);
    const int shapes = 1 + static_cast<int>(pick() % 5);
    for (int i = 0; i < shapes; ++i) {
      // No shape reaches more than about 40 from its start, so shapes stay apart and five of them
      // end near 440, within the 500 span assumed by kSpanTolerance.
      const Vec2 at{100.0 * i, 0.0};
      switch (pick() % 3) {
        case 0:
          g.rectangle(at);
          break;
        case 1:
          g.slot_shape(at);
          break;
        default:
          g.tangent_chain(at);
      }
    }
    // Built separately only to obtain the scale, which turns the relative tolerance 1e-9 into a
    // residual limit for this sketch.
    const auto sys = build(g.sketch);
    ASSERT_TRUE(sys) << sys.error();
    const auto r = solve(g.sketch);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(r->report.solved) << r->report.message.value_or("");
    EXPECT_LE(r->report.max_residual, sys->scale * 1e-9);
    EXPECT_EQ(r->report.dof, g.dof);
    EXPECT_TRUE(r->report.redundant.empty());
    for (const auto& check : g.checks) check(r->entities);
  }
}

}  // namespace
}  // namespace lv::part::solver
