// Cylinder sides that wrap more than a quarter turn about their axis (the
// half sides an exchange file's seamed side is read as, a side of three
// quarters of a turn), with holes and notches through them, against
// coaxial faces of the same radius: valid solids of the closed-form volumes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "boolean_fixtures.hpp"
#include "volume_cases.hpp"
#include "kernel/adapter/face_table.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/step_import.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/boolean_driver.hpp"
#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/face_sheet.hpp"
#include "kernel/boolean/wrapped_sides.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using test::expect_volumes;
using test::Expected;
using test::imported;
using test::kVolumeTolerance;
using core::kPi;
using core::Point3;
using core::Vector3;

api::BodyHandle transformed(const api::BodyHandle& b, const core::Matrix4& m) {
  return modeling::transform_body(b, m).value();
}

core::Matrix4 turn_about_z(double angle) {
  core::Matrix4 m = core::Matrix4::identity();
  m.x = {std::cos(angle), std::sin(angle), 0, 0};
  m.y = {-std::sin(angle), std::cos(angle), 0, 0};
  return m;
}

bool cylinder_side(const topology::Face& f) { return face_signature(f, 1.0).kind == SignatureKind::Cylinder; }
bool cone_side(const topology::Face& f) { return face_signature(f, 1.0).kind == SignatureKind::Cone; }

// The body with its cylinder sides joined into one face across every line
// two of them share, while the joined loop stays simple, on `side` (a
// surface reaching round the whole joined face, its normal pointing out of
// the body): a side of three quarters of a turn from the quarters left by a
// cut.
api::BodyHandle joined_sides(const api::BodyHandle& body, const geometry::Surface& side) {
  std::vector<topology::Face> faces = test::solid(body).boundaries.front().faces;
  bool joined = true;
  while (joined) {
    joined = false;
    for (std::size_t i = 0; i < faces.size() && !joined; ++i) {
      for (std::size_t j = 0; j < faces.size() && !joined; ++j) {
        const auto curved = [](const topology::Face& f) { return cylinder_side(f) || cone_side(f); };
        if (i == j || !curved(faces[i]) || !curved(faces[j])) continue;
        if (faces[i].boundaries.size() != 1 || faces[j].boundaries.size() != 1) continue;
        // Each loop as its face walks it, about the outward normal.
        auto a = faces[i].oriented_boundaries().front().edges;
        auto b = faces[j].oriented_boundaries().front().edges;
        const auto shared = std::find_if(a.begin(), a.end(), [&](const topology::Edge& e) {
          return std::any_of(b.begin(), b.end(), [&](const topology::Edge& x) { return x.same(e); });
        });
        if (shared == a.end()) continue;
        const topology::Edge edge = *shared;
        while (!a.back().same(edge)) {
          a.push_front(a.back());
          a.pop_back();
        }
        a.pop_back();
        while (!b.back().same(edge)) {
          b.push_front(b.back());
          b.pop_back();
        }
        b.pop_back();
        a.insert(a.end(), b.begin(), b.end());
        std::vector<topology::Wire> wires(1);
        wires.front().edges = a;
        auto face = topology::Face::try_new(std::move(wires), side, true);
        if (!face) continue;
        faces[i] = std::move(*face);
        faces.erase(faces.begin() + static_cast<std::ptrdiff_t>(j));
        joined = true;
      }
    }
  }
  auto solid = adapter::solid_from_shells({topology::Shell{faces}}, "joined");
  if (!solid) throw std::runtime_error(solid.error().message);
  return api::BodyHandle::make<topology::SolidBody>(std::move(*solid));
}

