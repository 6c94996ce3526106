// New drawings over real parts: the source resolved, the default and
// requested views, names and title block, the paper chosen by the layout,
// automatic dimensions (diameters and locations of plain holes, callouts of
// modelled ones), every refusal, and automatic dimensions and balloons as
// operations of a batch. The new drawing is exported and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "cmake/lv_test_temp_folder.hpp"
#include "core/document/drawings/drawing_export.hpp"
#include "core/document/drawings/drawing_regen.hpp"
#include "core/document/drawings/drawing_transaction.hpp"
#include "core/document/drawings/new_drawing.hpp"
#include "core/document/drawings/tests/drawing_fixture.hpp"

namespace lv::document {
namespace {

using namespace testing;
using drawing::AnnotationKind;
using drawing::DimensionKind;
using drawing::PaperSize;
using O = drawing::ViewOrientation;

// Checks new_drawing_document from the request to the registered drawing, and the same automatic
// content when asked for as operations. The helpers write parts as feature JSON and open them; the
// model id that comes back goes into the request as its source. A successful call registers the
// drawing, so later steps reach it by the id in the result. Views and measured values come from
// the real kernel, which is why sizes in the part texts turn up as expected dimension values. The
// last test exports such a drawing and reads the files with command-line tools.
std::string named_part(LumovessaState& state, std::string_view features, std::string name) {
  auto doc = part_with(features);
  doc.name = std::move(name);
  return open_part(state, std::move(doc));
}

// An empty text leaves the views unset, which asks for the default four. That differs from an
// explicit empty JSON list, which asks for none.
NewDrawingRequest request(std::string source, std::string_view views = "") {
  NewDrawingRequest r{.source = std::move(source)};
  if (!views.empty()) r.views = parse_json(views);
  return r;
}

// A dimension without text gives an empty string, so the result stays in step with the dimensions,
// entry by entry.
std::vector<std::string> texts(const std::vector<drawing::Dimension>& dims) {
  std::vector<std::string> out;
  for (const auto& d : dims) out.push_back(d.text.value_or(""));
  return out;
}

// A 100 x 50 x 20 plate with features cut from its top face.
std::string plate_with(std::string_view cuts) {
  // No comma is written after the box, so cuts must be empty or begin with one, as the text from
  // cylinder_cut does.
  return std::string(R"([{"id": "f1", "type": "box", "size": [100, 50, 20], "corner": [0, 0, 0]})") +
         std::string(cuts) + "]";
}
// The cutter starts at 20 - depth and is depth + 1 high, so it ends at z 21, one above the plate's
// top face, and the two do not share a face. A depth of 12.5 runs from 7.5 to 21; a depth of 20
// starts at the bottom face and goes right through. The box has id f1, so cuts number from 2.
std::string cylinder_cut(int id, double x, double y, double radius, double depth) {
  return fmt::format(
      R"(, {{"id": "f{}", "type": "cylinder", "radius": {}, "height": {}, "base": [{}, {}, {}], "axis": "Z",
      "operation": "cut"}})",
      id, radius, depth + 1, x, y, 20 - depth);
}

class NewDrawing : public ::testing::Test {
 protected:
  void SetUp() override { state = real_state(); }
  std::shared_ptr<LumovessaState> state;
};

