#include "kernel/core/similarity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "kernel/core/math_constants.hpp"

namespace lv::core {
namespace {

// The verdicts under the two ways the test is asked for: the last row not
// looked at (relative 1e-9 alone) and looked at to 1e-6. Where the
// placement is a similarity, its scale is the first column's length.
TEST(Similarity, VerdictsUnderBothTolerances) {
  const SimilarityTolerances linear{.relative = 1e-9};
  const SimilarityTolerances affine{.relative = 1e-9, .projective = 1e-6};
  struct Case {
    const char* name;
    Matrix4 m;
    std::optional<double> linear, affine;  // the scale answered, or none
  };
  Matrix4 mirror = Matrix4::from_nonuniform_scale(2, 2, -2);
  mirror.w = {5, -7, 9, 1};
  Matrix4 turned = Matrix4::from_matrix3(rotation(normalize(Vector3{1, 2, 3}), 0.7));
  for (Vector4* c : {&turned.x, &turned.y, &turned.z}) *c = *c * 1e4;
  Matrix4 projective = Matrix4::identity();
  projective.x.w = 1e-5;
  Matrix4 nearly_affine = Matrix4::identity();
  nearly_affine.w.w = 1.0 + 5e-7;
  Matrix4 sheared = Matrix4::identity();
  sheared.y.x = 1e-3;
  Matrix4 barely_sheared = Matrix4::from_scale(1e3);
  barely_sheared.y.x = 1e-4;  // dot 1e-1 against 1e-9 s^2 = 1e-3
  Matrix4 sheared_within = Matrix4::from_scale(1e3);
  sheared_within.y.x = 1e-7;  // dot 1e-4
  Matrix4 holed = Matrix4::identity();
  holed.z.y = kNaN;
  Matrix4 holed_first = Matrix4::identity();
  holed_first.x.x = kNaN;
  const double turned_scale = magnitude(turned.x.truncate());
  const Case cases[] = {
      {"identity", Matrix4::identity(), 1.0, 1.0},
      {"mirror with scale", mirror, 2.0, 2.0},
      {"turned, large", turned, turned_scale, turned_scale},
      // Lengths agree to max(s, 1) 1e-9: within at 1e4 (5e-6 apart), not at 1.
      {"uneven within at 1e4", Matrix4::from_nonuniform_scale(1e4, 1e4 + 5e-6, 1e4), 1e4, 1e4},
      {"uneven at 1", Matrix4::from_nonuniform_scale(1, 1 + 5e-9, 1), std::nullopt, std::nullopt},
      {"small uniform", Matrix4::from_scale(1e-6), std::sqrt(1e-6 * 1e-6), std::sqrt(1e-6 * 1e-6)},
      {"non-uniform", Matrix4::from_nonuniform_scale(1, 2, 1), std::nullopt, std::nullopt},
      {"projective row", projective, 1.0, std::nullopt},
      {"corner within 1e-6", nearly_affine, 1.0, 1.0},
      {"sheared", sheared, std::nullopt, std::nullopt},
      {"sheared against s^2", barely_sheared, std::nullopt, std::nullopt},
      {"sheared within s^2", sheared_within, 1e3, 1e3},
      {"zero", Matrix4::zero(), std::nullopt, std::nullopt},
      {"not a number", holed, std::nullopt, std::nullopt},
      {"first column not a number", holed_first, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(similarity_scale(c.m, linear), c.linear);
    EXPECT_EQ(similarity_scale(c.m, affine), c.affine);
  }
}

}  // namespace
}  // namespace lv::core
