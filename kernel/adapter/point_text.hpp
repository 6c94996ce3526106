#pragma once
// A point as the refusal messages write it: "(x, y, z)" with a fixed number
// of decimals.

#include <string>

#include "kernel/core/vector.hpp"

namespace lv::adapter {

std::string point_text(const core::Point3& p, int decimals);

}  // namespace lv::adapter
