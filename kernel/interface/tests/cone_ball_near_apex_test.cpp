// A turned cone and a ball whose surface passes 1.5e-4 beyond the cone's
// apex (the STEP differential's seed 248095): the ball cuts a tip some
// 5e-4 long off the cone, across all four of its quarter faces, and
// crosses its side again near the base. Every result is held to the
// volume of the intersection integrated along the cone's axis (the two
// cross-sections are discs, whose common area has a closed form) and to
// the inclusion-exclusion identities.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "kernel/interface/kernel_interface.hpp"
#include "kernel/interface/tests/random_step_cases.hpp"

namespace lv::interface {
namespace {

using boolean::BooleanOp;
using core::Point3;
using core::Vector3;

// The seed's operands as the differential draws them: the cone's base
// centre, unit axis (towards the apex), base radius and height; the
// ball's centre and radius.
const Point3 kBase{8.235908708613545, 3.3611020208794162, -9.1775124993274471};
const Vector3 kAxis{0.015572105936763156, -0.11490031019981155, 0.99325496637705335};
constexpr double kConeRadius = 2.1679181848240825;
constexpr double kConeHeight = 5.0666250585171095;
const Point3 kBallCentre{9.7677127610214356, 5.4373160548880461, -6.2744732618131138};
constexpr double kBallRadius = 3.7028558377429617;
constexpr std::uint64_t kSeed = 248095;

// The area two discs of radii a and b, centres d apart, have in common.
double common_disc_area(double a, double b, double d) {
  using std::numbers::pi;
  if (a <= 0.0 || b <= 0.0 || d >= a + b) return 0.0;
  if (d <= std::abs(a - b)) return pi * std::min(a, b) * std::min(a, b);
  const auto segment = [](double r, double x) {
    return r * r * std::acos(std::clamp(x / r, -1.0, 1.0)) - x * std::sqrt(std::max(0.0, r * r - x * x));
  };
  return segment(a, (d * d + a * a - b * b) / (2 * d)) + segment(b, (d * d + b * b - a * a) / (2 * d));
}

// Adaptive Gauss-Kronrod (7 and 15 points) of f over [a, b].
double integrate(const std::function<double(double)>& f, double a, double b, double tol, int depth = 0) {
  static constexpr double kX[] = {0.0, 0.2077849550078985, 0.4058451513773972, 0.5860872354676911,
                                  0.7415311855993945, 0.8648644233597691, 0.9491079123427585, 0.9914553711208126};
  static constexpr double kKronrod[] = {0.2094821410847278, 0.2044329400752989, 0.1903505780647854,
                                        0.1690047266392679, 0.1406532597155259, 0.1047900103222502,
                                        0.06309209262997855, 0.02293532201052922};
  static constexpr double kGauss[] = {0.4179591836734694, 0.3818300505051189, 0.2797053914892766,
                                      0.1294849661688697};
  const double c = 0.5 * (a + b);
  const double h = 0.5 * (b - a);
  double gauss = kGauss[0] * f(c);
  double kronrod = kKronrod[0] * f(c);
  for (int i = 1; i < 8; ++i) {
    const double sum = f(c + h * kX[i]) + f(c - h * kX[i]);
    kronrod += kKronrod[i] * sum;
    if (i % 2 == 0) gauss += kGauss[i / 2] * sum;
  }
  if (std::abs(h * (gauss - kronrod)) < tol || depth > 40) return h * kronrod;
  return integrate(f, a, c, 0.5 * tol, depth + 1) + integrate(f, c, b, 0.5 * tol, depth + 1);
}

// The cone's and the ball's common volume: the cross-sections at right
// angles to the cone's axis are the cone's disc and the ball's, the
// latter centred on the ball's centre's foot in that plane.
double intersection_by_quadrature() {
  const Vector3 d = kBallCentre - kBase;
  const double along = core::dot(d, kAxis);
  const double off = core::magnitude(d - kAxis * along);
  return integrate(
      [&](double t) {
        const double dz = t - along;
        const double ball2 = kBallRadius * kBallRadius - dz * dz;
        if (ball2 <= 0.0) return 0.0;
        return common_disc_area(kConeRadius * (1 - t / kConeHeight), std::sqrt(ball2), off);
      },
      0.0, kConeHeight, 1e-11);
}

TEST(ConeBallNearApex, SeedDrawsTheFixture) {
  // The operands come from the seed bit for bit, as the differential made
  // them: the cone's apex stands just outside the ball.
  const KernelObject kernel;
  const auto c = random_cases::case_of(kernel.modeler(), kSeed, true);
  EXPECT_EQ(c.a.text, fmt::format("cone r {} h {}", kConeRadius, kConeHeight));
  EXPECT_EQ(c.b.text, fmt::format("sphere r {}", kBallRadius));
  EXPECT_EQ(c.op, BooleanOp::Intersect);
  const Point3 apex = kBase + kAxis * kConeHeight;
  EXPECT_NEAR(core::distance(apex, kBallCentre) - kBallRadius, 1.5155e-4, 1e-8);
  EXPECT_NEAR(intersection_by_quadrature(), 16.3021005828, 1e-9);
}

struct Volumes {
  double cone = 0.0;
  double ball = 0.0;
  std::optional<double> of[4];  // union, cone less ball, ball less cone, intersection
};

Volumes volumes_of_seed() {
  const KernelObject kernel;
  const Modeler& m = kernel.modeler();
  const auto c = random_cases::case_of(m, kSeed, true);
  Volumes out;
  out.cone = m.body_mass_properties(c.a.body)->volume;
  out.ball = m.body_mass_properties(c.b.body)->volume;
  const std::pair<bool, BooleanOp> ops[] = {
      {false, BooleanOp::Union}, {false, BooleanOp::Cut}, {true, BooleanOp::Cut}, {false, BooleanOp::Intersect}};
  for (int i = 0; i < 4; ++i) {
    const auto [swap, op] = ops[i];
    const auto r = swap ? m.boolean(c.b.body, c.a.body, op) : m.boolean(c.a.body, c.b.body, op);
    if (!r) continue;
    const auto validity = m.check_validity(*r);
    if (!validity || !validity->valid) continue;
    if (const auto mass = m.body_mass_properties(*r)) out.of[i] = mass->volume;
  }
  return out;
}

// Every operation is right to 1e-9 of the quadrature, and the union and
// the intersection add up to the operands. The intersection read 16.27954
// for 16.30210: the first rung merged three of the tip loop's four
// crossings of the cone's rulings into one vertex 3.2e-4 from the apex,
// and the sewing brought the three rulings' lines to it, off the rulings,
// so that they cut 2.2e-4 into the cone; the exact integrals refused the
// three faces they bound, whose meshes, over lines off their surface, were
// not those faces (one, a piece of a quarter of the side, 9.38 mm^2 whole,
// meshed to 9.9 mm^2). The lines now keep their rulings, their ends off
// the merged vertex, and a finer rung tells the crossings apart.
TEST(ConeBallNearApex, EveryOperationHoldsTheQuadrature) {
  const double both = intersection_by_quadrature();
  const Volumes v = volumes_of_seed();
  EXPECT_NEAR(v.cone, std::numbers::pi * kConeRadius * kConeRadius * kConeHeight / 3, 1e-11);
  EXPECT_NEAR(v.ball, 4.0 / 3.0 * std::numbers::pi * std::pow(kBallRadius, 3), 1e-10);
  const double expected[] = {v.cone + v.ball - both, v.cone - both, v.ball - both, both};
  const char* names[] = {"union", "cone less ball", "ball less cone", "intersection"};
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(v.of[i].has_value()) << names[i];
    EXPECT_NEAR(*v.of[i], expected[i], 1e-9 * expected[i]) << names[i];
  }
  EXPECT_NEAR(*v.of[0] + *v.of[3], v.cone + v.ball, 1e-9 * (v.cone + v.ball));
}

}  // namespace
}  // namespace lv::interface
