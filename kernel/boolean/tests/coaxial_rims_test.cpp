// Coaxial cylinders a hair apart: radii r and r + d on one axis (the ring
// between their sides is the difference), and cylinders of one radius whose
// tops stand d apart (the slab between the tops). Every operation is the
// closed form's volume, or refused; never a valid solid of another volume.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"

// A namespace of its own: the suite's files are compiled together.
namespace lv::boolean::coaxial_rims {
namespace {

using core::Point3;
using core::Vector3;
using lv::core::kPi;

constexpr double kRadius = 5.0;
constexpr double kHeight = 10.0;
const Point3 kBase{0.3, -0.2, 0.1};
// The model's size: the diagonal of the cylinders' box.
const double kSize = std::sqrt(8.0 * kRadius * kRadius + kHeight * kHeight);

api::BodyHandle cylinder(const Vector3& axis, double r, double h) {
  return modeling::make_cylinder(kBase, axis, r, h).value();
}

struct Operation {
  std::string what;
  api::BodyHandle a;
  api::BodyHandle b;
  BooleanOp op;
  double volume;
  bool answered = false;  // refused otherwise allowed
};

// The four operations of a and b, whose volumes are va and vb and whose
// intersection is both.
std::vector<Operation> four_runs(const std::string& what, const api::BodyHandle& a, const api::BodyHandle& b, double va,
                                 double vb, double both) {
  return {{what + ", union", a, b, BooleanOp::Union, va + vb - both},
          {what + ", intersection", a, b, BooleanOp::Intersect, both},
          {what + ", first less second", a, b, BooleanOp::Cut, va - both},
          {what + ", second less first", b, a, BooleanOp::Cut, vb - both}};
}

// A valid result is the closed form's volume within a thousandth of the
// thin piece between the faces (or 1e-12 of the operands, the measure's
// rounding): a ring or a slab lost or doubled is seen at every gap.
void expect_closed_form_or_refused(const std::vector<Operation>& runs, double thin) {
  for (const Operation& run : runs) {
    SCOPED_TRACE(run.what);
    const test::Outcome o = test::boolean_outcome(run.a, run.b, run.op);
    if (run.answered) {
      EXPECT_TRUE(o.volume) << o.problem;
    } else if (!o.volume) {
      EXPECT_FALSE(o.problem.empty());
      EXPECT_EQ(o.problem.find("crash"), std::string::npos) << o.problem;
    }
    if (o.volume) {
      EXPECT_NEAR(*o.volume, run.volume, 1e-12 * kPi * kRadius * kRadius * kHeight + 1e-3 * thin);
    }
  }
}

const Vector3 kAxes[] = {{0, 0, 1}, core::normalize(Vector3{0.3, -0.5, 0.8})};

// The cylinders of radii r and r + d (d = share of the model) on one
// base: of one height, then the wider half as high.
std::vector<Operation> ring_runs(const Vector3& axis, double share) {
  const double d = share * kSize;
  const double wide = kPi * (kRadius + d) * (kRadius + d);
  const double narrow = kPi * kRadius * kRadius;
  std::vector<Operation> runs = four_runs("one height", cylinder(axis, kRadius + d, kHeight),
                                          cylinder(axis, kRadius, kHeight), wide * kHeight, narrow * kHeight,
                                          narrow * kHeight);
  for (Operation& run : four_runs("the wider half as high", cylinder(axis, kRadius + d, kHeight / 2),
                                  cylinder(axis, kRadius, kHeight), wide * kHeight / 2, narrow * kHeight,
                                  narrow * kHeight / 2)) {
    runs.push_back(std::move(run));
  }
  return runs;
}

double ring_volume(double share) {
  const double d = share * kSize;
  return kPi * ((kRadius + d) * (kRadius + d) - kRadius * kRadius) * kHeight;
}

// The diagonal of the box along the model's axes of a cylinder of radius r
// and height h on the axis: along a turned axis it is larger than kSize.
double box_diagonal(const Vector3& axis, double r, double h) {
  double sum = 0.0;
  for (const double a : {axis.x, axis.y, axis.z}) {
    const double extent = h * std::abs(a) + 2.0 * r * std::sqrt(1.0 - a * a);
    sum += extent * extent;
  }
  return std::sqrt(sum);
}

// The kernel tells apart faces from 4e-9 of the diagonal of the model's box
// up: an operation on rings that thin is answered, on thinner ones
// refused. The gap of 5e-9 of kSize is told apart along z, not along the
// turned axis (3.7e-9 of its box).
bool told_apart(const Vector3& axis, double share) {
  return share * kSize >= 4e-9 * box_diagonal(axis, kRadius, kHeight);
}

// Radii r and r + d, heights equal and the wider one half as high. Below
// 1e-7 of the model the sides were taken for one cylinder: the probes
// answered the wider one less the narrower as empty, the union as the
// narrower one and the intersection as the wider one, the ring (5e-9 mm^3
// at 1e-12 of the model, 5e-4 at 1e-7) lost or kept where it is not. Gaps
// the runs cannot tell apart are refused; the others are answered (a rung
// at a quarter of the gap, or five times as fine where the runs imprint
// the flush caps). From 1e-7 down the caps' arrangement had placed its
// point for the narrower rim's place in the wider cap beyond the ring and
// failed, so that the runs went on without imprinting them: along a turned
// axis the cylinders of one height were refused at 1e-7, and every
// operation at 1e-8. The wider half as high along the turned axis took 4 to
// 20 s an operation from 1e-7 down: its top crosses the narrower side a
// hair inside its rim, and that pair went to the meshes' crossing; at
// 5e-9 along z that crossing, on the copy magnified 8192 times, gave those
// four operations an implausible volume, refused.
TEST(CoaxialRims, RingBetweenSidesAHairApart) {
  for (const Vector3& axis : kAxes) {
    for (const double share : {1e-5, 1e-6, 1e-7, 1e-8, 5e-9, 1e-10, 1e-12}) {
      SCOPED_TRACE(testing::Message() << "radii " << share << " of the model apart, axis (" << axis.x << ", "
                                      << axis.y << ", " << axis.z << ")");
      std::vector<Operation> runs = ring_runs(axis, share);
      for (Operation& run : runs) run.answered = told_apart(axis, share);
      expect_closed_form_or_refused(runs, ring_volume(share) / 2);
    }
  }
}

// One radius, the first's top d above the second's. Below the surfaces'
// coincidence (1e-7 of the model) the probes took the tops for flush and
// the second for the whole of the first: the cut lost the slab, the union
// and the intersection came out as the other operand. The ladder tells such
// tops apart down to 4e-9 of the model, on a copy magnified for the gap
// (this table took 72 s while the imprint took every point of one rim's
// polyline against every segment of the other's, 12 s since).
TEST(CoaxialRims, TopsAHairApart) {
  for (const Vector3& axis : kAxes) {
    for (const double share : {1e-6, 3e-8}) {
      SCOPED_TRACE(testing::Message() << "tops " << share << " of the model apart, axis (" << axis.x << ", " << axis.y
                                      << ", " << axis.z << ")");
      const double d = share * kSize;
      const double disc = kPi * kRadius * kRadius;
      std::vector<Operation> runs = four_runs("tops apart", cylinder(axis, kRadius, kHeight + d),
                                              cylinder(axis, kRadius, kHeight), disc * (kHeight + d), disc * kHeight,
                                              disc * kHeight);
      for (Operation& run : runs) run.answered = true;
      expect_closed_form_or_refused(runs, disc * d);
    }
  }
}

}  // namespace
}  // namespace lv::boolean::coaxial_rims
