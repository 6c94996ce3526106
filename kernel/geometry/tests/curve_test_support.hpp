#pragma once
// Helpers shared by the curve tests.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/tests/test_checks.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/nurbs_curve.hpp"

namespace lv::geometry::testing_support {

// Every coordinate of a within tol of b. Without a trace, deliberately: the
// geometry tests' own four-argument expect_near is relative to the length.
inline void expect_near(const core::Point3& a, const core::Point3& b, double tol) { core::test::expect_near(a, b, tol); }
inline void expect_near(const core::Vector3& a, const core::Vector3& b, double tol) {
  core::test::expect_near(a, b, tol);
}

using core::test::fault_text;

// n + 1 parameters spread evenly over [lo, hi], both ends included.
inline std::vector<double> samples(double lo, double hi, int n = 40) {
  std::vector<double> out;
  for (int i = 0; i <= n; ++i) out.push_back(lo + (hi - lo) * i / n);
  return out;
}

// Knots of a clamped curve of the given degree on [0, 1]: degree + 1 zeros,
// the interior knots as given, degree + 1 ones.
inline std::vector<double> clamped_unit_knots(std::size_t degree, const std::vector<double>& interior) {
  std::vector<double> knots(degree + 1, 0.0);
  knots.insert(knots.end(), interior.begin(), interior.end());
  knots.insert(knots.end(), degree + 1, 1.0);
  return knots;
}

// A NURBS curve of the given degree on clamped_unit_knots(degree, interior)
// with random control points: coordinates in [0, 1), weights in [0.5, 1.5),
// drawn point by point in that order.
inline NurbsCurve random_clamped_nurbs(std::mt19937_64& rng, std::size_t degree,
                                       const std::vector<double>& interior) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const std::vector<double> knots = clamped_unit_knots(degree, interior);
  std::vector<core::Vector4> points;
  for (std::size_t i = 0; i + degree + 1 < knots.size(); ++i) {
    points.push_back({unit(rng), unit(rng), unit(rng), 0.5 + unit(rng)});
  }
  return NurbsCurve{knot_vector_from_vec(knots), points};
}

}  // namespace lv::geometry::testing_support
