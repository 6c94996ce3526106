/*
 * Builds solids from feature records and checks volume, bounding box, face count and error text.
 * The run helper carries a feature through its two stages: regen_solid_feature makes tool bodies,
 * then apply_tool_bodies brings them into the state's bodies. run_pattern repeats those stages for
 * the source features of a pattern, once per placement. Expected volumes come from formulas, not
 * from recorded results. Tests that stop after the first stage look at the tools or the message
 * alone.
 */
#include "core/part/regen/solid_features.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/part/regen/patterns.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "core/part/regen/tests/regen_fixture.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using testing::circle_region;
using testing::rect_region;
using testing::RegenFixture;
using testing::sketch_profiles;
using lv::core::kPi;

using testing::feature;

// Both stages of one feature, as the feature rebuild runs them.
std::expected<void, std::string> run(RegenState& state, const Feature& f,
                                     const InstanceTransform& transform = kIdentityTransform) {
  // A failure here returns before the second stage, so no tool has been applied to the bodies yet.
  auto tools = regen_solid_feature(state, f, transform);
  if (!tools) return std::unexpected(tools.error());
  return apply_tool_bodies(state, std::move(*tools));
}

// A pattern feature's copies rebuilt, as the feature rebuild runs them.
std::expected<void, std::string> run_pattern(RegenState& state, const Feature& pattern) {
  std::vector<std::string> notes;
  auto entries = collect_pattern_sources(state, pattern, notes);
  if (!entries) return std::unexpected(entries.error());
  for (const auto& entry : *entries) {
    for (const auto& placement : entry.placements) {
      // The source is looked up by index in the state's own document, so the fixture must be given
      // the same feature list that the pattern refers to. The loop ends at the first failing copy;
      // copies applied before it stay in the bodies.
      auto r = run(state, state.document.features.at(entry.feature_index), placement);
      if (!r) return r;
    }
  }
  return {};
}

struct Measured {
  double volume;
  api::BoundingBox box;
  std::uint64_t faces;
};

Measured measure(const interface::Modeler& k, const api::BodyHandle& b) {
  // Validity is checked on each measured body, so a solid with the right volume but a broken
  // boundary still fails. EXPECT records the failure and goes on, while value() throws if the
  // kernel gives no answer.
  const auto validity = k.check_validity(b).value();
  EXPECT_TRUE(validity.valid) << validity.problem.value_or("");
  return {k.body_mass_properties(b)->volume, k.bounding_box(b).value(), validity.faces};
}

// Corners are compared with an absolute tolerance, since several of them are 0, where a relative
// one would demand an exact match.
void expect_box(const api::BoundingBox& box, core::Point3 lo, core::Point3 hi, double tol = 1e-6) {
  EXPECT_NEAR(box.min.x, lo.x, tol);
  EXPECT_NEAR(box.min.y, lo.y, tol);
  EXPECT_NEAR(box.min.z, lo.z, tol);
  EXPECT_NEAR(box.max.x, hi.x, tol);
  EXPECT_NEAR(box.max.y, hi.y, tol);
  EXPECT_NEAR(box.max.z, hi.z, tol);
}

TEST(SolidFeatures, ExtrudeSpans) {
  const interface::KernelObject kernel;
  struct Case {
    std::optional<ExtrudeDirection> direction;
    double z0, z1;
  };
  // A distance of 5 gives z 0 to 5 by default, -2.5 to 2.5 when symmetric and -5 to 0 in reverse.
  // The volume stays 20 * 10 * 5 = 1000, so the box is what tells the three apart.
  const Case cases[] = {{std::nullopt, 0, 5}, {ExtrudeDirection::Symmetric, -2.5, 2.5}, {ExtrudeDirection::Reverse, -5, 0}};
  for (const auto& c : cases) {
    RegenFixture f(kernel);
    f.state->sketch_profiles["s1"] = sketch_profiles({rect_region(0, 0, 20, 10)});
    ASSERT_TRUE(run(*f.state, feature("e1", Extrude{.sketch = "s1", .distance = 5.0, .direction = c.direction})));
    ASSERT_EQ(f.state->bodies.size(), 1u);
    EXPECT_EQ(f.state->bodies[0].id, "b0");
    EXPECT_EQ(f.state->bodies[0].name, "Body 1");
    const Measured m = measure(kernel, f.state->bodies[0].handle);
    EXPECT_EQ(m.faces, 6u);
    EXPECT_NEAR(m.volume, 1000.0, 1e-9 * 1000.0);
    expect_box(m.box, {0, 0, c.z0}, {20, 10, c.z1});
  }
}

