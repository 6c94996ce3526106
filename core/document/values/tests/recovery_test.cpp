/*
 * Checks the on-disk store of crash recovery snapshots: the names it accepts, the text of its
 * entries, and how snapshots are written, listed and removed. A snapshot is a pair of files in a
 * session folder, a JSON entry and a document whose extension follows the kind, and it is listed
 * only when both are usable. The fixture makes a current session in a temporary folder; the tests
 * plant earlier sessions beside it, then check the returned ids and the files that remain. Listing
 * earlier sessions also deletes folders that hold nothing to list, so the order of calls matters.
 */
#include "core/document/values/recovery.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace lv::document {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Gives each test its own application data folder, named after the process id and the test, so
// that tests running side by side do not share files. The current session is made at 5000 ms with
// the number 77, hence the name "s5000-77" that several tests spell out.
class RecoveryFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    app_data = fs::temp_directory_path() /
               ("lv-recovery-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so files of an earlier run that never reached TearDown could still
    // be here; they would show up in the listings.
    fs::remove_all(app_data);
    auto made = make_recovery_location(app_data, system_clock::time_point(milliseconds(5000)), 77);
    // A fatal failure ends SetUp before the result is dereferenced, and googletest then skips the
    // test body.
    ASSERT_TRUE(made.has_value()) << made.error();
    location = *made;
  }
  void TearDown() override { fs::remove_all(app_data); }

  // Makes missing parent folders, so a test can plant a file in a session that does not exist yet.
  // The temporary stream closes at the end of its statement, so the text is in the file before the
  // next call looks at it.
  static void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // An entry file and its document file in an earlier session's folder.
  void snapshot(std::string_view session, std::string_view model, std::string_view kind, std::uint64_t saved_at) {
    // The stored id is a filler word. The tests expect ids such as "s2-1/m1", made from the folder
    // and the model id, so a listing that returned the stored id would fail.
    const RecoveryEntry e{.id = "ignored", .model_id = std::string(model), .name = "N", .revision = 1,
                          .saved_at = saved_at, .bytes = 2, .kind = std::string(kind)};
    const fs::path folder = location.folder / session;
    write(folder / fmt_name(model, "json"), recovery_entry_text(e));
    // The extension depends on the kind, for example .lvcad for a part and .lvasm for an assembly;
    // an entry beside a document with the wrong extension would not form a pair.
    write(folder / fmt_name(model, recovery_document_extension(kind)), "{}");
  }
  static std::string fmt_name(std::string_view model, std::string_view ext) {
    return std::string(model) + "." + std::string(ext);
  }
  // Keeps the order of the entries, so a comparison checks the sorting as well as which ones are
  // listed.
  static std::vector<std::string> ids_of(const std::vector<RecoveryEntry>& entries) {
    std::vector<std::string> out;
    for (const RecoveryEntry& e : entries) out.push_back(e.id);
    return out;
  }

  fs::path app_data;
  // Filled by SetUp. `folder` holds one subfolder per session, and session_folder() is the one of
  // the current run.
  RecoveryLocation location;
};

TEST(RecoveryNames, SessionsAndIds) {
  EXPECT_EQ(recovery_session_name(system_clock::time_point(milliseconds(1734300000000)), 4242),
            "s1734300000000-4242");
  // A time before the epoch is clamped to zero: -5 ms gives "s0-9", so no minus sign gets into the
  // name.
  EXPECT_EQ(recovery_session_name(system_clock::time_point(milliseconds(-5)), 9), "s0-9");

  struct Case {
    std::string text;
    bool segment;
    bool recovery_id;
  };
  // The rows fix both rules. A segment has 1 to 64 characters, and the letters, digits, dash and
  // underscore of "Az09-_" pass while a dot or "é" does not. A recovery id is exactly two segments
  // around one slash, so neither a lone segment nor three of them will do.
  const Case cases[] = {
      {std::string(64, 'a'), true, false},
      {std::string(65, 'a'), false, false},
      {"", false, false},
      {"m.1", false, false},
      {"m/1", false, true},
      {"Az09-_", true, false},
      {"s1-2/m7", false, true},
      {"s1-2/m7/x", false, false},
      {"/m7", false, false},
      {"s1-2/", false, false},
      {"s1-2/m.7", false, false},
      {"é", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_valid_name_segment(c.text), c.segment);
    EXPECT_EQ(is_valid_recovery_id(c.text), c.recovery_id);
  }
}

