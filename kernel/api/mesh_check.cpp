/*
 * Checks the arrays of a display mesh for consistency, overwrites non-finite coordinates in place,
 * and measures box, volume, area, centroid and closedness from the stored buffers. validate_mesh
 * only reads and stops at the first fault, while sanitize_mesh changes values but no array length,
 * so ranges and ids that matched before still match afterwards. The measuring functions test
 * triangle indices themselves before reading positions. Nothing is kept between calls.
 */
#include "kernel/api/mesh_check.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "kernel/core/numeric.hpp"

namespace lv::api {
namespace {

bool finite3(const float* p) noexcept { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Both terms are widened to 64 bits before the sum. A start of 0xFFFFFFFF with a count of 6 gives
// 4294967301 and fails, where a 32-bit sum would wrap to 5 and pass. An empty range may start
// exactly at the end.
bool range_inside(const IndexRange& r, std::size_t length) noexcept {
  return std::uint64_t{r.start} + std::uint64_t{r.count} <= length;
}

core::Point3 widen(const float* p) noexcept {
  return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}

void extend(BoundingBox& box, const core::Point3& p) noexcept {
  box.min.x = core::fmin_skip_nan(box.min.x, p.x);
  box.min.y = core::fmin_skip_nan(box.min.y, p.y);
  box.min.z = core::fmin_skip_nan(box.min.z, p.z);
  box.max.x = core::fmax_skip_nan(box.max.x, p.x);
  box.max.y = core::fmax_skip_nan(box.max.y, p.y);
  box.max.z = core::fmax_skip_nan(box.max.z, p.z);
}

}  // namespace

// The length checks come first because the index and range checks below measure against those
// lengths. An empty mesh passes, and coordinate values are not looked at, so NaN gets through
// here.
std::expected<void, std::string> validate_mesh(const MeshBuffers& mesh) {
  if (mesh.positions.size() % 3 != 0 || mesh.positions.size() != mesh.normals.size()) {
    return std::unexpected(std::string("positions/normals length mismatch"));
  }
  if (mesh.indices.size() % 3 != 0) return std::unexpected(std::string("index count not a multiple of 3"));
  const std::size_t vertices = mesh.vertex_count();
  for (std::uint32_t index : mesh.indices) {
    if (index >= vertices) return std::unexpected(fmt::format("index {} out of range ({} vertices)", index, vertices));
  }
  if (mesh.face_ids.size() != mesh.face_ranges.size()) {
    return std::unexpected(std::string("face_ids/face_ranges length mismatch"));
  }
  for (const auto& r : mesh.face_ranges) {
    // Face ranges count entries of the index buffer, not triangles: a face of two triangles spans
    // 6.
    if (!range_inside(r, mesh.indices.size())) return std::unexpected(std::string("face range exceeds index buffer"));
  }
  if (mesh.edge_ids.size() != mesh.edge_ranges.size()) {
    return std::unexpected(std::string("edge_ids/edge_ranges length mismatch"));
  }
  for (const auto& r : mesh.edge_ranges) {
    // Edge ranges count whole points, not floats, so they are held against the point count.
    if (!range_inside(r, mesh.edge_point_count())) {
      return std::unexpected(std::string("edge range exceeds point buffer"));
    }
  }
  return {};
}

// Works in three passes: vertices with their normals, then triangles, then edge polylines. A
// second call on the same mesh finds nothing left to repair and returns zero counts.
SanitizeCounts sanitize_mesh(MeshBuffers& mesh) {
  SanitizeCounts counts;
  const std::size_t vertices = mesh.vertex_count();
  // The verdicts have to be remembered, since a vertex moved to the origin can no longer be told
  // from one that belongs there.
  std::vector<bool> bad(vertices, false);
  for (std::size_t v = 0; v < vertices; ++v) {
    float* p = &mesh.positions[3 * v];
    const bool vertex_bad = !finite3(p);
    if (vertex_bad) {
      bad[v] = true;
      p[0] = p[1] = p[2] = 0.0f;
      ++counts.bad_vertices;
    }
    // The normals may be shorter than the positions here. A bad normal on a good vertex is
    // replaced too, but it is not counted.
    if (3 * v + 2 < mesh.normals.size()) {
      float* n = &mesh.normals[3 * v];
      if (vertex_bad || !finite3(n)) {
        n[0] = 0.0f;
        n[1] = 0.0f;
        n[2] = 1.0f;
      }
    }
  }

  // The triangle list is touched only when some vertex was bad.
  if (counts.bad_vertices > 0) {
    // The bound is tested before the lookup because vector<bool> does not check its index. An
    // index out of range counts as not bad.
    auto is_bad = [&](std::uint32_t index) { return index < vertices && bad[index]; };
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      std::uint32_t* tri = &mesh.indices[t];
      if (!is_bad(tri[0]) && !is_bad(tri[1]) && !is_bad(tri[2])) continue;
      // With no good corner the first index stays the target. Otherwise corners (5, 2, 8) with
      // vertex 5 bad become (2, 2, 2): the triangle has no area, yet the index count is unchanged
      // and the face ranges still fit.
      std::uint32_t target = tri[0];
      for (int k = 0; k < 3; ++k) {
        if (tri[k] < vertices && !bad[tri[k]]) {
          target = tri[k];
          break;
        }
      }
      tri[0] = tri[1] = tri[2] = target;
      ++counts.collapsed_triangles;
    }
  }