TEST(SolidFeatures, RevolveAboutTheSketchAxis) {
  const interface::KernelObject kernel;
  struct Case {
    std::optional<Expr> angle;
    std::uint64_t faces;
    double volume;
  };
  // The profile spans x from 5 to 10 and y from 0 to 4, so a full turn, the default, has pi * (100
  // - 25) * 4 = 300 pi and a quarter turn 75 pi in either direction. The 16 faces are the four
  // sides in four quarters; a 90 degree turn has four sides and two end caps.
  const Case cases[] = {{std::nullopt, 16, 300 * kPi}, {Expr(90.0), 6, 75 * kPi}, {Expr(-90.0), 6, 75 * kPi}};
  for (const auto& c : cases) {
    RegenFixture f(kernel);
    f.state->sketch_profiles["s1"] = sketch_profiles({rect_region(5, 0, 10, 4)});
    const Revolve r{.sketch = "s1", .axis = {{0, 0}, {0, 1}}, .angle = c.angle};
    ASSERT_TRUE(run(*f.state, feature("r1", r)));
    const Measured m = measure(kernel, f.state->bodies[0].handle);
    EXPECT_EQ(m.faces, c.faces);
    EXPECT_NEAR(m.volume, c.volume, 1e-9 * c.volume);
  }
}

TEST(SolidFeatures, Primitives) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  // Operation New keeps the overlapping solids apart, so the box, cylinder and sphere can be
  // measured one by one as bodies 0, 1 and 2. The centre (0, 0, 5) with size 10 x 20 x 10 puts the
  // bottom at z = 0.
  ASSERT_TRUE(run(*f.state, feature("b", BoxFeature{.size = {10, 20, 10}, .center = ExprPoint3{0, 0, 5},
                                                    .operation = SolidOperation::New})));
  const Measured box = measure(kernel, f.state->bodies[0].handle);
  expect_box(box.box, {-5, -10, 0}, {5, 10, 10});
  EXPECT_NEAR(box.volume, 2000.0, 1e-9 * 2000.0);
  ASSERT_TRUE(run(*f.state, feature("c", Cylinder{.radius = 5, .height = 10, .axis = AxisName::X,
                                                  .operation = SolidOperation::New})));
  const Measured cyl = measure(kernel, f.state->bodies[1].handle);
  EXPECT_EQ(cyl.faces, 6u);
  EXPECT_NEAR(cyl.volume, 250 * kPi, 1e-12 * 250 * kPi);
  EXPECT_NEAR(cyl.box.min.x, 0.0, 1e-6);
  EXPECT_NEAR(cyl.box.max.x, 10.0, 1e-6);
  ASSERT_TRUE(run(*f.state, feature("s", Sphere{.radius = 10, .operation = SolidOperation::New})));
  const Measured sphere = measure(kernel, f.state->bodies[2].handle);
  EXPECT_EQ(sphere.faces, 4u);
  EXPECT_NEAR(sphere.volume, 4000 * kPi / 3, 1e-12 * 4000 * kPi / 3);
  EXPECT_NEAR(sphere.box.min.x + sphere.box.max.x, 0.0, 1e-6);  // centred at the origin
  // Without center or corner the box starts at the origin.
  RegenFixture g(kernel);
  // This box names no operation, so a second fixture keeps it from meeting the earlier bodies.
  ASSERT_TRUE(run(*g.state, feature("b", BoxFeature{.size = {10, 20, 10}})));
  expect_box(measure(kernel, g.state->bodies[0].handle).box, {0, 0, 0}, {10, 20, 10});
}

