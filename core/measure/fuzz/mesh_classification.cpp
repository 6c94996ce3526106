// Every face and edge id of any buffer the KDM1 decoder accepts, classified
// from the mesh and taken as a pick; the whole body as well.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/measure/measure_target.hpp"
#include "core/measure/mesh_classification.hpp"
#include "kernel/api/kdm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace lv::measure;
  const auto mesh = lv::api::decode_kdm_mesh(std::span<const std::uint8_t>(data, size));
  if (!mesh) return 0;
  for (const std::uint32_t id : mesh->face_ids) {
    const auto t = face_geometry_summary(*mesh, id);
    if (!t || t->exact || t->shapes.size() != 1) std::abort();
    if (!mesh_pick_target(*mesh, EntityKind::Face, id, "b0")) std::abort();
  }
  for (std::size_t i = 0; i < mesh->edge_ids.size(); ++i) {
    const auto t = classify_edge_curve(*mesh, mesh->edge_ids[i]);
    // Only an edge whose first range is empty has no target.
    if (!t && mesh->edge_ranges[i].count != 0) {
      bool earlier = false;
      for (std::size_t j = 0; j < i; ++j) earlier = earlier || mesh->edge_ids[j] == mesh->edge_ids[i];
      if (!earlier) std::abort();
    }
  }
  (void)mesh_pick_target(*mesh, EntityKind::Body, std::nullopt, "b0");
  return 0;
}
