#include "kernel/boolean/classification.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "kernel/adapter/face_distances.hpp"
#include "kernel/boolean/ray_direction.hpp"
#include "kernel/boolean/result_shells.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/mesh/mesh_volume.hpp"

namespace lv::boolean {

namespace {

constexpr int kRays = 5;
// An edge lies on the other operand when one of these fractions of its
// range comes within this many tolerances of the other's face meshes (their
// chords stray up to one tolerance from the surface).
constexpr std::array<double, 3> kEdgeSamples{0.25, 0.5, 0.75};
constexpr double kOnSurfaceReach = 2.0;

FaceStatus status_of(const FacesClassification& record, FaceId id) {
  const auto it = record.status.find(id);
  if (it == record.status.end()) throw core::KernelFault("face without status");
  return it->second;
}

std::unordered_set<const void*> edge_set(const std::vector<GeometricWire>& wires) {
  std::unordered_set<const void*> out;
  for (const GeometricWire& w : wires) {
    for (const GeometricEdge& e : w.edges) out.insert(e.identity());
  }
  return out;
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

  // Inside votes of the face, or none when a face of the other operand has
  // no mesh.
  std::optional<int> votes(const BooleanFace& face) const {
    const core::Point3 p = face_interior_point(meshes, tol, face);
    int inside = 0;
    for (int k = 0; k < kRays; ++k) {
      const core::Vector3 d = ray_direction(p, k);
      std::int64_t sum = 0;
      for (const MeshedFace& g : other) {
        if (!g.mesh) return std::nullopt;
        const auto count = g.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) -> std::optional<std::int64_t> {
          if (!m) return std::nullopt;
          return mesh::ray_crossing_count(*m, p, d);
        });
        if (!count) return std::nullopt;
        sum += g.orientation ? *count : -*count;
      }
      if (sum + base > 0) ++inside;
    }
    return inside;
  }
};

// An operand's face meshes as seen from a point: whether the point lies
// within `reach` of one of their triangles. The triangles are copied (each
// mesh under its lock) the first time a point is asked about.
class OtherSurface {
 public:
  OtherSurface(std::span<const MeshedFace> faces, double reach) : faces_(faces), reach_(reach) {}

  [[nodiscard]] bool near(core::Point3 p) {
    if (!loaded_) load();
    for (const Patch& patch : patches_) {
      if (p.x < patch.lo.x - reach_ || p.x > patch.hi.x + reach_ || p.y < patch.lo.y - reach_ ||
          p.y > patch.hi.y + reach_ || p.z < patch.lo.z - reach_ || p.z > patch.hi.z + reach_) {
        continue;
      }
      for (const auto& [a, b, c] : patch.triangles) {
        if (core::distance(p, adapter::closest_point_on_triangle(p, a, b, c)) <= reach_) return true;
      }
    }
    return false;
  }

 private:
  struct Patch {
    core::Point3 lo;
    core::Point3 hi;
    std::vector<std::array<core::Point3, 3>> triangles;
  };

  void load() {
    loaded_ = true;
    for (const MeshedFace& f : faces_) {
      if (!f.mesh) continue;
      Patch patch;
      f.mesh->read([&](const std::optional<mesh::IndexedMesh>& m) {
        if (!m) return;
        for (const mesh::MeshTriangle& t : mesh::mesh_triangles(*m)) {
          patch.triangles.push_back({m->positions.at(t[0].pos), m->positions.at(t[1].pos), m->positions.at(t[2].pos)});
        }
      });
      if (patch.triangles.empty()) continue;
      constexpr double inf = std::numeric_limits<double>::infinity();
      patch.lo = {inf, inf, inf};
      patch.hi = {-inf, -inf, -inf};
      for (const auto& t : patch.triangles) {
        for (const core::Point3& q : t) {
          patch.lo = {std::min(patch.lo.x, q.x), std::min(patch.lo.y, q.y), std::min(patch.lo.z, q.z)};
          patch.hi = {std::max(patch.hi.x, q.x), std::max(patch.hi.y, q.y), std::max(patch.hi.z, q.z)};
        }
      }
      patches_.push_back(std::move(patch));
    }
  }

  std::span<const MeshedFace> faces_;
  double reach_;
  bool loaded_ = false;
  std::vector<Patch> patches_;
};

// An intersection edge lies on the other operand by construction; an edge
// of the operand's own lies on it when a point at a quarter, half or three
// quarters of its range comes within reach of the other's face meshes.
bool edge_on_surface(const GeometricEdge& edge, OtherSurface& other) {
  const BooleanCurve curve = edge.curve();
  if (std::holds_alternative<IntersectionCurve>(curve)) return true;
  const auto [t0, t1] = boolean_curve_range(curve);
  for (const double f : kEdgeSamples) {
    if (other.near(boolean_curve_point(curve, t0 + (t1 - t0) * f))) return true;
  }
  return false;
}

}  // namespace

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

void classify_components(FacesClassification& record, const EdgeOnOther& on_other) {
  const StatusSplit split = split_by_status(record);
  if (split.undecided.empty()) return;
  const auto and_edges = edge_set(shell_boundary_wires(split.and_faces));
  const auto or_edges = edge_set(shell_boundary_wires(split.or_faces));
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
    const std::vector<GeometricWire> wires = shell_boundary_wires(faces);
    const GeometricEdge* deciding = nullptr;
    for (const GeometricWire& w : wires) {
      for (const GeometricEdge& e : w.edges) {
        if (free_edge(e)) {
          deciding = &e;
          break;
        }
      }
      if (deciding) break;
    }
    if (!deciding) continue;
    const void* front = deciding->identity();
    FaceStatus status = FaceStatus::Undecided;
    if (and_edges.contains(front)) {
      status = FaceStatus::And;
    } else if (or_edges.contains(front)) {
      status = FaceStatus::Or;
    } else {
      continue;
    }
    for (const BooleanFace& f : faces) record.status[f.identity()] = status;
  }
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

std::optional<ResultFaceLists> classify_and_assemble(ClassifiedOperand first, ClassifiedOperand second, double tol) {
  const double reach = kOnSurfaceReach * tol;
  OtherSurface near_second(second.meshed, reach);
  OtherSurface near_first(first.meshed, reach);
  classify_components(*first.divided, [&](const GeometricEdge& e) { return edge_on_surface(e, near_second); });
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
  for (auto [split, voter] : {std::pair{&s1, &v1}, std::pair{&s2, &v2}}) {
    for (BooleanFace& face : split->undecided) {
      cancel::check_cancelled();
      const auto inside = voter->votes(face);
      if (!inside) return std::nullopt;
      (2 * *inside > kRays ? split->and_faces : split->or_faces).push_back(std::move(face));
    }
  }
  for (TakenFace& piece : first.coplanar) {
    if (piece.second == 0) s1.or_faces.push_back(std::move(piece.first));
  }
  for (TakenFace& piece : second.coplanar) {
    if (piece.second == 0) s2.and_faces.push_back(std::move(piece.first));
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
