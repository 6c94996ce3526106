#pragma once
// Closeness checks of vectors and points for the geometry tests.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "kernel/core/vector.hpp"

namespace lv::geometry::test {

// Component-wise closeness, relative to the expected length when above 1.
inline void expect_near(core::Vector3 a, core::Vector3 b, double tol, const std::string& what) {
  SCOPED_TRACE(what);
  const double scale = std::max(1.0, core::magnitude(b));
  EXPECT_NEAR(a.x, b.x, tol * scale);
  EXPECT_NEAR(a.y, b.y, tol * scale);
  EXPECT_NEAR(a.z, b.z, tol * scale);
}

inline void expect_near(core::Point3 a, core::Point3 b, double tol, const std::string& what) {
  expect_near(core::to_vector(a), core::to_vector(b), tol, what);
}

}  // namespace lv::geometry::test
