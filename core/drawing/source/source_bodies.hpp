#pragma once
// The measurements of a drawing's source bodies: display meshes (bodies
// without exact geometry, such as unreadable imported solids) measured by
// fitting planes, cylinders, spheres, lines and circles to the mesh; exact
// bodies measured by the kernel through a small cache the whole program
// shares; and the smooth flags of an exact body's edges.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "kernel/adapter/measurements.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::drawing::source {

using adapter::BodyMeasurements;

// Fits on display meshes: distances in millimetres, angles in radians. The
// distance is also the tolerance of the measurements.
inline constexpr double kMeshFitDistance = 0.05;
inline constexpr double kMeshFitAngle = 0.2;

// Faces from the face ranges (the whole index list when there are none),
// edges from the edge ranges; never fails. Faces carry only their own
// vertices; every edge is sharp (smooth 0).
[[nodiscard]] BodyMeasurements measure_display_mesh(const api::MeshBuffers& mesh);

// The measurements of the last few bodies, oldest first. An entry keeps its
// body alive; a body is found by identity (the same body object), never by
// content. The mutex is held only for a lookup or an insertion.
class MeasurementCache {
 public:
  static constexpr std::size_t kCapacity = 8;

  [[nodiscard]] std::shared_ptr<const BodyMeasurements> find(const api::BodyHandle& body) const;
  // Appends at the back and drops the oldest past the capacity.
  void insert(api::BodyHandle body, std::shared_ptr<const BodyMeasurements> measurements);
  [[nodiscard]] std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<std::pair<api::BodyHandle, std::shared_ptr<const BodyMeasurements>>> entries_;
};

// The kernel's measurements of the body, from the cache when it holds them.
// No modeler: unsupported "kernel '{name}' does not support parametric
// modeling". A kernel failure keeps its message, hint and kind; a crash
// escaping around the call is kind panic "kernel crashed while measuring:
// {text}". Failures are not cached.
[[nodiscard]] std::expected<std::shared_ptr<const BodyMeasurements>, document::CommandError>
measure_body_with_kernel(MeasurementCache& cache, const interface::Kernel& kernel, const api::BodyHandle& body);

// One smooth byte per listed edge, in the kernel's edge order; empty on any
// failure (every edge then counts as sharp).
[[nodiscard]] std::vector<std::uint8_t> edge_smooth_flags(const interface::Kernel& kernel,
                                                          const api::BodyHandle& body);

}  // namespace lv::drawing::source
