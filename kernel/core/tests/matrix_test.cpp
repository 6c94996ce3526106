/*
 * Checks matrix products, point and vector transforms, inverses, rotations and column
 * decomposition. Exact equality is demanded where the inputs are small whole numbers or the result
 * must be exact, and a tolerance close to double rounding elsewhere. Inverse and decomposition
 * return an optional, so the tests assert that it has a value before dereferencing it. The random
 * test builds its generator from a fixed seed and prints seed and round on failure, so a failing
 * matrix can be reproduced.
 */
#include "kernel/core/matrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace lv::core {
namespace {

// The tolerance is absolute per entry, so it suits entries of order one. EXPECT rather than ASSERT
// lets one run report every differing entry.
void expect_matrix_near(const Matrix3& a, const Matrix3& b, double tol) {
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "row " << i << " col " << j;
}
void expect_matrix_near(const Matrix4& a, const Matrix4& b, double tol) {
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << "row " << i << " col " << j;
}

TEST(Matrix, ColumnMajorLayoutAndProductOrder) {
  // Element (row i, column j) is component i of column j.
  const Matrix4 t = Matrix4::from_translation({10, 20, 30});
  // The translation sits in the last column, so (0, 3) holds 10 while the mirrored (3, 0) stays 0;
  // swapped indices would fail here.
  EXPECT_EQ(t(0, 3), 10.0);
  EXPECT_EQ(t(3, 3), 1.0);
  EXPECT_EQ(t(3, 0), 0.0);
  // a*b applies b first: scaling then translating.
  const Matrix4 s = Matrix4::from_scale(2.0);
  // Scaling first gives 1*2+10 = 12 in x; the reversed product below gives (1+10)*2 = 22.
  EXPECT_EQ(transform_point(t * s, Point3{1, 1, 1}), (Point3{12, 22, 32}));
  EXPECT_EQ(transform_point(s * t, Point3{1, 1, 1}), (Point3{22, 42, 62}));
  // Column j of a*b is a applied to column j of b.
  const Matrix3 a{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
  const Matrix3 b{{1, 0, 1}, {0, 2, 0}, {1, 1, 1}};
  const Matrix3 ab = a * b;
  for (std::size_t j = 0; j < 3; ++j) EXPECT_EQ(ab.col(j), a * b.col(j));
  EXPECT_EQ(transpose(a)(0, 1), a(1, 0));
  EXPECT_DOUBLE_EQ(determinant(a), -3.0);
  // Indices start at 0, so 3 is the first invalid column of a Matrix3 and 4 the first of a
  // Matrix4.
  EXPECT_THROW((void)a.col(3), KernelFault);
  EXPECT_THROW((void)t(0, 4), KernelFault);
}

TEST(Matrix, PointsAreTranslatedVectorsAreNot) {
  const Matrix4 t = Matrix4::from_translation({1, -2, 3});
  EXPECT_EQ(transform_point(t, Point3{1, 1, 1}), (Point3{2, -1, 4}));
  EXPECT_EQ(transform_vector(t, Vector3{1, 1, 1}), (Vector3{1, 1, 1}));
  // A projective bottom row that maps the point to w = 2 halves the result.
  Matrix4 p = Matrix4::identity();
  // This is element (3, 3), the fourth component of the fourth column. Points are divided by the
  // resulting w, vectors are not, so the vector below comes back unchanged.
  p.w.w = 2.0;
  EXPECT_EQ(transform_point(p, Point3{2, 4, 6}), (Point3{1, 2, 3}));
  EXPECT_EQ(transform_vector(p, Vector3{2, 4, 6}), (Vector3{2, 4, 6}));
}

TEST(Matrix, InverseIsNoneOnlyForAnExactlyZeroDeterminant) {
  struct Case {
    const char* name;
    Matrix4 m;
  };
  // The entries are small whole numbers, so the determinants cancel to zero without rounding
  // residue. Negative zero also compares equal to 0.0 and must count as singular.
  const Case singular[] = {
      {"zero column", {{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}},
      {"zero scale", Matrix4::from_nonuniform_scale(1, 0, 1)},
      {"equal columns", {{1, 2, 3, 0}, {1, 2, 3, 0}, {4, 5, 7, 0}, {0, 0, 0, 1}}},
      {"negative zero determinant", Matrix4::from_nonuniform_scale(-1, 0, 1)},
  };
  for (const auto& c : singular) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(inverse(c.m).has_value());
  }
  // Deliberately no tolerance: a determinant of 1e-300 still inverts.
  const Matrix4 tiny = Matrix4::from_nonuniform_scale(1e-100, 1e-100, 1e-100);
  // The product of the three scales, about 1e-300, is still a normal double. Scales of 1e-110
  // would underflow to zero and make the inverse none.
  ASSERT_NE(determinant(tiny), 0.0);
  const auto inv = inverse(tiny);
  ASSERT_TRUE(inv.has_value());
  EXPECT_DOUBLE_EQ(inv->x.x, 1e100);
  // NaN does not compare equal to zero: the inverse exists and is all NaN.
  Matrix4 with_nan = Matrix4::identity();
  with_nan.y.z = NAN;
  const auto nan_inv = inverse(with_nan);
  ASSERT_TRUE(nan_inv.has_value());
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 4; ++j) EXPECT_TRUE(std::isnan((*nan_inv)(i, j)));
  EXPECT_FALSE(inverse(Matrix3{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}).has_value());
}

TEST(Matrix, InverseOfRandomWellConditionedMatrices) {
  const unsigned seed = 20261216;
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(testing::Message() << "seed " << seed << " round " << round);
    // Adding noise of magnitude at most 1 to a diagonal of 4 keeps diagonal entries at 3 or more,
    // which holds the matrices away from singular and justifies the tight tolerance.
    Matrix4 m = Matrix4::identity() * 4.0;
    for (std::size_t i = 0; i < 4; ++i)
      for (std::size_t j = 0; j < 4; ++j) m(i, j) += dist(rng);
    const auto inv = inverse(m);
    ASSERT_TRUE(inv.has_value());
    expect_matrix_near(m * *inv, Matrix4::identity(), 1e-14);
    expect_matrix_near(*inv * m, Matrix4::identity(), 1e-14);
    Matrix3 m3 = m.linear_part();
    const auto inv3 = inverse(m3);
    ASSERT_TRUE(inv3.has_value());
    expect_matrix_near(m3 * *inv3, Matrix3::identity(), 1e-14);
  }
}