TEST_F(NewDrawing, DefaultsOfASmallPart) {
  const std::string part = named_part(*state, R"([{"id": "f1", "type": "box", "size": [40, 30, 20]}])", "Bracket");
  // The date is taken before and after the call, so a run that passes midnight UTC still finds the
  // title block's date among the two.
  const std::string before = today_utc_date();
  // The spaces around the id are dropped before the source is looked up.
  const auto got = new_drawing_document(*state, request("  " + part + " "));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  const std::string after = today_utc_date();
  const auto& doc = got->document;
  EXPECT_EQ(doc.name, "Bracket drawing");
  EXPECT_EQ(doc.schema, "lumovessa.drawing/1");
  // The drawing records the path of the part, not its model id. The part is already open, so no
  // file has to exist there.
  EXPECT_EQ(doc.source.model, "/nonexistent/p.lvcad");
  EXPECT_FALSE(doc.source.kind.has_value());
  EXPECT_EQ(doc.title_block.title, "Bracket");
  EXPECT_EQ(doc.title_block.revision, "A");
  EXPECT_TRUE(doc.title_block.date == before || doc.title_block.date == after) << doc.title_block.date;
  EXPECT_EQ(doc.title_block.date.size(), 10u);
  ASSERT_EQ(doc.views.size(), 4u);
  const std::vector<std::pair<std::string, O>> views{{"v1", O::Front}, {"v2", O::Top}, {"v3", O::Right}, {"v4", O::Iso}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(doc.views[i].id, views[i].first);
    EXPECT_EQ(doc.views[i].orientation, views[i].second);
    EXPECT_TRUE(doc.views[i].position.has_value());
  }
  // Fits A4 at 1:1.
  EXPECT_EQ(doc.sheet.size, PaperSize::A4);
  EXPECT_EQ(doc.sheet.scale, 1.0);
  // A plain box: two overall sizes in the front, the depth in the top view.
  ASSERT_EQ(doc.dimensions.size(), 3u);
  EXPECT_EQ(doc.dimensions[0].id, "d1");
  EXPECT_EQ(doc.dimensions[0].value, 40.0);
  EXPECT_EQ(doc.dimensions[1].value, 20.0);
  // The front view already gives 40 and 20, so the top view adds only the 30 that is missing and
  // does not repeat the width.
  EXPECT_EQ(doc.dimensions[2].view, "v2");
  EXPECT_EQ(doc.dimensions[2].value, 30.0);
  // The text after << is built only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(got->warnings.empty()) << got->warnings.front();
  EXPECT_EQ(got->revision, 1u);
  EXPECT_TRUE(got->dirty);
  EXPECT_EQ(got->source_model_id, part);

  // Registered: the state get_drawing gives is the same.
  const auto again = get_drawing_state(*state, got->model_id);
  ASSERT_TRUE(again.has_value());
  // Compares the whole state, so reading the registered drawing again must give the same views,
  // measured values and warnings.
  EXPECT_EQ(*again, *got);
}

TEST_F(NewDrawing, PaperFollowsTheScale) {
  const std::string big = named_part(*state, R"([{"id": "f1", "type": "box", "size": [200, 100, 50]}])", "Big");
  const std::string small = named_part(*state, R"([{"id": "f1", "type": "box", "size": [40, 30, 20]}])", "Small");
  struct Case {
    std::string source;
    std::string_view sheet;
    PaperSize size;
    std::optional<double> scale;
  };
  // A requested scale decides the paper without regard to fit: 0.5 gives A3 even for the small
  // part, and 2 stays on A4 for the big one. A requested size is kept, and the layout only finds a
  // scale for it.
  const Case cases[] = {
      {big, "", PaperSize::A3, std::nullopt},      // needs 1:2 on A4
      {small, R"({"scale": 0.5})", PaperSize::A3, 0.5},
      {big, R"({"scale": 2})", PaperSize::A4, 2.0},  // whether or not the views fit
      {big, R"({"size": "A2"})", PaperSize::A2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " " << c.sheet);
    NewDrawingRequest r = request(c.source);
    if (!c.sheet.empty()) r.sheet = parse_json(c.sheet);
    const auto got = new_drawing_document(*state, r);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->document.sheet.size, c.size);
    // A case without a scale leaves its value open, but the check below still demands that the
    // layout has set one.
    if (c.scale) {
      EXPECT_EQ(got->document.sheet.scale, c.scale);
    }
    ASSERT_TRUE(got->document.sheet.scale.has_value());
  }
  // With no views there is nothing to lay out, so the sheet is A3 and the scale stays unset.
  const auto none = new_drawing_document(*state, request(small, "[]"));
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_TRUE(none->document.views.empty());
  EXPECT_EQ(none->document.sheet.size, PaperSize::A3);
  EXPECT_FALSE(none->document.sheet.scale.has_value());
}