// The sample cylinder (r 5, z 0 .. 12, its side read as two half sides)
// against its copy moved along the axis, turned about it, and against a
// cylinder of the construction module (four quarter sides).
TEST(WrappedFaces, HalfSidesOfAnImportedCylinder) {
  const double disc = kPi * 25;
  const auto a = imported("cylinder.step");
  const auto up = core::Matrix4::from_translation({0, 0, 5});
  expect_volumes(a, transformed(a, up),
                 {{BooleanOp::Union, disc * 17}, {BooleanOp::Cut, disc * 5}, {BooleanOp::Intersect, disc * 7}});
  for (const double angle : {0.3, 2.0}) {
    SCOPED_TRACE(testing::Message() << "turned " << angle);
    expect_volumes(a, transformed(transformed(a, turn_about_z(angle)), up),
                   {{BooleanOp::Union, disc * 17}, {BooleanOp::Cut, disc * 5}, {BooleanOp::Intersect, disc * 7}});
  }
  const auto made = modeling::make_cylinder({0, 0, -4}, {0, 0, 1}, 5, 10).value();
  expect_volumes(made, a,
                 {{BooleanOp::Union, disc * 16}, {BooleanOp::Cut, disc * 4}, {BooleanOp::Intersect, disc * 6}});
}

// A side of three quarters of a turn (a cylinder with a quarter cut away,
// its remaining sides joined) against a whole cylinder on its axis.
TEST(WrappedFaces, ThreeQuarterSide) {
  const double disc = kPi * 16;
  const auto whole = modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 4, 10).value();
  const auto quarter = transformed(test::box({0, 0, -1}, {10, 10, 11}), turn_about_z(0.5));
  const auto cut = boolean(whole, quarter, BooleanOp::Cut);
  ASSERT_TRUE(cut) << cut.error().message;
  const auto band = joined_sides(*cut, test::cylinder({0, 0, 0}, {0, 0, 1}, 4, 10));
  const auto& faces = test::solid(band).boundaries.front().faces;
  ASSERT_EQ(std::count_if(faces.begin(), faces.end(), cylinder_side), 1);
  const auto other = modeling::make_cylinder({0, 0, 5}, {0, 0, 1}, 4, 10).value();
  // The side is cut only where the other body has a face on its surface.
  const auto wider = modeling::make_cylinder({0, 0, 5}, {0, 0, 1}, 4.5, 10).value();
  const auto wrap = [&](const api::BodyHandle& with) {
    const auto& shells = test::solid(band).boundaries;
    const auto& others = test::solid(with).boundaries;
    return split_wrapped_sides(shells, others, boolean_scale(shells, others));
  };
  EXPECT_FALSE(wrap(wider));
  // A body without a cylinder or cone cuts nothing either.
  EXPECT_FALSE(wrap(test::box({-5, -5, 5}, {5, 5, 15})));
  const auto pieces = wrap(other);
  ASSERT_TRUE(pieces);
  const auto& cut_faces = pieces->boundaries.front().faces;
  EXPECT_EQ(std::count_if(cut_faces.begin(), cut_faces.end(), cylinder_side), 3);
  for (const double angle : {0.0, 0.3, 1.2}) {
    SCOPED_TRACE(testing::Message() << "turned " << angle);
    expect_volumes(band, transformed(other, turn_about_z(angle)),
                   {{BooleanOp::Union, disc * 15 - disc * 5 / 4}, {BooleanOp::Cut, disc * 5 * 3 / 4},
                    {BooleanOp::Intersect, disc * 5 * 3 / 4}});
  }
}

// The volume a hole of radius `hole` drilled through the axis of a body of
// revolution about z removes from its wall between radii r_in and r_out
// (r_in 0 for a solid cylinder): the hole's cross-section times the chord
// through the wall, 4 * integral over |y| < hole of sqrt(hole^2 - y^2) *
// (sqrt(r_out^2 - y^2) - sqrt(r_in^2 - y^2)), with y = hole * sin t.
double drilled_wall(double hole, double r_in, double r_out) {
  const int n = 4000;
  const auto f = [&](double t) {
    const double y = hole * std::sin(t);
    const double c = hole * std::cos(t);
    const double in = r_in > 0 ? std::sqrt(std::max(0.0, r_in * r_in - y * y)) : 0.0;
    return 4 * c * c * (std::sqrt(r_out * r_out - y * y) - in);
  };
  double sum = f(-kPi / 2) + f(kPi / 2);
  for (int k = 1; k < n; ++k) sum += f(-kPi / 2 + kPi * k / n) * (k % 2 ? 4 : 2);
  return sum * kPi / n / 3;
}

// Each operation of a and b against inclusion-exclusion from the volume of
// a, of b and of their common part.
void expect_shared(const api::BodyHandle& a, double va, const api::BodyHandle& b, double vb, double common) {
  expect_volumes(a, b,
                 {{BooleanOp::Union, va + vb - common}, {BooleanOp::Cut, va - common}, {BooleanOp::Intersect, common}});
}

