// A plane square to a cylinder side's axis, holding a rim about the same
// axis a few tolerances wider (the top of a bore's cap about a rod a hair
// narrower): the circle the plane cuts from the side is taken in closed
// form, beside the rim and never across it.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/crossed_cylinders.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/plane_cylinder_arcs.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/analytic_surface.hpp"
#include "kernel/modeling/primitives.hpp"

// Its own namespace: the module's tests may be compiled as one unit.
namespace lv::boolean::concentric_rim_circle_test {
namespace {

using core::Point3;
using core::Vector3;

constexpr double kRadius = 10.0;
constexpr double kTol = 1e-4;
constexpr double kTau = 2 * kTol;
const Point3 kBase{0.3, -0.2, 0.1};
const Vector3 kAxis = core::normalize(Vector3{0.3, -0.5, 0.8});

// The rod of radius 10 and height 10, and the bore's cap: the top of a
// cylinder of radius 10 + gap on the same axis, half as high.
struct RodAndCap {
  std::vector<topology::Face> rod_kernel;
  std::vector<BooleanFace> rod;
  std::vector<test::ReadFace> rod_read;
  std::vector<topology::Face> wide_kernel;
  std::vector<BooleanFace> wide;
  std::vector<test::ReadFace> wide_read;
  std::size_t top = 0;  // the wider cylinder's top among its faces

  explicit RodAndCap(double gap) {
    const auto rod_body = modeling::make_cylinder(kBase, kAxis, kRadius, 10.0).value();
    const auto wide_body = modeling::make_cylinder(kBase, kAxis, kRadius + gap, 5.0).value();
    rod_kernel = test::faces_of(rod_body);
    rod = boolean_faces(rod_kernel);
    rod_read = test::read_faces(rod_body, kTol);
    wide_kernel = test::faces_of(wide_body);
    wide = boolean_faces(wide_kernel);
    wide_read = test::read_faces(wide_body, kTol);
    for (std::size_t k = 0; k < wide.size(); ++k) {
      const auto plane = geometry::surface_plane(wide[k].surface());
      if (plane && std::abs(core::dot(plane->o - kBase, kAxis) - 5.0) < 1e-9) top = k;
    }
  }

  [[nodiscard]] std::vector<std::size_t> rod_sides() const {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < rod.size(); ++k) {
      if (!geometry::surface_plane(rod[k].surface())) out.push_back(k);
    }
    return out;
  }
};

// The top's rim is the bore's, about the rod's own axis: listed apart, with
// no crossing of the side (the two never meet); a rim off the axis is not.
TEST(ConcentricRimCircle, TheCapsRimIsConcentric) {
  const RodAndCap f(2 * kTau);
  const auto side = geometry::cylinder_side(f.rod[f.rod_sides().front()].surface());
  ASSERT_TRUE(side);
  const CrossedRims rims = crossed_rims(f.wide[f.top].boundaries, {side->centre, side->axis, side->radius}, kAxis,
                                        kCrossedCylindersReach * kTau, kGrazingSine);
  EXPECT_FALSE(rims.concentric.empty());
  EXPECT_TRUE(rims.parallel.empty());
  EXPECT_TRUE(rims.crossings.empty());
  for (const auto& rim : rims.concentric) EXPECT_NEAR(rim.radius, kRadius + 2 * kTau, 1e-9);
  const CrossedRims off = crossed_rims(f.wide[f.top].boundaries,
                                       {side->centre + core::normalize(core::cross(kAxis, Vector3{1, 0, 0})) * 1e-6,
                                        side->axis, side->radius},
                                       kAxis, kCrossedCylindersReach * kTau, kGrazingSine);
  EXPECT_TRUE(off.concentric.empty());
}

// Beside the rim by more than the tolerance and within the probe's reach
// (the four tolerances the face is probed at off a rim) the side's
// quarters take their arcs of the circle in closed form, on the circle and
// together the whole turn. On the rim (the circles not told apart) and
// farther off, the pair keeps the meshes' crossing.
TEST(ConcentricRimCircle, TheSidesQuartersTakeTheCircleInClosedForm) {
  const struct {
    double gap;
    bool closed_form;
  } cases[] = {{2 * kTau, true}, {3.5 * kTau, true}, {-2 * kTau, true}, {0.5 * kTau, false}, {10 * kTau, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "rim " << c.gap / kTau << " tolerances off the side");
    const RodAndCap f(c.gap);
    double turned = 0.0;
    for (const std::size_t k : f.rod_sides()) {
      const auto circle = grazing_rim_circle(f.wide[f.top].surface(), f.rod[k].surface(), f.wide[f.top].boundaries,
                                             f.rod_read[k].boundary, kTau);
      EXPECT_EQ(circle.has_value(), c.closed_form);
      if (!circle) continue;
      EXPECT_NEAR(circle->radius, kRadius, 1e-12);
      const PlaneCylinderArcs arcs =
          plane_cylinder_arcs(*circle, f.wide_read[f.top].circle_face(), f.rod_read[k].circle_face(),
                              f.wide[f.top].boundaries, f.rod[k].surface(), kTau);
      EXPECT_TRUE(arcs.unsure.empty());
      for (const std::vector<Point3>& arc : arcs.polylines) {
        ASSERT_GE(arc.size(), 2u);
        for (const Point3& p : arc) {
          const Vector3 w = p - kBase;
          const double along = core::dot(w, kAxis);
          EXPECT_NEAR(along, 5.0, 1e-9);
          EXPECT_NEAR(core::magnitude(w - kAxis * along), kRadius, 1e-9);
        }
        const Vector3 from = arc.front() - (kBase + kAxis * 5.0);
        const Vector3 to = arc.back() - (kBase + kAxis * 5.0);
        turned += std::atan2(core::dot(core::cross(from, to), kAxis), core::dot(from, to));
      }
    }
    // Outside the cap (the rim inside the circle) no arc; inside, a quarter
    // turn a side.
    if (c.closed_form) EXPECT_NEAR(std::abs(turned), c.gap > 0 ? 2 * core::kPi : 0.0, 1e-9);
  }
}

}  // namespace
}  // namespace lv::boolean::concentric_rim_circle_test
