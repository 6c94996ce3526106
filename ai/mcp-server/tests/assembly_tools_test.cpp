// The assembly tools: the digest of an assembly, the batch checks made
// before anything is sent, and the tools through the server handler against
// a scripted desktop (what each sends, that a refusal sends nothing, how
// replies and failures read).
#include "ai/mcp-server/src/assembly/assembly_tools.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/src/assembly/assembly_digest.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/tests/json_text.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"

namespace lv::mcp::assembly {
namespace {

using json::JsonValue;
using test::compact;
using test::parse;
using test::error_text;
using test::result_text;
using test::ServerFixture;

// This closes refusals of an operations batch, dry runs included. The read-style tools in
// RefusalsSendNothing refuse without it.
constexpr std::string_view kNotSent =
    "Nothing was sent to Lumovessa; the assembly is unchanged. Fix the arguments and retry.";
// The op names in the order the refusals print them. The schema test expects the same order in its
// enum, so a new op has to be added in both places, at the same position.
constexpr std::string_view kTags =
    "add_component, update_component, remove_component, add_mate, update_mate, remove_mate, set_parameter, "
    "delete_parameter, rename_assembly, set_exploded_view, rebuild";

// The name comes from the document and the revision from the report. The other members are always
// there, with 0, an empty list or null when the report lacks them.
TEST(AssemblyDigest, MembersAndOrder) {
  // Uses the indented writer because it keeps the member order of the digest. The `compact` texts
  // below come out sorted by key, so they can't show that order.
  EXPECT_EQ(format::reply_json_text(assembly_digest(parse(R"({"name":"G"})"), parse(R"({"revision":7})"))),
            "{\n  \"name\": \"G\",\n  \"revision\": 7,\n  \"errors\": 0,\n  \"components\": [],\n  \"mates\": [],\n"
            "  \"solve\": null\n}");
  // Inputs that aren't objects are treated as empty. The name and revision are then left out, not
  // written as null.
  EXPECT_EQ(compact(assembly_digest(JsonValue(3), JsonValue("x"))),
            R"({"components":[],"errors":0,"mates":[],"solve":null})");

  // Components take the paths of the box and rounding code. For c1 the size is max minus min,
  // [10,20,5], the volume 31094.999999 rounds to 31095.0 at four decimals, and `meshPath` is
  // dropped. The box of c2 runs from y 5 down to y 1, so it becomes null. c3 has no box and gets
  // no `bbox` member, and the bare 7 still takes a place in the list, as an empty object.
  const JsonValue report = parse(R"({"revision":3,"solve":{"dof":2,"x":0.123456},"errors":1,
      "components":[{"id":"c1","bbox":{"min":[0,0,0],"max":[10,20,5]},"volume":31094.999999,"dof":6,"fixed":false,
                     "meshPath":"/tmp/a","transform":{"position":[0.70710678,0,0]}},
                    {"id":"c2","bbox":{"min":[0,5,0],"max":[1,1,1]}},{"id":"c3"},7],
      "mates":[{"id":"m2","status":"ok","extra":1},{"id":"m9","status":"error"},{"status":"x"}],
      "parameterValues":{"w":10.123456},"parameterErrors":[]})");
  // Mates are joined by id: m2 takes `type` and `value` from here, but not its reference `a`. m9
  // has no partner and keeps just its id and status. The two entries without an id pair up with
  // each other, which gives the null id with type gear.
  const JsonValue document = parse(R"({"mates":[{"type":"gear"},{"id":"m2","type":"concentric","value":0,"a":{}}]})");
  const JsonValue d = assembly_digest(document, report);
  EXPECT_EQ(compact(*d.find("components")),
            R"([{"bbox":{"max":[10,20,5],"min":[0,0,0],"size":[10.0,20.0,5.0]},"dof":6,"fixed":false,"id":"c1",)"
            R"("transform":{"position":[0.7071,0,0]},"volume":31095.0},{"bbox":null,"id":"c2"},{"id":"c3"},{}])");
  EXPECT_EQ(compact(*d.find("mates")),
            R"([{"id":"m2","status":"ok","type":"concentric","value":0},{"id":"m9","status":"error"},)"
            R"({"id":null,"status":"x","type":"gear"}])");
  // Rounding reaches nested values too: 10.123456 becomes 10.1235 here, and `solve.x` goes from
  // 0.123456 to 0.1235 below.
  EXPECT_EQ(compact(*d.find("parameterValues")), R"({"w":10.1235})");
  // An empty list of parameter errors stays in the digest, unlike an empty object of parameter
  // values.
  EXPECT_EQ(compact(*d.find("parameterErrors")), "[]");
  EXPECT_EQ(compact(*d.find("solve")), R"({"dof":2,"x":0.1235})");
  // An empty parameterValues object is left out.
  EXPECT_EQ(assembly_digest(JsonValue(), parse(R"({"parameterValues":{}})")).find("parameterValues"), nullptr);
  // Ids match by kind: the text "3" is not the number 3.
  EXPECT_EQ(compact(*assembly_digest(parse(R"({"mates":[{"id":3,"type":"angle"}]})"), parse(R"({"mates":[{"id":"3"}]})"))
                         .find("mates")),
            R"([{"id":"3"}])");
}

// The reply is a headline, the digest of the `report` member and a closing hint. No document is in
// this result, so the digest has no name.
TEST(AssemblyDigest, ChangeReply) {
  EXPECT_EQ(assembly_change_reply("Undid the last change", "m3", parse(R"({"report":{"revision":12}})")),
            "Undid the last change on assembly m3: now at revision 12.\n{\n  \"revision\": 12,\n  \"errors\": 0,\n"
            "  \"components\": [],\n  \"mates\": [],\n  \"solve\": null\n}\nCall render_views to see the restored "
            "state.");
  // A revision prints as a number only when it is a JSON integer. 7.0, a missing revision and a
  // result that isn't an object all read as "?".
  for (const char* result : {R"({"report":{"revision":7.0}})", R"({"report":{}})", "[]"}) {
    EXPECT_TRUE(assembly_change_reply("Redid", "m3", parse(result)).starts_with("Redid on assembly m3: now at revision ?."))
        << result;
  }
}

TEST(AssemblyOperations, BatchChecks) {
  // Builds a batch one over the limit of 200. The comma goes before each element but the first,
  // since `i` is 0 there.
  const std::string ops201 = [] {
    std::string s = "[";
    for (int i = 0; i < 201; ++i) s += std::string(i ? "," : "") + R"({"op":"rebuild"})";
    return s + "]";
  }();
  struct Case {
    // The JSON text of the `operations` value alone, not of the whole argument object. A text that
    // begins with a quote is therefore a JSON string which itself holds JSON.
    std::string operations;
    std::string refusal;  // empty: passes
  };
  // The rules behind the cases: a string is parsed as JSON first, and a lone object passes as a
  // batch of one. Operations are counted from 0, so a bad fourth one is `operations[3]`. Op and
  // mate type names are matched with case. A null `ratio` counts as missing. A source that names
  // two known kinds is refused, while one with just an unknown key passes and is left to the
  // desktop.
  const std::vector<Case> cases = {
      {"[]", "`operations` is empty; send at least one operation"},
      {R"("[]")", "`operations` is empty; send at least one operation"},
      {ops201, "at most 200 operations per call (got 201); split the work"},
      {R"("[{")", "`operations` must be a JSON array of operation objects (got a string that is not valid JSON: "},
      {"null", "`operations` must be an array of operation objects, e.g. [{\"op\": \"add_component\", \"component\": "
               "{\"source\": {\"model\": \"m1\"}}}]"},
      {R"({"op":"rebuild"})", ""},
      {R"("[{\"op\":\"rebuild\"},{\"op\":\"remove_mate\",\"id\":\"m1\"}]")", ""},
      {R"([1])", "operations[0]: must be an object with an `op` field"},
      {R"([{"op":"rebuild"},{"op":"rebuild"},{"op":"rebuild"},{}])",
       fmt::format("operations[3]: missing string field `op` (one of {})", kTags)},
      {R"([{"op":"add_feature"}])",
       fmt::format("operations[0]: unknown op \"add_feature\" (feature operations belong to parts: use "
                   "apply_operations on a part); use one of {}",
                   kTags)},
      {R"([{"op":"Rebuild"}])", fmt::format("operations[0]: unknown op \"Rebuild\"; use one of {}", kTags)},
      {R"([{"op":"add_component"}])",
       "operations[0] (add_component): needs a `component` object, e.g. {\"source\": {\"model\": \"m1\"}}"},
      {R"([{"op":"add_component","component":{}}])",
       "operations[0] (add_component): component needs `source`: {\"path\": ...}, {\"part\": {...}}, {\"step\": ...} "
       "or {\"model\": \"<modelId>\"}"},
      {R"([{"op":"add_component","component":{"source":{"path":"/a","model":"m1"}}}])",
       "operations[0] (add_component): `source` needs exactly one of path, part, step, model"},
      {R"([{"op":"add_component","component":{"source":{"odd":1}}}])", ""},
      {R"([{"op":"update_mate","id":"m1","patch":[]}])", "operations[0] (update_mate): needs `id` and a `patch` object"},
      {R"([{"op":"remove_component","id":3}])", "operations[0] (remove_component): needs the `id` to remove"},
      {R"([{"op":"add_mate","mate":{"type":"Concentric","a":{}}}])",
       "operations[0] (add_mate): mate `type` must be one of coincident, concentric, distance, angle, parallel, "
       "perpendicular, tangent, fixed, lock, gear, rack_pinion, cam, symmetric, width"},
      {R"([{"op":"add_mate","mate":{"type":"concentric"}}])",
       "operations[0] (add_mate): mate needs `a`: {\"component\": \"<id>\", \"face\": {...}}"},
      {R"([{"op":"add_mate","mate":{"type":"concentric","a":{}}}])", ""},
      {R"([{"op":"rename_assembly","name":"Gearbox"}])", ""},
      {R"([{"op":"rename_assembly"}])", "operations[0] (rename_assembly): needs the new `name`"},
      {R"([{"op":"rename_assembly","name":"bell\u0007"}])",
       "operations[0] (rename_assembly): name holds the control character U+0007; give printable text"},
      {R"([{"op":"add_mate","mate":{"type":"gear","a":{},"ratio":null}}])",
       "operations[0] (add_mate): a gear mate needs `ratio` (B turns ratio × A, e.g. teeth of A / teeth of B)"},
      {R"([{"op":"add_mate","mate":{"type":"width","a":{}}}])",
       "operations[0] (add_mate): a width mate needs `c` (first tab face)"},
      {R"([{"op":"add_mate","mate":{"type":"width","a":{},"c":{}}}])",
       "operations[0] (add_mate): a width mate needs `d` (second tab face)"},
      {R"([{"op":"add_mate","mate":{"type":"rack_pinion","a":{}}}])",
       "operations[0] (add_mate): a rack_pinion mate needs `value` (mm of rack travel per pinion revolution)"},
  };
  for (const Case& c : cases) {
    // Cut to 120 characters because the batch of 201 is long: 201 times 16 characters, 200 commas
    // and 2 brackets make 3418.
    SCOPED_TRACE(c.operations.substr(0, 120));
    const auto checked = check_assembly_operations(parse(c.operations));
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << (checked ? "" : checked.error());
    } else {
      // Has to stop the test here, since `error()` may not be read from a result that holds a
      // value.
      ASSERT_FALSE(checked);
      EXPECT_TRUE(checked.error().starts_with(c.refusal)) << checked.error();
      // A refusal that ends in ": " goes on with the JSON parser's own words, so just its start is
      // compared. The others must match to the last character, which catches text added at the
      // end.
      if (!c.refusal.ends_with(": ")) {
        EXPECT_EQ(checked.error(), c.refusal);
      }
    }
  }
  // Cuts the last comma, operation and bracket, 18 characters, and closes the array again. That
  // leaves exactly 200 operations, the largest batch that passes.
  std::string ops200 = ops201.substr(0, ops201.size() - std::string(R"(,{"op":"rebuild"}])").size()) + "]";
  EXPECT_EQ(check_assembly_operations(parse(ops200))->size(), 200u);
}

// Checks the advice added to a failed change, which depends on whether the desktop may have acted
// on it.
TEST(AssemblyOperations, OutcomeSentences) {
  using control::ControlCallError;
  using control::ControlErrorKind;
  // An error as the desktop would send it, with the given code, the message "m" and none of the
  // optional details.
  const auto remote = [](const char* code) { return ControlCallError::from_remote(error::RemoteError{code, "m", std::nullopt, std::nullopt, std::nullopt}); };
  // The id in this sentence is the one handed to `describe_assembly_failure` in the loop, so the
  // two must agree.
  const std::string rolled_back =
      "Nothing was changed: the whole batch was rolled back (assembly m7). Fix the operation named by opIndex / the "
      "mate or component named by featureId and resend the batch (get_assembly shows the current state).";
  struct Case {
    ControlCallError error;
    bool dry_run;
    std::string sentence;
  };
  // Order matters in the code under test: a pending code wins over the dry run, as "busy" with a
  // dry run shows. Codes are matched with case, so "Busy" falls through to the rollback sentence.
  // A bad_request from the desktop means the batch was rolled back, but the local BadRequest kind
  // means it was never sent, even for a dry run. The timeout note is the same for any tool name
  // and wait, which is why "x" and 1 serve for the expected text. An empty sentence means no
  // advice is added.
  const std::vector<Case> cases = {
      {remote("busy"), true, std::string(*modeling::pending_change_note(remote("busy")))},
      {remote("still_running"), false, std::string(*modeling::pending_change_note(remote("still_running")))},
      {remote("Busy"), false, rolled_back},
      {remote("bad_request"), false, rolled_back},
      {remote("bad_request"), true, "Dry run failed; dry runs never change the assembly."},
      {ControlCallError::timeout("apply_assembly_operations", 180), false,
       std::string(*modeling::pending_change_note(ControlCallError::timeout("x", 1)))},
      {ControlCallError::with(ControlErrorKind::ConnectionLost, "x"), false,
       "The change may or may not have been applied. Call get_assembly and check the revision before retrying."},
      {ControlCallError::with(ControlErrorKind::SendFailed, "x"), false, ""},
      {ControlCallError::with(ControlErrorKind::BadRequest, "x"), true, std::string(kNotSent)},
      {ControlCallError::app_not_running(), false, ""},
  };
  for (const Case& c : cases) {
    // Several cases share a sentence, so the error's message marks which one failed.
    SCOPED_TRACE(c.error.message());
    EXPECT_EQ(describe_assembly_failure(c.error, "m7", c.dry_run), c.sentence);
  }
}

// The schema tells the client the same limits and names that `check_assembly_operations` enforces.
// If they drift apart, a client can follow the schema and still be refused.
TEST(AssemblyOperations, Schema) {
  const JsonValue s = asm_operations_schema();
  // One and 200 match the batch checks, which refuse an empty list and one of 201.
  EXPECT_EQ(compact(*s.find("minItems")), "1");
  EXPECT_EQ(compact(*s.find("maxItems")), "200");
  const JsonValue& props = *s.find("items")->find("properties");
  EXPECT_EQ(compact(*props.find("op")->find("enum")),
            R"(["add_component","update_component","remove_component","add_mate","update_mate","remove_mate",)"
            R"("set_parameter","delete_parameter","rename_assembly","set_exploded_view","rebuild"])");
  // The same fourteen types, in the same order, as the refusal for an unknown mate type.
  EXPECT_EQ(compact(*props.find("mate")->find("properties")->find("type")->find("enum")),
            R"(["coincident","concentric","distance","angle","parallel","perpendicular","tangent","fixed","lock",)"
            R"("gear","rack_pinion","cam","symmetric","width"])");
  // Just `type` and `a` are needed by all mates. What a single type needs besides, such as `ratio`
  // for gear or `c` and `d` for width, is left to the batch checks.
  EXPECT_EQ(compact(*props.find("mate")->find("required")), R"(["type","a"])");
  const ToolRegistry full = build_tool_registry(ToolProfile::Full);
  // Read from the full registry, so this covers the schema as a client sees it and not just the
  // helper's result.
  const JsonValue& published = *full.find("apply_assembly_operations")->definition.input_schema;
  EXPECT_EQ(*published.find("properties")->find("operations")->find("description")->as_string(),
            "The operations, applied in order.");
}

TEST(AssemblyTools, RegisteredWithTitlesAndHints) {
  const ToolRegistry full = build_tool_registry(ToolProfile::Full);
  struct Case {
    const char* name;
    const char* title;
    bool read_only;
  };
  // solve_assembly counts as read-only although it accepts a drag, since its answer is a pose that
  // is not committed.
  const Case cases[] = {{"new_assembly", "New assembly", false},
                        {"get_assembly", "Get assembly", true},
                        {"apply_assembly_operations", "Apply assembly operations", false},
                        {"assembly_bom", "Bill of materials", true},
                        {"solve_assembly", "Solve / drag assembly", true},
                        {"mate_options", "Mate options", true},
                        {"check_interference", "Check interference", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolEntry* e = full.find(c.name);
    // Asserted, not expected, because the lines below read through the pointer and then through
    // the optional annotations.
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->definition.annotations);
    EXPECT_EQ(e->definition.annotations->title, c.title);
    EXPECT_EQ(e->definition.annotations->read_only_hint, c.read_only);
    // A read-only tool leaves this hint unset, while a changing tool must say false outright: MCP
    // takes a missing destructive hint as true.
    EXPECT_EQ(e->definition.annotations->destructive_hint, c.read_only ? std::nullopt : std::optional<bool>(false));
  }
}

// These arguments fail while they are read into their types, before any value is checked.
TEST(AssemblyTools, ArgumentReadingFailures) {
  ServerFixture f;
  // The desktop would answer with success, so a call that slipped through would show up in
  // `requests()` and not as some other error.
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  struct Case {
    const char* tool;
    const char* arguments;
    const char* message;
  };
  // Two spellings of one field, such as `model_id` with `modelId` or `density` with
  // `density_g_cm3`, count as a duplicate, and the message gives the snake_case name. Structure
  // names are matched with case. A drag may also come as an array, which is why ["slider"] is
  // refused for its length and not for its type.
  const Case cases[] = {
      {"apply_assembly_operations", R"({"ops":[]})", "missing field `model_id`"},
      {"apply_assembly_operations", R"({"model_id":"m","modelId":"m","ops":[]})", "duplicate field `model_id`"},
      {"apply_assembly_operations", R"({"model_id":"m","ops":[],"dry_run":"yes"})",
       "invalid type: string \"yes\", expected a boolean"},
      {"assembly_bom", R"({"model_id":"m","density":1,"density_g_cm3":2})", "duplicate field `density_g_cm3`"},
      {"assembly_bom", R"({"model_id":"m","structure":"Flat"})",
       "unknown variant `Flat`, expected one of `top`, `indented`, `flat`"},
      {"mate_options", R"({"model_id":"m","a":{}})", "missing field `b`"},
      {"solve_assembly", R"({"model_id":"m","drag":{"component":"c","grab":[1,2],"target":[0,0,0]}})",
       "invalid length 2, expected an array of length 3"},
      {"solve_assembly", R"({"model_id":"m","drag":{"component":"c","grab":[1,2,3]}})", "missing field `target`"},
      {"solve_assembly", R"({"model_id":"m","drag":["slider"]})",
       "invalid length 1, expected struct DragArg with 3 elements"},
      {"check_interference", R"({"model_id":"m","components":"c1"})",
       "invalid type: string \"c1\", expected a sequence"},
  };
  for (const Case& c : cases) f.expect_unreadable(c.tool, c.arguments, c.message);
  // One check after the loop is enough, since the fixture is shared and gathers the requests of
  // all the cases.
  EXPECT_TRUE(f.requests().empty());
}

// Here the arguments read well, but a value breaks a rule. Each refusal must be complete and leave
// the desktop uncalled.
TEST(AssemblyTools, RefusalsSendNothing) {
  ServerFixture f;
  f.serve([](const std::string&, const JsonValue&) { return std::string(R"("result":{})"); });
  // Shared by two cases: `a` is null, and `a` has a component that is a number instead of text.
  const std::string mate_a =
      "Invalid arguments [bad_request]: `a` must be a mate reference with a component, e.g. {\"component\": \"c1\", "
      "\"face\": {\"normal\": \"+Z\"}}";
  struct Case {
    const char* tool;
    const char* arguments;
    std::string text;
  };
  // The sentence that nothing was sent follows the refusals of apply_assembly_operations and not
  // those of the other tools. A density given under its short name is still refused as
  // `density_g_cm3`. The drag component is refused when it holds just spaces.
  const std::vector<Case> cases = {
      {"apply_assembly_operations", R"({"model_id":"m3","operations":[]})",
       fmt::format("Invalid arguments [bad_request]: `operations` is empty; send at least one operation\n{}", kNotSent)},
      {"apply_assembly_operations", R"({"model_id":"m3","dry_run":true,"operations":[{"op":"add_mate","mate":{"type":"gear","a":{"component":"c1"}}}]})",
       fmt::format("Invalid arguments [bad_request]: operations[0] (add_mate): a gear mate needs `ratio` (B turns "
                   "ratio × A, e.g. teeth of A / teeth of B)\n{}",
                   kNotSent)},
      {"assembly_bom", R"({"model_id":"m3","density_g_cm3":0})",
       "Invalid arguments [bad_request]: density_g_cm3 must be a positive number (e.g. steel 7.85)"},
      {"assembly_bom", R"({"model_id":"m3","density":-2.5})",
       "Invalid arguments [bad_request]: density_g_cm3 must be a positive number (e.g. steel 7.85)"},
      {"solve_assembly", R"({"model_id":"m3","drag":{"component":"  ","grab":[0,0,0],"target":[1,1,1]}})",
       "Invalid arguments [bad_request]: drag.component is required (a component id from get_assembly)"},
      {"mate_options", R"({"model_id":"m3","a":null,"b":{}})", mate_a},
      {"mate_options", R"({"model_id":"m3","a":{"component":7},"b":{"component":"c"}})", mate_a},
      {"mate_options", R"({"model_id":"m3","a":{"component":"c"},"b":"c2"})",
       "Invalid arguments [bad_request]: `b` must be a mate reference with a component, e.g. {\"component\": \"c1\", "
       "\"face\": {\"normal\": \"+Z\"}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(error_text(f.call(c.tool, c.arguments)), c.text);
  }
  EXPECT_TRUE(f.requests().empty());
}

// Follows a call both ways: the exact request the desktop gets, and how the scripted reply is
// turned into text.
TEST(AssemblyTools, RequestsAndAnswers) {
  ServerFixture f;
  // Captured by reference in the handler, so the loop can change the reply without a new fixture.
  std::string answer;
  f.serve([&](const std::string&, const JsonValue&) { return answer; });
  struct Case {
    const char* tool;
    const char* arguments;
    // A member of the response without its braces, `"result":` and its value, as the fixture's
    // handlers return it.
    std::string reply;
    // Ids count up over the shared fixture, so a case put in the middle shifts the ids of those
    // after it. The requests also show what is tidied: the assembly name is trimmed, or left out
    // when blank, but " m3" and " slider " go out as given. `strict` is sent with each batch,
    // `dryRun` just when true, and unknown fields such as `speed` are dropped.
    std::string request;
    // Just the start of the text, as the digest that follows has its own tests.
    std::string text_start;
  };
  // Worked replies: a missing model id prints as "?". A batch that was neither committed nor a dry
  // run reads "nothing changed". In the parts list the units text is replaced, 12.345678 becomes
  // 12.3457 and -0.00001 becomes 0.0, without a minus sign. `moved` holds "c2", 5 and "c3", yet
  // two components are counted, since the number is no id. A result that is an array counts as no
  // moves.
  const std::vector<Case> cases = {
      {"new_assembly", R"({"name":"  Gearbox "})", R"("result":{"document":{"name":"Gearbox"}})",
       R"({"id":1,"method":"new_assembly","params":{"name":"Gearbox"}})",
       "Created assembly ?; it is open in the user's Lumovessa window. Next: add components and mates with "
       "apply_assembly_operations (model_id \"?\").\n{\n  \"modelId\": \"?\",\n  \"name\": \"Gearbox\","},
      {"new_assembly", R"({"name":"   "})", R"("result":{"modelId":"m3"})",
       R"({"id":2,"method":"new_assembly","params":{}})", "Created assembly m3;"},
      {"get_assembly", R"({"modelId":" m3"})", R"("result":{"document":{"name":"G","components":[]}})",
       R"({"id":3,"method":"get_assembly","params":{"modelId":" m3"}})", "{\n  \"modelId\": \" m3\",\n  \"name\": \"G\","},
      {"apply_assembly_operations", R"({"model_id":"m3","ops":{"op":"rebuild"},"requestId":"r1"})",
       R"("result":{"committed":true,"document":{},"report":{"revision":4,"solve":{"message":"fully constrained"}}})",
       R"({"id":4,"method":"apply_assembly_operations","params":{"modelId":"m3","ops":[{"op":"rebuild"}],"requestId":"r1","strict":true}})",
       "Applied 1 operation(s) on assembly m3: now at revision 4 (one undo step).\nSolver: fully constrained\n{"},
      {"apply_assembly_operations", R"({"model_id":"m3","ops":[{"op":"rebuild"}],"dry_run":true})",
       R"("result":{"committed":false,"report":{"revision":4}})",
       R"({"id":5,"method":"apply_assembly_operations","params":{"dryRun":true,"modelId":"m3","ops":[{"op":"rebuild"}],"strict":true}})",
       "Dry run OK: 1 operation(s) validated and the assembly solves. NOTHING was committed; call again without "
       "dry_run to apply. Would-be result:\n{"},
      {"apply_assembly_operations", R"({"model_id":"m3","ops":[{"op":"rebuild"}],"dry_run":false})",
       R"("result":{"committed":false,"report":{"revision":4.0,"solve":{}}})",
       R"({"id":6,"method":"apply_assembly_operations","params":{"modelId":"m3","ops":[{"op":"rebuild"}],"strict":true}})",
       "Applied 1 operation(s) on assembly m3: nothing changed.\n{"},
      {"assembly_bom", R"({"modelId":"m3","density":7.85,"structure":{"flat":null}})",
       R"("result":{"units":"x","rows":[{"volume":12.345678,"quantity":3,"d":-0.00001}]})",
       R"({"id":7,"method":"assembly_bom","params":{"density":7.85,"modelId":"m3","structure":"flat"}})",
       "{\n  \"units\": \"volume mm³ per unit, mass g per unit (totalMass g)\",\n  \"rows\": [\n    {\n"
       "      \"volume\": 12.3457,\n      \"d\": 0.0,\n      \"quantity\": 3\n    }\n  ]\n}"},
      {"solve_assembly", R"({"modelId":"m4","drag":{"component":" slider ","grab":[0,0,10],"target":[25,0,10],"speed":1}})",
       R"("result":{"moved":["c2",5,"c3"],"transforms":[{"componentId":"c1","transform":{}},{"componentId":"c2","transform":{"r":0.70710678}},{"componentId":"c3"}],"solve":{"dof":1}})",
       R"({"id":8,"method":"solve_assembly","params":{"drag":{"component":" slider ","grab":[0.0,0.0,10.0],"target":[25.0,0.0,10.0]},"modelId":"m4"}})",
       "Dragged (not committed): 2 component(s) would move. To keep this pose, apply update_component with these "
       "transforms.\n"},
      {"solve_assembly", R"({"modelId":"m4","drag":null})", R"("result":[])",
       R"({"id":9,"method":"solve_assembly","params":{"modelId":"m4"}})",
       "Solved (not committed): 0 component(s) differ from the saved placement.\n"},
      {"check_interference", R"({"modelId":"m4","components":["b","a","b"]})",
       R"("result":{"pairs":[],"contacts":[{},{},{}]})",
       R"({"id":10,"method":"check_interference","params":{"components":["b","a","b"],"modelId":"m4"}})",
       "No interference: no two components clash (contacts, if any, are listed under `contacts`).\n{"},
      {"check_interference", R"({"modelId":"m4","components":null})", R"("result":{"pairs":[{"volume":1.23456}]})",
       R"({"id":11,"method":"check_interference","params":{"modelId":"m4"}})",
       "1 interfering pair(s) (shared volume in mm³, approximate: measured on the meshes; deepest overlap in mm):\n{"},
      {"mate_options", R"({"modelId":"m3","a":{"component":""},"b":{"component":"c2","face":{"radius":5}},"verbose":true})",
       R"("result":{"options":["concentric"]})",
       R"({"id":12,"method":"mate_options","params":{"a":{"component":""},"b":{"component":"c2","face":{"radius":5}},"modelId":"m3"}})",
       "Mate types that fit these references (best first):\n{"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    // Must be set before the call, as the handler reads it while the call runs.
    answer = c.reply;
    const auto o = f.call(c.tool, c.arguments);
    ASSERT_TRUE(o && !o->is_error) << result_text(o);
    const std::string text = result_text(o);
    EXPECT_TRUE(text.starts_with(c.text_start)) << text;
    // The latest request is the one of this case, because a tool here sends one request per call.
    EXPECT_EQ(f.requests().back(), c.request);
  }
  // Compares a whole solve answer. `componentId` is written as `component`, and a missing
  // transform or solve appears as null, so the client can tell that there was none.
  answer = R"("result":{"moved":["c2"],"transforms":[{"componentId":"c2"}]})";
  EXPECT_EQ(result_text(f.call("solve_assembly", R"({"modelId":"m4"})")),
            "Solved (not committed): 1 component(s) differ from the saved placement.\n{\n  \"moved\": [\"c2\"],\n"
            "  \"placements\": [\n    {\n      \"component\": \"c2\",\n      \"transform\": null\n    }\n  ],\n"
            "  \"solve\": null\n}");
}

TEST(AssemblyTools, FailedChangesAndHistory) {
  ServerFixture f;
  // Answers by method name, because undo and rebuild_part first have to learn what kind of model
  // they were given.
  f.serve([](const std::string& method, const JsonValue& params) -> std::string {
    if (method == "get_document") {
      return R"("error":{"code":"bad_request","message":"model 'm3' is an assembly, not a part"})";
    }
    if (method == "get_model") {
      // d4 is a drawing and any other id an assembly, which sends rebuild_part down two different
      // paths below.
      const std::string id = *params.find("modelId")->as_string();
      return id == "d4" ? R"("result":{"kind":"drawing"})" : R"("result":{"kind":"assembly"})";
    }
    if (method == "get_drawing") return R"("result":{"revision":5})";
    if (method == "undo") return R"("result":{"document":{},"report":{"revision":12}})";
    // Picks out dry runs by the presence of `dryRun`. The real batch that rebuild_part sends falls
    // through to the committed reply with revision 9.
    if (method == "apply_assembly_operations" && params.find("dryRun") != nullptr) {
      return R"("error":{"code":"bad_request","message":"mate m1 conflicts","opIndex":1,"featureId":"m1"})";
    }
    return R"("result":{"committed":true,"report":{"revision":9}})";
  });
  // The start and end are fixed here. The error details between them, such as the operation index,
  // are not compared.
  const std::string dry = error_text(f.call(
      "apply_assembly_operations", R"({"model_id":"m3","dry_run":true,"ops":[{"op":"rebuild"},{"op":"rebuild"}]})"));
  EXPECT_TRUE(dry.starts_with("Lumovessa error [bad_request]: mate m1 conflicts\n")) << dry;
  EXPECT_TRUE(dry.ends_with("\nDry run failed; dry runs never change the assembly.")) << dry;

  // The same text as in the ChangeReply test, this time reached through the undo tool and the
  // desktop's reply.
  EXPECT_EQ(result_text(f.call("undo", R"({"model_id":"m3"})")),
            "Undid the last change on assembly m3: now at revision 12.\n{\n  \"revision\": 12,\n  \"errors\": 0,\n"
            "  \"components\": [],\n  \"mates\": [],\n  \"solve\": null\n}\nCall render_views to see the restored "
            "state.");
  EXPECT_EQ(f.requests().back(), R"({"id":3,"method":"undo","params":{"modelId":"m3"}})");

  // An assembly has no rebuild request of its own: the tool sends a batch with the single
  // operation "rebuild". The id is trimmed, the request id is passed on and `force` is not.
  // Request 4 went out before this one, within the same call.
  EXPECT_TRUE(result_text(f.call("rebuild_part", R"({"model_id":" m3 ","force":true,"request_id":"r2"})"))
                  .starts_with("Rebuilt (components reloaded, mates re-solved) on assembly m3: now at revision 9."));
  EXPECT_EQ(f.requests().back(),
            R"({"id":5,"method":"apply_assembly_operations","params":{"modelId":"m3","ops":[{"op":"rebuild"}],"requestId":"r2","strict":true}})");
  // For a drawing the rebuild is a get_drawing request, and revision 5 comes from its reply.
  EXPECT_EQ(result_text(f.call("rebuild_part", R"({"model_id":"d4","force":true})")),
            "Re-projected drawing d4 from its source (revision 5). Call get_drawing for edge ids and dimension values.");
  EXPECT_EQ(f.requests().back(), R"({"id":7,"method":"get_drawing","params":{"modelId":"d4"}})");
}

}  // namespace
}  // namespace lv::mcp::assembly
