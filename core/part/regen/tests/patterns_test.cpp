/*
 * Tests how pattern and mirror features turn into lists of placements. The first group evaluates a
 * single feature into the transforms of its copies and checks counts, steps and error texts. The
 * second group expands seeds, following patterns of patterns down to the features that make
 * geometry and multiplying the placements on the way. The last test joins both steps and checks
 * the sources that a pattern really has to copy. The state's feature index marks the feature being
 * evaluated, and a seed must come before it.
 */
#include "core/part/regen/patterns.hpp"

#include <gtest/gtest.h>

#include "core/part/regen/tests/regen_fixture.hpp"

namespace lv::part {
namespace {

using testing::RegenFixture;

using testing::feature;

core::Point3 apply(const InstanceTransform& m, core::Point3 p) { return transform_instance_point(m, p); }

void expect_pattern_point(core::Point3 got, core::Point3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-9);
  EXPECT_NEAR(got.y, want.y, 1e-9);
  EXPECT_NEAR(got.z, want.z, 1e-9);
}

// The direction has length 2 on purpose: copies must still be one spacing apart, which shows that
// the direction is normalised before use.
LinearPattern linear(std::vector<std::string> seeds, Expr count, double spacing = 10.0) {
  return LinearPattern{.features = std::move(seeds), .direction = {0, 0, 2}, .count = std::move(count),
                       .spacing = spacing};
}

TEST(PatternTransforms, CountsAndLinearSteps) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  const auto plan = pattern_transforms(*f.state, feature("lp", linear({"a", "b"}, 4)));
  // The result has two layers: the outer one carries an error, the inner one is empty when the
  // feature is not a pattern. Both must be checked before the plan is read.
  ASSERT_TRUE(plan.has_value() && plan->has_value());
  EXPECT_EQ((*plan)->features, (std::vector<std::string>{"a", "b"}));
  // The count includes the seed, so a count of 4 gives three transforms.
  ASSERT_EQ((*plan)->transforms.size(), 3u);
  for (int i = 0; i < 3; ++i) expect_pattern_point(apply((*plan)->transforms[i], {1, 1, 1}), {1, 1, 1 + 10.0 * (i + 1)});
  EXPECT_TRUE(pattern_transforms(*f.state, feature("one", linear({"a"}, 1)))->value().transforms.empty());
  // A count within rounding noise of a whole number is accepted: 3.0000000001 is taken as 3, which
  // leaves two copies. A count of 2.5 is refused below.
  EXPECT_EQ(pattern_transforms(*f.state, feature("many", linear({"a"}, 3.0000000001)))->value().transforms.size(), 2u);
  EXPECT_EQ(pattern_transforms(*f.state, feature("max", linear({"a"}, 1000)))->value().transforms.size(), 999u);
  // A box is not a pattern, which is a success without a plan and not an error.
  EXPECT_FALSE(pattern_transforms(*f.state, feature("x", BoxFeature{}))->has_value());

