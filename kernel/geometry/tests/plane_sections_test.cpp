// The ellipses of a plane and a cylinder or cone hold every point where the
// plane meets the surface (each found from its angle about the axis in
// closed form), with the semi-axes of their closed forms, from a plane
// square to the axis to one all but along the cylinder's axis or a cone's
// line; where the two meet in no ellipse there is none.

#include "kernel/geometry/plane_sections.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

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

// The cylinder section's semi-major axis and centre rounded against the
// closed forms taken in long double from the same inputs (the normal and
// the axis as the directions they are, their lengths a hair off one):
// r |n| |a| / |n . a|, and the axis's point where it crosses the plane. On
// 64 axes about the sphere and planes a few units to 1e6 off the axis's
// point, at leans from 1.4e-6 (an ellipse rising 1e-5 over a radius of 5)
// to 0.1, the semi-axis rounds within a step (the radius over the rounded
// cosine strays by up to four); the centre within a few steps of the
// largest coordinate given.
TEST(PlaneSections, CylinderSectionRoundsAsItsClosedForm) {
  using Long = long double;
  const auto step = [](double x) { return std::nextafter(std::fabs(x), INFINITY) - std::fabs(x); };
  const auto dot = [](Vector3 a, Vector3 b) { return Long(a.x) * b.x + Long(a.y) * b.y + Long(a.z) * b.z; };
  double worst_major = 0.0;
  double worst_centre = 0.0;
  std::string worst_case;
  for (int k = 0; k < 64; ++k) {
    const double z = 1.0 - (2.0 * k + 1.0) / 64.0;
    const double phi = 2.39996323 * k;
    const double ring = std::sqrt(1.0 - z * z);
    const Vector3 axis = core::normalize(Vector3{ring * std::cos(phi), ring * std::sin(phi), z});
    const Vector3 e1 = core::normalize(core::cross(axis, Vector3{0.3, -0.8, 0.52}));
    const Vector3 e2 = core::cross(axis, e1);
    const Point3 foot = Point3{-15.9, 4.8, -2.8} + Vector3{0.7, 0.1, -0.3} * k;
    for (const double lean : {1.4e-6, 1e-5, 1e-4, 1e-3, 1e-2, 0.1}) {
      const Vector3 normal = core::normalize(axis * std::sqrt(1.0 - lean * lean) + e1 * lean);
      const Vector3 ref = core::normalize(core::cross(e2, normal));
      for (const double far : {3.0, 1e3, 1e6}) {
        const Point3 point = foot + e2 * far + e1 * (0.3 * far) + axis * 2.5;
        for (const double r : {0.37, 5.7, 812.0}) {
          const auto section = plane_cylinder_section(point, normal, ref, foot, axis, r);
          ASSERT_TRUE(section.has_value());
          const Long across = dot(normal, axis);
          const Long major = r * std::sqrt(dot(normal, normal)) * std::sqrt(dot(axis, axis)) / std::fabs(across);
          const double major_off = double(std::fabs(section->major - major)) / step(double(major));
          if (major_off > worst_major) {
            worst_major = major_off;
            worst_case = (testing::Message() << "axis " << k << " lean " << lean << " far " << far << " r " << r)
                             .GetString();
          }
          const Long t = dot(normal, point - foot) / across;
          const Long centre[] = {foot.x + axis.x * t, foot.y + axis.y * t, foot.z + axis.z * t};
          const double got[] = {section->centre.x, section->centre.y, section->centre.z};
          const double scale = std::max({std::fabs(point.x), std::fabs(point.y), std::fabs(point.z),
                                         std::fabs(foot.x), std::fabs(foot.y), std::fabs(foot.z)});
          for (int i = 0; i < 3; ++i) {
            worst_centre = std::max(worst_centre, double(std::fabs(got[i] - centre[i])) / step(scale));
          }
        }
      }
    }
  }
  EXPECT_LE(worst_major, 1.0) << worst_case;
  EXPECT_LE(worst_centre, 8.0);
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

// How far a point stands off the cone of radius rho0 at the frame's foot
// and slope `slope` (either sheet), and off the plane.
double off_cone(const AxisFrame& f, double rho0, double slope, const Point3& q) {
  const double v = core::dot(q - f.foot, f.axis);
  const double rho = core::magnitude(q - f.foot - f.axis * v);
  return std::fabs(rho - std::fabs(rho0 + slope * v));
}

// A plane along a line of the cone meets it in a parabola of focal
// distance h tan(semi) / 2 (h the apex's distance from the plane), its
// vertex on the line of the cone in the plane of the axis and the normal;
// a steeper one in a hyperbola whose vertices lie on the two lines of the
// cone in that plane, one on each sheet. Their points lie on both
// surfaces. Of the other planes each gives none (and an ellipse's plane
// neither), as does a plane through the apex.
TEST(PlaneSections, ConeParabolaAndHyperbolaHoldThePointsOfBothSurfaces) {
  const AxisFrame f;
  const double r = 5.955;
  const struct {
    double semi;
    double rho0;
  } cones[] = {{0.33, r}, {-0.33, r}, {1.1, 0.4}, {0.05, 12.0}};
  for (const auto& cone : cones) {
    const double slope = std::tan(cone.semi);
    const double least = kPi / 2 - std::fabs(cone.semi);
    const Point3 apex = f.foot - f.axis * (cone.rho0 / slope);
    for (const double lean : {0.4 * least, least, least + 1e-4, 0.5 * (least + kPi / 2), kPi / 2 - 1e-3, kPi / 2}) {
      SCOPED_TRACE(testing::Message() << "semi " << cone.semi << " lean " << lean);
      const LeaningPlane p = leaning(f, lean);
      const double h = std::fabs(core::dot(p.normal, p.point - apex));
      const auto parabola = plane_cone_parabola(p.point, p.normal, f.foot, f.axis, cone.rho0, cone.semi);
      const auto hyperbola = plane_cone_hyperbola(p.point, p.normal, f.foot, f.axis, cone.rho0, cone.semi);
      const double scale = core::distance(p.point, apex) + cone.rho0 + 1.0;
      if (lean < least) {
        EXPECT_FALSE(parabola.has_value());
        EXPECT_FALSE(hyperbola.has_value());
        continue;
      }
      if (lean == least) {
        EXPECT_FALSE(hyperbola.has_value());
        ASSERT_TRUE(parabola.has_value());
        EXPECT_NEAR(parabola->focal, 0.5 * h * std::fabs(slope), 1e-12 * scale);
        EXPECT_NEAR(core::dot(parabola->opening, p.normal), 0.0, 1e-15);
        EXPECT_NEAR(core::dot(core::cross(p.normal, parabola->opening), f.axis), 0.0, 1e-15);
        for (int k = -8; k <= 8; ++k) {
          const Point3 q = parabola->point(0.5 * k);
          EXPECT_NEAR(core::dot(q - p.point, p.normal), 0.0, 1e-12 * scale) << "t " << 0.5 * k;
          EXPECT_NEAR(off_cone(f, cone.rho0, slope, q), 0.0, 1e-12 * scale) << "t " << 0.5 * k;
        }
        continue;
      }
      EXPECT_FALSE(parabola.has_value());
      ASSERT_TRUE(hyperbola.has_value());
      // The vertices: the plane across the cone's two lines in the plane
      // of the axis and e1, c v + s (rho0 + v slope) = height and
      // c v - s (rho0 + v slope) = height.
      const double c = std::cos(lean);
      const double s = std::sin(lean);
      const double height = core::dot(p.normal, p.point - f.foot);
      const double v_plus = (height - s * cone.rho0) / (c + s * slope);
      const double v_minus = (height + s * cone.rho0) / (c - s * slope);
      const Point3 end_plus = f.foot + f.axis * v_plus + f.e1 * (cone.rho0 + v_plus * slope);
      const Point3 end_minus = f.foot + f.axis * v_minus - f.e1 * (cone.rho0 + v_minus * slope);
      const double size = core::distance(end_plus, end_minus);
      EXPECT_NEAR(hyperbola->major, 0.5 * size, 1e-12 * (size + scale));
      EXPECT_NEAR(core::distance(hyperbola->centre, core::midpoint(end_plus, end_minus)), 0.0,
                  1e-12 * (size + scale));
      EXPECT_NEAR(std::fabs(core::dot(hyperbola->transverse, core::normalize(end_plus - end_minus))), 1.0, 1e-12);
      for (const bool far_branch : {false, true}) {
        for (int k = -6; k <= 6; ++k) {
          const Point3 q = hyperbola->point(0.4 * k, far_branch);
          const double at = core::distance(q, hyperbola->centre) + scale;
          EXPECT_NEAR(core::dot(q - p.point, p.normal), 0.0, 1e-12 * at) << "t " << 0.4 * k;
          EXPECT_NEAR(off_cone(f, cone.rho0, slope, q), 0.0, 1e-12 * at) << "t " << 0.4 * k;
        }
      }
    }
    // Planes through the apex meet the cone in lines.
    EXPECT_FALSE(plane_cone_parabola(apex, leaning(f, least).normal, f.foot, f.axis, cone.rho0, cone.semi));
    EXPECT_FALSE(plane_cone_hyperbola(apex, leaning(f, kPi / 2).normal, f.foot, f.axis, cone.rho0, cone.semi));
  }
  // A cylinder and inputs that are not finite give none.
  const LeaningPlane p = leaning(f, kPi / 2);
  EXPECT_FALSE(plane_cone_hyperbola(p.point, p.normal, f.foot, f.axis, r, 0.0));
  EXPECT_FALSE(plane_cone_parabola(p.point, p.normal, f.foot, f.axis, r, 0.0));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(plane_cone_hyperbola(p.point, p.normal, f.foot, f.axis, nan, 0.3));
  EXPECT_FALSE(plane_cone_hyperbola(p.point, Vector3{nan, 0, 1}, f.foot, f.axis, r, 0.3));
}

}  // namespace
}  // namespace lv::geometry
