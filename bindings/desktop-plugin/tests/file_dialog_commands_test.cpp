// pick_open_file and pick_save_file over the loopback with a scripted panel:
// what the panel is shown with, what the answer becomes, and what is granted
// and remembered.

#include "bindings/desktop-plugin/file_dialog_commands.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "bindings/desktop-plugin/shell/file_dialogs.hpp"
#include "bindings/desktop-plugin/tests/shell_app.hpp"

namespace lv::desktop_plugin {
namespace {

namespace fs = std::filesystem;
using shell::DialogFilter;
using shell::FileDialogKind;
using shell::FileDialogRequest;
using testing::ok_value;
using testing::read_file;
using testing::ShellApp;

// Drives the two pick commands through a loopback in which a scripted service takes the place of
// the native panel. A test queues an answer, calls a command, then compares the JSON reply, the
// request the panel was shown with, and the grants held in the app's paths, along with
// known-paths.json on disk. The answer has to be queued before the call, because the service takes
// it from the front of its queue while the command runs. One test leaves the commands aside and
// checks how a default path is split into folder and file name.
struct Crash {
  std::string what;
};
using Scripted = std::variant<std::optional<std::string>, Crash>;

// The native panel as a stand-in: answers in the order given, and keeps
// what each panel was shown with.
class ScriptedDialogs : public shell::DialogService {
 public:
  // An empty queue counts as a dismissed panel. The request is recorded before the answer is
  // looked at, so a panel that crashes still shows up in `shown`. The lock covers this method
  // only; tests touch `shown` and `answers` directly, and do so between calls.
  std::optional<std::string> show(const FileDialogRequest& request) override {
    const std::lock_guard lock(mutex_);
    shown.push_back(request);
    Scripted next = answers.empty() ? Scripted(std::optional<std::string>()) : answers.front();
    if (!answers.empty()) answers.pop_front();
    // Thrown out of the service itself, so the command has to turn the exception into a reply:
    // "panel crashed" comes back as "dialog failed: panel crashed".
    if (const Crash* crash = std::get_if<Crash>(&next)) throw std::runtime_error(crash->what);
    return std::get<std::optional<std::string>>(next);
  }
  std::deque<Scripted> answers;
  std::vector<FileDialogRequest> shown;

