#pragma once
// A tessellated body as the display and export paths exchange it.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lv::api {

// A (start, count) slice of another array.
struct IndexRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  friend bool operator==(const IndexRange&, const IndexRange&) = default;
};

// Face ranges count entries of `indices`; edge ranges count edge points
// (three floats each). Face and edge ids are the ids that face- and
// edge-based operations take.
struct MeshBuffers {
  std::vector<float> positions;        // x, y, z per vertex
  std::vector<float> normals;          // one unit normal per vertex
  std::vector<std::uint32_t> indices;  // three vertex indices per triangle
  std::vector<IndexRange> face_ranges;
  std::vector<std::uint32_t> face_ids;
  std::vector<float> edge_points;  // x, y, z per polyline point
  std::vector<IndexRange> edge_ranges;
  std::vector<std::uint32_t> edge_ids;

  std::size_t vertex_count() const noexcept { return positions.size() / 3; }
  std::size_t edge_point_count() const noexcept { return edge_points.size() / 3; }
  std::size_t triangle_count() const noexcept { return indices.size() / 3; }

  friend bool operator==(const MeshBuffers&, const MeshBuffers&) = default;
};

}  // namespace lv::api
