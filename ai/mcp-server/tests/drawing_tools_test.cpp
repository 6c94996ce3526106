// The drawing tools: the drawing digest and its entries, the scale texts,
// the batch check and the export settlement, and the tools through the
// server handler against a scripted desktop (what each sends, that a
// refusal sends nothing, how replies and failures read).
#include "ai/mcp-server/src/drawing/drawing_tools.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/src/drawing/drawing_digest.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::drawing {
namespace {

using json::JsonArray;
using json::JsonValue;
using test::compact;
using test::parse;
using test::error_text;
using test::result_text;
using test::ServerFixture;

// The op names in the order the refusal lists them. They are written out here, so a renamed, added
// or moved op fails the tests that compare this text.
constexpr std::string_view kOps =
    "add_view, update_view, move_view, remove_view, add_dimension, update_dimension, remove_dimension, "
    "add_annotation, update_annotation, remove_annotation, update_title_block, update_sheet, auto_dimension, "
    "rename_drawing, add_sheet, remove_sheet, move_sheet, add_dimension_set, auto_balloon";

// Builds an edge list with the lines first and the curves after them, numbered b0:e0 upwards
// across both. The null center and the "extra" member are there to be left out by the digest.
std::string edges_json(int lines, int curves) {
  std::string s = "[";
  for (int i = 0; i < lines + curves; ++i) {
    s += fmt::format(R"({}{{"id":"b0:e{}","shape":"{}","a":[0,0],"b":[1,1],"center":null,"extra":1}})", i ? "," : "",
                     i, i < lines ? "line" : "curve");
  }
  return s + "]";
}

// Scales from 1 up read "n:1", smaller ones "1:n" with n the reciprocal, both rounded to three
// decimals: 0.3 gives 3.3333 and so 1:3.333, and 2.0004 gives 2:1. Zero, negative numbers and NaN
// have no meaningful ratio and read "?". The reciprocal of 1e-320 overflows a double, hence 1:inf.
TEST(DrawingDigest, ScaleTexts) {
  const std::pair<double, const char*> cases[] = {
      {1, "1:1"},      {2, "2:1"},      {1.5, "1.5:1"},     {0.5, "1:2"},       {0.4, "1:2.5"},
      {0.1, "1:10"},   {0.3, "1:3.333"}, {0.0001, "1:10000"}, {0, "?"},          {-1, "?"},
      {-0.0, "?"},     {std::nan(""), "?"}, {2.0004, "2:1"}, {1e-320, "1:inf"}};
  for (const auto& [scale, text] : cases) EXPECT_EQ(scale_text(scale), text) << scale;
}

// Even a reply that is a bare string gives the full shape, with null for single values and empty
// lists for dimensions and views. The scale is the exception: without one it counts as 1 and reads
// 1:1.
TEST(DrawingDigest, NonObjectReply) {
  EXPECT_EQ(compact(drawing_digest(JsonValue("x"), false)),
            R"({"annotations":null,"dimensions":[],"modelId":null,"name":null,"revision":null,)"
            R"("sheet":{"heightMm":null,"orientation":null,"projection":null,"scale":"1:1","size":null,"widthMm":null},)"
            R"("sourceKind":null,"sourceModelId":null,"titleBlock":null,"unsavedChanges":null,"views":[],"warnings":null})");
}

// The reply describes a drawing in three places that the digest joins by id: "document" holds the
// views and dimensions as defined, the outer "views" their edges and circles, and "sheets" the
// sheet sizes, the boxes of the views and the shown dimension texts. The data has gaps and wrong
// types on purpose, so that each join is also seen to fail quietly.
TEST(DrawingDigest, ViewsSheetsDimensionsAndCut) {
  const std::string reply = fmt::format(
      R"({{"modelId":"m4","revision":7,"dirty":true,"sourceModelId":"m1","sourceKind":"part","warnings":["w"],)"
      R"("bom":[],"document":{{"name":"D","sheet":{{"scale":0.5,"size":"A3"}},"titleBlock":{{"title":"T"}},)"
      R"("views":[{{"id":"v1","type":"standard","orientation":null,"position":[1.234567,2]}},)"
      R"({{"id":"v2","type":"standard","scale":2,"sheet":"s2","label":"A"}},{{"id":"v3"}},{{"id":7}}],)"
      R"("dimensions":[{{"id":"d1","view":"v1","kind":"linear","refs":["b0:e1"],"value":80.000001,"position":null,)"
      R"("tolerance":{{"type":"fit"}},"text":"override"}},{{"id":1}},{{"view":"v2"}}]}},)"
      R"("views":[{{"id":"v1","bbox":{{}},"edges":{},"circles":[{{"hole":true,"axisAlongView":true,"radius":3,)"
      R"("center":[1,2],"thru":true,"edge":"b0:e9"}},{{"hole":true,"axisAlongView":false,"radius":3}},)"
      R"({{"hole":"true","axisAlongView":true,"radius":3}},{{"hole":true,"axisAlongView":true}}]}},)"
      R"({{"id":"v2","edges":{}}},{{"id":"v3"}}],)"
      R"("sheets":[{{"id":"s1","index":0,"width":420,"height":297,"views":[{{"id":"v1","min":[0,0],"max":[1,1]}}],)"
      R"("dimensions":[{{"id":1.0,"text":"x"}},{{"id":"d1","text":"80","error":null}},{{"id":"d1","text":"late"}}]}},)"
      R"({{"id":"s2","index":1,"width":297,"height":210,"name":null,"dimensions":[{{"text":"noid","error":"gone"}}]}}]}})",
      edges_json(81, 2), edges_json(80, 0));
  // all_edges is false here; the same reply is digested with true at the end of the test.
  const JsonValue d = drawing_digest(parse(reply), false);
  // Size and scale come from the document's sheet, width and height from the first entry of
  // "sheets". 0.5 becomes 1:2.
  EXPECT_EQ(compact(*d.find("sheet")),
            R"({"heightMm":297,"orientation":null,"projection":null,"scale":"1:2","size":"A3","widthMm":420})");
  // The list appears because there are two sheets. It holds id, index and size; the null name and
  // the nested views and dimensions are left out.
  EXPECT_EQ(compact(*d.find("sheets")),
            R"([{"heightMm":297,"id":"s1","index":0,"widthMm":420},{"heightMm":210,"id":"s2","index":1,"widthMm":297}])");
  // The reply had an empty bom, which is dropped. OneSheetAndBom covers one with content.
  EXPECT_EQ(d.find("bom"), nullptr);
  const JsonArray& views = *d.find("views")->as_array();
  ASSERT_EQ(views.size(), 4u);
  const JsonValue& v1 = views[0];
  EXPECT_EQ(compact(*v1.find("position")), "[1.2346,2]");
  // A null orientation is left out, whereas a missing position or type is written as null, as v3
  // shows below.
  EXPECT_EQ(v1.find("orientation"), nullptr);
  // The view names no sheet and so gets the first one. v2 names s2 itself.
  EXPECT_EQ(compact(*v1.find("sheet")), R"("s1")");
  // No scale of its own, so the sheet's 0.5 applies. v2 overrides it with 2.
  EXPECT_EQ(compact(*v1.find("scale")), R"("1:2")");
  // Found by looking up v1 among the views of the sheets. No sheet lists v2, so it has no box.
  EXPECT_EQ(compact(*v1.find("sheetBox")), R"({"max":[1,1],"min":[0,0]})");
  // 81 lines and 2 curves went in. Curves are left out unless all edges are asked for, and the
  // lines are cut at 80.
  EXPECT_EQ(v1.find("edges")->as_array()->size(), 80u);
  EXPECT_EQ(compact(v1.find("edges")->as_array()->at(0)), R"({"a":[0,0],"b":[1,1],"id":"b0:e0","shape":"line"})");
  // Counts the lines past the limit, 81 - 80 = 1. The two curves are not part of the number.
  EXPECT_EQ(compact(*v1.find("edgesNote")), R"("1 more edges; call get_drawing with all_edges: true")");
  // Two of the four circles qualify: hole must be the boolean true, not "true", and the axis must
  // run along the view. Radius 3 gives diameter 6.0; the circle without a radius is kept with
  // nulls.
  EXPECT_EQ(compact(*v1.find("holes")),
            R"([{"center":[1,2],"depth":null,"diameter":6.0,"edge":"b0:e9","thru":true},)"
            R"({"center":null,"depth":null,"diameter":null,"edge":null,"thru":null}])");
  const JsonValue& v2 = views[1];
  EXPECT_EQ(compact(*v2.find("scale")), R"("2:1")");
  EXPECT_EQ(v2.find("edges")->as_array()->size(), 80u);
  // Exactly 80 lines fit, so there is no note.
  EXPECT_EQ(v2.find("edgesNote"), nullptr);
  EXPECT_EQ(v2.find("sheetBox"), nullptr);
  // v3 has an outer entry without data, which gives a null bbox and an empty edge list.
  EXPECT_EQ(compact(views[2]), R"({"bbox":null,"edges":[],"id":"v3","position":null,"scale":"1:2","sheet":"s1","type":null})");
  // The id 7 is no string and reads as "". No outer view matches it, so bbox and edges are absent,
  // not empty.
  EXPECT_EQ(compact(views[3]), R"({"id":"","position":null,"scale":"1:2","sheet":"s1","type":null})");
  // The text comes from the sheets and not from the document, so "override" is not shown, and of
  // the two entries for d1 the first, "80", wins over "late". The id 1 does not match 1.0 and gets
  // no text. The dimension without an id meets the sheet entry without one and takes over its text
  // and error. A null error is left out.
  EXPECT_EQ(compact(*d.find("dimensions")),
            R"([{"id":"d1","kind":"linear","refs":["b0:e1"],"text":"80","tolerance":{"type":"fit"},"value":80.0,)"
            R"("view":"v1"},{"id":1,"kind":null,"refs":null,"text":null,"value":null,"view":null},)"
            R"({"error":"gone","id":null,"kind":null,"refs":null,"text":"noid","value":null,"view":"v2"}])");

  // With all edges asked for, the limit and the line filter both go: 81 + 2 = 83, and no note.
  const JsonValue all = drawing_digest(parse(reply), true);
  const JsonValue& all_v1 = all.find("views")->as_array()->at(0);
  EXPECT_EQ(all_v1.find("edges")->as_array()->size(), 83u);
  EXPECT_EQ(all_v1.find("edgesNote"), nullptr);
}

// A single sheet gives no "sheets" list. The view without a sheet takes the id of the first one
// even when that id is the empty string.
TEST(DrawingDigest, OneSheetAndBom) {
  const JsonValue d = drawing_digest(
      parse(R"({"sheets":[{"id":"","width":297,"height":210}],"bom":[{"item":1}],"document":{"views":[{"id":"a"}]}})"),
      false);
  EXPECT_EQ(d.find("sheets"), nullptr);
  EXPECT_EQ(compact(*d.find("bom")), R"([{"item":1}])");
  EXPECT_EQ(compact(*d.find("views")->as_array()->at(0).find("sheet")), R"("")");
}

// A check made before sending: the value must be an array of 1 to 200 objects with a known string
// op. Apart from the name in rename_drawing, the members of an operation are not judged, as the
// auto_balloon row with "anything" shows.
TEST(DrawingOperations, BatchChecks) {
  // n copies of one valid operation, for both sides of the limit: 200 pass and 201 are refused.
  const auto batch = [](int n) {
    std::string s = "[";
    for (int i = 0; i < n; ++i) s += std::string(i ? "," : "") + R"({"op":"auto_dimension"})";
    return s + "]";
  };
  // A JSON string that contains an array is not unpacked, and a single object is not wrapped. Op
  // names are case-sensitive, so Add_Sheet is unknown. The index in a message starts at 0.
  const std::pair<std::string, std::string> cases[] = {
      {R"("[{\"op\":\"add_view\"}]")", "`operations` must be an array of operation objects"},
      {R"({"op":"add_view"})", "`operations` must be an array of operation objects"},
      {"null", "`operations` must be an array of operation objects"},
      {"[]", "`operations` is empty"},
      {batch(201), "at most 200 operations per batch (got 201)"},
      {"[{}]", "operations[0] needs a string `op`"},
      {R"([{"op":5}])", "operations[0] needs a string `op`"},
      {R"(["add_view"])", "operations[0] needs a string `op`"},
      {R"([[{"op":"add_view"}]])", "operations[0] needs a string `op`"},
      {R"([{"op":"add_view"},{"op":"Add_Sheet"}])",
       fmt::format("operations[1]: unknown op \"Add_Sheet\"; use one of {}", kOps)},
      {batch(200), ""},
      {R"([{"op":"auto_balloon","anything":1}])", ""},
      {R"([{"op":"rename_drawing","name":"Plan"}])", ""},
      {R"([{"op":"rename_drawing"}])", "operations[0] (rename_drawing): needs the new `name`"},
      {R"([{"op":"rename_drawing","name":"a\u0000b"}])",
       "operations[0] (rename_drawing): name holds the control character U+0000; give printable text"},
  };
  for (const auto& [operations, refusal] : cases) {
    SCOPED_TRACE(operations.substr(0, 80));
    const auto checked = check_drawing_operations(parse(operations));
    // An empty refusal text marks a batch that must pass.
    if (refusal.empty()) {
      EXPECT_TRUE(checked);
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), refusal);
    }
  }
  EXPECT_EQ(drawing_op_names.size(), 19u);
  // The enum offered to clients must equal the names the check accepts, in the same order. The
  // expected text is joined from drawing_op_names, so this line needs no edit when an op is added,
  // unlike the count above and kOps.
  EXPECT_EQ(compact(*drawing_ops_schema().find("items")->find("properties")->find("op")->find("enum")),
            "[\"" + [] {
              std::string s;
              for (std::string_view n : drawing_op_names) s += std::string(s.empty() ? "" : "\",\"") + std::string(n);
              return s;
            }() + "\"]");
}

// The note tells a client what became of its batch. busy, still_running and a timeout share the
// note for a change that may be pending; other desktop errors mean a rollback. With a lost
// connection or no running app there is no note, because neither statement could be made.
TEST(DrawingOperations, FailureNotes) {
  using control::ControlCallError;
  using control::ControlErrorKind;
  // Makes an error as the desktop would report it, where just the code varies.
  const auto remote = [](const char* code) {
    return ControlCallError::from_remote(error::RemoteError{code, "m", std::nullopt, std::nullopt, std::nullopt});
  };
  const std::string rolled_back =
      "Nothing was changed: the whole batch was rolled back. Fix the failing operation (opIndex) and send the "
      "corrected batch again; get_drawing lists valid view and edge ids.";
  EXPECT_EQ(drawing_failure_note(remote("busy")), *modeling::pending_change_note(remote("busy")));
  EXPECT_EQ(drawing_failure_note(remote("still_running")), *modeling::pending_change_note(remote("still_running")));
  // Codes are compared exactly, so "Busy" counts as one of the other errors.
  EXPECT_EQ(drawing_failure_note(remote("Busy")), rolled_back);
  EXPECT_EQ(drawing_failure_note(remote("bad_request")), rolled_back);
  // The two timeouts differ in method and seconds, so the equality also shows that the note
  // mentions neither.
  EXPECT_EQ(drawing_failure_note(ControlCallError::timeout("apply_drawing_operations", 25)),
            *modeling::pending_change_note(ControlCallError::timeout("x", 1)));
  EXPECT_EQ(drawing_failure_note(ControlCallError::with(ControlErrorKind::ConnectionLost, "x")), "");
  EXPECT_EQ(drawing_failure_note(ControlCallError::app_not_running()), "");
}

// The path and the format are settled together before a request is made: one may supply the other,
// and if both are given they must agree. The second half covers the text made from the desktop's
// reply.
TEST(DrawingTools, ExportSettlement) {
  struct Case {
    const char* path;
    std::optional<DrawingFormatArg> format;
    // Which of the two it is depends on sent_format: a null there marks a refusal.
    std::string sent_path_or_refusal;
    const char* sent_format;
  };
  // The extension is compared without regard to case, but the path keeps its spelling, so
  // sheet.PDF is sent as it is with format pdf. Quotes around a path are removed. Without an
  // extension the format's own is appended: a.dxf. A file named just .pdf counts as having none
  // and becomes .pdf.pdf, while "a." has the empty extension "." and is refused.
  const std::vector<Case> cases = {
      {"/d/a.pdf", std::nullopt, "/d/a.pdf", "pdf"},
      {"/d/sheet.PDF", std::nullopt, "/d/sheet.PDF", "pdf"},
      {"\"/d/a.svg\"", DrawingFormatArg::Svg, "/d/a.svg", "svg"},
      {"/d/x.y.pdf", std::nullopt, "/d/x.y.pdf", "pdf"},
      {"/d/a", DrawingFormatArg::Dxf, "/d/a.dxf", "dxf"},
      {"/d/.pdf", DrawingFormatArg::Pdf, "/d/.pdf.pdf", "pdf"},
      {"/d/a.pdf", DrawingFormatArg::Svg, "the path ends in .pdf but format is \"svg\"; make them match", nullptr},
      {"/d/a.SVG", DrawingFormatArg::Pdf, "the path ends in .svg but format is \"pdf\"; make them match", nullptr},
      {"/d/a.png", DrawingFormatArg::Pdf,
       "unsupported extension .png; drawings export to .pdf, .dxf or .svg (save the drawing itself with save_part and "
       "a .lvdrw path)",
       nullptr},
      {"/d/a.jpeg", std::nullopt,
       "unsupported extension .jpeg; drawings export to .pdf, .dxf or .svg (save the drawing itself with save_part "
       "and a .lvdrw path)",
       nullptr},
      {"/d/a.", std::nullopt,
       "unsupported extension .; drawings export to .pdf, .dxf or .svg (save the drawing itself with save_part and a "
       ".lvdrw path)",
       nullptr},
      {"/d/a", std::nullopt, "give `format` (\"pdf\", \"dxf\" or \"svg\") or a path ending in .pdf, .dxf or .svg",
       nullptr},
      {"a.pdf", std::nullopt,
       "path must be absolute (got \"a.pdf\"). Ask the user for the full path of the file.", nullptr},
      {"  ", std::nullopt, "path is empty", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The members are model id, path, format and sheet, in that order.
    const auto settled = settle_drawing_export({"m4", c.path, c.format, std::nullopt});
    if (c.sent_format == nullptr) {
      ASSERT_FALSE(settled);
      EXPECT_EQ(settled.error().detail, c.sent_path_or_refusal);
    } else {
      ASSERT_TRUE(settled) << settled.error().detail;
      EXPECT_EQ(*settled->params.find("path")->as_string(), c.sent_path_or_refusal);
      EXPECT_EQ(*settled->params.find("format")->as_string(), c.sent_format);
    }
  }
  // A blank sheet is not sent; one with blanks around it is sent as given.
  EXPECT_EQ(settle_drawing_export({"m4", "/a.pdf", std::nullopt, "  "})->params.find("sheet"), nullptr);
  EXPECT_EQ(*settle_drawing_export({"m4", "/a.pdf", std::nullopt, " s2 "})->params.find("sheet")->as_string(), " s2 ");

  // Both exports take their format from the path. They supply the format name and the fallback
  // path for the answers below.
  const DrawingExport pdf = *settle_drawing_export({"m4", "/d/a.pdf", std::nullopt, std::nullopt});
  const DrawingExport dxf = *settle_drawing_export({"m4", "/d/a.dxf", std::nullopt, std::nullopt});
  // 51200 bytes are 50.0 KB at 1024 bytes each. The desktop's path wins over the requested one,
  // which stands in when the reply has none. A size that is negative, fractional or a string reads
  // as 0.0 KB. A "files" list with one entry still gives the text for a single file.
  const std::pair<std::string, std::string> answers[] = {
      {R"({"path":"/w/a.pdf","bytes":51200})", "Wrote PDF drawing to /w/a.pdf (50.0 KB)."},
      {"{}", "Wrote PDF drawing to /d/a.pdf (0.0 KB)."},
      {R"({"bytes":-5})", "Wrote PDF drawing to /d/a.pdf (0.0 KB)."},
      {R"({"bytes":12.5})", "Wrote PDF drawing to /d/a.pdf (0.0 KB)."},
      {R"({"bytes":"100"})", "Wrote PDF drawing to /d/a.pdf (0.0 KB)."},
      {R"({"files":["/w/one.pdf"],"path":"/w/a.pdf"})", "Wrote PDF drawing to /w/a.pdf (0.0 KB)."},
  };
  for (const auto& [reply, text] : answers) EXPECT_EQ(export_drawing_text(parse(reply), pdf), text) << reply;
  // The 3 in the list is no string and is skipped, so two files are counted. 1536 / 1024 = 1.5 KB.
  EXPECT_EQ(export_drawing_text(parse(R"({"bytes":1536,"files":["/d/a-1.dxf",3,"/d/a-2.dxf"]})"), dxf),
            "Wrote 2 DXF files, one per sheet (1.5 KB): /d/a-1.dxf, /d/a-2.dxf");
}

// Failures while the arguments are read, for the four drawing tools. Nothing has been trimmed,
// checked against a path rule or sent at this point.
TEST(DrawingTools, ArgumentReadingFailures) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  // model_id is another name for source in new_drawing, so giving both is a duplicate, even with a
  // null. Where two fields are wrong, the alphabetically first is reported and not the first
  // written: balloons before views, name before source, format before model_id. A wrong field is
  // also reported ahead of a missing one, as the views and balloons row has no source.
  const Case table[] = {
      {"new_drawing", "{}", "missing field `source`"},
      {"new_drawing", R"({"model_id":"m1","source":"m1"})", "duplicate field `source`"},
      {"new_drawing", R"({"model_id":"m1","source":null})", "duplicate field `source`"},
      {"new_drawing", R"({"source":null})", "invalid type: null, expected a string"},
      {"new_drawing", R"({"source":"m1","views":["Front"]})",
       "unknown variant `Front`, expected one of `front`, `back`, `left`, `right`, `top`, `bottom`, `iso`"},
      {"new_drawing", R"({"source":"m1","views":"front"})", "invalid type: string \"front\", expected a sequence"},
      {"new_drawing", R"({"source":"m1","views":[null]})", "invalid type: null, expected string or map"},
      {"new_drawing", R"({"source":"m1","sheet_size":"a4"})",
       "unknown variant `a4`, expected one of `A4`, `A3`, `A2`, `A1`, `A0`, `Letter`, `Tabloid`"},
      {"new_drawing", R"({"source":"m1","sheet_size":{}})", "invalid value: map, expected map with a single key"},
      {"new_drawing", R"({"source":"m1","sheet_size":{"A2":true}})", "invalid type: boolean `true`, expected unit"},
      {"new_drawing", R"({"source":"m1","orientation":"Portrait"})",
       "unknown variant `Portrait`, expected `landscape` or `portrait`"},
      {"new_drawing", R"({"source":"m1","projection":"third angle"})",
       "unknown variant `third angle`, expected `first-angle` or `third-angle`"},
      {"new_drawing", R"({"source":"m1","title_block":"Bracket"})", "invalid type: string \"Bracket\", expected a map"},
      {"new_drawing", R"({"views":"x","balloons":1})", "invalid type: integer `1`, expected a boolean"},
      {"new_drawing", R"({"source":5,"name":true})", "invalid type: boolean `true`, expected a string"},
      {"get_drawing", "{}", "missing field `model_id`"},
      {"get_drawing", R"({"modelId":"d1","model_id":"d1"})", "duplicate field `model_id`"},
      {"get_drawing", R"({"model_id":"d1","all_edges":"true"})", "invalid type: string \"true\", expected a boolean"},
      {"apply_drawing_operations", R"({"model_id":"d1"})", "missing field `operations`"},
      {"apply_drawing_operations", R"({"ops":[]})", "missing field `model_id`"},
      {"export_drawing", R"({"model_id":"m2"})", "missing field `path`"},
      {"export_drawing", R"({"model_id":"m2","path":null})", "invalid type: null, expected a string"},
      {"export_drawing", R"({"model_id":"m2","path":"/a","format":"PDF"})",
       "unknown variant `PDF`, expected one of `pdf`, `dxf`, `svg`"},
      {"export_drawing", R"({"model_id":5,"path":"/a","format":"png"})",
       "unknown variant `png`, expected one of `pdf`, `dxf`, `svg`"},
      {"export_drawing", R"({"model_id":"m2","path":"/a","format":1})", "invalid type: integer `1`, expected string or map"},
  };
  for (const Case& c : table) f.expect_unreadable(c.tool, c.arguments, c.message);
  // Covers the whole table, since the fixture and its request list are shared.
  EXPECT_TRUE(f.requests().empty());
}

// The rows share one server, so the request ids run from 1 to 7 in table order. A row inserted in
// the middle shifts the ids expected after it.
TEST(DrawingTools, RequestsAndAnswers) {
  ServerFixture f;
  std::string answer;
  // The handler captures `answer` by reference, so one handler can give a different reply for each
  // row.
  f.serve([&](const std::string&, const JsonValue&) { return answer; });
  struct Case {
    const char* tool;
    const char* arguments;
    std::string reply;
    std::string request;
    std::string text_start;
  };
  // What is sent and what is not: a blank name is dropped and " Bracket " trimmed, an absent
  // auto_dimension is sent as true, an empty views list is kept, and {"portrait":null} becomes
  // "portrait". get_drawing sends the id with its blanks, and all_edges stays here. A dry_run of
  // false is left out, but an empty requestId is sent. Dry run is judged before committed, and the
  // string "true" does not count as committed.
  const std::vector<Case> cases = {
      {"new_drawing", R"({"source":" bracket.lvcad ","name":"  ","views":[],"orientation":{"portrait":null},"sheetSize":"A3"})",
       R"("result":{"document":{}})",
       R"({"id":1,"method":"new_drawing","params":{"autoDimension":true,"sheet":{"orientation":"portrait"},"source":"bracket.lvcad","views":[]}})",
       "Created drawing ?; it is open in the user's Lumovessa window. Check the dimension values and warnings below, "
       "refine with apply_drawing_operations (model_id \"?\"), then export_drawing (PDF/DXF) if the user wants a "
       "file.\n{"},
      {"new_drawing", R"({"modelId":"\"/p/b.step\"","scale":"1:2","name":" Bracket ","title_block":{},"bom_table":false,"auto_dimension":false,"views":[{"top":null},"iso","top"]})",
       R"("result":{"modelId":"m4"})",
       R"({"id":2,"method":"new_drawing","params":{"autoDimension":false,"bomTable":false,"name":"Bracket","sheet":{"scale":"1:2"},"source":"/p/b.step","titleBlock":{},"views":["top","iso","top"]}})",
       "Created drawing m4;"},
      {"get_drawing", R"({"model_id":" d1 ","all_edges":true,"allEdges":false})", R"("result":{"modelId":"d1"})",
       R"({"id":3,"method":"get_drawing","params":{"modelId":" d1 "}})", "{\n  \"modelId\": \"d1\","},
      {"apply_drawing_operations", R"({"model_id":"d1","ops":[{"op":"auto_dimension"}],"requestId":""})",
       R"("result":{"committed":true,"revision":5})",
       R"({"id":4,"method":"apply_drawing_operations","params":{"modelId":"d1","ops":[{"op":"auto_dimension"}],"requestId":""}})",
       "Applied 1 operation(s) to drawing d1: now at revision 5 (one undo step).\n{"},
      {"apply_drawing_operations", R"({"model_id":"d1","ops":[{"op":"auto_dimension"}],"dry_run":true})",
       R"("result":{"committed":true})",
       R"({"id":5,"method":"apply_drawing_operations","params":{"dryRun":true,"modelId":"d1","ops":[{"op":"auto_dimension"}]}})",
       "Dry run OK: 1 operation(s) validated; NOTHING was committed.\n{"},
      {"apply_drawing_operations", R"({"model_id":"d1","ops":[{"op":"auto_dimension"}],"dry_run":false})",
       R"("result":{"committed":"true"})",
       R"({"id":6,"method":"apply_drawing_operations","params":{"modelId":"d1","ops":[{"op":"auto_dimension"}]}})",
       "The operations changed nothing.\n{"},
      {"export_drawing", R"({"model_id":"d1","path":"/d/a","format":{"dxf":null},"sheet":" s1 "})",
       R"("result":{"bytes":2048})",
       R"({"id":7,"method":"export_drawing","params":{"format":"dxf","modelId":"d1","path":"/d/a.dxf","sheet":" s1 "}})",
       "Wrote DXF drawing to /d/a.dxf (2.0 KB)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Must be set before the call, which reads it through the handler.
    answer = c.reply;
    const auto o = f.call(c.tool, c.arguments);
    ASSERT_TRUE(o && !o->is_error) << result_text(o);
    EXPECT_TRUE(result_text(o).starts_with(c.text_start)) << result_text(o);
    // The full request is compared, id included. back() is the request of this row because the
    // calls run one after another.
    EXPECT_EQ(f.requests().back(), c.request);
  }
  // A committed reply without a revision still reads as applied, with "null" in place of the
  // number.
  answer = R"("result":{"committed":true})";
  EXPECT_TRUE(result_text(f.call("apply_drawing_operations", R"({"model_id":"d1","ops":[{"op":"auto_dimension"}]})"))
                  .starts_with("Applied 1 operation(s) to drawing d1: now at revision null (one undo step)."));
}