TEST(RecoveryEntry, CompactTextAndReading) {
  const RecoveryEntry e{.id = "s1-2/m7", .model_id = "m7", .name = "B", .revision = 3, .saved_at = 1000,
                        .bytes = 512};
  // The kind was not set above, so "part" is its default and is still written out. The source path
  // and source model id have no value and are left out.
  EXPECT_EQ(recovery_entry_text(e),
            R"({"id":"s1-2/m7","modelId":"m7","name":"B","revision":3,"savedAt":1000,"bytes":512,"kind":"part"})");
  RecoveryEntry full = e;
  full.source_path = "/p/b.lvdrw";
  full.kind = "drawing";
  full.source_model_id = "m2";
  EXPECT_EQ(read_recovery_entry(recovery_entry_text(full)), full);
  // Indented text, members in any order, unknown members and no kind.
  EXPECT_EQ(read_recovery_entry("{\n  \"bytes\": 512,\n  \"extra\": [1, {\"a\": null}],\n  \"name\": \"B\",\n"
                                "  \"savedAt\": 1000,\n  \"revision\": 3,\n  \"modelId\": \"m7\",\n"
                                "  \"id\": \"s1-2/m7\"\n}"),
            e);

  // Only a piece of each message has to match. In the second row other members are missing too,
  // yet the duplicate is what gets reported. The array row holds values in member order and is
  // refused all the same: an entry has to be an object.
  const std::pair<const char*, const char*> refused[] = {
      {R"({"id":"a/b","modelId":"m","name":"n","revision":1,"savedAt":1})", "missing field `bytes`"},
      {R"({"id":"a/b","id":"c/d"})", "duplicate field `id`"},
      {R"({"id":"a/b","modelId":"m","name":"n","revision":-1,"savedAt":1,"bytes":1})", "invalid value"},
      {R"({"id":"a/b","modelId":"m","name":"n","revision":1.5,"savedAt":1,"bytes":1})", "invalid type"},
      {R"({"id":1})", "invalid type"},
      {R"({"id":"a/b","modelId":"m","name":"n","revision":1,"savedAt":1,"bytes":1} x)", "trailing characters"},
      {R"(["a/b","m","n",1,1,1])", "invalid type"},
      {"", "EOF"},
  };
  for (const auto& [text, message] : refused) {
    SCOPED_TRACE(text);
    auto r = read_recovery_entry(text);
    ASSERT_FALSE(r.has_value());
    EXPECT_NE(r.error().message.find(message), std::string::npos) << r.error().message;
  }
}

TEST_F(RecoveryFolder, SetUpMakesTheSessionFolderOrSaysWhyNot) {
  EXPECT_EQ(location.session, "s5000-77");
  EXPECT_TRUE(fs::is_directory(app_data / "recovery" / "s5000-77"));

  RecoveryState state;
  const fs::path blocked = app_data / "file";
  // A plain file stands where the application data folder would be, so no folder can be made
  // beneath it.
  std::ofstream(blocked) << "x";
  ::testing::internal::CaptureStderr();
  set_up_recovery(state, blocked, system_clock::time_point(milliseconds(1)), 2);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(log.starts_with("[recovery] disabled: cannot create " + (blocked / "recovery" / "s1-2").string() + ": "))
      << log;
  EXPECT_TRUE(log.ends_with("\n"));
  // The failed set-up leaves the state without a location, and asking for one gives an error
  // instead of an empty list. The return type is spelled out because the lambda would otherwise
  // return the bare list.
  auto listed = with_recovery_location(state, [](const RecoveryLocation& l)
                                                  -> std::expected<std::vector<RecoveryEntry>, CommandError> {
    return list_earlier_snapshots(l);
  });
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error(), command_error(ErrorKind::Unsupported,
                                          "crash recovery is not available (the recovery folder could not be created)"));

  ::testing::internal::CaptureStderr();
  set_up_recovery(state, std::unexpected(std::string("no home")), {}, 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[recovery] disabled: no app data dir: no home\n");

  // The same state is set up again after two failures, and the success replaces them: 9 ms and the
  // number 3 give "s9-3".
  set_up_recovery(state, app_data, system_clock::time_point(milliseconds(9)), 3);
  ASSERT_TRUE(state.location.has_value());
  EXPECT_EQ(state.location->session, "s9-3");
}

