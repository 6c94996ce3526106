#include "kernel/adapter/transform.hpp"

#include <unordered_map>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/pool/worker_pool.hpp"

namespace lv::adapter {
namespace {

// Triples per parallel slice of a mesh's positions.
constexpr std::size_t kPointsPerSlice = 4096;

}  // namespace

std::vector<topology::Shell> transform_shells(std::span<const topology::Shell> shells,
                                              const core::Matrix4& point_transform,
                                              const core::Matrix4& curve_transform,
                                              const core::Matrix4& surface_transform) {
  std::vector<topology::Shell> out;
  out.reserve(shells.size());
  for (const topology::Shell& shell : shells) {
    // Lookup only; the output order is the input's.
    std::unordered_map<const void*, topology::Vertex> vertices;
    std::unordered_map<const void*, topology::Edge> edges;
    const auto vertex = [&](const topology::Vertex& v) -> const topology::Vertex& {
      auto it = vertices.find(v.identity());
      if (it == vertices.end()) {
        topology::Vertex moved(core::transform_point(point_transform, v.point()));
        moved.id = v.id;
        it = vertices.emplace(v.identity(), std::move(moved)).first;
      }
      return it->second;
    };
    topology::Shell moved_shell;
    moved_shell.faces.reserve(shell.faces.size());
    for (const topology::Face& face : shell.faces) {
      topology::Face moved = face;
      for (topology::Wire& wire : moved.boundaries) {
        for (topology::Edge& use : wire.edges) {
          auto it = edges.find(use.identity());
          if (it == edges.end()) {
            const topology::Vertex& first = vertex(use.vertices[0]);
            const topology::Vertex& second = vertex(use.vertices[1]);
            topology::Edge edge =
                topology::Edge::make(first, second, geometry::curve_transformed(use.curve(), curve_transform));
            it = edges.emplace(use.identity(), std::move(edge)).first;
          }
          const bool orientation = use.orientation;
          use = it->second;
          use.orientation = orientation;
        }
      }
      moved.surface_cell = topology::SharedCell<geometry::Surface>(
          geometry::surface_transformed(face.surface(), surface_transform));
      moved.id = 0;
      moved_shell.faces.push_back(std::move(moved));
    }
    out.push_back(std::move(moved_shell));
  }
  return out;
}

void transform_mesh_positions(std::span<float> positions, const core::Matrix4& transform) {
  const std::size_t points = positions.size() / 3;
  const std::size_t slices = (points + kPointsPerSlice - 1) / kPointsPerSlice;
  pool::parallel_for(slices, [&](std::size_t s) {
    const std::size_t end = std::min(points, (s + 1) * kPointsPerSlice);
    for (std::size_t i = s * kPointsPerSlice; i < end; ++i) {
      float* xyz = positions.data() + 3 * i;
      const core::Point3 p = core::transform_point(
          transform, {static_cast<double>(xyz[0]), static_cast<double>(xyz[1]), static_cast<double>(xyz[2])});
      xyz[0] = static_cast<float>(p.x);
      xyz[1] = static_cast<float>(p.y);
      xyz[2] = static_cast<float>(p.z);
    }
  });
}

}  // namespace lv::adapter
