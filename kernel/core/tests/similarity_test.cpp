#include "kernel/core/similarity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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

// Squared lengths held to the relative tolerance of s^2, against lengths
// held to max(s, 1) times it of s, both to 1e-12 with the last row exact:
// under a small scale the squared form has no floor of 1, and at a large one
// it allows about half the plain form's gap.
TEST(Similarity, SquaredLengthsAgainstPlain) {
  const SimilarityTolerances plain{.relative = 1e-12, .projective = 0.0};
  const SimilarityTolerances squared{.relative = 1e-12, .projective = 0.0, .lengths = SimilarityLengths::Squared};
  struct Case {
    const char* name;
    Matrix4 m;
    std::optional<double> plain, squared;
  };
  Matrix4 mirror = Matrix4::from_nonuniform_scale(-3, 3, 3);
  mirror.w = {1, 2, 3, 1};
  Matrix4 corner = Matrix4::identity();
  corner.w.w = 1.0 + 1e-15;
  Matrix4 sheared = Matrix4::from_scale(1e-3);
  sheared.y.x = 1e-16;  // dot 1e-19 against 1e-12 s^2 = 1e-18
  Matrix4 sheared_past = Matrix4::from_scale(1e-3);
  sheared_past.y.x = 1e-14;  // dot 1e-17
  const Case cases[] = {
      {"identity", Matrix4::identity(), 1.0, 1.0},
      {"mirror with scale", mirror, 3.0, 3.0},
      {"last row off by an ulp", corner, std::nullopt, std::nullopt},
      // 1e-16 apart at 1e-6: within the plain 1e-12, past the squared
      // 1e-24 (the squares 2e-22 apart).
      {"uneven at 1e-6", Matrix4::from_nonuniform_scale(1e-6, 1e-6 * (1 + 1e-10), 1e-6), std::sqrt(1e-6 * 1e-6),
       std::nullopt},
      // At 1e4, 4e-9 and 6e-9 apart: both within the plain 1e-8; the squares
      // 8e-5 and 1.2e-4 apart against 1e-4.
      {"uneven within at 1e4", Matrix4::from_nonuniform_scale(1e4, 1e4, 1e4 + 4e-9), 1e4, 1e4},
      {"uneven past at 1e4", Matrix4::from_nonuniform_scale(1e4, 1e4, 1e4 + 6e-9), 1e4, std::nullopt},
      {"sheared within s^2", sheared, 1e-3, 1e-3},
      {"sheared past s^2", sheared_past, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(similarity_scale(c.m, plain), c.plain);
    EXPECT_EQ(similarity_scale(c.m, squared), c.squared);
  }
  // A first column whose squared length is not finite is no similarity
  // (its other columns and products do not reach it).
  Matrix4 infinite = Matrix4::identity();
  infinite.x = {std::numeric_limits<double>::infinity(), 0, 0, 0};
  infinite.y = {1, 1, 0, 0};
  infinite.z = {1, 0, 1, 0};
  EXPECT_EQ(similarity_scale(infinite, squared), std::nullopt);
  Matrix4 holed = Matrix4::identity();
  holed.y.z = kNaN;
  EXPECT_EQ(similarity_scale(holed, squared), std::nullopt);
}

}  // namespace
}  // namespace lv::core
