#include "kernel/boolean/classification.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "kernel/adapter/face_distances.hpp"
#include "kernel/boolean/ray_direction.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/mesh/box_tree.hpp"
#include "kernel/mesh/mesh_volume.hpp"

namespace lv::boolean {

namespace {

constexpr int kRays = 5;
// A face mesh of more faces than this is voted on through a box tree.
constexpr std::size_t kRayTreeFaces = 64;
// An edge lies on the other operand when one of these fractions of its
// range comes within the run's coincidence tolerance of the other's face
// meshes (their chords stray up to one tolerance from the surface).
constexpr std::array<double, 3> kEdgeSamples{0.25, 0.5, 0.75};
// Faces under one leaf of the face-box tree, and the tree's greatest depth
// (counts are halved, so a tree over fewer than 2^32 faces stays within it).
constexpr std::uint32_t kLeafPatches = 4;
constexpr std::size_t kPatchTreeDepth = 34;
// A face's triangles are put under a box tree when it has more than this
// many, this many at most under one leaf.
constexpr std::size_t kIndexedTriangles = 64;
constexpr std::uint32_t kFaceLeafTriangles = 8;
// The share of a point's size (plus the reach) by which it must lie beyond
// a triangle box's reach for the box to be passed over: far above the
// rounding of a distance there (about 1e-15 of it).
constexpr double kTriangleBoxSlack = 1e-9;

// What is made of a face mesh for the votes and the nearness tests,
// remembered by the content key its slot holds (the face mesh memo's): the
// rungs of one operation, and the operations on the same operands, mesh
// many faces alike, and each built its ray trees and triangle trees anew
// (a ball and a thin shell: 40 % of those trees were built before). A tree
// is a function of its mesh alone. A slot without a key (a mesh made while
// a trace switch was set, or not by the face pipeline) has them made anew.
constexpr std::size_t kRayTreeMemoBytes = std::size_t{64} << 20;
constexpr std::size_t kFaceTrianglesMemoBytes = std::size_t{64} << 20;

std::optional<geometry::WideDigest> slot_digest(const mesh::MeshSlot& slot) {
  const auto& key = slot.key();
  if (!key) return std::nullopt;
  return geometry::WideDigest{(*key)[0], (*key)[1]};
}

std::shared_ptr<const mesh::RayCrossingTree> ray_tree(const mesh::MeshSlot& slot, const mesh::IndexedMesh& m) {
  static geometry::DigestMemo<std::shared_ptr<const mesh::RayCrossingTree>> memo(kRayTreeMemoBytes);
  const auto key = slot_digest(slot);
  if (key) {
    if (auto known = memo.find(*key)) return std::move(*known);
  }
  auto tree = std::make_shared<const mesh::RayCrossingTree>(m);
  if (key) memo.store(*key, tree, tree->bytes());
  return tree;
}

FaceStatus status_of(const FacesClassification& record, FaceId id) {
  const auto it = record.status.find(id);
  if (it == record.status.end()) throw core::KernelFault("face without status");
  return it->second;
}

// How many times the faces' wires use each edge (by curve cell).
std::unordered_map<const void*, int> edge_uses(std::span<const BooleanFace> faces) {
  std::size_t edges = 0;
  for (const BooleanFace& face : faces) {
    for (const GeometricWire& w : face.boundaries) edges += w.edges.size();
  }
  std::unordered_map<const void*, int> uses;
  uses.reserve(edges);
  for (const BooleanFace& face : faces) {
    for (const GeometricWire& w : face.boundaries) {
      for (const GeometricEdge& e : w.edges) ++uses[e.identity()];
    }
  }
  return uses;
}

// The edges of the faces' boundary wires (shell_boundary_wires): those used
// exactly once, however the wires chain them.
std::unordered_set<const void*> boundary_edge_set(std::span<const BooleanFace> faces) {
  std::unordered_set<const void*> out;
  for (const auto& [edge, count] : edge_uses(faces)) {
    if (count == 1) out.insert(edge);
  }
  return out;
}

// The first edge of the faces' boundary wires (shell_boundary_wires starts
// its first wire there): the first edge used once in the walk of the faces'
// wires, each in its face's orientation (a reversed face walks each wire
// backwards, its edges reversed). None for a closed shell.
std::optional<GeometricEdge> first_boundary_edge(std::span<const BooleanFace> faces,
                                                 const std::unordered_map<const void*, int>& uses) {
  const auto once = [&](const GeometricEdge& e) { return uses.at(e.identity()) == 1; };
  for (const BooleanFace& face : faces) {
    for (const GeometricWire& w : face.boundaries) {
      if (face.orientation) {
        for (const GeometricEdge& e : w.edges) {
          if (once(e)) return e;
        }
      } else {
        for (auto it = w.edges.rbegin(); it != w.edges.rend(); ++it) {
          if (once(*it)) return it->inverse();
        }
      }
    }
  }
  return std::nullopt;
}

// Connected groups of faces sharing an edge that `joins`, in the order of
// their first face, each in list order.
std::vector<std::vector<std::size_t>> components(const std::vector<BooleanFace>& faces,
                                                 const std::function<bool(const GeometricEdge&)>& joins) {
  std::unordered_map<const void*, std::vector<std::size_t>> by_edge;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const GeometricWire& w : faces[f].boundaries) {
      for (const GeometricEdge& e : w.edges) {
        if (joins(e)) by_edge[e.identity()].push_back(f);
      }
    }
  }
  std::vector<bool> seen(faces.size(), false);
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t start = 0; start < faces.size(); ++start) {
    if (seen[start]) continue;
    seen[start] = true;
    std::vector<std::size_t> group{start};
    for (std::size_t k = 0; k < group.size(); ++k) {
      for (const GeometricWire& w : faces[group[k]].boundaries) {
        for (const GeometricEdge& e : w.edges) {
          for (const std::size_t g : by_edge[e.identity()]) {
            if (seen[g]) continue;
            seen[g] = true;
            group.push_back(g);
          }
        }
      }
    }
    std::sort(group.begin(), group.end());
    out.push_back(std::move(group));
  }
  return out;
}

