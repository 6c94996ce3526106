/*
 * Checks chord_through_point on a box of known widths and sort_by_distance on a list with NaN,
 * infinity, both zeros and ties. Random points inside the box must give its full extent along each
 * axis direction; points outside it and an empty model must give no chord. All expected values
 * follow directly from the inputs.
 */
#include "core/check/mesh_queries.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "core/check/tests/check_meshes.hpp"

namespace lv::check {
namespace {

using core::Point3;
using core::Vector3;

TEST(MeshQueries, ChordAcrossABox) {
  CheckBodyInput input;
  input.mesh = testing::box_mesh({-10, 0, 5}, {30, 30, 25}, 3);
  const CheckModel box = build_check_model(input);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.001, 0.999);
  const std::pair<Vector3, double> axes[] = {
      {{1, 0, 0}, 40}, {{-1, 0, 0}, 40}, {{0, 1, 0}, 30}, {{0, -1, 0}, 30}, {{0, 0, 1}, 20}, {{0, 0, -1}, 20}};
  for (int i = 0; i < 200; ++i) {
    // The shares stay within 0.001 to 0.999, so p lies strictly inside, at least 0.02 from each
    // face.
    const Point3 p{-10 + 40 * u(rng), 30 * u(rng), 5 + 20 * u(rng)};
    for (const auto& [dir, width] : axes) {
      const auto chord = chord_through_point(box, p, dir);
      ASSERT_TRUE(chord) << "seed 5, " << core::to_debug_string(p);
      EXPECT_NEAR(*chord, width, 1e-9);
    }
  }
  // The grid lines of the faces: rays through shared triangle edges.
  EXPECT_NEAR(*chord_through_point(box, {-10 + 40.0 / 3, 10, 15}, {0, 0, 1}), 20, 1e-12);
  // Outside, with the box on the +dir side only.
  EXPECT_FALSE(chord_through_point(box, {-20, 15, 15}, {1, 0, 0}));
  EXPECT_FALSE(chord_through_point(box, {-20, 15, 15}, {-1, 0, 0}));
  EXPECT_FALSE(chord_through_point(build_check_model({}), {0, 0, 0}, {1, 0, 0}));
}

TEST(MeshQueries, SortByDistance) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<std::pair<double, std::string>> pairs = {
      {2, "a"}, {nan, "b"}, {0.0, "c"}, {-0.0, "d"}, {2, "e"}, {inf, "f"}, {-1, "g"}, {2, "h"}};
  sort_by_distance(pairs);
  std::string order;
  for (const auto& [d, name] : pairs) order += name;
  // The zeros compare equal and keep their input order (c, d), as do the three 2s (a, e, h); NaN
  // goes last, even after infinity.
  EXPECT_EQ(order, "gdcaehfb");
}

}  // namespace
}  // namespace lv::check
