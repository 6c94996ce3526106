// The ellipses of a plane and a cylinder or cone hold every point where the
// plane meets the surface (each found from its angle about the axis in
// closed form), with the semi-axes of their closed forms, from a plane
// square to the axis to one all but along the cylinder's axis or a cone's
// line; where the two meet in no ellipse there is none.

#include "kernel/geometry/plane_sections.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/vector.hpp"

namespace lv::geometry {
namespace {

using core::kPi;
using core::Point3;
using core::Vector3;

// A frame about a tilted axis off the origin.
struct AxisFrame {
  Vector3 axis = core::normalize(Vector3{-0.5, 0.18, -0.85});
  Vector3 e1 = core::normalize(core::cross(axis, Vector3{0, 0, 1}));
  Vector3 e2 = core::cross(axis, e1);
  Point3 foot{-15.9, 4.8, -2.8};
};

// The plane whose normal leans from the axis towards e1 by `lean` (e2 stays
// in it), through a point off the axis, and a unit vector in it.
struct LeaningPlane {
  Point3 point;
  Vector3 normal;
  Vector3 ref;
};

LeaningPlane leaning(const AxisFrame& f, double lean) {
  const Vector3 normal = f.axis * std::cos(lean) + f.e1 * std::sin(lean);
  return {f.foot + f.axis * 3.0 + f.e1 * 0.7 + f.e2 * 0.2, normal,
          lean == 0.0 ? f.e2 : core::normalize(core::cross(f.e2, normal))};
}

// Checks that the points of the surface of radius rho(h) at height h about
// the axis, at 16 angles, where they lie in the plane, lie on the section.
template <class Rho>
void expect_holds(const PlaneSection& section, const AxisFrame& f, const LeaningPlane& p, double slope, Rho rho0) {
  EXPECT_EQ(section.normal, p.normal);
  EXPECT_NEAR(core::dot(section.major_direction, p.normal), 0.0, 1e-15);
  const Vector3 minor_direction = core::cross(section.normal, section.major_direction);
  // The minor axis runs square to the axis.
  EXPECT_NEAR(core::dot(minor_direction, f.axis), 0.0, 1e-13);
  for (int k = 0; k < 16; ++k) {
    const double phi = 2.0 * kPi * k / 16.0;
    const Vector3 radial = f.e1 * std::cos(phi) + f.e2 * std::sin(phi);
    // n . (foot + radial (rho0 + slope h) + axis h - point) = 0.
    const double h = (core::dot(p.normal, p.point - f.foot) - rho0 * core::dot(p.normal, radial)) /
                     (core::dot(p.normal, f.axis) + slope * core::dot(p.normal, radial));
    const Point3 q = f.foot + radial * (rho0 + slope * h) + f.axis * h;
    const Vector3 w = q - section.centre;
    const double x = core::dot(w, section.major_direction) / section.major;
    const double y = core::dot(w, minor_direction) / section.minor;
    // Rounded by the ellipse's size (and, in the plane's coordinates, by
    // that over the minor semi-axis).
    EXPECT_NEAR(core::dot(w, p.normal), 0.0, 1e-14 * (section.major + core::distance(q, f.foot) + 1.0));
    EXPECT_NEAR(x * x + y * y, 1.0, 1e-12 * (section.major / section.minor + 1.0)) << "phi " << phi;
  }
}

TEST(PlaneSections, CylinderSectionHoldsThePointsOfBothSurfaces) {
  const AxisFrame f;
  const double r = 5.7;
  // 0.004 rad off the axis: a cone's base plane beside a cylinder, its
  // ellipse reaching 250 radii.
  for (const double lean : {0.0, 0.3, 1.2, kPi / 2 - 0.004, kPi / 2 - 1e-6, kPi / 2}) {
    SCOPED_TRACE(testing::Message() << "lean " << lean);
    const LeaningPlane p = leaning(f, lean);
    const auto section = plane_cylinder_section(p.point, p.normal, p.ref, f.foot, f.axis, r);
    if (lean == kPi / 2) {
      EXPECT_FALSE(section.has_value());
      continue;
    }
    ASSERT_TRUE(section.has_value());
    EXPECT_NEAR(section->minor, r, 1e-15 * r);
    EXPECT_NEAR(section->major, r / std::cos(lean), 1e-9 * section->major);
    if (lean == 0.0) EXPECT_EQ(section->major_direction, p.ref);
    expect_holds(*section, f, p, 0.0, r);
  }
}

// A cone of semi-angle 0.33 whose radius is 5.955 at the foot: planes from
// square to its axis to a hair steeper than its lines give ellipses (the
// first its circle of the radius at that height), a plane as steep as its
// lines or steeper none (a parabola, a hyperbola), whichever sheet it cuts.
TEST(PlaneSections, ConeSectionHoldsThePointsOfBothSurfaces) {
  const AxisFrame f;
  const double r = 5.955;
  const double semi = 0.33;
  const double slope = std::tan(semi);
  const double least = kPi / 2 - semi;  // the lean of a plane along a line
  for (const double lean : {0.0, 0.2, 0.9, least - 1e-3, least - 1e-6, least, least + 0.1, kPi / 2}) {
    SCOPED_TRACE(testing::Message() << "lean " << lean);
    const LeaningPlane p = leaning(f, lean);
    const auto section = plane_cone_section(p.point, p.normal, p.ref, f.foot, f.axis, r, semi);
    if (lean >= least) {
      EXPECT_FALSE(section.has_value());
      continue;
    }
    ASSERT_TRUE(section.has_value());
    EXPECT_GE(section->major, section->minor);
    if (lean == 0.0) {
      // The circle at the plane's height, 3 up the axis.
      EXPECT_NEAR(section->major, r + 3.0 * slope, 1e-13);
      EXPECT_NEAR(section->minor, r + 3.0 * slope, 1e-13);
      EXPECT_EQ(section->major_direction, p.ref);
    }
    expect_holds(*section, f, p, slope, r);
  }
  // The same plane across the other sheet (the apex between it and the
  // foot, the radius there negative) gives that sheet's ellipse.
  const LeaningPlane p = leaning(f, 0.5);
  const LeaningPlane beyond{p.point - f.axis * 40.0, p.normal, p.ref};
  const auto section = plane_cone_section(beyond.point, beyond.normal, beyond.ref, f.foot, f.axis, r, semi);
  ASSERT_TRUE(section.has_value());
  expect_holds(*section, f, beyond, slope, r);
}

}  // namespace
}  // namespace lv::geometry
