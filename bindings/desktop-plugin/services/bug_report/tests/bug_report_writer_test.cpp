/*
 * Runs the draft writer against real temporary folders and a scripted shell, with the clock fixed
 * so that folder names and texts can be foretold. Most tests call write_bug_report and compare
 * three things: the returned paths and flags, the files on disk, and the calls the shell recorded.
 * The fixed clock also makes drafts collide on one folder name on purpose. The link tests need
 * neither disk nor shell and check the exact encoded text.
 */
#include "bindings/desktop-plugin/services/bug_report/bug_report_writer.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "bindings/desktop-plugin/shell/links.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "bindings/desktop-plugin/shell/ui_log.hpp"
#include "core/app_paths/app_paths.hpp"
#include "kernel/json/writer.hpp"
#include "lv_test_child.hpp"
#include "lv_test_files.hpp"

namespace lv::desktop_plugin::bug_report {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using std::chrono::system_clock;

// 2025-03-07 14:05:09 UTC.
const system_clock::time_point kMarch7 = system_clock::time_point(seconds(1741356309));

// The shell's file browser, path opener and mail opener as scripted
// stand-ins; the application-data folder is a given one.
class ScriptedShell : public shell::ShellHost {
 public:
  // An unset folder plays a system without a home folder.
  std::expected<fs::path, std::string> app_data_folder() override {
    if (!app_data) return std::unexpected(std::string("no home folder"));
    return *app_data;
  }
  std::expected<fs::path, std::string> resource_folder() override { return std::unexpected(std::string("none")); }
  std::expected<void, std::string> emit(std::string_view, std::string) override { return {}; }
  void exit(int) override {}
  void cancel_exit() override {}
  // A scripted error refuses the call and records nothing, so the lists hold only the calls that
  // succeeded. The reveal and open calls below work the same way.
  std::expected<void, std::string> open_url(std::string_view url) override {
    const std::lock_guard lock(mutex);
    if (url_error) return std::unexpected(*url_error);
    urls.emplace_back(url);
    return {};
  }
  std::expected<void, std::string> reveal_in_file_browser(const fs::path& file) override {
    const std::lock_guard lock(mutex);
    if (reveal_error) return std::unexpected(*reveal_error);
    revealed.push_back(file);
    return {};
  }
  std::expected<void, std::string> open_path(const fs::path& path) override {
    const std::lock_guard lock(mutex);
    if (open_error) return std::unexpected(*open_error);
    opened.push_back(path);
    return {};
  }
  // Runs the job at once on the calling thread, so there is nothing to wait for.
  void run_on_main_thread(std::function<void()> job) override { job(); }
  void focus_main_window() override {}

