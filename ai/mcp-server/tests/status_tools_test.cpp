/*
 * Checks the status and model tools from single texts up to whole calls. Parsed JSON goes straight
 * into the functions that word replies, build params and read arguments; where the layout counts
 * the full text is compared, elsewhere just the first line. The last tests call the tools by name
 * on a ServerFixture, where a scripted ControlPeer answers raw protocol lines and repeats each
 * request's id. The received lines are checked by position after the calls, so adding or
 * reordering calls there shifts both the indexes and the expected ids.
 */
#include "ai/mcp-server/src/server/status_tools.hpp"

#include <gtest/gtest.h>

#include "ai/mcp-server/src/server/mcp_server.hpp"
#include "ai/mcp-server/tests/control_peer.hpp"
#include "ai/mcp-server/tests/server_fixture.hpp"
#include "core/app_paths/app_paths.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/writer.hpp"
#include "ai/mcp-server/tests/json_text.hpp"

namespace lv::mcp {
namespace {

using json::JsonObject;
using json::JsonValue;
using test::ControlPeer;
using test::ServerFixture;

using test::parse;

TEST(StatusTool, AnswerFromTheReply) {
  // Keys come out in alphabetical order. An empty busy list, the unsavedModels and a recovery
  // without earlier runs do not appear, while openModelCount, running and mcpServerVersion are
  // added. The last is the server's own and not copied from the reply: it is also present further
  // down, where the reply has no version and appVersion is null.
  EXPECT_EQ(status_answer_text(parse(R"({"appVersion":"0.5.2","kernel":"k","uiReady":true,"models":[],"busy":[],
                                         "unsavedModels":["m1"],"recovery":{"available":true}})")),
            "{\n"
            "  \"appVersion\": \"0.5.2\",\n"
            "  \"kernel\": \"k\",\n"
            "  \"mcpServerVersion\": \"0.5.2\",\n"
            "  \"models\": [],\n"
            "  \"openModelCount\": 0,\n"
            "  \"running\": true,\n"
            "  \"uiReady\": true\n"
            "}");
  // After a restart: the notice (once, as the client hands it over) and the
  // unsaved work of earlier runs; this run's recovery counts stay out.
  const JsonValue restarted = parse(status_answer_text(
      parse(R"({"models":[],"recovery":{"available":true,"snapshots":0,"earlierRunsNote":"restore in the window",
                "earlierRuns":[{"id":"s1/m3","modelId":"m3","name":"Bracket","revision":6}]}})"),
      control::DesktopRestart{7, 9}));
  // The reply's earlierRunsNote is renamed to note; available and snapshots are dropped.
  EXPECT_EQ(json::to_compact_text(*restarted.find("recovery")),
            R"({"earlierRuns":[{"id":"s1/m3","modelId":"m3","name":"Bracket","revision":6}],"note":"restore in the window"})");
  // In DesktopRestart{7, 9} the first number is the process before the restart and the second the
  // current one.
  EXPECT_EQ(json::to_compact_text(*restarted.find("restarted")->find("previousPid")), "7");
  EXPECT_EQ(json::to_compact_text(*restarted.find("restarted")->find("pid")), "9");
  EXPECT_TRUE(restarted.find("restarted")->find("note")->as_string()->starts_with("Lumovessa restarted since this session"));
  // An empty list of earlier runs leaves no recovery member at all, not an empty one.
  EXPECT_EQ(parse(status_answer_text(parse(R"({"recovery":{"earlierRuns":[]}})"))).find("recovery"), nullptr);
  const std::string busy = status_answer_text(parse(R"({"uiReady":false,"busy":[{"operationId":"op1","elapsedS":2.5}],
     "models":[{"modelId":"m1","loadMs":3,"bodies":[{"volume":1.0}],"bbox":{"min":[0,0,0],"max":[1,1,1]}},"odd"]})"));
  // Each model is summed up: loadMs is dropped, and the bodies turn into bodyCount and totals. The
  // box gains a size, max minus min on each axis; being computed it prints as 1.0, while the
  // corners keep their integers. The string "odd" is no model object, yet it is passed through and
  // counted, which makes openModelCount 2. The busyNote comes with a non-empty busy list, and the
  // note with uiReady false.
  EXPECT_EQ(busy,
            "{\n"
            "  \"appVersion\": null,\n"
            "  \"busy\": [\n"
            "    {\n"
            "      \"elapsedS\": 2.5,\n"
            "      \"operationId\": \"op1\"\n"
            "    }\n"
            "  ],\n"
            "  \"busyNote\": \"These changes are still running; they commit or fail on their own. Do not resend them: "
            "operation_status waits for one and reports the outcome.\",\n"
            "  \"kernel\": null,\n"
            "  \"mcpServerVersion\": \"0.5.2\",\n"
            "  \"models\": [\n"
            "    {\n"
            "      \"bbox\": {\n"
            "        \"max\": [\n          1,\n          1,\n          1\n        ],\n"
            "        \"min\": [\n          0,\n          0,\n          0\n        ],\n"
            "        \"size\": [\n          1.0,\n          1.0,\n          1.0\n        ]\n"
            "      },\n"
            "      \"bodyCount\": 1,\n"
            "      \"modelId\": \"m1\",\n"
            "      \"totals\": {\n"
            "        \"volume\": 1.0\n"
            "      }\n"
            "    },\n"
            "    \"odd\"\n"
            "  ],\n"
            "  \"note\": \"The Lumovessa window is not ready yet; UI tools (open_step_file, render_views, set_view, "
            "...) fail with ui_unavailable until it is. Wait a few seconds.\",\n"
            "  \"openModelCount\": 2,\n"
            "  \"running\": true,\n"
            "  \"uiReady\": false\n"
            "}");
  // A uiReady that is no boolean is reported as null and brings no note, since the note needs a
  // real false. Models given as an object count as none.
  const std::string odd = status_answer_text(parse(R"({"uiReady":"yes","models":{}})"));
  EXPECT_NE(odd.find("\"uiReady\": null"), std::string::npos);
  EXPECT_NE(odd.find("\"openModelCount\": 0"), std::string::npos);
  EXPECT_EQ(odd.find("\"note\""), std::string::npos);
  // Even a reply that is no object gives a complete answer with an empty model list.
  EXPECT_EQ(status_answer_text(parse("[1]")).find("\"models\": []") != std::string::npos, true);
}

