/*
 * Exercises solving and editing a sketch in the context of an open part, without storing the
 * result. Arguments arrive as JSON, are read into a sketch, a drag or a list of edits, and are
 * then solved against the part, which supplies the frame of the sketch plane and the edges that
 * projected entities follow. A sketch that cannot be satisfied or placed still comes back as an
 * answer with its verdict or frame error; refusals are kept for unreadable input, unknown models,
 * edits that fail and projections without a plane. Most tests share one fixture, a box with a
 * stored sketch, and the last one checks that this part stays as it was.
 */
#include "core/document/sketch_session.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <string>

#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "core/part/regen/sketch_regen.hpp"
#include "core/part/sketch/curve_query.hpp"
#include "core/part/sketch/text.hpp"

namespace lv::document {
namespace {

using testing::parse_json;

// The real kernel; a test can withdraw its modeller once the part is open,
// so that any plane evaluation shows as a frame error.
class SwitchableKernel : public part::testing::ForwardingKernel {
 public:
  bool offers_modeler() const override { return modelling.load(); }
  // Starts true so that opening the part can build its box and store the sketch's frame. Tests
  // clear it only after that.
  mutable std::atomic<bool> modelling{true};
};

// A closed loop of 10 by 5 in which each line starts where the previous one ends, giving one
// region. It is a bare member without braces, so it can be spliced into a sketch or into a feature
// record, and it carries no constraints.
constexpr std::string_view kRectangle =
    R"("entities": [{"type": "line", "id": "l1", "start": [0, 0], "end": [10, 0]},
                    {"type": "line", "id": "l2", "start": [10, 0], "end": [10, 5]},
                    {"type": "line", "id": "l3", "start": [10, 5], "end": [0, 5]},
                    {"type": "line", "id": "l4", "start": [0, 5], "end": [0, 0]}])";

// Builds a sketch without id or type, which is therefore not tied to any stored feature. The
// second argument must be one or more complete members, since a comma is put before it.
std::string sketch_text(std::string_view plane, std::string_view rest = kRectangle) {
  return "{\"plane\": " + std::string(plane) + ", " + std::string(rest) + "}";
}

// A box and, above it, the stored rectangle "s1" on XY raised by 5.
part::PartDocument part_with_sketch() {
  // The box is 5 high with its top at z = 5, so the stored sketch lies in the plane of the top
  // face.
  return testing::part_with(R"([{"id": "f1", "type": "box", "size": [20, 20, 5]},
      {"id": "s1", "type": "sketch", "plane": {"base": "XY", "offset": 5}, )" +
                            std::string(kRectangle) + "}]");
}

// Opens the part while the kernel still offers its modeller, and keeps the kernel so that a test
// can switch it afterwards.
struct OpenSketchPart {
  explicit OpenSketchPart(std::shared_ptr<SwitchableKernel> k = std::make_shared<SwitchableKernel>())
      : kernel(std::move(k)), state(make_lumovessa_state(kernel)), id(testing::open_part(*state, part_with_sketch())) {}
  // The order of these three members matters: they are initialised as declared, the state from the
  // kernel and the id from the state.
  std::shared_ptr<SwitchableKernel> kernel;
  std::shared_ptr<LumovessaState> state;
  std::string id;
};

