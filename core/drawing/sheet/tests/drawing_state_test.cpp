/*
 * Compares the JSON texts of drawing replies with hand-written literals, character for character,
 * so a change in member order, number form or null handling shows up as a failed test. The helper
 * full_state builds one state with its optional members filled in, which serves both the long
 * literal and the member-name check. Small helpers run a writer into a fresh string; the nested
 * document is spliced in from its own writer, so the long literal covers its place and not its
 * content. The last test ties that compact document text to the file serializer and the parser.
 */
#include "core/drawing/sheet/drawing_state.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "lv_test_json.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::drawing::sheet {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The writer function comes in as an argument, so one helper serves documents, edges, view
// geometries and bill rows, whose writers share the order JsonWriter first, record second.
std::string written(const auto& record, auto write) {
  std::string out;
  json::JsonWriter w(out);
  write(w, record);
  return out;
}

std::string document_text(const DrawingDocument& doc) { return written(doc, write_drawing_document); }

// An assembly drawing with every optional member present.
DrawingState full_state() {
  // Model id and revision differ from the source's "m1" and 4 set further down, so a writer that
  // mixed up the two pairs would fail the comparison.
  DrawingState s{.model_id = "m3", .revision = 7, .dirty = true};
  s.document.views.push_back({.id = "v1"});
  SheetLayout sheet{.id = "s1", .width = 420, .height = 297};
  // No layer is given here, yet the expected text says "layer":"visible", so this item also pins
  // the default layer.
  sheet.items.push_back({.view = "v1", .ref = "b0:e1", .shape = SheetLine{{10, 20}, {30, 20}}});
  sheet.views.push_back({.id = "v1", .min = {10, 20}, .max = {30, 40}, .position = {20, 30}, .scale = 0.5});
  s.sheets.push_back(std::move(sheet));
  ViewGeometry view{.id = "v1", .min = {-10, -5}, .max = {10, 5}};
  view.edges.push_back({.id = "b0:e1", .a = {-10, -5}, .b = {10, -5}, .visible = true, .drawn = true, .depth = 2.5});
  // Start and end are the same point, as for a closed circle. The edge's NaN depth must come out
  // as null while the hole's own depth stays 20.0, which keeps the two depth members apart.
  // Visible is left unset and must still be written, as false.
  view.edges.push_back({.id = "b0:e4",
                        .shape = EdgeShape::Circle,
                        .a = {3, 0},
                        .b = {3, 0},
                        .center = Point2{0, 0},
                        .radius = 3,
                        .drawn = true,
                        .depth = kNaN,
                        .hole = HoleInfo{6, true, 20}});
  // The edge member repeats the id of the circle edge above, the link from a circle back to its
  // edge.
  view.circles.push_back({.axis_along_view = true,
                          .center = {0, 0},
                          .a = {3, 0},
                          .b = {-3, 0},
                          .radius = 3,
                          .hole = true,
                          .thru = true,
                          .depth = 20,
                          .edge = "b0:e4",
                          .full = true});
  // Leaves edge unset, so the key must vanish from the expected text, whereas the flags and the
  // depth are still written with their defaults false and 0.0.
  view.circles.push_back({.center = {1, 1}, .a = {0, 1}, .b = {2, 1}, .radius = 1});
  s.views.push_back(std::move(view));
  s.source_model_id = "m1";
  s.source_revision = 4;
  s.source_kind = SourceKind::Assembly;
  s.bom.push_back({.item = "1", .name = "Bracket", .quantity = 2, .components = {"c1", "c2"}});
  s.warnings.push_back("dimension 'd3' lost its edge");
  return s;
}