// Base of the vote: 1 when the other operand is inside out.
struct Voter {
  std::span<const MeshedFace> other;
  std::int64_t base = 0;
  const FaceMeshMap& meshes;
  double tol;
  // One box per face of `other`, and whether one of them has no mesh;
  // taken at the first vote.
  mutable std::vector<mesh::RayBox> boxes{};
  mutable bool unmeshed = false;
  // A box tree over the faces of a mesh of many, made the first time a ray
  // meets its box: a plate's face around hundreds of holes is crossed by
  // nearly every ray.
  mutable std::vector<std::shared_ptr<const mesh::RayCrossingTree>> trees{};

  // Inside votes of the face, or none when a face of the other operand has
  // no mesh.
  std::optional<int> votes(const BooleanFace& face) const {
    if (boxes.size() != other.size()) {
      boxes.clear();
      for (const MeshedFace& g : other) {
        if (!g.mesh) {
          unmeshed = true;
          boxes.emplace_back();
          continue;
        }
        boxes.push_back(g.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
          if (!m) unmeshed = true;
          return m ? mesh::ray_box(*m) : mesh::RayBox{};
        }));
      }
    }
    const core::Point3 p = face_interior_point(meshes, tol, face);
    if (unmeshed) return std::nullopt;
    int inside = 0;
    for (int k = 0; k < kRays; ++k) {
      const core::Vector3 d = ray_direction(p, k);
      std::int64_t sum = 0;
      for (std::size_t i = 0; i < other.size(); ++i) {
        if (mesh::ray_clear_of(boxes[i], p, d)) continue;
        const MeshedFace& g = other[i];
        const std::int64_t count = g.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
          if (m->triangles.size() + m->quads.size() + m->polygons.size() <= kRayTreeFaces) {
            return mesh::ray_crossing_count(*m, p, d);
          }
          if (trees.size() != other.size()) trees.resize(other.size());
          if (!trees[i]) trees[i] = ray_tree(*g.mesh, *m);
          return trees[i]->count(*m, p, d);
        });
        sum += g.orientation ? count : -count;
      }
      if (sum + base > 0) ++inside;
    }
    return inside;
  }
};

