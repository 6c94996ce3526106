// A cylinder or cone side with a hole or a notch through it against a second
// body sharing part of that side: halves and sectors of the same cylinder
// and copies moved along its axis, with the hole wholly inside the other's
// face, crossing its boundary and touching it. Every operation against
// inclusion-exclusion, the common part in closed form or measured by a
// quadrature of its own. The other's boundary crosses the hole's loop
// between the loop's vertices, where the loop's edges are split in the
// side's parameters (the loop of two cylinders crossing bows outside the
// chords its curve is traced along).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "volume_cases.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"

namespace lv::boolean {
namespace {

using core::kPi;
using core::Point3;
using core::Vector3;

constexpr double kRadius = 5;
constexpr double kHeight = 10;
constexpr double kHoleRadius = 1;

// The integral of f over [a, b] with y = m + h sin t, which takes the square
// root ends of the pieces below smoothly (Simpson's rule in t).
template <class F>
double smooth_integral(F f, double a, double b) {
  const int n = 2000;
  const double m = (a + b) / 2;
  const double h = (b - a) / 2;
  const auto g = [&](double t) { return f(m + h * std::sin(t)) * h * std::cos(t); };
  double sum = g(-kPi / 2) + g(kPi / 2);
  for (int k = 1; k < n; ++k) sum += g(-kPi / 2 + kPi * k / n) * (k % 2 ? 4 : 2);
  return sum * kPi / n / 3;
}

// The length of [a0, a1] minus (b0, b1).
double less(double a0, double a1, double b0, double b1) {
  const double whole = std::max(0.0, a1 - a0);
  return whole - std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

// The drilled body: the cylinder r 5, z 0 .. 10 about z, less a hole of
// radius 1 through it along x or y at height `hole_z`. The other body: the
// same cylinder from `z0` to `z1`, keeping x >= `x_min` and y >= `y_min`.
struct DrilledCase {
  const char* name;
  bool hole_along_x;
  double hole_z;
  double z0;
  double z1;
  double x_min;
  double y_min;
  // The texts of the refusals of the cut of the drilled body by the other
  // and the other's cut by it, where the result cannot be a solid.
  const char* cut_refused = nullptr;
  const char* back_refused = nullptr;
};

// The common part: along the hole's axis t, across it s, each line (s, z)
// holds the chord |t| < sqrt(25 - s^2) less the other body's half-planes,
// and the heights the two share less the hole's (s within the hole radius).
// With `drilled` false, the other body alone.
double common_volume(const DrilledCase& c, bool drilled = true) {
  const double t_min = c.hole_along_x ? c.x_min : c.y_min;
  const double s_min = c.hole_along_x ? c.y_min : c.x_min;
  const double z0 = drilled ? std::max(0.0, c.z0) : c.z0;
  const double z1 = drilled ? std::min(kHeight, c.z1) : c.z1;
  const double hole = drilled ? kHoleRadius : 0.0;
  const auto f = [&](double s) {
    const double half = std::sqrt(std::max(0.0, kRadius * kRadius - s * s));
    const double t = std::max(0.0, half - std::max(-half, t_min));
    const double w = std::sqrt(std::max(0.0, hole * hole - s * s));
    const double z = std::abs(s) < hole ? less(z0, z1, c.hole_z - w, c.hole_z + w) : std::max(0.0, z1 - z0);
    return t * z;
  };
  std::vector<double> cuts{-kRadius, -kHoleRadius, kHoleRadius, kRadius};
  if (-kRadius < s_min && s_min < kRadius) cuts.push_back(s_min);
  // Where the chord's end meets the half-plane across t.
  if (std::abs(t_min) < kRadius) {
    cuts.push_back(-std::sqrt(kRadius * kRadius - t_min * t_min));
    cuts.push_back(std::sqrt(kRadius * kRadius - t_min * t_min));
  }
  std::sort(cuts.begin(), cuts.end());
  double sum = 0;
  for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
    if (cuts[i + 1] <= std::max(cuts[i], s_min)) continue;
    sum += smooth_integral(f, std::max(cuts[i], s_min), cuts[i + 1]);
  }
  return sum;
}

api::BodyHandle other_body(const DrilledCase& c) {
  auto body = modeling::make_cylinder({0, 0, c.z0}, {0, 0, 1}, kRadius, c.z1 - c.z0).value();
  if (c.x_min > -kRadius || c.y_min > -kRadius) {
    const auto keep = test::box({std::max(c.x_min, -6.0), std::max(c.y_min, -6.0), c.z0 - 1}, {6, 6, c.z1 + 1});
    body = boolean(body, keep, BooleanOp::Intersect).value();
  }
  return body;
}

constexpr const char* kTouching = "non-manifold edge";
constexpr const char* kEmpty = "the result is empty";

// The operation refused with a message holding `text`.
void expect_refused(const api::BodyHandle& a, const api::BodyHandle& b, BooleanOp op, const char* text) {
  const auto r = boolean(a, b, op);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find(text), std::string::npos) << r.error().message;
}

TEST(DrilledSharedSides, HoleAgainstHalvesSectorsAndMovedCopies) {
  constexpr double no = -10;
  const DrilledCase cases[] = {
      // The other's face ends on lines of the surface.
      {"half, the hole inside its face", true, 5, 0, 10, 0, no},
      {"half, the hole across its edge line", false, 5, 0, 10, 0, no},
      {"off-axis plane, the hole inside its face", true, 5, 0, 10, 2, no},
      {"off-axis plane, the hole across its edge line", false, 5, 0, 10, 0.5, no},
      // The cut leaves the hole touching the cut face along a line; the
      // other body keeps nothing of its own.
      {"off-axis plane, the hole touching its edge line", false, 5, 0, 10, 1, no, kTouching, kEmpty},
      {"quarter, the hole across one edge line", true, 5, 0, 10, 0, 0},
      {"quarter, the hole across both edge lines", true, 5, 0, 10, 0, no},
      // The other's face ends on a circle of the surface.
      {"moved along the axis, the hole inside its face", true, 5, 3, 13, no, no},
      {"moved along the axis, its rim across the hole", true, 5, 5, 15, no, no},
      {"moved along the axis, its rim off the hole's middle", true, 5, 5.4, 15.4, no, no},
      {"moved along the axis, its rim touching the hole", true, 5, 6, 16, no, no, kTouching},
      {"moved half, its rim across the hole", true, 5, 5, 15, 0, no},
      {"moved half, the rim and the edge line across the hole", false, 5, 5, 15, 0, no},
  };
  for (const DrilledCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Vector3 along = c.hole_along_x ? Vector3{1, 0, 0} : Vector3{0, 1, 0};
    const auto whole = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRadius, kHeight).value();
    const auto drill = modeling::make_cylinder(Point3{0, 0, c.hole_z} - along * 10, along, kHoleRadius, 20).value();
    const auto a = boolean(whole, drill, BooleanOp::Cut);
    ASSERT_TRUE(a) << a.error().message;
    const auto b = other_body(c);
    const DrilledCase a_alone{c.name, c.hole_along_x, c.hole_z, 0, kHeight, no, no};
    const double va = common_volume(a_alone);
    const double vb = common_volume(c, false);
    ASSERT_NEAR(adapter::body_mass_properties(*a)->volume, va, test::kVolumeTolerance);
    ASSERT_NEAR(adapter::body_mass_properties(b)->volume, vb, test::kVolumeTolerance);
    const double common = common_volume(c);
    test::expect_volumes(*a, b, {{BooleanOp::Union, va + vb - common}, {BooleanOp::Intersect, common}});
    if (c.cut_refused != nullptr) {
      expect_refused(*a, b, BooleanOp::Cut, c.cut_refused);
    } else {
      test::expect_volumes(*a, b, {{BooleanOp::Cut, va - common}});
    }
    if (c.back_refused != nullptr) {
      expect_refused(b, *a, BooleanOp::Cut, c.back_refused);
    } else {
      test::expect_volumes(b, *a, {{BooleanOp::Cut, vb - common}});
    }
  }
}