  const std::size_t points = mesh.edge_point_count();
  for (const auto& r : mesh.edge_ranges) {
    // A range that runs past the buffer is left alone, since walking it would read beyond the
    // points.
    if (!range_inside(r, points)) continue;
    float* first = mesh.edge_points.data() + std::size_t{3} * r.start;
    std::size_t bad_points = 0;
    const float* good = nullptr;
    for (std::uint32_t k = 0; k < r.count; ++k) {
      const float* q = first + std::size_t{3} * k;
      if (!finite3(q)) {
        ++bad_points;
      } else if (good == nullptr) {
        good = q;
      }
    }
    if (bad_points == 0) continue;
    // Falls back to the origin when the polyline has no finite point. The fill replaces good
    // points as well, so A, NaN, B becomes A, A, A, while only the one bad point is counted.
    const float fill[3] = {good ? good[0] : 0.0f, good ? good[1] : 0.0f, good ? good[2] : 0.0f};
    for (std::uint32_t k = 0; k < r.count; ++k) {
      float* q = first + std::size_t{3} * k;
      q[0] = fill[0];
      q[1] = fill[1];
      q[2] = fill[2];
    }
    counts.dropped_edge_points += bad_points;
  }
  return counts;
}

std::string sanitize_report_text(const SanitizeCounts& counts) {
  // The arguments follow the sentence, not the struct: edge points come before triangles.
  return fmt::format(
      "{} vertices and {} edge points with non-finite (NaN/infinite) coordinates were dropped from the display "
      "mesh ({} triangles not drawn); bounds and volume ignore them",
      counts.bad_vertices, counts.dropped_edge_points, counts.collapsed_triangles);
}

bool mesh_is_closed(std::span<const MeshBuffers> meshes) {
  using Key = std::array<float, 6>;
  // Balance of each edge, stored with its smaller end first: +1 when walked that way, -1 when
  // walked back. One map serves all meshes, so a shell split over several meshes can close. Keys
  // are positions rather than indices, so corners duplicated along a face border still meet.
  std::map<Key, int> uses;
  for (const MeshBuffers& mesh : meshes) {
    const std::vector<float>& p = mesh.positions;
    const std::size_t vertices = mesh.vertex_count();
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      const std::uint32_t* tri = &mesh.indices[t];
      if (tri[0] >= vertices || tri[1] >= vertices || tri[2] >= vertices) continue;
      for (int k = 0; k < 3; ++k) {
        const std::size_t a = 3 * std::size_t{tri[k]};
        const std::size_t b = 3 * std::size_t{tri[(k + 1) % 3]};
        const Key forward{p[a], p[a + 1], p[a + 2], p[b], p[b + 1], p[b + 2]};
        const Key backward{p[b], p[b + 1], p[b + 2], p[a], p[a + 1], p[a + 2]};
        // For A < B, one triangle walking A to B adds 1 and its neighbour walking B to A takes it
        // off again. An edge whose ends coincide has equal keys, is only ever decremented and
        // never balances, so a collapsed triangle makes the result false.
        if (forward < backward) {
          ++uses[forward];
        } else {
          --uses[backward];
        }
      }
    }
  }
  // all_of is true for an empty map, hence the separate test.
  return !uses.empty() && std::ranges::all_of(uses, [](const auto& use) { return use.second == 0; });
}

