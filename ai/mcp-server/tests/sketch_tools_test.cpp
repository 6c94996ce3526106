/*
 * Checks the sketch tools at two levels: plain functions that read arguments, build request params
 * and word replies, and whole calls through a ServerFixture whose desktop is a scripted lambda.
 * Tables of JSON text drive much of it, with SCOPED_TRACE naming the row that failed. Two kinds of
 * refusal are kept apart: a record that cannot be read fails with the reader's message, while a
 * readable but unacceptable value gives a bad_request error. The fixture's request list grows with
 * each request sent, so tests that go through the desktop check its size or an index, and the
 * order of their calls matters.
 */
#include "ai/mcp-server/src/sketch/sketch_tools.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ai/mcp-server/src/sketch/dxf_tools.hpp"
#include "ai/mcp-server/src/sketch/edit_sketch.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"
#include "core/app_paths/app_paths.hpp"

namespace lv::mcp::sketch {
namespace {

using json::JsonValue;
using test::parse;
using test::result_text;
using test::ServerFixture;

// A call refused before its handler runs: an error result with the reader's text.
struct Refusal {
  const char* tool;
  const char* arguments;
  const char* message;
};

// Takes the caller's fixture rather than making its own, so that the caller can check afterwards
// that the whole table sent no request.
void expect_refusals(ServerFixture& f, std::span<const Refusal> cases) {
  for (const Refusal& c : cases) {
    // The expectation sits on one line shared by all rows, so the trace with tool and arguments is
    // what tells a failing row from the others.
    SCOPED_TRACE(fmt::format("{} {}", c.tool, c.arguments));
    f.expect_unreadable(c.tool, c.arguments, c.message);
  }
}

TEST(SketchTools, ArgumentsThatCannotBeRead) {
  ServerFixture f;
  // Both spellings of a member count as one field. modelId next to model_id is a duplicate even
  // when the two values are equal, and so is a pair in which one value is null. The message names
  // the snake_case form whichever spelling came first.
  const Refusal cases[] = {
      {"import_dxf", "{}", "missing field `path`"},
      {"import_dxf", R"({"path":"/a.dxf","model_id":"m1","modelId":"m2"})", "duplicate field `model_id`"},
      {"import_dxf", R"({"path":"/a.dxf","featureId":"d","feature_id":null})", "duplicate field `feature_id`"},
      {"import_dxf", R"({"path":"/a.dxf","scale":"2"})", "invalid type: string \"2\", expected f64"},
      {"import_dxf", R"({"path":"/a.dxf","layers":"0"})", "invalid type: string \"0\", expected a sequence"},
      {"import_dxf", R"({"path":"/a.dxf","layers":["0",5]})", "invalid type: integer `5`, expected a string"},
      {"import_dxf", R"({"path":"/a.dxf","text":"false"})", "invalid type: string \"false\", expected a boolean"},
      {"import_dxf", R"({"path":null})", "invalid type: null, expected a string"},
      // Members are judged in key order: `layers` before `scale`, and a
      // missing path only when nothing failed.
      {"import_dxf", R"({"scale":"x","layers":7})", "invalid type: integer `7`, expected a sequence"},
      {"inspect_dxf", R"({"units":"mm"})", "missing field `path`"},
      {"inspect_dxf", R"({"path":"/a.dxf","units":3})", "invalid type: integer `3`, expected a string"},
      {"edit_sketch", R"({"sketch":{},"edits":[]})", "missing field `model_id`"},
      {"edit_sketch", R"({"model_id":"m1","edits":[]})", "missing field `sketch`"},
      {"edit_sketch", R"({"model_id":"m1","sketch":"s1"})", "missing field `edits`"},
      {"edit_sketch", R"({"model_id":"m1","modelId":"m1","sketch":"s1","edits":[]})", "duplicate field `model_id`"},
      {"edit_sketch", R"({"model_id":5,"sketch":"s1","edits":[]})", "invalid type: integer `5`, expected a string"},
  };
  expect_refusals(f, cases);
  // A refusal while reading must cost no request to the desktop, so the list is still empty after
  // the whole table.
  EXPECT_TRUE(f.requests().empty());
}

TEST(SketchTools, ImportArgumentsReadAsSent) {
  // Reading converts types and does not judge values: a path with a tilde, a plane given as a
  // string and a negative tolerance all get through here. Whether a value is acceptable is decided
  // later, by import_dxf_params.
  const auto r = args::read_record<ImportDxfArgs>(
      parse(R"({"path":"~/a.dxf","modelId":"m1","plane":"XY","layers":[],"unit":"in","scale":2,"tolerance":-1})"));
  // This must be an ASSERT, because the lines below dereference r. The streamed message shows why
  // the reader refused.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->model_id, "m1");
  // The plane is kept as raw JSON, so the string is still there for import_dxf_params to turn down
  // with its own wording.
  EXPECT_EQ(r->plane, JsonValue("XY"));
  // An empty list is a value in its own right, unlike a null one, which leaves layers unset as the
  // second record below shows.
  EXPECT_EQ(r->layers, std::vector<std::string>{});
  EXPECT_FALSE(r->units);  // `unit` is no member of the record
  // The JSON integer 2 is accepted for a floating-point member and read as 2.0, whereas the string
  // "2" is refused in the table above.
  EXPECT_EQ(r->scale, 2.0);
  EXPECT_EQ(r->tolerance, -1.0);
  // Null means absent for these optional members. For the required path the same null is an error
  // of type, as the refusals above show.
  const auto nulls = args::read_record<ImportDxfArgs>(parse(R"({"path":"/a.dxf","layers":null,"plane":null})"));
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->layers);
  EXPECT_FALSE(nulls->plane);
}

TEST(SketchTools, ImportParamsAndRefusals) {
  struct Case {
    const char* arguments;
    // The marker cannot be mistaken for params, because the compact text of an object starts with
    // a brace.
    const char* expected;  // the params sent, or "! message"
  };
  // Expected params have their keys in alphabetical order, whatever order the arguments came in.
  // Numbers have gone through a double, so scale 2 is sent as 2.0 and tolerance 0 as 0.0. A null
  // plane is dropped, but a false text and a zero tolerance are still sent, since they were given.
  // Units and tolerance are passed on unjudged, which is why "parsec" and -0.5 appear in the
  // results.
  const Case cases[] = {
      {R"({"path":"/d/a.dxf","plane":null,"scale":0.001,"origin":"center","tolerance":-0.5})",
       R"({"origin":"center","path":"/d/a.dxf","scale":0.001,"tolerance":-0.5})"},
      {R"({"path":"/d/a.dxf","modelId":"m1","featureId":"f","plane":{"base":"XZ","offset":10},"layers":["0","B"],)"
       R"("units":"parsec","scale":2,"origin":"min","tolerance":0,"text":false})",
       R"({"featureId":"f","layers":["0","B"],"modelId":"m1","origin":"min","path":"/d/a.dxf",)"
       R"("plane":{"base":"XZ","offset":10},"scale":2.0,"text":false,"tolerance":0.0,"units":"parsec"})"},
      {R"({"path":"/d/a.dxf","plane":"XY"})", "! `plane` must be an object such as {\"base\": \"XY\"}"},
      {R"({"path":"/d/a.dxf","plane":[0,0,1]})", "! `plane` must be an object such as {\"base\": \"XY\"}"},
      {R"({"path":"/d/a.dxf","scale":0})", "! `scale` must be a positive number"},
      {R"({"path":"/d/a.dxf","scale":-1})", "! `scale` must be a positive number"},
      {R"({"path":"/d/a.dxf","scale":-1e-300})", "! `scale` must be a positive number"},
      {R"({"path":"/d/a.dxf","origin":"Center"})", "! `origin` must be \"file\", \"center\" or \"min\""},
      {R"({"path":"/d/a.dxf","origin":" min"})", "! `origin` must be \"file\", \"center\" or \"min\""},
      // The checks run in the order path, plane, scale, origin.
      {R"({"path":"/d/a.dxf","origin":"x","scale":0,"plane":1})", "! `plane` must be an object such as {\"base\": \"XY\"}"},
      {R"({"path":"/d/a.dxf","origin":"x","scale":0})", "! `scale` must be a positive number"},
      {R"({"path":"d/a.dxf","plane":1})",
       "! path must be absolute (got \"d/a.dxf\"). Ask the user for the full path of the file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto a = args::read_record<ImportDxfArgs>(parse(c.arguments));
    // Every row has to be readable, including those refused later; otherwise the error would come
    // from the reader and not from import_dxf_params.
    ASSERT_TRUE(a) << a.error().message;
    const auto params = import_dxf_params(*a);
    const std::string expected = c.expected;
    if (expected.starts_with('!')) {
      ASSERT_FALSE(params);
      // The kind is checked as well as the wording because a whole call shows it to the user, as
      // "[bad_request]" in front of the message.
      EXPECT_EQ(params.error().kind, control::ControlErrorKind::BadRequest);
      // Dropping two characters removes the "! " marker and leaves the bare message.
      EXPECT_EQ(params.error().message(), expected.substr(2));
    } else {
      ASSERT_TRUE(params) << params.error().message();
      EXPECT_EQ(test::compact(JsonValue(*params)), expected);
    }
  }
}

TEST(SketchTools, ImportSummary) {
  struct Case {
    const char* reply;
    const char* expected;
  };
  // This is the next step as it reads inside a JSON string, hence the doubled escapes. The single
  // @ stands for the sketch id, which differs from row to row.
  constexpr const char* kNext =
      "Check the region count in sketch.message, then extrude: apply_operations [{\\\"op\\\": \\\"add_feature\\\", "
      "\\\"feature\\\": {\\\"id\\\": \\\"e1\\\", \\\"type\\\": \\\"extrude\\\", \\\"sketch\\\": \\\"@\\\", "
      "\\\"distance\\\": 3}}]; render_views to verify.";
  // The first row shows most of the rules at once. The document and operationId are left out,
  // modelId is written first, and 12.345678 is rounded to 12.3457. Two features carry the id
  // "outline" and the first one supplies the sketch, so the status is "ok" and not "late"; its ms
  // is left out. In the second row the bare string "dxf1" among the features is passed over. The
  // numeric sketchId of the third row is kept in the output, but the next step falls back to dxf1.
  const Case cases[] = {
      {R"({"modelId":"m4","newPart":true,"sketchId":"outline","operationId":"op7","document":{},)"
       R"("import":{"entities":5,"extent":12.345678},"report":{"features":[{"id":"dxf1","status":"x"},)"
       R"({"id":"outline","message":"1 region(s); 19 DOF","status":"ok","ms":0.6},{"id":"outline","status":"late"}]}})",
       "{\n  \"modelId\": \"m4\",\n  \"import\": {\n    \"entities\": 5,\n    \"extent\": 12.3457\n  },\n"
       "  \"newPart\": true,\n  \"next\": \"{outline}\",\n  \"sketch\": {\n    \"status\": \"ok\",\n"
       "    \"message\": \"1 region(s); 19 DOF\"\n  },\n  \"sketchId\": \"outline\"\n}"},
      // No sketchId: the next step names dxf1; a feature without message.
      {R"({"modelId":"m1","report":{"features":["dxf1",{"id":"dxf1","status":"ok"}]}})",
       "{\n  \"modelId\": \"m1\",\n  \"next\": \"{dxf1}\",\n  \"sketch\": {\n    \"status\": \"ok\",\n"
       "    \"message\": null\n  }\n}"},
      // No feature with the id, a report that is no object, a reply that is none.
      {R"({"sketchId":7,"report":{"features":[{"id":"s1"}]}})", "{\n  \"next\": \"{dxf1}\",\n  \"sketchId\": 7\n}"},
      {R"({"report":[{"id":"dxf1"}]})", "{\n  \"next\": \"{dxf1}\"\n}"},
      {R"("imported")", "{\n  \"next\": \"{dxf1}\"\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    std::string expected = c.expected;
    // Finds the placeholder, a quote directly followed by a brace. Nested objects do not match,
    // because there a space stands between the colon and the brace.
    const std::size_t at = expected.find("\"{");
    const std::size_t end = expected.find("}\"", at);
    // For "{outline}" in quotes, at is the opening quote and end the closing brace nine characters
    // later. Skipping two characters and taking 9 - 2 = 7 yields outline.
    const std::string id = expected.substr(at + 2, end - at - 2);
    std::string next = kNext;
    next.replace(next.find('@'), 1, id);
    // The length end + 2 - at takes in both quotes and both braces, so the quotes have to be put
    // back around the inserted text.
    expected.replace(at, end + 2 - at, "\"" + next + "\"");
    EXPECT_EQ(import_summary_text(parse(c.reply)), expected);
  }
}

TEST(SketchTools, InspectionReply) {
  struct Case {
    const char* reply;
    const char* expected;
  };
  // The preview is replaced by the number of its entries: three empty arrays give 3, and that
  // count wins over a previewPolylines already in the reply. A preview that is an object, or none
  // at all, counts as 0. A reply that is no object gets no count. Numbers are rounded to four
  // decimals even there, while digits inside a string such as "odd 0.5" stay untouched.
  const Case cases[] = {
      {R"({"units":"mm","extents":[[0,0],[0.123456,20]],"preview":[[],[],[]],"previewPolylines":"x"})",
       "{\n  \"units\": \"mm\",\n  \"extents\": [\n    [0, 0],\n    [0.1235, 20]\n  ],\n  \"previewPolylines\": 3\n}"},
      {R"({"preview":{"a":1}})", "{\n  \"previewPolylines\": 0\n}"},
      {"{}", "{\n  \"previewPolylines\": 0\n}"},
      {R"("odd 0.5")", "\"odd 0.5\""},
      {"[0.123456]", "[0.1235]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(inspection_text(parse(c.reply)), c.expected);
  }
  // A null units reads as absent, so the params carry the path alone.
  const auto a = args::read_record<InspectDxfArgs>(parse(R"({"path":"/d/a.dxf","units":null})"));
  ASSERT_TRUE(a);
  EXPECT_EQ(test::compact(JsonValue(*inspect_dxf_params(*a))), R"({"path":"/d/a.dxf"})");
}

TEST(SketchTools, SketchAndEditsForms) {
  struct Case {
    const char* sketch;
    const char* expected;  // "id:…", "object:…" or "! message"
  };
  // Declared before the table, because the rows keep pointers into this string through c_str().
  const std::string bad_sketch = "! `sketch` must be a sketch feature object or a sketch id";
  // What a string means depends on its first character after white space. If that is an opening
  // brace, the text must be exactly one JSON object, and broken text or two objects are refused
  // rather than taken as an id. Any other string is an id kept as it was sent: spaces stay, the
  // empty string is allowed, and "[1]" is an id and not a list. Outside strings, an object is the
  // one form accepted.
  const Case cases[] = {
      {R"("s1")", "id:s1"},
      {R"(" s1 ")", "id: s1 "},
      {R"("")", "id:"},
      {R"("[1]")", "id:[1]"},
      {R"({"type":"sketch","id":"k"})", R"(object:{"id":"k","type":"sketch"})"},
      {R"("  \n{\"type\": \"sketch\"} ")", R"(object:{"type":"sketch"})"},
      {R"(" {not json")", bad_sketch.c_str()},
      {R"("{} {}")", bad_sketch.c_str()},
      {"null", bad_sketch.c_str()},
      {"[{}]", bad_sketch.c_str()},
      {"5", bad_sketch.c_str()},
      {"true", bad_sketch.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sketch);
    const auto r = settle_sketch_argument(parse(c.sketch));
    const std::string expected = c.expected;
    if (expected.starts_with('!')) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), expected.substr(2));
    } else if (expected.starts_with("id:")) {
      // The test of r comes first in the condition, since looking at the variant inside a failed
      // result would be undefined.
      ASSERT_TRUE(r && std::holds_alternative<SketchId>(*r));
      EXPECT_EQ(std::get<SketchId>(*r).id, expected.substr(3));
    } else {
      ASSERT_TRUE(r && std::holds_alternative<json::JsonObject>(*r));
      // Seven characters are the length of the "object:" prefix. Compact text sorts the keys, so
      // id comes before type although it was sent after it.
      EXPECT_EQ(test::compact(JsonValue(std::get<json::JsonObject>(*r))), expected.substr(7));
    }
  }
  const std::string bad_edits =
      "`edits` must be an array of edit objects, e.g. [{\"edit\": \"trim\", \"entity\": \"l2\", \"at\": [10, 0]}]";
  // A null second member marks a refusal. A single edit object goes on as it is, without being
  // wrapped in a list, and a string is read as JSON text. That is why "trim" fails: its content is
  // not JSON.
  const std::pair<const char*, const char*> edits[] = {
      {R"([{"edit":"trim"}])", R"([{"edit":"trim"}])"},
      {R"({"edit":"fillet"})", R"({"edit":"fillet"})"},
      {R"("[{\"edit\": \"delete\"}]")", R"([{"edit":"delete"}])"},
      {"[]", "[]"},
      {"5", nullptr},
      {"null", nullptr},
      {R"("trim")", nullptr},
      {R"("[1,")", nullptr},
  };
  for (const auto& [given, sent] : edits) {
    SCOPED_TRACE(given);
    const auto r = settle_edits(parse(given));
    if (sent == nullptr) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), bad_edits);
    } else {
      ASSERT_TRUE(r);
      EXPECT_EQ(test::compact(*r), sent);
    }
  }
}

TEST(SketchTools, EditReply) {
  // The braces are a placeholder for the region count. The text is a run-time string, so
  // fmt::runtime is needed below to skip fmt's compile-time check of the format.
  const std::string solves =
      "Edited sketch solves ({} closed region(s)). To keep it, write entities, constraints and dimensions back with "
      "apply_operations update_feature (or use the edit_sketch operation on the stored sketch).";
  const std::string fails = "The edited sketch does not solve; see message/conflicting.";
  struct Case {
    const char* reply;
    std::string next;
  };
  // The count comes only from a non-negative whole number, so 1.5, -1 and a missing value all read
  // as 0. Solved has to be the boolean true; the string "true" leads to the failure text. The last
  // row shows that a next sent by the desktop is replaced.
  const Case cases[] = {
      {R"({"solved":true,"regions":2})", fmt::format(fmt::runtime(solves), 2)},
      {R"({"solved":true,"regions":1.5})", fmt::format(fmt::runtime(solves), 0)},
      {R"({"solved":true,"regions":-1})", fmt::format(fmt::runtime(solves), 0)},
      {R"({"solved":true})", fmt::format(fmt::runtime(solves), 0)},
      {R"({"solved":false,"regions":2})", fails},
      {R"({"solved":"true","regions":2})", fails},
      {R"({"regions":2,"next":"old"})", fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    // The text is parsed back so that these rows judge the next step alone; the exact layout is
    // fixed once, below the loop.
    const JsonValue r = parse(edit_reply_text(parse(c.reply)));
    ASSERT_TRUE(r.find("next"));
    EXPECT_EQ(*r.find("next")->as_string(), c.next);
  }
  // The frame and outlines are dropped and coordinates rounded to four decimals. The message and
  // the conflicts lead, with solved at the end. The failure text can be inserted without escaping
  // because it holds no quotes.
  EXPECT_EQ(edit_reply_text(parse(R"({"solved":false,"frame":{"origin":[0,0,0]},"outlines":[[1]],)"
                                  R"("message":"conflict","conflicting":["k1"],"entities":[{"at":[0.123456,2]}]})")),
            "{\n  \"message\": \"conflict\",\n  \"conflicting\": [\"k1\"],\n  \"entities\": [\n    {\n"
            "      \"at\": [0.1235, 2]\n    }\n  ],\n  \"next\": \"" + fails + "\",\n  \"solved\": false\n}");
  // A reply that is no object gets no next step, only the rounding.
  EXPECT_EQ(edit_reply_text(parse("[1.234567]")), "[1.2346]");
}

// ---- Through the server and a scripted desktop --------------------------------

constexpr const char* kDocument =
    R"("result":{"document":{"features":[{"id":"s1","type":"sketch","entities":[{"id":"l1"}]},)"
    R"({"id":"e1","type":"extrude","sketch":"s1"},{"id":"e1","type":"sketch"},{"id":"","type":"extrude"}]},)"
    R"("report":{"revision":3}})";

TEST(SketchTools, EditSketchThroughTheDesktop) {
  ServerFixture f;
  // The script returns just the result or error member as text, not a whole reply with an id.
  // kDocument, returned for get_document, deliberately holds the id e1 twice and a feature with an
  // empty id.
  f.serve([](const std::string& method, const JsonValue&) -> std::string {
    if (method == "get_document") return kDocument;
    return R"("result":{"solved":true,"regions":1,"frame":{},"created":["a1"]})";
  });
  // A stored sketch by id: fetched, then sent whole.
  const std::string edited = f.text("edit_sketch", R"({"modelId":"m1","sketch":"s1","edits":{"edit":"fillet"}})");
  EXPECT_EQ(parse(edited).find("frame"), nullptr);
  // The fetch has to come first, because edit_sketch is sent the stored feature itself in place of
  // its id. The single edit reaches the desktop unwrapped.
  EXPECT_EQ(f.requests(), (std::vector<std::string>{
                              R"({"id":1,"method":"get_document","params":{"modelId":"m1"}})",
                              R"({"id":2,"method":"edit_sketch","params":{"edits":{"edit":"fillet"},"modelId":"m1",)"
                              R"("sketch":{"entities":[{"id":"l1"}],"id":"s1","type":"sketch"}}})"}));

  struct Case {
    const char* arguments;
    const char* text;
    std::size_t sent;  // requests this call sends
  };
  // The column sent is 1 where an id had to be looked up with get_document, and 0 where the sketch
  // was given inline or refused for its form. The empty id is looked up too and does match a
  // feature, but that one is an extrude. S1 does not find s1, so letter case counts.
  const Case cases[] = {
      // The first feature with the id decides: an extrude, though a later
      // feature with the same id is a sketch.
      {R"({"model_id":"m1","sketch":"e1","edits":[]})", "the part has no sketch with id 'e1'", 1},
      {R"({"model_id":"m1","sketch":"","edits":[]})", "the part has no sketch with id ''", 1},
      {R"({"model_id":"m1","sketch":"S1","edits":[]})", "the part has no sketch with id 'S1'", 1},
      // An id is resolved before the edits are judged.
      {R"({"model_id":"m1","sketch":"s1","edits":5})",
       "`edits` must be an array of edit objects, e.g. [{\"edit\": \"trim\", \"entity\": \"l2\", \"at\": [10, 0]}]", 1},
      {R"({"model_id":"m1","sketch":{"type":"sketch"},"edits":5})",
       "`edits` must be an array of edit objects, e.g. [{\"edit\": \"trim\", \"entity\": \"l2\", \"at\": [10, 0]}]", 0},
      {R"({"model_id":"m1","sketch":null,"edits":[]})", "`sketch` must be a sketch feature object or a sketch id", 0},
      {R"({"model_id":"m1","sketch":[],"edits":[]})", "`sketch` must be a sketch feature object or a sketch id", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // The list already holds the two requests made above and grows with the rows, so only the
    // difference belongs to this call.
    const std::size_t before = f.requests().size();
    const auto r = f.call("edit_sketch", c.arguments);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_error);
    EXPECT_EQ(result_text(r), std::string("Invalid arguments [bad_request]: ") + c.text);
    const auto sent = f.requests();
    EXPECT_EQ(sent.size() - before, c.sent);
    // Whatever was sent must be the lookup; a refused call must not get as far as edit_sketch.
    for (std::size_t i = before; i < sent.size(); ++i) EXPECT_NE(sent[i].find("get_document"), std::string::npos);
  }
}

TEST(SketchTools, DesktopFailuresKeepTheModellingHints) {
  ServerFixture f;
  // Errors are scripted by method: the lookup fails with not_found, and anything else with
  // bad_request.
  f.serve([](const std::string& method, const JsonValue&) -> std::string {
    if (method == "get_document") return R"("error":{"code":"not_found","message":"no open model with id 'm9'"})";
    return R"("error":{"code":"bad_request","message":"cannot read /d/a.dxf: no such file"})";
  });
  const auto missing = f.call("edit_sketch", R"({"model_id":"m9","sketch":"s1","edits":[]})");
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->is_error);
  // Only the beginning is compared, which requires a hint to follow without fixing its wording.
  EXPECT_TRUE(result_text(missing).starts_with("Lumovessa error [not_found]: no open model with id 'm9'\nHint: "));
  const auto unreadable = f.call("import_dxf", R"({"path":"/d/a.dxf"})");
  ASSERT_TRUE(unreadable);
  EXPECT_TRUE(unreadable->is_error);
  // The code is bad_request here as well, but the prefix tells who refused: "Lumovessa error" for
  // the desktop, "Invalid arguments" for a check made before sending.
  EXPECT_TRUE(result_text(unreadable).starts_with("Lumovessa error [bad_request]: cannot read /d/a.dxf: no such file"));
  EXPECT_EQ(f.requests().size(), 2u);  // nothing after the failed get_document
  // A refused argument sends nothing.
  const auto relative = f.call("inspect_dxf", R"({"path":"a.dxf"})");
  EXPECT_EQ(result_text(relative),
            "Invalid arguments [bad_request]: path must be absolute (got \"a.dxf\"). Ask the user for the full path "
            "of the file.");
  EXPECT_EQ(f.requests().size(), 2u);
}

TEST(SketchTools, DxfCallsThroughTheDesktop) {
  ServerFixture f;
  f.serve([](const std::string& method, const JsonValue& params) -> std::string {
    if (method == "inspect_dxf") return R"("result":{"units":"mm","preview":[{"points":[[0,0],[1,1]]}]})";
    // The doubled braces are fmt's escape for literal ones; the single pair takes the params.
    return fmt::format(R"("result":{{"modelId":"m2","newPart":true,"sketchId":"dxf1","echo":{}}})",
                       test::compact(params));
  });
  EXPECT_EQ(f.text("inspect_dxf", R"({"path":"~/d/a.dxf","units":"in"})"),
            "{\n  \"units\": \"mm\",\n  \"previewPolylines\": 1\n}");
  // The tilde is replaced before the request goes out, so the expected path has to be built from
  // this machine's home folder.
  const std::string home = app_paths::home_folder()->string();
  EXPECT_EQ(f.requests().at(0),
            fmt::format(R"({{"id":1,"method":"inspect_dxf","params":{{"path":"{}/d/a.dxf","units":"in"}}}})", home));
  const std::string imported = f.text("import_dxf", R"({"path":"/d/a.dxf","origin":"center"})");
  // The text runs from modelId straight to newPart and next, so the reply's echo does not show up
  // among them.
  EXPECT_TRUE(imported.starts_with("{\n  \"modelId\": \"m2\",\n  \"newPart\": true,\n  \"next\": ")) << imported;
  EXPECT_EQ(f.requests().at(1), R"({"id":2,"method":"import_dxf","params":{"origin":"center","path":"/d/a.dxf"}})");
  const auto refused = f.call("import_dxf", R"({"path":"/d/a.dxf","plane":"XY"})");
  EXPECT_EQ(result_text(refused),
            "Invalid arguments [bad_request]: `plane` must be an object such as {\"base\": \"XY\"}");
  // The refused plane added no request; the two counted are the inspection and the import.
  EXPECT_EQ(f.requests().size(), 2u);
}

TEST(SketchTools, Catalogue) {
  // The registry has to stay alive to the end of the test, because definitions and schema members
  // are held by reference below.
  const ToolRegistry r = sketch_tools();
  EXPECT_EQ(r.names(), (std::vector<std::string>{"edit_sketch", "import_dxf", "inspect_dxf"}));
  struct Hints {
    const char* name;
    const char* title;
    // An empty optional means that the hint is left out, which is not the same as a hint of false.
    std::optional<bool> read_only, destructive;
    const char* required;
  };
  // Despite its name, edit_sketch is marked read-only: it returns the edited sketch, and keeping
  // it takes a separate apply_operations call, as its reply text says.
  const Hints hints[] = {
      {"edit_sketch", "Edit sketch", true, std::nullopt, R"(["model_id","sketch","edits"])"},
      {"inspect_dxf", "Inspect DXF", true, std::nullopt, R"(["path"])"},
      {"import_dxf", "Import DXF", false, false, R"(["path"])"},
  };
  for (const Hints& h : hints) {
    SCOPED_TRACE(h.name);
    const protocol::ToolDefinition& d = r.find(h.name)->definition;
    ASSERT_TRUE(d.annotations);
    EXPECT_EQ(d.annotations->title, h.title);
    EXPECT_EQ(d.annotations->read_only_hint, h.read_only);
    EXPECT_EQ(d.annotations->destructive_hint, h.destructive);
    EXPECT_EQ(d.annotations->idempotent_hint, std::nullopt);
    EXPECT_EQ(d.annotations->open_world_hint, false);
    EXPECT_EQ(test::compact(*d.input_schema->find("required")), h.required);
    // In JSON Schema, $defs holds shared definitions. Its absence means that these schemas have
    // none to refer to.
    EXPECT_EQ(d.input_schema->find("$defs"), nullptr);
  }
  const JsonValue& edit = *r.find("edit_sketch")->definition.input_schema->find("properties");
  // Typed: a sketch object or id; the edits as a list (or one edit, or the
  // list as JSON text, as the records read them).
  EXPECT_EQ(test::compact(*edit.find("sketch")->find("type")), R"(["object","string"])");
  EXPECT_EQ(test::compact(*edit.find("edits")->find("type")), R"(["array","object","string"])");
  for (const char* member : {"sketch", "edits"}) {
    SCOPED_TRACE(member);
    EXPECT_NE(edit.find(member)->find("description"), nullptr);
  }
  const JsonValue& import = *r.find("import_dxf")->definition.input_schema->find("properties");
  // The schema offers one spelling only, although the reader also accepts modelId.
  EXPECT_EQ(import.find("modelId"), nullptr);
  EXPECT_EQ(*import.find("path")->find("description")->as_string(), "Absolute path of the .dxf file.");
  EXPECT_EQ(*import.find("units")->find("description")->as_string(),
            "mm, cm, m, in, ft or um. Default: the file's, else mm.");
  EXPECT_EQ(*import.find("tolerance")->find("description")->as_string(),
            "Ends closer than this are joined, mm. Default 1e-5 \u00d7 the drawing's size, at least 0.001.");
  // The advertised type agrees with import_dxf_params, which refuses a plane given as a string or
  // a list.
  EXPECT_EQ(test::compact(*import.find("plane")->find("type")), R"("object")");
}

}  // namespace
}  // namespace lv::mcp::sketch
