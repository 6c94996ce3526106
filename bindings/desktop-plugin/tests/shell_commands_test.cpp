/*
 * Runs the shell commands by name through an in-process loopback and compares the reply text,
 * member order included, with what the page should receive. A test builds a ShellApp, prepares its
 * host, queue, bridge or clock, and then sends JSON arguments. Effects outside the reply are read
 * back from the same objects: exit codes, emitted events, opened URLs, log lines and files on
 * disk. Refusals come in two shapes, a plain JSON string or an object with code and message, and
 * the tests pin which one a command uses. The startup variable and the recent UI errors belong to
 * the process and not to one ShellApp.
 */
#include "bindings/desktop-plugin/shell_commands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/shell/control_files.hpp"
#include "bindings/desktop-plugin/shell/ui_log.hpp"
#include "bindings/desktop-plugin/tests/shell_app.hpp"
#include "core/document/tests/part_fixture.hpp"
#include "lv_test_json.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using document::testing::parse_json;
using testing::ok_value;
using testing::read_file;
using testing::ShellApp;


// A command that needs a shell state must refuse by naming it, while control_info treats the
// missing state as a normal answer.
TEST(ShellCommands, WithoutAShellTheyAnswerAsForAMissingState) {
  // The loopback is built straight from a document state, so no shell object is registered with
  // it.
  Loopback loop(document::make_lumovessa_state(std::make_shared<interface::KernelObject>()));
  const Reply reply = loop.call("take_pending_open_files");
  EXPECT_FALSE(reply.ok);
  // The expected text starts and ends with a quote because this refusal is itself a JSON string,
  // not an object.
  EXPECT_EQ(reply.json, R"("invalid args `state` for command `take_pending_open_files`: the shell has no OpenFilesQueue")");
  // control_info needs nothing: the server is simply not there.
  const json::JsonValue info = ok_value(loop.call("control_info"));
  EXPECT_EQ(*info.find("available")->as_bool(), false);
}

TEST(BridgeCommands, BackendAppInfoAndStartupArgs) {
  ShellApp app;
  const Reply backend = app.call("backend_info");
  EXPECT_EQ(backend.json, R"({"kernel":"lumovessa-kernel","appVersion":"0.5.2"})");
  const Reply info = app.call("app_info");
  // The names are compared as an ordered list, so moving a member fails here too. The values of
  // commit and buildDate are not compared.
  EXPECT_EQ(lv_json_member_names(info.json), (std::vector<std::string>{"name", "version", "kernel", "commit", "buildDate"}));
  const json::JsonValue v = ok_value(info);
  EXPECT_EQ(*v.find("name")->as_string(), "Lumovessa");
  EXPECT_EQ(*v.find("version")->as_string(), "0.5.2");
  EXPECT_EQ(*v.find("kernel")->as_string(), "lumovessa-kernel");

  // An unset variable and a set one are different inputs, hence the optional.
  struct Case {
    std::optional<std::string> variable;
    std::string reply;
  };
  // The variable is a colon-separated list whose empty pieces are dropped:
  // "/a/x.step::/b/y.lvcad:" splits into four pieces and gives two paths. A value that is not
  // valid UTF-8 gives an empty list, not an error.
  const Case cases[] = {
      {std::nullopt, R"({"open":[],"capture":null})"},
      {":", R"({"open":[],"capture":null})"},
      {"/a/x.step::/b/y.lvcad:", R"({"open":["/a/x.step","/b/y.lvcad"],"capture":null})"},
      {std::string("/a/\xff.step"), R"({"open":[],"capture":null})"},
  };
  // One app answers all the cases, so the command has to read the environment at each call and not
  // once at start.
  for (const Case& c : cases) {
    if (c.variable) {
      ::setenv("LUMOVESSA_OPEN", c.variable->c_str(), 1);
    } else {
      ::unsetenv("LUMOVESSA_OPEN");
    }
    EXPECT_EQ(app.call("startup_args").json, c.reply) << c.variable.value_or("(unset)");
  }
  ::unsetenv("LUMOVESSA_OPEN");
  // The grant is a side effect of startup_args and outlasts the variable, which is already unset
  // here. Without it the page would be told of files that count as not chosen by the user.
  EXPECT_TRUE(app.loop.app()->paths->is_path_granted("/a/x.step"));
  EXPECT_TRUE(app.loop.app()->paths->is_path_granted("/b/y.lvcad"));
}

