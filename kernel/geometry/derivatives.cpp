/*
 * Formats the message and throws KernelFault for derivative orders an array cannot hold.
 */
#include "kernel/geometry/derivatives.hpp"

#include <fmt/format.h>

namespace lv::geometry::detail {

void derivative_index_fault(std::size_t index, std::size_t max_order) {
  // Surface slots pass i + j as the index: (2, 2) at max order 3 reports 4.
  throw core::KernelFault(
      fmt::format("derivative order {} is out of the bounds of an array of max order {}", index, max_order));
}

void derivative_row_fault(std::size_t max_order) {
  throw core::KernelFault(fmt::format("the index must be no more than {}.", max_order));
}

}  // namespace lv::geometry::detail
