/*
 * Joins three coordinates, each written by core::format_fixed with the same decimals, into one
 * parenthesised, comma-separated text.
 */
#include "kernel/adapter/point_text.hpp"

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"

namespace lv::adapter {

std::string point_text(const core::Point3& p, int decimals) {
  return fmt::format("({}, {}, {})", core::format_fixed(p.x, decimals), core::format_fixed(p.y, decimals),
                     core::format_fixed(p.z, decimals));
}

}  // namespace lv::adapter