// An intersection edge lies on the other operand by construction; an edge
// of the operand's own lies on it when a point at a quarter, half or three
// quarters of its range comes within reach of the other's face meshes.
bool edge_on_surface(const GeometricEdge& edge, NearFaceMeshes& other) {
  const BooleanCurve curve = edge.curve();
  if (std::holds_alternative<IntersectionCurve>(curve)) return true;
  const auto [t0, t1] = boolean_curve_range(curve);
  for (const double f : kEdgeSamples) {
    if (other.near(boolean_curve_point(curve, t0 + (t1 - t0) * f))) return true;
  }
  return false;
}

}  // namespace

bool NearFaceMeshes::near(core::Point3 p) {
  if (!loaded_) load();
  for (const std::uint32_t k : unboxed_) {
    if (patch_near(patches_[k], p)) return true;
  }
  if (nodes_.empty()) return false;
  std::array<std::uint32_t, 2 * kPatchTreeDepth + 4> stack{};
  std::size_t top = 0;
  stack[top++] = 0;
  while (top != 0) {
    const Node& n = nodes_[stack[--top]];
    if (apart(n.lo, n.hi, p)) continue;
    if (n.count != 0) {
      for (std::uint32_t k = n.first; k < n.first + n.count; ++k) {
        if (patch_near(patches_[order_[k]], p)) return true;
      }
      continue;
    }
    stack[top++] = n.first;
    stack[top++] = n.first + 1;
  }
  return false;
}

// Whether p lies beyond the reach of the box along some axis. A node's box
// holds its patches' boxes and rounding is monotonic, so a point apart from
// a node's box is apart from every box under it.
bool NearFaceMeshes::apart(const core::Point3& lo, const core::Point3& hi, const core::Point3& p) const {
  return p.x < lo.x - reach_ || p.x > hi.x + reach_ || p.y < lo.y - reach_ || p.y > hi.y + reach_ ||
         p.z < lo.z - reach_ || p.z > hi.z + reach_;
}

std::size_t NearFaceMeshes::Triangles::bytes() const noexcept {
  return sizeof(*this) + triangles.capacity() * sizeof(triangles[0]) + nodes.capacity() * sizeof(Node) +
         order.capacity() * sizeof(std::uint32_t) + boxes.capacity() * sizeof(core::Point3) +
         unboxed.capacity() * sizeof(std::uint32_t);
}

std::shared_ptr<const NearFaceMeshes::Triangles> NearFaceMeshes::face_triangles(const mesh::MeshSlot& slot,
                                                                                const mesh::IndexedMesh& m) {
  static geometry::DigestMemo<std::shared_ptr<const Triangles>> memo(kFaceTrianglesMemoBytes);
  const auto key = slot_digest(slot);
  if (key) {
    if (auto known = memo.find(*key)) return std::move(*known);
  }
  auto made = std::make_shared<Triangles>();
  for (const mesh::MeshTriangle& t : mesh::mesh_triangles(m)) {
    made->triangles.push_back({m.positions.at(t[0].pos), m.positions.at(t[1].pos), m.positions.at(t[2].pos)});
  }
  if (made->triangles.size() > kIndexedTriangles) index_triangles(*made);
  std::shared_ptr<const Triangles> out = std::move(made);
  if (key) memo.store(*key, out, out->bytes());
  return out;
}

