/*
 * Tests a whole drawing document: parsing it, choosing and checking its schema label, and saving
 * it. Parsing fills in defaults for what the text leaves out and reports errors with a position.
 * The schema a file needs is worked out from the document's content, not from the label it
 * carries. One large sample, built by a helper, is saved and parsed again to show that nothing is
 * lost, and copies of it are spoiled with NaN and infinity to show which numbers stop a save and
 * which become null.
 */
#include "core/drawing/document.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "kernel/core/math_constants.hpp"
#include "kernel/json/tests/record_support.hpp"

namespace lv::drawing {
namespace {

using namespace json::testing_support;

// Reduces a parse to "ok" or the bare message. The line and column are not part of it, so tests of
// positions use json_error_text instead.
std::string read_outcome(std::string_view text) { return outcome(parse_drawing_document(text)); }

TEST(DrawingDocument, SmallestDocument) {
  // `source` with its `model` is the one thing a document must supply; the expectations below fix
  // the defaults for the rest.
  const auto doc = parse_drawing_document(R"({"source": {"model": "bracket"}})");
  ASSERT_TRUE(doc) << json_error_text(doc.error());
  EXPECT_EQ(doc->name, "Drawing");
  EXPECT_EQ(doc->schema, "lumovessa.drawing/1");
  EXPECT_EQ(doc->sheet, SheetDef{});
  EXPECT_EQ(doc->sheet.size, PaperSize::A3);
  EXPECT_EQ(doc->title_block, TitleBlock{});
  EXPECT_TRUE(doc->views.empty() && doc->dimensions.empty() && doc->annotations.empty() && doc->sheets.empty());
  const auto text = serialize_drawing_file(*doc);
  ASSERT_TRUE(text);
  // The saved text is indented by two spaces and has no newline at the end. Empty `views`,
  // `dimensions` and `annotations` are still written, but an empty `sheets` list is left out, as
  // are unset members such as the sheet's `scale`, the title block's `company` and the source's
  // `kind`. Leaving out `sheets` fits the label, since any entry there would call for schema 2.
  EXPECT_EQ(*text,
            "{\n"
            "  \"schema\": \"lumovessa.drawing/1\",\n"
            "  \"name\": \"Drawing\",\n"
            "  \"sheet\": {\n"
            "    \"size\": \"A3\",\n"
            "    \"orientation\": \"landscape\",\n"
            "    \"projection\": \"first-angle\"\n"
            "  },\n"
            "  \"titleBlock\": {\n"
            "    \"title\": \"\",\n"
            "    \"partNumber\": \"\",\n"
            "    \"material\": \"\",\n"
            "    \"author\": \"\",\n"
            "    \"date\": \"\",\n"
            "    \"revision\": \"\"\n"
            "  },\n"
            "  \"source\": {\n"
            "    \"model\": \"bracket\"\n"
            "  },\n"
            "  \"views\": [],\n"
            "  \"dimensions\": [],\n"
            "  \"annotations\": []\n"
            "}");
}

TEST(DrawingDocument, RootRules) {
  struct Case {
    const char* text;
    const char* outcome;
  };
  // As an array, the document needs its first five elements: `source` is at index 4, hence
  // "invalid length 4" for both `[]` and the four-element row, and a tenth element is trailing.
  // Unlike the records inside it, the root skips unknown members, even repeated ones, so `future`
  // may appear twice while a second `name` is an error. Defaults apply only to absent members:
  // null for `sheet`, `schema` or `views` is refused.
  const Case cases[] = {
      {R"([])", "invalid length 4, expected struct DrawingDocument with 9 elements"},
      {R"(["lumovessa.drawing/1","D",{},{}])", "invalid length 4, expected struct DrawingDocument with 9 elements"},
      {R"(["lumovessa.drawing/1","D",{},{},{"model":"m"}])", "ok"},
      {R"(["lumovessa.drawing/1","D",{},{},{"model":"m"},[],[],[],[],1])", "trailing characters"},
      {R"({})", "missing field `source`"},
      {R"({"source":{"model":"m"},"future":{"anything":[1,{"x":null}]}})", "ok"},
      {R"({"source":{"model":"m"},"name":"a","name":"b"})", "duplicate field `name`"},
      {R"({"source":{"model":"m"},"future":1,"future":2})", "ok"},
      {R"({"source":{"model":"m"},"views":null})", "invalid type: null, expected a sequence"},
      {R"({"source":{"model":"m"},"sheet":null})", "invalid type: null, expected struct SheetDef"},
      {R"({"source":{"model":"m"},"schema":null})", "invalid type: null, expected a string"},
      {R"({"source":null})", "invalid type: null, expected struct Source"},
      {R"({"source":{"model":"m"}} x)", "trailing characters"},
      {"", "EOF while parsing a value"},
      {R"("drawing")", "invalid type: string \"drawing\", expected struct DrawingDocument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read_outcome(c.text), c.outcome);
  }
  const auto dup = parse_drawing_document("{\"source\": {\"model\": \"m\"},\n \"views\": [{\"id\": \"a\", \"id\": \"b\"}]}");
  EXPECT_EQ(json_error_text(dup.error()), "duplicate field `id` at line 2 column 27");
  // The first argument names what was being read and opens the sentence; the parse error with its
  // position is appended unchanged.
  EXPECT_EQ(invalid_drawing_message("the recovery snapshot", dup.error()),
            "the recovery snapshot is not a valid Lumovessa drawing: duplicate field `id` at line 2 column 27");
}

TEST(DrawingDocument, SchemaCheck) {
  // The label has to match exactly: a higher number, a capital letter or a trailing space is
  // enough to be refused.
  for (const char* bad : {"lumovessa.drawing/3", "Lumovessa.drawing/2", "lumovessa.drawing/2 ", ""}) {
    DrawingDocument doc{.schema = bad};
    const auto r = check_drawing_schema(doc);
    ASSERT_FALSE(r) << bad;
    // The error has two parts, a message quoting the label as found and a hint, which is the same
    // for each of these labels.
    EXPECT_EQ(r.error(), (SchemaError{std::string("unsupported drawing schema '") + bad + "'",
                                      "this drawing was made by a newer Lumovessa version"}));
  }
  EXPECT_TRUE(check_drawing_schema(DrawingDocument{.schema = "lumovessa.drawing/2"}));
  // A text without `schema` passes because parsing has already filled in the default label /1.
  EXPECT_TRUE(check_drawing_schema(*parse_drawing_document(R"({"source":{"model":"m"}})")));
}

// Each row makes one change to a document that needs only schema 1, so a failure points at the
// single feature whose check was lost.
TEST(DrawingDocument, RequiredSchema) {
  struct Case {
    const char* what;
    std::function<void(DrawingDocument&)> change;
  };
  // Presence counts, not value: an `explode` of 0.0 or a default Tolerance already asks for /2.
  // The changes index element 0 of the views, dimensions and annotations, so the plain document
  // must keep at least one of each.
  const Case second[] = {
      {"a sheets entry", [](DrawingDocument& d) { d.sheets = {Sheet{.id = "s1"}}; }},
      {"an assembly source", [](DrawingDocument& d) { d.source.kind = SourceKind::Assembly; }},
      {"a STEP source", [](DrawingDocument& d) { d.source.kind = SourceKind::Step; }},
      {"a view's sheet", [](DrawingDocument& d) { d.views[0].sheet = "s1"; }},
      {"a view's explode", [](DrawingDocument& d) { d.views[0].explode = 0.0; }},
      {"a tolerance", [](DrawingDocument& d) { d.dimensions[0].tolerance = Tolerance{}; }},
      {"an axis", [](DrawingDocument& d) { d.dimensions[0].axis = DimensionAxis::X; }},
      {"an ordinate", [](DrawingDocument& d) { d.dimensions[0].kind = DimensionKind::Ordinate; }},
      {"a datum", [](DrawingDocument& d) { d.annotations[0].type = AnnotationKind::Datum; }},
      {"a frame", [](DrawingDocument& d) { d.annotations[0].type = AnnotationKind::FeatureControlFrame; }},
      {"a finish", [](DrawingDocument& d) { d.annotations[0].type = AnnotationKind::SurfaceFinish; }},
      {"a BOM table", [](DrawingDocument& d) { d.annotations[0].type = AnnotationKind::BomTable; }},
      {"a balloon", [](DrawingDocument& d) { d.annotations[0].type = AnnotationKind::Balloon; }},
      {"an annotation's sheet", [](DrawingDocument& d) { d.annotations[0].sheet = "s1"; }},
  };
  // A part drawing of standard, detail and section views, plain dimensions
  // and the four first kinds of annotation.
  DrawingDocument plain{.source = Source{.model = "p.lvcad", .kind = SourceKind::Part}};
  // The detail and section views carry their own members, `radius` and `plane`, to show that these
  // stay within schema 1.
  plain.views = {View{.id = "v1", .orientation = ViewOrientation::Front, .label = "X"},
                 View{.id = "v2", .type = ViewKind::Detail, .parent = "v1", .radius = 5},
                 View{.id = "v3", .type = ViewKind::Section, .parent = "v1", .plane = SectionPlane{}}};
  plain.dimensions = {Dimension{.id = "d1", .view = "v1", .refs = {"b0:e1"}, .text = "<>"}};
  plain.annotations = {Annotation{.id = "n1", .type = AnnotationKind::Note, .text = "t"},
                       Annotation{.id = "n2", .type = AnnotationKind::HoleCallout},
                       Annotation{.id = "n3", .type = AnnotationKind::Centerline},
                       Annotation{.id = "n4", .type = AnnotationKind::CenterMark}};
  // This is the title block's general tolerance text, which does not raise the schema, unlike a
  // tolerance on a dimension.
  plain.title_block.tolerance = "ISO 2768-m";
  // Without this baseline the loop would prove little, as the /2 could come from the plain
  // document itself.
  EXPECT_EQ(required_drawing_schema(plain), "lumovessa.drawing/1");
  for (const Case& c : second) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each row keeps one change from hiding the effect of the next.
    DrawingDocument doc = plain;
    c.change(doc);
    EXPECT_EQ(required_drawing_schema(doc), "lumovessa.drawing/2");
  }
  // A file labelled /1 with a sheets list reads, and saves as /2.
  const auto labelled = parse_drawing_document(
      R"({"schema":"lumovessa.drawing/1","source":{"model":"m"},"sheets":[{"id":"s1"}]})");
  ASSERT_TRUE(labelled);
  // Reading leaves the content as it is and does not object to the old label; the needed schema
  // comes from the `sheets` entry.
  EXPECT_EQ(required_drawing_schema(*labelled), "lumovessa.drawing/2");
}

// A drawing that uses every record, member and word.
DrawingDocument everything() {
  // The j delimiter is needed because the datum "D(L)" contains the characters that would end an
  // ordinary raw string. The mix of forms is deliberate input for the round trip: the sheet's
  // `scale` is the ratio "1:2" while others are numbers, three frames' worth of spellings are
  // reduced to one kind, and several views leave out `type`.
  const auto doc = parse_drawing_document(R"j({
    "schema": "lumovessa.drawing/2", "name": "Bracket drawing",
    "sheet": {"size": "A2", "orientation": "portrait", "scale": "1:2", "projection": "third-angle"},
    "titleBlock": {"title": "Bracket", "partNumber": "B-1", "material": "steel", "author": "a", "date": "2024-05-01",
                   "revision": "C", "company": "Lumovessa", "checked": "b", "tolerance": "ISO 2768-m"},
    "source": {"model": "bracket.lvasm", "kind": "assembly"},
    "views": [
      {"id": "v1", "type": "standard", "orientation": "front", "position": [120, 200], "scale": 0.5,
       "showHidden": false, "showTangent": true, "showCenterlines": false, "label": "FRONT", "sheet": "s1", "explode": 1.5},
      {"id": "v2", "type": "detail", "parent": "v1", "center": [10, -5.5], "radius": 8, "name": "D", "position": [300, 100]},
      {"id": "v3", "type": "section", "parent": "v1", "plane": {"point": [0, 12.25], "direction": "horizontal", "flip": true}},
      {"id": "v4", "orientation": "iso", "sheet": "s2"},
      {"id": "v5", "orientation": "back"}, {"id": "v6", "orientation": "left"}, {"id": "v7", "orientation": "right"},
      {"id": "v8", "orientation": "top"}, {"id": "v9", "orientation": "bottom"}],
    "dimensions": [
      {"id": "d1", "view": "v1", "kind": "linear", "refs": ["b0:e1.start", "b0:e2.end"], "value": 25, "text": "<> TYP",
       "position": [5, 6], "decimals": 1, "tolerance": {"type": "symmetric", "value": 0.1, "decimals": 2}},
      {"id": "d2", "view": "v1", "kind": "horizontal", "refs": ["b0:e3"], "tolerance": {"type": "deviation", "upper": 0.1, "lower": -0.05}},
      {"id": "d3", "view": "v1", "kind": "vertical", "refs": ["b0:e3"], "tolerance": {"type": "limits", "upper": 0.2, "lower": 0}},
      {"id": "d4", "view": "v1", "kind": "radius", "refs": ["b0:e4"], "tolerance": {"type": "fit", "fit": "H7/g6", "show": "class"}},
      {"id": "d5", "view": "v1", "kind": "diameter", "refs": ["b0:e4"], "tolerance": {"type": "fit", "fit": "h6", "show": "deviations"}},
      {"id": "d6", "view": "v1", "kind": "angle", "refs": ["b0:e1", "b0:e2"], "tolerance": {"type": "basic"}},
      {"id": "d7", "view": "v1", "kind": "ordinate", "refs": ["b0:e1", "b0:e2"], "axis": "y", "tolerance": {"type": "reference"}},
      {"id": "d8", "view": "v1", "kind": "ordinate", "refs": ["b0:e1", "b0:e5"], "axis": "x",
       "tolerance": {"type": "fit", "fit": "js9", "show": "limits"}}],
    "annotations": [
      {"id": "n1", "type": "note", "text": "NOTES\nDEBURR", "position": [20, 20], "height": 5, "sheet": "s2"},
      {"id": "n2", "type": "hole_callout", "view": "v1", "refs": ["b0:e9"], "text": "<> DEEP", "position": [1, 2]},
      {"id": "n3", "type": "centerline", "view": "v1", "refs": ["b0:e1", "b0:e2"]},
      {"id": "n4", "type": "center_mark", "view": "v1", "refs": ["b0:e9"]},
      {"id": "n5", "type": "datum", "view": "v1", "refs": ["b0:e1"], "text": "A"},
      {"id": "n6", "type": "fcf", "view": "v1", "refs": ["b0:e2"], "characteristic": "position", "tolerance": 0.05,
       "diameter": true, "modifier": "M", "datums": ["A", "B-C", "D(L)"]},
      {"id": "n7", "type": "geometric_tolerance", "dimension": "d1", "characteristic": "total_runout", "tolerance": 0.1, "datums": ["A"], "position": [50, 60]},
      {"id": "n8", "type": "surface_finish", "view": "v1", "refs": ["b0:e3"], "text": "Ra 1.6", "process": "removal"},
      {"id": "n9", "type": "surface_finish", "view": "v1", "refs": ["b0:e3"], "process": "any"},
      {"id": "n10", "type": "surface_finish", "view": "v1", "refs": ["b0:e3"], "process": "no_removal"},
      {"id": "n11", "type": "bom_table", "position": [400, 580], "structure": "indented",
       "columns": ["item", "name", "quantity", "file", "volume", "mass", "material"], "density": 7.85, "sheet": "s1"},
      {"id": "n12", "type": "bom_table", "structure": "top"}, {"id": "n13", "type": "bom_table", "structure": "flat"},
      {"id": "n14", "type": "balloon", "view": "v1", "refs": ["pin1/b0:e4.center"], "text": "3"}],
    "sheets": [{"id": "s1", "name": "Main"}, {"id": "s2", "size": "A4", "orientation": "landscape", "scale": 2}]
  })j");
  // The ASSERT macros return without a value, so they cannot be used in a function that returns a
  // document; the parse error is printed through EXPECT instead.
  EXPECT_TRUE(doc) << json_error_text(doc.error());
  DrawingDocument d = *doc;
  // The remaining characteristics, one frame each.
  for (std::size_t i = 0; i < Words<GdtCharacteristic>::words.size(); ++i) {
    // The index is cast straight to the enum, which relies on the words table being in enum order
    // from 0. Adding 1 keeps the tolerance above zero: g0 gets 0.01 with modifier L, g1 gets 0.02
    // with M.
    d.annotations.push_back(Annotation{.id = "g" + std::to_string(i),
                                       .type = AnnotationKind::FeatureControlFrame,
                                       .view = "v1",
                                       .refs = {"b0:e1"},
                                       .characteristic = static_cast<GdtCharacteristic>(i),
                                       .tolerance = 0.01 * static_cast<double>(i + 1),
                                       .modifier = i % 2 == 0 ? MaterialModifier::L : MaterialModifier::M});
  }
  return d;
}

// The document is saved, parsed and saved again. Equal structs show that no member was lost, and
// equal texts show that the written form is stable after one pass.
TEST(DrawingDocument, RoundTripOfEveryRecord) {
  const DrawingDocument doc = everything();
  const auto first = serialize_drawing_file(doc);
  ASSERT_TRUE(first) << first.error();
  const auto back = parse_drawing_document(*first);
  ASSERT_TRUE(back) << json_error_text(back.error()) << "\n" << *first;
  EXPECT_EQ(*back, doc);
  const auto second = serialize_drawing_file(*back);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  // The scale given as a ratio text is written as its number.
  EXPECT_NE(first->find("\"scale\": 0.5"), std::string::npos);
  EXPECT_NE(first->find("\"type\": \"feature_control_frame\""), std::string::npos);
  // The quotes are part of the search, so this looks for the short word as a complete JSON string:
  // n6 was read from it but must be saved under the long one.
  EXPECT_EQ(first->find("\"fcf\""), std::string::npos);
  // Each record's value form reads back equal.
  for (const View& v : doc.views) EXPECT_EQ(*view_from_value(encode_view_value(v)), v) << v.id;
  // The value forms have their own encoders and decoders, which the text round trip above does not
  // cover; the id in the failure output tells which record differs.
  for (const Dimension& d : doc.dimensions) EXPECT_EQ(*dimension_from_value(encode_dimension_value(d)), d) << d.id;
  for (const Annotation& a : doc.annotations) {
    EXPECT_EQ(*annotation_from_value(encode_annotation_value(a)), a) << a.id;
  }
  for (const Sheet& s : doc.sheets) EXPECT_EQ(*sheet_from_value(encode_sheet_value(s)), s) << s.id;
  EXPECT_EQ(*sheet_def_from_value(encode_sheet_def_value(doc.sheet)), doc.sheet);
  EXPECT_EQ(*title_block_from_value(encode_title_block_value(doc.title_block)), doc.title_block);
}

// Non-finite numbers follow two rules. One inside a coordinate pair stops the save with an error,
// while a single optional number becomes null, which the readers take as absent.
TEST(DrawingDocument, NonFiniteNumbers) {
  using lv::core::kNaN;
  using lv::core::kInf;
  struct Case {
    std::function<void(DrawingDocument&)> spoil;
    // The path expected in the message. It counts from 0 and ends at the pair, not at the
    // coordinate, so a bad `plane->point.y` in the third view is reported as
    // "views[2].plane.point".
    const char* member;
  };
  // The changes reach through optional members, so the records they index must have them set: v2
  // its position and center, v3 its plane, d1 and n2 their positions.
  const Case refused[] = {
      {[](DrawingDocument& d) { d.views[1].position->y = kNaN; }, "views[1].position"},
      {[](DrawingDocument& d) { d.views[1].center->x = kInf; }, "views[1].center"},
      {[](DrawingDocument& d) { d.views[2].plane->point.y = -kInf; }, "views[2].plane.point"},
      {[](DrawingDocument& d) { d.dimensions[0].position->x = kNaN; }, "dimensions[0].position"},
      {[](DrawingDocument& d) { d.annotations[1].position->y = kNaN; }, "annotations[1].position"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.member);
    // Built anew for each row, so that the document holds one bad number and the message can name
    // only that one.
    DrawingDocument doc = everything();
    c.spoil(doc);
    const auto text = serialize_drawing_file(doc);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(),
              std::string("cannot save the drawing: ") + c.member + " is not a finite number (NaN or infinity)");
  }
  // Single numbers are written null and read back as absent.
  DrawingDocument doc = everything();
  // Each of these three had a real number in the sample (0.5, 25 and 5), so their absence after
  // the round trip comes from the values set here.
  doc.views[0].scale = kNaN;
  doc.dimensions[0].value = kInf;
  doc.annotations[0].height = kNaN;
  const auto text = serialize_drawing_file(doc);
  ASSERT_TRUE(text);
  const auto back = parse_drawing_document(*text);
  ASSERT_TRUE(back) << json_error_text(back.error());
  // The optionals are tested for presence, so a number read back as 0 would also fail.
  EXPECT_FALSE(back->views[0].scale || back->dimensions[0].value || back->annotations[0].height);
}

}  // namespace
}  // namespace lv::drawing
