// The part tools through the server handler against a scripted desktop:
// what each tool sends (and that a refusal sends nothing), how it reads the
// replies and how failures end.
#include "ai/mcp-server/src/modeling/part_tools.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::modeling {
namespace {

using json::JsonValue;
using test::error_text;
using test::result_text;
using test::ServerFixture;

// The last line of refusals from the tools that change a part. The refusals of mass_properties and
// export_model below are expected without it.
constexpr std::string_view kNotSent = "Nothing was sent to Lumovessa; the part is unchanged. Fix the arguments and retry.";

// Pins the set of tool names, so that adding, renaming or dropping one has to be done on purpose.
TEST(PartTools, ExactlyTheTenTools) {
  // The names are compared as an ordered list, which here is alphabetical, and not as a set.
  EXPECT_EQ(part_tools().names(),
            (std::vector<std::string>{"apply_operations", "export_model", "get_part", "mass_properties", "new_part",
                                      "rebuild_part", "redo", "save_part", "set_parameters", "undo"}));
  const ToolRegistry full = build_tool_registry(ToolProfile::Full);
  // Being in the group is not enough: each tool must also be reachable through the full registry
  // that a server is built from.
  for (const std::string& name : part_tools().names()) EXPECT_NE(full.find(name), nullptr) << name;
  // get_part, undo and redo share the one ModelIdArgs schema.
  EXPECT_EQ(full.find("undo")->definition.input_schema.get(), full.find("get_part")->definition.input_schema.get());
}

// Covers arguments that cannot be read into the tool's argument type. The exact messages matter
// because the caller sees them and corrects its call from them.
TEST(PartTools, ArgumentReadingFailures) {
  ServerFixture f;
  // The scripted desktop would answer any request with success. An empty request list at the end
  // thus shows that the tools stopped before sending, and not that the desktop refused.
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  // Two spellings of one field count as the same field, so `ops` with `operations` or `modelId`
  // with `model_id` is a duplicate, reported under the main name. That holds even when one of the
  // values is null, as in the density case. Letter case matters: `Values` is not a spelling of
  // `values`, and "STEP" is not a known format.
  const Case cases[] = {
      {"apply_operations", "{}", "missing field `model_id`"},
      {"apply_operations", R"({"model_id":"m1"})", "missing field `operations`"},
      {"apply_operations", R"({"model_id":"m1","ops":[],"operations":[]})", "duplicate field `operations`"},
      {"apply_operations", R"({"model_id":"m1","modelId":"m1","ops":[]})", "duplicate field `model_id`"},
      {"set_parameters", R"({"values":{}})", "missing field `model_id`"},
      {"set_parameters", R"({"model_id":"m1","Values":{}})", "missing field `values`"},
      {"set_parameters", R"({"model_id":"m1","values":{"w":null}})", "data did not match any variant of untagged enum Expr"},
      {"new_part", R"({"name":42})", "invalid type: integer `42`, expected a string"},
      {"get_part", "{}", "missing field `model_id`"},
      {"undo", R"({"model_id":"m1","modelId":"m1"})", "duplicate field `model_id`"},
      {"rebuild_part", R"({"model_id":"m1","force":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {"save_part", R"({"model_id":"m1"})", "missing field `path`"},
      {"export_model", R"({"model_id":"m1","path":"/a","format":"STEP"})",
       "unknown variant `STEP`, expected one of `step`, `stl`, `3mf`, `obj`, `dxf`"},
      {"export_model", R"({"model_id":"m1","path":"/a","sketch":"s","sketchId":"s"})", "duplicate field `sketch`"},
      {"mass_properties", R"({"model_id":"m1","density":1,"density_g_cm3":null})", "duplicate field `density_g_cm3`"},
  };
  for (const Case& c : cases) f.expect_unreadable(c.tool, c.arguments, c.message);
  // One fixture serves all cases, so this single check covers each of them.
  EXPECT_TRUE(f.requests().empty());
}

// Covers arguments that can be read but break a rule of the tool. Compared with the test above,
// these refusals carry the code bad_request and in most cases an example of a correct call.
TEST(PartTools, RefusalsSendNothing) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  struct Case {
    const char* tool;
    const char* arguments;
    std::string text;
  };
  // Operations are checked before sending, and the refusal names the position: the first one is
  // valid, so the error says operations[1]. A dry run is checked in the same way. The density
  // range excludes its lower end, so 0 is refused along with -1.5 and 30, and each spelling of the
  // field is reported as density_g_cm3.
  const std::vector<Case> cases = {
      {"apply_operations", R"({"model_id":"m1","dry_run":true,"operations":[{"op":"rename_part","name":"x"},{"op":"delete_feature"}]})",
       fmt::format("Invalid arguments [bad_request]: operations[1] (delete_feature): missing `id`. Example: "
                   "{{\"op\":\"delete_feature\",\"id\":\"f3\"}}\n{}",
                   kNotSent)},
      {"apply_operations", R"({"model_id":"m1","operations":null})",
       fmt::format("Invalid arguments [bad_request]: `operations` must be an array of operation objects, e.g. "
                   "[{{\"op\": \"set_parameter\", \"name\": \"width\", \"value\": 80}}]\n{}",
                   kNotSent)},
      {"set_parameters", R"({"model_id":"m1","values":{}})",
       fmt::format("Invalid arguments [bad_request]: `values` is empty; give at least one parameter, e.g. "
                   "{{\"width\": 120}}\n{}",
                   kNotSent)},
      {"mass_properties", R"({"model_id":"m1","density":30})",
       "Invalid arguments [bad_request]: density_g_cm3 must be between 0 and 25 g/cm³ (got 30); e.g. aluminium 2.70, "
       "steel 7.85"},
      {"mass_properties", R"({"model_id":"m1","densityGCm3":-1.5})",
       "Invalid arguments [bad_request]: density_g_cm3 must be between 0 and 25 g/cm³ (got -1.5); e.g. aluminium "
       "2.70, steel 7.85"},
      {"mass_properties", R"({"model_id":"m1","density_g_cm3":0})",
       "Invalid arguments [bad_request]: density_g_cm3 must be between 0 and 25 g/cm³ (got 0); e.g. aluminium 2.70, "
       "steel 7.85"},
      {"export_model", R"({"model_id":"m1","path":"out/a.step"})",
       "Invalid arguments [bad_request]: path must be absolute (got \"out/a.step\"). Ask the user for the full path of "
       "the file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(error_text(f.call(c.tool, c.arguments)), c.text);
  }
  // The check comes after the loop, so a request sent by any one of the cases would fail it.
  EXPECT_TRUE(f.requests().empty());
}

// Follows a change from the tool call to the desktop and back. The tool reads the document first,
// to know the revision and bodies before the change, and then sends the batch.
TEST(PartTools, PartChangeRequestsAndOutcomes) {
  ServerFixture f;
  // Both answers are captured by reference in the handler below, so the test can swap them between
  // calls without setting up the server again.
  std::string apply_answer;
  std::string read_answer = R"("result":{"document":{},"report":{"revision":5,"bodies":[]}})";
  // The read and the change need separate answers, because one tool call makes both requests and
  // either of them may have to fail alone.
  f.serve([&](const std::string& method, const JsonValue&) {
    return method == "get_document" ? read_answer : apply_answer;
  });
  apply_answer = R"("result":{"applied":2,"document":{"name":"P"},"report":{"revision":6,"errors":0,"bodies":[]}})";
  // The operations arrive as a string that holds JSON, and under the short field names. Both are
  // accepted. The added box has no id, which brings up the note about assigned ids.
  const std::string done = result_text(f.call(
      "apply_operations",
      R"({"modelId":"m1","ops":"[{\"op\":\"set_parameter\",\"name\":\"w\",\"value\":1},{\"op\":\"add_feature\",\"feature\":{\"type\":\"box\"}}]","requestId":"r-1"})"));
  EXPECT_TRUE(done.starts_with("Applied 2 operation(s) on part m1: now at revision 6 (one undo step).\nNote: some "
                               "added features had no id"))
      << done;
  auto sent = f.requests();
  // This has to be an ASSERT, as the next lines index into the list and must not run when it is
  // shorter.
  ASSERT_EQ(sent.size(), 2u);
  // The read comes first. If it were sent after the change, it would give the new revision and
  // there would be nothing to compare with.
  EXPECT_EQ(sent[0], R"({"id":1,"method":"get_document","params":{"modelId":"m1"}})");
  // The string has become a real array, and the keys are in alphabetical order in the compact
  // text. The request id is passed on, `strict` is set by the tool, and the integer 1 stays an
  // integer. No `dryRun` key is sent for a real change.
  EXPECT_EQ(sent[1],
            R"({"id":2,"method":"apply_operations","params":{"modelId":"m1","ops":[{"name":"w","op":"set_parameter",)"
            R"("value":1},{"feature":{"type":"box"},"op":"add_feature"}],"requestId":"r-1","strict":true}})");

  // set_parameters: one operation per value in name order, sent as floats.
  apply_answer = R"("result":{"report":{"revision":7}})";
  // "Width" and "width" are two different parameters, and the capital letter sorts first. The
  // answer reports revision 7, yet the dry-run text must name 5, the revision from the read.
  EXPECT_TRUE(result_text(f.call("set_parameters", R"({"model_id":"m1","values":{"width":120,"Width":"w/2"},"dryRun":true})"))
                  .starts_with("Dry run OK: set width = \"w/2\", width = 120 validated and the part regenerates. NOTHING "
                               "was committed (part m1 is still at revision 5)"));
  sent = f.requests();
  // The id is 4 because this call also made a read, which took id 3. The number 120 goes out as
  // 120.0, while the expression "w/2" stays a string.
  EXPECT_EQ(sent.back(),
            R"({"id":4,"method":"apply_operations","params":{"dryRun":true,"modelId":"m1","ops":[{"name":"Width",)"
            R"("op":"set_parameter","value":"w/2"},{"name":"width","op":"set_parameter","value":120.0}],"strict":true}})");

  struct Case {
    const char* error;
    // Just the closing note is compared here. The lines before it, with the error and its hint,
    // are checked separately after the loop.
    std::string last_line;
  };
  // The same three endings as in the tests of the note texts, now through the whole server path.
  // The read still succeeds with revision 5, so the rollback note can name it.
  const std::vector<Case> cases = {
      {R"j({"code":"busy","message":"another change is running (operation op3)"})j",
       "Nothing was applied: another change to this model is still running. Wait for it with operation_status, check "
       "the model, then send your change again."},
      {R"j({"code":"still_running","message":"apply_operations is still running (operation op4)"})j",
       "NOT finished and NOT rolled back: Lumovessa is still running this change and will commit or fail it on its "
       "own. Do not resend it (a resend would apply it twice or fail with duplicate ids). Call operation_status with "
       "the operation id from the message (wait_seconds up to 120) to get committed / failed / cancelled and the "
       "revision."},
      {R"({"code":"geometry","message":"fillet failed","opIndex":0,"featureId":"f1"})",
       "Nothing was changed: the whole batch was rolled back (part m1 is still at revision 5). Fix the failing "
       "operation and send the corrected batch again (get_part shows the current document, modeling_reference the "
       "exact fields)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // In this literal the braces are a placeholder for fmt, unlike the empty objects in the
    // scripted results.
    apply_answer = fmt::format(R"("error":{})", c.error);
    // A single operation object is accepted in place of an array.
    const std::string text = error_text(f.call("apply_operations", R"({"model_id":"m1","operations":{"op":"rename_part","name":"Q"}})"));
    // Takes the text after the last line break. Without a line break, rfind gives npos, and adding
    // 1 wraps it to 0, so the whole text would be compared.
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), c.last_line);
  }
  // The loop left the geometry answer in place, so this call repeats its last case. The operation
  // index and the feature id of the error have to appear in the "Failed at" line.
  const std::string geometry = error_text(f.call("apply_operations", R"({"model_id":"m1","operations":{"op":"rename_part","name":"Q"}})"));
  EXPECT_TRUE(geometry.starts_with("Lumovessa error [geometry]: fillet failed\nFailed at: operations[0], feature "
                                   "\"f1\"\nHint: A feature could not be built."))
      << geometry;

  // The read fails: nothing else is sent, and no revision is named.
  read_answer = R"("error":{"code":"not_found","message":"no model 'm9'"})";
  // Counted before the call, so that the check below measures this call alone.
  const std::size_t before = f.requests().size();
  // The failed read ends the call with the desktop's own error. No revision is known, so the
  // rollback note has to come without its bracket.
  EXPECT_EQ(error_text(f.call("set_parameters", R"({"model_id":"m9","values":{"w":1}})")),
            "Lumovessa error [not_found]: no model 'm9'\nHint: No such model, feature or body. Call list_models for "
            "model ids and get_part for feature and body ids; never guess ids.\nNothing was changed: the whole batch "
            "was rolled back. Fix the failing operation and send the corrected batch again (get_part shows the current "
            "document, modeling_reference the exact fields).");
  // One request more means that just the read went out and the change was not sent after it.
  EXPECT_EQ(f.requests().size(), before + 1);
}

// Undo and redo read the document, send the command and compare the two states. rebuild_part also
// looks up the kind of the model first, because not every kind has something to rebuild.
TEST(PartTools, HistoryAndRebuild) {
  ServerFixture f;
  std::string read_answer = R"("result":{"report":{"revision":7,"bodies":[{"bodyId":"b0","volume":1}]}})";
  std::string command_answer = R"("result":{"document":{"name":"P"},"report":{"revision":8,"bodies":[]}})";
  std::string model_answer = R"("result":{"modelId":"m1"})";
  // Any method other than the two reads gets the command answer, so the same variable scripts
  // undo, redo and rebuild.
  f.serve([&](const std::string& method, const JsonValue&) {
    if (method == "get_document") return read_answer;
    if (method == "get_model") return model_answer;
    return command_answer;
  });
  // Undo passes the model id on as it came, with its spaces, both in the request and in the text.
  // The unknown field request_id is ignored and must not turn up in the request.
  const std::string undone = result_text(f.call("undo", R"({"model_id":" m1 ","request_id":"x"})"));
  EXPECT_TRUE(undone.starts_with("Undid the last change on part  m1 : now at revision 8.\n")) << undone;
  // Body b0 is in the state read before the undo and not in the one after it.
  EXPECT_NE(undone.find("\"changes\": [\"b0: removed\"]"), std::string::npos);
  auto sent = f.requests();
  EXPECT_EQ(sent.back(), R"({"id":2,"method":"undo","params":{"modelId":" m1 "}})");

  command_answer = R"("error":{"code":"not_found","message":"nothing to redo"})";
  // A failed redo uses its own short note, with revision 7 from the read that came before it. It
  // does not speak of a batch, since none was sent.
  EXPECT_EQ(error_text(f.call("redo", R"({"modelId":"m1"})")),
            "Lumovessa error [not_found]: nothing to redo\nHint: No such model, feature or body. Call list_models for "
            "model ids and get_part for feature and body ids; never guess ids.\nNothing was changed (part m1 is still "
            "at revision 7).");
  // The read works but its report has no revision. The note must then show "?", in contrast to a
  // part change without a known revision, which drops the bracket.
  read_answer = R"("result":{"report":{}})";
  const std::string unknown = error_text(f.call("redo", R"({"modelId":"m1"})"));
  EXPECT_TRUE(unknown.ends_with("\nNothing was changed (part m1 is still at revision ?).")) << unknown;
  command_answer = R"("error":{"code":"busy","message":"busy"})";
  // The code `busy` replaces the usual note of undo with the one that tells the caller to wait,
  // just as it does for a batch of operations.
  EXPECT_TRUE(error_text(f.call("undo", R"({"modelId":"m1"})")).ends_with("then send your change again."));

  // A read that fails sends no command and adds no note (an assembly's
  // refusal of the read takes the assembly road, in the assembly tests).
  read_answer = R"("error":{"code":"not_found","message":"no model 'a1'"})";
  std::size_t before = f.requests().size();
  EXPECT_EQ(error_text(f.call("undo", R"({"modelId":"a1"})")),
            "Lumovessa error [not_found]: no model 'a1'\nHint: No such model, feature or body. Call list_models for "
            "model ids and get_part for feature and body ids; never guess ids.");
  EXPECT_EQ(f.requests().size(), before + 1);

  // rebuild_part trims, drops a blank request id, sends force false; no
  // kind reads as a part.
  read_answer = R"("result":{"report":{"revision":3}})";
  command_answer = R"("result":{"report":{"revision":3}})";
  before = f.requests().size();
  // Three loose inputs at once: an id with spaces, which rebuild trims although undo does not, a
  // null `force` that counts as false, and a blank request id that is left out.
  EXPECT_TRUE(result_text(f.call("rebuild_part", R"({"model_id":" m1 ","force":null,"request_id":"  "})"))
                  .starts_with("Rebuilt on part m1: now at revision 3.\n"));
  sent = f.requests();
  // A rebuild takes three requests, with the model lookup first and the command last. The list
  // must have this length before it is indexed.
  ASSERT_EQ(sent.size(), before + 3);
  // Request ids count from 1 and the list from 0, so the entry at index `before` carries the id
  // `before + 1`.
  EXPECT_EQ(sent[before], fmt::format(R"({{"id":{},"method":"get_model","params":{{"modelId":"m1"}}}})", before + 1));
  EXPECT_EQ(sent[before + 2], fmt::format(R"({{"id":{},"method":"rebuild_part","params":{{"force":false,"modelId":"m1"}}}})",
                                          before + 3));
  // A forced rebuild has its own heading. The request id is trimmed, from " r1 " to "r1", before
  // it is sent.
  EXPECT_TRUE(result_text(f.call("rebuild_part", R"({"model_id":"m1","force":true,"requestId":" r1 "})"))
                  .starts_with("Force-rebuilt (every step re-run, linked files re-read) on part m1"));
  EXPECT_EQ(f.requests().back(),
            fmt::format(R"({{"id":{},"method":"rebuild_part","params":{{"force":true,"modelId":"m1","requestId":"r1"}}}})",
                        before + 6));
  // An imported model has no features, so the kind lookup alone must end the call with a refusal.
  model_answer = R"("result":{"modelId":"m2","kind":"imported"})";
  before = f.requests().size();
  EXPECT_EQ(error_text(f.call("rebuild_part", R"({"model_id":"m2"})")),
            "Invalid arguments [bad_request]: model m2 is an imported STEP model and has no features to rebuild; close "
            "and reopen the file to reload it, or convert_to_part to edit it");
  EXPECT_EQ(f.requests().size(), before + 1);  // get_model only
}

// Takes the remaining tools through the server once each, looking at the clean-up of the arguments
// and at the exact request that results.
TEST(PartTools, NewGetSaveExportAndMass) {
  ServerFixture f;
  // The lookup of the model fails at first. save_part uses it just to learn whether the model is a
  // drawing, so the failure must not stop the save.
  std::string model_answer = R"("error":{"code":"not_found","message":"no model"})";
  // The return type is spelled out because the branches return both string literals and
  // std::string, from which a lambda cannot deduce one common type.
  f.serve([&](const std::string& method, const JsonValue& params) -> std::string {
    if (method == "new_part") return R"("result":{"modelId":"m3","document":{"name":"Bracket"},"report":{"revision":0}})";
    if (method == "get_model") return model_answer;
    // The path from the request is sent back in the reply, so the path in the final text proves
    // what was sent. to_compact_text puts the quotes around it.
    if (method == "save_part") return fmt::format(R"("result":{{"path":{},"revision":2,"bytes":10,"sha256":"ab"}})",
                                                  json::to_compact_text(*params.find("path")));
    if (method == "mass_properties") return R"("result":{"volume":1000,"bodies":[{"bodyId":"b0"}]})";
    // The answer for both export methods, so the requests have to be compared to see which of the
    // two was called.
    return R"("result":{"bytes":2048})";
  });
  // A missing, null or blank name must lead to the same request without a name. The last case is
  // trimmed, and its unknown field `other` is ignored.
  for (const char* arguments : {"{}", R"({"name":null})", R"({"name":" \t"})", R"({"name":"  Bracket ","other":1})"}) {
    EXPECT_TRUE(result_text(f.call("new_part", arguments)).starts_with("Created part m3 \"Bracket\"")) << arguments;
  }
  auto sent = f.requests();
  EXPECT_EQ(sent[0], R"({"id":1,"method":"new_part","params":{}})");
  EXPECT_EQ(sent[2], R"({"id":3,"method":"new_part","params":{}})");
  EXPECT_EQ(sent[3], R"({"id":4,"method":"new_part","params":{"name":"Bracket"}})");

  // get_model fails: the part rule settles the path.
  EXPECT_EQ(result_text(f.call("save_part", R"({"model_id":"m3","path":"/tmp/p"})")),
            "Saved part m3 to /tmp/p.lvcad (revision 2, 10 bytes, sha256 ab). It keeps all parameters and features; "
            "reopen it with open_step_file.");
  // With the kind known to be a drawing, the same sort of bare path now gets .lvdrw instead of
  // .lvcad, and the text changes to the drawing's wording.
  model_answer = R"("result":{"kind":"drawing"})";
  EXPECT_EQ(result_text(f.call("save_part", R"({"modelId":"d1","path":"/tmp/d"})")),
            "Saved drawing d1 to /tmp/d.lvdrw (revision 2, 10 bytes, sha256 ab) (it refers to its part file); reopen it "
            "with open_step_file.");
  std::size_t before = f.requests().size();
  // The path has a valid extension for a part but not for a drawing, so the lookup has to come
  // before the path is settled.
  EXPECT_TRUE(error_text(f.call("save_part", R"({"modelId":"d1","path":"/tmp/d.lvcad"})"))
                  .starts_with("Invalid arguments [bad_request]: this model is a drawing"));
  EXPECT_EQ(f.requests().size(), before + 1);  // get_model only

  // The sketch alone decides the export: no format is given and the path has no extension, so both
  // become DXF. The id is trimmed and comes in under another spelling of the field.
  EXPECT_EQ(result_text(f.call("export_model", R"({"model_id":"m3","path":"/tmp/profile","sketch_id":" s1 "})")),
            "Exported sketch s1 of model m3 as DXF to /tmp/profile.dxf (2.0 KB) (sketch coordinates, mm).");
  // A sketch goes to a method of its own. The id is `before + 2`: the refused save used one
  // request for its lookup, and the export needs none.
  EXPECT_EQ(f.requests().back(),
            fmt::format(R"({{"id":{},"method":"export_sketch_dxf","params":{{"modelId":"m3","path":"/tmp/profile.dxf",)"
                        R"("sketchId":"s1"}}}})",
                        before + 2));
  // A null format counts as not given, so it is taken from the extension. The path keeps its
  // capital letters while the format is sent as "step".
  EXPECT_EQ(result_text(f.call("export_model", R"({"model_id":"m3","path":"/tmp/a.STP","format":null})")),
            "Exported model m3 as STEP to /tmp/a.STP (2.0 KB).");
  EXPECT_EQ(f.requests().back(),
            fmt::format(R"({{"id":{},"method":"export_model","params":{{"format":"step","modelId":"m3","path":"/tmp/a.STP"}}}})",
                        before + 3));

  // The desktop gives the volume 1000 mm³, which is 1 cm³, and the tool works out the mass itself:
  // 1 times 2.7 is 2.7 g.
  const std::string mass = result_text(f.call("mass_properties", R"({"modelId":"m3","bodyId":"  b0 ","density":2.7})"));
  EXPECT_NE(mass.find("\"mass_g\": 2.7,\n  \"mass_kg\": 0.0027"), std::string::npos) << mass;
  // The density must not be in the request, since it is used just for the tool's own calculation.
  // The body id is trimmed.
  EXPECT_EQ(f.requests().back(),
            fmt::format(R"({{"id":{},"method":"mass_properties","params":{{"bodyId":"b0","modelId":"m3"}}}})", before + 4));
  // A blank body id means the whole part, so the field is left out. The reply is ignored on
  // purpose, as just the request matters here.
  f.call("mass_properties", R"({"modelId":"m3","body_id":"  "})");
  EXPECT_EQ(f.requests().back(),
            fmt::format(R"({{"id":{},"method":"mass_properties","params":{{"modelId":"m3"}}}})", before + 5));
}

}  // namespace
}  // namespace lv::mcp::modeling
