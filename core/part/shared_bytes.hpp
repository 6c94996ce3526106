#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace lv::part {

// Read-only bytes shared by the embedded-file table, importers and caches
// (the same alias as in part_file.hpp, for sources that need only the name).
using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

}  // namespace lv::part
