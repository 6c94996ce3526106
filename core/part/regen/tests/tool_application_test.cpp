/*
 * Runs batch_boolean, which applies one tool, and apply_tool_bodies, which works through a list of
 * tools, against a geometry kernel that counts calls and can refuse or cancel them. The tests set
 * the kernel's answers, fill a RegenFixture with bodies, apply tools and compare call counts,
 * error texts, notes and volumes. The counts show which route was taken: one merged cut, or a cut
 * per tool once the merge or the merged cut has failed. The volumes show which tools really
 * removed material. Some hooks capture the kernel by reference and read its counters while a call
 * is running.
 */
#include "core/part/regen/tool_application.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <numbers>

#include <fmt/format.h>

#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "core/part/regen/tests/regen_fixture.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using testing::ForwardingKernel;
using testing::RegenFixture;
using lv::core::kPi;

// Counts the Boolean-related calls and lets a test change their answers.
class BooleanKernel : public ForwardingKernel {
 public:
  // The counters are mutable because the kernel interface is const, so calls can be counted even
  // on a const kernel. This list keeps the order of the operations as well as their number.
  mutable std::vector<lv::boolean::BooleanOp> booleans;
  mutable int batches = 0;
  mutable int combines = 0;
  mutable int glues = 0;
  // Makes combine_bodies succeed without a body, which is a different answer from an error: the
  // caller has to go on with the separate tools.
  bool combine_nothing = false;
  // When set, glue fails with this error, and the attempt is still counted in glues.
  std::optional<api::KernelError> glue_error;
  // Called before each Boolean; may fail it (return an error) or cancel.
  std::function<std::optional<api::KernelError>(const api::BodyHandle& tool)> before_boolean;
  // Forwards first and cancels afterwards, so the box being asked for is still computed normally.
  // With cancel_after at 1, a measurement before the first Boolean leaves the token alone and one
  // made after it sets the token.
  std::expected<api::BoundingBox, api::KernelError> bounding_box(const api::BodyHandle& body) const override {
    auto box = ForwardingKernel::bounding_box(body);
    if (cancel_token && cancel_after == booleans.size()) cancel_token->cancel();
    return box;
  }
  // The token set once the result of this many Booleans has been measured.
  std::size_t cancel_after = 0;
  // While this is empty, cancel_after has no effect. With a token and cancel_after at 0, the first
  // measurement would already cancel.
  std::optional<cancel::CancelToken> cancel_token;

  std::expected<api::BodyHandle, api::KernelError> boolean(const api::BodyHandle& a, const api::BodyHandle& b,
                                                           lv::boolean::BooleanOp op) const override {
    // Recorded before the hook runs, so a hook sees a size of 1 during the first Boolean, and
    // refused calls are counted too.
    booleans.push_back(op);
    if (before_boolean) {
      if (auto e = before_boolean(b)) return std::unexpected(*e);
    }
    return ForwardingKernel::boolean(a, b, op);
  }
  std::expected<interface::BodyGroups, api::KernelError> batch(std::span<const api::BodyHandle> bodies) const override {
    ++batches;
    return ForwardingKernel::batch(bodies);
  }
  std::expected<std::optional<api::BodyHandle>, api::KernelError> combine_bodies(
      std::span<const api::BodyHandle> bodies) const override {
    ++combines;
    if (combine_nothing) return std::optional<api::BodyHandle>();
    return ForwardingKernel::combine_bodies(bodies);
  }
  std::expected<std::optional<api::BodyHandle>, api::KernelError> glue(const api::BodyHandle& a,
                                                                      const api::BodyHandle& b) const override {
    ++glues;
    if (glue_error) return std::unexpected(*glue_error);
    return ForwardingKernel::glue(a, b);
  }
};

// The volume is 40 x 40 x 10 = 16000, the starting value of the expected volumes in the pin tests.
api::BodyHandle plate(const interface::Modeler& k) { return k.make_box({0, 0, 0}, {40, 40, 10}).value(); }

// Nine r 1 pins through the plate on a 3 x 3 grid.
std::vector<ToolBody> nine_pins(const interface::Modeler& k) {
  // Pin 3 * i + j stands at x = 10 + 10 i, y = 10 + 10 j, so pin 8 is at (30, 30). Each pin runs
  // from z = -1 to 11, which keeps its end caps off the plate's faces; within the plate it removes
  // 10 pi.
  std::vector<ToolBody> tools;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      tools.push_back(ToolBody{std::nullopt,
                               k.make_cylinder({10.0 + 10 * i, 10.0 + 10 * j, -1}, {0, 0, 1}, 1.0, 12.0).value(),
                               SolidOperation::Cut});
    }
  }
  return tools;
}