TEST(BridgeCommands, PendingFilesDebugPngAndNotices) {
  ShellApp app;
  // Nothing has been taken yet, so the queue keeps both paths. The first take empties it, and a
  // later one gives an empty array, not null.
  app.queue->queue_if_not_delivered({"/a.step", "/b.step"});
  EXPECT_EQ(app.call("take_pending_open_files").json, R"(["/a.step","/b.step"])");
  EXPECT_EQ(app.call("take_pending_open_files").json, "[]");

  // Complete arguments get the refusal, and leaving out dataUrl gets the argument error instead,
  // so the arguments are read before the command refuses.
  const Reply png = app.call("debug_write_png", R"({"path": "/tmp/x.png", "dataUrl": "data:"})");
  EXPECT_FALSE(png.ok);
  EXPECT_EQ(png.json, R"({"code":"unsupported","message":"debug_write_png is only available in debug builds"})");
  EXPECT_EQ(app.call("debug_write_png", R"({"path": "/tmp/x.png"})").json,
            R"("invalid args `dataUrl` for command `debug_write_png`: command debug_write_png missing required key dataUrl")");

  // The notices are looked up in two stages with separate messages: first the host's resource
  // folder, then the file below its own "resources" subfolder.
  const Reply none = app.call("third_party_notices");
  EXPECT_EQ(none.json, R"({"code":"io","message":"cannot locate the license notices: no resource folder"})");
  app.host->resources = app.home() / "res";
  const Reply missing = app.call("third_party_notices");
  // Parsed instead of compared as text, because this error also carries a hint, of which only the
  // presence of a web link is checked.
  const json::JsonValue error = parse_json(missing.json);
  EXPECT_EQ(*error.find("message")->as_string(),
            "cannot read " + (app.home() / "res" / "resources" / "THIRD_PARTY_NOTICES.md").string() +
                ": No such file or directory");
  EXPECT_NE(error.find("hint")->as_string()->find("https://"), std::string::npos);
  fs::create_directories(app.home() / "res" / "resources");
  // The unnamed stream closes at the end of the statement, so the text is on disk before the next
  // call reads it. The reply is one JSON string with the newlines and quotes escaped.
  std::ofstream(app.home() / "res" / "resources" / "THIRD_PARTY_NOTICES.md") << "# Notices\n\"quoted\"\n";
  EXPECT_EQ(app.call("third_party_notices").json, R"("# Notices\n\"quoted\"\n")");
}

// A message goes two ways: as it came to the log, and, when its level is error in upper, lower or
// mixed case, with its white space tidied to the list of recent errors.
TEST(BridgeCommands, LogMessagesKeepTheLatestFiftyErrors) {
  ShellApp app;
  const std::size_t before = shell::recent_ui_errors().size();
  (void)before;
  EXPECT_EQ(app.call("log_message", R"({"level": "warn", "message": "  not kept  "})").json, "null");
  EXPECT_EQ(app.call("log_message", R"({"level": "error", "message": " \u2003 "})").json, "null");
  // In the raw string \n is a JSON escape, so the command receives a real line break. The recent
  // list gets "two words", with the ends trimmed and the inner run made one space.
  EXPECT_EQ(app.call("log_message", R"({"level": "ERROR", "message": " two \n words "})").json, "null");
  auto errors = shell::recent_ui_errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "two words");
  const auto lines = app.loop.log_lines();
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], "[ui:warn]   not kept  ");
  EXPECT_EQ(lines[2], "[ui:ERROR]  two \n words ");
  // One message more than the list holds: e1 is pushed out, so the front is e2 and the back e51.
  // Entries from earlier calls go first, which makes the result independent of what ran before.
  for (int i = 1; i <= 51; ++i) {
    app.call("log_message", R"({"level": "Error", "message": "e)" + std::to_string(i) + "\"}");
  }
  errors = shell::recent_ui_errors();
  ASSERT_EQ(errors.size(), 50U);
  EXPECT_EQ(errors.front(), "e2");
  EXPECT_EQ(errors.back(), "e51");
}