bool NearFaceMeshes::patch_near(Patch& patch, const core::Point3& p) {
  if (apart(patch.lo, patch.hi, p)) return false;
  if (!patch.triangles) {
    patch.triangles = patch.slot->read([&](const std::optional<mesh::IndexedMesh>& m) {
      return m ? face_triangles(*patch.slot, *m) : std::make_shared<const Triangles>();
    });
  }
  const Triangles& own = *patch.triangles;
  const auto within = [&](const std::array<core::Point3, 3>& t) {
    return core::distance(p, adapter::closest_point_on_triangle(p, t[0], t[1], t[2])) <= reach_;
  };
  if (own.nodes.empty()) return std::any_of(own.triangles.begin(), own.triangles.end(), within);
  for (const std::uint32_t k : own.unboxed) {
    if (within(own.triangles[k])) return true;
  }
  // A box is passed over only when the point lies beyond the reach of it
  // by more than the rounding of a distance at the point's size, so that
  // no triangle within reach is passed over: the answer is that of trying
  // every triangle.
  const double r = reach_ + kTriangleBoxSlack * (std::max({std::abs(p.x), std::abs(p.y), std::abs(p.z)}) + reach_);
  const auto off = [&](const core::Point3& lo, const core::Point3& hi) {
    return p.x < lo.x - r || p.x > hi.x + r || p.y < lo.y - r || p.y > hi.y + r || p.z < lo.z - r || p.z > hi.z + r;
  };
  std::array<std::uint32_t, 2 * kPatchTreeDepth + 4> stack{};
  std::size_t top = 0;
  stack[top++] = 0;
  while (top != 0) {
    const Node& n = own.nodes[stack[--top]];
    if (off(n.lo, n.hi)) continue;
    if (n.count != 0) {
      for (std::uint32_t k = n.first; k < n.first + n.count; ++k) {
        const std::uint32_t t = own.order[k];
        if (off(own.boxes[2 * t], own.boxes[2 * t + 1])) continue;
        if (within(own.triangles[t])) return true;
      }
      continue;
    }
    stack[top++] = n.first;
    stack[top++] = n.first + 1;
  }
  return false;
}

void NearFaceMeshes::index_triangles(Triangles& own) {
  const std::size_t count = own.triangles.size();
  if (count >= std::numeric_limits<std::uint32_t>::max() / 2) return;
  own.boxes.resize(2 * count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto& [a, b, c] = own.triangles[k];
    if (!core::all_finite(a) || !core::all_finite(b) || !core::all_finite(c)) {
      own.unboxed.push_back(static_cast<std::uint32_t>(k));
      continue;
    }
    own.boxes[2 * k] = {std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})};
    own.boxes[2 * k + 1] = {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})};
    own.order.push_back(static_cast<std::uint32_t>(k));
  }
  mesh::build_median_box_tree(
      own.nodes, own.order, kFaceLeafTriangles, kPatchTreeDepth, mesh::BoxSplit::LongestSide,
      [&](Node& node, std::span<const std::uint32_t> items) {
        core::Point3 lo = own.boxes[2 * items.front()];
        core::Point3 hi = own.boxes[2 * items.front() + 1];
        for (const std::uint32_t k : items.subspan(1)) {
          const core::Point3& blo = own.boxes[2 * k];
          const core::Point3& bhi = own.boxes[2 * k + 1];
          lo = {std::min(lo.x, blo.x), std::min(lo.y, blo.y), std::min(lo.z, blo.z)};
          hi = {std::max(hi.x, bhi.x), std::max(hi.y, bhi.y), std::max(hi.z, bhi.z)};
        }
        node.lo = lo;
        node.hi = hi;
        return hi - lo;
      },
      [&](std::uint32_t k, std::size_t axis) { return mesh::along(own.boxes[2 * k], axis) + mesh::along(own.boxes[2 * k + 1], axis); });
}

