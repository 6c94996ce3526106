/*
 * Checks how a feature's tool bodies become a step result: the note or error text, the bodies
 * added, and the order in which pattern copies are built. ToolFixture supplies a builder that
 * makes unit cubes at the requested placement and logs each request, so most tests call a step
 * directly and then inspect the log and the state. Pattern tests put the features in the document
 * first, then create the state and set feature_index to the pattern's own position. The last two
 * tests go through regen_feature, which picks the handler from the feature's kind.
 */
#include "core/part/regen/tool_steps.hpp"

#include <gtest/gtest.h>

#include "core/part/regen/regen_driver.hpp"
#include "core/part/regen/tests/forwarding_modeler.hpp"

namespace lv::part {
namespace {

// No face-editing operations.
class PlainModeler : public testing::ForwardingModeler {
 public:
  bool offers_extensions() const override { return false; }
};

// The lambda from builder() captures this fixture, and the state is made from its modeler,
// document and environment, so the fixture must stay in place while either is in use.
struct ToolFixture {
  testing::ForwardingModeler modeler;
  PartDocument document = empty_part_document("p");
  RegenEnv env;
  std::unique_ptr<RegenState> state;
  // Every build request in call order, logged before the builder can fail, so a failing "bad"
  // feature appears here too.
  std::vector<std::pair<std::string, InstanceTransform>> built;
  std::vector<std::string> remarks;
  std::size_t tools_per_feature = 1;
  SolidOperation operation = SolidOperation::New;

  // Call this after filling document.features. A test that needs another modeler creates the state
  // itself.
  void start() { state = std::make_unique<RegenState>(modeler, document, env, ParameterScope{}); }