TEST_F(NewDrawing, RequestedViewsNamesAndOptions) {
  const std::string part = named_part(*state, R"([{"id": "f1", "type": "box", "size": [40, 30, 20]}])", "Bracket");
  // View names are trimmed and matched without regard to case, and isometric is another name for
  // iso.
  const auto mixed = new_drawing_document(*state, request(part, R"([" Front ", "ISOMETRIC"])"));
  ASSERT_TRUE(mixed.has_value()) << mixed.error().message;
  ASSERT_EQ(mixed->document.views.size(), 2u);
  EXPECT_EQ(mixed->document.views[0].id, "v1");
  EXPECT_EQ(mixed->document.views[0].orientation, O::Front);
  EXPECT_EQ(mixed->document.views[1].id, "v2");
  EXPECT_EQ(mixed->document.views[1].orientation, O::Iso);

  // An id given in the request is kept. Here v2 is taken by the object, so the named view gets v1,
  // the lowest free id, although it is second in the list.
  const auto given = new_drawing_document(
      *state, request(part, R"([{"id": "v2", "type": "standard", "orientation": "top"}, "front"])"));
  ASSERT_TRUE(given.has_value()) << given.error().message;
  EXPECT_EQ(given->document.views[1].id, "v1");
  EXPECT_EQ(given->document.views[1].orientation, O::Front);

  NewDrawingRequest options = request(part);
  options.name = " Spaced ";
  options.auto_dimension = false;
  // The patch replaces only the fields it names, so the title still comes from the part.
  options.title_block = parse_json(R"({"author": "K. Ito", "revision": "C"})");
  const auto plain = new_drawing_document(*state, options);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  // A name with visible text is used exactly as given, outer spaces included. One of white space
  // alone, tried below, counts as missing and gives the default.
  EXPECT_EQ(plain->document.name, " Spaced ");
  EXPECT_TRUE(plain->document.dimensions.empty());
  EXPECT_EQ(plain->document.title_block.author, "K. Ito");
  EXPECT_EQ(plain->document.title_block.revision, "C");
  EXPECT_EQ(plain->document.title_block.title, "Bracket");

  options.name = " \t";
  const auto blank = new_drawing_document(*state, options);
  ASSERT_TRUE(blank.has_value());
  EXPECT_EQ(blank->document.name, "Bracket drawing");
}

TEST_F(NewDrawing, TitleBlockMaterial) {
  // The source part's material fills the cell unless the request's title
  // block sets it (an empty text included); a part without one leaves it empty.
  struct Case {
    std::string_view material;     // the part's, JSON; empty for none
    std::string_view title_block;  // the request's patch; empty for none
    std::string expected;
  };
  const Case cases[] = {
      {R"("Steel AISI 1018")", "", "Steel AISI 1018"},
      {R"("aluminium 6061-t6")", "", "Aluminium 6061-T6"},  // a library reference by another spelling
      {R"({"name": "Cast iron EN-GJL-250", "density": 7.2})", "", "Cast iron EN-GJL-250"},
      {"", "", ""},
      {R"("Steel AISI 1018")", R"({"material": "S355"})", "S355"},
      {R"("Steel AISI 1018")", R"({"material": ""})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.material << " " << c.title_block);
    auto doc = part_with(R"([{"id": "f1", "type": "box", "size": [40, 30, 20]}])");
    // The material is set on the document before the part is opened, since the drawing takes it
    // from the open part.
    if (!c.material.empty()) doc.material = part::read_material_spec(parse_json(c.material)).value();
    const std::string part = open_part(*state, std::move(doc));
    NewDrawingRequest r = request(part);
    if (!c.title_block.empty()) r.title_block = parse_json(c.title_block);
    const auto got = new_drawing_document(*state, r);
    ASSERT_TRUE(got.has_value()) << got.error().message;
    EXPECT_EQ(got->document.title_block.material, c.expected);
  }
}

TEST_F(NewDrawing, Refusals) {
  const std::string part = named_part(*state, R"([{"id": "f1", "type": "box", "size": [40, 30, 20]}])", "Bracket");
  // A real drawing is needed because its id is one of the refused sources.
  const auto drawing = new_drawing_document(*state, request(part));
  ASSERT_TRUE(drawing.has_value());
  const std::string drawing_id = drawing->model_id;
  struct Case {
    std::string source;
    std::string_view views;
    std::string_view sheet;
    std::string_view title_block;
    ErrorKind kind;
    std::string message;  // the whole message, or its start when it ends in ": "
    std::optional<std::string> hint;
  };
  // A source that is not an open model is treated as a path and judged by its ending first. So
  // m999, which has none, gives an empty ending in the message, and the .txt path is refused
  // without a word on whether the file exists.
  const std::string not_drawn = "drawings are made from parts (.lvcad), assemblies (.lvasm) or STEP files, not ";
  // The ending is matched without regard to case: .LVCAD passes, and the call fails later on the
  // missing file. The index in a message about views starts at 0.
  const Case cases[] = {
      {" \t", "", "", "", ErrorKind::BadRequest,
       "missing 'source' (a part, assembly or STEP model id, or a file path)", std::nullopt},
      {drawing_id, "", "", "", ErrorKind::BadRequest,
       "model '" + drawing_id + "' is a drawing; draw its source model instead", std::nullopt},
      {"/tmp/notes.txt", "", "", "", ErrorKind::Unsupported, not_drawn + ".txt files",
       "open or create a Lumovessa part or assembly"},
      {"m999", "", "", "", ErrorKind::Unsupported, not_drawn + ". files", "open or create a Lumovessa part or assembly"},
      {"/nonexistent/gone.LVCAD", "", "", "", ErrorKind::NotFound,
       "no open model '/nonexistent/gone.LVCAD' and no file at /nonexistent/gone.LVCAD",
       "pass the modelId of an open part / assembly / STEP model, or a file path"},
      {part, R"({"front": 1})", "", "", ErrorKind::BadRequest,
       "'views' must be an array of view names or view objects", std::nullopt},
      {part, R"(["front", "side"])", "", "", ErrorKind::BadRequest,
       "views[1]: unknown view 'side' (front, back, left, right, top, bottom, iso)", std::nullopt},
      {part, R"([7])", "", "", ErrorKind::BadRequest, "invalid views[0]: ", std::nullopt},
      {part, R"([{"id": "v1", "orientation": "top"}, {"id": "v1", "orientation": "front"}])", "", "",
       ErrorKind::BadRequest, "", std::nullopt},
      {part, "", R"({"size": "B7"})", "", ErrorKind::BadRequest, "sheet: ", std::nullopt},
      {part, "", "", R"({"title": 5})", ErrorKind::BadRequest, "titleBlock: ", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.source << " " << c.views << c.sheet << c.title_block);
    NewDrawingRequest r = request(c.source, c.views);
    if (!c.sheet.empty()) r.sheet = parse_json(c.sheet);
    if (!c.title_block.empty()) r.title_block = parse_json(c.title_block);
    const auto got = new_drawing_document(*state, r);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().kind, c.kind);
    // A message ending in a colon and a space is only the start, as a more detailed text follows
    // it. An empty one accepts any text, used for the duplicate view id, and any other must match
    // in full.
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(got.error().message.starts_with(c.message)) << got.error().message;
    } else if (!c.message.empty()) {
      EXPECT_EQ(got.error().message, c.message);
    }
    EXPECT_EQ(got.error().hint, c.hint);
  }
  // Nothing was registered by the refusals.
  EXPECT_EQ(list_model_summaries(state->registry).size(), 2u);
}

