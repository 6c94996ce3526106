/*
 * Checks ensure_uniform_division against a table of divisions, with 0 to 3 as the fallback range,
 * and expects a fault just above the segment limit.
 */
#include "kernel/meshing/uniform_division.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "kernel/core/fault.hpp"

namespace lv::meshing {
namespace {

TEST(EnsureUniformDivision, Cases) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> division;
    std::uint64_t n;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {"too coarse", {0, 0.3, 1}, 4, {0, 0.25, 0.5, 0.75, 1}},
      {"fine enough", {0, 0.3, 1}, 2, {0, 0.3, 1}},
      {"empty, three segments", {}, 3, {0, 1, 2, 3}},
      {"empty, one segment", {}, 1, {0, 3}},
      {"single value", {7}, 1, {0, 3}},
      {"short span", {1, 1 + 1e-6}, 5, {1, 1 + 1e-6}},
      {"infinite end", {-inf, 1}, 5, {-inf, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Vectors compare by exact double equality, so the divided cases use values the formula yields
    // without rounding, such as 0 + 1 * 1 / 4 = 0.25.
    EXPECT_EQ(ensure_uniform_division(c.division, c.n, 0.0, 3.0), c.expected);
  }
  EXPECT_THROW(ensure_uniform_division({0, 1}, kMaxUniformSegments + 1, 0, 1),
               lv::core::KernelFault);
}

}  // namespace
}  // namespace lv::meshing
