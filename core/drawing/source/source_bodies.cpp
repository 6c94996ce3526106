/*
 * Measures bodies for drawings in one common form, whether the source is a triangle mesh or an
 * exact body. For a mesh, each face range is re-indexed to its own vertices, fitted to a surface
 * and summed for its area, and each edge range is fitted to a line or a circle. For an exact body
 * the cache is asked first, then the kernel, and only a success is stored. Exceptions from the
 * kernel's measuring and edge-listing calls end here, as an error or as an empty list.
 */
#include "core/drawing/source/source_bodies.hpp"

#include <algorithm>
#include <exception>
#include <unordered_map>
#include <variant>

#include <fmt/format.h>

#include "kernel/api/crash_guard.hpp"
#include "kernel/geometry/fitting.hpp"

namespace lv::drawing::source {
namespace {

using core::Point3;
using core::Vector3;

document::CommandError no_modeler(const interface::Kernel& kernel) {
  return document::command_error(document::ErrorKind::Unsupported,
                                 fmt::format("kernel '{}' does not support parametric modeling", kernel.kernel_name()));
}

Point3 point_at(std::span<const float> values, std::size_t i) {
  return {values[3 * i], values[3 * i + 1], values[3 * i + 2]};
}

// Start and end are positions in the index list, not triangle numbers. If every triangle is
// dropped, the fit still runs on empty lists and the centroid keeps its default.
adapter::FaceMeasurement measure_face(const api::MeshBuffers& mesh, std::size_t start, std::size_t end,
                                      std::uint32_t face_id) {
  adapter::FaceMeasurement face;
  face.face_id = face_id;
  std::vector<Vector3> normals;
  std::unordered_map<std::uint32_t, std::uint32_t> local;  // lookups only
  const std::size_t vertices = mesh.vertex_count();
  for (std::size_t i = start; i + 3 <= end; i += 3) {
    std::array<std::uint32_t, 3> tri{};
    // The mesh decoder refuses indices past the vertices; a buffer built
    // elsewhere loses such a triangle instead of reading past its arrays.
    if (mesh.indices[i] >= vertices || mesh.indices[i + 1] >= vertices || mesh.indices[i + 2] >= vertices) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t index = mesh.indices[i + k];
      // The size before the push is the slot the new vertex will take, so mesh indices 0, 2, 3
      // become 0, 1, 2. A vertex shared by two triangles of the face is stored once.
      auto [it, fresh] = local.try_emplace(index, static_cast<std::uint32_t>(face.positions.size()));
      if (fresh) {
        face.positions.push_back(point_at(mesh.positions, index));
        // Each position needs a normal at the same place for the fit, so a vertex without one gets
        // +z. Vertex 3 needs 12 floats in the list.
        normals.push_back(3 * std::size_t{index} + 3 <= mesh.normals.size()
                              ? core::to_vector(point_at(mesh.normals, index))
                              : Vector3{0, 0, 1});
      }
      tri[k] = it->second;
    }
    face.triangles.push_back(tri);
  }
  const geometry::SurfaceFit fit = geometry::fit_surface(face.positions, normals, kMeshFitDistance, kMeshFitAngle);
  // The cast carries the number over unchanged, so the two lists of kinds must stay numbered
  // alike.
  face.kind = static_cast<adapter::SurfaceFitKind>(fit.kind);
  face.axis = fit.axis;
  face.point = fit.point;
  face.radius = fit.radius;
  // Left empty for other kinds, since a curved face has no single normal.
  if (fit.kind == geometry::kSurfaceFitPlane) face.normal = fit.normal;
  for (const auto& t : face.triangles) {
    face.area += 0.5 * core::magnitude(core::cross(face.positions[t[1]] - face.positions[t[0]],
                                                   face.positions[t[2]] - face.positions[t[0]]));
  }
  if (!face.positions.empty()) {
    // The plain mean of the face's distinct vertices, not weighted by area: closely spaced
    // vertices pull it towards them.
    Vector3 sum;
    for (const Point3& p : face.positions) sum += core::to_vector(p);
    face.centroid = core::to_point(sum / static_cast<double>(face.positions.size()));
  }
  return face;
}

}  // namespace