TEST(SketchArgument, FormsAndRefusals) {
  struct Case {
    std::string_view value;
    std::optional<std::string> feature_id;  // when read
    std::string error;                      // when refused
  };
  // The type member decides how an object is read. With it the value is a feature record that may
  // carry id, name and suppressed; without it the value is a bare sketch, where id is an unknown
  // field. An array gives the sketch's fields by position and may stop early, but plane is
  // required, so an empty array is refused, as is one with six elements.
  const Case cases[] = {
      {R"({"id": "s1", "type": "sketch", "name": "S", "suppressed": true, "plane": {"base": "XZ"}})", "s1", ""},
      {R"({"plane": {"base": "XZ"}})", std::nullopt, ""},
      {R"([{"base": "XZ"}, [], []])", std::nullopt, ""},
      {R"({"id": "s1", "plane": {"base": "XY"}})", std::nullopt,
       "invalid sketch: unknown field `id`, expected one of `plane`, `profiles`, `entities`, `constraints`, "
       "`dimensions`"},
      {R"("s1")", std::nullopt, "invalid sketch: invalid type: string \"s1\", expected struct Sketch"},
      {"null", std::nullopt, "invalid sketch: invalid type: null, expected struct Sketch"},
      {"1.5", std::nullopt, "invalid sketch: invalid type: floating point `1.5`, expected struct Sketch"},
      {"[]", std::nullopt, "invalid sketch: invalid length 0, expected struct Sketch with 5 elements"},
      {R"([{"base": "XY"}, [], [], [], [], []])", std::nullopt,
       "invalid sketch: invalid length 6, expected fewer elements in array"},
      {R"({"profiles": []})", std::nullopt, "invalid sketch: missing field `plane`"},
      {R"({"type": "extrude", "id": "e1", "sketch": "s1", "distance": 5})", std::nullopt,
       "expected a sketch feature, got a extrude"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto resolved = resolve_sketch_arg(parse_json(c.value));
    if (c.error.empty()) {
      ASSERT_TRUE(resolved.has_value()) << resolved.error().message;
      EXPECT_EQ(resolved->feature_id, c.feature_id);
      // Each accepted form names XZ, so one expectation shows that the plane was really read.
      EXPECT_EQ(resolved->sketch.plane.base, part::BasePlane::XZ);
    } else {
      ASSERT_FALSE(resolved.has_value());
      EXPECT_EQ(resolved.error().message, c.error);
      // Compares the whole error, so the kind is checked as well as the wording.
      EXPECT_EQ(resolved.error(), bad_request(c.error));
    }
  }
}

TEST(SketchArgument, DragSpecReader) {
  struct Case {
    std::string_view value;
    std::optional<part::solver::DragSpec> drag;
    std::string error;
  };
  const part::solver::DragSpec l1{"l1", {1, 2}, std::nullopt};
  // Null means that there is no drag and is not an error. A grab of null reads the same as a
  // missing one, and an array gives entityId, point and grab by position. A misspelt member such
  // as grap is refused, not ignored, and points that are too short or too long have different
  // messages.
  const Case cases[] = {
      {"null", std::nullopt, ""},
      {R"({"entityId": "l1", "point": [1, 2]})", l1, ""},
      {R"({"entityId": "l1", "point": [1.0, 2], "grab": null})", l1, ""},
      {R"({"entityId": "l1.end", "point": [1, -2.5], "grab": [0.5, 0]})",
       part::solver::DragSpec{"l1.end", {1, -2.5}, part::Vec2{0.5, 0}}, ""},
      {R"({"entityId": "l1", "point": [10]})", std::nullopt, "invalid length 1, expected an array of length 2"},
      {R"({"entityId": "l1", "point": [10, 5, 0]})", std::nullopt, "invalid length 3, expected 2 elements in sequence"},
      {R"({"entityId": "l1", "point": [10, "5"]})", std::nullopt, "invalid type: string \"5\", expected f64"},
      {R"({"point": [1, 2]})", std::nullopt, "missing field `entityId`"},
      {R"({"entityId": "l1", "grap": [0, 0], "point": [1, 2]})", std::nullopt,
       "unknown field `grap`, expected one of `entityId`, `point`, `grab`"},
      {R"(["l1", [1, 2], null])", l1, ""},
      {R"(["l1", [1, 2], null, 4])", std::nullopt, "invalid length 4, expected 3 elements in sequence"},
      {R"("l1")", std::nullopt, "invalid type: string \"l1\", expected struct DragSpec"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto read = read_drag_spec(parse_json(c.value));
    if (c.error.empty()) {
      ASSERT_TRUE(read.has_value()) << read.error();
      // The result has two levels, read or refused outside and drag or no drag inside. Both must
      // agree with the case before the fields are reached.
      ASSERT_EQ(read->has_value(), c.drag.has_value());
      if (c.drag) {
        EXPECT_EQ((*read)->entity_id, c.drag->entity_id);
        EXPECT_EQ((*read)->point, c.drag->point);
        EXPECT_EQ((*read)->grab, c.drag->grab);
      }
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(SketchInPart, PlaneFramesStoredOrEvaluated) {
  OpenSketchPart open;
  // A refused solve is reported and replaced by an empty answer, since a lambda that returns a
  // value cannot use ASSERT. The message is fetched only on failure.
  const auto solve = [&](std::string_view value) {
    auto r = solve_sketch_core(*open.state, open.id, parse_json(value), std::nullopt);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r ? *r : PartSketchSolve{};
  };
  // Repeats the id and plane of the stored feature, which is what lets its stored frame be used.
  // The moved record below differs only in its offset, 7 instead of 5.
  const std::string stored_record = R"({"id": "s1", "type": "sketch", "plane": {"base": "XY", "offset": 5}, )" +
                                    std::string(kRectangle) + "}";
  const std::string moved_record = R"({"id": "s1", "type": "sketch", "plane": {"base": "XY", "offset": 7}, )" +
                                   std::string(kRectangle) + "}";

  // With the modeller withdrawn, only the stored frame can answer.
  open.kernel->modelling = false;
  const PartSketchSolve stored = solve(stored_record);
  ASSERT_TRUE(stored.frame.has_value());
  EXPECT_EQ(stored.frame->origin, (part::ReportVector{0, 0, 5}));
  EXPECT_FALSE(stored.frame_error.has_value());
  // Neither of these may borrow the stored frame: the first has the id but another plane, the
  // second the same plane but no id. Both need an evaluation, which the kernel now declines.
  for (const std::string& other : {moved_record, sketch_text(R"({"base": "XY", "offset": 5})")}) {
    const PartSketchSolve evaluated = solve(other);
    EXPECT_FALSE(evaluated.frame.has_value());
    EXPECT_EQ(evaluated.frame_error, "kernel 'lumovessa-kernel' does not support parametric modeling");
    EXPECT_TRUE(evaluated.verdict.solved);  // the sketch is solved all the same
    EXPECT_EQ(evaluated.regions, 1u);
  }

  open.kernel->modelling = true;
  // The frame follows the plane that was sent, at height 7, and not the one stored under the same
  // id at height 5.
  EXPECT_EQ(solve(moved_record).frame->origin, (part::ReportVector{0, 0, 7}));
  // A plane on a face of the part's current body, found without rebuilding.
  const PartSketchSolve on_face = solve(sketch_text(R"({"face": {"normal": "+Z"}, "body": "b0"})"));
  ASSERT_TRUE(on_face.frame.has_value()) << on_face.frame_error.value_or("");
  // The face with normal +Z is the top of the box, at z = 5. Only the height of the origin is
  // checked.
  EXPECT_DOUBLE_EQ(on_face.frame->origin[2], 5.0);
}

TEST(SketchInPart, ProjectionNeedsThePlane) {
  OpenSketchPart open;
  // The stored line is a stub of length 1. The edge is picked by the point [10, 0, 5] on body b0,
  // given in the part's coordinates.
  const std::string projected = R"("entities": [{"type": "line", "id": "p1", "start": [0, 0], "end": [1, 0],
                                                "projected": {"edge": [10, 0, 5], "body": "b0"}}])";
  const auto on_top = solve_sketch_core(*open.state, open.id, parse_json(sketch_text(R"({"base": "XY", "offset": 5})", projected)),
                                        std::nullopt);
  ASSERT_TRUE(on_top.has_value()) << on_top.error().message;
  const auto& line = std::get<part::LineEntity>(on_top->entities.at(0));
  // The box measures 20 along x, so the projected line must too. The absolute value leaves open
  // which end of the edge comes first.
  EXPECT_NEAR(std::abs(line.end.x - line.start.x), 20.0, 1e-9);  // the box's edge, not the stored stub

  const std::string nowhere = R"({"ref": "missing"})";
  // Without projected entities a plane that cannot be found is only reported, and the sketch is
  // still solved.
  const auto unplaced = solve_sketch_core(*open.state, open.id, parse_json(sketch_text(nowhere)), std::nullopt);
  ASSERT_TRUE(unplaced.has_value());
  ASSERT_TRUE(unplaced->frame_error.has_value());
  // The same plane now stops the solve, because an edge cannot be projected without a frame. The
  // refusal quotes the frame error of the answer above, so the two texts stay linked.
  const auto refused = solve_sketch_core(*open.state, open.id, parse_json(sketch_text(nowhere, projected)), std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), bad_request("projected geometry needs the sketch plane: " + *unplaced->frame_error));
}

TEST(SketchInPart, VerdictRegionsAndDrag) {
  OpenSketchPart open;
  const auto solve = [&](std::string_view rest, std::optional<part::solver::DragSpec> drag = std::nullopt) {
    auto r = solve_sketch_core(*open.state, open.id, parse_json(sketch_text(R"({"base": "XY"})", rest)), drag);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r ? *r : PartSketchSolve{};
  };
  const PartSketchSolve rectangle = solve(kRectangle);
  EXPECT_EQ(rectangle.regions, 1u);
  EXPECT_TRUE(rectangle.open_segments.empty());
  EXPECT_FALSE(rectangle.profile_error.has_value());

  // Two conflicting lengths: an answer, not an error.
  const PartSketchSolve conflict = solve(std::string(kRectangle) + R"(, "dimensions": [
      {"id": "d1", "type": "length", "refs": ["l1"], "value": 10},
      {"id": "d2", "type": "length", "refs": ["l1"], "value": 20}])");
  EXPECT_FALSE(conflict.verdict.solved);
  EXPECT_TRUE(conflict.verdict.message.has_value());

  // The two lines meet at (10, 0) but do not close. That gives no region and no profile error, and
  // the ids of both lines are listed as open.
  const PartSketchSolve open_curves =
      solve(R"("entities": [{"type": "line", "id": "a", "start": [0, 0], "end": [10, 0]},
                            {"type": "line", "id": "b", "start": [10, 0], "end": [10, 5]}])");
  EXPECT_EQ(open_curves.regions, 0u);
  EXPECT_FALSE(open_curves.profile_error.has_value());
  EXPECT_EQ(open_curves.open_segments, (std::vector<std::string>{"a", "b"}));

  // The first square covers -5 to 5 on both axes and the second 0 to 10, so their outlines cross.
  // This is a profile error with no regions, unlike the open chain above, yet the solve still
  // answers.
  const PartSketchSolve crossing = solve(R"("profiles": [
      {"kind": "rect", "center": [0, 0], "width": 10, "height": 10},
      {"kind": "rect", "center": [5, 5], "width": 10, "height": 10}])");
  EXPECT_EQ(crossing.regions, 0u);
  EXPECT_TRUE(crossing.profile_error.has_value());

  // The end of l2 is dragged from (10, 5) to (12, 7). Nothing constrains the rectangle, so the
  // point must reach the target, within the solver's tolerance.
  const PartSketchSolve dragged = solve(kRectangle, part::solver::DragSpec{"l2.end", {12, 7}, std::nullopt});
  // Entities come back in the order they were sent, so index 1 is l2.
  const auto& l2 = std::get<part::LineEntity>(dragged.entities.at(1));
  EXPECT_NEAR(l2.end.x, 12.0, 1e-6);
  EXPECT_NEAR(l2.end.y, 7.0, 1e-6);
}

