/*
 * Checks how regen_plane_feature turns a Plane description into a frame of origin, normal, u and
 * v, or into an error text. A plane can start from a base plane, an explicit origin and normal, a
 * reference to an earlier plane feature, or a face of a body, with an optional offset along the
 * normal. The tests put what the resolver reads into a RegenFixture state first: parameters, the
 * feature list with the current index, stored plane frames and bodies. Error texts are part of
 * what is tested, in full where they are fixed and by prefix where another component supplies the
 * rest.
 */
#include "core/part/regen/plane_resolution.hpp"

#include <gtest/gtest.h>

#include "core/part/regen/tests/regen_fixture.hpp"

namespace lv::part {
namespace {

using testing::RegenFixture;

using testing::feature;

// Directions come out of normalising and cross products, so they are compared within 1e-12. Most
// origins below are compared exactly instead.
void expect_vec(core::Vector3 got, core::Vector3 want) {
  EXPECT_NEAR(got.x, want.x, 1e-12);
  EXPECT_NEAR(got.y, want.y, 1e-12);
  EXPECT_NEAR(got.z, want.z, 1e-12);
}

TEST(PlaneResolution, StandardExplicitAndOffsetFrames) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel, ParameterScope{.values = {{"h", 5.0}}});
  const auto xz = regen_plane_feature(*f.state, Plane{.base = BasePlane::XZ});
  ASSERT_TRUE(xz.has_value());
  // The frame is right-handed: u x v = (1,0,0) x (0,0,1) = (0,-1,0), so the XZ plane faces -Y.
  expect_vec(xz->normal, {0, -1, 0});
  expect_vec(xz->u, {1, 0, 0});
  expect_vec(xz->v, {0, 0, 1});
  // The offset runs along the normal. XY faces +Z and h is 5, so "-h" puts the origin at z = -5.
  const auto down = regen_plane_feature(*f.state, Plane{.base = BasePlane::XY, .offset = Expr("-h")});
  ASSERT_TRUE(down.has_value());
  EXPECT_EQ(down->origin, (core::Point3{0, 0, -5}));
  // The normal is given with length 2 and must come back as a unit vector. Without an x_dir the
  // resolver picks u itself, here +Y.
  const auto side = regen_plane_feature(*f.state, Plane{.origin = ExprPoint3{1, 2, 3}, .normal = ExprPoint3{2, 0, 0}});
  ASSERT_TRUE(side.has_value());
  expect_vec(side->normal, {1, 0, 0});
  expect_vec(side->u, {0, 1, 0});
  expect_vec(side->v, {0, 0, 1});
  EXPECT_EQ(side->origin, (core::Point3{1, 2, 3}));

  struct Case {
    Plane plane;
    std::string error;
  };
  // The first row takes its text from check_plane_spec, so the two must agree. Texts ending in ":
  // " stop where the expression error begins. The x_dir {0, 0, 3} is parallel to the normal
  // despite its different length.
  const Case cases[] = {
      {Plane{}, check_plane_spec(Plane{}).value()},
      {Plane{.origin = ExprPoint3{0, 0, 0}, .normal = ExprPoint3{0, 0, 0}}, "plane normal must be non-zero"},
      {Plane{.origin = ExprPoint3{0, 0, 0}, .normal = ExprPoint3{0, 0, 1}, .x_dir = ExprPoint3{0, 0, 3}},
       "plane xDir must not be parallel to the normal"},
      {Plane{.base = BasePlane::XY, .offset = Expr("nope")}, "plane offset: "},
      {Plane{.base = BasePlane::XY, .offset = Expr(1e300)}, "plane offset 1e300 mm is outside the modelling range (coordinates from -1000000 to 1000000 mm)"},
      {Plane{.origin = ExprPoint3{0, "bad", 0}, .normal = ExprPoint3{0, 0, 1}}, "plane.origin[1]: "},
      {Plane{.origin = ExprPoint3{0, 0, 0}, .normal = ExprPoint3{0, 0, 1}, .x_dir = ExprPoint3{1, "bad", 0}},
       "plane.xDir[1]: "},
  };
  for (const auto& c : cases) {
    const auto r = regen_plane_feature(*f.state, c.plane);
    ASSERT_FALSE(r.has_value()) << c.error;
    EXPECT_EQ(r.error().substr(0, c.error.size()), c.error);
  }
}

