/*
 * Checks how an operation finds the body and faces it works on, and how a tool body is moved into
 * place. The tests fill a RegenFixture with bodies from the real kernel, then call the resolvers
 * on its state; bodies are named b0, b1 and so on in the order they are added. Small kernels
 * derived from ForwardingKernel change one behaviour, counting transforms or denying extensions,
 * and pass the rest on. Failures come back as error text for the user, so the wording is part of
 * what is tested.
 */
#include "core/part/regen/body_targets.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "core/part/regen/tests/regen_fixture.hpp"

namespace lv::part {
namespace {

using testing::ForwardingKernel;
using testing::RegenFixture;

// Has an empty mesh and a unit bounding box; the text "open mesh" is the reason that later shows
// up inside the refusal messages.
api::BodyHandle mesh_only_body() {
  return api::BodyHandle::make<api::MeshOnlyBody>(api::MeshBuffers{}, api::BoundingBox{{0, 0, 0}, {1, 1, 1}},
                                                  std::string("open mesh"));
}

class CountingKernel : public ForwardingKernel {
 public:
  // Mutable because transform_body is const, yet must count its calls.
  mutable std::atomic<int> transforms{0};
  std::expected<api::BodyHandle, api::KernelError> transform_body(const api::BodyHandle& body,
                                                                  const core::Matrix4& m) const override {
    ++transforms;
    return ForwardingKernel::transform_body(body, m);
  }
};

TEST(BodyTargets, TargetResolution) {
  const interface::KernelObject kernel;
  const auto exact = [&] { return kernel.make_box({0, 0, 0}, {1, 1, 1}).value(); };
  // Holds the bodies to add, the requested target (nullopt for the default) and either the
  // expected body index or the exact error text.
  struct Case {
    std::vector<api::BodyHandle> bodies;
    std::optional<std::string> target;
    std::expected<std::size_t, std::string> want;
  };
  // The default is the last exact body: two exact bodies give index 1, and exact followed by
  // mesh-only gives 0. A mesh-only body that is named outright is refused instead of skipped.
  const Case cases[] = {
      {{}, std::nullopt,
       std::unexpected("operation \"cut\" needs an existing body; create one first (operation \"new\")")},
      {{exact(), exact()}, "b7", std::unexpected("unknown target body 'b7' (bodies: b0, b1)")},
      {{}, "b7", std::unexpected("unknown target body 'b7' (bodies: none)")},
      {{exact(), exact()}, std::nullopt, 1u},
      {{exact(), exact()}, "b0", 0u},
      // The default skips a trailing mesh-only body.
      {{exact(), mesh_only_body()}, std::nullopt, 0u},
      {{mesh_only_body(), mesh_only_body()}, std::nullopt,
       std::unexpected("body b1 is mesh-only (could not be converted to an exact solid: open mesh); operation "
                       "\"cut\" needs an exact body")},
      {{exact(), mesh_only_body()}, "b1",
       std::unexpected("body b1 is mesh-only (could not be converted to an exact solid: open mesh); operation "
                       "\"cut\" needs an exact body")},
  };
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(k);
    // A fresh fixture per case makes the names start at b0 again.
    RegenFixture f(kernel);
    for (const auto& b : cases[k].bodies) f.add_body(b);
    // The label passed as the last argument is woven into the messages, so the same resolver can
    // speak for different operations.
    EXPECT_EQ(resolve_target_body(*f.state, cases[k].target, "operation \"cut\""), cases[k].want);
  }
  RegenFixture f(kernel);
  f.add_body(exact());
  f.add_body(exact());
  // Unlike resolve_target_body, a missing target here means all bodies, and an unknown name gives
  // an empty list instead of an error.
  EXPECT_EQ(target_body_handles(*f.state, std::nullopt).size(), 2u);
  ASSERT_EQ(target_body_handles(*f.state, "b1").size(), 1u);
  EXPECT_TRUE(target_body_handles(*f.state, "b1")[0].same_body(f.state->bodies[1].handle));
  EXPECT_TRUE(target_body_handles(*f.state, "b5").empty());
}

TEST(BodyTargets, OnlyANonIdentityTransformReachesTheKernel) {
  const CountingKernel kernel;
  RegenFixture f(kernel);
  const auto box = kernel.make_box({0, 0, 0}, {1, 1, 1}).value();
  // For the identity the input body itself comes back, so the counter must still be 0 afterwards.
  const auto same = transform_tool(*f.state, box, kIdentityTransform);
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->same_body(box));
  EXPECT_EQ(kernel.transforms.load(), 0);
  InstanceTransform shift = kIdentityTransform;
  // Element 3 of the flat matrix is the x translation, which is why the moved box's min.x goes
  // from 0 to 5.
  shift[3] = 5.0;
  const auto moved = transform_tool(*f.state, box, shift);
  ASSERT_TRUE(moved.has_value());
  EXPECT_EQ(kernel.transforms.load(), 1);
  EXPECT_NEAR(kernel.bounding_box(*moved)->min.x, 5.0, 1e-9);
  // An empty handle with a real shift makes the transform fail, and the failure must carry some
  // text.
  const auto failed = transform_tool(*f.state, api::BodyHandle{}, shift);
  ASSERT_FALSE(failed.has_value());
  EXPECT_FALSE(failed.error().empty());
}

