#pragma once
// What this run's control server start-up created: the discovery file, the
// socket file and the token. Immutable once made; shared between the shell
// state (removal at exit) and the signal watch.

#include <filesystem>
#include <string>

namespace lv::shell {

struct ControlFiles {
  std::filesystem::path json_path;
  std::string socket_path;
  std::string token;
};

// Deletes control.json, then the socket file; failures are ignored.
void remove_control_files(const ControlFiles& files);

}  // namespace lv::shell