TEST(OperationStatusTool, Parameters) {
  struct Case {
    OperationStatusArgs args;
    const char* sent;
  };
  // The members are operation id, request id, wait and cancel, in that order. The operation id
  // wins when both ids are given, and an empty id counts as absent, so the second row falls back
  // to r1. The wait is capped at 120, turning 500 into 120.0, and is left out when it is zero or
  // negative. Cancel is sent only when true.
  const Case cases[] = {
      {{"op12", "r1", std::nullopt, std::nullopt}, R"({"operationId":"op12"})"},
      {{"", "r1", std::nullopt, std::nullopt}, R"({"requestId":"r1"})"},
      {{std::nullopt, "", 0.0, false}, "{}"},
      {{std::nullopt, std::nullopt, 500.0, true}, R"({"cancel":true,"wait":120.0})"},
      {{std::nullopt, std::nullopt, -3.0, std::nullopt}, "{}"},
      {{"op1", std::nullopt, 2.5, std::nullopt}, R"({"operationId":"op1","wait":2.5})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    EXPECT_EQ(json::to_compact_text(JsonValue(operation_status_params(c.args))), c.sent);
  }
}

TEST(OperationStatusTool, TextByState) {
  struct Case {
    const char* reply;
    // Whether the caller asked to cancel; it changes the sentence for a running operation.
    bool cancel;
    const char* first_line;
  };
  // A missing revision is shown as a question mark. States and tool names are compared with their
  // letter case: "Open_file" gets the general text for a cancelled change. "Running" is no known
  // state, so no sentence is put in front and the first line is the opening bracket of the JSON; a
  // reply that is a list is treated likewise.
  const Case cases[] = {
      {R"({"status":"running","tool":"apply_operations"})", false,
       "Still running. Call operation_status again (wait_seconds up to 120); do not resend the change."},
      {R"({"status":"running"})", true,
       "Still running (cancel requested: it stops before committing if it has not committed yet). Call "
       "operation_status again (wait_seconds up to 120); do not resend the change."},
      {R"({"status":"committed","tool":"apply_operations","revision":7})", false,
       "Committed (revision 7). Read the model (get_part / get_assembly / get_drawing) for the result."},
      {R"({"status":"committed","tool":"undo"})", false,
       "Committed (revision ?). Read the model (get_part / get_assembly / get_drawing) for the result."},
      {R"({"status":"cancelled","tool":"open_file"})", false,
       "The open was cancelled; no model was opened (open_step_file starts it again)."},
      {R"({"status":"cancelled","tool":"Open_file"})", false, "Cancelled before it committed; nothing was changed."},
      {R"({"status":"no_change"})", false, "Finished without changing the model (dry run or nothing to do)."},
      {R"({"status":"failed","error":"x"})", false,
       "Failed; nothing was changed. Fix the cause and send the change again."},
      {R"({"status":"Running"})", false, "{"},
      {R"([{"operationId":"op1"}])", false, "["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const std::string text = operation_status_text(parse(c.reply), c.cancel);
    // If the text had no line break, find would return npos and substr would take all of it, so a
    // one-line text is compared whole.
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
  }
  const std::string opened = operation_status_text(
      parse(R"({"status":"committed","tool":"open_file","operationId":"op3",
                "model":{"modelId":"m4","bodies":[{"meshPath":"/x","volume":0.123456}]}})"),
      false);
  // For a finished open, the JSON below the sentence is the model's summary and not the
  // operation's record, so status, tool and operationId are gone. The meshPath is removed, and
  // 0.123456 is rounded to 0.1235 in the body as well as in the totals.
  EXPECT_EQ(opened,
            "Opened: the file is now model m4 in the user's Lumovessa window. Call render_views to look at it.\n"
            "{\n  \"bodies\": [\n    {\n      \"volume\": 0.1235\n    }\n  ],\n  \"bodyCount\": 1,\n"
            "  \"modelId\": \"m4\",\n  \"totals\": {\n    \"volume\": 0.1235\n  }\n}");
  const std::string no_model = operation_status_text(parse(R"({"status":"committed","tool":"open_file"})"), false);
  // Without a model in the reply the id is shown as a question mark, and the sentence still says
  // that the file was opened.
  EXPECT_TRUE(no_model.starts_with("Opened: the file is now model ? in the user's Lumovessa window."));
}

TEST(OpenModelTools, Texts) {
  // The id is what follows the word "operation" and a space, as far as letters, digits, hyphens
  // and underscores reach. The comma ends op12, and the dot cuts a-b_9.x down to a-b_9. When
  // nothing usable follows, the result is a question mark.
  EXPECT_EQ(open_operation_id("open_file is still running (operation op12, 50 s so far); it will commit"), "op12");
  EXPECT_EQ(open_operation_id("operation a-b_9.x"), "a-b_9");
  EXPECT_EQ(open_operation_id("no id here"), "?");
  EXPECT_EQ(open_operation_id("operation , 3"), "?");
  const std::string message = "open_file is still running (operation op12, 50 s so far); it will commit or fail on its own";
  // The desktop's message is included word for word, and the id taken from it is repeated in the
  // instruction, so that the reader can call operation_status without picking it out.
  EXPECT_EQ(still_opening_text(message),
            "The file is still opening in Lumovessa (a large part replays every feature and can take many minutes); "
            "it is NOT cancelled and nothing needs to be resent. Operation id: op12. " + message +
                "\nCall operation_status with operation_id \"op12\" and wait_seconds (up to 120) and repeat until it "
                "says Opened (it then reports the model id); pass cancel: true to stop it. lumovessa_status lists it "
                "under busy with the current stage.");

  struct Case {
    const char* reply;
    const char* first_line;
  };
  // The kind selects the advice: an imported model is pointed to convert_to_part and a part to
  // get_part, while an assembly or a missing kind gets just the common sentence. A missing name
  // becomes "model". The numeric id 3 is not a string and is shown as a question mark.
  const Case cases[] = {
      {R"({"modelId":"m1","name":"bracket","kind":"imported"})",
       "Opened \"bracket\" as model m1; it is now shown in the user's Lumovessa window. Call render_views to look at "
       "it. To change its geometry, call convert_to_part (then recognize_features and apply_operations on the new "
       "part)."},
      {R"({"modelId":"m2","name":"plate","kind":"part"})",
       "Opened \"plate\" as model m2; it is now shown in the user's Lumovessa window. It is an editable parametric "
       "part: call get_part for its parameters and features, and render_views to look at it."},
      {R"({"modelId":"m3","name":"asm","kind":"assembly"})",
       "Opened \"asm\" as model m3; it is now shown in the user's Lumovessa window. Call render_views to look at it."},
      {R"({"modelId":3})",
       "Opened \"model\" as model ?; it is now shown in the user's Lumovessa window. Call render_views to look at it."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    const std::string text = opened_text(parse(c.reply));
    EXPECT_EQ(text.substr(0, text.find('\n')), c.first_line);
  }
  // An empty request id is left out of the params, as if none had been given.
  EXPECT_EQ(json::to_compact_text(JsonValue(open_file_params("/a.step", std::string("")))), R"({"path":"/a.step"})");
  EXPECT_EQ(json::to_compact_text(JsonValue(open_file_params("/a.step", std::string("r1")))),
            R"({"path":"/a.step","requestId":"r1"})");
  // Unlike the summaries above, this text does not round: elapsedS keeps all six decimals.
  EXPECT_EQ(model_info_text(parse(R"({"modelId":"m1","busy":[{"elapsedS":0.123456}]})")),
            "{\n  \"busy\": [\n    {\n      \"elapsedS\": 0.123456\n    }\n  ],\n  \"modelId\": \"m1\"\n}");
  EXPECT_EQ(closed_text("m1"), "Closed model m1 and removed it from the Lumovessa window.");
}

TEST(ListModelsTool, ReplyShapes) {
  const std::string empty =
      "{\n"
      "  \"note\": \"No models are open. Use open_step_file with an absolute path to a .step/.stp/.lvcad file, or "
      "new_part to start a new parametric part.\",\n"
      "  \"count\": 0,\n"
      "  \"models\": []\n"
      "}";
  // An empty list, null, models of the wrong type and a missing models member all read as no open
  // models. Each must give the same text, with the note in front of the count.
  for (const char* result : {"[]", "null", R"({"models":{}})", R"({"other":[]})"}) {
    SCOPED_TRACE(result);
    EXPECT_EQ(list_models_text(parse(result)), empty);
  }
  const char* two = R"([{"modelId":"m1","name":"a","loadMs":1,"bodies":[]},{"modelId":"m2","name":"b"}])";
  // The desktop may send the list bare or inside an object under models. Comparing the two outputs
  // shows that the form makes no difference; the layout itself is fixed by the last expectation.
  EXPECT_EQ(list_models_text(parse(two)), list_models_text(parse(fmt::format(R"({{"models":{}}})", two))));
  // An entry that is no object is still counted and written as it came.
  EXPECT_EQ(list_models_text(parse(R"([5])")), "{\n  \"count\": 1,\n  \"models\": [5]\n}");
  // Here the members are not sorted: modelId, name, kind and revision lead, followed by the
  // computed values. An empty body list still gives a bodyCount of 0 and empty totals.
  EXPECT_EQ(list_models_text(parse(R"([{"modelId":"m1","name":"a","kind":"part","revision":2,"loadMs":1,"bodies":[]}])")),
            "{\n  \"count\": 1,\n  \"models\": [\n    {\n      \"modelId\": \"m1\",\n      \"name\": \"a\",\n"
            "      \"kind\": \"part\",\n      \"revision\": 2,\n      \"bodyCount\": 0,\n      \"totals\": {}\n    }\n"
            "  ]\n}");
}

TEST(ModelIdArgs, Reading) {
  struct Case {
    const char* arguments;
    const char* expected;  // the id, or "! message"
  };
  // Members the record does not know, such as extra, are ignored. The id is not trimmed or judged,
  // so two spaces pass as they are. Giving both spellings is a duplicate even with equal values.
  const Case cases[] = {
      {R"({"modelId":"m3"})", "m3"},
      {R"({"model_id":"m3","extra":1})", "m3"},
      {R"({"model_id":"  "})", "  "},
      {R"({"model_id":"m3","modelId":"m3"})", "! duplicate field `model_id`"},
      {"{}", "! missing field `model_id`"},
      {R"({"model_id":null})", "! invalid type: null, expected a string"},
      {R"({"model_id":3})", "! invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto r = args::read_record<ModelIdArgs>(parse(c.arguments));
    const std::string expected = c.expected;
    // The exclamation mark separates messages from ids; none of the accepted ids in the table
    // starts with one.
    if (expected.starts_with('!')) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, expected.substr(2));
    } else {
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->model_id, expected);
    }
  }
}