TEST(DrawingState, EveryMemberInOrder) {
  const DrawingState state = full_state();
  // Member order is part of the comparison. Doubles with whole values keep a decimal (420.0),
  // while integer members such as revision and quantity do not.
  const std::string expected =
      R"({"modelId":"m3","revision":7,"dirty":true,"document":)" + document_text(state.document) +
      R"(,"sheets":[{"id":"s1","index":0,"width":420.0,"height":297.0,)"
      R"("items":[{"k":"line","a":[10.0,20.0],"b":[30.0,20.0],"layer":"visible","view":"v1","ref":"b0:e1"}],)"
      R"("views":[{"id":"v1","min":[10.0,20.0],"max":[30.0,40.0],"position":[20.0,30.0],"anchor":[0.0,0.0],)"
      R"("scale":0.5,"label":null}],"dimensions":[],"warnings":[]}],)"
      R"("views":[{"id":"v1","bbox":{"min":[-10.0,-5.0],"max":[10.0,5.0]},"edges":[)"
      R"({"id":"b0:e1","shape":"line","a":[-10.0,-5.0],"b":[10.0,-5.0],"visible":true,"drawn":true,"depth":2.5},)"
      R"({"id":"b0:e4","shape":"circle","a":[3.0,0.0],"b":[3.0,0.0],"center":[0.0,0.0],"radius":3.0,)"
      R"("visible":false,"drawn":true,"depth":null,"hole":{"diameter":6.0,"thru":true,"depth":20.0}}],)"
      R"("circles":[{"axisAlongView":true,"center":[0.0,0.0],"a":[3.0,0.0],"b":[-3.0,0.0],"radius":3.0,)"
      R"("hole":true,"thru":true,"depth":20.0,"edge":"b0:e4","full":true},)"
      R"({"axisAlongView":false,"center":[1.0,1.0],"a":[0.0,1.0],"b":[2.0,1.0],"radius":1.0,)"
      R"("hole":false,"thru":false,"depth":0.0,"full":false}]}],)"
      R"("sourceModelId":"m1","sourceRevision":4,"sourceKind":"assembly",)"
      R"("bom":[{"item":"1","name":"Bracket","quantity":2,"components":["c1","c2"]}],)"
      R"("warnings":["dimension 'd3' lost its edge"]})";
  EXPECT_EQ(drawing_change_value(state), expected);
  // Parses the literal itself: a typing slip copied from wrong writer output would satisfy the
  // comparison above but not the JSON reader.
  EXPECT_TRUE(json::read_raw_json_value(expected).has_value());

  // An operation result carries the state's members at its top level instead of nesting them. The
  // expected text is therefore the state's text without its closing brace, followed by three more
  // members and a new brace.
  const DrawingOpResult result{.state = state, .applied = 3, .committed = true};
  EXPECT_EQ(drawing_op_result_value(result),
            expected.substr(0, expected.size() - 1) + R"(,"applied":3,"committed":true,"dryRun":false})");
}