TEST_F(RecoveryFolder, EarlierRunsAreListedByKindThenNewestFirst) {
  snapshot("s1-1", "m1", "part", 1000);
  snapshot("s1-1", "m2", "drawing", 500);
  snapshot("s2-1", "m1", "part", 2000);
  snapshot("s2-1", "m3", "assembly", 3000);
  // The current run is never listed among the earlier ones.
  snapshot(location.session, "m5", "part", 9000);
  const auto listed = list_earlier_snapshots(location);
  // Parts come first, then assemblies, then drawings, and time decides only within a kind. The
  // part saved at 2000 precedes the one at 1000, and both precede the assembly, although its 3000
  // is the newest of all.
  EXPECT_EQ(ids_of(listed), (std::vector<std::string>{"s2-1/m1", "s1-1/m1", "s2-1/m3", "s1-1/m2"}));
  EXPECT_EQ(ids_of(list_current_snapshots(location)), (std::vector<std::string>{"s5000-77/m5"}));
}

TEST_F(RecoveryFolder, ListingPassesOverWhatIsNotASnapshot) {
  const fs::path s = location.folder / "s3-3";
  snapshot("s3-3", "m1", "part", 10);
  // No kind: a part, with the .lvcad document.
  write(s / "m2.json", R"({"id":"x","modelId":"m2","name":"n","revision":1,"savedAt":20,"bytes":2})");
  write(s / "m2.lvcad", "{}");
  // The id comes from the session and the entry's model id, not the name.
  write(s / "other.json", R"({"id":"x","modelId":"m9","name":"n","revision":1,"savedAt":30,"bytes":2})");
  write(s / "other.lvcad", "{}");
  // Passed over: document missing, unreadable entry, duplicate member, a
  // model id that makes no recovery id, a name without the extension, a
  // huge entry, a linked entry.
  write(s / "m3.json", R"({"id":"x","modelId":"m3","name":"n","revision":1,"savedAt":1,"bytes":2})");
  write(s / "m4.json", "not json");
  write(s / "m4.lvcad", "{}");
  write(s / "m6.json", R"({"id":"x","modelId":"m6","modelId":"m6","name":"n","revision":1,"savedAt":1,"bytes":2})");
  write(s / "m6.lvcad", "{}");
  write(s / "m7.json", R"({"id":"x","modelId":"../m7","name":"n","revision":1,"savedAt":1,"bytes":2})");
  write(s / "m7.lvcad", "{}");
  write(s / ".json", R"({"id":"x","modelId":"m8","name":"n","revision":1,"savedAt":1,"bytes":2})");
  write(s / "m10.json", std::string(kMaxRecoveryEntryBytes + 1, ' '));
  write(s / "m10.lvcad", "{}");
  // The link points at a good entry and has a document beside it. If it were followed, "s3-3/m1"
  // would be listed twice, because the id is built from the model id inside the entry.
  fs::create_symlink(s / "m1.json", s / "m11.json");
  write(s / "m11.lvcad", "{}");

  const auto listed = list_session_folder(s, "s3-3");
  // A single folder comes back as m1, m2, m9, saved at 10, 20 and 30. list_earlier_snapshots turns
  // the same three round below, newest first.
  EXPECT_EQ(ids_of(listed), (std::vector<std::string>{"s3-3/m1", "s3-3/m2", "s3-3/m9"}));
  EXPECT_EQ(listed[1].kind, "part");

  // Earlier folders with nothing listable go, contents and all; foreign
  // names, plain files and linked folders are left alone.
  write(location.folder / "s4-4" / "m1.lvcad", "{}");
  write(location.folder / "s5-5" / "m1.json", R"({"id":"x","modelId":"m1","name":"n","revision":1,"savedAt":1,"bytes":2})");
  write(location.folder / "not a session" / "m1.json", "{}");
  write(location.folder / "s6-6", "a file");
  fs::create_directories(app_data / "outside");
  // The session name climbs out of the recovery folder, so this complete snapshot lands in
  // app_data / "outside" and can be reached from the recovery folder only through the link made
  // next.
  snapshot("../outside", "m1", "part", 1);
  fs::create_directory_symlink(app_data / "outside", location.folder / "s7-7");
  // This call deletes as well as lists. s4-4 has a document without an entry and s5-5 an entry
  // without a document; neither half is a snapshot, so both folders are gone afterwards.
  EXPECT_EQ(ids_of(list_earlier_snapshots(location)), (std::vector<std::string>{"s3-3/m9", "s3-3/m2", "s3-3/m1"}));
  EXPECT_FALSE(fs::exists(location.folder / "s4-4"));
  EXPECT_FALSE(fs::exists(location.folder / "s5-5"));
  EXPECT_TRUE(fs::exists(location.folder / "not a session" / "m1.json"));
  EXPECT_TRUE(fs::exists(location.folder / "s6-6"));
  EXPECT_TRUE(fs::exists(app_data / "outside" / "m1.lvcad"));
  EXPECT_TRUE(fs::is_symlink(location.folder / "s7-7"));
  // Nor is a discard by id carried through the link.
  EXPECT_TRUE(discard_snapshots(location, "s7-7/m1").has_value());
  // The discard reported success, yet both files behind the link must still exist: success does
  // not mean that something was deleted.
  EXPECT_TRUE(fs::exists(app_data / "outside" / "m1.lvcad"));
  EXPECT_TRUE(fs::exists(app_data / "outside" / "m1.json"));
}