// Each face's box, from its triangles' corners (a corner beyond the
// positions faults here, on the first point asked about); faces without
// triangles are left out. The box is the smallest and largest coordinates
// over the positions the faces name: each position is read once, however
// many corners name it, and the smallest of a set (numbers only) does not
// depend on the order it is read in, but for the sign of a zero, which the
// box tests cannot tell apart.
void NearFaceMeshes::load() {
  loaded_ = true;
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<char> named;
  for (const MeshedFace& f : faces_) {
    if (!f.mesh) continue;
    Patch patch;
    patch.lo = {inf, inf, inf};
    patch.hi = {-inf, -inf, -inf};
    patch.slot = f.mesh.get();
    const std::size_t triangles = f.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) -> std::size_t {
      if (!m) return 0;
      // Faults on a polygon of fewer than three corners first, as the
      // triangles are walked.
      const std::size_t count = mesh::mesh_triangles(*m).size();
      named.assign(m->positions.size(), 0);
      // The corners in the order the triangles name them: the first one
      // beyond the positions is the one the walk would fault on.
      const auto name = [&](const mesh::StandardVertex& v) {
        if (v.pos >= named.size()) (void)m->positions.at(v.pos);
        named[v.pos] = 1;
      };
      for (const auto& t : m->triangles) {
        for (const mesh::StandardVertex& v : t) name(v);
      }
      for (const auto& q : m->quads) {
        for (const mesh::StandardVertex& v : q) name(v);
      }
      for (const auto& polygon : m->polygons) {
        for (const mesh::StandardVertex& v : polygon) name(v);
      }
      for (std::size_t i = 0; i < named.size(); ++i) {
        if (named[i] == 0) continue;
        const core::Point3& q = m->positions[i];
        patch.lo = {std::min(patch.lo.x, q.x), std::min(patch.lo.y, q.y), std::min(patch.lo.z, q.z)};
        patch.hi = {std::max(patch.hi.x, q.x), std::max(patch.hi.y, q.y), std::max(patch.hi.z, q.z)};
      }
      return count;
    });
    if (triangles == 0) continue;
    patches_.push_back(std::move(patch));
  }
  if (patches_.size() >= std::numeric_limits<std::uint32_t>::max()) throw core::KernelFault("too many face meshes");
  for (std::size_t k = 0; k < patches_.size(); ++k) {
    const Patch& b = patches_[k];
    const bool finite = std::isfinite(b.lo.x) && std::isfinite(b.lo.y) && std::isfinite(b.lo.z) &&
                        std::isfinite(b.hi.x) && std::isfinite(b.hi.y) && std::isfinite(b.hi.z);
    (finite ? order_ : unboxed_).push_back(static_cast<std::uint32_t>(k));
  }
  mesh::build_median_box_tree(
      nodes_, order_, kLeafPatches, kPatchTreeDepth, mesh::BoxSplit::LongestSide,
      [&](Node& node, std::span<const std::uint32_t> items) {
        core::Point3 lo = patches_[items.front()].lo;
        core::Point3 hi = patches_[items.front()].hi;
        for (const std::uint32_t k : items.subspan(1)) {
          const Patch& b = patches_[k];
          lo = {std::min(lo.x, b.lo.x), std::min(lo.y, b.lo.y), std::min(lo.z, b.lo.z)};
          hi = {std::max(hi.x, b.hi.x), std::max(hi.y, b.hi.y), std::max(hi.z, b.hi.z)};
        }
        node.lo = lo;
        node.hi = hi;
        return hi - lo;
      },
      [&](std::uint32_t k, std::size_t axis) { return mesh::along(patches_[k].lo, axis) + mesh::along(patches_[k].hi, axis); });
}