TEST(PlaneResolution, References) {
  const interface::KernelObject kernel;
  // Order matters here, since a reference is judged by its index against feature_index.
  std::vector<Feature> features = {
      feature("p0", PlaneFeature{.base = BasePlane::XY}),
      feature("p1", PlaneFeature{.base = BasePlane::XY}),
      feature("p2", PlaneFeature{.base = BasePlane::XY}, true),
      feature("e3", Extrude{.sketch = "s"}),
      feature("p4", PlaneFeature{.base = BasePlane::YZ}, true),
      feature("p5", PlaneFeature{.base = BasePlane::YZ}),
  };
  RegenFixture f(kernel, {}, features);
  f.state->feature_index = 4;
  // The stored frame is YZ although p0 is declared as XY. The result (2, 0, 0) therefore shows
  // that the frame comes from plane_frames and is not rebuilt from the feature.
  f.state->plane_frames["p0"] = base_plane_frame(BasePlane::YZ);
  const auto found = regen_plane_feature(*f.state, Plane{.ref = "p0", .offset = 2.0});
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->origin, (core::Point3{2, 0, 0}));
  struct Case {
    const char* ref;
    const char* error;
  };
  // With feature_index 4, p4 at index 4 already counts as later, and that is reported although it
  // carries the same flag as p2. p1 is earlier and not suppressed but has no stored frame.
  const Case cases[] = {
      {"zz", "unknown plane id 'zz'"},
      {"e3", "feature 'e3' is a extrude, not a plane"},
      {"p1", "plane 'p1' is not available"},
      {"p2", "plane 'p2' is suppressed"},
      {"p4", "plane 'p4' comes after this feature; move it earlier"},
      {"p5", "plane 'p5' comes after this feature; move it earlier"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(regen_plane_feature(*f.state, Plane{.ref = c.ref}).error(), c.error);
  }
  // After the feature loop every plane counts as earlier.
  f.state->feature_index = features.size();
  // The index is now 6, so p5 at index 5 passes the order check and fails on its missing frame.
  EXPECT_EQ(regen_plane_feature(*f.state, Plane{.ref = "p5"}).error(), "plane 'p5' is not available");
}

TEST(PlaneResolution, FacePlanes) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  EXPECT_EQ(regen_plane_feature(*f.state, Plane{.face = FaceSelector{.normal = SignedAxis::PlusZ}}).error(),
            "a face plane needs an existing body; create one first (operation \"new\")");
  // A plate with a slot across its top: two coplanar top faces apart.
  const auto plate = kernel.make_box({0, 0, 0}, {30, 10, 10}).value();
  // The slot overshoots the plate in y and at the top, so the cut shares no face planes there. It
  // leaves a floor 5 thick, which keeps one body with tops at x 0 to 10 and 20 to 30.
  const auto slot = kernel.make_box({10, -1, 5}, {20, 11, 11}).value();
  f.add_body(kernel.boolean(plate, slot, lv::boolean::BooleanOp::Cut).value());
  f.add_body(kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 5.0, 10.0).value());

  const auto bottom = regen_plane_feature(
      *f.state, Plane{.face = FaceSelector{.normal = SignedAxis::MinusZ}, .body = "b0", .offset = 1.0});
  ASSERT_TRUE(bottom.has_value()) << bottom.error();
  expect_vec(bottom->normal, {0, 0, -1});
  // The offset follows the outward normal, so +1 on the bottom face gives z = -1. The origin keeps
  // x = 0 although the face spans 0 to 30, so it is not the face centre.
  EXPECT_NEAR(bottom->origin.z, -1.0, 1e-12);
  EXPECT_NEAR(bottom->origin.x, 0.0, 1e-12);

  const auto apart = regen_plane_feature(*f.state, Plane{.face = FaceSelector{.plane = BoundsSide::MaxZ}, .body = "b0"});
  ASSERT_FALSE(apart.has_value());
  // rfind with position 0 is a prefix test. The face ids inside the brackets are left open.
  EXPECT_EQ(apart.error().rfind("plane face: the selector matched 2 planar faces [", 0), 0u) << apart.error();
  EXPECT_NE(apart.error().find("that are not one connected planar region; a plane needs exactly one (add near: "
                               "[[x, y, z]])"),
            std::string::npos);

  const auto wall = regen_plane_feature(*f.state, Plane{.face = FaceSelector{.surface = SurfaceKind::Cylinder}});
  ASSERT_FALSE(wall.has_value());
  EXPECT_EQ(wall.error().rfind("plane face: the selected face [", 0), 0u) << wall.error();
  EXPECT_NE(wall.error().find("] is not planar"), std::string::npos);

  const auto none = regen_plane_feature(*f.state, Plane{.face = FaceSelector{.ids = std::vector<std::uint32_t>{77}}});
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().rfind("plane face: ", 0), 0u);
}

}  // namespace
}  // namespace lv::part