// The sample cylinder (r 5, z 0 .. 12, two half sides) with a hole of radius
// 1: through it across the half sides' seams, through the middle of each
// half side (where an even cut would run), from the axis out through one
// seam, and across the seams below the other bodies. Against a cylinder on
// its surface from z 5 (turned, and the sample's own copy), half of it and
// a tube of the same radius.
TEST(WrappedFaces, DrilledHalfSidesOfAnImportedCylinder) {
  const double disc = kPi * 25;
  const auto a = imported("cylinder.step");
  struct Drill {
    const char* name;
    Vector3 along;
    double z;
    bool through;
  };
  const Drill drills[] = {{"across the seams", {1, 0, 0}, 8, true},
                          {"through the half sides", {0, 1, 0}, 8, true},
                          {"blind, out through a seam", {1, 0, 0}, 8, false},
                          {"below the other bodies", {1, 0, 0}, 2, true}};
  const auto up = modeling::make_cylinder({0, 0, 5}, {0, 0, 1}, 5, 12).value();
  const auto half = boolean(up, test::box({0, -6, 0}, {6, 6, 20}), BooleanOp::Intersect).value();
  const auto tube = boolean(up, modeling::make_cylinder({0, 0, 0}, {0, 0, 1}, 3, 20).value(), BooleanOp::Cut).value();
  for (const Drill& d : drills) {
    SCOPED_TRACE(d.name);
    const Point3 start = d.through ? Point3{0, 0, d.z} - d.along * 10 : Point3{0, 0, d.z};
    const auto drilled =
        boolean(a, modeling::make_cylinder(start, d.along, 1, d.through ? 20 : 10).value(), BooleanOp::Cut);
    ASSERT_TRUE(drilled) << drilled.error().message;
    // A blind hole takes half of what a hole through takes, all of it on +x.
    const double share = d.through ? 1.0 : 0.5;
    const bool inside = d.z > 6;
    const auto removed = [&](double r_in) { return inside ? drilled_wall(1, r_in, 5) * share : 0.0; };
    const double va = disc * 12 - drilled_wall(1, 0, 5) * share;
    ASSERT_NEAR(adapter::body_mass_properties(*drilled)->volume, va, kVolumeTolerance);
    const double common = disc * 7 - removed(0);
    expect_shared(*drilled, va, up, disc * 12, common);
    expect_shared(*drilled, va, transformed(up, turn_about_z(0.3)), disc * 12, common);
    expect_shared(*drilled, va, transformed(a, core::Matrix4::from_translation({0, 0, 5})), disc * 12, common);
    const double half_removed = d.through ? removed(0) / 2 : removed(0);
    expect_shared(*drilled, va, half, disc * 6, disc * 7 / 2 - half_removed);
    expect_shared(*drilled, va, tube, kPi * 16 * 12, kPi * 16 * 7 - removed(3));
  }
}

