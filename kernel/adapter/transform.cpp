/*
 * Applies a 4 x 4 matrix either to a solid's shells, building new ones through a single element
 * copier, or to a mesh's float positions, overwritten in place by parallel slices.
 */
#include "kernel/adapter/transform.hpp"

#include <algorithm>

#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/face_copy.hpp"

namespace lv::adapter {
namespace {

// Triples per parallel slice of a mesh's positions.
constexpr std::size_t kPointsPerSlice = 4096;

}  // namespace

std::vector<topology::Shell> transform_shells(std::span<const topology::Shell> shells, const core::Matrix4& m) {
  std::vector<topology::Shell> out;
  out.reserve(shells.size());
  topology::ElementCopy copy(m);
  for (const topology::Shell& shell : shells) {
    // Must precede the shell's first face: faces copied within one scope share their copied edges
    // and vertices.
    copy.new_scope();
    topology::Shell moved;
    moved.faces.reserve(shell.faces.size());
    for (const topology::Face& face : shell.faces) moved.faces.push_back(copy.face(face));
    out.push_back(std::move(moved));
  }
  return out;
}

void transform_mesh_positions(std::span<float> positions, const core::Matrix4& transform) {
  const std::size_t points = positions.size() / 3;
  // Rounds up: 10000 points give 3 slices, the last covering 8192 to 9999; no points give none.
  const std::size_t slices = (points + kPointsPerSlice - 1) / kPointsPerSlice;
  pool::parallel_for(slices, [&](std::size_t s) {
    const std::size_t end = std::min(points, (s + 1) * kPointsPerSlice);
    for (std::size_t i = s * kPointsPerSlice; i < end; ++i) {
      float* xyz = positions.data() + 3 * i;
      // All three coordinates are read before any is overwritten, since each result can depend on
      // all of them.
      const core::Point3 p = core::transform_point(
          transform, {static_cast<double>(xyz[0]), static_cast<double>(xyz[1]), static_cast<double>(xyz[2])});
      xyz[0] = static_cast<float>(p.x);
      xyz[1] = static_cast<float>(p.y);
      xyz[2] = static_cast<float>(p.z);
    }
  });
}

}  // namespace lv::adapter