TEST(SolidFeatures, LoftBetweenTwoRectangles) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  PlaneFrame up = base_plane_frame(BasePlane::XY);
  up.origin.z = 30;
  f.state->sketch_profiles["s1"] = sketch_profiles({rect_region(0, 0, 20, 10)});
  f.state->sketch_profiles["s2"] = sketch_profiles({rect_region(0, 0, 20, 10)}, up);
  ASSERT_TRUE(run(*f.state, feature("l", Loft{.sections = {"s1", "s2"}})));
  // Equal rectangles 30 apart make a plain block: 20 * 10 * 30 = 6000, with two ends and four
  // sides.
  const Measured m = measure(kernel, f.state->bodies[0].handle);
  EXPECT_EQ(m.faces, 6u);
  EXPECT_NEAR(m.volume, 6000.0, 1e-6 * 6000.0);
  EXPECT_TRUE(f.state->glue_tools.snapshot().empty());
}

TEST(SolidFeatures, PatternsAndMirror) {
  const interface::KernelObject kernel;
  {
    std::vector<Feature> features = {
        feature("cube", BoxFeature{.size = {10, 10, 10}}),
        feature("lp", LinearPattern{.features = {"cube"}, .direction = {1, 0, 0}, .count = 3, .spacing = 20})};
    RegenFixture f(kernel, {}, features);
    ASSERT_TRUE(run(*f.state, features[0]));
    // Neither run nor run_pattern moves feature_index, so the test sets it to the place of the
    // feature about to run.
    f.state->feature_index = 1;
    ASSERT_TRUE(run_pattern(*f.state, features[1]));
    // The cubes start at x = 0, 20 and 40 and are 10 wide, so they do not touch, yet the copies
    // join the existing body as separate pieces instead of becoming new bodies.
    ASSERT_EQ(f.state->bodies.size(), 1u);
    EXPECT_NEAR(measure(kernel, f.state->bodies[0].handle).volume, 3000.0, 1e-9 * 3000.0);
  }
  {
    // The pin runs from z = -1 to 11, past both faces of the plate, so no end cap lies on a plate
    // face. Four holes of radius 2 remove 4 * pi * 4 * 10 = 160 pi from 40 * 40 * 10 = 16000;
    // count = 4 includes the original pin.
    std::vector<Feature> features = {
        feature("plate", BoxFeature{.size = {40, 40, 10}, .corner = ExprPoint3{-20, -20, 0}}),
        feature("pin", Cylinder{.radius = 2, .height = 12, .base = ExprPoint3{10, 0, -1},
                                .operation = SolidOperation::Cut}),
        feature("cp", CircularPattern{.features = {"pin"}, .axis = {{0, 0, 0}, {0, 0, 1}}, .count = 4})};
    RegenFixture f(kernel, {}, features);
    for (std::size_t i = 0; i < 2; ++i) {
      f.state->feature_index = i;
      ASSERT_TRUE(run(*f.state, features[i]));
    }
    f.state->feature_index = 2;
    ASSERT_TRUE(run_pattern(*f.state, features[2]));
    EXPECT_NEAR(measure(kernel, f.state->bodies[0].handle).volume, 16000 - 160 * kPi, 1e-9 * 16000);
  }
  {
    // The profile spans x from 5 to 15, so its mirror image spans -15 to -5. The two do not
    // overlap, which is why the volume doubles and the box starts at -15.
    std::vector<Feature> features = {
        feature("e", Extrude{.sketch = "s1", .distance = 5.0}),
        feature("m", Mirror{.features = {"e"}, .plane = Plane{.base = BasePlane::YZ}})};
    RegenFixture f(kernel, {}, features);
    f.state->sketch_profiles["s1"] = sketch_profiles({rect_region(5, 0, 15, 10)});
    ASSERT_TRUE(run(*f.state, features[0]));
    const double once = measure(kernel, f.state->bodies[0].handle).volume;
    f.state->feature_index = 1;
    ASSERT_TRUE(run_pattern(*f.state, features[1]));
    EXPECT_NEAR(measure(kernel, f.state->bodies[0].handle).volume, 2 * once, 1e-9 * once);
    EXPECT_NEAR(kernel.bounding_box(f.state->bodies[0].handle)->min.x, -15.0, 1e-9);
  }
}

