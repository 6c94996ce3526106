#include "kernel/meshing/face_mesh_append.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/fault.hpp"

namespace lv::meshing {
namespace {

// A corner's key: its position index and its normal index, where no normal
// is kept apart from every normal index.
using VertexKey = std::pair<std::uint32_t, std::optional<std::uint32_t>>;

struct VertexKeyHash {
  std::size_t operator()(const VertexKey& key) const noexcept {
    const std::uint64_t nor = key.second ? std::uint64_t{*key.second} + 1 : 0;
    return std::hash<std::uint64_t>{}((std::uint64_t{key.first} << 32) ^ nor ^ (nor << 33));
  }
};

// Room for `extra` more entries, growing at least twofold so that appending
// face after face does not copy the list every time.
template <typename T>
void reserve_more(std::vector<T>& list, std::size_t extra) {
  const std::size_t needed = list.size() + extra;
  if (list.capacity() < needed) list.reserve(std::max(needed, 2 * list.capacity()));
}

class FaceAppender {
 public:
  FaceAppender(api::MeshBuffers& out, const mesh::IndexedMesh& mesh, bool orientation)
      : out_(out), mesh_(mesh), orientation_(orientation), by_position_(mesh.positions.size()) {}

  void emit(const mesh::StandardVertex& a, const mesh::StandardVertex& b, const mesh::StandardVertex& c) {
    const core::Point3& pa = mesh::corner_position(mesh_, a);
    const core::Point3& pb = mesh::corner_position(mesh_, b);
    const core::Point3& pc = mesh::corner_position(mesh_, c);
    const core::Vector3 n = core::cross(pb - pa, pc - pa);
    const double len2 = core::dot(n, n);
    if (!(len2 >= kMinAppendedTriangleArea2)) return;
    const core::Vector3 unit = n / std::sqrt(len2);
    const std::uint32_t ia = vertex_index(a, unit);
    const std::uint32_t ib = vertex_index(b, unit);
    const std::uint32_t ic = vertex_index(c, unit);
    out_.indices.push_back(ia);
    if (orientation_) {
      out_.indices.push_back(ib);
      out_.indices.push_back(ic);
    } else {
      out_.indices.push_back(ic);
      out_.indices.push_back(ib);
    }
  }

 private:
  // The vertex made first for a position index, with the normal key it was
  // made for (0 for no normal, the normal index + 1 otherwise).
  struct PositionVertex {
    std::uint64_t nor_key = kNoVertex;
    std::uint32_t index = 0;
  };
  static constexpr std::uint64_t kNoVertex = UINT64_MAX;

  std::uint32_t vertex_index(const mesh::StandardVertex& corner, const core::Vector3& triangle_normal) {
    if (corner.pos >= by_position_.size()) throw core::KernelFault("mesh corner names a position beyond the positions list");
    PositionVertex& first = by_position_[corner.pos];
    const std::uint64_t nor_key = corner.nor ? std::uint64_t{*corner.nor} + 1 : 0;
    if (first.nor_key == nor_key) return first.index;
    const VertexKey key{corner.pos, corner.nor};
    if (first.nor_key != kNoVertex) {
      if (const auto it = others_.find(key); it != others_.end()) return it->second;
    }
    const std::size_t count = out_.positions.size() / 3;
    if (count >= UINT32_MAX) throw core::KernelFault("mesh has too many vertices");
    const auto index = static_cast<std::uint32_t>(count);
    const core::Point3& p = mesh_.positions[corner.pos];
    out_.positions.insert(out_.positions.end(),
                          {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
    core::Vector3 normal = triangle_normal;
    if (corner.nor && *corner.nor < mesh_.normals.size()) normal = mesh_.normals[*corner.nor];
    if (!orientation_) normal = -normal;
    out_.normals.insert(out_.normals.end(),
                        {static_cast<float>(normal.x), static_cast<float>(normal.y), static_cast<float>(normal.z)});
    if (first.nor_key == kNoVertex) {
      first = {nor_key, index};
    } else {
      others_.emplace(key, index);
    }
    return index;
  }

  api::MeshBuffers& out_;
  const mesh::IndexedMesh& mesh_;
  bool orientation_;
  // Vertex lookup by position index: the pipeline's meshes give every
  // position one normal, so one slot per position answers nearly every
  // corner; a position met again with another normal (or none) is looked up
  // in `others_`. Lookups only: neither order reaches the output.
  std::vector<PositionVertex> by_position_;
  std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash> others_;
};

}  // namespace

void append_face_mesh(api::MeshBuffers& out, const mesh::IndexedMesh& mesh, bool orientation) {
  std::size_t triangles = mesh.triangles.size() + 2 * mesh.quads.size();
  for (const auto& poly : mesh.polygons) triangles += poly.size() > 2 ? poly.size() - 2 : 0;
  reserve_more(out.indices, 3 * triangles);
  // Nearly every position becomes one vertex.
  reserve_more(out.positions, 3 * mesh.positions.size());
  reserve_more(out.normals, 3 * mesh.positions.size());
  FaceAppender appender(out, mesh, orientation);
  for (const auto& t : mesh.triangles) appender.emit(t[0], t[1], t[2]);
  for (const auto& q : mesh.quads) {
    appender.emit(q[0], q[1], q[2]);
    appender.emit(q[0], q[2], q[3]);
  }
  for (const auto& poly : mesh.polygons) {
    for (std::size_t j = 1; j + 1 < poly.size(); ++j) appender.emit(poly[0], poly[j], poly[j + 1]);
  }
}

}  // namespace lv::meshing