  struct Case {
    FeatureKind kind;
    const char* error;
  };
  // A direction of length 1e-13 is refused like a zero one, because it is too short to normalise
  // reliably. Lengths and axis origins are checked against the modelling range.
  const Case cases[] = {
      {linear({"a"}, 2.5), "count must be a whole number from 1 to 1000 (got 2.5)"},
      {linear({"a"}, 0), "count must be a whole number from 1 to 1000 (got 0)"},
      {linear({"a"}, 1001), "count must be a whole number from 1 to 1000 (got 1001)"},
      {LinearPattern{.features = {"a"}, .direction = {0, 0, 0}, .count = 2, .spacing = 1}, "direction must be non-zero"},
      {LinearPattern{.features = {"a"}, .direction = {1e-13, 0, 0}, .count = 2, .spacing = 1},
       "direction must be non-zero"},
      {CircularPattern{.features = {"a"}, .axis = {{0, 0, 0}, {0, 0, 0}}, .count = 2},
       "axis.direction must be non-zero"},
      {LinearPattern{.features = {"a"}, .direction = {1, 0, 0}, .count = 2, .spacing = 1e300},
       "spacing 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {CircularPattern{.features = {"a"}, .axis = {{0, -1e7, 0}, {0, 0, 1}}, .count = 2},
       "axis.origin -10000000.0 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
  };
  for (const auto& c : cases) EXPECT_EQ(pattern_transforms(*f.state, feature("p", c.kind)).error(), c.error);
  const auto bad = pattern_transforms(*f.state, feature("p", linear({"a"}, "n")));
  // Tests only that the error starts with "count: ", so the wording of the expression error stays
  // free to change.
  EXPECT_EQ(bad.error().rfind("count: ", 0), 0u);
}

TEST(PatternTransforms, CircularStepsAndMirror) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  struct Case {
    std::optional<Expr> angle;
    double degrees[3];
  };
  // Without an angle the copies share a full turn: 360 / 4 = 90 degrees. A partial angle is spread
  // so that the last copy lands on its end: 90 / 3 = 30. A full turn of -360 is again divided by
  // 4, because dividing by 3 would put the last copy on top of the seed.
  const Case cases[] = {{std::nullopt, {90, 180, 270}}, {Expr(90.0), {30, 60, 90}}, {Expr(-360.0), {-90, -180, -270}}};
  for (const auto& c : cases) {
    const auto plan = pattern_transforms(
        *f.state, feature("cp", CircularPattern{.features = {"a"}, .axis = {{10, 0, 0}, {0, 0, 3}}, .count = 4,
                                                .angle = c.angle}));
    ASSERT_TRUE(plan.has_value()) << plan.error();
    ASSERT_EQ((*plan)->transforms.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      // Exact equality with a unit axis, although the pattern's axis has length 3, so its length
      // must not affect the numbers.
      EXPECT_EQ((*plan)->transforms[i], rotation_about_axis({10, 0, 0}, {0, 0, 1}, c.degrees[i]));
    }
  }
  const auto mirror = pattern_transforms(
      *f.state, feature("m", Mirror{.features = {"a"}, .plane = Plane{.origin = ExprPoint3{5, 0, 0},
                                                                      .normal = ExprPoint3{1, 0, 0}}}));
  ASSERT_TRUE(mirror.has_value());
  ASSERT_EQ((*mirror)->transforms.size(), 1u);
  // The mirror plane is x = 5, so x = 2 goes to 2 * 5 - 2 = 8 while y and z stay.
  expect_pattern_point(apply((*mirror)->transforms[0], {2, 3, 4}), {8, 3, 4});
  EXPECT_EQ(pattern_transforms(*f.state, feature("m", Mirror{.features = {"a"}, .plane = Plane{.ref = "q"}})).error(),
            "unknown plane id 'q'");
}

TEST(PatternSeeds, NestedSeedsMultiplyOuterMajor) {
  const interface::KernelObject kernel;
  // Positions matter, since errors and results refer to indices: h is 0, e (suppressed) is 1, f is
  // 2, inner is 3, outer is 4 and cur is 5.
  std::vector<Feature> features = {
      feature("h", Hole{}),
      feature("e", Extrude{.sketch = "s"}, true),
      feature("f", Fillet{}),
      feature("inner", linear({"h"}, 3, 10.0)),  // t = 2 placements
      feature("outer", LinearPattern{.features = {"inner"}, .direction = {1, 0, 0}, .count = 2, .spacing = 100}),
      feature("cur", linear({"outer"}, 2)),
  };
  RegenFixture f(kernel, {}, features);
  f.state->feature_index = 5;
  std::vector<std::string> notes;
  std::vector<SeedInstances> out;
  ASSERT_TRUE(expand_pattern_seed(*f.state, "inner", "cur", notes, out).has_value());
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].feature_index, 0u);
  // Expanding a seed includes the original in place, so a count of 3 gives the identity and two
  // copies.
  ASSERT_EQ(out[0].placements.size(), 3u);
  EXPECT_EQ(out[0].placements[0], kIdentityTransform);

  // Expansion appends to out, so leftovers from the previous call would spoil the size checks.
  out.clear();
  ASSERT_TRUE(expand_pattern_seed(*f.state, "outer", "cur", notes, out).has_value());
  ASSERT_EQ(out.size(), 1u);
  ASSERT_EQ(out[0].placements.size(), 6u);  // (u + 1)(t + 1)
  // The outer copy changes slowest: all three inner placements at x = 0 come first, then the same
  // three at x = 100.
  const core::Point3 zs[] = {{0, 0, 0}, {0, 0, 10}, {0, 0, 20}, {100, 0, 0}, {100, 0, 10}, {100, 0, 20}};
  for (int i = 0; i < 6; ++i) expect_pattern_point(apply(out[0].placements[i], {0, 0, 0}), zs[i]);

  out.clear();
  // A suppressed seed is not a failure: the call succeeds, adds a note and leaves out empty.
  ASSERT_TRUE(expand_pattern_seed(*f.state, "e", "cur", notes, out).has_value());
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(notes, std::vector<std::string>{"'e' is suppressed and was skipped"});

  struct Case {
    const char* seed;
    const char* error;
  };
  const Case cases[] = {
      {"cur", "a pattern cannot reference itself"},
      {"nope", "unknown feature id 'nope'"},
      {"f",
       "feature 'f' (fillet) cannot be patterned; use extrude, revolve, loft, sweep, hole, primitives, or another "
       "pattern/mirror"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_pattern_seed(*f.state, c.seed, "cur", notes, out).error(), c.error);
  // Moves the current position to f, index 2, so inner at index 3 now lies later in the list.
  f.state->feature_index = 2;
  EXPECT_EQ(expand_pattern_seed(*f.state, "inner", "f", notes, out).error(),
            "feature 'inner' comes after this pattern; move it earlier");
}

