/*
 * Checks the factorisation of a 3x3 matrix into orthonormal * scale * shear, multiplied in that
 * order. Matrices with known factors are compared factor by factor, a general one by its product
 * and the properties of its factors. Matrices with dependent columns must give no result, whereas
 * NaN input still gives one.
 */
#include "kernel/geometry/gram_schmidt.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace lv::geometry {
namespace {

using core::Matrix3;
using core::Vector3;

// The tolerance is absolute for each entry. A NaN entry fails, as it is near nothing.
void expect_matrix_near(const Matrix3& a, const Matrix3& b, double tol) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "row " << i << " col " << j;
}

TEST(Matrix3GramSchmidt, Factorisations) {
  struct Case {
    const char* name;
    Matrix3 m;
    Matrix3 q;
    Matrix3 d;
    Matrix3 u;
  };
  // The axis has length 3, hence the normalize. A rotation is already orthonormal, so it comes
  // back whole as the first factor.
  const Matrix3 r = core::rotation(core::normalize(Vector3{1, -2, 2}), 1.1);
  Matrix3 shear_u = Matrix3::identity();
  shear_u(0, 1) = 1.0;
  // Matrix3 braces list columns: the shear row's second column is (1, 1, 0), which puts its
  // off-diagonal 1 at (0, 1), as in shear_u.
  const Case cases[] = {
      {"identity", Matrix3::identity(), Matrix3::identity(), Matrix3::identity(), Matrix3::identity()},
      {"diagonal", Matrix3::from_diagonal(2, 3, 4), Matrix3::identity(), Matrix3::from_diagonal(2, 3, 4),
       Matrix3::identity()},
      {"rotation", r, r, Matrix3::identity(), Matrix3::identity()},
      {"shear", Matrix3{{1, 0, 0}, {1, 1, 0}, {0, 0, 1}}, Matrix3::identity(), Matrix3::identity(), shear_u},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = matrix3_gram_schmidt(c.m);
    ASSERT_TRUE(f.has_value());
    expect_matrix_near(f->orthonormal, c.q, 1e-15);
    expect_matrix_near(f->scale, c.d, 1e-15);
    expect_matrix_near(f->shear, c.u, 1e-15);
  }
}

TEST(Matrix3GramSchmidt, GeneralMatrixReconstructs) {
  // The first two columns are (2, 1, 0) and (1, 3, 1): their dot product is 2 + 3 + 0 = 5 and the
  // first has squared length 5, so the shear entry is 1.
  const Matrix3 m{{2, 1, 0}, {1, 3, 1}, {-1, 0.5, 4}};
  const auto f = matrix3_gram_schmidt(m);
  ASSERT_TRUE(f.has_value());
  expect_matrix_near(f->orthonormal * f->scale * f->shear, m, 1e-14);
  expect_matrix_near(core::transpose(f->orthonormal) * f->orthonormal, Matrix3::identity(), 1e-15);
  // U(0,1) = f = (c0 . c1) / |c0|^2.
  EXPECT_DOUBLE_EQ(f->shear(0, 1), 5.0 / 5.0);
  // The product alone would not fix the signs: negating a column of the orthonormal factor and its
  // scale leaves it unchanged.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_GT(f->scale(k, k), 0.0);
}

TEST(Matrix3GramSchmidt, DegenerateAndNaN) {
  // Dependence shows at a different column in each case: the second is twice the first, the third
  // is zero, the third is the sum of the others.
  EXPECT_FALSE(matrix3_gram_schmidt(Matrix3{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}).has_value());
  EXPECT_FALSE(matrix3_gram_schmidt(Matrix3{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}).has_value());
  EXPECT_FALSE(matrix3_gram_schmidt(Matrix3{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}}).has_value());
  // NaN passes the "k <= 0" tests: the result exists and carries NaN.
  const auto f = matrix3_gram_schmidt(Matrix3{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}});
  ASSERT_TRUE(f.has_value());
  EXPECT_TRUE(std::isnan(f->scale(0, 0)));
}

}  // namespace
}  // namespace lv::geometry
