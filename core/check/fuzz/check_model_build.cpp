// Any display mesh the KDM1 decoder accepts must build into a check model
// (with its holes) without a fault, and the model must be consistent: one
// face per face range, every triangle's face and corners inside their lists,
// one hole entry per face naming a hole that holds it.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/check/check_model.hpp"
#include "kernel/api/kdm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto mesh = lv::api::decode_kdm_mesh(std::span<const std::uint8_t>(data, size));
  if (!mesh) return 0;
  lv::check::CheckBodyInput input;
  input.body_id = "b1";
  input.mesh = std::move(*mesh);
  const lv::check::CheckModel model = lv::check::build_check_model(input);
  if (model.faces.size() != input.mesh.face_ranges.size()) std::abort();
  if (model.triangle_face.size() != model.triangles.size()) std::abort();
  if (model.bvh.triangles.size() != model.triangles.size()) std::abort();
  for (std::size_t t = 0; t < model.triangles.size(); ++t) {
    if (model.triangle_face[t] >= model.faces.size()) std::abort();
    for (const std::uint32_t v : model.triangles[t]) {
      if (v >= model.vertices.size()) std::abort();
    }
  }
  if (model.face_hole.size() != model.faces.size()) std::abort();
  for (std::size_t f = 0; f < model.faces.size(); ++f) {
    if (!model.face_hole[f]) continue;
    if (*model.face_hole[f] >= model.holes.size()) std::abort();
    bool listed = false;
    for (const std::size_t g : model.holes[*model.face_hole[f]].faces) listed = listed || g == f;
    if (!listed) std::abort();
  }
  for (const lv::check::CheckEdge& e : model.edges) {
    if (e.faces.size() > 2) std::abort();
    for (const std::size_t f : e.faces) {
      if (f >= model.faces.size()) std::abort();
    }
  }
  return 0;
}
