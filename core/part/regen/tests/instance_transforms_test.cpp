/*
 * Checks the transforms that place pattern copies (translation and rotation series and their
 * products), their conversion to a kernel matrix, and the per-face distance query. Most checks
 * push a known point through a transform and compare coordinates, which pins the geometric
 * meaning. A few compare single matrix entries or whole transforms exactly. Only the last test
 * builds a kernel body.
 */
#include "core/part/regen/instance_transforms.hpp"

#include <gtest/gtest.h>

#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {
namespace {

void expect_point(core::Point3 got, core::Point3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

TEST(InstanceTransforms, LinearRangeTranslatesByIndexTimesSpacing) {
  // The last two arguments form a half-open index range: 1 and 2 are used, giving shifts of 10 and
  // 20. Index 0, the seed in place, is not asked for.
  const auto ts = linear_instance_transforms({1, 0, 0}, 10.0, 1, 3);
  ASSERT_EQ(ts.size(), 2u);
  expect_point(transform_instance_point(ts[0], {0, 0, 0}), {10, 0, 0});
  expect_point(transform_instance_point(ts[1], {1, 2, 3}), {21, 2, 3});
  EXPECT_TRUE(linear_instance_transforms({1, 0, 0}, 10.0, 1, 1).empty());
  EXPECT_TRUE(linear_instance_transforms({1, 0, 0}, 10.0, 3, 1).empty());
  EXPECT_EQ(translation_series({0, 0, 1}, 5.0, 1).size(), 0u);
}

TEST(InstanceTransforms, RotationAboutAnOffsetAxisKeepsTheAxisFixed) {
  const auto m = rotation_about_axis({10, 0, 0}, {0, 0, 1}, 90.0);
  expect_point(transform_instance_point(m, {20, 0, 0}), {10, 10, 0});
  expect_point(transform_instance_point(m, {10, 0, 5}), {10, 0, 5});
  // This rotation carries a translation of (10, -10, 0), so a zero at index 12 shows that the
  // numbers run row by row, with the bottom row last.
  EXPECT_EQ(m[12], 0.0);
  EXPECT_EQ(m[15], 1.0);
  // The series is the same rotation at i x step.
  const auto series = circular_instance_transforms({10, 0, 0}, {0, 0, 1}, 90.0, 1, 4);
  ASSERT_EQ(series.size(), 3u);
  // Exact equality, not a tolerance: the step at index 1 must yield the same numbers as a direct
  // call.
  EXPECT_EQ(series[0], m);
  expect_point(transform_instance_point(series[1], {20, 0, 0}), {0, 0, 0});
  expect_point(transform_instance_point(series[2], {20, 0, 0}), {10, -10, 0});
  // Right-handed about +X: +Y goes to +Z.
  expect_point(transform_instance_point(rotation_about_axis({0, 0, 0}, {1, 0, 0}, 90.0), {0, 1, 0}), {0, 0, 1});
}

TEST(InstanceTransforms, ProductAppliesTheRightFactorFirst) {
  const auto move = linear_instance_transforms({1, 0, 0}, 5.0, 1, 2)[0];
  const auto turn = rotation_about_axis({0, 0, 0}, {0, 0, 1}, 90.0);
  // turn x move: move (1,0,0) -> (6,0,0), then turn -> (0,6,0).
  expect_point(transform_instance_point(multiply_transforms(turn, move), {1, 0, 0}), {0, 6, 0});
  expect_point(transform_instance_point(multiply_transforms(move, turn), {1, 0, 0}), {5, 1, 0});
  EXPECT_EQ(multiply_transforms(kIdentityTransform, move), move);
  EXPECT_TRUE(is_identity_transform(kIdentityTransform));
  EXPECT_FALSE(is_identity_transform(move));
  // The kernel matrix holds the same numbers by row and column.
  const auto k = transform_matrix(move);
  // Row 0, column 3 holds the x shift, so a transposed copy would fail here.
  EXPECT_EQ(k(0, 3), 5.0);
  EXPECT_EQ(k(3, 3), 1.0);
  EXPECT_EQ(k(0, 0), 1.0);
}

TEST(InstanceTransforms, FaceDistancesOnlyThroughTheExtension) {
  const interface::KernelObject kernel;
  const auto box = kernel.make_box({0, 0, 0}, {10, 10, 10}).value();
  EXPECT_FALSE(face_distances_if_available(nullptr, box, {5, 5, 20}).has_value());
  // The top face at z = 10 is 10 away from the point; the side faces are about 11.18 away and the
  // bottom 20, so the minimum identifies the top.
  const auto d = face_distances_if_available(&kernel.extensions(), box, {5, 5, 20});
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->size(), 6u);
  EXPECT_NEAR(*std::min_element(d->begin(), d->end()), 10.0, 1e-9);
  // A failing query (no body) answers nothing as well.
  EXPECT_FALSE(face_distances_if_available(&kernel.extensions(), api::BodyHandle{}, {0, 0, 0}).has_value());
}

}  // namespace
}  // namespace lv::part
