/*
 * Follows lofts and boundaries from the feature record to the kernel call, with a kernel that
 * notes what it was given and returns a unit box. SectionFixture supplies two matching rectangles,
 * "a" at z = 0 and "b" at z = 30; regen_solid_feature then picks a construction, passes it bodies
 * or guides, and adds conditioned results to the state's glue tools. Since the box says nothing
 * about the sections, the tests look at the recorded arguments, the counters and the error texts.
 * Further cases check how guide sketches are joined into one open chain.
 */
#include <gtest/gtest.h>

#include "core/part/regen/solid_features.hpp"
#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "core/part/regen/tests/regen_fixture.hpp"

namespace lv::part {
namespace {

using testing::rect_region;
using testing::RegenFixture;
using testing::sketch_profiles;

using testing::feature;

// Records what the loft and boundary constructions are given and answers
// with a plain box.
class CaptureKernel : public testing::ForwardingKernel {
 public:
  // Mutable because the kernel's methods are const. A later call overwrites the guides, target and
  // bodies, so they must be read before the next build; the counters keep adding up.
  mutable std::vector<sections::GuideCurve> guides;
  mutable std::optional<api::BodyHandle> boundary_target;
  mutable std::vector<api::BodyHandle> loft_bodies;
  mutable int plain_lofts = 0, conditioned_lofts = 0, boundaries = 0;

  std::expected<api::BodyHandle, api::KernelError> boundary_surface(
      std::uint64_t, double, std::uint64_t, double, const std::vector<sections::PlanarProfile>&,
      const std::vector<sections::GuideCurve>& g, const std::optional<api::BodyHandle>& target) const override {
    ++boundaries;
    guides = g;
    boundary_target = target;
    return make_box({0, 0, 0}, {1, 1, 1});
  }
  std::expected<api::BodyHandle, api::KernelError> loft(const std::vector<sections::PlanarProfile>&,
                                                        bool) const override {
    ++plain_lofts;
    return make_box({0, 0, 0}, {1, 1, 1});
  }
  std::expected<api::BodyHandle, api::KernelError> loft_with_conditions(
      const std::vector<sections::PlanarProfile>&, bool, std::uint8_t, double, std::uint8_t, double,
      const std::vector<api::BodyHandle>& bodies) const override {
    ++conditioned_lofts;
    loft_bodies = bodies;
    return make_box({0, 0, 0}, {1, 1, 1});
  }
};

// Regions stay empty: a guide is built from the sketch's entities. On the XZ frame a sketch point
// (u, v) becomes (u, 0, v).
std::shared_ptr<const SketchProfiles> guide_sketch(std::vector<SketchEntity> entities) {
  auto s = std::make_shared<SketchProfiles>();
  s->frame = base_plane_frame(BasePlane::XZ);
  s->entities = std::move(entities);
  return s;
}

core::Point3 first_point(const sections::Segment3& s) {
  return std::visit(
      [](const auto& x) -> core::Point3 {
        using T = std::decay_t<decltype(x)>;
        // A segment that is neither line nor arc is read through p0, and through p3 in last_point;
        // a new segment type without these members fails to compile here.
        if constexpr (std::is_same_v<T, sections::segment::Line>) return x.from;
        else if constexpr (std::is_same_v<T, sections::segment::Arc>) return x.start;
        else return x.p0;
      },
      s);
}
core::Point3 last_point(const sections::Segment3& s) {
  return std::visit(
      [](const auto& x) -> core::Point3 {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, sections::segment::Line>) return x.to;
        else if constexpr (std::is_same_v<T, sections::segment::Arc>) return x.end;
        else return x.p3;
      },
      s);
}

void expect_near(core::Point3 a, core::Point3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-9);
  EXPECT_NEAR(a.y, b.y, 1e-9);
  EXPECT_NEAR(a.z, b.z, 1e-9);
}

struct SectionFixture {
  // The kernel must stay declared before the fixture built on it, since members are set up in
  // declaration order.
  CaptureKernel kernel;
  RegenFixture f{kernel};
  SectionFixture() {
    f.state->sketch_profiles["a"] = sketch_profiles({rect_region(0, 0, 20, 10)});
    PlaneFrame up = base_plane_frame(BasePlane::XY);
    up.origin.z = 30;
    f.state->sketch_profiles["b"] = sketch_profiles({rect_region(0, 0, 20, 10)}, up);
  }
};

TEST(SectionFeatures, LoftConditionsChooseTheConstructionAndGlue) {
  SectionFixture s;
  // The first body touches section "a" from below and the second stands apart, yet without a
  // target both are passed on; contact does not narrow the list.
  s.f.add_body(s.kernel.make_box({0, 0, -5}, {20, 10, 0}).value());
  s.f.add_body(s.kernel.make_box({50, 0, 0}, {60, 10, 5}).value());
  auto plain = regen_solid_feature(*s.f.state, feature("l", Loft{.sections = {"a", "b"}}), kIdentityTransform);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(s.kernel.plain_lofts, 1);
  // No end condition means the plain loft and no glue entry, even with a body touching the
  // section.
  EXPECT_TRUE(s.f.state->glue_tools.snapshot().empty());
  auto normal = regen_solid_feature(
      *s.f.state, feature("l", Loft{.sections = {"a", "b"}, .start_condition = SectionCondition{ConditionType::Normal}}),
      kIdentityTransform);
  ASSERT_TRUE(normal.has_value());
  EXPECT_EQ(s.kernel.conditioned_lofts, 1);
  EXPECT_EQ(s.kernel.loft_bodies.size(), 2u);  // every body without a target
  const auto glue = s.f.state->glue_tools.snapshot();
  ASSERT_EQ(glue.size(), 1u);
  EXPECT_TRUE(glue[0].same_body(normal->front().body));
  // The record names no operation; with bodies in the state the tool comes back as Add.
  EXPECT_EQ(normal->front().operation, SolidOperation::Add);
  auto targeted = regen_solid_feature(
      *s.f.state,
      feature("l", Loft{.sections = {"a", "b"}, .target = "b1", .end_condition = SectionCondition{ConditionType::Tangent}}),
      kIdentityTransform);
  ASSERT_TRUE(targeted.has_value());
  ASSERT_EQ(s.kernel.loft_bodies.size(), 1u);
  // The target "b1" is the second body added, so the list shrinks from two bodies to that one.
  EXPECT_TRUE(s.kernel.loft_bodies[0].same_body(s.f.state->bodies[1].handle));
}

