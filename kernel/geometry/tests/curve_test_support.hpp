#pragma once
// Helpers shared by the curve tests.

#include <gtest/gtest.h>

#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::geometry::testing_support {

// Every coordinate of a within tol of b.
inline void expect_near(const core::Point3& a, const core::Point3& b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// n + 1 parameters spread evenly over [lo, hi], both ends included.
inline std::vector<double> samples(double lo, double hi, int n = 40) {
  std::vector<double> out;
  for (int i = 0; i <= n; ++i) out.push_back(lo + (hi - lo) * i / n);
  return out;
}

}  // namespace lv::geometry::testing_support