std::vector<TakenFace> take_known_faces(FacesClassification& record, const KnownStatusMap& known) {
  std::vector<TakenFace> taken;
  std::vector<BooleanFace> kept;
  for (BooleanFace& face : record.faces) {
    const FaceId id = face.identity();
    std::optional<std::uint8_t> status;
    if (const auto it = known.find(id); it != known.end()) {
      status = it->second;
    } else if (const auto parent = record.parents.find(id); parent != record.parents.end()) {
      if (const auto pt = known.find(parent->second); pt != known.end()) status = pt->second;
    }
    if (status) {
      record.status.erase(id);
      taken.emplace_back(std::move(face), *status);
    } else {
      kept.push_back(std::move(face));
    }
  }
  record.faces = std::move(kept);
  return taken;
}

StatusSplit split_by_status(const FacesClassification& record) {
  StatusSplit out;
  for (const BooleanFace& face : record.faces) {
    const FaceStatus s = status_of(record, face.identity());
    if (s == FaceStatus::And) {
      out.and_faces.push_back(face);
    } else if (s == FaceStatus::Undecided) {
      out.undecided.push_back(face);
    } else {
      out.or_faces.push_back(face);
    }
  }
  return out;
}

std::vector<std::vector<FaceId>> classify_components(FacesClassification& record, const EdgeOnOther& on_other) {
  std::vector<std::vector<FaceId>> left;
  const StatusSplit split = split_by_status(record);
  if (split.undecided.empty()) return left;
  const auto and_edges = boundary_edge_set(split.and_faces);
  const auto or_edges = boundary_edge_set(split.or_faces);
  // Each edge is asked once: the answer may cost mesh distances.
  std::unordered_map<const void*, bool> asked;
  const auto free_edge = [&](const GeometricEdge& e) {
    if (!on_other) return true;
    const auto [it, fresh] = asked.try_emplace(e.identity(), false);
    if (fresh) it->second = !on_other(e);
    return it->second;
  };
  for (const std::vector<std::size_t>& group : components(split.undecided, free_edge)) {
    std::vector<BooleanFace> faces;
    faces.reserve(group.size());
    for (const std::size_t f : group) faces.push_back(split.undecided[f]);
    const auto leave = [&] {
      std::vector<FaceId>& ids = left.emplace_back();
      for (const BooleanFace& f : faces) ids.push_back(f.identity());
    };
    // The first free edge of the group's boundary wires. Most often it is
    // the wires' very first edge, which needs no chaining; otherwise the
    // wires are chained and walked from the start (that first edge asked
    // again from the cache), asking the edges in the same order.
    const std::optional<GeometricEdge> lead = first_boundary_edge(faces, edge_uses(faces));
    if (!lead) {
      leave();
      continue;
    }
    std::vector<GeometricWire> wires;
    const GeometricEdge* deciding = nullptr;
    if (free_edge(*lead)) {
      deciding = &*lead;
    } else {
      wires = shell_boundary_wires(faces);
      for (const GeometricWire& w : wires) {
        for (const GeometricEdge& e : w.edges) {
          if (free_edge(e)) {
            deciding = &e;
            break;
          }
        }
        if (deciding) break;
      }
    }
    if (!deciding) {
      leave();
      continue;
    }
    const void* front = deciding->identity();
    FaceStatus status = FaceStatus::Undecided;
    if (and_edges.contains(front)) {
      status = FaceStatus::And;
    } else if (or_edges.contains(front)) {
      status = FaceStatus::Or;
    } else {
      leave();
      continue;
    }
    for (const BooleanFace& f : faces) record.status[f.identity()] = status;
  }
  return left;
}

void insert_face_mesh(FaceMeshMap& map, FaceId id, const MeshedFace& meshed) {
  if (!meshed.mesh || !meshed.mesh->has_mesh()) return;
  map.insert_or_assign(id, meshed.mesh);
}

bool mesh_is_inverted(std::span<const MeshedFace> faces) {
  double volume = 0.0;
  for (const MeshedFace& f : faces) {
    if (!f.mesh) continue;
    volume += f.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
      return m ? mesh::face_mesh_integrals(*m, f.orientation).volume : 0.0;
    });
  }
  return volume < 0.0;
}