TEST(SectionFeatures, BoundaryConditionsWithoutBodiesPassNoBody) {
  SectionFixture s;
  const Boundary b{.sections = {"a", "b"}, .start_condition = SectionCondition{ConditionType::Tangent}};
  ASSERT_TRUE(regen_solid_feature(*s.f.state, feature("bd", b), kIdentityTransform).has_value());
  EXPECT_FALSE(s.kernel.boundary_target.has_value());
  EXPECT_EQ(s.f.state->glue_tools.snapshot().size(), 1u);
  s.f.add_body(s.kernel.make_box({0, 0, -5}, {20, 10, 0}).value());
  // The same record is built again, so the new body alone explains why a target is now passed.
  ASSERT_TRUE(regen_solid_feature(*s.f.state, feature("bd", b), kIdentityTransform).has_value());
  ASSERT_TRUE(s.kernel.boundary_target.has_value());
  EXPECT_TRUE(s.kernel.boundary_target->same_body(s.f.state->bodies[0].handle));
  EXPECT_EQ(regen_solid_feature(*s.f.state, feature("bd", Boundary{.sections = {"a", "b"}, .guides = {"g9"}}),
                                kIdentityTransform)
                .error(),
            "guides[0]: unknown sketch id 'g9'");
}

TEST(SectionFeatures, GuideChains) {
  SectionFixture s;
  // An arc drawn first and backwards, then a line meeting its end; a
  // construction line and a point are left out.
  s.f.state->sketch_profiles["g"] = guide_sketch({
      ArcEntity{.id = "a1", .center = {10, 5}, .start = {10, 10}, .end = {10, 0}},
      PointEntity{.id = "p"},
      LineEntity{.id = "c", .start = {-50, -50}, .end = {50, 50}, .construction = true},
      LineEntity{.id = "l1", .start = {0, 0}, .end = {10, 0}},
  });
  const auto built = regen_solid_feature(
      *s.f.state, feature("bd", Boundary{.sections = {"a", "b"}, .guides = {"g"}}), kIdentityTransform);
  ASSERT_TRUE(built.has_value()) << built.error();
  ASSERT_EQ(s.kernel.guides.size(), 1u);
  const auto& guide = s.kernel.guides[0];
  // The line gives one segment; the arc may arrive as several pieces, hence a lower bound.
  ASSERT_GE(guide.size(), 2u);
  // On the XZ plane (u -> x, v -> z): from the arc's free end to the line's.
  expect_near(first_point(guide.front()), {10, 0, 10});
  // The line is stored from (0, 0) to (10, 0) but meets the arc at (10, 0), so the chain has to
  // run through it backwards and end at (0, 0).
  expect_near(last_point(guide.back()), {0, 0, 0});
  EXPECT_TRUE(std::holds_alternative<sections::segment::Line>(guide.back()));
  for (std::size_t i = 1; i < guide.size(); ++i) expect_near(first_point(guide[i]), last_point(guide[i - 1]));

  struct Case {
    std::vector<SketchEntity> entities;
    std::string error;
  };
  // The cases cover a point shared by three line ends, a triangle with no free end, a circle that
  // is closed by itself, two lines that do not meet, and a sketch left empty once points and
  // construction lines are dropped. Positions in the message are sketch coordinates with three
  // decimals.
  const Case cases[] = {
      {{LineEntity{.id = "l1", .start = {0, 0}, .end = {1, 0}}, LineEntity{.id = "l2", .start = {0, 0}, .end = {0, 1}},
        LineEntity{.id = "l3", .start = {0, 0}, .end = {-1, 0}}},
       "guide sketch 'g': the guide curves branch at (0.000, 0.000); a guide must be one chain"},
      {{LineEntity{.id = "l1", .start = {0, 0}, .end = {1, 0}}, LineEntity{.id = "l2", .start = {1, 0}, .end = {0, 1}},
        LineEntity{.id = "l3", .start = {0, 1}, .end = {0, 0}}},
       "guide sketch 'g': the guide curves form a closed loop; a guide must be open"},
      {{CircleEntity{.id = "c1", .center = {0, 0}, .radius = 2}},
       "guide sketch 'g': guides are open curves, but circle 'c1' is closed"},
      {{LineEntity{.id = "l1", .start = {0, 0}, .end = {1, 0}}, LineEntity{.id = "l2", .start = {5, 5}, .end = {6, 5}}},
       "guide sketch 'g' has more than one separate curve chain; use one sketch per guide"},
      {{PointEntity{.id = "p"}, LineEntity{.id = "c", .start = {0, 0}, .end = {1, 0}, .construction = true}},
       "guide sketch 'g' has no open curve (a guide is an open line, arc or spline drawn as sketch entities)"},
  };
  for (const auto& c : cases) {
    s.f.state->sketch_profiles["g"] = guide_sketch(c.entities);
    const auto r = regen_solid_feature(*s.f.state, feature("bd", Boundary{.sections = {"a", "b"}, .guides = {"g"}}),
                                       kIdentityTransform);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace lv::part