  std::optional<fs::path> app_data;
  // Set before the writer runs; an empty one means the call succeeds.
  std::optional<std::string> url_error, reveal_error, open_error;
  std::mutex mutex;
  std::vector<std::string> urls;
  std::vector<fs::path> revealed, opened;
};

// The random number keeps test runs side by side out of each other's folders. The destructor uses
// the error-code form of remove_all, since an exception leaving a destructor would end the
// process.
struct TempFolder {
  TempFolder() : path(fs::temp_directory_path() / ("lv-bug-report-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// The encoded ending that the links share, blank line included. Tests subtract its size to find
// the room left for the mail text.
const std::string kInstruction = document::percent_encode_mail_text(fmt::format("\n\n{}", kAttachInstruction));

// Three drafts at the same instant take the plain name, then "-2" and "-3". Because the mail
// application is not asked for, the shell's lists must stay empty to the end, yet each result
// still carries its link.
TEST(BugReportWriter, DraftFoldersOnAFixedClock) {
  TempFolder temp;
  ScriptedShell host;
  host.app_data = temp.path / "app";
  document::BugReportInput input;
  input.title = "Fillet fails";
  input.what_happened = "It \"broke\".";
  std::vector<std::string> folders;
  for (int i = 0; i < 3; ++i) {
    auto saved = write_bug_report(host, "lumovessa-kernel", input, std::nullopt, false, kMarch7);
    ASSERT_TRUE(saved) << saved.error().message;
    folders.push_back(fs::path(saved->folder).filename().string());
    EXPECT_EQ(saved->report_path, saved->folder + "/report.md");
    EXPECT_EQ(saved->json_path, saved->folder + "/report.json");
    EXPECT_EQ(test_support::read_file(saved->report_path), saved->draft.report_text);
    const std::string record = test_support::read_file(saved->json_path);
    // The file must hold exactly the record returned, with no newline added after the last brace.
    EXPECT_EQ(record, json::to_pretty_text(saved->draft.record));
    EXPECT_TRUE(record.starts_with("{\n  \"")) << record.substr(0, 20);
    EXPECT_EQ(record.back(), '}');
    // Without the mail application nothing is shown or opened.
    EXPECT_FALSE(saved->folder_shown);
    EXPECT_FALSE(saved->mail_app_opened);
    EXPECT_FALSE(saved->mail_error);
    EXPECT_TRUE(saved->mail_link.starts_with(
        fmt::format("mailto:{}?subject=Lumovessa%20bug%3A%20Fillet%20fails&body=", shell::support_address())));
  }
  EXPECT_EQ(folders, (std::vector<std::string>{"20250307-140509", "20250307-140509-2", "20250307-140509-3"}));
  // Spells the path out once, so that a change to the folder constant or to the id's form shows up
  // here.
  EXPECT_EQ(fs::path(temp.path / "app" / "bug-reports" / "20250307-140509").string(),
            (temp.path / "app" / kReportsFolderName / bug_report_id(kMarch7)).string());
  EXPECT_TRUE(host.urls.empty() && host.revealed.empty() && host.opened.empty());
}

// Twenty threads want the same name at the same instant. If the writer looked for a free name
// first and created it afterwards, two threads could both find it free and one report would
// overwrite the other.
TEST(BugReportWriter, DraftsAtOnceGetFoldersOfTheirOwn) {
  TempFolder temp;
  ScriptedShell host;
  host.app_data = temp.path;
  constexpr int kDrafts = 20;
  std::vector<std::string> folders(kDrafts);
  std::vector<std::thread> threads;
  for (int i = 0; i < kDrafts; ++i) {
    threads.emplace_back([&, i] {
      document::BugReportInput input;
      // The number in the title tells later which thread wrote a folder's report.
      input.title = std::to_string(i);
      auto saved = write_bug_report(host, "k", input, std::nullopt, false, kMarch7);
      // Each thread writes its own element of a list sized beforehand, so no lock is needed. A
      // failed save leaves "" behind, which the check after the loop catches.
      if (saved) folders[i] = saved->folder;
    });
  }
  // The folder names may be read only after all threads have ended.
  for (auto& t : threads) t.join();
  const std::set<std::string> distinct(folders.begin(), folders.end());
  EXPECT_EQ(distinct.size(), std::size_t{kDrafts});
  EXPECT_FALSE(distinct.contains(""));
  for (int i = 0; i < kDrafts; ++i) {
    // Each folder holds the draft that claimed it.
    EXPECT_NE(test_support::read_file(fs::path(folders[i]) / "report.md").find("# Lumovessa bug: " + std::to_string(i) + "\n"), std::string::npos)
        << folders[i];
  }
}

// Blank titles give the bare prefix with no colon, and inner runs of blanks shrink to one space.
TEST(BugReportWriter, SubjectsAndMailLinks) {
  struct Case {
    std::string title;
    std::string subject;
  };
  const Case cases[] = {
      {"", "Lumovessa bug"},
      {" \t\n ", "Lumovessa bug"},
      {" a  \t b ", "Lumovessa bug: a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(bug_report_subject(c.title), c.subject);
  }
  const std::string link = bug_report_mail_link("help@example.org", bug_report_subject(" a  \t b "), "x\r\ny\nz");
  // Both "\r\n" and a lone "\n" come out as one %0D%0A, so the CR is not doubled.
  EXPECT_EQ(link, "mailto:help@example.org?subject=Lumovessa%20bug%3A%20a%20b&body=x%0D%0Ay%0D%0Az" + kInstruction);
}

// Pins the limit from both sides: a link must not pass it, and a cut must not drop more than it
// has to.
TEST(BugReportWriter, LongMailTextsAreCutAtCharacterBoundaries) {
  const std::string prefix = "mailto:help@example.org?subject=Lumovessa%20bug&body=";
  const std::string marker = document::percent_encode_mail_text(kShortenedMarker);
  // The letter "a" encodes to itself, so this count of bytes is also a count of characters.
  const std::size_t room = kMaxMailLinkBytes - prefix.size() - kInstruction.size();
  // A link of exactly the limit stays whole; one byte more is cut.
  const std::string fits(room, 'a');
  EXPECT_EQ(bug_report_mail_link("help@example.org", "Lumovessa bug", fits), prefix + fits + kInstruction);
  const std::string over = bug_report_mail_link("help@example.org", "Lumovessa bug", fits + "a");
  EXPECT_LE(over.size(), kMaxMailLinkBytes);
  EXPECT_TRUE(over.ends_with(marker + kInstruction));
  // One letter too many costs more than one letter, because the marker needs room as well: what
  // stays is the room less the marker's encoded size.
  EXPECT_EQ(over, prefix + std::string(room - marker.size(), 'a') + marker + kInstruction);

  // "é" is two bytes, six when encoded: the cut never splits one.
  std::string accents;
  // Encoded, these take 6000 bytes, far over the limit of 1800, so a cut is certain.
  for (int i = 0; i < 1000; ++i) accents += "é";
  const std::string cut = bug_report_mail_link("help@example.org", "Lumovessa bug", accents);
  EXPECT_LE(cut.size(), kMaxMailLinkBytes);
  ASSERT_TRUE(cut.ends_with(marker + kInstruction));
  // Takes off the prefix, the marker and the instruction, leaving just the encoded accents that
  // were kept.
  const std::string body = cut.substr(prefix.size(), cut.size() - prefix.size() - marker.size() - kInstruction.size());
  EXPECT_EQ(body.size() % 6, 0u);
  for (std::size_t i = 0; i < body.size(); i += 6) ASSERT_EQ(body.substr(i, 6), "%C3%A9") << i;
  // The longest that fits: one more character would pass the limit.
  EXPECT_GT(cut.size() + 6, kMaxMailLinkBytes);
}

// The rows go from everything working, through a failed reveal that falls back to opening the
// folder, to everything failing. The save succeeds in each of them.
TEST(BugReportWriter, OpensTheMailAndShowsTheReport) {
  TempFolder temp;
  struct Case {
    std::optional<std::string> reveal_error, open_error, url_error;
    bool folder_shown, mail_opened;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, true, true},
      {"no file manager", std::nullopt, std::nullopt, true, true},
      {"no file manager", "no opener", "no handler for mailto", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reveal_error.value_or("reveal"));
    // The shell is new for each row, so its lists hold one draft's calls. The temporary folder is
    // shared, so later rows get numbered folders and the checks go by the returned paths.
    ScriptedShell host;
    host.app_data = temp.path;
    host.reveal_error = c.reveal_error;
    host.open_error = c.open_error;
    host.url_error = c.url_error;
    auto saved = write_bug_report(host, "k", {}, std::nullopt, true, kMarch7);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(saved->folder_shown, c.folder_shown);
    EXPECT_EQ(saved->mail_app_opened, c.mail_opened);
    if (!c.reveal_error) {
      // The writer hands over the resolved path, which differs from the reported one where the
      // temporary folder lies behind a symbolic link, as on macOS.
      EXPECT_EQ(host.revealed, std::vector<fs::path>{fs::canonical(saved->report_path)});
      EXPECT_TRUE(host.opened.empty());
    } else if (!c.open_error) {
      // The fallback opens the folder itself, not the report in it.
      EXPECT_EQ(host.opened, std::vector<fs::path>{fs::path(saved->folder)});
    }
    if (c.mail_opened) {
      EXPECT_EQ(host.urls, std::vector<std::string>{saved->mail_link});
      EXPECT_FALSE(saved->mail_error);
    } else {
      // The writer passes the mail helper's message on unchanged, so the words before the scripted
      // error are the helper's.
      EXPECT_EQ(saved->mail_error, "cannot open the mail app: no handler for mailto");
    }
    // The files stay whatever was opened.
    EXPECT_TRUE(fs::is_regular_file(saved->report_path));
    EXPECT_TRUE(fs::is_regular_file(saved->json_path));
  }
}

// `app_data` is left unset. The mail is asked for, yet no link may be opened, since the call ends
// before anything is saved.
TEST(BugReportWriter, NoAppDataFolderWritesNothing) {
  ScriptedShell host;
  auto saved = write_bug_report(host, "k", {}, std::nullopt, true, kMarch7);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), document::command_error(document::ErrorKind::Io, "no app data folder: no home folder"));
  EXPECT_TRUE(host.urls.empty());
}

TEST(BugReportWriter, UnwritableRecordKeepsTheReport) {
  TempFolder temp;
  // Quotes double in the record's JSON, so the record is the larger file:
  // a file-size limit of the report's size lets report.md through and
  // stops report.json part-way. The limit is set in a child process.
  document::BugReportInput input;
  input.title = "quotes";
  // Each quote takes two bytes in JSON, as \", so the text alone adds 600 bytes to the record.
  input.what_happened = std::string(600, '"');
  std::optional<std::string> home;
  if (auto folder = app_paths::home_folder()) home = shell::path_text(*folder);
  // Composes the same draft the writer will, to learn its size. The input, kernel name, clock,
  // home folder and recent errors must all match those of the call below, or the limit would fall
  // in the wrong place.
  const auto draft = document::compose_bug_report(input, bug_report_environment("k"), shell::recent_ui_errors(),
                                                  std::nullopt, home, kMarch7);
  const std::size_t report_bytes = draft.report_text.size();
  // If the record were not the larger file, the limit would let both through and the test would
  // prove nothing.
  ASSERT_LT(report_bytes, json::to_pretty_text(draft.record).size());

  const std::string message = test_support::run_with_file_size_limit(report_bytes, [&] {
    ScriptedShell host;
    host.app_data = temp.path;
    auto saved = write_bug_report(host, "k", input, std::nullopt, false, kMarch7);
    // The outcome leaves the child process as a string, which the parent then compares.
    return saved ? std::string("saved") : saved.error().message;
  });
  const fs::path folder = temp.path / "bug-reports" / "20250307-140509";
  // The message names report.json, which shows that the report had already passed and the record
  // was the one stopped.
  EXPECT_EQ(message, fmt::format("cannot save the report: cannot write {}: File too large",
                                 (folder / "report.json").string()));
  EXPECT_EQ(test_support::read_file(folder / "report.md"), draft.report_text);
  // The atomic write leaves no half-written record under the final name.
  EXPECT_FALSE(fs::exists(folder / "report.json"));
}

}  // namespace
}  // namespace lv::desktop_plugin::bug_report