// A box notch through the side (x from 3 out, |y| < 1, z 4 .. 6) against a
// copy moved along the axis whose rim crosses it, a half holding it and a
// half whose edge line runs through its middle.
TEST(DrilledSharedSides, NotchAgainstAMovedCopyAndHalves) {
  const double disc = kPi * kRadius * kRadius;
  // The notch's cross-section: the disc's part with x > 3 and |y| < 1.
  const double section = std::sqrt(24.0) + 25 * std::asin(0.2) - 6;
  const auto whole = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, kRadius, kHeight).value();
  const auto a = boolean(whole, test::box({3, -1, 4}, {6, 1, 6}), BooleanOp::Cut);
  ASSERT_TRUE(a) << a.error().message;
  const double va = disc * kHeight - section * 2;
  ASSERT_NEAR(adapter::body_mass_properties(*a)->volume, va, test::kVolumeTolerance);
  struct Other {
    const char* name;
    api::BodyHandle body;
    double volume;
    double common;
  };
  const auto moved = modeling::make_cylinder({0, 0, 5.4}, {0, 0, 1}, kRadius, kHeight).value();
  const auto half = [&](core::Point3 lo, core::Point3 hi) { return boolean(whole, test::box(lo, hi), BooleanOp::Intersect).value(); };
  const Other others[] = {
      {"moved, its rim across the notch", moved, disc * kHeight, disc * 4.6 - section * 0.6},
      {"the half holding the notch", half({0, -6, -1}, {6, 6, 11}), disc * kHeight / 2, disc * kHeight / 2 - section * 2},
      {"the half whose edge line halves the notch", half({-6, 0, -1}, {6, 6, 11}), disc * kHeight / 2,
       disc * kHeight / 2 - section},
  };
  for (const Other& o : others) {
    SCOPED_TRACE(o.name);
    ASSERT_NEAR(adapter::body_mass_properties(o.body)->volume, o.volume, test::kVolumeTolerance);
    test::expect_volumes(*a, o.body,
                         {{BooleanOp::Union, va + o.volume - o.common},
                          {BooleanOp::Cut, va - o.common},
                          {BooleanOp::Intersect, o.common}});
    test::expect_volumes(o.body, *a, {{BooleanOp::Cut, o.volume - o.common}});
  }
}