// ---- Through the server handler and a scripted desktop ----------------------

TEST(StatusTools, Catalogue) {
  ServerFixture f;
  const auto tools = f.server->list_tools();
  EXPECT_EQ(status_tools().names(), (std::vector<std::string>{"close_model", "get_model_info", "list_models", "lumovessa_status",
                                             "open_step_file", "operation_status"}));
  // Returns a copy of the tool. The name has to be one that the server lists, because the found
  // position is dereferenced directly.
  auto find = [&](std::string_view n) {
    return *std::find_if(tools.begin(), tools.end(), [&](const auto& t) { return t.name == n; });
  };
  struct Hints {
    const char* name;
    const char* title;
    // An empty optional stands for a hint that is left out, which the tools marked read-only do
    // for both the destructive and the idempotent one.
    std::optional<bool> read_only, destructive, idempotent;
  };
  // Although it mostly reports, operation_status is not marked read-only, since it can also cancel
  // a running change. Of the six tools, close_model is the one with a destructive hint of true.
  const Hints hints[] = {
      {"lumovessa_status", "Lumovessa status", true, std::nullopt, std::nullopt},
      {"operation_status", "Operation status", false, false, true},
      {"open_step_file", "Open STEP file", false, false, false},
      {"list_models", "List open models", true, std::nullopt, std::nullopt},
      {"get_model_info", "Get model info", true, std::nullopt, std::nullopt},
      {"close_model", "Close model", false, true, false},
  };
  for (const Hints& h : hints) {
    SCOPED_TRACE(h.name);
    const auto t = find(h.name);
    ASSERT_TRUE(t.annotations);
    EXPECT_EQ(t.annotations->title, h.title);
    EXPECT_EQ(t.annotations->read_only_hint, h.read_only);
    EXPECT_EQ(t.annotations->destructive_hint, h.destructive);
    EXPECT_EQ(t.annotations->idempotent_hint, h.idempotent);
    EXPECT_EQ(t.annotations->open_world_hint, false);
  }
  // Compares addresses, not contents: both tools must hold the very same schema object.
  EXPECT_EQ(find("get_model_info").input_schema.get(), find("close_model").input_schema.get());
  // No argument of operation_status is mandatory. Searching the whole text also rules out the word
  // at deeper levels of the schema.
  EXPECT_EQ(json::to_compact_text(*find("operation_status").input_schema).find("required"), std::string::npos);
  EXPECT_EQ(json::to_compact_text(*find("open_step_file").input_schema.get()->find("properties")->find("request_id")),
            R"({"description":"Your id for this open: the same id never opens the file twice.","type":"string"})");
  // The status answer leaves unsavedModels out, so the description must not promise it.
  EXPECT_EQ(find("lumovessa_status").description.find("unsavedModels"), std::string::npos);
}

