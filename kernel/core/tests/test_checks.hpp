#pragma once
// Checks the kernel's tests share: the closeness of points and vectors
// coordinate by coordinate, and the text of the kernel fault a call stops
// with.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kernel/core/fault.hpp"
#include "kernel/core/vector.hpp"

namespace lv::core::test {

// Each coordinate within tol of the other's (absolute), under the trace
// `what` where one is given.
inline void expect_near(Point3 a, Point3 b, double tol, const std::string& what = "") {
  std::optional<::testing::ScopedTrace> trace;
  if (!what.empty()) trace.emplace(__FILE__, __LINE__, what);
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

inline void expect_near(Vector3 a, Vector3 b, double tol, const std::string& what = "") {
  expect_near(to_point(a), to_point(b), tol, what);
}

// The text of the kernel fault `fn` stops with, or "no fault".
template <class Fn>
std::string fault_text(Fn&& fn) {
  try {
    fn();
  } catch (const KernelFault& e) {
    return e.what();
  }
  return "no fault";
}

}  // namespace lv::core::test
