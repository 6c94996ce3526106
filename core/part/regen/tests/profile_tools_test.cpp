/*
 * Checks the helpers that turn sketch regions into solids by extruding or revolving them, and the
 * one that picks the single region of a section. ProfileKernel sits between the helpers and the
 * real kernel: it records what reaches the kernel, can refuse faces on demand, and forwards
 * everything else, so volumes and boxes are those of real bodies. The tests read its records to
 * see choices that the finished body does not show, such as a skipped transform, a clamped angle
 * or a second attempt.
 */
#include "core/part/regen/profile_tools.hpp"

#include <gtest/gtest.h>

#include <numbers>

#include "core/part/regen/tests/forwarding_kernel.hpp"
#include "core/part/regen/tests/regen_fixture.hpp"
#include "kernel/core/math_constants.hpp"

namespace lv::part {
namespace {

using testing::ForwardingKernel;
using testing::RegenFixture;
using testing::rect_region;
using lv::core::kPi;

// Records and optionally refuses kernel calls. The overrides are const, so the records have to be
// mutable. They add up over the life of the object, which is why tests index into them or compare
// with an earlier count.
class ProfileKernel : public ForwardingKernel {
 public:
  mutable int transforms = 0;
  mutable int faces = 0;
  mutable std::vector<double> angles;
  mutable std::vector<sections::ProfilePath> outers;
  mutable std::vector<sections::PlaneFrame> planes;
  // Profiles holding a cubic span fail, as an exact spline build may.
  bool refuse_cubics = false;
  // Tested before refuse_cubics, so with both set every profile fails with "bad loop" and its
  // hint.
  bool refuse_all_faces = false;