TEST(SketchInPart, TextOutlines) {
  EXPECT_EQ(outline_coordinate(1.23456), 1.235);
  // 0.0625 is exact in binary and lies halfway between 0.062 and 0.063, so this pair fixes that
  // halves round away from zero on both sides.
  EXPECT_EQ(outline_coordinate(0.0625), 0.063);
  EXPECT_EQ(outline_coordinate(-0.0625), -0.063);

  struct Case {
    double height;
    double tolerance;
  };
  // The flattening tolerance expected for each text height. Scaling the first pair down to a
  // height of 0.01 would give 0.00002, but 0.0001 is expected, so very small text is flattened
  // more coarsely in proportion.
  for (const Case c : {Case{10, 0.02}, Case{0.01, 0.0001}}) {
    SCOPED_TRACE(c.height);
    part::TextEntity text{.id = "t1", .at = {1, 2}, .text = "Ob", .height = c.height};
    // The line is passed over because it is not text, and the text of height 0 yields no outline
    // instead of failing the whole call.
    const std::vector<part::SketchEntity> entities{part::LineEntity{"l1", {0, 0}, {1, 0}}, text,
                                                   part::TextEntity{.id = "t2", .text = "x", .height = 0}};
    const auto outlines = collect_text_outlines(entities);
    ASSERT_EQ(outlines.size(), 1u);  // t2 cannot be laid out
    EXPECT_EQ(outlines[0].id, "t1");
    const auto layout = part::text_to_curves(text);
    ASSERT_TRUE(layout.has_value());
    ASSERT_EQ(outlines[0].loops.size(), layout->curves.size());
    for (std::size_t i = 0; i < layout->curves.size(); ++i) {
      // Flattens the same curves again with the expected tolerance. The point counts are compared
      // first, so that the loop below stays within both lists.
      const auto samples = part::curve_flatten(layout->curves[i], c.tolerance);
      ASSERT_EQ(outlines[0].loops[i].size(), samples.size());
      for (std::size_t k = 0; k < samples.size(); ++k) {
        // Exact equality holds because both sides go through the same rounding.
        EXPECT_EQ(outlines[0].loops[i][k].x, outline_coordinate(samples[k].p.x));
        EXPECT_EQ(outlines[0].loops[i][k].y, outline_coordinate(samples[k].p.y));
      }
    }
  }
}