TEST(StatusTools, CallsThroughTheDesktop) {
  ServerFixture f;
  // Here the script writes complete reply lines, so it has to copy the id out of each request for
  // the reply to be matched to its call. Methods without a branch of their own, such as
  // get_model_info, get the reply at the end.
  f.peer.script(ControlPeer::serving(f.peer, [](const std::string& line) -> std::optional<std::string> {
    const JsonValue r = *json::read_raw_json_value(line);
    const std::string id = json::to_compact_text(*r.find("id"));
    const std::string method = *r.find("method")->as_string();
    // The result is deliberately of no use: the closing text is made from the requested id alone
    // and must not depend on what comes back.
    if (method == "close_model") return fmt::format(R"({{"id":{},"result":[1,"anything"]}})", id);
    if (method == "operation_status") {
      return fmt::format(R"({{"id":{},"error":{{"code":"not_found","message":"no operation 'op404'"}}}})", id);
    }
    if (method == "open_file") {
      return fmt::format(
          R"({{"id":{},"error":{{"code":"still_running","message":"open_file is still running (operation op7, 50 s so far); it will commit or fail on its own"}}}})",
          id);
    }
    return fmt::format(R"({{"id":{},"result":{{"modelId":"m1","kind":"part","busy":[]}}}})", id);
  }));
  // Uses the camelCase spelling, while get_model_info below uses the other one; both must work
  // through the server as well.
  EXPECT_EQ(f.text("close_model", R"({"modelId":"m1"})"), "Closed model m1 and removed it from the Lumovessa window.");
  f.expect_unreadable("get_model_info", "{}", "missing field `model_id`");
  EXPECT_EQ(f.text("get_model_info", R"({"model_id":"m1"})"),
            "{\n  \"busy\": [],\n  \"kind\": \"part\",\n  \"modelId\": \"m1\"\n}");
  // The wait of 500 seconds is above the limit. The request line checked at the end shows 120.0 in
  // its place.
  const auto unknown = f.call("operation_status", R"({"operationId":"op404","waitSeconds":500})");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->is_error);
  EXPECT_EQ(std::get<protocol::TextContent>(unknown->content[0]).text,
            "Lumovessa error [not_found]: no operation 'op404'\nHint: Check the path or id. For files use an absolute "
            "path that exists; for models call list_models to get valid model ids.");
  // The path arrives with spaces and quotes around it and a tilde inside. Both wrappings are
  // removed and the tilde is replaced by the home folder, as the last request line shows. The
  // desktop's still_running error is turned into the text that tells the user to wait.
  const std::string opening = f.text("open_step_file", R"({"path":" \"~/parts/big.lvcad\" ","requestId":"open-1"})");
  EXPECT_TRUE(opening.starts_with("The file is still opening in Lumovessa")) << opening;
  const auto relative = f.call("open_step_file", R"({"path":"parts/b.step"})");
  ASSERT_TRUE(relative);
  EXPECT_EQ(std::get<protocol::TextContent>(relative->content[0]).text,
            "Invalid arguments [bad_request]: path must be absolute (got \"parts/b.step\"). Ask the user for the full "
            "path of the file.");
  const auto lines = f.peer.received();
  // The call without a model_id left no line either. The size has to be asserted before the
  // indexes below are used. With hello at index 0, the request with id 3 is at index 3.
  ASSERT_EQ(lines.size(), 5u);  // hello and four requests; the relative path sent nothing
  EXPECT_EQ(lines[3], R"({"id":3,"method":"operation_status","params":{"operationId":"op404","wait":120.0}})");
  const std::string home = app_paths::home_folder()->string();
  EXPECT_EQ(lines[4], fmt::format(R"({{"id":4,"method":"open_file","params":{{"path":"{}/parts/big.lvcad",)"
                                  R"("requestId":"open-1"}}}})",
                                  home));
}

TEST(StatusTools, NotRunning) {
  ServerFixture f;
  // The control file has to be gone before the first call, so that the server finds no desktop to
  // connect to.
  std::filesystem::remove(f.peer.control_file());
  const auto r = f.call("lumovessa_status");
  ASSERT_TRUE(r);
  // The status tool reports a desktop that is not running as an error with advice for the user,
  // not as an answer in which running is false.
  EXPECT_TRUE(r->is_error);
  EXPECT_EQ(std::get<protocol::TextContent>(r->content[0]).text,
            "Lumovessa is not running. Ask the user to open the Lumovessa app, then try again.");
}

}  // namespace
}  // namespace lv::mcp