  // Unit cubes at the placement's translation, each a new body; remarks
  // appended to the step notes; holes recorded for hole features.
  SolidToolBuilder builder() {
    return [this](RegenState& s, const Feature& f, const InstanceTransform& m) -> std::expected<std::vector<ToolBody>, std::string> {
      built.emplace_back(f.id, m);
      if (f.id == "bad") return std::unexpected(std::string("no profile"));
      // Notes go into the state, not into the return value; the step collects them from there.
      for (const auto& r : remarks) s.feature_notes.borrow()->push_back(r);
      std::vector<ToolBody> tools;
      for (std::size_t i = 0; i < tools_per_feature; ++i) {
        // Elements 3, 7 and 11 hold the translation. Cubes of one feature are 3 apart and 1 wide,
        // so they do not touch: with shift(10) and three tools they start at x 10, 13 and 16.
        const double x = m[3] + 3.0 * double(i), y = m[7], z = m[11];
        tools.push_back({std::nullopt, *modeler.make_box({x, y, z}, {x + 1, y + 1, z + 1}), operation});
        if (std::holds_alternative<Hole>(f.kind)) s.cached_holes.borrow()->push_back(CachedHole{.feature = f.id});
      }
      return tools;
    };
  }
};

// The box has no sizes set because the fixture's builder looks at the kind only to recognise
// holes.
Feature plain(std::string id, bool suppressed = false) {
  return Feature{.id = std::move(id), .suppressed = suppressed, .kind = BoxFeature{}};
}

InstanceTransform shift(double x) {
  InstanceTransform t = kIdentityTransform;
  t[3] = x;
  return t;
}

TEST(ToolSteps, StepNotes) {
  EXPECT_EQ(join_step_notes({}), std::nullopt);
  // Only neighbouring repeats are dropped: the second "a" goes, while the one after "b" stays. The
  // count leads the text.
  EXPECT_EQ(join_step_notes({"a", "a", "b", "a"}, "3 tool bodies"), "3 tool bodies; a; b; a");
  EXPECT_EQ(join_step_notes({}, "2 holes"), "2 holes");

  ToolFixture f;
  f.start();
  f.tools_per_feature = 3;
  f.remarks = {"a", "a", "b", "a"};
  const auto three = regen_tool_body_step(*f.state, plain("f1"), f.builder());
  EXPECT_EQ(std::get<FeatureDone>(three).note, "3 tool bodies; a; b; a");
  // The step takes the notes out of the state, so the next feature does not inherit them.
  EXPECT_TRUE(f.state->feature_notes.snapshot().empty());
  f.tools_per_feature = 1;
  f.remarks = {};
  // One tool and no remarks leave nothing worth saying, so there is no note at all rather than "1
  // tool body".
  EXPECT_EQ(std::get<FeatureDone>(regen_tool_body_step(*f.state, plain("f2"), f.builder())).note, std::nullopt);
  EXPECT_EQ(std::get<FeatureFailed>(regen_tool_body_step(*f.state, plain("bad"), f.builder())).text, "no profile");
}

TEST(ToolSteps, HoleStepCountsThisFeaturesHoles) {
  ToolFixture f;
  f.start();
  // A hole from an earlier feature, which the count must leave out: the list holds 6 entries after
  // the step, and the note says 5.
  f.state->cached_holes.borrow()->push_back(CachedHole{.feature = "older"});
  f.tools_per_feature = 5;
  const Feature hole{.id = "h1", .kind = Hole{}};
  EXPECT_EQ(std::get<FeatureDone>(regen_hole_step(*f.state, hole, f.builder())).note, "5 holes");
  f.tools_per_feature = 1;
  const Feature single{.id = "h2", .kind = Hole{}};
  // A single hole gets no count, although the list by now holds holes of other features.
  EXPECT_EQ(std::get<FeatureDone>(regen_hole_step(*f.state, single, f.builder())).note, std::nullopt);
}

TEST(ToolSteps, PatternInstancesAndCounts) {
  struct Case {
    std::size_t transforms;
    std::string note;
  };
  for (const Case& c : {Case{3, "3 instances added"}, Case{1, "1 instance added"}}) {
    ToolFixture f;
    f.document.features = {plain("f1"), Feature{.id = "p", .kind = CircularPattern{.features = {"f1"}}}};
    f.start();
    // The position of the pattern in the document; with it the step can tell which features come
    // before the pattern.
    f.state->feature_index = 1;
    PatternPlan plan{{"f1"}, {}};
    // Shifts start at 10, so no copy falls on the seed at x 0.
    for (std::size_t i = 0; i < c.transforms; ++i) plan.transforms.push_back(shift(10.0 * double(i + 1)));
    const auto out = regen_pattern_instances(*f.state, f.document.features[1], plan, f.builder());
    EXPECT_EQ(std::get<FeatureDone>(out).note, c.note);
    EXPECT_EQ(f.state->bodies.size(), c.transforms);
  }
}

TEST(ToolSteps, PatternOrderSkipsAndFailures) {
  ToolFixture f;
  // f3 is suppressed, and the pattern lists f2 before f1, the reverse of their order in the
  // document.
  f.document.features = {plain("f1"), plain("f2"), plain("f3", true), plain("bad"),
                         Feature{.id = "p", .kind = LinearPattern{.features = {"f2", "f1"}}}};
  f.start();
  f.state->feature_index = 4;
  const PatternPlan plan{{"f2", "f1"}, {shift(10), shift(20)}};
  ASSERT_TRUE(std::holds_alternative<FeatureDone>(regen_pattern_instances(*f.state, f.document.features[4], plan, f.builder())));
  // Transform-major; sources in document order within each.
  std::vector<std::pair<std::string, double>> order;
  for (const auto& [id, m] : f.built) order.emplace_back(id, m[3]);
  EXPECT_EQ(order, (std::vector<std::pair<std::string, double>>{{"f1", 10}, {"f2", 10}, {"f1", 20}, {"f2", 20}}));

  // Suppressed sources are no failure: the step still succeeds, and its note names the feature
  // that was left out.
  const PatternPlan only_suppressed{{"f3"}, {shift(1), shift(2), shift(3)}};
  const auto skipped = regen_pattern_instances(*f.state, f.document.features[4], only_suppressed, f.builder());
  const std::string note = *std::get<FeatureDone>(skipped).note;
  EXPECT_TRUE(note.starts_with("3 instances added; ")) << note;
  EXPECT_NE(note.find("'f3'"), std::string::npos) << note;

  // The builder's own text is kept, with the source feature put in front so the user can find it.
  const PatternPlan failing{{"bad"}, {shift(1)}};
  EXPECT_EQ(std::get<FeatureFailed>(regen_pattern_instances(*f.state, f.document.features[4], failing, f.builder())).text,
            "instance of 'bad': no profile");
  // A plan without features is refused before anything is built.
  EXPECT_EQ(std::get<FeatureFailed>(regen_pattern_instances(*f.state, f.document.features[4], PatternPlan{}, f.builder())).text,
            "features list is empty");
}

// A pattern that lists a seed beside a pattern of it, or whose copies land
// on copies the part already has, makes every placement once.
TEST(ToolSteps, PatternMakesEachPlacementOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> seeds;
    InstanceTransform transform;
    std::vector<double> built_x;
    std::string note;
  };
  // Negating the first element flips x, so a copy at x 10 lands at -10.
  InstanceTransform mirror_x = kIdentityTransform;
  mirror_x[0] = -1.0;
  // The row places f1 at x 0, 10 and 20. Mirrored together with f1, x 0 comes up twice and is
  // built once. Moved by 10, the row gives 10, 20 and 30, of which the first two are already taken
  // by the row itself. Moved by 100, nothing coincides.
  const Case cases[] = {
      {"mirror of a seed and its row", {"f1", "row"}, mirror_x, {0, -10, -20},
       "3 instances added; 1 repeated copy was skipped: one copy is made at each placement"},
      {"row moved onto itself", {"row"}, shift(10), {30},
       "3 instances added; 2 repeated copies were skipped: one copy is made at each placement"},
      {"distinct copies", {"row"}, shift(100), {100, 110, 120}, "3 instances added"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolFixture f;
    f.document.features = {plain("f1"),
                           Feature{.id = "row",
                                   .kind = LinearPattern{.features = {"f1"}, .direction = {1.0, 0.0, 0.0},
                                                         .count = 3.0, .spacing = 10.0}},
                           Feature{.id = "p", .kind = Mirror{.features = c.seeds}}};
    f.start();
    f.state->feature_index = 2;
    const PatternPlan plan{c.seeds, {c.transform}};
    const auto out = regen_pattern_instances(*f.state, f.document.features[2], plan, f.builder());
    EXPECT_EQ(std::get<FeatureDone>(out).note, c.note);
    std::vector<double> xs;
    for (const auto& [id, m] : f.built) xs.push_back(m[3]);
    EXPECT_EQ(xs, c.built_x);
    // Each built copy becomes a body of its own, so a skipped copy must not leave a body either.
    EXPECT_EQ(f.state->bodies.size(), c.built_x.size());
  }
}

// Boolean calls counted; a cut whose tool reaches past `refuse_beyond_x`
// fails.
class BooleanCountingModeler : public testing::ForwardingModeler {
 public:
  // The second body is the tool. The call is counted before the check, so refused Booleans count
  // too.
  std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a, const api::BodyHandle& b,
                                                           lv::boolean::BooleanOp op) const override {
    ++booleans;
    if (refuse_beyond_x) {
      const auto box = bounding_box(b);
      if (box && box->max.x > *refuse_beyond_x) return std::unexpected(api::KernelError::invalid("refused tool"));
    }
    return testing::ForwardingModeler::boolean(a, b, op);
  }
  mutable int booleans = 0;
  std::optional<double> refuse_beyond_x;
};

// The cut copies of a pattern are one subtraction of all their tools; when
// it fails, the bodies are as before it and the copies are cut one by one,
// so that the failure names its copy and the copies before it stay cut.
TEST(ToolSteps, PatternCutsCopiesTogether) {
  struct Case {
    std::optional<double> refuse_beyond_x;
    std::optional<std::string> failure;
    double volume;
  };
  // The body is 100 x 20 x 10 and each unit cube lies wholly inside it, so a cut takes exactly 1.
  // With the limit at 35 the merged tool reaches x 41 and is refused; cut singly, the copies
  // ending at 11, 21 and 31 pass and the one ending at 41 fails, leaving 3 removed.
  const Case cases[] = {
      {std::nullopt, std::nullopt, 100.0 * 20.0 * 10.0 - 4.0},
      {35.0, "instance of 'f1': refused tool", 100.0 * 20.0 * 10.0 - 3.0},
  };
  for (const Case& c : cases) {
    ToolFixture f;
    BooleanCountingModeler modeler;
    modeler.refuse_beyond_x = c.refuse_beyond_x;
    f.document.features = {plain("f1"), Feature{.id = "p", .kind = LinearPattern{.features = {"f1"}}}};
    // start() is bypassed because the state needs the counting modeler. The builder still makes
    // its cubes with the fixture's own modeler, which adds no Booleans to the count.
    f.state = std::make_unique<RegenState>(modeler, f.document, f.env, ParameterScope{});
    f.state->feature_index = 1;
    f.state->bodies.push_back({"b0", "Body 1", *modeler.make_box({-5, -5, -5}, {95, 15, 5})});
    // A note that was there before the step, to show below that neither the merged attempt nor the
    // single cuts lose it or add to it.
    f.state->feature_notes.replace({"before"});
    f.operation = SolidOperation::Cut;
    const PatternPlan plan{{"f1"}, {shift(10), shift(20), shift(30), shift(40)}};
    const auto out = regen_pattern_instances(*f.state, f.document.features[1], plan, f.builder());
    if (c.failure) {
      EXPECT_EQ(std::get<FeatureFailed>(out).text, *c.failure);
    } else {
      EXPECT_EQ(std::get<FeatureDone>(out).note, "4 instances added");
      // Four copies cost a single Boolean when the merged cut succeeds.
      EXPECT_EQ(modeler.booleans, 1);
    }
    ASSERT_EQ(f.state->bodies.size(), 1u);
    // Checked on failure as well: the copies cut before the failing one stay in the body.
    EXPECT_NEAR(modeler.body_mass_properties(f.state->bodies[0].handle)->volume, c.volume, 1e-6);
    EXPECT_EQ(f.state->feature_notes.snapshot(), std::vector<std::string>{"before"});
  }
}

TEST(FeatureDispatch, FaceEditsNeedTheExtensionsBeforeAnyOtherCheck) {
  PlainModeler modeler;
  const PartDocument document = empty_part_document("p");
  const RegenEnv env;
  RegenState state(modeler, document, env, ParameterScope{});
  // The state has no bodies, so targets such as "nowhere" and "b9" could not be resolved either.
  // Getting the kernel message for each edit proves that the capability is checked first.
  const Feature edits[] = {
      {.id = "d", .kind = DeleteFace{.target = "nowhere"}}, {.id = "o", .kind = OffsetFace{}},
      {.id = "m", .kind = MoveFace{}}, {.id = "r", .kind = ResizeHole{.target = "b9"}},
      {.id = "i", .kind = ImportFeature{}},
  };
  for (const Feature& f : edits) {
    SCOPED_TRACE(f.id);
    EXPECT_EQ(std::get<FeatureFailed>(regen_feature(state, f)).text, "this geometry kernel cannot edit faces directly");
  }
}

TEST(FeatureDispatch, PlaneFeaturesAreRecorded) {
  testing::ForwardingModeler modeler;
  const PartDocument document = empty_part_document("p");
  const RegenEnv env;
  RegenState state(modeler, document, env, ParameterScope{});
  Plane plane;
  plane.base = BasePlane::XZ;
  plane.offset = Expr{5.0};
  const auto out = regen_feature(state, Feature{.id = "pl", .kind = plane});
  // The streamed operand is evaluated only when the assertion fails, so std::get does not throw on
  // success.
  ASSERT_TRUE(std::holds_alternative<FeatureDone>(out)) << std::get<FeatureFailed>(out).text;
  EXPECT_EQ(std::get<FeatureDone>(out).note, std::nullopt);
  ASSERT_EQ(state.plane_reports.size(), 1u);
  EXPECT_EQ(state.plane_reports[0].id, "pl");
  // The frame is stored under the feature's id, next to the report in plane_reports.
  EXPECT_TRUE(state.plane_frames.count("pl"));
}

}  // namespace
}  // namespace lv::part
