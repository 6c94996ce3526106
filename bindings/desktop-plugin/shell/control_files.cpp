/*
 * Removes both files through error codes, not exceptions, so failing on the first does not keep
 * the second.
 */
#include "bindings/desktop-plugin/shell/control_files.hpp"

#include <system_error>

namespace lv::shell {

void remove_control_files(const ControlFiles& files) {
  std::error_code ignored;
  std::filesystem::remove(files.json_path, ignored);
  std::filesystem::remove(std::filesystem::path(files.socket_path), ignored);
}

}  // namespace lv::shell
