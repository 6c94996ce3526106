#pragma once
// A scratch folder of its own for the running test: named after the test and
// the process (tests of one program run side by side under ctest), emptied on
// entry and removed afterwards.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "lv_test_files.hpp"

namespace lv::test_support {

class TempFolder {
 public:
  explicit TempFolder(std::string_view tag = "test") : path(folder_for(tag)) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // Writes `bytes` to the file `name` in the folder and answers its path.
  std::filesystem::path write(std::string_view name, std::string_view bytes) const {
    const std::filesystem::path file = path / std::string(name);
    write_file(file, bytes);
    return file;
  }

  // The bytes of the file `name` in the folder; empty when it cannot be read.
  std::string read(std::string_view name) const {
    return read_file(path / std::string(name));
  }

  std::filesystem::path path;

 private:
  static std::filesystem::path folder_for(std::string_view tag) {
    std::string name = "lv-" + std::string(tag) + "-" + std::to_string(::getpid());
    if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
      name += std::string("-") + test->test_suite_name() + "." + test->name();
    }
    // Parameterised suites and tests carry slashes in their names.
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return std::filesystem::temp_directory_path() / name;
  }
};

}  // namespace lv::test_support
