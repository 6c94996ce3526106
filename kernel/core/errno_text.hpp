#pragma once

#include <string>
#include <system_error>

namespace lv::core {

// The system's text for an errno value ("No such file or directory").
[[nodiscard]] inline std::string errno_text(int error) {
  return std::error_code(error, std::generic_category()).message();
}

}  // namespace lv::core
