#pragma once
// A user's home in a scratch folder: configuration files and stand-in client
// programs the tests write themselves; the real user's files are never read.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/services/ai_clients/discovery.hpp"
#include "lv_test_files.hpp"
#include "lv_test_temp_folder.hpp"

namespace lv::ai_clients::testing {

namespace fs = std::filesystem;

inline fs::path write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

using test_support::read_file;

// A shell script made executable.
inline fs::path write_program(const fs::path& path, std::string_view body) {
  write_file(path, "#!/bin/sh\n" + std::string(body));
  ::chmod(path.c_str(), 0755);
  return path;
}

// Files in `folder` whose names start with `prefix`, sorted.
inline std::vector<std::string> names_starting(const fs::path& folder, std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix)) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Home {
  test_support::TempFolder folder{"ai-home"};
  fs::path home() const { return folder.path / "home"; }
  // The environment of this home, the fixed program folders moved inside it
  // so that nothing of the machine is found.
  AiClientEnvironment env(const char* path = nullptr, const char* xdg = nullptr, const char* codex = nullptr) const {
    fs::create_directories(home());
    AiClientEnvironment e = ai_client_environment_from(home(), xdg, codex, path);
    e.extra_program_folders = {folder.path / "opt-homebrew-bin", folder.path / "usr-local-bin"};
    return e;
  }
};

}  // namespace lv::ai_clients::testing