  std::expected<api::BodyHandle, api::KernelError> face_from_profile(
      const sections::PlaneFrame& plane, const sections::ProfilePath& outer,
      const std::vector<sections::ProfilePath>& holes) const override {
    // Recorded before any refusal, so failed attempts count too.
    ++faces;
    outers.push_back(outer);
    planes.push_back(plane);
    if (refuse_all_faces) return std::unexpected(api::KernelError::invalid("bad loop", "a hint"));
    if (refuse_cubics) {
      // Looks at the outer path alone. A Circle has no segments and passes.
      if (const auto* s = std::get_if<sections::profile::Segments>(&outer)) {
        for (const auto& seg : s->segments) {
          if (std::holds_alternative<sections::profile::Cubic>(seg)) {
            return std::unexpected(api::KernelError::invalid("spline face failed"));
          }
        }
      }
    }
    return ForwardingKernel::face_from_profile(plane, outer, holes);
  }
  std::expected<api::BodyHandle, api::KernelError> transform_body(const api::BodyHandle& body,
                                                                  const core::Matrix4& m) const override {
    ++transforms;
    return ForwardingKernel::transform_body(body, m);
  }
  std::expected<api::BodyHandle, api::KernelError> revolve(const api::BodyHandle& profile, core::Point3 p,
                                                           core::Vector3 d, double angle) const override {
    angles.push_back(angle);
    return ForwardingKernel::revolve(profile, p, d, angle);
  }
};

double volume(const interface::Modeler& k, const api::BodyHandle& b) { return k.body_mass_properties(b)->volume; }

TEST(ProfileTools, ExtrudeRegionsWithAndWithoutOffset) {
  ProfileKernel kernel;
  const std::vector<ProfileRegion> regions = {rect_region(0, 0, 20, 10), rect_region(30, 0, 40, 10)};
  const auto xy = base_plane_frame(BasePlane::XY);
  const auto plain = extrude_regions(kernel, xy, regions, {0, 0, 1}, 5.0, 0.0);
  ASSERT_TRUE(plain.has_value()) << plain.error();
  ASSERT_EQ(plain->size(), 2u);
  // 20 x 10 x 5 = 1000 and 10 x 10 x 5 = 500: one body per region, in the order of the regions.
  EXPECT_NEAR(volume(kernel, (*plain)[0]), 1000.0, 1e-9 * 1000);
  EXPECT_NEAR(volume(kernel, (*plain)[1]), 500.0, 1e-9 * 500);
  // An offset of 0 must not cost a transform. The offset of 2 below costs one for its single
  // region and shifts the z range from 0..5 to 2..7.
  EXPECT_EQ(kernel.transforms, 0);
  const auto lifted = extrude_regions(kernel, xy, {regions[0]}, {0, 0, 1}, 5.0, 2.0);
  ASSERT_TRUE(lifted.has_value());
  EXPECT_EQ(kernel.transforms, 1);
  const auto box = kernel.bounding_box((*lifted)[0]).value();
  EXPECT_NEAR(box.min.z, 2.0, 1e-9);
  EXPECT_NEAR(box.max.z, 7.0, 1e-9);
  // No regions is a success with an empty list, not an error.
  EXPECT_TRUE(extrude_regions(kernel, xy, {}, {0, 0, 1}, 5.0, 0.0)->empty());
  kernel.refuse_all_faces = true;
  // The kernel's hint is appended in parentheses to its message.
  EXPECT_EQ(extrude_regions(kernel, xy, regions, {0, 0, 1}, 5.0, 0.0).error(), "bad loop (a hint)");
}

TEST(ProfileTools, RevolveAnglesAreClampedToOneTurn) {
  ProfileKernel kernel;
  const auto xy = base_plane_frame(BasePlane::XY);
  const std::vector<ProfileRegion> regions = {rect_region(5, 0, 10, 4)};
  // The sign survives the clamp: 400 becomes 360, -500 becomes -360, and 90 passes unchanged. The
  // region starts at x = 5, clear of the Y axis it turns about.
  for (double angle : {400.0, -500.0, 90.0}) {
    const auto r = revolve_regions(kernel, xy, regions, {0, 0, 0}, {0, 1, 0}, angle);
    ASSERT_TRUE(r.has_value()) << r.error();
  }
  EXPECT_EQ(kernel.angles, (std::vector<double>{360.0, -360.0, 90.0}));
}

TEST(ProfileTools, HalfSectionLoopsAndFrames) {
  ProfileKernel kernel;
  // A 5 x 10 rectangle beside the axis: a cylinder r 5, h 10.
  const std::vector<core::Point2> open = {{0, 0}, {5, 0}, {5, 10}, {0, 10}};
  const auto cyl = revolve_half_section(kernel, open, {0, 0, 0}, {0, 0, 1});
  ASSERT_TRUE(cyl.has_value()) << cyl.error();
  // The area of 50 has its centroid 2.5 from the axis, so the volume is 2 pi x 2.5 x 50 = 250 pi.
  EXPECT_NEAR(volume(kernel, *cyl), 250.0 * kPi, 1e-12 * 250.0 * kPi);
  ASSERT_EQ(kernel.outers.size(), 1u);
  // Four open points give four segments, as the closing edge back to the first point is added.
  EXPECT_EQ(std::get<sections::profile::Segments>(kernel.outers[0]).segments.size(), 4u);
  EXPECT_EQ(kernel.planes[0].x_axis, (core::Vector3{1, 0, 0}));
  EXPECT_EQ(kernel.angles, std::vector<double>{360.0});

  std::vector<core::Point2> closed = open;
  // Repeating the first point must not add a fifth segment of zero length.
  closed.push_back({0, 0});
  ASSERT_TRUE(revolve_half_section(kernel, closed, {0, 0, 0}, {1, 0, 0}).has_value());
  EXPECT_EQ(std::get<sections::profile::Segments>(kernel.outers[1]).segments.size(), 4u);
  // The section's x is the radius and its y runs along the axis. For an axis along X the plane's y
  // axis is therefore X, and Y serves as the radial direction.
  EXPECT_EQ(kernel.planes[1].x_axis, (core::Vector3{0, 1, 0}));
  EXPECT_EQ(kernel.planes[1].y_axis, (core::Vector3{1, 0, 0}));

  kernel.refuse_all_faces = true;
  // The hint is left out here, unlike in extrude_regions.
  EXPECT_EQ(revolve_half_section(kernel, open, {0, 0, 0}, {0, 0, 1}).error(), "hole profile: bad loop");
  kernel.refuse_all_faces = false;
  // All points lie on one line and the last repeats, so the section has no area. The failure may
  // come from the face or from a later step, hence two accepted prefixes.
  const std::vector<core::Point2> flat = {{0, 0}, {5, 0}, {5, 0}};
  const auto degenerate = revolve_half_section(kernel, flat, {0, 0, 0}, {0, 0, 1});
  ASSERT_FALSE(degenerate.has_value());
  EXPECT_TRUE(degenerate.error().rfind("hole profile: ", 0) == 0 || degenerate.error().rfind("hole tool: ", 0) == 0)
      << degenerate.error();
}

TEST(ProfileTools, ExactRegionsFirstWithTheApproximationAsFallback) {
  // The exact form of a region holds a cubic span the kernel refuses.
  ProfileKernel kernel;
  kernel.refuse_cubics = true;
  RegenFixture f(kernel);
  // Copied into an object of its own so that exact_regions can be set on it.
  auto sketch = std::make_shared<SketchProfiles>(*testing::sketch_profiles({rect_region(0, 0, 20, 10)}));
  // The control points of the cubic all lie on x = 20, so it traces the same 20 x 10 rectangle
  // while still being a Cubic. The volume is 1000 for either form, and it is the note that shows
  // the fallback was used.
  ProfileRegion exact{{}, PathLoop{{0, 0}, {LineTo{{20, 0}}, CubicTo{{20, 3}, {20, 7}, {20, 10}}, LineTo{{0, 10}},
                                              LineTo{{0, 0}}}}};
  sketch->exact_regions = std::vector<ProfileRegion>{exact};
  const auto r = extrude_regions_exact_first(*f.state, *sketch, 0.0, {0, 0, 1}, 5.0);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_NEAR(volume(kernel, (*r)[0]), 1000.0, 1e-9 * 1000);
  EXPECT_EQ(f.state->feature_notes.snapshot(),
            std::vector<std::string>{
                "warning: exact spline profile failed (spline face failed); splines approximated by lines and arcs"});
  // Both failing: the approximation's text, no note.
  kernel.refuse_all_faces = true;
  (void)f.state->feature_notes.take();
  EXPECT_EQ(revolve_regions_exact_first(*f.state, *sketch, {0, 0, 0}, {0, 1, 0}, 90.0).error(), "bad loop (a hint)");
  // The warning of the first call was taken out before, so an empty list speaks for the failed
  // revolve alone.
  EXPECT_TRUE(f.state->feature_notes.snapshot().empty());
  // Without exact regions: built once.
  const int before = kernel.faces;
  EXPECT_FALSE(extrude_regions_exact_first(*f.state, *testing::sketch_profiles({rect_region(0, 0, 1, 1)}), 0.0,
                                           {0, 0, 1}, 1.0)
                   .has_value());
  // A refused face counts as well, so one more call means the same regions were not tried again.
  EXPECT_EQ(kernel.faces, before + 1);
  EXPECT_TRUE(f.state->feature_notes.snapshot().empty());
}

TEST(ProfileTools, SectionsNeedExactlyOneRegion) {
  const auto two = testing::sketch_profiles({rect_region(0, 0, 1, 1), rect_region(2, 0, 3, 1)});
  // The label passed in opens the message, and the count comes from the regions argument: the same
  // sketch with an empty list reports 0.
  EXPECT_EQ(section_region(*two, two->regions, "section sketch 's2'").error(),
            "section sketch 's2' must contain exactly one region (one outer profile), it has 2");
  EXPECT_EQ(section_region(*two, {}, "profile sketch 's3'").error(),
            "profile sketch 's3' must contain exactly one region (one outer profile), it has 0");
  const auto one = testing::sketch_profiles({testing::circle_region(1, 2, 3)}, base_plane_frame(BasePlane::YZ));
  const auto section = section_region(*one, one->regions, "x");
  ASSERT_TRUE(section.has_value());
  // The circle stays a Circle with its centre and radius and is not split into segments. The plane
  // is that of the sketch, here YZ with normal +X.
  EXPECT_EQ(section->outer, (sections::ProfilePath{sections::profile::Circle{{1, 2}, 3}}));
  EXPECT_EQ(section->plane.normal, (core::Vector3{1, 0, 0}));
}

}  // namespace
}  // namespace lv::part