// First the calls refused here, then one refused by the desktop. The handler fails every request,
// so a call that slipped through would also show the wrong error text.
TEST(DrawingTools, RefusalsAndFailures) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) {
    return std::string(R"("error":{"code":"bad_request","message":"no such view","opIndex":0})");
  });
  // The baseline for the count below: the four refusals that follow must add nothing to it.
  const std::size_t sent_before = f.requests().size();
  // The first operation is valid, yet one unknown op holds back the whole batch, and the text adds
  // that the drawing is unchanged.
  EXPECT_EQ(error_text(f.call("apply_drawing_operations",
                              R"({"model_id":"d1","operations":[{"op":"add_view"},{"op":"Add_Sheet"}]})")),
            fmt::format("Invalid arguments [bad_request]: operations[1]: unknown op \"Add_Sheet\"; use one of {}\n"
                        "Nothing was sent to Lumovessa; the drawing is unchanged.",
                        kOps));
  EXPECT_EQ(error_text(f.call("new_drawing", R"({"source":"   "})")),
            "Invalid arguments [bad_request]: `source` is required: the modelId of an open part / assembly / STEP "
            "model, or an absolute .lvcad, .lvasm or .step path");
  // A relative path is refused here, while the bare name bracket.lvcad in RequestsAndAnswers is
  // sent on as a source.
  EXPECT_EQ(error_text(f.call("new_drawing", R"({"source":"parts/bracket.step"})")),
            "Invalid arguments [bad_request]: path must be absolute (got \"parts/bracket.step\"). Ask the user for the "
            "full path of the file.");
  EXPECT_EQ(error_text(f.call("export_drawing", R"({"model_id":"d1","path":"/d/a.pdf","format":"svg"})")),
            "Invalid arguments [bad_request]: the path ends in .pdf but format is \"svg\"; make them match");
  EXPECT_EQ(f.requests().size(), sent_before);
  // This batch passes the local check, since add_view is a known op and its members are not judged
  // here. The error comes from the desktop.
  const std::string failed =
      error_text(f.call("apply_drawing_operations", R"({"model_id":"d1","operations":[{"op":"add_view"}]})"));
  EXPECT_TRUE(failed.starts_with("Lumovessa error [bad_request]: no such view\n")) << failed;
  // The rollback note must come last. The text between the message and the note is left open.
  EXPECT_TRUE(failed.ends_with("\nNothing was changed: the whole batch was rolled back. Fix the failing operation "
                               "(opIndex) and send the corrected batch again; get_drawing lists valid view and edge "
                               "ids."))
      << failed;
}

}  // namespace
}  // namespace lv::mcp::drawing