TEST_F(NewDrawing, AutomaticDimensionsOfHoles) {
  struct Case {
    std::string name;
    std::string cuts;
    std::vector<DimensionKind> kinds;
    std::vector<std::string> texts;
  };
  // Overall width and height come first, then one diameter for all equal holes, then their
  // locations. Four holes on a grid need four locations and not eight, as they share the x values
  // 20 and 80 and the y values 15 and 35. With five holes the locations are left out and only the
  // diameter with its count remains.
  const Case cases[] = {
      {"one through hole", cylinder_cut(2, 30, 25, 5, 20),
       {DimensionKind::Horizontal, DimensionKind::Vertical, DimensionKind::Diameter, DimensionKind::Horizontal,
        DimensionKind::Vertical},
       {"", "", "<> THRU", "", ""}},
      {"four blind holes",
       cylinder_cut(2, 20, 15, 3, 12.5) + cylinder_cut(3, 80, 15, 3, 12.5) + cylinder_cut(4, 20, 35, 3, 12.5) +
           cylinder_cut(5, 80, 35, 3, 12.5),
       {DimensionKind::Horizontal, DimensionKind::Vertical, DimensionKind::Diameter, DimensionKind::Horizontal,
        DimensionKind::Vertical, DimensionKind::Horizontal, DimensionKind::Vertical},
       {"", "", "4X <> DEPTH 12.5", "", "", "", ""}},
      {"five holes",
       cylinder_cut(2, 10, 25, 2, 20) + cylinder_cut(3, 30, 25, 2, 20) + cylinder_cut(4, 50, 25, 2, 20) +
           cylinder_cut(5, 70, 25, 2, 20) + cylinder_cut(6, 90, 25, 2, 20),
       {DimensionKind::Horizontal, DimensionKind::Vertical, DimensionKind::Diameter},
       {"", "", "5X <> THRU"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string part = named_part(*state, plate_with(c.cuts), "Plate");
    // Only the top view is asked for, since the holes run along z and show as circles there.
    const auto got = new_drawing_document(*state, request(part, R"(["top"])"));
    ASSERT_TRUE(got.has_value()) << got.error().message;
    std::vector<DimensionKind> kinds;
    for (const auto& d : got->document.dimensions) kinds.push_back(d.kind);
    EXPECT_EQ(kinds, c.kinds);
    EXPECT_EQ(texts(got->document.dimensions), c.texts);
    for (const auto& d : got->document.dimensions) EXPECT_TRUE(d.value.has_value()) << d.id;
    EXPECT_TRUE(got->warnings.empty()) << got->warnings.front();
    // Only the case of the single hole has five dimensions. The hole lies at (30, 25) with radius
    // 5, so after the plate's 100 and 50 come the diameter 10 and the distances 30 and 25 from the
    // plate's corner at the origin.
    if (c.kinds.size() == 5) {
      EXPECT_EQ(got->document.dimensions[0].value, 100.0);
      EXPECT_EQ(got->document.dimensions[1].value, 50.0);
      EXPECT_NEAR(*got->document.dimensions[2].value, 10.0, 1e-6);
      EXPECT_NEAR(*got->document.dimensions[3].value, 30.0, 1e-6);
      EXPECT_NEAR(*got->document.dimensions[4].value, 25.0, 1e-6);
    }
  }

  // A modelled hole gets one callout in place of the diameters of its two
  // circles (hole and counterbore).
  const std::string drilled = named_part(
      *state,
      plate_with(R"(, {"id": "h1", "type": "hole", "plane": {"base": "XY", "offset": 20}, "points": [[30, 25]],
                 "size": "M6", "through": true, "counterbore": {}})"),
      "Drilled");
  const auto got = new_drawing_document(*state, request(drilled, R"(["top"])"));
  ASSERT_TRUE(got.has_value()) << got.error().message;
  std::vector<DimensionKind> kinds;
  for (const auto& d : got->document.dimensions) kinds.push_back(d.kind);
  // Width and height, then the two locations of the hole, with no diameter in between.
  EXPECT_EQ(kinds, (std::vector<DimensionKind>{DimensionKind::Horizontal, DimensionKind::Vertical,
                                               DimensionKind::Horizontal, DimensionKind::Vertical}));
  ASSERT_EQ(got->document.annotations.size(), 1u);
  EXPECT_EQ(got->document.annotations[0].id, "n1");
  EXPECT_EQ(got->document.annotations[0].type, AnnotationKind::HoleCallout);
  // The top view is the only one in the request and so has the id v1, not v2 as in a default
  // drawing.
  EXPECT_EQ(got->document.annotations[0].view, "v1");
  EXPECT_TRUE(got->warnings.empty()) << got->warnings.front();
}

TEST_F(NewDrawing, AutomaticContentAsOperations) {
  const std::string part = named_part(*state, plate_with(cylinder_cut(2, 30, 25, 5, 20)), "Plate");
  NewDrawingRequest r = request(part);
  // Starts without dimensions, so those seen later all come from the operations.
  r.auto_dimension = false;
  const auto made = new_drawing_document(*state, r);
  ASSERT_TRUE(made.has_value()) << made.error().message;
  const std::string id = made->model_id;
  std::vector<json::JsonValue> batch{parse_json(R"({"op": "auto_balloon"})")};
  const auto balloons = apply_drawing_transaction(*state, id, batch, false);
  ASSERT_FALSE(balloons.has_value());
  EXPECT_EQ(balloons.error().message, "op 0: balloons need an assembly drawing");
  EXPECT_EQ(balloons.error().op_index, 0u);

  batch = {parse_json(R"({"op": "auto_dimension", "views": ["v9"]})")};
  const auto missing = apply_drawing_transaction(*state, id, batch, false);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message, "op 0: auto_dimension: no view 'v9'");

  // Exploded, detail and section views get no automatic dimensions.
  batch = {parse_json(R"({"op": "add_view", "view": {"id": "v7", "type": "standard", "orientation": "front",
                        "explode": 1.5, "position": [60, 60]}})"),
           parse_json(R"({"op": "add_view", "view": {"id": "v8", "type": "detail", "parent": "v2", "center": [30, 25],
                        "radius": 10, "position": [350, 60]}})"),
           parse_json(R"({"op": "auto_dimension", "views": ["v7", "v8"]})")};
  // A dry run, so v7 and v8 do not stay in the drawing and the batches below work on the default
  // four views. Within the batch, auto_dimension does find the two views added just before it.
  const auto none = apply_drawing_transaction(*state, id, batch, true);
  ASSERT_TRUE(none.has_value()) << none.error().message;
  EXPECT_TRUE(none->state.document.dimensions.empty());

  batch = {parse_json(R"({"op": "auto_dimension", "views": []})")};
  const auto nothing = apply_drawing_transaction(*state, id, batch, false);
  ASSERT_TRUE(nothing.has_value());
  // An empty list selects no view; the batch succeeds but changes nothing and so is not committed.
  EXPECT_FALSE(nothing->committed);

  // Keeps the document's order, so the checks also show where new dimensions are put.
  const auto ids_and_views = [](const drawing::sheet::DrawingOpResult& r) {
    std::vector<std::string> out;
    for (const auto& d : r.state.document.dimensions) out.push_back(d.id + "@" + d.view);
    return out;
  };
  batch = {parse_json(R"({"op": "auto_dimension", "views": ["v2"]})")};
  const auto top = apply_drawing_transaction(*state, id, batch, false);
  ASSERT_TRUE(top.has_value()) << top.error().message;
  EXPECT_TRUE(top->committed);
  // The five are overall width and height, the diameter and the two locations of the one hole.
  EXPECT_EQ(ids_and_views(*top), (std::vector<std::string>{"d1@v2", "d2@v2", "d3@v2", "d4@v2", "d5@v2"}));

  // The top view's width covers the front's; new ids take the free ones.
  batch = {parse_json(R"({"op": "remove_dimension", "id": "d2"})"),
           parse_json(R"({"op": "auto_dimension", "views": ["v1"]})")};
  const auto front = apply_drawing_transaction(*state, id, batch, false);
  ASSERT_TRUE(front.has_value()) << front.error().message;
  // The batch frees d2 first. The front view then needs only its height, as the width of 100 is
  // still held by the top view, so one dimension is added; it takes d2 and goes to the end of the
  // list.
  EXPECT_EQ(ids_and_views(*front), (std::vector<std::string>{"d1@v2", "d3@v2", "d4@v2", "d5@v2", "d2@v1"}));

  // Replace on the top view rebuilds only its dimensions.
  batch = {parse_json(R"({"op": "auto_dimension", "views": ["v2"], "replace": true})")};
  const auto replaced = apply_drawing_transaction(*state, id, batch, false);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().message;
  // Four dimensions of the top view go and five come back, since the one removed as d2 in the
  // batch before is made again. The front view now owns d2, so the new ones take d1, d3, d4, d5
  // and then d6.
  EXPECT_EQ(ids_and_views(*replaced),
            (std::vector<std::string>{"d2@v1", "d1@v2", "d3@v2", "d4@v2", "d5@v2", "d6@v2"}));
  for (const auto& d : replaced->state.document.dimensions) EXPECT_TRUE(d.value.has_value()) << d.id;
}

