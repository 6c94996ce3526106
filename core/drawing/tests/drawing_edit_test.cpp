// Drawing edits: each operation's effect and every message, in tables.

#include <gtest/gtest.h>

#include <functional>

#include "core/drawing/drawing_edit.hpp"
#include "kernel/json/json.hpp"

namespace lv::drawing {
namespace {

using O = ViewOrientation;

// Throws when the text is not JSON, so a mistyped table row fails its test loudly instead of
// comparing the wrong message.
json::JsonValue value(std::string_view text) { return json::read_raw_json_value(text).value(); }
// Decoding has to succeed here as well. The messages compared below therefore come from applying
// an op and not from reading it: `"patch": 3` decodes, and is refused only once the edit is
// applied.
DrawingOp op(std::string_view text) { return decode_drawing_op(value(text)).value(); }

View standard(std::string id, O o = O::Front) { return {.id = std::move(id), .type = ViewKind::Standard, .orientation = o}; }

// The references form the chains that removals follow: d1 sits on v3, whose parent is v1; n3 marks
// v1; n2 frames d2, which sits on v2; n1 depends on nothing. `sheets` stays empty, and such a
// drawing still has one sheet, which answers to the id s1. Changing a link or adding a record here
// shifts the expected counts and the next free ids in the tests below.
DrawingDocument base() {
  DrawingDocument doc;
  doc.views = {standard("v1"), standard("v2", O::Top),
               {.id = "v3", .type = ViewKind::Detail, .parent = "v1", .center = core::Point2{0, 0}, .radius = 5.0}};
  // Gives v1 a position so that edits which do not mention one can be shown to leave it alone.
  doc.views[0].position = core::Point2{100, 100};
  doc.dimensions = {{.id = "d1", .view = "v3", .kind = DimensionKind::Linear, .refs = {"b0:e1"}},
                    {.id = "d2", .view = "v2", .kind = DimensionKind::Linear, .refs = {"b0:e2"}}};
  doc.annotations = {{.id = "n1", .type = AnnotationKind::Note, .text = "N"},
                     {.id = "n2", .type = AnnotationKind::FeatureControlFrame, .dimension = "d2"},
                     {.id = "n3", .type = AnnotationKind::CenterMark, .view = "v1"}};
  return doc;
}

TEST(DrawingEdit, Messages) {
  struct Case {
    std::string op;
    std::string message;
  };
  // The s1 rows rest on the sheet that exists without a record: adding s1 is a duplicate, removing
  // it would leave no sheet, and the list of known sheets reads `s1`. A name of blanks counts as
  // empty, and `auto_dimension` is a valid op that this function hands back to its caller as an
  // error.
  const Case cases[] = {
      {R"({"op": "add_view", "view": {"id": "v1", "type": "standard", "orientation": "top"}})",
       "a view with id 'v1' already exists"},
      {R"({"op": "add_view", "view": {"id": "v 1", "type": "standard"}})",
       "invalid id 'v 1': use 1-64 letters, digits, '_' or '-'"},
      {R"({"op": "add_dimension", "dimension": {"id": "d1", "view": "v1", "kind": "linear", "refs": ["a"]}})",
       "a dimension with id 'd1' already exists"},
      {R"({"op": "add_annotation", "annotation": {"id": "n1", "type": "note", "text": "x"}})",
       "an annotation with id 'n1' already exists"},
      {R"({"op": "add_sheet", "sheet": {"id": "s1"}})", "a sheet with id 's1' already exists"},
      {R"({"op": "update_view", "id": "v9", "patch": {}})", "no view with id 'v9'"},
      {R"({"op": "update_view", "id": "v1", "patch": 3})", "'patch' must be an object"},
      {R"({"op": "update_view", "id": "v1", "patch": {"id": "v8"}})", "an id cannot be changed"},
      {R"({"op": "remove_dimension", "id": "d9"})", "no dimension with id 'd9'"},
      {R"({"op": "remove_annotation", "id": "n9"})", "no annotation with id 'n9'"},
      {R"({"op": "move_view", "id": "v1"})", "move_view needs 'position' [x, y] and/or 'sheet'"},
      {R"({"op": "move_view", "id": "v1", "sheet": "s9"})", "no sheet 's9' (sheets: s1)"},
      {R"({"op": "update_sheet", "sheet": "s9", "patch": {}})", "no sheet 's9' (sheets: s1)"},
      {R"({"op": "remove_sheet", "id": "s9"})", "no sheet 's9'"},
      {R"({"op": "remove_sheet", "id": "s1"})", "a drawing keeps at least one sheet"},
      {R"({"op": "move_sheet", "id": "s9", "index": 0})", "no sheet 's9'"},
      {R"({"op": "rename_drawing", "name": "   "})", "the drawing name cannot be empty"},
      {R"({"op": "auto_dimension"})", "internal: this op is applied by the document"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    // Rebuilt for each row, so no edit can influence the next one.
    DrawingDocument doc = base();
    const auto got = apply_drawing_edit(doc, op(c.op));
    // Must stop the test here, because `error()` may only be read when no value is held.
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.message);
  }
}

TEST(DrawingEdit, Effects) {
  struct Case {
    std::string op;
    // The id of the record that was added, changed or removed; empty for the title block, sheet
    // settings and drawing name rows.
    std::optional<std::string> result;
    std::function<void(const DrawingDocument&)> check;
  };
  // Ids left out or blank are filled with the lowest free number: v1 to v3 are taken, so the new
  // view is v4, and the new sheet after s1 is s2. An index past the end, such as 9 with one sheet
  // present, appends. The title block has no id, so the `id` in its patch has no effect.
  const Case cases[] = {
      {R"({"op": "add_view", "view": {"id": "", "type": "standard", "orientation": "iso"}})", "v4",
       [](const DrawingDocument& d) { EXPECT_EQ(d.views.back().id, "v4"); }},
      {R"({"op": "update_view", "id": "v1", "patch": {"id": "v1", "label": "L", "scale": 2}})", "v1",
       [](const DrawingDocument& d) {
         // A patch may repeat the record's own id. Members it does not name, here the position,
         // keep their values.
         EXPECT_EQ(d.views[0].label, "L");
         EXPECT_EQ(d.views[0].scale, 2.0);
         EXPECT_EQ(d.views[0].position, (core::Point2{100, 100}));
       }},
      {R"({"op": "remove_view", "id": "v1"})", "v1",
       [](const DrawingDocument& d) {
         // Only v2 is left. With v3 goes d1, which leaves d2, and of the three annotations n1 and
         // n2 stay.
         ASSERT_EQ(d.views.size(), 1u);  // the detail view goes with its parent
         ASSERT_EQ(d.dimensions.size(), 1u);
         EXPECT_EQ(d.dimensions[0].id, "d2");
         EXPECT_EQ(d.annotations.size(), 2u);  // the centre mark of v1 went
       }},
      {R"({"op": "remove_dimension", "id": "d2"})", "d2",
       [](const DrawingDocument& d) { EXPECT_EQ(d.annotations.size(), 2u); }},  // its frame too
      {R"({"op": "move_view", "id": "v1", "sheet": "s1"})", "v1",
       [](const DrawingDocument& d) {
         // s1 is the first sheet, and being on the first sheet is stored as no sheet at all. The
         // op gives no position, so the old one stays.
         EXPECT_EQ(d.views[0].sheet, std::nullopt);
         EXPECT_EQ(d.views[0].position, (core::Point2{100, 100}));
       }},
      {R"({"op": "add_sheet"})", "s2",
       [](const DrawingDocument& d) {
         // The list was empty before, so the sheet that had no record is written out as s1 ahead
         // of the new s2.
         ASSERT_EQ(d.sheets.size(), 2u);
         EXPECT_EQ(d.sheets[0].id, "s1");
       }},
      {R"({"op": "add_sheet", "sheet": {"id": "front"}, "index": 0})", "front",
       [](const DrawingDocument& d) { EXPECT_EQ(d.sheets[0].id, "front"); }},
      {R"({"op": "add_sheet", "index": 9})", "s2", [](const DrawingDocument& d) { EXPECT_EQ(d.sheets[1].id, "s2"); }},
      {R"({"op": "update_title_block", "patch": {"id": "x", "title": "T"}})", std::nullopt,
       [](const DrawingDocument& d) { EXPECT_EQ(d.title_block.title, "T"); }},
      {R"({"op": "update_sheet", "patch": {"size": "A4"}})", std::nullopt,
       [](const DrawingDocument& d) {
         // With no `sheet` named, the patch lands in the drawing's own `sheet` and does not create
         // a list entry.
         EXPECT_EQ(d.sheet.size, PaperSize::A4);
         EXPECT_TRUE(d.sheets.empty());
       }},
      {R"({"op": "rename_drawing", "name": "  Bracket "})", std::nullopt,
       [](const DrawingDocument& d) { EXPECT_EQ(d.name, "Bracket"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.op);
    DrawingDocument doc = base();
    const auto got = apply_drawing_edit(doc, op(c.op));
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.result);
    c.check(doc);
  }
}

// A view without a sheet means "on the first sheet", so any change of which sheet comes first has
// to rewrite views and annotations, or they would silently jump to another sheet.
TEST(DrawingEdit, SheetsRemovedAndMovedKeepElementsWhereTheyAre) {
  DrawingDocument doc = base();
  ASSERT_TRUE(apply_drawing_edit(doc, op(R"({"op": "add_sheet"})")).has_value());
  // Puts v2 on the second sheet; v1, v3 and the annotations stay on the first by having no sheet.
  doc.views[1].sheet = "s2";
  // Moving s2 first gives the views without a sheet the old first sheet.
  DrawingDocument moved = doc;
  ASSERT_TRUE(apply_drawing_edit(moved, op(R"({"op": "move_sheet", "id": "s2", "index": 0})")).has_value());
  EXPECT_EQ(moved.sheets[0].id, "s2");
  // With s2 in front, an empty sheet would now mean s2, so v1 and the free note n1 must name s1
  // outright.
  EXPECT_EQ(moved.views[0].sheet, "s1");
  EXPECT_EQ(moved.annotations[0].sheet, "s1");
  // Removing s1 removes its views with their dependents; s2 becomes the default.
  ASSERT_TRUE(apply_drawing_edit(doc, op(R"({"op": "remove_sheet", "id": "s1"})")).has_value());
  ASSERT_EQ(doc.views.size(), 1u);
  EXPECT_EQ(doc.views[0].id, "v2");
  // The reverse rewrite: s2 is now first, so the explicit "s2" on v2 is cleared.
  EXPECT_EQ(doc.views[0].sheet, std::nullopt);
  ASSERT_EQ(doc.sheets.size(), 1u);
  // d2 stays with v2, while d1 went with v3, the detail of the removed v1.
  EXPECT_EQ(doc.dimensions.size(), 1u);
}

}  // namespace
}  // namespace lv::drawing
