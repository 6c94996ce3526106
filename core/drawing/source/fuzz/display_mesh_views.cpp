// Any display mesh the KDM1 decoder accepts is measured, gathered into a
// projection scene and projected into a front, an iso and a section view
// without a fault or a hang; every result stays consistent with its inputs.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <vector>

#include "core/drawing/project/projection.hpp"
#include "core/drawing/source/source_bodies.hpp"
#include "kernel/api/kdm.hpp"

using namespace lv;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto mesh = api::decode_kdm_mesh(std::span<const std::uint8_t>(data, size));
  if (!mesh) return 0;
  const drawing::source::BodyMeasurements m = drawing::source::measure_display_mesh(*mesh);
  for (const auto& face : m.faces) {
    for (const auto& t : face.triangles) {
      for (const std::uint32_t i : t) {
        if (i >= face.positions.size()) std::abort();
      }
    }
  }
  std::vector<drawing::project::SceneBody> bodies{
      {.name = "b0",
       .smooth_flags = {},
       .measurements = std::make_shared<const drawing::source::BodyMeasurements>(m),
       .explode_offset = {}}};
  const auto scene = drawing::project::project_view_edges(bodies, 0.0);
  if (!scene) std::abort();  // a measured display mesh is always well formed
  const core::Vector3 d = core::normalize(core::Vector3{-1, 1, -1});
  const core::Vector3 r = core::normalize(core::Vector3{1, 1, 0});
  const drawing::project::ViewFrame frames[] = {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}, {d, r, core::cross(r, d)}};
  for (const auto& f : frames) {
    const auto view = drawing::project::project_model_edges(*scene, f, std::nullopt);
    if (view.section_loops) std::abort();
  }
  const core::Point3 mid = core::midpoint(scene->min, scene->max);
  const auto cut = drawing::project::project_model_edges(*scene, frames[0], std::isfinite(mid.y) ? mid : core::Point3{});
  if (!cut.section_loops) std::abort();
  return 0;
}
