// Cylinder sides that wrap more than a quarter turn about their axis (the
// half sides an exchange file's seamed side is read as, a side of three
// quarters of a turn) against coaxial faces of the same radius: valid
// solids of the closed-form volumes.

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

// The frustum about the z axis from radius r0 at height z0 to r1 at z1, a
// trapezoid turned about the axis.
api::BodyHandle frustum(double z0, double r0, double z1, double r1) {
  namespace profile = sections::profile;
  const sections::PlaneFrame frame{{0, 0, z0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
  const auto face = modeling::face_from_profile(
                        frame,
                        profile::Segments{{0, 0},
                                          {profile::Line{{r0, 0}}, profile::Line{{r1, z1 - z0}},
                                           profile::Line{{0, z1 - z0}}, profile::Line{{0, 0}}}},
                        {})
                        .value();
  return modeling::revolve(face, {0, 0, z0}, {0, 0, 1}, 360).value();
}

double frustum_volume(double h, double r0, double r1) { return kPi * h / 3 * (r0 * r0 + r0 * r1 + r1 * r1); }

// The same on a cone: three quarters of a frustum, its side one face,
// against a frustum further along the same cone.
TEST(WrappedFaces, ThreeQuarterConeSide) {
  // Radius 6 at z 0 narrowing by 0.2 per unit of height.
  const auto whole = frustum(0, 6, 10, 4);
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
  const auto other = frustum(5, 5, 15, 3);
  const double a = frustum_volume(10, 6, 4) * 0.75;
  const double common = frustum_volume(5, 5, 4) * 0.75;
  const double b = frustum_volume(10, 5, 3);
  expect_volumes(band, other,
                 {{BooleanOp::Union, a + b - common}, {BooleanOp::Cut, a - common}, {BooleanOp::Intersect, common}});
}

}  // namespace
}  // namespace lv::boolean
