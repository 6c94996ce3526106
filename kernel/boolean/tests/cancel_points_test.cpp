// Stages that run long on large operands (the coplanar split and
// arrangement of a plate with thousands of holes, the normalised copies,
// the probes of the containment test) stop at their own check points once
// the operation's token is set, instead of running to the next stage first.

#include <gtest/gtest.h>

#include <functional>
#include <variant>
#include <vector>

#include "boolean_fixtures.hpp"
#include "kernel/adapter/face_sampling.hpp"
#include "kernel/boolean/coplanar_arrangement.hpp"
#include "kernel/boolean/coplanar_split.hpp"
#include "kernel/boolean/ladder_support.hpp"
#include "kernel/boolean/surface_probe.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"

namespace lv::boolean {
namespace {

TEST(CancelPoints, LongStagesStopOnASetToken) {
  const auto plate = *modeling::make_box({0, 0, 0}, {4, 4, 1});
  const auto tool = *modeling::make_box({1, 1, 1}, {2, 2, 2});  // on the plate's top
  const std::vector<topology::Face> plate_faces = test::faces_of(plate);
  const std::vector<topology::Face> tool_faces = test::faces_of(tool);
  // The plate's top: the plane face whose three points lie at z = 1.
  const topology::Face* top = nullptr;
  for (const topology::Face& f : plate_faces) {
    const geometry::Surface surface = f.surface();
    const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface));
    if (plane && plane->o.z == 1 && plane->p.z == 1 && plane->q.z == 1) top = &f;
  }
  ASSERT_NE(top, nullptr);
  const auto triangles = adapter::shells_boundary_triangles(test::solid(plate).boundaries);
  const struct {
    const char* name;
    std::function<void()> run;
  } stages[] = {
      {"coplanar split", [&] { (void)split_coplanar_faces(plate_faces, tool_faces, 0.002); }},
      {"arrangement of a face", [&] { (void)arrange_face(*top, tool_faces, 0.002); }},
      {"normalised copy", [&] { (void)transform_solid(test::solid(plate), core::Matrix4::identity()); }},
      {"containment probes", [&] { (void)probe_inside(triangles, triangles, 0.006, 1); }},
  };
  for (const auto& stage : stages) {
    SCOPED_TRACE(stage.name);
    EXPECT_NO_THROW(stage.run());
    cancel::CancelToken token;
    token.cancel();
    const cancel::ScopedCancelToken scope(token);
    EXPECT_THROW(stage.run(), core::Cancelled);
  }
}

}  // namespace
}  // namespace lv::boolean