BodyMeasurements measure_display_mesh(const api::MeshBuffers& mesh) {
  BodyMeasurements out;
  out.tolerance = kMeshFitDistance;
  std::vector<api::IndexRange> ranges = mesh.face_ranges;
  if (ranges.empty()) {
    // Ranges hold 32-bit counts, so the size is capped before it is narrowed.
    ranges.push_back({0, static_cast<std::uint32_t>(std::min<std::size_t>(mesh.indices.size(), UINT32_MAX))});
  }
  const std::size_t index_count = mesh.indices.size();
  for (std::size_t f = 0; f < ranges.size(); ++f) {
    const std::size_t start = std::min<std::size_t>(ranges[f].start, index_count);
    // The sum is taken in size_t so that it cannot wrap at 32 bits. Both ends are clamped to the
    // same count, so end is never below start: {3, 100} over six indices gives 3 to 6.
    const std::size_t end = std::min<std::size_t>(std::size_t{ranges[f].start} + ranges[f].count, index_count);
    if (end - start < 3) continue;
    // Cuts a leftover part of a triangle: five indices give 5 - 5 % 3 = 3.
    const std::size_t usable = end - (end - start) % 3;
    // The fallback id is the place in the range list, not in the output, so a skipped range does
    // not shift the ids after it.
    const std::uint32_t id = f < mesh.face_ids.size() ? mesh.face_ids[f] : static_cast<std::uint32_t>(f);
    out.faces.push_back(measure_face(mesh, start, usable, id));
  }
  const std::size_t point_count = mesh.edge_point_count();
  for (std::size_t e = 0; e < mesh.edge_ranges.size(); ++e) {
    const std::size_t start = std::min<std::size_t>(mesh.edge_ranges[e].start, point_count);
    const std::size_t end =
        std::min<std::size_t>(std::size_t{mesh.edge_ranges[e].start} + mesh.edge_ranges[e].count, point_count);
    // A polyline needs two points; this also keeps front() and back() below valid.
    if (end < start + 2) continue;
    adapter::EdgeDescription edge;
    for (std::size_t i = start; i < end; ++i) edge.points.push_back(point_at(mesh.edge_points, i));
    // The sum of the chords, so a curved edge measures slightly short of its true arc.
    for (std::size_t i = 1; i < edge.points.size(); ++i) edge.length += core::distance(edge.points[i - 1], edge.points[i]);
    const geometry::CurveFit fit = geometry::fit_curve(edge.points, kMeshFitDistance);
    if (const auto* line = std::get_if<geometry::CurveFitLine>(&fit)) {
      edge.shape = adapter::EdgeShape::Line;
      edge.direction = line->direction;
    } else if (const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit)) {
      edge.shape = adapter::EdgeShape::Circle;
      edge.centre = circle->center;
      edge.radius = circle->radius;
      edge.circle_normal = circle->normal;
    } else {
      // Direction, centre and radius stay unset; the points and length still describe the edge.
      edge.shape = adapter::EdgeShape::Other;
    }
    edge.start = edge.points.front();
    edge.end = edge.points.back();
    edge.edge_id = e < mesh.edge_ids.size() ? mesh.edge_ids[e] : static_cast<std::uint32_t>(e);
    edge.smooth = 0;
    out.edges.push_back(std::move(edge));
  }
  return out;
}

// A hit does not move the entry, so age counts from insertion, not from last use. The returned
// pointer stays valid after its entry is dropped.
std::shared_ptr<const BodyMeasurements> MeasurementCache::find(const api::BodyHandle& body) const {
  const std::lock_guard lock(mutex_);
  for (const auto& [handle, measurements] : entries_) {
    if (handle.same_body(body)) return measurements;
  }
  return nullptr;
}

// Does not look for an existing entry: two callers that miss together both insert, and find
// returns the older one.
void MeasurementCache::insert(api::BodyHandle body, std::shared_ptr<const BodyMeasurements> measurements) {
  const std::lock_guard lock(mutex_);
  entries_.emplace_back(std::move(body), std::move(measurements));
  while (entries_.size() > kCapacity) entries_.pop_front();
}

void MeasurementCache::clear() {
  const std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t MeasurementCache::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

std::expected<std::shared_ptr<const BodyMeasurements>, document::CommandError> measure_body_with_kernel(
    MeasurementCache& cache, const interface::Kernel& kernel, const api::BodyHandle& body) {
  // Asked before the modeler check, so a cached body is answered even by a kernel that offers
  // none.
  if (auto found = cache.find(body)) return found;
  if (!kernel.offers_modeler()) return std::unexpected(no_modeler(kernel));
  std::expected<BodyMeasurements, api::KernelError> measured;
  try {
    // Runs without the cache's lock, so a slow measurement does not hold up other lookups.
    measured = kernel.modeler().body_measurements(body);
  } catch (...) {
    return std::unexpected(document::command_error(
        document::ErrorKind::Panic,
        fmt::format("kernel crashed while measuring: {}", api::crash_text(std::current_exception()))));
  }
  if (!measured) return std::unexpected(document::command_error_from_kernel(std::move(measured.error())));
  // The cache and the caller share this one constant object.
  auto shared = std::make_shared<const BodyMeasurements>(std::move(*measured));
  cache.insert(body, shared);
  return shared;
}

// An empty list can also mean a body without edges; callers cannot tell that from a failure.
std::vector<std::uint8_t> edge_smooth_flags(const interface::Kernel& kernel, const api::BodyHandle& body) {
  if (!kernel.offers_modeler()) return {};
  try {
    const auto edges = kernel.modeler().list_edges(body);
    if (!edges) return {};
    std::vector<std::uint8_t> flags;
    flags.reserve(edges->size());
    for (const auto& edge : *edges) flags.push_back(edge.smooth);
    return flags;
  } catch (...) {
    return {};
  }
}

}  // namespace lv::drawing::source