TEST(BridgeCommands, UiResponseCompletesTheWaiter) {
  ShellApp app;
  // The bridge becomes ready only through ui_ready, which the close handling relies on.
  EXPECT_FALSE(app.bridge->ready());
  EXPECT_EQ(app.call("ui_ready").json, "null");
  EXPECT_TRUE(app.bridge->ready());

  struct Case {
    std::string what;
    std::string args;  // without requestId
    shell::UiOutcome outcome;
  };
  // The value of ok decides which member counts: an error beside ok true is ignored, and so is a
  // result beside ok false. A missing result becomes JSON null, a missing error becomes code
  // "internal", and the extra member x is dropped.
  const Case cases[] = {
      {"ok with a result and an error", R"("ok": true, "result": {"a": [1]}, "error": {"code": "x", "message": "y"})",
       json::JsonValue(json::JsonObject{})},
      {"ok without a result", R"("ok": true)", json::JsonValue()},
      {"failed without an error", R"("ok": false, "result": 5)",
       std::unexpected(shell::ControlError{"internal", "UI reported an unknown error"})},
      {"failed with a full error",
       R"("ok": false, "error": {"code": "busy", "message": "m", "hint": "h", "featureId": "f2", "opIndex": 3, "x": 1})",
       std::unexpected(shell::ControlError{"busy", "m", "h", "f2", 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The id must come from the bridge, since an answer reaches its waiter by that number. The
    // request is therefore begun before the arguments are put together.
    auto waiting = app.bridge->begin_request();
    const std::string args = "{\"requestId\": " + std::to_string(waiting.request_id) + ", " + c.args + "}";
    EXPECT_EQ(app.call("ui_response", args).json, "null");
    EXPECT_EQ(app.call("ui_response", args).json, "null") << "a second answer is ignored";
    // Read after both answers are in, so the outcome also shows that the repeated one did no harm.
    const shell::UiOutcome got = waiting.outcome.get();
    if (c.what == "ok with a result and an error") {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(json::to_compact_text(*got), R"({"a":[1]})");
    } else {
      EXPECT_EQ(got, c.outcome);
    }
  }
  // An answered request leaves the pending list. An answer to an id that nobody waits for, such as
  // 999, still replies null.
  EXPECT_EQ(app.bridge->pending_count(), 0U);
  EXPECT_EQ(app.call("ui_response", R"({"requestId": 999, "ok": true})").json, "null");
  // The id must be a whole number that is not negative, and a number inside a string is not
  // converted. The reply names requestId, so the page can tell which argument was wrong.
  for (const char* id : {"-1", "1.5", "\"1\""}) {
    const Reply bad = app.call("ui_response", std::string("{\"requestId\": ") + id + ", \"ok\": true}");
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.json.starts_with(R"("invalid args `requestId` for command `ui_response`: )")) << bad.json;
  }
  // An error object must have a code. This is refused while reading arguments, so it does not
  // matter that request 1 was answered long ago.
  const Reply no_code = app.call("ui_response", R"({"requestId": 1, "ok": false, "error": {"message": "m"}})");
  EXPECT_TRUE(no_code.json.starts_with(R"("invalid args `error` for command `ui_response`: )")) << no_code.json;
}

TEST(BridgeCommands, ControlInfo) {
  ShellApp app;
  EXPECT_EQ(app.call("control_info").json, R"({"available":false,"connectedClients":0,"mcpCommand":null})");
  // Registering a ControlFiles object is enough to turn available to true, even one with no paths
  // set.
  app.host->state().manage(std::make_shared<shell::ControlFiles>());
  EXPECT_EQ(app.call("control_info").json, R"({"available":true,"connectedClients":0,"mcpCommand":null})");
}

TEST(ShellCommands, CloseThroughTheGuard) {
  using namespace std::chrono_literals;
  ShellApp app;
  // Before ui_ready: the application exits at once.
  EXPECT_EQ(app.call("request_close").json, "false");
  // The reply false means that the close was not held, and the host was asked to exit with code 0.
  EXPECT_EQ(app.host->exit_codes, std::vector<int>{0});
  app.call("ui_ready");
  EXPECT_EQ(app.call("request_close").json, "true");
  // The reply true means that the page was asked: one event went out and the number of exits
  // stayed at one.
  EXPECT_EQ(app.host->take_events().size(), 1U);
  EXPECT_EQ(app.host->exit_codes.size(), 1U);
  // The test moves the clock itself. 21 s is past the 20 s for which a question holds the close,
  // so the next request exits.
  app.now += 21s;
  EXPECT_EQ(app.call("request_close").json, "false") << "the question expired";
  EXPECT_EQ(app.call("cancel_close").json, "null");
  EXPECT_EQ(app.call("request_close").json, "true") << "a new question after cancel_close";
  EXPECT_EQ(app.call("confirm_close").json, "null");
  // The three exits are the one before ui_ready, the one through the expired question and the one
  // from confirm_close.
  EXPECT_EQ(app.host->exit_codes, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(app.call("request_close").json, "false");
}

// Follows one preferences file through merging, refusals, the size bound and unreadable content,
// so the steps depend on their order.
TEST(Preferences, ReadMergeAndBounds) {
  ShellApp app;
  const fs::path file = app.app_data() / "preferences.json";
  EXPECT_EQ(app.call("get_preferences").json, "{}");
  const Reply set = app.call("set_preferences", R"({"prefs": {"y": 2, "x": 1, "b": {"k": [true]}}})");
  EXPECT_EQ(set.json, R"({"b":{"k":[true]},"x":1,"y":2})");
  // The reply is compact but the file is indented by two spaces, with sorted keys and no line
  // break at the end. The size bound further down counts this indented form.
  EXPECT_EQ(read_file(file), "{\n  \"b\": {\n    \"k\": [\n      true\n    ]\n  },\n  \"x\": 1,\n  \"y\": 2\n}");
  // A null removes its key: y goes, z is added, b and x stay, and q, which was never there, is no
  // error.
  EXPECT_EQ(app.call("set_preferences", R"({"prefs": {"y": null, "z": 3, "q": null}})").json, R"({"b":{"k":[true]},"x":1,"z":3})");
  EXPECT_EQ(app.call("get_preferences").json, R"({"b":{"k":[true]},"x":1,"z":3})");
  const std::string before = read_file(file);

  // Refusals leave the file alone.
  const std::string key64(64, 'k');
  // 26 letters and 39 more make 65, one over the limit. The message cuts the key after 20
  // characters, which is why it ends at "t" and an ellipsis.
  const std::string key65 = "abcdefghijklmnopqrstuvwxyz" + std::string(39, 'k');
  struct Refusal {
    std::string args;
    std::string error;
  };
  const Refusal refusals[] = {
      {R"({"prefs": null})", R"("preferences must be a JSON object")"},
      {R"({"prefs": [1]})", R"("preferences must be a JSON object")"},
      {"{\"prefs\": {\"" + key65 + "\": 1}}", "\"preference key too long: abcdefghijklmnopqrst…\""},
      {R"({})", R"("invalid args `prefs` for command `set_preferences`: command set_preferences missing required key prefs")"},
  };
  for (const Refusal& r : refusals) {
    const Reply reply = app.call("set_preferences", r.args);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, r.error);
    EXPECT_EQ(read_file(file), before);
  }
  // 64 characters are accepted. The value is null, so the key is checked but nothing is added to
  // the file.
  EXPECT_TRUE(app.call("set_preferences", "{\"prefs\": {\"" + key64 + "\": null}}").ok);

  // The written text may take 65536 bytes, not one more: {"p": "…"} is
  // 13 bytes around the value in the pretty form.
  ASSERT_TRUE(app.call("set_preferences", R"({"prefs": {"b": null, "x": null, "z": null}})").ok);
  // The members were removed just before, so p is alone: 65523 characters and 13 bytes around them
  // make exactly 65536.
  const std::string exact = "{\"prefs\": {\"p\": \"" + std::string(65536 - 13, 'v') + "\"}}";
  ASSERT_TRUE(app.call("set_preferences", exact).ok);
  EXPECT_EQ(fs::file_size(file), 65536U);
  // One character more replaces p and would give 65537 bytes. The write is refused and the old
  // file keeps its size.
  const Reply large = app.call("set_preferences", "{\"prefs\": {\"p\": \"" + std::string(65536 - 12, 'v') + "\"}}");
  EXPECT_EQ(large.json, R"x("preferences are too large (65537 bytes, max 65536)")x");
  EXPECT_EQ(fs::file_size(file), 65536U);
  EXPECT_FALSE(fs::exists(app.app_data() / "preferences.json.tmp"));

  // A file past the bound, or not an object, reads as {} and is replaced.
  for (const std::string& stored : {std::string("[1, 2]"), "{\"a\": \"" + std::string(65536, 'x') + "\"}", std::string("{\"a\": 1} x")}) {
    // Written past the command, to give it content that it would not store itself: an array, an
    // object over the size bound, and an object with text after it.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << stored;
    EXPECT_EQ(app.call("get_preferences").json, "{}");
  }
  // Only n remains, so the unreadable content was replaced and the a in it was not merged.
  EXPECT_EQ(app.call("set_preferences", R"({"prefs": {"n": 1}})").json, R"({"n":1})");

  // With no data folder, reading is an error and not an empty object, unlike a file that is merely
  // absent.
  app.host->app_data.reset();
  EXPECT_EQ(app.call("get_preferences").json, R"("no app data dir: no home folder")");
}

TEST(ServiceCommands, ContactSupportOpensTheMailLink) {
  ShellApp app;
  EXPECT_EQ(app.call("contact_support").json, "null");
  ASSERT_EQ(app.host->opened_urls.size(), 1U);
  EXPECT_TRUE(app.host->opened_urls[0].starts_with("mailto:"));
  // The host's own text is appended to the command's message, and the code stays "mail".
  app.host->open_url_error = "no application handles mailto";
  const Reply failed = app.call("contact_support");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, R"({"code":"mail","message":"cannot open the mail app: no application handles mailto"})");
}

}  // namespace
}  // namespace lv::desktop_plugin
