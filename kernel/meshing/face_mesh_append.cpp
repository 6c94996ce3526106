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

constexpr std::uint32_t kNoVertex = UINT32_MAX;

// The vertex made first for a position index and the normal key it was made
// for: 0 for no normal, the normal index + 1 otherwise (a normal index of
// UINT32_MAX has no key here; such corners always use the hash map).
struct PositionVertex {
  std::uint32_t nor_key = 0;
  std::uint32_t index = kNoVertex;
};

// A thread's table is given back after use once it holds more entries than
// this, rather than kept for the next face.
constexpr std::size_t kKeptTableEntries = std::size_t{1} << 22;

struct ThreadPositionTable {
  std::vector<PositionVertex> entries;
  bool in_use = false;
};
// Per thread, never shared: see PositionTableLease.
thread_local ThreadPositionTable t_position_table;

// The per-position table of one append, borrowed from the calling thread and
// reset to empty slots: a table allocated and dropped for every face costs
// fresh pages on every call and unsettles the allocator's reuse of the
// face's much larger lists, which made big faces several times slower than
// the lookups themselves. Nothing carries over from one append to the next.
// A nested append on the same thread (none is made today) gets a table of
// its own.
class PositionTableLease {
 public:
  explicit PositionTableLease(std::size_t size) : shared_(!t_position_table.in_use) {
    if (shared_) t_position_table.in_use = true;
    entries().assign(size, PositionVertex{});
  }
  ~PositionTableLease() {
    if (!shared_) return;
    if (t_position_table.entries.capacity() > kKeptTableEntries) t_position_table.entries = {};
    t_position_table.in_use = false;
  }
  PositionTableLease(const PositionTableLease&) = delete;
  PositionTableLease& operator=(const PositionTableLease&) = delete;

  std::vector<PositionVertex>& entries() { return shared_ ? t_position_table.entries : own_; }

 private:
  bool shared_;
  std::vector<PositionVertex> own_;
};

class FaceAppender {
 public:
  FaceAppender(api::MeshBuffers& out, const mesh::IndexedMesh& mesh, bool orientation, double area_floor,
               std::vector<PositionVertex>& by_position)
      : out_(out), mesh_(mesh), orientation_(orientation), area_floor_(area_floor), by_position_(by_position) {}

  void emit(const mesh::StandardVertex& a, const mesh::StandardVertex& b, const mesh::StandardVertex& c) {
    const core::Point3& pa = mesh::corner_position(mesh_, a);
    const core::Point3& pb = mesh::corner_position(mesh_, b);
    const core::Point3& pc = mesh::corner_position(mesh_, c);
    const core::Vector3 n = core::cross(pb - pa, pc - pa);
    const double len2 = core::dot(n, n);
    if (!(len2 >= area_floor_ && len2 > 0.0)) return;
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
  std::uint32_t vertex_index(const mesh::StandardVertex& corner, const core::Vector3& triangle_normal) {
    if (corner.pos >= by_position_.size()) {
      throw core::KernelFault("mesh corner names a position beyond the positions list");
    }
    PositionVertex& first = by_position_[corner.pos];
    const bool keyed = !corner.nor || *corner.nor < UINT32_MAX;
    const std::uint32_t nor_key = corner.nor && keyed ? *corner.nor + 1 : 0;
    if (keyed && first.index != kNoVertex && first.nor_key == nor_key) return first.index;
    const VertexKey key{corner.pos, corner.nor};
    if (!keyed || first.index != kNoVertex) {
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
    if (keyed && first.index == kNoVertex) {
      first = {nor_key, index};
    } else {
      others_.emplace(key, index);
    }
    return index;
  }

  api::MeshBuffers& out_;
  const mesh::IndexedMesh& mesh_;
  bool orientation_;
  double area_floor_;
  // Vertex lookup by position index: the pipeline's meshes give every
  // position one normal, so one slot per position answers nearly every
  // corner; a position met again with another normal (or none) is looked up
  // in `others_`. Lookups only: neither order reaches the output.
  std::vector<PositionVertex>& by_position_;
  std::unordered_map<VertexKey, std::uint32_t, VertexKeyHash> others_;
};

}  // namespace

void append_face_mesh(api::MeshBuffers& out, const mesh::IndexedMesh& mesh, bool orientation, double area_floor) {
  std::size_t triangles = mesh.triangles.size() + 2 * mesh.quads.size();
  for (const auto& poly : mesh.polygons) triangles += poly.size() > 2 ? poly.size() - 2 : 0;
  reserve_more(out.indices, 3 * triangles);
  // Nearly every position becomes one vertex.
  reserve_more(out.positions, 3 * mesh.positions.size());
  reserve_more(out.normals, 3 * mesh.positions.size());
  PositionTableLease table(mesh.positions.size());
  FaceAppender appender(out, mesh, orientation, area_floor, table.entries());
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
