#include <gtest/gtest.h>

#include <cmath>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/mass_properties.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/boolean/closed_faces.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/topology/body.hpp"

namespace lv::boolean {
namespace {

using lv::core::kPi;

topology::Shell whole_torus(double big, double small, bool orientation) {
  topology::Shell shell;
  shell.faces.push_back(
      topology::Face::try_new({}, geometry::ToroidalSurface{geometry::Torus{{0, 0, 0}, big, small}}, orientation)
          .value());
  return shell;
}

// The quarters make a closed valid solid of the ring's volume, with the
// face's orientation kept (a face turned inside out gives the negative
// volume); a shell without a whole torus face is left alone.
TEST(SplitEdgelessTori, SixteenQuartersOfTheRing) {
  for (const bool orientation : {true, false}) {
    SCOPED_TRACE(orientation);
    const topology::Shell shell = whole_torus(5, 2, orientation);
    const auto split = split_edgeless_tori({&shell, 1});
    ASSERT_TRUE(split);
    ASSERT_EQ(split->boundaries.size(), 1u);
    const auto& faces = split->boundaries[0].faces;
    ASSERT_EQ(faces.size(), 16u);
    for (const auto& f : faces) {
      EXPECT_EQ(f.orientation, orientation);
      ASSERT_EQ(f.boundaries.size(), 1u);
      EXPECT_EQ(f.boundaries[0].edges.size(), 4u);
    }
    const api::BodyHandle body = api::BodyHandle::make<topology::SolidBody>(*split);
    const auto props = adapter::body_mass_properties(body);
    ASSERT_TRUE(props);
    EXPECT_NEAR(props->volume, (orientation ? 1 : -1) * 2 * kPi * kPi * 5 * 4, 1e-9);
    if (orientation) { EXPECT_TRUE(adapter::check_solid_validity(*split).valid); }
  }
  const auto cube = modeling::make_box({0, 0, 0}, {1, 1, 1}).value();
  EXPECT_FALSE(split_edgeless_tori(test::solid(cube).boundaries));
}

}  // namespace
}  // namespace lv::boolean
