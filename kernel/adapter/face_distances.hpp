#pragma once
// Face distances: how far a point lies from each face of a solid, measured to
// a coarse tessellation of the faces. The triangles of the last six bodies
// asked about are kept in a process-wide cache, so that repeated picks on one
// body (and the face classification after a pick) do not tessellate again.

#include <array>
#include <cstddef>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

inline constexpr std::string_view kFaceDistancesLabel = "face distances";
// Bodies whose triangles the cache keeps.
inline constexpr std::size_t kTriangleCacheBodies = 6;
// The tessellation tolerance: this fraction of the box diagonal (at least 1).
inline constexpr double kDistanceTessellationFactor = 0.001;

using Triangle3 = std::array<core::Point3, 3>;
// One list of triangles per face, in face-id order.
using FaceTriangles = std::vector<std::vector<Triangle3>>;

// The face triangles of the body (its solid given): from the cache when the
// body object is there, else tessellated and appended. The cache's lock is
// held only to look up and to append. Cancellation unwinds from the
// tessellation.
[[nodiscard]] std::shared_ptr<const FaceTriangles> face_triangles(const api::BodyHandle& body,
                                                                  const topology::Solid& solid);

// The point of the triangle p0 p1 p2 nearest to q, by its Voronoi regions
// tested in this order: corner p0, corner p1, edge p0 p1, corner p2, edge
// p0 p2, edge p1 p2, then the interior. A degenerate triangle whose
// barycentric denominator is exactly 0 answers p0. Allocation-free; no
// tolerance of its own.
[[nodiscard]] core::Point3 closest_point_on_triangle(const core::Point3& q, const core::Point3& p0,
                                                     const core::Point3& p1, const core::Point3& p2) noexcept;

// The distance from p to its closest point on the triangle.
[[nodiscard]] double point_triangle_distance(const core::Point3& p, const Triangle3& t);

// One distance per face, in face-id order: the smallest to its triangles,
// +inf for a face without any. Guarded as "face distances".
[[nodiscard]] std::expected<std::vector<double>, api::KernelError> face_distances(const api::BodyHandle& body,
                                                                                 const core::Point3& point);

}  // namespace lv::adapter
