/*
 * Checks that reading a source file gives back its exact bytes, and that each failure has its own
 * kind: not found for a missing file, an I/O error for a folder and a bad request for a file over
 * the size limit.
 */
#include "core/document/values/source_file.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

#include "core/document/values/command_error.hpp"

namespace lv::document {
namespace {

// One folder per process, shared by the tests here. Repeated calls are fine, since
// create_directories accepts a folder that already exists.
std::filesystem::path temp_dir() {
  auto dir = std::filesystem::temp_directory_path() / ("lv-document-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

TEST(ReadSourceFile, ReadsTheWholeFile) {
  const auto path = temp_dir() / "drawing.dxf";
  {
    // The inner scope closes the stream, so the bytes are written out before the file is read.
    std::ofstream out(path, std::ios::binary);
    out << "0\nEOF\n";
  }
  auto bytes = read_source_file(path);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(std::string((*bytes)->begin(), (*bytes)->end()), "0\nEOF\n");
}

TEST(ReadSourceFile, MissingFileIsNotFoundAndAFolderIsAnIoError) {
  const auto missing = temp_dir() / "nothing-here.dxf";
  auto r = read_source_file(missing);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
  EXPECT_EQ(r.error().message, "cannot read " + missing.string() + ": No such file or directory");
  EXPECT_FALSE(r.error().hint.has_value());

  // Opening a folder succeeds, reading it fails: not a missing file.
  const auto folder = temp_dir();
  auto f = read_source_file(folder);
  ASSERT_FALSE(f.has_value());
  EXPECT_EQ(f.error().kind, ErrorKind::Io);
  EXPECT_EQ(f.error().message, "cannot read " + folder.string() + ": Is a directory");
}

TEST(ReadSourceFile, FileOverTheLimitIsABadRequest) {
  const auto path = temp_dir() / "huge.dxf";
  {
    // Makes an empty file, because resize_file needs one that exists.
    std::ofstream out(path, std::ios::binary);
  }
  // A sparse file: its size passes the limit without using the disk.
  std::filesystem::resize_file(path, part::kMaxReadFileBytes + 1);
  auto r = read_source_file(path);
  // Removed before the assertions, so that a failing one does not leave the file behind.
  std::filesystem::remove(path);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), bad_request("the file is larger than 512 MB"));
}

}  // namespace
}  // namespace lv::document
