#include "kernel/core/numeric.hpp"

#include <cstdint>
#include <cstdlib>

#include <unistd.h>

namespace lv::core {

bool env_switch_utf8(const char* name) noexcept {
  if (name == nullptr) return false;
  const char* value = std::getenv(name);
  return value != nullptr && valid_utf8(value);
}

bool env_has_name_prefix(std::string_view prefix) noexcept {
  if (environ == nullptr) return false;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Compared in place: most entries differ at the first character, and
    // an entry shorter than the prefix stops at its terminating zero.
    const char* name = *entry;
    std::size_t i = 0;
    while (i < prefix.size() && name[i] == prefix[i]) ++i;
    if (i == prefix.size()) return true;
  }
  return false;
}

}  // namespace lv::core
