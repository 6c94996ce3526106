/*
 * Checks config writes against real files in scratch folders. Each test sets up files, calls
 * write_config_with_backup and then looks at what is on disk: the new text, the timestamped
 * backup, permissions, links and leftover temporary files. Passing a fixed time makes backup names
 * predictable, so the tests can spell them out in full.
 */
#include "bindings/desktop-plugin/services/ai_clients/safe_write.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "bindings/desktop-plugin/services/ai_clients/tests/fixture.hpp"

namespace lv::ai_clients {
namespace {

using namespace std::chrono;
using testing::names_starting;
using testing::read_file;
using testing::write_file;

// Builds a UTC time point from calendar parts, so a stamp in the same digits shows that no time
// zone was applied.
sys_seconds at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  return sys_days(year{y} / month{m} / day{d}) + hours{hh} + minutes{mm} + seconds{ss};
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat s {};
  ::stat(path.c_str(), &s);
  // The mask drops the file type bits that st_mode also carries, so the result compares directly
  // with a value such as 0600.
  return s.st_mode & 07777;
}

// Covers a leap day, the day after one, and a time before 1970, which is stamped as the epoch
// itself.
TEST(SafeWrite, BackupStamps) {
  EXPECT_EQ(backup_stamp(at(2026, 12, 18, 1, 2, 3)), "20261218-010203");
  EXPECT_EQ(backup_stamp(at(2024, 2, 29, 23, 59, 59)), "20240229-235959");
  EXPECT_EQ(backup_stamp(at(2000, 3, 1, 0, 0, 0)), "20000301-000000");
  EXPECT_EQ(backup_stamp(at(1969, 12, 31, 23, 0, 0)), "19700101-000000");
}

TEST(SafeWrite, BackupsOfOneSecondTakeCountersAndKeepTheOldText) {
  test_support::TempFolder folder{"ai-write"};
  const auto file = write_file(folder.path / "c.json", "one");
  ::chmod(file.c_str(), 0600);
  const auto now = at(2026, 1, 2, 3, 4, 5);
  // All three writes share one second, so the second and third backups need the suffixes -2 and
  // -3. Each backup holds the text its write replaced: "one", "two", then "three".
  for (std::string_view text : {"two", "three", "four"}) ASSERT_TRUE(write_config_with_backup(file, text, now));
  EXPECT_EQ(names_starting(folder.path, "c.json.backup-"),
            (std::vector<std::string>{"c.json.backup-20260102-030405", "c.json.backup-20260102-030405-2",
                                      "c.json.backup-20260102-030405-3"}));
  EXPECT_EQ(read_file(folder.path / "c.json.backup-20260102-030405"), "one");
  EXPECT_EQ(read_file(folder.path / "c.json.backup-20260102-030405-3"), "three");
  EXPECT_EQ(read_file(file), "four");
  // The private file stays private, and so do its backups.
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(folder.path / "c.json.backup-20260102-030405"), 0600u);
  EXPECT_TRUE(names_starting(folder.path, "c.json.tmp").empty());
}

TEST(SafeWrite, ALinkStaysALinkAndItsTargetIsWritten) {
  test_support::TempFolder folder{"ai-link"};
  const auto real = write_file(folder.path / "real/c.json", "old");
  std::filesystem::create_directories(folder.path / "links");
  const auto link = folder.path / "links/c.json";
  std::filesystem::create_symlink(real, link);
  auto outcome = write_config_with_backup(link, "new");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(read_file(real), "new");
  ASSERT_TRUE(outcome->backup);
  // The expected folder is made canonical because the backup path is reported with links resolved,
  // and the scratch folder may itself lie behind one.
  EXPECT_EQ(outcome->backup->parent_path(), std::filesystem::canonical(folder.path / "real"));
  // The prefix ends in a dot, so the link c.json does not match, but a backup or temporary file
  // beside it would.
  EXPECT_TRUE(names_starting(folder.path / "links", "c.json.").empty());
}

// For a/c.json just the folder a is missing and gets created; a new file has nothing to back up.
// For b/c/d.json two levels are missing, so the write is refused and b is not left behind.
TEST(SafeWrite, FoldersAreMadeOneLevelDeepOnly) {
  test_support::TempFolder folder{"ai-folders"};
  auto outcome = write_config_with_backup(folder.path / "a/c.json", "x");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_FALSE(outcome->backup);
  EXPECT_EQ(read_file(folder.path / "a/c.json"), "x");
  outcome = write_config_with_backup(folder.path / "b/c/d.json", "x");
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), (folder.path / "b").string() + " does not exist");
  EXPECT_FALSE(std::filesystem::exists(folder.path / "b"));
}

TEST(SafeWrite, AFailedWriteKeepsTheOldFileAndTheBackup) {
  test_support::TempFolder folder{"ai-fail"};
  const auto file = write_file(folder.path / "c.json", "old");
  // Folders at every name the temporary file could take make the write fail.
  std::filesystem::create_directories(folder.path / "c.json.tmp/x");
  for (int k = 1; k < 16; ++k) std::filesystem::create_directories(folder.path / ("c.json." + std::to_string(k) + ".tmp"));
  auto outcome = write_config_with_backup(file, "new", at(2026, 1, 2, 3, 4, 5));
  ASSERT_FALSE(outcome);
  EXPECT_TRUE(outcome.error().starts_with("cannot write " + file.string() + ": ")) << outcome.error();
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(read_file(folder.path / "c.json.backup-20260102-030405"), "old");
}

}  // namespace
}  // namespace lv::ai_clients