 private:
  std::mutex mutex_;
};

struct DialogApp : ShellApp {
  DialogApp() {
    // Registered under the interface type, not as ScriptedDialogs. `dialogs` has a default
    // initializer, so it already exists when this body runs.
    host->state().manage<shell::DialogService>(dialogs);
    loop.app()->paths->load(app_data());
  }
  // Queues one answer for one call. A call refused before any panel is shown leaves its answer in
  // the queue, where the next call would pick it up.
  Reply answer(std::string command, std::string args, Scripted scripted) {
    dialogs->answers.push_back(std::move(scripted));
    return call(std::move(command), std::move(args));
  }
  std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
};

std::optional<std::string> url(std::string text) { return text; }

TEST(FileDialogs, DismissedPanelsGrantNothing) {
  DialogApp app;
  for (const std::string command : {"pick_open_file", "pick_save_file"}) {
    const Reply reply = app.answer(command, "{}", std::optional<std::string>());
    EXPECT_TRUE(reply.ok);
    // Dismissal is a success with a null value, not an error.
    EXPECT_EQ(reply.json, "null");
  }
  EXPECT_TRUE(app.loop.app()->paths->remembered().empty());
  // The file must not appear at all, not even with an empty list in it.
  EXPECT_FALSE(fs::exists(app.app_data() / "known-paths.json"));
}

TEST(FileDialogs, SavePanelForcesTheExtension) {
  DialogApp app;
  struct Case {
    std::string extension;
    std::string chosen;
    std::string reply;
  };
  // The extension is compared without regard to letter case and may be given with or without its
  // dot. A different extension is kept and added to, not replaced: part.step with lvcad becomes
  // part.step.lvcad. An empty extension adds nothing, and %20 in the URL is decoded before the
  // reply is built.
  const Case cases[] = {
      {"lvcad", "file:///w/Part.LVCAD", R"("/w/Part.LVCAD")"},
      {"lvcad", "file:///w/part", R"("/w/part.lvcad")"},
      {"lvcad", "file:///w/part.step", R"("/w/part.step.lvcad")"},
      {".lvcad", "file:///w/part", R"("/w/part.lvcad")"},
      {".lvcad", "file:///w/b.lvcad", R"("/w/b.lvcad")"},
      {"", "file:///w/plain", R"("/w/plain")"},
      {"lvcad", "file:///w/with%20space", R"("/w/with space.lvcad")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen + " " + c.extension);
    const Reply reply = app.answer("pick_save_file", R"({"extension":")" + c.extension + R"("})", url(c.chosen));
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, c.reply);
    // Granted for this session, not remembered.
    EXPECT_TRUE(app.loop.app()->paths->is_path_granted(ok_value(reply).as_string()->c_str()));
  }
  // Checked after the whole table, so a single save that remembered its path by default would fail
  // here.
  EXPECT_TRUE(app.loop.app()->paths->remembered().empty());
  EXPECT_FALSE(fs::exists(app.app_data() / "known-paths.json"));
  // Asked to remember, the grant lasts past the session.
  const Reply kept = app.answer("pick_save_file", R"({"extension":"lvdrw","remember":true})", url("file:///w/d"));
  EXPECT_EQ(kept.json, R"("/w/d.lvdrw")");
  // What is remembered is the final path, extension included, not the bare /w/d the panel
  // returned.
  EXPECT_EQ(app.loop.app()->paths->remembered(), std::vector<std::string>{"/w/d.lvdrw"});
  EXPECT_TRUE(fs::exists(app.app_data() / "known-paths.json"));
}

TEST(FileDialogs, OpenPanelGrantsAndRemembers) {
  DialogApp app;
  const Reply reply = app.answer("pick_open_file", R"({"title":"Open"})", url("file:///w/a.step"));
  EXPECT_EQ(reply.json, R"("/w/a.step")");
  // No "remember" argument was passed: opening remembers the path by default, where saving has to
  // be asked.
  EXPECT_TRUE(app.loop.app()->paths->is_path_granted("/w/a.step"));
  EXPECT_EQ(read_file(app.app_data() / "known-paths.json"), R"(["/w/a.step"])");
  ASSERT_EQ(app.dialogs->shown.size(), 1u);
  // Fields left out of the initializer keep their defaults, so the comparison also proves that no
  // folder, file name or filter was made up.
  EXPECT_EQ(app.dialogs->shown[0], (FileDialogRequest{.kind = FileDialogKind::Open, .title = "Open"}));
}

TEST(FileDialogs, PanelsAreShownWithTheirArguments) {
  DialogApp app;
  struct Case {
    std::string command;
    std::string args;
    FileDialogRequest shown;
  };
  const std::vector<DialogFilter> step{{"STEP", {"step", "stp"}}};
  // A null argument counts as an absent one, and so does an empty default path. A filter may be a
  // [name, extensions] pair or an object; the object's keys may come in either order, and the
  // unknown key "note" is ignored.
  const Case cases[] = {
      {"pick_save_file", R"({"defaultPath":"/Users/x/part.lvcad","title":"Save part"})",
       {.kind = FileDialogKind::Save, .title = "Save part", .folder = fs::path("/Users/x"), .file_name = "part.lvcad"}},
      {"pick_save_file", R"({"defaultPath":"part.lvcad"})", {.kind = FileDialogKind::Save, .file_name = "part.lvcad"}},
      {"pick_save_file", R"({"defaultPath":"/a/b/"})",
       {.kind = FileDialogKind::Save, .folder = fs::path("/a"), .file_name = "b"}},
      {"pick_save_file", R"({"defaultPath":""})", {.kind = FileDialogKind::Save}},
      {"pick_save_file", R"({"defaultPath":null,"title":null,"filters":null})", {.kind = FileDialogKind::Save}},
      {"pick_open_file", R"({"filters":[["STEP",["step","stp"]]]})", {.kind = FileDialogKind::Open, .filters = step}},
      {"pick_open_file", R"({"filters":[{"extensions":["step","stp"],"name":"STEP","note":1}]})",
       {.kind = FileDialogKind::Open, .filters = step}},
      {"pick_open_file", R"({"filters":[]})", {.kind = FileDialogKind::Open}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // Emptied for each case, so a size of one proves that this call showed exactly one panel and
    // that index 0 belongs to it.
    app.dialogs->shown.clear();
    EXPECT_EQ(app.answer(c.command, c.args, std::optional<std::string>()).json, "null");
    ASSERT_EQ(app.dialogs->shown.size(), 1u);
    EXPECT_EQ(app.dialogs->shown[0], c.shown);
  }
}

TEST(FileDialogs, DefaultPathsSplitByTheirText) {
  struct Case {
    std::string path;
    std::optional<std::string> folder;
    std::optional<std::string> name;
  };
  // Trailing and doubled slashes do not count, so "/a/b/" gives "/a" and "b". A last component of
  // "." or ".." is never a file name, yet what stands before it stays the folder: "/a/.." gives
  // "/a" and no name. A name that is not valid UTF-8 is dropped while its folder is kept.
  const Case cases[] = {
      {"/Users/x/part.lvcad", "/Users/x", "part.lvcad"},
      {"part.lvcad", std::nullopt, "part.lvcad"},
      {"/a/b/", "/a", "b"},
      {"/a//b", "/a", "b"},
      {"/part.lvcad", "/", "part.lvcad"},
      {"/", std::nullopt, std::nullopt},
      {"/a/..", "/a", std::nullopt},
      {"a/.", "a", std::nullopt},
      {"..", std::nullopt, std::nullopt},
      {"/a/\xff.lvcad", "/a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto split = shell::split_default_path(c.path);
    EXPECT_EQ(split.folder, c.folder ? std::optional(fs::path(*c.folder)) : std::nullopt);
    EXPECT_EQ(split.file_name, c.name);
  }
}

TEST(FileDialogs, RefusalsAndFailures) {
  DialogApp app;
  struct Case {
    std::string command;
    std::string args;
    Scripted answer;
    std::string reply;
  };
  // The first five cases fail on their arguments although a usable answer is queued, the sixth
  // fails inside the panel, and the last two fail on the answer: a URL that is not file:, and a
  // file: URL that names a host.
  const Case cases[] = {
      {"pick_open_file", R"({"filters":[["STEP"]]})", url("file:///w/x"),
       R"("invalid args `filters` for command `pick_open_file`: invalid length 1, expected struct DialogFilter with 2 elements")"},
      {"pick_open_file", R"({"filters":[{"name":"STEP"}]})", url("file:///w/x"),
       R"("invalid args `filters` for command `pick_open_file`: missing field `extensions`")"},
      {"pick_open_file", R"({"filters":"STEP"})", url("file:///w/x"),
       R"("invalid args `filters` for command `pick_open_file`: invalid type: string \"STEP\", expected a sequence")"},
      {"pick_save_file", R"({"remember":"yes"})", url("file:///w/x"),
       R"("invalid args `remember` for command `pick_save_file`: invalid type: string \"yes\", expected a boolean")"},
      {"pick_save_file", R"({"title":5})", url("file:///w/x"),
       R"("invalid args `title` for command `pick_save_file`: invalid type: integer `5`, expected a string")"},
      {"pick_save_file", "{}", Crash{"panel crashed"}, R"({"code":"internal","message":"dialog failed: panel crashed"})"},
      {"pick_open_file", "{}", url("https://example.org/x.step"),
       R"({"code":"bad_request","message":"not a file path: URL is not a valid path"})"},
      {"pick_open_file", "{}", url("file://server/x.step"),
       R"({"code":"bad_request","message":"not a file path: URL is not a valid path"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    app.dialogs->answers.clear();
    const Reply reply = app.answer(c.command, c.args, c.answer);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.json, c.reply);
  }
  EXPECT_TRUE(app.loop.app()->paths->remembered().empty());
  // The path queued for the argument failures, then the path part of the two refused URLs: neither
  // may be granted by a call that failed.
  EXPECT_FALSE(app.loop.app()->paths->is_path_granted("/w/x"));
  EXPECT_FALSE(app.loop.app()->paths->is_path_granted("/x.step"));

  // A shell without the dialog service cannot show a panel.
  ShellApp bare;
  const Reply none = bare.call("pick_open_file");
  EXPECT_EQ(none.json, R"({"code":"internal","message":"dialog failed: no dialog service"})");
}

}  // namespace
}  // namespace lv::desktop_plugin
