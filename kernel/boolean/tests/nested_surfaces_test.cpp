// The gap between curved faces of two solids that lie nearly on one
// surface: concentric spheres and coaxial cylinders whose radii differ by a
// hair, centres and axes a hair apart or turned a hair, against the same
// surface, surfaces farther apart than asked and faces that cross or lie
// apart.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/boolean/coincident_faces.hpp"
#include "kernel/boolean/driver_utilities.hpp"
#include "kernel/boolean/face_triangles.hpp"
#include "kernel/boolean/nested_surfaces.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::boolean {
namespace {

using core::Point3;
using core::Vector3;

struct Measured {
  std::vector<FaceTriangles> faces;
  std::vector<FaceSignature> signatures;
};

Measured measured(const api::BodyHandle& body, double scale) {
  Measured m{boolean::face_triangles(test::solid(body).boundaries, tessellation_tolerance(scale)), {}};
  for (const FaceTriangles& f : m.faces) m.signatures.push_back(face_signature(f.face, scale));
  return m;
}

TEST(NestedSurfaceGap, SpheresAndCylindersAHairOffOneSurface) {
  const auto ball = [](Point3 c, double r) { return modeling::make_sphere(c, r).value(); };
  const auto rod = [](Point3 p, Vector3 axis, double r) { return modeling::make_cylinder(p, axis, r, 10).value(); };
  const Vector3 z{0, 0, 1};
  constexpr double kBelow = 0.2;
  const struct {
    const char* name;
    api::BodyHandle a;
    api::BodyHandle b;
    std::optional<double> gap;
  } cases[] = {
      {"concentric spheres", ball({0, 0, 0}, 6), ball({0, 0, 0}, 6.05), 0.05},
      {"spheres of one radius a hair apart", ball({0, 0, 0}, 6), ball({0.006, 0, 0.008}, 6), 0.01},
      {"the same sphere", ball({0, 0, 0}, 6), ball({0, 0, 0}, 6), std::nullopt},
      {"concentric spheres farther apart than asked", ball({0, 0, 0}, 6), ball({0, 0, 0}, 6.5), std::nullopt},
      {"spheres apart", ball({0, 0, 0}, 6), ball({20, 0, 0}, 6.01), std::nullopt},
      {"spheres crossing", ball({0, 0, 0}, 6), ball({3, 0, 0}, 6), std::nullopt},
      {"coaxial cylinders", rod({0, 0, 0}, z, 3), rod({0, 0, 2}, z, 3.001), 1e-3},
      {"cylinders whose axes lie a hair apart", rod({0, 0, 0}, z, 3), rod({0.03, 0.04, 0}, z, 3), 0.05},
      // Their axes cross at (0, 0, 5): 5e-7 apart at the ends, closer than
      // the same-surface tolerance, and still no one surface.
      {"cylinders turned a hair about a line across their middle", rod({0, 0, 0}, z, 3),
       modeling::transform_body(rod({0, 0, 0}, z, 3), modeling::rotation_about_axis({0, 0, 5}, {1, 0, 0}, 1e-7))
           .value(),
       5e-7},
      {"cylinders tilted across each other", rod({0, 0, 0}, z, 3), rod({0, 0, 0}, core::normalize(Vector3{0, 1, 3}), 3),
       std::nullopt},
      {"a sphere and a cylinder", ball({0, 0, 5}, 3), rod({0, 0, 0}, z, 3.01), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double scale = boolean_scale(test::solid(c.a).boundaries, test::solid(c.b).boundaries);
    const Measured a = measured(c.a, scale);
    const Measured b = measured(c.b, scale);
    const auto gap = nested_surface_gap(a.faces, a.signatures, b.faces, b.signatures, 1e-7 * scale, kBelow);
    ASSERT_EQ(gap.has_value(), c.gap.has_value()) << (gap ? *gap : 0.0);
    if (gap) {
      EXPECT_NEAR(*gap, *c.gap, 1e-9);
    }
    // Either way round.
    EXPECT_EQ(nested_surface_gap(b.faces, b.signatures, a.faces, a.signatures, 1e-7 * scale, kBelow), gap);
  }
}

}  // namespace
}  // namespace lv::boolean