TEST(DrawingState, OmittedMembers) {
  struct Case {
    const char* name;
    DrawingState state;
    std::vector<std::string> members;
  };
  // Sets a source kind but no source id, revision or bill rows. The kind is still written, the
  // other three keys are left out, and the empty warnings list stays as [].
  DrawingState no_source{.model_id = "m2", .source_kind = SourceKind::Step};
  const Case cases[] = {
      {"no source id, revision, bill of materials or warnings",
       no_source,
       {"modelId", "revision", "dirty", "document", "sheets", "views", "sourceKind", "warnings"}},
      {"everything", full_state(),
       {"modelId", "revision", "dirty", "document", "sheets", "views", "sourceModelId", "sourceRevision",
        "sourceKind", "bom", "warnings"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lv_json_member_names(drawing_change_value(c.state)), c.members);
  }
  // The name check above cannot see values, so the tail of the text is compared as well.
  const auto text = drawing_change_value(no_source);
  EXPECT_TRUE(text.ends_with(R"("sheets":[],"views":[],"sourceKind":"step","warnings":[]})")) << text;

  auto result = drawing_op_result_value({.state = no_source, .dry_run = true});
  EXPECT_TRUE(result.ends_with(R"("warnings":[],"applied":0,"committed":false,"dryRun":true})")) << result;
}

TEST(DrawingState, EdgesAndCirclesWithoutOptionalMembers) {
  struct Case { ViewEdge edge; const char* json; };
  // An unset optional loses its key, but a set one that is not finite keeps it: the arc's radius
  // of minus infinity gives "radius":null, while the point has no radius key. The same null
  // replaces a single coordinate, as in [null,0.0], or a hole's NaN diameter.
  const Case edges[] = {
      {{.id = "b1:s2", .shape = EdgeShape::Point, .a = {1, 2}, .b = {1, 2}},
       R"({"id":"b1:s2","shape":"point","a":[1.0,2.0],"b":[1.0,2.0],"visible":false,"drawn":false,"depth":0.0})"},
      {{.id = "e", .shape = EdgeShape::Arc, .a = {kInf, 0}, .radius = -kInf, .visible = true, .depth = -1},
       R"({"id":"e","shape":"arc","a":[null,0.0],"b":[0.0,0.0],"radius":null,"visible":true,"drawn":false,)"
       R"("depth":-1.0})"},
      {{.id = "c", .shape = EdgeShape::Curve, .hole = HoleInfo{kNaN, false, 0.5}},
       R"({"id":"c","shape":"curve","a":[0.0,0.0],"b":[0.0,0.0],"visible":false,"drawn":false,"depth":0.0,)"
       R"("hole":{"diameter":null,"thru":false,"depth":0.5}})"},
  };
  for (const auto& c : edges) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(written(c.edge, write_view_edge), c.json);
  }
  // A view with nothing projected keeps its empty bounds, written null.
  EXPECT_EQ(written(ViewGeometry{.id = "v", .min = {kInf, kInf}, .max = {-kInf, -kInf}}, write_view_geometry),
            R"({"id":"v","bbox":{"min":[null,null],"max":[null,null]},"edges":[],"circles":[]})");
  // Quotes in a name must be escaped, and a row without quantity or components still writes 0 and
  // [].
  EXPECT_EQ(written(BomRow{.item = "2", .name = "Pin \"A\""}, write_bom_row),
            R"({"item":"2","name":"Pin \"A\"","quantity":0,"components":[]})");
}

// Drops the white space between the tokens of a JSON text.
std::string without_layout(std::string_view text) {
  // The flag in_string keeps blanks inside names; outside strings just spaces and newlines are
  // dropped, so a tab would remain and fail the comparison.
  std::string out;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out += c;
      // Copies the escaped character together with its backslash. Otherwise the \" in "rev \"B"
      // would look like the end of the string, and the blanks after it would be handled the wrong
      // way round.
      if (c == '\\') {
        out += text[++i];
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
      out += c;
    } else if (c != ' ' && c != '\n') {
      out += c;
    }
  }
  return out;
}

TEST(DrawingState, DocumentIsTheFilesDocumentCompact) {
  DrawingDocument doc;
  // The blanks, colon and quotes in the name exercise both the string state and the escape branch
  // of without_layout.
  doc.name = "Gear housing: \"rev B\"";
  doc.views.push_back({.id = "v1"});
  doc.sheets.push_back({.id = "s1"});
  doc.source.kind = SourceKind::Step;
  const auto file = serialize_drawing_file(doc);
  ASSERT_TRUE(file.has_value()) << file.error();
  const auto compact = document_text(doc);
  EXPECT_EQ(without_layout(*file), compact);
  // The compact form must also read back to an equal document, so dropping the layout loses no
  // data.
  const auto back = parse_drawing_document(compact);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, doc);

  // The file refuses a point that is not finite; the reply writes it null.
  doc.views[0].position = Point2{kNaN, 0};
  EXPECT_FALSE(serialize_drawing_file(doc).has_value());
  // Just x is NaN, so y must survive next to the null. The document is written again because the
  // position changed after compact was made.
  EXPECT_NE(document_text(doc).find(R"("position":[null,0.0])"), std::string::npos) << document_text(doc);
}

}  // namespace
}  // namespace lv::drawing::sheet
