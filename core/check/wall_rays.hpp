#pragma once
// Wall thickness by rays: from a point on the surface straight into the
// material to the wall on the other side, with the acceptance rules and the
// refined section value, and the two samplers the rules run over a body (one
// ray per vertex, one per triangle). The samplers only read the model, so any
// number of chunks of one body may run at once on worker threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/check/check_model.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// What a wall ray found: 0 a wall, 1 a wall facing the start almost exactly
// opposite, 2 nothing usable (the other fields carry no meaning).
enum class WallKind : std::uint8_t { Hit = 0, Facing = 1, None = 2 };

struct WallRay {
  double thickness = 0.0;           // distance to the first accepted wall (mm)
  std::uint64_t opposite_face = 0;  // face index of the triangle hit
  WallKind kind = WallKind::None;
  double section = 0.0;             // the refined section value (mm)
  friend bool operator==(const WallRay&, const WallRay&) = default;
};

// One wall ray of a sampled vertex or triangle.
struct ThicknessSample {
  std::uint64_t source_face = 0;  // face index of the triangle the ray starts from
  core::Point3 point;             // the ray's start
  double thickness = 0.0;
  std::uint64_t opposite_face = 0;
  double weight = 0.0;  // triangle samples: the triangle's area; vertex samples: 0
  double section = 0.0;
  WallKind kind = WallKind::None;
  friend bool operator==(const ThicknessSample&, const ThicknessSample&) = default;
};

// What every worker of one body shares, read only.
struct WallSampler {
  const CheckModel& model;
  // For each vertex the first triangle in triangle order that uses it.
  const std::vector<std::optional<std::uint32_t>>& vertex_triangle;
  // How far a vertex ray's start moves toward its triangle's centroid.
  double nudge = 0.0;
  // Whether rays refine the section with four side rays and the midpoint's
  // distance to the surface.
  bool section = false;
};

// The ray from `origin` along -outward (outward: the unit outward normal
// there). It skips the surface it starts on (hits closer than 1e-5 of the
// body diagonal, at least 1e-5 mm), refuses a first wall whose normal
// lies more than 60 degrees from the ray, and with `section` takes the
// smallest of the median of the main and accepted side-ray depths, the depth
// and twice the midpoint's distance to the surface.
[[nodiscard]] WallRay cast_wall_ray(const CheckModel& model, const core::Point3& origin,
                                    const core::Vector3& outward, bool section);

// One sample per vertex of [start, end), in index order.
[[nodiscard]] std::vector<ThicknessSample> sample_vertex_walls(const WallSampler& sampler, std::size_t start,
                                                               std::size_t end);

// One sample per triangle of [start, end), in index order.
[[nodiscard]] std::vector<ThicknessSample> sample_triangle_walls(const CheckModel& model, bool section,
                                                                 std::size_t start, std::size_t end);

// The samplers over chunk k of size s of `total` items: [k s, min(total,
// (k + 1) s)), empty when the chunk starts at or beyond the total.
[[nodiscard]] std::vector<ThicknessSample> vertex_wall_chunk(const WallSampler& sampler, std::size_t chunk,
                                                             std::size_t size, std::size_t total);
[[nodiscard]] std::vector<ThicknessSample> triangle_wall_chunk(const WallSampler& sampler, std::size_t chunk,
                                                               std::size_t size, std::size_t total);

}  // namespace lv::check