TEST(PatternSeeds, CyclesAndSelfReferencesEndWithAnError) {
  const interface::KernelObject kernel;
  // Here a and b seed each other, and nest reaches the current feature indirectly. The second case
  // must be found while recursing, since nest itself is not cur.
  std::vector<Feature> features = {
      feature("h", Hole{}),
      feature("a", linear({"h", "b"}, 2)),
      feature("b", linear({"a"}, 2)),
      feature("nest", linear({"cur"}, 2)),
      feature("cur", linear({"a"}, 2)),
  };
  RegenFixture f(kernel, {}, features);
  f.state->feature_index = 4;
  std::vector<std::string> notes;
  std::vector<SeedInstances> out;
  EXPECT_EQ(expand_pattern_seed(*f.state, "a", "cur", notes, out).error(), "pattern 'a' repeats itself through its seeds");
  EXPECT_EQ(out.size(), 1u);  // the hole's entry, appended before the cycle was met
  EXPECT_EQ(expand_pattern_seed(*f.state, "nest", "cur", notes, out).error(), "a pattern cannot reference itself");

  // A long chain of nested patterns is refused, never recursed without end.
  std::vector<Feature> chain = {feature("h", Hole{})};
  // Each pattern has a count of 1, so the placements do not multiply and only the depth of 200 is
  // put to the test.
  for (int i = 0; i < 200; ++i) {
    chain.push_back(feature("p" + std::to_string(i), linear({i == 0 ? "h" : "p" + std::to_string(i - 1)}, 1)));
  }
  RegenFixture g(kernel, {}, chain);
  // One past the last feature, so no seed is refused for coming later and the depth limit is what
  // stops the expansion.
  g.state->feature_index = chain.size();
  const auto deep = expand_pattern_seed(*g.state, "p199", "cur", notes, out);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "patterns are nested more than 64 deep");
}

TEST(PatternSeeds, CollectedSourcesAreTheCopiesInFeatureOrder) {
  const interface::KernelObject kernel;
  std::vector<Feature> features = {
      feature("b", BoxFeature{.size = {1, 1, 1}}),
      feature("h", Hole{}),
      feature("inner", linear({"h"}, 2, 5.0)),
      feature("cur", LinearPattern{.features = {"inner", "b"}, .direction = {1, 0, 0}, .count = 3, .spacing = 10}),
  };
  RegenFixture f(kernel, {}, features);
  f.state->feature_index = 3;
  std::vector<std::string> notes;
  // Unlike expanding a seed, collecting applies the current pattern's own copies and leaves out
  // the originals, which already exist.
  const auto entries = collect_pattern_sources(*f.state, features[3], notes);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  ASSERT_EQ(entries->size(), 2u);
  // The pattern lists inner before b, so this order shows that the entries are sorted by feature
  // index and not kept in seed order.
  EXPECT_EQ((*entries)[0].feature_index, 0u);  // the box first, by feature index
  EXPECT_EQ((*entries)[1].feature_index, 1u);
  ASSERT_EQ((*entries)[0].placements.size(), 2u);
  expect_pattern_point(apply((*entries)[0].placements[1], {0, 0, 0}), {20, 0, 0});
  ASSERT_EQ((*entries)[1].placements.size(), 4u);  // 2 copies x (identity + 1)
  // The four placements are (10,0,0), (10,0,5), (20,0,0) and (20,0,5): the current pattern's copy
  // varies slowest, the inner placement fastest.
  expect_pattern_point(apply((*entries)[1].placements[1], {0, 0, 0}), {10, 0, 5});
  expect_pattern_point(apply((*entries)[1].placements[2], {0, 0, 0}), {20, 0, 0});
}

}  // namespace
}  // namespace lv::part