TEST_F(NewDrawing, ExportedAndReadBack) {
  const std::string part = named_part(*state, plate_with(cylinder_cut(2, 30, 25, 5, 20)), "Bracket");
  const auto made = new_drawing_document(*state, request(part));
  ASSERT_TRUE(made.has_value()) << made.error().message;
  test_support::TempFolder dir{"new-drawing"};
  const std::string pdf = (dir.path / "bracket.pdf").string();
  const auto written = export_drawing_sheets(*state, made->model_id, pdf, drawing::DrawingExportFormat::Pdf, std::nullopt);
  ASSERT_TRUE(written.has_value()) << written.error().message;
  // The labels are read back with pdftotext, so the PDF must hold them as characters and not as
  // outlines, and the tool has to be installed on the machine.
  const auto text = run("pdftotext -enc UTF-8 " + pdf + " -");
  ASSERT_EQ(text.status, 0) << text.out;
  for (const char* t : {"Bracket", "THRU", "100", "50"}) EXPECT_NE(text.out.find(t), std::string::npos) << t;
  const std::string svg = (dir.path / "bracket.svg").string();
  ASSERT_TRUE(export_drawing_sheets(*state, made->model_id, svg, drawing::DrawingExportFormat::Svg, std::nullopt));
  // With --noout xmllint prints no document, and status 0 means that the SVG is well-formed XML.
  EXPECT_EQ(run("xmllint --noout " + svg).status, 0);
  // Only when the variable is set are the pages also drawn as PNG files, at 60 dots per inch, with
  // the variable's value as their folder.
  if (const char* keep = std::getenv("LV_DRAWING_KEEP_FILES")) {
    EXPECT_EQ(run("pdftoppm -r 60 -png " + pdf + " " + (std::filesystem::path(keep) / "new-drawing").string()).status, 0);
  }
}

}  // namespace
}  // namespace lv::document