TEST_F(RecoveryFolder, RemovingAndDiscarding) {
  const fs::path current = location.session_folder();
  write(current / "m1.lvcad", "{}");
  write(current / "m1.lvasm", "{}");
  // Removal goes by file name and does not depend on the content: "{}" is no valid entry, but the
  // file has to go with the documents.
  write(current / "m1.json", "{}");
  // This name also begins with "m1", so it catches a removal that matches by prefix instead of by
  // the whole model id.
  write(current / "m12.lvcad", "{}");
  ASSERT_TRUE(remove_snapshot(location, "m1").has_value());
  EXPECT_FALSE(fs::exists(current / "m1.lvcad"));
  EXPECT_FALSE(fs::exists(current / "m1.lvasm"));
  EXPECT_FALSE(fs::exists(current / "m1.json"));
  EXPECT_TRUE(fs::exists(current / "m12.lvcad"));
  // The last of these would lead out of the session folder if it were joined to the path
  // unchecked.
  for (const std::string& bad : {std::string(65, 'm'), std::string(), std::string("m.1"), std::string("../m1")}) {
    EXPECT_EQ(remove_snapshot(location, bad).error(), bad_request("invalid model id '" + bad + "'"));
  }

  snapshot("s1-1", "m1", "part", 1);
  snapshot("s1-1", "m2", "assembly", 2);
  snapshot("s2-2", "m1", "drawing", 3);
  snapshot(location.session, "m3", "part", 4);
  // A session name alone is no recovery id, so a whole session cannot be discarded by naming it.
  for (const char* bad : {"s1-1", "s1-1/m1/x", "/m1", "s1-1/"}) {
    EXPECT_EQ(discard_snapshots(location, bad).error(), bad_request(std::string("invalid recovery id '") + bad + "'"));
  }
  // Files that are already gone: still a success.
  EXPECT_TRUE(discard_snapshots(location, "s9-9/m1").has_value());
  ASSERT_TRUE(discard_snapshots(location, "s1-1/m1").has_value());
  // The session folder stays as long as m2 is in it and goes with its last snapshot, as the next
  // discard shows.
  EXPECT_TRUE(fs::exists(location.folder / "s1-1" / "m2.lvasm"));
  ASSERT_TRUE(discard_snapshots(location, "s1-1/m2").has_value());
  EXPECT_FALSE(fs::exists(location.folder / "s1-1"));

  // Without an id: every earlier snapshot, never the current run's.
  ASSERT_TRUE(discard_snapshots(location, std::nullopt).has_value());
  EXPECT_FALSE(fs::exists(location.folder / "s2-2"));
  EXPECT_TRUE(list_earlier_snapshots(location).empty());
  EXPECT_EQ(ids_of(list_current_snapshots(location)), (std::vector<std::string>{"s5000-77/m3"}));
}

TEST_F(RecoveryFolder, SnapshotFilesAreWrittenWhole) {
  const fs::path target = location.session_folder() / "m1.lvcad";
  ASSERT_TRUE(write_snapshot_file(target, "{}").has_value());
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "{}");

  // A folder in the target's place: the rename fails, `io`, and no
  // temporary file stays behind.
  const fs::path taken = location.session_folder() / "m2.lvcad";
  fs::create_directories(taken);
  auto failed = write_snapshot_file(taken, "{}");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, ErrorKind::Io);
  EXPECT_TRUE(failed.error().message.starts_with("cannot write " + taken.string() + ": ")) << failed.error().message;
  // The temporary file sits beside the target, under the target's name with ".tmp" appended.
  EXPECT_FALSE(fs::exists(location.session_folder() / "m2.lvcad.tmp"));
}

}  // namespace
}  // namespace lv::document
