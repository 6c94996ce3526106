/*
 * Exercises write_file_atomic, and document saves through save_part_file, on real files in a
 * folder made for each test. In the concurrent tests two writers, as threads or as processes, run
 * the same save-and-check loop on one target, and a shared event clock tells an allowed overlap
 * from a lost save. The other tests prepare the folder with links, permission bits, stale
 * temporaries or folders, then check the target, the leftovers and the exact error text.
 */
#include "core/part/atomic_write.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "core/part/part_file.hpp"
#include "lv_test_files.hpp"

namespace lv::part {
namespace {

namespace fs = std::filesystem;

// Follows symbolic links, so the bits are those of the file behind a link. Masking with 0777 drops
// the file type. If stat fails, the test is marked failed and the zeroed status gives 0.
mode_t permission_bits(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 0777;
}

class AtomicWrite : public testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("lv_atomic_write_" + std::to_string(::getpid()) + "_" +
                                       testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // The error-code overload does not throw, so a failed cleanup does not affect the test result.
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// ---------------------------------------------------------------------------
// Two writers saving their own documents to one target.

constexpr int kSaves = 200;

// Event clock and the clock reading at which each save returned (0 while it
// runs). Lives in shared memory when the writers are processes.
struct SaveLog {
  std::atomic<std::uint64_t> clock{0};
  std::array<std::array<std::atomic<std::uint64_t>, kSaves>, 2> ended{};
};

// Writer w's i-th document: its name tells which it is, and a few hundred
// parameters make the file long enough for writes to overlap.
PartDocument numbered_document(int writer, int save) {
  PartDocument doc = empty_part_document(fmt::format("writer {} save {}", writer, save));
  for (int k = 0; k < 300; ++k) {
    // Values differ between the writers (p5 is 5 for writer 0 and 1005 for writer 1), so a file
    // mixed from both would not equal either document.
    doc.parameters.push_back(Parameter{.name = fmt::format("p{}", k), .value = Expr(writer * 1000.0 + k), .unit = "mm"});
  }
  return doc;
}

// Saves writer `writer`'s documents one after another and checks after each
// save that the target is exactly one of the writers' documents, and its own
// unless the other writer's save was still running when this one started.
// Returns the first problem, or nothing.
std::string run_saves(const fs::path& target, int writer, SaveLog& log) {
  for (int i = 0; i < kSaves; ++i) {
    const PartDocument doc = numbered_document(writer, i);
    // Each increment yields a distinct reading, so any two events can be ordered. This one must
    // come before the save and the next one after it, or the overlap test below would judge the
    // wrong interval.
    const std::uint64_t started = ++log.clock;
    auto saved = save_part_file(target, doc, {}, std::nullopt);
    log.ended[writer][i] = ++log.clock;
    if (!saved) return fmt::format("save {} of writer {} failed: {}", i, writer, saved.error());
    auto on_disk = open_part_file(target);
    if (!on_disk) return fmt::format("after save {} of writer {} the target does not open: {}", i, writer, on_disk.error());
    int w = -1;
    int j = -1;
    // The indices taken from the name are range-checked before they select a document and a log
    // entry. Comparing the whole document then catches a file with the right name but other
    // contents.
    if (std::sscanf(on_disk->document.name.c_str(), "writer %d save %d", &w, &j) != 2 || w < 0 || w > 1 || j < 0 ||
        j >= kSaves || on_disk->document != numbered_document(w, j)) {
      return fmt::format("after save {} of writer {} the target is no writer's document ({})", i, writer,
                         on_disk->document.name);
    }
    if (w == writer && j == i) continue;
    // The writer's own saves run one after another, so finding an earlier one means the latest
    // save did not reach the target.
    if (w == writer) return fmt::format("after save {} of writer {} the target holds its save {}", i, writer, j);
    const std::uint64_t other_ended = log.ended[w][j];
    // If this save started at 10 and the other ended at 7, the other's document should have been
    // replaced. An end of 12, or 0 for still running, means the two overlapped and either may be
    // on disk.
    if (other_ended != 0 && other_ended < started) {
      return fmt::format("after save {} of writer {} the target holds save {} of the other writer, which had ended "
                         "before this save started",
                         i, writer, j);
    }
  }
  return {};
}

TEST_F(AtomicWrite, TwoThreadsSavingOneTargetEachPutTheirDocumentOnDisk) {
  const fs::path target = dir / "shared.lvcad";
  SaveLog log;
  std::string problem_of_other;
  // The thread writes its result into a local of this test, which is read only after join.
  std::thread other([&] { problem_of_other = run_saves(target, 1, log); });
  const std::string problem = run_saves(target, 0, log);
  other.join();
  EXPECT_EQ(problem, "");
  EXPECT_EQ(problem_of_other, "");
  EXPECT_FALSE(fs::exists(dir / "shared.lvcad.tmp"));
}

TEST_F(AtomicWrite, TwoProcessesSavingOneTargetEachPutTheirDocumentOnDisk) {
  const fs::path target = dir / "shared.lvcad";
  // A shared anonymous mapping stays common to parent and child after fork. Ordinary memory would
  // be copied, and each process would then count on a clock of its own.
  void* shared = ::mmap(nullptr, sizeof(SaveLog), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  // Built in place before the fork, so both processes start from the same zeroed log.
  SaveLog& log = *new (shared) SaveLog;
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipe_ends[0]);
    // The child's findings would not show up in the parent's test result, so it sends its problem
    // text through the pipe and leaves by _exit, without running the rest of the test program.
    const std::string problem = run_saves(target, 1, log);
    (void)!::write(pipe_ends[1], problem.data(), problem.size());
    ::_exit(problem.empty() ? 0 : 1);
  }
  ::close(pipe_ends[1]);
  const std::string problem = run_saves(target, 0, log);
  std::string problem_of_child;
  std::array<char, 512> chunk{};
  // The read returns 0 only once every write end is closed, which is why the parent closes its own
  // copy first.
  for (ssize_t n; (n = ::read(pipe_ends[0], chunk.data(), chunk.size())) > 0;) problem_of_child.append(chunk.data(), n);
  ::close(pipe_ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // False if a signal ended the child, which could otherwise look like success with an empty
  // message.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(problem, "");
  EXPECT_EQ(problem_of_child, "");
  ::munmap(shared, sizeof(SaveLog));
  EXPECT_FALSE(fs::exists(dir / "shared.lvcad.tmp"));
}

// ---------------------------------------------------------------------------
// Hostile and unusual folders.

TEST_F(AtomicWrite, PlantedTemporaryLinkIsRemovedAndNotWrittenThrough) {
  for (const bool target_exists : {false, true}) {
    SCOPED_TRACE(target_exists ? "over an existing target" : "new target");
    const fs::path target = dir / "p.lvcad";
    const fs::path other = dir / "other.txt";
    test_support::write_file(other, "precious");
    if (target_exists) test_support::write_file(target, "old");
    // The link sits at the name used for the temporary. Opening it for writing in the ordinary way
    // would follow it and overwrite other.txt.
    fs::create_symlink(other, dir / "p.lvcad.tmp");
    ASSERT_TRUE(write_file_atomic(target, "new").has_value());
    EXPECT_EQ(test_support::read_file(other), "precious");
    EXPECT_EQ(test_support::read_file(target), "new");
    // Both checks are needed: exists follows links, while is_symlink looks at the name itself.
    EXPECT_FALSE(fs::is_symlink(dir / "p.lvcad.tmp"));
    EXPECT_FALSE(fs::exists(dir / "p.lvcad.tmp"));
    // Lets the next round begin without a target, as its trace message assumes.
    fs::remove(target);
  }
}

TEST_F(AtomicWrite, TargetKeepsItsPermissionBits) {
  for (const mode_t mode : {0600, 0640, 0644}) {
    SCOPED_TRACE(fmt::format("mode {:o}", mode));
    const fs::path target = dir / "p.lvcad";
    test_support::write_file(target, "old");
    // Set explicitly because the bits of a newly written file depend on the process's mask.
    ASSERT_EQ(::chmod(target.c_str(), mode), 0);
    ASSERT_TRUE(write_file_atomic(target, "new").has_value());
    EXPECT_EQ(permission_bits(target), mode);
    EXPECT_EQ(test_support::read_file(target), "new");
  }
  // A new file gets the usual bits of a created file.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  ASSERT_TRUE(write_file_atomic(dir / "fresh.lvcad", "x").has_value());
  // The mask can only be read by setting another, so it is set and put back at once. With a mask
  // of 022 the expected bits are 0644.
  EXPECT_EQ(permission_bits(dir / "fresh.lvcad"), 0666 & ~mask);
}

TEST_F(AtomicWrite, SavingThroughSymbolicLinksKeepsTheLinks) {
  fs::create_directories(dir / "real");
  test_support::write_file(dir / "real" / "part.lvcad", "old");
  ASSERT_EQ(::chmod((dir / "real" / "part.lvcad").c_str(), 0600), 0);
  // A relative link to a relative link to the file.
  fs::create_symlink("real/part.lvcad", dir / "first.lvcad");
  fs::create_symlink("first.lvcad", dir / "second.lvcad");
  ASSERT_TRUE(write_file_atomic(dir / "second.lvcad", "new").has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "second.lvcad"));
  EXPECT_TRUE(fs::is_symlink(dir / "first.lvcad"));
  EXPECT_EQ(test_support::read_file(dir / "real" / "part.lvcad"), "new");
  EXPECT_EQ(permission_bits(dir / "real" / "part.lvcad"), 0600u);
  // The temporary may be left neither beside the link nor beside the real file.
  EXPECT_FALSE(fs::exists(dir / "second.lvcad.tmp"));
  EXPECT_FALSE(fs::exists(dir / "real" / "part.lvcad.tmp"));

  // A link to a file not there yet creates that file.
  fs::create_symlink(dir / "real" / "later.lvcad", dir / "dangling.lvcad");
  ASSERT_TRUE(write_file_atomic(dir / "dangling.lvcad", "made").has_value());
  EXPECT_TRUE(fs::is_symlink(dir / "dangling.lvcad"));
  EXPECT_EQ(test_support::read_file(dir / "real" / "later.lvcad"), "made");
}

TEST_F(AtomicWrite, FailuresNameTheTargetAndCreateNothing) {
  fs::create_symlink("loop-b.lvcad", dir / "loop-a.lvcad");
  fs::create_symlink("loop-a.lvcad", dir / "loop-b.lvcad");
  struct Case {
    fs::path path;
    std::string reason;
  };
  const Case cases[] = {
      {dir / "missing" / "p.lvcad", "No such file or directory"},
      {fs::path(dir.string() + "/p.lvcad" + std::string(1, '\0') + "/../x.lvcad"),
       "file name contained an unexpected NUL byte"},
      {dir / "loop-a.lvcad", "Too many levels of symbolic links"},
      {dir / "sub" / "", "Is a directory"},
  };
  // Must exist before the loop: its path ends in a separator and so names a folder, which cannot
  // be replaced by a file.
  fs::create_directories(dir / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto r = write_file_atomic(c.path, "new");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "cannot write " + c.path.string() + ": " + c.reason);
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
  // A system call given the path with the NUL byte would stop there and see p.lvcad, so that file
  // must not have appeared.
  EXPECT_FALSE(fs::exists(dir / "p.lvcad"));
  EXPECT_TRUE(fs::is_empty(dir / "sub"));
}

TEST_F(AtomicWrite, EmptyTextAndStaleTemporary) {
  const fs::path target = dir / "p.lvcad";
  test_support::write_file(target, "old");
  test_support::write_file(dir / "p.lvcad.tmp", "half written by an interrupted save");
  ASSERT_TRUE(write_file_atomic(target, "").has_value());
  EXPECT_EQ(test_support::read_file(target), "");
  // Empty text must still leave a file behind, not remove the target.
  EXPECT_TRUE(fs::is_regular_file(target));
  EXPECT_FALSE(fs::exists(dir / "p.lvcad.tmp"));
}

// A folder where the temporary goes is not ours: it stays as it is and the
// save goes through the next free name (a stale file there is removed); with
// every name taken by folders the save says so and writes nothing.
TEST_F(AtomicWrite, FolderInTheTemporarysPlaceDoesNotBlockTheSave) {
  const fs::path target = dir / "p.lvcad";
  test_support::write_file(target, "old");
  fs::create_directories(dir / "p.lvcad.tmp");
  test_support::write_file(dir / "p.lvcad.tmp" / "kept.txt", "the user's");
  test_support::write_file(dir / "p.lvcad.1.tmp", "half written by an interrupted save");
  // The first round meets the stale file under the second name, the second round finds that name
  // free.
  for (const char* text : {"first", "second"}) {
    ASSERT_TRUE(write_file_atomic(target, text).has_value());
    EXPECT_EQ(test_support::read_file(target), text);
  }
  EXPECT_EQ(test_support::read_file(dir / "p.lvcad.tmp" / "kept.txt"), "the user's");
  EXPECT_FALSE(fs::exists(dir / "p.lvcad.1.tmp"));

  // The folder p.lvcad.tmp is still there, so these 15 fill the remaining names and none of the 16
  // is free.
  for (int k = 1; k < 16; ++k) fs::create_directories(dir / fmt::format("p.lvcad.{}.tmp", k));
  auto r = write_file_atomic(target, "third");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "cannot write " + target.string() +
                           ": p.lvcad.tmp and the 15 names after it are folders: move them out of the way");
  EXPECT_EQ(test_support::read_file(target), "second");
}

}  // namespace
}  // namespace lv::part