TEST(BatchBoolean, NewBodiesAndTargetFailures) {
  const BooleanKernel kernel;
  RegenFixture f(kernel);
  for (auto op : {SolidOperation::Add, SolidOperation::Cut, SolidOperation::Intersect}) {
    const auto r = batch_boolean(*f.state, plate(kernel), op, std::nullopt);
    EXPECT_EQ(r.error(), fmt::format("operation \"{}\" needs an existing body; create one first (operation \"new\")",
                                     solid_operation_name(op)));
  }
  // The target "ignored" names no body and New still succeeds. Ids count from b0, while display
  // names count from Body 1.
  EXPECT_EQ(batch_boolean(*f.state, plate(kernel), SolidOperation::New, "ignored").value(), "b0");
  EXPECT_EQ(batch_boolean(*f.state, plate(kernel), SolidOperation::New, std::nullopt).value(), "b1");
  EXPECT_EQ(f.state->bodies[0].name, "Body 1");
  EXPECT_EQ(f.state->bodies[1].name, "Body 2");
  EXPECT_EQ(batch_boolean(*f.state, plate(kernel), SolidOperation::Cut, "b7").error(),
            "unknown target body 'b7' (bodies: b0, b1)");
  // Target errors and new bodies are settled without a Boolean in the kernel.
  EXPECT_TRUE(kernel.booleans.empty());
}

// A Boolean that would leave nothing is an error, and the body keeps the handle it had. Both ways
// of getting there are tried in turn on the same body, so the second also shows that the first did
// no harm.
TEST(BatchBoolean, EmptyResultsLeaveTheTargetAsItWas) {
  BooleanKernel kernel;
  RegenFixture f(kernel);
  f.add_body(kernel.make_box({0, 0, 0}, {10, 10, 10}).value());
  const api::BodyHandle before = f.state->bodies[0].handle;
  // The boxes are 10 apart in x, so their intersection is empty.
  const auto apart = batch_boolean(*f.state, kernel.make_box({20, 0, 0}, {30, 10, 10}).value(),
                                   SolidOperation::Intersect, std::nullopt);
  ASSERT_FALSE(apart.has_value());
  EXPECT_EQ(apart.error(), "intersect removed the whole body b0");
  // A tool holding the whole body: the kernel answers an empty body.
  const auto swallow = batch_boolean(*f.state, kernel.make_box({-1, -1, -1}, {11, 11, 11}).value(),
                                     SolidOperation::Cut, std::nullopt);
  ASSERT_FALSE(swallow.has_value());
  EXPECT_EQ(swallow.error(), "cut removed the whole body b0");
  EXPECT_TRUE(f.state->bodies[0].handle.same_body(before));
  ASSERT_EQ(f.state->bodies.size(), 1u);
}

TEST(BatchBoolean, GlueCandidatesAreGluedAndAGlueFailureIsFinal) {
  BooleanKernel kernel;
  RegenFixture f(kernel);
  f.add_body(kernel.make_box({0, 0, 0}, {10, 10, 10}).value());
  const auto on_top = kernel.make_box({0, 0, 10}, {10, 10, 20}).value();
  // Being listed in glue_tools is what sends this Add to glue; the tool must be the same body as
  // the one passed to batch_boolean.
  f.state->glue_tools.borrow()->push_back(on_top);
  ASSERT_TRUE(batch_boolean(*f.state, on_top, SolidOperation::Add, std::nullopt).has_value());
  EXPECT_EQ(kernel.glues, 1);
  // Two boxes of 1000 each share the face at z = 10 and do not overlap.
  EXPECT_NEAR(f.volume(0), 2000.0, 1e-9 * 2000.0);
  const auto other = kernel.make_box({0, 0, 20}, {10, 10, 30}).value();
  f.state->glue_tools.borrow()->push_back(other);
  kernel.glue_error = api::KernelError::invalid("faces do not match", "move the tool");
  const std::size_t booleans_before = kernel.booleans.size();
  // The error text is the kernel's message followed by its hint in parentheses.
  EXPECT_EQ(batch_boolean(*f.state, other, SolidOperation::Add, std::nullopt).error(),
            "faces do not match (move the tool)");
  // An unchanged count shows that no union was tried after the glue had failed.
  EXPECT_EQ(kernel.booleans.size(), booleans_before);
}

