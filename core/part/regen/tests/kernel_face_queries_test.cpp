/*
 * Builds a box and a cylinder in a real kernel and checks that face style selectors pick the
 * intended faces through the kernel-backed queries.
 */
#include "core/part/regen/kernel_face_queries.hpp"

#include <gtest/gtest.h>

namespace lv::part {
namespace {

using Ids = std::vector<std::uint32_t>;

const interface::KernelObject kFaceKernel;

TEST(KernelFaceQueries, FaceStylesOnKernelBodies) {
  const std::vector<api::BodyHandle> bodies = {kFaceKernel.make_box({0, 0, 0}, {10, 20, 30}).value(),
                                               kFaceKernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 3.0, 10.0).value()};
  // Runs parallel to bodies: the id at an index names the body at that index, and the styles map
  // is keyed by these ids.
  const std::vector<std::string> ids = {"b0", "b1"};
  BodyStyles styles;
  styles["b0"] = BodyStyle{.faces = {FaceStyle{.faces = {.normal = SignedAxis::PlusZ}, .appearance = {.color = "red"}},
                                     FaceStyle{.faces = {.plane = BoundsSide::MinX}, .appearance = {}}}};
  // The selector combines two conditions, surface kind and radius, and the radius equals the 3.0
  // the cylinder was built with.
  styles["b1"] = BodyStyle{.faces = {FaceStyle{.faces = {.surface = SurfaceKind::Cylinder, .radius = Expr(3.0)},
                                               .appearance = {.opacity = 0.5}}}};
  const auto r = apply_body_styles(modeler_face_queries(kFaceKernel, bodies), std::nullopt, std::nullopt, styles, ids, {});
  // The streamed front() is evaluated only when the expectation fails, which means the list has an
  // entry.
  EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
  ASSERT_EQ(r.styles.size(), 2u);
  ASSERT_EQ(r.styles[0].face_appearances.size(), 2u);
  EXPECT_EQ(r.styles[0].face_appearances[0].faces.size(), 1u);
  EXPECT_EQ(r.styles[0].face_appearances[1].faces.size(), 1u);
  // The +Z selector and the min-X selector must resolve to different single faces; the counts
  // alone would also accept the same face twice.
  EXPECT_NE(r.styles[0].face_appearances[0].faces, r.styles[0].face_appearances[1].faces);
  ASSERT_EQ(r.styles[1].face_appearances.size(), 1u);
  EXPECT_FALSE(r.styles[1].face_appearances[0].faces.empty());  // the wall (one face, or two halves)
  EXPECT_EQ(r.styles[1].face_appearances[0].appearance.opacity, 0.5);
}

}  // namespace
}  // namespace lv::part