// A notch through the top circle and the seam of a half side, against a
// cylinder on its surface; a hole wider than a quarter turn through each
// half side, which no cut misses, against cylinders round it and across it.
TEST(WrappedFaces, NotchedAndWidelyHoledHalfSides) {
  const double disc = kPi * 25;
  const auto a = imported("cylinder.step");
  const auto up = modeling::make_cylinder({0, 0, 5}, {0, 0, 1}, 5, 12).value();
  const auto notched = boolean(a, test::box({3, -1, 10}, {6, 1, 13}), BooleanOp::Cut);
  ASSERT_TRUE(notched) << notched.error().message;
  // The box takes x from 3 to the side, |y| < 1, z 10 .. 12.
  const double notch = 2 * (std::sqrt(24.0) + 25 * std::asin(0.2) - 6);
  const double va = disc * 12 - notch;
  ASSERT_NEAR(adapter::body_mass_properties(*notched)->volume, va, kVolumeTolerance);
  expect_shared(*notched, va, up, disc * 12, disc * 7 - notch);

  // Radius 4 through y at z 6: each half side keeps less than a quarter turn
  // clear on either side of the hole, and is cut through it. Against a
  // cylinder on its surface from z 1 to 11, round the whole hole.
  const auto wide = boolean(a, modeling::make_cylinder({0, -10, 6}, {0, 1, 0}, 4, 20).value(), BooleanOp::Cut);
  ASSERT_TRUE(wide) << wide.error().message;
  const double wide_volume = disc * 12 - drilled_wall(4, 0, 5);
  ASSERT_NEAR(adapter::body_mass_properties(*wide)->volume, wide_volume, kVolumeTolerance);
  const auto around = modeling::make_cylinder({0, 0, 1}, {0, 0, 1}, 5, 10).value();
  expect_shared(*wide, wide_volume, around, disc * 10, wide_volume - disc * 2);
  // Against the cylinder from z 5, whose cap crosses the hole between the
  // hole loop's vertices. The part of the hole above z 5 takes,
  // at each height, the chord |x| < w = sqrt(16 - (z - 6)^2) of the disc
  // along y: 2 * (w * sqrt(25 - w^2) + 25 * asin(w / 5)), with z = 6 + 4 sin t.
  const auto slice = [](double t) {
    const double w = 4 * std::cos(t);
    return 2 * (w * std::sqrt(25 - w * w) + 25 * std::asin(w / 5)) * 4 * std::cos(t);
  };
  const int n = 4000;
  const double t0 = std::asin(-0.25);
  const double t1 = kPi / 2;
  double sum = slice(t0) + slice(t1);
  for (int k = 1; k < n; ++k) sum += slice(t0 + (t1 - t0) * k / n) * (k % 2 ? 4 : 2);
  const double wide_common = disc * 7 - sum * (t1 - t0) / n / 3;
  expect_shared(*wide, wide_volume, up, disc * 12, wide_common);
}

// The same on a cone: three quarters of a frustum, its side one face,
// against a frustum further along the same cone.
TEST(WrappedFaces, ThreeQuarterConeSide) {
  // Radius 6 at z 0 narrowing by 0.2 per unit of height.
  const auto whole = test::frustum(0, 6, 10, 4);
  const auto quarter = transformed(test::box({0, 0, -1}, {10, 10, 11}), turn_about_z(0.5));
  const auto cut = boolean(whole, quarter, BooleanOp::Cut);
  ASSERT_TRUE(cut) << cut.error().message;
  const Point3 top{4, 0, 10};
  const Point3 bottom{6, 0, 0};
  const geometry::Surface side = geometry::RevolutionSurface{
      geometry::RevolvedCurve{geometry::Curve{geometry::Line{top, bottom}}, geometry::Revolution{{0, 0, 0}, {0, 0, 1}}},
      core::Matrix4::identity(), true};
  const auto band = joined_sides(*cut, side);
  const auto& faces = test::solid(band).boundaries.front().faces;
  ASSERT_EQ(std::count_if(faces.begin(), faces.end(), cone_side), 1);
  const auto other = test::frustum(5, 5, 15, 3);
  const double a = test::frustum_volume(10, 6, 4) * 0.75;
  const double common = test::frustum_volume(5, 5, 4) * 0.75;
  const double b = test::frustum_volume(10, 5, 3);
  expect_volumes(band, other,
                 {{BooleanOp::Union, a + b - common}, {BooleanOp::Cut, a - common}, {BooleanOp::Intersect, common}});
  // A hole of radius 0.7 from the axis out through the side at z 2, below the
  // other frustum, where an even cut into three would run: the side is cut
  // along lines that miss it. Its length runs from the axis to the side,
  // whose radius is between 5.46 and 5.74 over the hole's heights.
  const double at = 0.5 + kPi;
  const auto drilled = boolean(
      band, modeling::make_cylinder({0, 0, 2}, {std::cos(at), std::sin(at), 0}, 0.7, 10).value(), BooleanOp::Cut);
  ASSERT_TRUE(drilled) << drilled.error().message;
  const double va = adapter::body_mass_properties(*drilled)->volume;
  EXPECT_GT(va, a - kPi * 0.49 * 5.74);
  EXPECT_LT(va, a - kPi * 0.49 * 5.4);
  expect_shared(*drilled, va, other, b, common);
}

}  // namespace
}  // namespace lv::boolean