TEST(SolidFeatures, OneExtrudeOfManyRegions) {
  // Three separate regions in `new` mode: one body.
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  f.state->sketch_profiles["s1"] =
      sketch_profiles({rect_region(0, 0, 5, 5), rect_region(10, 0, 15, 5), circle_region(30, 0, 2)});
  auto tools = regen_solid_feature(*f.state, feature("e", Extrude{.sketch = "s1", .distance = 2.0}), kIdentityTransform);
  ASSERT_TRUE(tools.has_value());
  // One tool comes back per region, marked New though the record names no operation. Applied
  // together they make one body, not three.
  ASSERT_EQ(tools->size(), 3u);
  for (const auto& t : *tools) EXPECT_EQ(t.operation, SolidOperation::New);
  ASSERT_TRUE(apply_tool_bodies(*f.state, std::move(*tools)));
  ASSERT_EQ(f.state->bodies.size(), 1u);
  // Two squares of 25 and a circle of 4 pi, 2 high: 50 + 50 + 8 pi, about 125.
  EXPECT_NEAR(measure(kernel, f.state->bodies[0].handle).volume, 100 + 8 * kPi, 1e-9 * 125);
}

// Counts the Boolean-related calls of the nine-hole cut.
class BooleanCountingKernel : public testing::ForwardingKernel {
 public:
  mutable int batches = 0, combines = 0, booleans = 0;
  // When set, combine_bodies succeeds but returns no body. That is not an error: the cut then has
  // to be made with the tools one by one.
  bool combine_nothing = false;
  std::expected<interface::BodyGroups, api::KernelError> batch(std::span<const api::BodyHandle> b) const override {
    ++batches;
    return ForwardingKernel::batch(b);
  }
  std::expected<std::optional<api::BodyHandle>, api::KernelError> combine_bodies(
      std::span<const api::BodyHandle> b) const override {
    ++combines;
    if (combine_nothing) return std::optional<api::BodyHandle>();
    return ForwardingKernel::combine_bodies(b);
  }
  std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a, const api::BodyHandle& b,
                                                           lv::boolean::BooleanOp op) const override {
    ++booleans;
    return ForwardingKernel::boolean(a, b, op);
  }
};

TEST(SolidFeatures, NineHolesCutByOneThroughExtrude) {
  // Both ways of cutting must give the same plate: nine tools merged first and cut with one
  // Boolean, or nine Booleans when nothing was merged.
  for (const bool merge : {true, false}) {
    SCOPED_TRACE(merge);
    BooleanCountingKernel kernel;
    kernel.combine_nothing = !merge;
    RegenFixture f(kernel);
    f.add_body(kernel.make_box({-20, -20, 0}, {20, 20, 10}).value());
    std::vector<ProfileRegion> holes;
    // Centres run over -10, 0 and 10 in both directions, so the nine circles of radius 1 stay
    // apart and lie inside the 40 x 40 plate.
    for (int i = -1; i <= 1; ++i) {
      for (int j = -1; j <= 1; ++j) holes.push_back(circle_region(10.0 * i, 10.0 * j, 1.0));
    }
    // The sketch lies at half height, z = 5, so the symmetric through cut has to reach out both
    // ways to clear z = 0 and z = 10. Nine holes of pi * 10 then remove 90 pi.
    PlaneFrame mid = base_plane_frame(BasePlane::XY);
    mid.origin.z = 5;
    f.state->sketch_profiles["s1"] = sketch_profiles(holes, mid);
    ASSERT_TRUE(run(*f.state, feature("e", Extrude{.sketch = "s1", .direction = ExtrudeDirection::Symmetric,
                                                   .through = true, .operation = SolidOperation::Cut})));
    EXPECT_EQ(kernel.batches, 1);
    EXPECT_EQ(kernel.combines, 1);
    EXPECT_EQ(kernel.booleans, merge ? 1 : 9);
    EXPECT_NEAR(measure(kernel, f.state->bodies[0].handle).volume, 16000 - 90 * kPi, 1e-9 * 16000);
  }
}

