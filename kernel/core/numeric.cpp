#include "kernel/core/numeric.hpp"

#include <cstdint>
#include <cstdlib>

namespace lv::core {

bool env_switch_utf8(const char* name) noexcept {
  if (name == nullptr) return false;
  const char* value = std::getenv(name);
  return value != nullptr && valid_utf8(value);
}

}  // namespace lv::core