// A cone side (radius 6 at z 0 narrowing by 0.2 per unit of height) with a
// hole of radius 1 along x through it at z 5, against a frustum further
// along the same cone whose rim crosses the hole, and one whose rim lies
// below it.
TEST(DrilledSharedSides, DrilledConeSideAgainstAFrustumFurtherAlong) {
  const auto radius = [](double z) { return 6 - 0.2 * z; };
  // The drilled frustum's volume from z0 to z1: at each height the disc
  // less the hole's chord |y| < w of it, w = sqrt(1 - (z - 5)^2).
  const auto drilled_volume = [&](double z0, double z1) {
    const auto slice = [&](double z) {
      const double r = radius(z);
      const double w = std::sqrt(std::max(0.0, 1 - (z - 5) * (z - 5)));
      return kPi * r * r - 2 * (w * std::sqrt(r * r - w * w) + r * r * std::asin(w / r));
    };
    std::vector<double> cuts{z0, z1};
    for (const double z : {4.0, 6.0}) {
      if (z0 < z && z < z1) cuts.push_back(z);
    }
    std::sort(cuts.begin(), cuts.end());
    double sum = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) sum += smooth_integral(slice, cuts[i], cuts[i + 1]);
    return sum;
  };
  const auto drilled =
      boolean(test::frustum(0, 6, 10, 4), modeling::make_cylinder({-10, 0, 5}, {1, 0, 0}, 1, 20).value(), BooleanOp::Cut);
  ASSERT_TRUE(drilled) << drilled.error().message;
  const double va = drilled_volume(0, 10);
  ASSERT_NEAR(adapter::body_mass_properties(*drilled)->volume, va, test::kVolumeTolerance);
  for (const double z0 : {5.4, 3.0}) {
    SCOPED_TRACE(testing::Message() << "from z " << z0);
    const auto other = test::frustum(z0, radius(z0), 15, radius(15));
    const double vb = test::frustum_volume(15 - z0, radius(z0), radius(15));
    const double common = drilled_volume(z0, 10);
    test::expect_volumes(*drilled, other,
                         {{BooleanOp::Union, va + vb - common},
                          {BooleanOp::Cut, va - common},
                          {BooleanOp::Intersect, common}});
    test::expect_volumes(other, *drilled, {{BooleanOp::Cut, vb - common}});
  }
}

}  // namespace
}  // namespace lv::boolean