TEST(ApplyToolBodies, ACutRunCostsOneBatchOneMergeAndOneBoolean) {
  for (const bool merge_fails : {false, true}) {
    SCOPED_TRACE(merge_fails);
    BooleanKernel kernel;
    kernel.combine_nothing = merge_fails;
    RegenFixture f(kernel);
    f.add_body(plate(kernel));
    auto pins = nine_pins(kernel);
    // Four pins remove 4 * 10 pi = 40 pi, whichever route the cuts take.
    pins.resize(4);
    ASSERT_TRUE(apply_tool_bodies(*f.state, std::move(pins)).has_value());
    EXPECT_EQ(kernel.batches, 1);
    EXPECT_EQ(kernel.combines, 1);
    // A successful merge gives one tool and so one Boolean. Without a merged body the four pins
    // are cut one at a time, yet the batch and the merge were each tried just once.
    EXPECT_EQ(kernel.booleans.size(), merge_fails ? 4u : 1u);
    EXPECT_NEAR(f.volume(0), 16000.0 - 40.0 * kPi, 1e-9 * 16000.0);
    // No entry may stay behind for the next feature's tools to be matched against.
    EXPECT_TRUE(f.state->combined_tools.snapshot().empty());
  }
}

TEST(ApplyToolBodies, AFailedMergedCutIsRedoneToolByTool) {
  BooleanKernel kernel;
  RegenFixture f(kernel);
  f.add_body(plate(kernel));
  kernel.before_boolean = [&](const api::BodyHandle&) -> std::optional<api::KernelError> {
    // The current call is already in the list, so this refuses the first Boolean, the merged cut,
    // and lets the single cuts after it pass.
    if (kernel.booleans.size() == 1) return api::KernelError::invalid("compound refused");
    return std::nullopt;
  };
  auto pins = nine_pins(kernel);
  pins.resize(4);
  ASSERT_TRUE(apply_tool_bodies(*f.state, std::move(pins)).has_value());
  // One refused merged cut and four single cuts. The body must be untouched by the refused one for
  // the volume below to come out.
  EXPECT_EQ(kernel.booleans.size(), 5u);
  EXPECT_NEAR(f.volume(0), 16000.0 - 40.0 * kPi, 1e-9 * 16000.0);
}

TEST(ApplyToolBodies, CutRunsAreBatchedInPlace) {
  BooleanKernel kernel;
  RegenFixture f(kernel);
  f.add_body(plate(kernel));
  auto pins = nine_pins(kernel);
  std::vector<ToolBody> tools;
  tools.push_back(std::move(pins[0]));
  tools.push_back(std::move(pins[1]));
  tools.push_back(ToolBody{std::nullopt, kernel.make_box({0, 0, 10}, {40, 40, 20}).value(), SolidOperation::Add});
  // This cut must not be moved across the Add to join the first two: it bores the box from z = 10
  // to 11 only because the box is already there.
  tools.push_back(std::move(pins[8]));
  ASSERT_TRUE(apply_tool_bodies(*f.state, std::move(tools)).has_value());
  using Op = lv::boolean::BooleanOp;
  EXPECT_EQ(kernel.booleans, (std::vector<Op>{Op::Cut, Op::Union, Op::Cut}));
  // The first two pins form the one run that is batched; the last cut stands alone.
  EXPECT_EQ(kernel.batches, 1);
  // Two pins through the plate before the box joins it; the last one also
  // bores 1 mm into the box.
  EXPECT_NEAR(f.volume(0), 32000.0 - 31.0 * kPi, 1e-9 * 32000.0);
}

