/*
 * Runs regen_sketch_feature on small sketches and checks what it leaves behind: a done or failed
 * outcome with its text, a report in the state, and a profile entry stored under the sketch's id.
 * How far a failing sketch gets decides what stays. One that is empty or has a bad profile leaves
 * no report, while one that fails in projection or solving keeps its report.
 */
#include "core/part/regen/sketch_regen.hpp"

#include <gtest/gtest.h>

#include "core/part/regen/tests/forwarding_modeler.hpp"

namespace lv::part {
namespace {

using CK = ConstraintKind;

struct SketchFixture {
  testing::ForwardingModeler modeler;
  PartDocument document = empty_part_document("p");
  RegenEnv env;
  // Built from the modeler, document and environment above, so it must stay below them: members
  // are set up in declaration order.
  RegenState state{modeler, document, env, ParameterScope{}};
};

Sketch on_xy() {
  Sketch s;
  s.plane.base = BasePlane::XY;
  return s;
}

// A rectangle of four fixed lines.
void add_fixed_rectangle(Sketch& s, const std::string& prefix, double x, double y, double w, double h) {
  const Vec2 c[] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  for (int i = 0; i < 4; ++i) {
    const std::string id = prefix + std::to_string(i);
    s.entities.push_back(LineEntity{id, c[i], c[(i + 1) % 4]});
    s.constraints.push_back(SketchConstraint{std::nullopt, CK::Fix, {id}});
  }
}

TEST(SketchRegen, NotesTellRegionsAndConstraintState) {
  {
    SketchFixture f;
    Sketch s = on_xy();
    add_fixed_rectangle(s, "a", 0, 0, 40, 30);
    add_fixed_rectangle(s, "b", 50, 0, 10, 10);
    const auto out = regen_sketch_feature(f.state, "s1", s);
    // The failure text is fetched only when the check fails, so std::get does not throw on a
    // finished sketch.
    ASSERT_TRUE(std::holds_alternative<FeatureDone>(out)) << std::get<FeatureFailed>(out).text;
    EXPECT_EQ(std::get<FeatureDone>(out).note, "2 region(s); fully defined");
    ASSERT_EQ(f.state.sketch_reports.size(), 1u);
    const SketchReport& r = f.state.sketch_reports[0];
    EXPECT_EQ(r.id, "s1");
    EXPECT_EQ(r.regions, 2u);
    ASSERT_TRUE(r.solve);
    EXPECT_TRUE(r.solve->solved);
    EXPECT_EQ(r.frame.normal, (ReportVector{0, 0, 1}));
    ASSERT_TRUE(f.state.sketch_profiles.count("s1"));
    EXPECT_EQ(f.state.sketch_profiles.at("s1")->regions.size(), 2u);
    EXPECT_EQ(f.state.sketch_profiles.at("s1")->entities.size(), 8u);
  }
  {
    SketchFixture f;
    Sketch s = on_xy();
    // Nothing holds the circle: two coordinates of the centre and the radius give 3 degrees of
    // freedom.
    s.entities.push_back(CircleEntity{"c", {0, 0}, 5});
    const auto out = regen_sketch_feature(f.state, "s1", s);
    EXPECT_EQ(std::get<FeatureDone>(out).note, "1 region(s); 3 DOF");
  }
  {
    // Zero freedom but a redundant relation: the DOF text, not "fully defined".
    SketchFixture f;
    Sketch s = on_xy();
    add_fixed_rectangle(s, "a", 0, 0, 40, 30);
    // Line a0 runs from (0, 0) to (40, 0) and is already fixed, so this constraint adds nothing
    // and removes no freedom.
    s.constraints.push_back(SketchConstraint{std::nullopt, CK::Horizontal, {"a0"}});
    const auto out = regen_sketch_feature(f.state, "s1", s);
    ASSERT_TRUE(std::holds_alternative<FeatureDone>(out)) << std::get<FeatureFailed>(out).text;
    EXPECT_TRUE(std::get<FeatureDone>(out).note->starts_with("1 region(s); 0 DOF")) << *std::get<FeatureDone>(out).note;
  }
  {
    // Profiles alone are not solved.
    SketchFixture f;
    Sketch s = on_xy();
    s.profiles.push_back(RectProfile{.corner = ExprPoint2{0.0, 0.0}, .width = 40.0, .height = 30.0});
    const auto out = regen_sketch_feature(f.state, "s1", s);
    EXPECT_EQ(std::get<FeatureDone>(out).note, "1 region(s)");
    EXPECT_FALSE(f.state.sketch_reports.at(0).solve);
  }
}

TEST(SketchRegen, FailuresAndWhetherTheReportIsKept) {
  {
    SketchFixture f;
    const auto out = regen_sketch_feature(f.state, "s1", on_xy());
    EXPECT_EQ(std::get<FeatureFailed>(out).text, "sketch has no profiles or entities");
    EXPECT_TRUE(f.state.sketch_reports.empty());
  }
  {
    // A horizontal line held vertical cannot be solved; the report stays, the table does not change.
    SketchFixture f;
    Sketch s = on_xy();
    s.entities.push_back(LineEntity{"l", {0, 0}, {10, 0}});
    s.constraints.push_back(SketchConstraint{std::nullopt, CK::Fix, {"l"}});
    s.constraints.push_back(SketchConstraint{std::nullopt, CK::Vertical, {"l"}});
    const auto out = regen_sketch_feature(f.state, "s1", s);
    ASSERT_TRUE(std::holds_alternative<FeatureFailed>(out));
    ASSERT_EQ(f.state.sketch_reports.size(), 1u);
    ASSERT_TRUE(f.state.sketch_reports[0].solve);
    EXPECT_FALSE(f.state.sketch_reports[0].solve->solved);
    // The message in the solve report is passed on when there is one; otherwise a fixed sentence
    // is used.
    EXPECT_EQ(std::get<FeatureFailed>(out).text,
              f.state.sketch_reports[0].solve->message.value_or("the sketch constraints cannot be satisfied"));
    EXPECT_TRUE(f.state.sketch_profiles.empty());
  }
  {
    // A projection with no body yet: the projection's text, report kept.
    SketchFixture f;
    Sketch s = on_xy();
    // The reference holds a point but names no body, and the state has none to choose from.
    s.entities.push_back(LineEntity{"l1", {0, 0}, {1, 0}, false, ProjectedRef{{0, 0, 0}, std::nullopt}});
    const auto out = regen_sketch_feature(f.state, "s1", s);
    EXPECT_EQ(std::get<FeatureFailed>(out).text, "projected 'l1': there is no body to project from");
    EXPECT_EQ(f.state.sketch_reports.size(), 1u);
  }
  {
    // A profile that does not evaluate: no report.
    SketchFixture f;
    Sketch s = on_xy();
    s.profiles.push_back(RectProfile{.corner = ExprPoint2{0.0, 0.0}, .width = Expr{"nope"}, .height = 30.0});
    const auto out = regen_sketch_feature(f.state, "s1", s);
    EXPECT_TRUE(std::get<FeatureFailed>(out).text.starts_with("profile 0: ")) << std::get<FeatureFailed>(out).text;
    EXPECT_TRUE(f.state.sketch_reports.empty());
  }
}

TEST(SketchRegen, ProjectedEdgesFollowTheCurrentBody) {
  SketchFixture f;
  f.state.bodies.push_back({"b0", "Body 1", *f.modeler.make_box({0, 0, 0}, {40, 30, 10})});
  Sketch s = on_xy();
  // These are the midpoints of the four top edges of the 40 x 30 x 10 box, one for each line to
  // project.
  const Vec3 corners[] = {{20, 0, 10}, {40, 15, 10}, {20, 30, 10}, {0, 15, 10}};
  for (int i = 0; i < 4; ++i) {
    // The four lines start as the same stub from (0, 0) to (1, 0), which encloses nothing. The one
    // region expected below can come about only if the projection replaces them with the box's
    // edges.
    s.entities.push_back(LineEntity{"e" + std::to_string(i), {0, 0}, {1, 0}, false, ProjectedRef{corners[i], "b0"}});
  }
  const auto out = regen_sketch_feature(f.state, "s1", s);
  ASSERT_TRUE(std::holds_alternative<FeatureDone>(out)) << std::get<FeatureFailed>(out).text;
  EXPECT_TRUE(std::get<FeatureDone>(out).note->starts_with("1 region(s); ")) << *std::get<FeatureDone>(out).note;
}

}  // namespace
}  // namespace lv::part