TEST(SolidFeatures, Messages) {
  const interface::KernelObject kernel;
  // No body is added and the tools are not applied, so the cases that complain about a missing
  // body hold wherever they stand in the table.
  RegenFixture f(kernel);
  f.state->sketch_profiles["s1"] = sketch_profiles({rect_region(0, 0, 20, 10)});
  f.state->sketch_profiles["two"] = sketch_profiles({rect_region(0, 0, 1, 1), rect_region(2, 0, 3, 1)});
  struct Case {
    FeatureKind kind;
    std::string error;
  };
  const ExprPoint2 origin{0, 0};
  const SweepPath no_path{};
  // Where a record has two faults the table fixes which one is reported: a zero size comes before
  // center and corner given together, a zero radius before an unknown name in height. Draft angles
  // of 89 and -89 are themselves refused. A radius is tested for sign, then for range: -1 fails as
  // not positive, while 1e-300 is positive and fails as too small.
  const Case cases[] = {
      {Extrude{.sketch = "s1"}, "extrude needs a distance (or through: true)"},
      {Extrude{.sketch = "s1", .distance = 0.0}, "distance must be > 0 (got 0)"},
      {Extrude{.sketch = "s1", .through = true},
       "\"through\" needs an existing body (use operation cut/add/intersect)"},
      {Extrude{.sketch = "s1", .through = true, .operation = SolidOperation::Cut},
       "\"through\" needs an existing body; create one first (operation \"new\")"},
      {Extrude{.sketch = "s1", .distance = 5.0, .draft_angle = 89.0},
       "draftAngle must be between -89 and 89 degrees (got 89)"},
      {Extrude{.sketch = "s1", .distance = 5.0, .draft_angle = -89.0},
       "draftAngle must be between -89 and 89 degrees (got -89)"},
      {Extrude{.sketch = "s9", .distance = 5.0}, "unknown sketch id 's9'"},
      {Revolve{.sketch = "s1", .axis = {origin, {0, 1}}, .angle = 0.0}, "angle must be in (0, 360] degrees (got 0)"},
      {Revolve{.sketch = "s1", .axis = {origin, {0, 1}}, .angle = 361.0},
       "angle must be in (0, 360] degrees (got 361)"},
      {Revolve{.sketch = "s1", .axis = {origin, {0, 0}}}, "axis.direction must be non-zero"},
      {Revolve{.sketch = "s1", .axis = {ExprPoint2{0, 1e300}, {0, 1}}},
       "axis.origin 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {BoxFeature{.size = {10, 0, 5}}, "size must be positive (got [10.0, 0.0, 5.0])"},
      {BoxFeature{.size = {10, 1, 5}, .center = ExprPoint3{0, 0, 0}, .corner = ExprPoint3{0, 0, 0}},
       "give either center or corner, not both"},
      {BoxFeature{.size = {10, 0, 5}, .center = ExprPoint3{0, 0, 0}, .corner = ExprPoint3{0, 0, 0}},
       "size must be positive (got [10.0, 0.0, 5.0])"},
      {Cylinder{.radius = 0, .height = "nope"}, "radius must be > 0 (got 0)"},
      {Sphere{.radius = -1}, "radius must be > 0 (got -1)"},
      {Sphere{.radius = 1e-300}, "radius 1e-300 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {Sphere{.radius = 1, .center = ExprPoint3{0, -2e6, 0}}, "center -2000000.0 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {BoxFeature{.size = {1e300, 1, 1}}, "size 1e300 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {BoxFeature{.size = {1, 1, 1}, .center = ExprPoint3{1e300, 0, 0}}, "center 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {Cylinder{.radius = 1, .height = 2e6}, "height 2000000.0 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {Extrude{.sketch = "s1", .distance = 1e-7}, "distance 1e-7 mm is outside the modelling range (lengths from 0.000001 to 1000000 mm)"},
      {Loft{.sections = {"s1"}}, "a loft needs at least 2 section sketches (got 1)"},
      {Loft{.sections = {"s1", "s9"}}, "sections[1]: unknown sketch id 's9'"},
      {Loft{.sections = {"s1", "two"}},
       "section sketch 'two' must contain exactly one region (one outer profile), it has 2"},
      {Loft{.sections = {"s1", "s1"}, .end_condition = SectionCondition{ConditionType::Normal, Expr(0.0)}},
       "endCondition.weight must be > 0 (got 0)"},
      {Boundary{.sections = {"s1"}}, "a boundary needs at least 2 section sketches (got 1)"},
      {Boundary{.sections = {"s1", "s1"}, .end_condition = SectionCondition{ConditionType::Normal, Expr(0.0)}},
       "endCondition: weight must be > 0 (got 0)"},
      {Sweep{.sketch = "s1", .path = no_path}, "path needs segments (a chain of lines/arcs) or a helix"},
      {Sweep{.sketch = "s1", .path = SweepPath{.segments = std::vector<ProfileSegment>{},
                                               .helix = Helix{1, 1, 1}}},
       "path: give either segments or helix, not both"},
      {Sweep{.sketch = "s1", .path = SweepPath{.segments = std::vector<ProfileSegment>{}}}, "path.segments is empty"},
      {Sweep{.sketch = "s1", .path = SweepPath{.plane = Plane{.base = BasePlane::XY}, .helix = Helix{"x", 1, 1}}},
       "path: plane and start belong to segment paths, not to a helix"},
      {Sweep{.sketch = "s1", .path = SweepPath{.helix = Helix{1, 1, 0}}}, "helix.turns must be > 0 (got 0)"},
      {Sweep{.sketch = "two", .path = SweepPath{.helix = Helix{1, 1, 1}}},
       "profile sketch 'two' must contain exactly one region (one outer profile), it has 2"},
      {Sweep{.sketch = "s1",
             .path = SweepPath{.segments = std::vector<ProfileSegment>{
                                   ProfileLine{{0, 10}}, ArcSegment{{5, 15}, {"bad", 20}}}}},
       "path.segments[1].arc.to[0]: "},
      {Fillet{}, "fillet features cannot be patterned or mirrored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const auto r = regen_solid_feature(*f.state, feature("x", c.kind), kIdentityTransform);
    ASSERT_FALSE(r.has_value());
    // A text that ends in a space is just the start of the message, as with
    // "path.segments[1].arc.to[0]: ", where the reason follows. Other texts must match in full.
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
    if (c.error.back() != ' ') {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  // 88.99 degrees of draft pass the check (what the kernel makes of them is
  // its own business); 0 degrees is no draft at all.
  const auto steep = regen_solid_feature(
      *f.state, feature("x", Extrude{.sketch = "s1", .distance = 0.1, .draft_angle = 88.99}), kIdentityTransform);
  // A build or some other failure is accepted; what must not appear is the draftAngle refusal
  // given for 89.
  EXPECT_TRUE(steep.has_value() || steep.error().find("draftAngle") == std::string::npos) << steep.error();
  const auto flat = regen_solid_feature(
      *f.state, feature("x", Extrude{.sketch = "s1", .through = true, .draft_angle = 0.0}), kIdentityTransform);
  EXPECT_EQ(flat.error(), "\"through\" needs an existing body (use operation cut/add/intersect)");
  // Holes are dispatched to the hole builder.
  const auto hole = regen_solid_feature(*f.state, feature("h", Hole{}), kIdentityTransform);
  // An empty hole record may fail for reasons of its own; it must just not get the refusal that a
  // fillet gets.
  EXPECT_TRUE(hole.has_value() || hole.error().find("cannot be patterned") == std::string::npos) << hole.error();
  // 10 degrees of draft and 360.0000000005 degrees of turn are accepted.
  EXPECT_TRUE(regen_solid_feature(*f.state, feature("x", Extrude{.sketch = "s1", .distance = 5.0, .draft_angle = 10.0}),
                                  kIdentityTransform)
                  .has_value());
  // The limit has a little slack: 5e-10 above 360 passes while 361 is refused. The axis at x = -1
  // keeps clear of the profile, which starts at x = 0.
  EXPECT_TRUE(regen_solid_feature(*f.state,
                                  feature("x", Revolve{.sketch = "s1", .axis = {{-1, 0}, {0, 1}},
                                                       .angle = 360.0000000005}),
                                  kIdentityTransform)
                  .has_value());
}

TEST(SolidFeatures, InstanceTransformsMoveEveryTool) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  f.state->sketch_profiles["s1"] = sketch_profiles({rect_region(0, 0, 2, 2), rect_region(5, 0, 7, 2)});
  // Entry 0 is the first copy, already moved by the full 100, not the original at distance 0.
  const auto shift = linear_instance_transforms({0, 0, 1}, 100.0, 1, 2)[0];
  const auto tools = regen_solid_feature(*f.state, feature("e", Extrude{.sketch = "s1", .distance = 1.0}), shift);
  ASSERT_TRUE(tools.has_value());
  ASSERT_EQ(tools->size(), 2u);
  for (const auto& t : *tools) EXPECT_NEAR(kernel.bounding_box(t.body)->min.z, 100.0, 1e-9);
}

TEST(SolidFeatures, SweepsAlongSegmentsAndHelices) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  // A 2 x 2 square on the XZ plane swept along +Y by 10.
  f.state->sketch_profiles["p"] =
      sketch_profiles({rect_region(-1, -1, 1, 1)}, base_plane_frame(BasePlane::XZ));
  // The path gives no start and runs from the sketch origin to (0, 10), at right angles to the 2 x
  // 2 profile: 4 * 10 = 40.
  const Sweep straight{.sketch = "p",
                       .path = SweepPath{.plane = Plane{.base = BasePlane::XY},
                                         .segments = std::vector<ProfileSegment>{ProfileLine{{0, 10}}}}};
  ASSERT_TRUE(run(*f.state, feature("sw", straight))) << "straight sweep";
  EXPECT_NEAR(measure(kernel, f.state->bodies[0].handle).volume, 40.0, 1e-6 * 40.0);
  // A helix of radius 10 about Z starts at (10, 0, 0).
  RegenFixture g(kernel);
  g.state->sketch_profiles["c"] = sketch_profiles({circle_region(10, 0, 1)}, base_plane_frame(BasePlane::XZ));
  const auto helix = run(*g.state, feature("h", Sweep{.sketch = "c", .path = SweepPath{.helix = Helix{10, 5, 1}}}));
  ASSERT_TRUE(helix.has_value()) << helix.error();
  const double v = measure(kernel, g.state->bodies[0].handle).volume;
  // Circle area pi * 1 times the length of one turn, 2 pi * hypot(10, 5 / (2 pi)), about 63.0,
  // gives about 198. The 2 percent allowed here is far wider than for the straight sweep.
  const double expected = kPi * 1 * 2 * kPi * std::hypot(10.0, 5.0 / (2 * kPi));
  EXPECT_NEAR(v, expected, 0.02 * expected);
}

}  // namespace
}  // namespace lv::part
