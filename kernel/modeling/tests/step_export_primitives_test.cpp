// STEP export of the construction primitives and their moved and mirrored
// copies: every file numbers its entities #1, #2, ... in file order, defines
// every entity it refers to and holds only ISO 10303-21 numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/adapter/step_export.hpp"
#include "kernel/io/tests/step_scan.hpp"
#include "kernel/modeling/extrude.hpp"
#include "kernel/modeling/primitives.hpp"
#include "kernel/modeling/profile_face.hpp"
#include "kernel/modeling/revolve.hpp"
#include "kernel/modeling/transform_body.hpp"

namespace lv::modeling {
namespace {

struct Named {
  std::string name;
  api::BodyHandle body;
};

// The second axis is z, so a profile's first coordinate is the radius and its second the height
// when it is revolved about z. The last vector is the cross product of the first two.
const PlaneFrame kXz{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}};
const PlaneFrame kXy{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Needs at least one corner, since the path starts at the front one. The closing line is added
// here, so callers must not repeat the first corner: n corners give n segments.
profile::Segments polygon(std::vector<core::Point2> corners) {
  profile::Segments path{corners.front(), {}};
  for (std::size_t i = 1; i < corners.size(); ++i) path.segments.push_back(profile::Line{corners[i]});
  path.segments.push_back(profile::Line{corners.front()});
  return path;
}

// Appends seven bodies, in a fixed order. It returns void because the ASSERT macros leave through
// a plain return; the caller has to look for failures itself.
void add_primitives(std::vector<Named>& out) {
  const auto add = [&](std::string name, std::expected<api::BodyHandle, api::KernelError> body) {
    // A failure leaves only this lambda, so the remaining bodies are still built.
    ASSERT_TRUE(body.has_value()) << name << ": " << body.error().message;
    out.push_back({std::move(name), *body});
  };
  add("box", make_box({-1, -2, -3}, {4, 5, 6}));
  add("cylinder", make_cylinder({1, 2, 3}, {0.2, -0.5, 1}, 2.5, 7));
  add("sphere", make_sphere({1, -1, 0.5}, 3));
  // The profile keeps a distance of 2 from the axis, so the full turn leaves a hole; the 120
  // degree turn is open and needs end faces.
  const auto ring_profile = face_from_profile(kXz, polygon({{2, 0}, {4, 0}, {4, 2}, {3, 3}}), {});
  ASSERT_TRUE(ring_profile.has_value()) << ring_profile.error().message;
  add("full ring", revolve(*ring_profile, {0, 0, 0}, {0, 0, 1}, 360));
  add("partial ring", revolve(*ring_profile, {0, 0, 0}, {0, 0, 1}, 120));
  // One side of this triangle lies on the axis of revolution, giving a cone of radius 3 and height
  // 4.
  const auto cone_profile = face_from_profile(kXz, polygon({{0, 0}, {3, 0}, {0, 4}}), {});
  ASSERT_TRUE(cone_profile.has_value()) << cone_profile.error().message;
  add("cone", revolve(*cone_profile, {0, 0, 0}, {0, 0, 1}, 360));
  // The hole is off centre but stays inside the disc: 1 + 2 < 5.
  const auto washer = face_from_profile(kXy, profile::Circle{{0, 0}, 5}, {profile::Circle{{1, 0}, 2}});
  ASSERT_TRUE(washer.has_value()) << washer.error().message;
  add("extruded washer", extrude(*washer, {0, 0, 3}));
}

// A rigid move: the rotation about (1, 2, 2) / 3 acts first, then the shift held in the last
// column. It gives coordinates that are not round numbers, next to a small shift of 0.001.
core::Matrix4 moved() {
  core::Matrix4 m = core::Matrix4::from_matrix3(core::rotation(core::normalize(core::Vector3{1, 2, 2}), 0.9));
  m.w = {10, -20, 0.001, 1};
  return m;
}

TEST(StepExportPrimitives, EveryFileIsNumberedAndWellFormed) {
  std::vector<Named> bodies;
  add_primitives(bodies);
  // Failures inside the helper do not stop this test by themselves.
  ASSERT_FALSE(HasFailure());
  // The count is taken before the loop because the loop appends to the same vector; otherwise
  // copies would be copied without end. Elements are reached by index, as push_back may move them.
  const std::size_t n = bodies.size();
  for (std::size_t i = 0; i < n; ++i) {
    auto turned = transform_body(bodies[i].body, moved());
    ASSERT_TRUE(turned.has_value()) << turned.error().message;
    bodies.push_back({bodies[i].name + " moved", *turned});
    // A negative determinant swaps left and right, unlike the rigid move above.
    auto mirrored = transform_body(bodies[i].body, core::Matrix4::from_nonuniform_scale(-1, 1, 1));
    ASSERT_TRUE(mirrored.has_value()) << mirrored.error().message;
    bodies.push_back({bodies[i].name + " mirrored", *mirrored});
  }
  std::vector<api::BodyHandle> all;
  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    all.push_back(body);
    const auto text = adapter::export_step(std::vector{body}, name);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    const auto scan = io::testing::scan_step_text(*text);
    EXPECT_TRUE(scan.ids_consecutive_from(1));
    EXPECT_TRUE(scan.dangling().empty());
    // The message is evaluated only on failure, so front() is not called on an empty list.
    EXPECT_TRUE(scan.bad_numbers.empty()) << scan.bad_numbers.front();
    // Keeps the checks above from passing on a text in which no numbers were found.
    EXPECT_GT(scan.reals, 0u);
    EXPECT_EQ(text->find("NaN"), std::string::npos);
  }
  // All of them in one file.
  const auto text = adapter::export_step(all, "all");
  ASSERT_TRUE(text.has_value()) << text.error().message;
  const auto scan = io::testing::scan_step_text(*text);
  // With 21 bodies in one file, the numbers must run on from body to body and not start again at
  // 1.
  EXPECT_TRUE(scan.ids_consecutive_from(1));
  EXPECT_TRUE(scan.dangling().empty());
  EXPECT_TRUE(scan.bad_numbers.empty());
}

}  // namespace
}  // namespace lv::modeling