// Sums the tetrahedra that each triangle spans with the origin. Their signed volumes add or
// subtract with the winding, so on a closed surface the parts outside it cancel.
MeshProperties mesh_mass_properties(std::span<const MeshBuffers> meshes) {
  BoundingBox total = BoundingBox::empty();
  double volume = 0.0;
  double area = 0.0;
  core::Vector3 moment;
  for (const auto& mesh : meshes) {
    BoundingBox box = BoundingBox::empty();
    for (std::size_t v = 0; v < mesh.vertex_count(); ++v) {
      const core::Point3 p = widen(&mesh.positions[3 * v]);
      if (core::all_finite(p)) extend(box, p);
    }
    for (std::size_t k = 0; k < mesh.edge_point_count(); ++k) {
      const core::Point3 p = widen(&mesh.edge_points[3 * k]);
      if (core::all_finite(p)) extend(box, p);
    }
    // The corners of an empty box are infinite and would blow up the total, so a mesh without
    // finite points is left out.
    if (!box.is_empty()) {
      extend(total, box.min);
      extend(total, box.max);
    }

    const std::size_t vertices = mesh.vertex_count();
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
      const std::uint32_t* tri = &mesh.indices[t];
      if (tri[0] >= vertices || tri[1] >= vertices || tri[2] >= vertices) continue;
      const core::Point3 p0 = widen(&mesh.positions[3 * std::size_t{tri[0]}]);
      const core::Point3 p1 = widen(&mesh.positions[3 * std::size_t{tri[1]}]);
      const core::Point3 p2 = widen(&mesh.positions[3 * std::size_t{tri[2]}]);
      const core::Vector3 a{p0.x, p0.y, p0.z};
      const core::Vector3 b{p1.x, p1.y, p1.z};
      const core::Vector3 c{p2.x, p2.y, p2.z};
      // Corners (1,0,0), (0,1,0), (0,0,1) give 1/6; swapping two of them gives -1/6.
      const double signed_volume = core::dot(a, core::cross(b, c)) / 6.0;
      volume += signed_volume;
      area += 0.5 * core::magnitude(core::cross(p1 - p0, p2 - p0));
      // A tetrahedron's centroid is the mean of its four corners. The origin adds nothing to the
      // sum but still counts in the divisor 4.
      moment += (a + b + c) / 4.0 * signed_volume;
    }
  }
  MeshProperties props;
  props.min = total.min;
  props.max = total.max;
  props.volume = volume;
  props.area = area;
  // A flat or empty mesh keeps the default centroid instead of dividing by zero. A negative volume
  // is fine, as its sign cancels against the moment.
  if (volume != 0.0) {
    const core::Vector3 c = moment / volume;
    props.centroid = {c.x, c.y, c.z};
  }
  return props;
}

BoundingBox finite_mesh_box(const MeshBuffers& mesh) {
  BoundingBox box = BoundingBox::empty();
  // Reads raw triples without the index list, so vertices no triangle uses count too, and a
  // trailing partial triple is ignored.
  const auto take = [&](const std::vector<float>& xyz) {
    for (std::size_t i = 0; i + 2 < xyz.size(); i += 3) {
      const double x = xyz[i];
      const double y = xyz[i + 1];
      const double z = xyz[i + 2];
      if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) continue;
      box.min = {std::min(box.min.x, x), std::min(box.min.y, y), std::min(box.min.z, z)};
      box.max = {std::max(box.max.x, x), std::max(box.max.y, y), std::max(box.max.z, z)};
    }
  };
  take(mesh.positions);
  take(mesh.edge_points);
  return box;
}

BoundingBox mesh_extent(const BoundingBox& box, const BoundingBox& other) {
  // An infinite corner merged once could not be shrunk away later, so such a box is refused whole.
  if (other.is_empty() || !core::all_finite(other.min) || !core::all_finite(other.max)) return box;
  BoundingBox out = box;
  extend(out, other.min);
  extend(out, other.max);
  return out;
}

}  // namespace lv::api