TEST(BodyTargets, FacePicksAndSameSurfacePatches) {
  const interface::KernelObject kernel;
  RegenFixture f(kernel);
  f.add_body(kernel.make_box({0, 0, 0}, {10, 10, 10}).value());
  // A box's top face: picked alone, and its patch is itself.
  const auto top = resolve_body_faces(*f.state, FaceSelector{.normal = SignedAxis::PlusZ}, 0, "plane face");
  ASSERT_TRUE(top.has_value()) << top.error();
  ASSERT_EQ(top->ids.size(), 1u);
  // ids holds the picks, while faces holds the whole body's list, six for a box.
  EXPECT_EQ(top->faces.size(), 6u);
  // A filter on the normal needs no surface kinds, so none are fetched; growing a patch below does
  // need them and returns them.
  EXPECT_FALSE(top->classification.has_value());
  const auto patch = resolve_face_patches(*f.state, FaceSelector{.normal = SignedAxis::PlusZ}, 0);
  ASSERT_TRUE(patch.has_value()) << patch.error();
  EXPECT_EQ(patch->ids, top->ids);
  EXPECT_TRUE(patch->classification.has_value());

  const auto none = resolve_body_faces(*f.state, FaceSelector{.ids = std::vector<std::uint32_t>{99}}, 0, "plane face");
  ASSERT_FALSE(none.has_value());
  // The label given by the caller must open the message, whatever reason follows it.
  EXPECT_EQ(none.error().rfind("plane face: ", 0), 0u) << none.error();

  // A cylinder's wall picked by kind, grown over every piece of its surface.
  RegenFixture g(kernel);
  g.add_body(kernel.make_cylinder({0, 0, 0}, {0, 0, 1}, 5.0, 10.0).value());
  const auto wall = resolve_face_patches(*g.state, FaceSelector{.surface = SurfaceKind::Cylinder}, 0);
  ASSERT_TRUE(wall.has_value()) << wall.error();
  // Picks the wall pieces without growing them, as the reference for the grown results.
  const auto all_walls = resolve_body_faces(*g.state, FaceSelector{.surface = SurfaceKind::Cylinder}, 0, "faces");
  EXPECT_EQ(wall->ids, all_walls->ids);
  ASSERT_FALSE(wall->ids.empty());
  // The kernel may build the wall as one face or several, so growing from a single piece is
  // checked only when there are at least two.
  if (all_walls->ids.size() >= 2) {
    // One half picked by id grows to the other half.
    const auto half = resolve_face_patches(
        *g.state, FaceSelector{.ids = std::vector<std::uint32_t>{all_walls->ids.front()}}, 0);
    ASSERT_TRUE(half.has_value()) << half.error();
    EXPECT_EQ(half->ids, all_walls->ids);
  }
}

// Still builds and lists geometry through the forwarded calls, but reports that it has no
// extensions.
class PlainKernel : public ForwardingKernel {
 public:
  bool offers_extensions() const override { return false; }
};

TEST(BodyTargets, KernelsWithoutExtensions) {
  const PlainKernel kernel;
  RegenFixture f(kernel);
  f.add_body(kernel.make_box({0, 0, 0}, {10, 10, 10}).value());
  // Outline filters still work; classification filters cannot.
  EXPECT_EQ(resolve_body_faces(*f.state, FaceSelector{.normal = SignedAxis::PlusZ}, 0, "faces")->ids.size(), 1u);
  // Even the kind of a flat face counts as classification, so this is refused where the filter on
  // the normal just above succeeds.
  const auto kinds = resolve_body_faces(*f.state, FaceSelector{.surface = SurfaceKind::Plane}, 0, "faces");
  ASSERT_FALSE(kinds.has_value());
  EXPECT_EQ(kinds.error().rfind("faces: this geometry kernel cannot classify faces", 0), 0u) << kinds.error();
  // The selector is one that works in resolve_body_faces, so the refusal comes from patch growing
  // itself needing the extensions.
  EXPECT_EQ(resolve_face_patches(*f.state, FaceSelector{.normal = SignedAxis::PlusZ}, 0).error(),
            "this geometry kernel cannot edit faces directly");
}

}  // namespace
}  // namespace lv::part
