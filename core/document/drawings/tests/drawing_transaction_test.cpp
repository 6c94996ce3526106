// Drawing operation batches: one change or none, per-operation and batch
// errors with their hints, dry runs, the undo stack, undo and redo, and
// views placed beside their front view by the projection method.

#include <gtest/gtest.h>

#include <cmath>

#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_transaction.hpp"
#include "core/document/drawings/tests/drawing_fixture.hpp"
#include "core/document/open_drawing.hpp"

#include <fmt/format.h>

namespace lv::document {
namespace {

using namespace testing;

// Sends batches of JSON operations to apply_drawing_transaction against drawings of the plate and
// checks both the returned result and the drawing's own history. The helper turns operation texts
// into parsed values, and the last argument of the call selects a dry run. A batch works as a
// unit: it is committed as one revision or leaves the history alone. Undo and redo move through
// that same history. Dimensions refer to edge ids of the projected views, so the test of dimension
// sets reads the geometry first.
std::vector<json::JsonValue> ops(std::initializer_list<std::string_view> texts) {
  std::vector<json::JsonValue> out;
  for (const auto t : texts) out.push_back(parse_json(t));
  return out;
}

class DrawingTransaction : public ::testing::Test {
 protected:
  void SetUp() override {
    state = real_state();
    part_id = open_part(*state, part_with(kPlate));
    drawing = add_drawing(*state, part_id, four_view_drawing("p.lvcad"));
  }
  std::shared_ptr<LumovessaState> state;
  std::string part_id;
  std::shared_ptr<OpenDrawing> drawing;
};

TEST_F(DrawingTransaction, UnchangedBatchesCommitNothing) {
  const auto empty = apply_drawing_transaction(*state, drawing->model_id, {}, false);
  ASSERT_TRUE(empty.has_value()) << empty.error().message;
  EXPECT_EQ(empty->applied, 0u);
  EXPECT_FALSE(empty->committed);
  EXPECT_EQ(empty->state.revision, 1u);
  const auto batch = ops({R"({"op": "add_annotation", "annotation": {"id": "n7", "type": "note", "text": "X"}})",
                          R"({"op": "remove_annotation", "id": "n7"})"});
  const auto cancelled = apply_drawing_transaction(*state, drawing->model_id, batch, false);
  ASSERT_TRUE(cancelled.has_value());
  // Both operations ran, but they cancel out. The resulting document decides whether to commit,
  // not the count of operations, so no undo entry appears.
  EXPECT_EQ(cancelled->applied, 2u);
  EXPECT_FALSE(cancelled->committed);
  EXPECT_EQ(drawing->history.snapshot().undo_entries, 0u);

  const auto add = ops({R"({"op": "rename_drawing", "name": "  Bracket  "})"});
  const auto dry = apply_drawing_transaction(*state, drawing->model_id, add, true);
  ASSERT_TRUE(dry.has_value());
  EXPECT_FALSE(dry->committed);
  EXPECT_TRUE(dry->dry_run);
  // A dry run returns the document as it would be, with the name trimmed, while the history below
  // still holds the old name.
  EXPECT_EQ(dry->state.document.name, "Bracket");
  EXPECT_EQ(dry->state.revision, 1u);
  EXPECT_EQ(drawing->history.document().name, "Plate drawing");
}

TEST_F(DrawingTransaction, ErrorsLeaveTheDrawingAsItWas) {
  struct Case {
    const char* name;
    std::vector<json::JsonValue> batch;
    std::string message;
    std::string hint;
    // Zero-based position of the operation at fault; empty when the error shows only in the batch
    // as a whole, as with a dimension on a view that does not exist.
    std::optional<std::uint64_t> op_index;
  };
  // An operation that fails by itself gets its index as a prefix. An edge that cannot be found
  // shows only when the new dimension is measured: that message has no prefix, but op_index still
  // points to operation 1, and the dimension already has its generated id d1.
  const Case cases[] = {
      {"bad third op",
       ops({R"({"op": "rename_drawing", "name": "A"})", R"({"op": "remove_view", "id": "v4"})",
            R"({"op": "remove_view", "id": "v9"})"}),
       "op 2: no view with id 'v9'", std::string(kFixThisOpHint), 2},
      {"unreadable op", ops({R"({"op": "fly"})"}),
       "op 0: invalid op: unknown variant `fly`, expected one of `add_view`, `update_view`, `move_view`, "
       "`remove_view`, `add_dimension`, `update_dimension`, `remove_dimension`, `add_annotation`, "
       "`update_annotation`, `remove_annotation`, `update_title_block`, `update_sheet`, `add_sheet`, "
       "`remove_sheet`, `move_sheet`, `add_dimension_set`, `auto_balloon`, `auto_dimension`, `rename_drawing`",
       std::string(kFixThisOpHint), 0},
      {"view op leaves it invalid", ops({R"({"op": "add_view", "view": {"id": "v5", "type": "detail"}})"}),
       "op 0: view 'v5': needs 'parent' (a view id)", std::string(kFixThisOpHint), 0},
      {"final validation",
       ops({R"({"op": "add_dimension", "dimension": {"id": "d1", "view": "v9", "kind": "linear", "refs": ["x"]}})"}),
       "dimension 'd1': no view 'v9'", std::string(kFixTheBatchHint), std::nullopt},
      {"unmeasurable new dimension",
       ops({R"({"op": "rename_drawing", "name": "A"})",
            R"({"op": "add_dimension", "dimension": {"view": "v1", "kind": "linear", "refs": ["b0:e99"]}})"}),
       "dimension 'd1': no projected edge 'b0:e99' in this view", std::string(kEdgeIdHint), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = apply_drawing_transaction(*state, drawing->model_id, c.batch, false);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, ErrorKind::BadRequest);
    EXPECT_EQ(got.error().message, c.message);
    EXPECT_EQ(got.error().hint, c.hint);
    EXPECT_EQ(got.error().op_index, c.op_index);
  }
  // The cases all ran on the same drawing, so one comparison at the end shows a trace left by any
  // of them, including the renames and the removal that came before a failing operation.
  const auto after = drawing->history.snapshot();
  EXPECT_EQ(after.revision, 1u);
  EXPECT_EQ(after.document, four_view_drawing("p.lvcad"));
}

TEST_F(DrawingTransaction, UndoStackAndDirtyState) {
  // The names N0 to N100 all differ, so each batch commits: revision 1 plus 101 commits gives 102.
  // The stack holds 100 entries, so the oldest has dropped out.
  for (int i = 0; i < 101; ++i) {
    const std::string name = fmt::format(R"({{"op": "rename_drawing", "name": "N{}"}})", i);
    const auto r = apply_drawing_transaction(*state, drawing->model_id, ops({name}), false);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_TRUE(r->committed);
  }
  auto snap = drawing->history.snapshot();
  EXPECT_EQ(snap.undo_entries, 100u);
  EXPECT_EQ(snap.revision, 102u);
  // The saved state is tied to a revision number. The edit makes 103 and the undo 104, so the
  // drawing stays dirty even though its content is again that of revision 102.
  drawing->history.record_saved(102);
  const auto edited = apply_drawing_transaction(*state, drawing->model_id, ops({R"({"op": "rename_drawing", "name": "X"})"}), false);
  ASSERT_TRUE(edited.has_value());
  EXPECT_TRUE(edited->state.dirty);
  const auto undone = drawing_undo(*state, drawing->model_id);
  ASSERT_TRUE(undone.has_value()) << undone.error().message;
  EXPECT_EQ(undone->document.name, "N100");
  EXPECT_EQ(undone->revision, 104u);
  EXPECT_TRUE(undone->dirty);  // undo raises the revision too
  const auto redone = drawing_redo(*state, drawing->model_id);
  ASSERT_TRUE(redone.has_value());
  EXPECT_EQ(redone->document.name, "X");
  const auto nothing = drawing_redo(*state, drawing->model_id);
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().message, "nothing to redo");
}

TEST_F(DrawingTransaction, RightViewBesideTheFrontByProjectionMethod) {
  struct Case {
    const char* projection;
    double x;
  };
  // The front view is at x 150. The right view goes 103 to its left in first-angle projection (150
  // - 103 = 47) and 103 to its right in third-angle (150 + 103 = 253).
  for (const Case c : {Case{"first-angle", 47}, Case{"third-angle", 253}}) {
    SCOPED_TRACE(c.projection);
    drawing::DrawingDocument doc = four_view_drawing("p.lvcad");
    doc.views = {standard_view("v1", drawing::ViewOrientation::Front)};
    doc.views[0].position = core::Point2{150, 120};
    // Each case has a new drawing with one view, so the added view gets the id v2 both times.
    const auto d = add_drawing(*state, part_id, doc);
    const std::string sheet = fmt::format(R"({{"op": "update_sheet", "patch": {{"projection": "{}"}}}})", c.projection);
    // Operations build on those before them: the view is placed by the projection set earlier in
    // the same batch.
    const auto r = apply_drawing_transaction(
        *state, d->model_id,
        ops({sheet, R"({"op": "add_view", "view": {"type": "standard", "orientation": "right"}})"}), false);
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_EQ(r->state.document.views.size(), 2u);
    EXPECT_EQ(r->state.document.views[1].id, "v2");
    ASSERT_TRUE(r->state.document.views[1].position.has_value());
    EXPECT_NEAR(r->state.document.views[1].position->x, c.x, 1e-9);
    EXPECT_NEAR(r->state.document.views[1].position->y, 120, 1e-9);
  }
}

TEST_F(DrawingTransaction, DimensionSets) {
  const auto geometry = get_drawing_state(*state, drawing->model_id);
  ASSERT_TRUE(geometry.has_value());
  const auto& front = geometry->views[0];
  std::string left;   // the bottom-left corner
  std::string right;  // the right edge, bare
  for (const auto& e : front.edges) {
    if (e.shape != drawing::sheet::EdgeShape::Line) continue;
    const bool bottom = std::fabs(e.a.y - front.min.y) < 1e-9 && std::fabs(e.b.y - front.min.y) < 1e-9;
    const bool at_right = std::fabs(e.a.x - front.max.x) < 1e-9 && std::fabs(e.b.x - front.max.x) < 1e-9;
    // A reference to a point is the edge id with the name of one end. An edge may run either way,
    // so the end with the smaller x is chosen: left to right gives .start, right to left gives
    // .end.
    if (bottom && left.empty()) left = e.id + (e.a.x < e.b.x ? ".start" : ".end");
    if (at_right && right.empty()) right = e.id;
  }
  ASSERT_FALSE(left.empty());
  ASSERT_FALSE(right.empty());
  // Builds the operation text with the bottom-left corner as origin and x as axis. An empty list
  // of references leaves empty brackets, which one of the refusals needs.
  const auto set = [&](std::string_view type, const std::vector<std::string>& refs, std::string_view view = "v1") {
    std::string list;
    for (const auto& r : refs) list += (list.empty() ? "\"" : ", \"") + r + "\"";
    return fmt::format(R"({{"op": "add_dimension_set", "view": "{}", "type": "{}", "axis": "x", "origin": "{}", "refs": [{}]}})",
                       view, type, left, list);
  };
  struct Refusal {
    std::string op;
    std::string message;
  };
  // The left corner is the origin itself, at distance 0 along x, so a chain to it alone has
  // nothing to measure.
  const Refusal refusals[] = {
      {set("chain", {left}), "op 0: every point lies on the origin along that axis"},
      {set("chain", {}), "op 0: refs must list at least one point"},
      {set("chain", {right}, "v9"), "op 0: no view 'v9'"},
      {set("chain", {"b0:e999"}), "op 0: no projected edge 'b0:e999' in this view"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.op);
    const auto got = apply_drawing_transaction(*state, drawing->model_id, ops({r.op}), false);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().message, r.message);
  }
  // Ordinate: one per reference, even on the origin.
  const auto ordinate = apply_drawing_transaction(*state, drawing->model_id, ops({set("ordinate", {left})}), true);
  // This was a dry run, so the baseline batch below starts without dimensions and its first id is
  // d1.
  ASSERT_TRUE(ordinate.has_value()) << ordinate.error().message;
  ASSERT_EQ(ordinate->state.document.dimensions.size(), 1u);
  EXPECT_EQ(ordinate->state.document.dimensions[0].kind, drawing::DimensionKind::Ordinate);
  // Baseline: the origin itself is skipped but keeps its row, so the right
  // edge sits one row further out; measured at its end nearer the origin.
  const auto baseline = apply_drawing_transaction(*state, drawing->model_id, ops({set("baseline", {left, right})}), false);
  ASSERT_TRUE(baseline.has_value()) << baseline.error().message;
  const auto& dims = baseline->state.document.dimensions;
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(dims[0].id, "d1");
  EXPECT_EQ(dims[0].kind, drawing::DimensionKind::Horizontal);
  ASSERT_TRUE(dims[0].position.has_value());
  EXPECT_NEAR(dims[0].position->y, front.min.y - 17, 1e-9);
  // The dimension sits midway between the origin and the right edge, which here are the two ends
  // of the front view.
  EXPECT_NEAR(dims[0].position->x, (front.min.x + front.max.x) / 2, 1e-9);
  ASSERT_TRUE(dims[0].value.has_value());
  EXPECT_NEAR(*dims[0].value, 100, 1e-6);
}

}  // namespace
}  // namespace lv::document