std::optional<ResultFaceLists> classify_and_assemble(ClassifiedOperand first, ClassifiedOperand second, double tol,
                                                     double reach) {
  NearFaceMeshes near_second(second.meshed, reach);
  NearFaceMeshes near_first(first.meshed, reach);
  const auto groups_a =
      classify_components(*first.divided, [&](const GeometricEdge& e) { return edge_on_surface(e, near_second); });
  const auto groups_b =
      classify_components(*second.divided, [&](const GeometricEdge& e) { return edge_on_surface(e, near_first); });
  FaceMeshMap meshes;
  for (const ClassifiedOperand* op : {&first, &second}) {
    const std::size_t n = std::min(op->faces.size(), op->meshed.size());
    for (std::size_t i = 0; i < n; ++i) insert_face_mesh(meshes, op->faces[i].identity(), op->meshed[i]);
  }
  StatusSplit s1 = split_by_status(*first.divided);
  StatusSplit s2 = split_by_status(*second.divided);
  const Voter v1{second.meshed, !s1.undecided.empty() && mesh_is_inverted(second.meshed) ? 1 : 0, meshes, tol};
  const Voter v2{first.meshed, !s2.undecided.empty() && mesh_is_inverted(first.meshed) ? 1 : 0, meshes, tol};
  // A group of undecided faces joined by edges off the other operand lies
  // on one side of it, as the groups settled by an edge above do: the
  // group's first face is voted for all of them when its rays agree, one
  // and all. Where they do not (its point lies close to the other
  // operand), each face of the group is voted on its own, as every
  // undecided face was: an untouched shaft of 100 faces took 100 interior
  // points, each with its edges divided and located on the surface, and 500
  // rays, at every cut of a hole.
  for (auto [split, voter, groups] :
       {std::tuple{&s1, &v1, &groups_a}, std::tuple{&s2, &v2, &groups_b}}) {
    std::unordered_map<FaceId, std::size_t> group_of;
    for (std::size_t g = 0; g < groups->size(); ++g) {
      for (const FaceId id : (*groups)[g]) group_of.emplace(id, g);
    }
    std::vector<std::optional<bool>> group_inside(groups->size());
    std::vector<bool> group_voted(groups->size(), false);
    for (BooleanFace& face : split->undecided) {
      cancel::check_cancelled();
      const auto g = group_of.find(face.identity());
      std::optional<bool> inside;
      if (g != group_of.end() && group_voted[g->second]) inside = group_inside[g->second];
      if (!inside) {
        const auto votes = voter->votes(face);
        if (!votes) return std::nullopt;
        inside = 2 * *votes > kRays;
        if (g != group_of.end() && !group_voted[g->second]) {
          group_voted[g->second] = true;
          if (*votes == 0 || *votes == kRays) group_inside[g->second] = inside;
        }
      }
      (*inside ? split->and_faces : split->or_faces).push_back(std::move(face));
    }
  }
  for (TakenFace& piece : first.coplanar) {
    if (piece.second == 0 || piece.second == kOutsideOther) s1.or_faces.push_back(std::move(piece.first));
    if (piece.second == kInsideOther) s1.and_faces.push_back(std::move(piece.first));
  }
  for (TakenFace& piece : second.coplanar) {
    if (piece.second == 0 || piece.second == kInsideOther) s2.and_faces.push_back(std::move(piece.first));
    if (piece.second == kOutsideOther) s2.or_faces.push_back(std::move(piece.first));
  }
  ResultFaceLists out;
  out.intersection = std::move(s1.and_faces);
  out.intersection.insert(out.intersection.end(), std::make_move_iterator(s2.and_faces.begin()),
                          std::make_move_iterator(s2.and_faces.end()));
  out.union_faces = std::move(s1.or_faces);
  out.union_faces.insert(out.union_faces.end(), std::make_move_iterator(s2.or_faces.begin()),
                         std::make_move_iterator(s2.or_faces.end()));
  return out;
}

}  // namespace lv::boolean