TEST(ApplyToolBodies, ANewFeatureMakesOneBodyAndASingleToolIsNotBatched) {
  BooleanKernel kernel;
  RegenFixture f(kernel);
  std::vector<ToolBody> tools;
  // The boxes span x 0 to 10, 20 to 30 and 40 to 50. They do not touch, yet the feature gives a
  // single body of 3 * 1000.
  for (int i = 0; i < 3; ++i) {
    tools.push_back(ToolBody{std::nullopt, kernel.make_box({20.0 * i, 0, 0}, {20.0 * i + 10, 10, 10}).value(),
                             SolidOperation::New});
  }
  ASSERT_TRUE(apply_tool_bodies(*f.state, std::move(tools)).has_value());
  ASSERT_EQ(f.state->bodies.size(), 1u);
  EXPECT_EQ(f.state->bodies[0].id, "b0");
  EXPECT_NEAR(f.volume(0), 3000.0, 1e-9 * 3000.0);
  std::vector<ToolBody> one;
  one.push_back(ToolBody{std::nullopt, kernel.make_box({0, 0, 0}, {5, 5, 5}).value(), SolidOperation::Cut});
  ASSERT_TRUE(apply_tool_bodies(*f.state, std::move(one)).has_value());
  // The counters cover both calls, so neither the three New tools nor the lone Cut went through
  // batch or combine_bodies.
  EXPECT_EQ(kernel.batches, 0);
  EXPECT_EQ(kernel.combines, 0);
}

TEST(ApplyToolBodies, AFailingDrillPointOnlyLeavesANote) {
  BooleanKernel kernel;
  RegenFixture f(kernel);
  f.add_body(plate(kernel));
  auto pins = nine_pins(kernel);
  // Taken before pins[0] is moved into the tool list, so that the hook can recognise this tool by
  // its identity.
  const api::BodyHandle drill = pins[0].body;
  // Membership in this list turns a failed cut of the body into a note instead of an error.
  f.state->drill_point_tools.borrow()->push_back(drill);
  kernel.before_boolean = [&](const api::BodyHandle& tool) -> std::optional<api::KernelError> {
    if (tool.same_body(drill)) return api::KernelError::invalid("sliver face");
    return std::nullopt;
  };
  std::vector<ToolBody> tools;
  tools.push_back(std::move(pins[0]));
  tools.push_back(std::move(pins[1]));
  ASSERT_TRUE(apply_tool_bodies(*f.state, std::move(tools)).has_value());
  EXPECT_EQ(f.state->feature_notes.snapshot(),
            std::vector<std::string>{"a drill point was left flat: it would barely break through a face (sliver face)"});
  EXPECT_TRUE(f.state->drill_point_tools.snapshot().empty());
  // A pin's volume is 12 pi with 10/12 of it inside the plate, so 10 pi is gone: only the second
  // pin was cut. Had both been merged, the hook would not have recognised the merged body and 20
  // pi would be missing.
  EXPECT_NEAR(f.volume(0), 16000.0 - 12.0 * kPi * 10.0 / 12.0, 1e-9 * 16000.0);
}

// A blind hole's bore and point go as one tool; when that cut fails, the
// bore and the point are cut one after the other, and a point that fails
// is left flat as on its own.
TEST(ApplyToolBodies, AFailedDrilledBoreIsRedoneBoreThenPoint) {
  for (const bool point_fails : {false, true}) {
    SCOPED_TRACE(point_fails ? "the point fails too" : "the point cuts");
    BooleanKernel kernel;
    RegenFixture f(kernel);
    f.add_body(plate(kernel));
    auto pins = nine_pins(kernel);
    // Three pins at different places play the whole tool, its bore and its point. Each removes 10
    // pi, so the volume tells how many of them were cut.
    const api::BodyHandle whole = pins[0].body;
    const api::BodyHandle bore = pins[1].body;
    const api::BodyHandle point = pins[2].body;
    // The point counts as a drill point, and the entry below, keyed by the identity of the whole
    // tool, names its parts in cutting order. Only the whole tool goes into the tool list, so the
    // parts are reached through that entry.
    f.state->drill_point_tools.borrow()->push_back(point);
    (*f.state->combined_tools.borrow())[body_identity(whole)] = CutBatch{whole, {bore, point}};
    kernel.before_boolean = [&](const api::BodyHandle& tool) -> std::optional<api::KernelError> {
      if (tool.same_body(whole) || (point_fails && tool.same_body(point))) {
        return api::KernelError::invalid("sliver face");
      }
      return std::nullopt;
    };
    std::vector<ToolBody> tools;
    tools.push_back(std::move(pins[0]));
    ASSERT_TRUE(apply_tool_bodies(*f.state, std::move(tools)).has_value());
    // Whole, bore, point: refused attempts are recorded as well, so the count is 3 whether or not
    // the point cuts.
    EXPECT_EQ(kernel.booleans.size(), 3u);
    const auto notes = f.state->feature_notes.snapshot();
    if (point_fails) {
      EXPECT_EQ(notes, std::vector<std::string>{
                           "a drill point was left flat: it would barely break through a face (sliver face)"});
      EXPECT_NEAR(f.volume(0), 16000.0 - 10.0 * kPi, 1e-9 * 16000.0);
    } else {
      EXPECT_TRUE(notes.empty());
      EXPECT_NEAR(f.volume(0), 16000.0 - 20.0 * kPi, 1e-9 * 16000.0);
    }
    EXPECT_TRUE(f.state->combined_tools.snapshot().empty());
    EXPECT_TRUE(f.state->drill_point_tools.snapshot().empty());
  }
}