TEST(Matrix, AxisRotationIsRightHanded) {
  const double quarter = std::numbers::pi / 2;
  const Vector3 y = rotation(Vector3::unit_z(), quarter) * Vector3::unit_x();
  // The double nearest pi/2 is not exactly pi/2, so its cosine is about 6e-17 instead of 0.
  EXPECT_NEAR(y.x, 0.0, 1e-16);
  EXPECT_DOUBLE_EQ(y.y, 1.0);
  EXPECT_EQ(y.z, 0.0);
  const Vector3 z = rotation(Vector3::unit_x(), quarter) * Vector3::unit_y();
  EXPECT_NEAR(magnitude(z - Vector3::unit_z()), 0.0, 1e-15);
  const Vector3 axis = normalize(Vector3{1, 2, 3});
  // Sine and cosine of 0 are exactly 0 and 1, so the identity must come out exactly even though
  // the normalized axis is rounded.
  EXPECT_EQ(rotation(axis, 0.0), Matrix3::identity());
  for (const double theta : {0.3, -1.2, 2.9}) {
    SCOPED_TRACE(theta);
    expect_matrix_near(rotation(axis, theta) * rotation(axis, -theta), Matrix3::identity(), 1e-15);
    // The axis is a fixed direction and lengths are kept.
    EXPECT_NEAR(magnitude(rotation(axis, theta) * axis - axis), 0.0, 1e-15);
    // A determinant of +1 rules out a reflection, which would also keep lengths.
    EXPECT_NEAR(determinant(rotation(axis, theta)), 1.0, 1e-15);
  }
}

TEST(Matrix, RotationAngleDerivativeMatchesCentralDifference) {
  const Vector3 axis = normalize(Vector3{-2, 1, 0.5});
  // The step balances two errors: truncation grows with h*h (about 1e-11 here) and rounding with
  // 1e-16/h (also about 1e-11). Both stay well below the 1e-9 tolerance; a much smaller or larger
  // step would not.
  const double h = 1e-5;
  for (const double theta : {0.0, 0.7, 2.5, -3.0}) {
    SCOPED_TRACE(theta);
    const Matrix3 numeric = (rotation(axis, theta + h) - rotation(axis, theta - h)) * (1.0 / (2 * h));
    expect_matrix_near(rotation_angle_derivative(axis, theta), numeric, 1e-9);
  }
}

TEST(Matrix, ColumnDecomposition) {
  const auto diag = column_decomposition(Matrix3::from_diagonal(2, 2, 3));
  ASSERT_TRUE(diag.has_value());
  EXPECT_EQ(diag->orthonormal, Matrix3::identity());
  EXPECT_EQ(diag->scale, Matrix3::from_diagonal(2, 2, 3));
  EXPECT_EQ(diag->shear, Matrix3::identity());

  // A rotation times a uniform scale: the scales are all s.
  const Matrix3 rs = rotation(normalize(Vector3{1, 1, 0}), 0.8) * 2.5;
  const auto d = column_decomposition(rs);
  ASSERT_TRUE(d.has_value());
  expect_matrix_near(d->scale, Matrix3::from_diagonal(2.5, 2.5, 2.5), 1e-14);
  expect_matrix_near(d->orthonormal * d->scale * d->shear, rs, 1e-14);

  // A general matrix reconstructs and has an orthonormal factor.
  const Matrix4 m{{1, 2, 0, 0}, {3, -1, 2, 0}, {0, 1, 1, 0}, {4, 5, 6, 2}};
  const auto d4 = column_decomposition(m);
  ASSERT_TRUE(d4.has_value());
  expect_matrix_near(d4->orthonormal * d4->scale * d4->shear, m, 1e-14);
  expect_matrix_near(transpose(d4->orthonormal) * d4->orthonormal, Matrix4::identity(), 1e-14);
  // Visits only entries below the diagonal: shear must be upper triangular with exact zeros there,
  // not merely small values.
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(d4->shear(i, j), 0.0);

  // Only an exactly zero remainder fails; nearly dependent columns decompose.
  EXPECT_FALSE(column_decomposition(Matrix3{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}).has_value());
  EXPECT_FALSE(column_decomposition(Matrix3{{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}).has_value());
  // Removing the first column from the second leaves (0, 1e-9, 0), whose squared length 1e-18 is
  // still greater than 0. In the case two lines up the second column is twice the first and
  // nothing remains.
  EXPECT_TRUE(column_decomposition(Matrix3{{1, 0, 0}, {1, 1e-9, 0}, {0, 0, 1}}).has_value());
  EXPECT_FALSE(column_decomposition(Matrix4::from_nonuniform_scale(1, 1, 0)).has_value());
  // A NaN squared length is "not greater than 0".
  EXPECT_FALSE(column_decomposition(Matrix3{{NAN, 0, 0}, {0, 1, 0}, {0, 0, 1}}).has_value());
}

}  // namespace
}  // namespace lv::core