TEST(SketchEdit, EditsAppliedToTheSolvedSketch) {
  OpenSketchPart open;
  const json::JsonValue sketch = parse_json(sketch_text(R"({"base": "XY"})"));
  const auto edit = [&](std::string_view edits) { return edit_sketch_core(*open.state, open.id, sketch, parse_json(edits)); };

  // A single edit given as an object must behave exactly like a list of one.
  const auto one = edit(R"({"edit": "fillet", "corner": "l1.end", "radius": 2})");
  const auto list = edit(R"([{"edit": "fillet", "corner": "l1.end", "radius": 2}])");
  ASSERT_TRUE(one.has_value()) << one.error().message;
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(one->created, list->created);
  EXPECT_EQ(one->solve.entities, list->solve.entities);
  EXPECT_EQ(one->created.size(), 1u);
  // The four sides remain, trimmed at the corner, and the fillet adds a fifth entity, the only one
  // reported as created.
  EXPECT_EQ(one->solve.entities.size(), 5u);

  // An empty list is valid: the sketch is solved and returned with its four lines.
  const auto nothing = edit("[]");
  ASSERT_TRUE(nothing.has_value());
  EXPECT_TRUE(nothing->created.empty());
  EXPECT_EQ(nothing->solve.entities.size(), 4u);

  // A sketch the first solve cannot satisfy is edited as given.
  const json::JsonValue conflicting = parse_json(sketch_text(R"({"base": "XY"})", std::string(kRectangle) + R"(,
      "dimensions": [{"id": "d1", "type": "length", "refs": ["l1"], "value": 3},
                     {"id": "d2", "type": "length", "refs": ["l1"], "value": 4}])"));
  // l3 runs from (10, 5) to (0, 5), so the point (4, 5) lies on it. The split adds one entity, and
  // the verdict stays unsolved because l1 is still asked to be both 3 and 4 long.
  const auto split = edit_sketch_core(*open.state, open.id, conflicting,
                                      parse_json(R"({"edit": "split", "entity": "l3", "at": [4, 5]})"));
  ASSERT_TRUE(split.has_value()) << split.error().message;
  EXPECT_FALSE(split->solve.verdict.solved);
  EXPECT_EQ(split->created.size(), 1u);
}

TEST(SketchEdit, FailuresInTheirOrder) {
  OpenSketchPart open;
  const std::string good = sketch_text(R"({"base": "XY"})");
  struct Case {
    std::string model;
    std::string sketch;
    std::string edits;
    CommandError error;
  };
  // The cases pin down which error wins when several apply. The sketch is read first, then the
  // shape of the edits, then each edit, and only then is the model looked up; the edits are
  // applied last. The unknown model m9 shows this, as it is reported only once everything else can
  // be read.
  const Case cases[] = {
      {"m9", R"("s1")", "3", bad_request("invalid sketch: invalid type: string \"s1\", expected struct Sketch")},
      {"m9", good, "3", bad_request(std::string(kEditsShapeMessage))},
      {"m9", good, "null", bad_request(std::string(kEditsShapeMessage))},
      {"m9", good, R"([{"edit": "nope"}])", bad_request("")},  // message checked by prefix
      {"m9", good, "[]", not_found("no open model with id 'm9'")},
      {open.id, good, R"({"edit": "fillet", "corner": "zz.end", "radius": 1})", bad_request("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sketch + " / " + c.edits);
    const auto r = edit_sketch_core(*open.state, c.model, parse_json(c.sketch), parse_json(c.edits));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, c.error.kind);
    // An empty message in the table means that only the kind is compared here. Those two texts are
    // checked by prefix after the loop.
    if (!c.error.message.empty()) {
      EXPECT_EQ(r.error(), c.error);
    }
  }
  const auto unreadable = edit_sketch_core(*open.state, open.id, parse_json(good), parse_json(R"([{"edit": "nope"}])"));
  // rfind with position 0 can match only at the start, so this tests for a prefix.
  EXPECT_EQ(unreadable.error().message.rfind("invalid sketch edit: ", 0), 0u) << unreadable.error().message;
  const auto unknown = edit_sketch_core(*open.state, open.id, parse_json(good),
                                        parse_json(R"({"edit": "fillet", "corner": "zz.end", "radius": 1})"));
  // The position of the failing edit is named even when a single object was sent, which counts as
  // edit 0.
  EXPECT_EQ(unknown.error().message.rfind("edits[0]: ", 0), 0u) << unknown.error().message;
}

TEST(SketchInPart, PartIsLeftUntouched) {
  OpenSketchPart open;
  auto part = part_document_by_id(open.state->registry, open.id);
  ASSERT_TRUE(part.has_value());
  // Copies the compared state under a shared lock, which is released on return, before the solve
  // and edit calls run.
  const auto snapshot = [&] {
    const std::shared_lock lock((*part)->state_mutex);
    return std::tuple((*part)->state.revision, (*part)->state.document, (*part)->state.undo_history.size(),
                      part_is_dirty((*part)->state), (*part)->state.outcome);
  };
  const auto before = snapshot();
  const json::JsonValue record = parse_json(R"({"id": "s1", "type": "sketch", "plane": {"base": "XY", "offset": 5}, )" +
                                            std::string(kRectangle) + "}");
  // Both calls would change the sketch if they were kept: the drag moves l1 and the edit removes
  // l4. They use the id of the stored feature, and still neither the document, the revision nor
  // the undo history may change.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(solve_sketch_core(*open.state, open.id, record, part::solver::DragSpec{"l1", {3, 3}, std::nullopt}));
    ASSERT_TRUE(edit_sketch_core(*open.state, open.id, record, parse_json(R"({"edit": "delete", "entities": ["l4"]})")));
  }
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace lv::document