TEST(ApplyToolBodies, ANormalFailureStopsAndClearsTheFeatureLists) {
  BooleanKernel kernel;
  RegenFixture f(kernel);
  f.add_body(kernel.make_box({0, 0, 0}, {10, 10, 10}).value());
  f.state->drill_point_tools.borrow()->push_back(kernel.make_box({0, 0, 0}, {1, 1, 1}).value());
  std::vector<ToolBody> tools;
  // The missing target b9 stops the run at the first tool. The second tool would be a valid Add to
  // b0, so the empty list of Booleans shows that it was not reached.
  tools.push_back(ToolBody{"b9", kernel.make_box({0, 0, 0}, {1, 1, 1}).value(), SolidOperation::Add});
  tools.push_back(ToolBody{std::nullopt, kernel.make_box({0, 0, 0}, {2, 2, 2}).value(), SolidOperation::Add});
  EXPECT_EQ(apply_tool_bodies(*f.state, std::move(tools)).error(), "unknown target body 'b9' (bodies: b0)");
  EXPECT_TRUE(kernel.booleans.empty());
  // The lists are emptied on failure as on success, so this feature's drill points cannot be
  // matched against a later feature's tools.
  EXPECT_TRUE(f.state->drill_point_tools.snapshot().empty());
  EXPECT_TRUE(f.state->combined_tools.snapshot().empty());
}

TEST(ApplyToolBodies, CancellationUnwindsBetweenToolsAndInsideKernelCalls) {
  // Three separate cuts (no merge), and a failed merged cut redone tool by
  // tool: a token set after the first cut unwinds before the second.
  for (const bool failed_merge : {false, true}) {
    SCOPED_TRACE(failed_merge);
    BooleanKernel kernel;
    kernel.combine_nothing = !failed_merge;
    kernel.cancel_token = cancel::CancelToken();
    // Without a merge, the first Boolean cuts pin 0 and measuring its result sets the token. After
    // a refused merged cut that same pin is the second Boolean, hence 2.
    kernel.cancel_after = failed_merge ? 2 : 1;
    if (failed_merge) {
      kernel.before_boolean = [&](const api::BodyHandle&) -> std::optional<api::KernelError> {
        if (kernel.booleans.size() == 1) return api::KernelError::invalid("compound refused");
        return std::nullopt;
      };
    }
    RegenFixture f(kernel);
    f.add_body(plate(kernel));
    auto pins = nine_pins(kernel);
    pins.resize(3);
    cancel::ScopedCancelToken scope(kernel.cancel_token);
    EXPECT_THROW((void)apply_tool_bodies(*f.state, std::move(pins)), core::Cancelled);
    // The count stops where the token was set, so no further tool was started.
    EXPECT_EQ(kernel.booleans.size(), kernel.cancel_after);
  }
  // Inside a kernel call the cancellation is the kernel's error text.
  {
    BooleanKernel kernel;
    RegenFixture f(kernel);
    f.add_body(plate(kernel));
    cancel::CancelToken token;
    cancel::ScopedCancelToken scope(token);
    kernel.before_boolean = [&](const api::BodyHandle&) -> std::optional<api::KernelError> {
      // Set once the call has begun, and the hook then lets it go on. The forwarded Boolean runs
      // under a cancelled token and returns an error, whose text batch_boolean hands back instead
      // of throwing as in the cases above.
      token.cancel();
      return std::nullopt;
    };
    const auto r = batch_boolean(*f.state, nine_pins(kernel)[0].body, SolidOperation::Cut, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "the operation was cancelled");
  }
}

}  // namespace
}  // namespace lv::part
