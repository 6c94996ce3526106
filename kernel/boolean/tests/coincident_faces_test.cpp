#include "kernel/boolean/coincident_faces.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::boolean {
namespace {

FaceSignature signature(SignatureKind kind, std::array<double, 8> values) { return {kind, values}; }

// Two signatures name the same surface when every one of their measures
// agrees within the reach: the axis of a cylinder as a line (any point of
// it, either direction), the apex of a cone and the centre of a sphere or
// torus as points, each radius or slope.
TEST(SameSurface, WithinTheReachInEveryMeasure) {
  constexpr double e = 1e-3;
  const double tilt = 1e-8;  // beyond the axes' parallel test
  const FaceSignature cylinder = signature(SignatureKind::Cylinder, {1, 2, 3, 0, 0, 1, 4, 0});
  const FaceSignature cone = signature(SignatureKind::Cone, {1, 2, 3, 0, 0, 1, 0.5, 0});
  const FaceSignature sphere = signature(SignatureKind::Sphere, {1, 2, 3, 4, 0, 0, 0, 0});
  const FaceSignature torus = signature(SignatureKind::Torus, {1, 2, 3, 0, 0, 1, 5, 1});
  const struct {
    const char* name;
    FaceSignature a;
    FaceSignature b;
    bool same;
  } cases[] = {
      {"cylinder, itself", cylinder, cylinder, true},
      {"cylinder, another point of the axis", cylinder, signature(SignatureKind::Cylinder, {1, 2, -40, 0, 0, 1, 4, 0}), true},
      {"cylinder, the axis reversed", cylinder, signature(SignatureKind::Cylinder, {1, 2, 3, 0, 0, -1, 4, 0}), true},
      {"cylinder, the axis half the reach aside", cylinder,
       signature(SignatureKind::Cylinder, {1 + 0.5 * e, 2, 9, 0, 0, 1, 4, 0}), true},
      {"cylinder, the axis twice the reach aside", cylinder,
       signature(SignatureKind::Cylinder, {1, 2 + 2 * e, 3, 0, 0, 1, 4, 0}), false},
      {"cylinder, the radius twice the reach more", cylinder,
       signature(SignatureKind::Cylinder, {1, 2, 3, 0, 0, 1, 4 + 2 * e, 0}), false},
      {"cylinder, the axis tilted", cylinder,
       signature(SignatureKind::Cylinder, {1, 2, 3, tilt, 0, std::sqrt(1 - tilt * tilt), 4, 0}), false},
      {"cylinder against a cone of the same numbers", cylinder,
       signature(SignatureKind::Cone, {1, 2, 3, 0, 0, 1, 4, 0}), false},
      {"no kind", FaceSignature{}, FaceSignature{}, false},
      {"cone, itself", cone, cone, true},
      {"cone, the apex moved along the axis", cone, signature(SignatureKind::Cone, {1, 2, 3 + 2 * e, 0, 0, 1, 0.5, 0}), false},
      {"cone, the slope half the reach more", cone, signature(SignatureKind::Cone, {1, 2, 3, 0, 0, 1, 0.5 + 0.5 * e, 0}), true},
      {"cone, the axis tilted", cone, signature(SignatureKind::Cone, {1, 2, 3, tilt, 0, std::sqrt(1 - tilt * tilt), 0.5, 0}),
       false},
      {"sphere, the centre half the reach aside", sphere, signature(SignatureKind::Sphere, {1, 2, 3 + 0.5 * e, 4, 0, 0, 0, 0}),
       true},
      {"sphere, the radius twice the reach more", sphere, signature(SignatureKind::Sphere, {1, 2, 3, 4 + 2 * e, 0, 0, 0, 0}),
       false},
      {"torus, itself", torus, torus, true},
      {"torus, the minor radius twice the reach more", torus,
       signature(SignatureKind::Torus, {1, 2, 3, 0, 0, 1, 5, 1 + 2 * e}), false},
      {"torus, the major radius twice the reach more", torus,
       signature(SignatureKind::Torus, {1, 2, 3, 0, 0, 1, 5 + 2 * e, 1}), false},
      {"torus, the centre twice the reach aside", torus, signature(SignatureKind::Torus, {1 + 2 * e, 2, 3, 0, 0, 1, 5, 1}),
       false},
      {"torus, the axis tilted", torus, signature(SignatureKind::Torus, {1, 2, 3, tilt, 0, std::sqrt(1 - tilt * tilt), 5, 1}),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(same_surface(c.a, c.b, e), c.same);
    EXPECT_EQ(same_surface(c.b, c.a, e), c.same);
  }
}

}  // namespace
}  // namespace lv::boolean
