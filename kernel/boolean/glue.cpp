#include "kernel/boolean/glue.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <span>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/adapter/validity.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/boolean/boolean_constants.hpp"
#include "kernel/boolean/face_triangles.hpp"
#include "kernel/boolean/glue_tools.hpp"
#include "kernel/boolean/sew_shell.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/topology/face_lineage.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::boolean {

namespace {

using core::Point3;
using core::Vector3;

constexpr double kOppositeNormals = -0.999999999;
constexpr double kGluePlaneFactor = 1e-6;
constexpr double kMatchFactor = 1e-5;
constexpr double kMeshFactor = 0.001;
constexpr double kMinMesh = 0.001;
constexpr double kMaxMesh = 0.5;
constexpr double kBandFactor = 2.0;

// Maps keyed by the identity of shared cells; ordered by address only for
// lookup, never walked.
using EdgeList = std::vector<topology::Edge>;
using SplitMap = std::map<const void*, EdgeList>;

double diagonal(std::span<const topology::Shell> shells, bool& has_box) {
  const auto box = adapter::shells_bounding_box(shells);
  has_box = box.has_value();
  if (!box || box->is_empty()) return 0.0;
  return core::distance(box->min, box->max);
}

struct GlueCandidate {
  const topology::Face* face_a = nullptr;
  const topology::Face* face_b = nullptr;
  EdgeList edges_a;
  EdgeList edges_b;
};

// The edge running along its curve.
topology::Edge along(topology::Edge e) {
  e.orientation = true;
  return e;
}

// The face rebuilt with each edge replaced by its substitution (given for
// the edge as it runs along its curve); nothing when a substitution fails.
template <class Substitute>
std::optional<topology::Face> rebuild_face(const topology::Face& face, Substitute&& substitute) {
  std::vector<topology::Wire> wires;
  for (const topology::Wire& wire : face.boundaries) {
    topology::Wire out;
    for (const topology::Edge& e : wire.edges) {
      const auto pieces = substitute(e);
      if (!pieces) return std::nullopt;
      if (e.orientation) {
        out.edges.insert(out.edges.end(), pieces->begin(), pieces->end());
      } else {
        for (auto it = pieces->rbegin(); it != pieces->rend(); ++it) out.edges.push_back(it->inverse());
      }
    }
    wires.push_back(std::move(out));
  }
  auto rebuilt = topology::Face::try_new(std::move(wires), face.surface(), face.orientation);
  if (!rebuilt) return std::nullopt;
  rebuilt->id = face.id;
  return std::move(*rebuilt);
}

std::optional<topology::Solid> glue_solids(const topology::Solid& a, const topology::Solid& b) {
  // 2. One shell each, both with a box, B with faces.
  if (a.boundaries.size() != 1 || b.boundaries.size() != 1) return std::nullopt;
  const topology::Shell& shell_a = a.boundaries[0];
  const topology::Shell& shell_b = b.boundaries[0];
  bool box_a = false;
  bool box_b = false;
  const double da = diagonal(a.boundaries, box_a);
  const double db = diagonal(b.boundaries, box_b);
  if (!box_a || !box_b || shell_b.faces.empty()) return std::nullopt;
  const double scale = std::isnan(db) ? da : std::max(da, db);
  const double plane_tol = kGluePlaneFactor * std::max(scale, 1.0);
  const double match_tol = kMatchFactor * std::max(scale, 1.0);
  // A vertex a merge moves off the surfaces of the faces using it leaves
  // a step there that the Boolean tells apart, and the glue would lose it:
  // such moves are measured at the tolerance whose thousandth is the
  // finest step the Boolean keeps, the gap of coaxial rims (kRimGapShare
  // of the model; faces it tells apart from a billionth up). A pin
  // standing on a pin 5e-7 wider, on a model 100 long, was glued within a
  // thousandth of the match tolerance (1e-6), its ring lost; so was one
  // 5e-8 wider within a billionth of the model.
  const double step_tol = 1e3 * kRimGapShare * std::max(scale, 1.0);
  const double mesh_tol = std::min(std::max(std::max(scale, 0.001) * kMeshFactor, kMinMesh), kMaxMesh);

  // 3. The one touching pair.
  std::optional<GlueCandidate> candidate;
  for (const topology::Face& fb : shell_b.faces) {
    const auto pb = plane_of_face(fb);
    if (!pb) continue;
    const EdgeList eb = face_edges(fb);
    for (const topology::Face& fa : shell_a.faces) {
      const auto pa = plane_of_face(fa);
      if (!pa) continue;
      if (!(core::dot(pa->second, pb->second) <= kOppositeNormals)) continue;
      if (!(std::abs(core::dot(pa->second, pb->first - pa->first)) <= plane_tol)) continue;
      if (fa.boundaries.size() != fb.boundaries.size()) continue;
      const EdgeList ea = face_edges(fa);
      if (!edges_covered(ea, eb, match_tol) || !edges_covered(eb, ea, match_tol)) continue;
      if (candidate) return std::nullopt;  // a second touching pair
      candidate = GlueCandidate{&fa, &fb, ea, eb};
    }
  }
  if (!candidate) return std::nullopt;

  // 4. Neither body reaches into the other away from the touching plane.
  const auto tris_a = face_triangles(a.boundaries, mesh_tol);
  const auto tris_b = face_triangles(b.boundaries, mesh_tol);
  const auto all_a = flatten_triangles(tris_a);
  const auto all_b = flatten_triangles(tris_b);
  const auto plane = *plane_of_face(*candidate->face_a);
  const double band = kBandFactor * mesh_tol;
  if (inside_by_ray_votes(tris_b, candidate->face_b->identity(), all_a, plane.first, plane.second, band)) {
    return std::nullopt;
  }
  if (inside_by_ray_votes(tris_a, candidate->face_a->identity(), all_b, plane.first, plane.second, band)) {
    return std::nullopt;
  }

  // 5. Both boundaries cut at the other's corners; pieces recorded along
  // their curves, so that boundaries held against their curves glue too.
  const auto corners_a = distinct_vertex_points(candidate->edges_a);
  const auto corners_b = distinct_vertex_points(candidate->edges_b);
  SplitMap split_a;
  SplitMap split_b;
  EdgeList ha;
  EdgeList hb;
  const auto split_all = [&](const EdgeList& edges, std::span<const Point3> corners, SplitMap& map,
                             EdgeList& pieces_out) {
    for (const topology::Edge& e : edges) {
      auto pieces = split_edge_at_points(along(e), corners, match_tol);
      if (!pieces) return false;
      for (auto& p : *pieces) p.orientation = true;
      pieces_out.insert(pieces_out.end(), pieces->begin(), pieces->end());
      map[e.identity()] = std::move(*pieces);
    }
    return true;
  };
  if (!split_all(candidate->edges_a, corners_b, split_a, ha)) return std::nullopt;
  if (!split_all(candidate->edges_b, corners_a, split_b, hb)) return std::nullopt;

  // 6. Pair the pieces; B's vertices and pieces take A's.
  const auto matches = match_split_edges(ha, hb, match_tol);
  if (!matches) return std::nullopt;
  std::map<const void*, topology::Vertex> vertex_map;
  std::map<const void*, topology::Edge> edge_map;
  for (std::size_t i = 0; i < hb.size(); ++i) {
    const auto [j, same_way] = (*matches)[i];
    const topology::Edge& eb = hb[i];
    const topology::Edge& ea = ha.at(j);
    if (same_way) {
      vertex_map.insert_or_assign(eb.front().identity(), ea.front());
      vertex_map.insert_or_assign(eb.back().identity(), ea.back());
      edge_map.insert_or_assign(eb.identity(), ea);
    } else {
      vertex_map.insert_or_assign(eb.front().identity(), ea.back());
      vertex_map.insert_or_assign(eb.back().identity(), ea.front());
      edge_map.insert_or_assign(eb.identity(), ea.inverse());
    }
  }

  // 7-8. A's faces (rebuilt where a boundary edge was cut), then B's.
  std::vector<topology::Face> faces;
  const auto substitute_a = [&](const topology::Edge& e) -> std::optional<EdgeList> {
    const auto it = split_a.find(e.identity());
    if (it != split_a.end()) return it->second;
    return EdgeList{along(e)};
  };
  for (const topology::Face& f : shell_a.faces) {
    if (f.identity() == candidate->face_a->identity()) continue;
    bool cut = false;
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        const auto it = split_a.find(e.identity());
        cut = cut || (it != split_a.end() && it->second.size() >= 2);
      }
    }
    if (!cut) {
      faces.push_back(f);
      continue;
    }
    auto rebuilt = rebuild_face(f, substitute_a);
    if (!rebuilt) return std::nullopt;
    faces.push_back(std::move(*rebuilt));
  }
  // The surfaces of B's faces using each edge that has a vertex on one of
  // A's, each face once, in face order; each face's surface copied once.
  std::vector<geometry::Surface> b_surfaces;
  b_surfaces.reserve(shell_b.faces.size());
  std::map<const void*, std::vector<const geometry::Surface*>> surfaces_using;
  for (const topology::Face& f : shell_b.faces) {
    if (f.identity() == candidate->face_b->identity()) continue;
    const geometry::Surface* surface = nullptr;
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        if (!vertex_map.contains(e.vertices[0].identity()) && !vertex_map.contains(e.vertices[1].identity())) {
          continue;
        }
        if (surface == nullptr) surface = &b_surfaces.emplace_back(f.surface());
        std::vector<const geometry::Surface*>& list = surfaces_using[e.identity()];
        if (list.empty() || list.back() != surface) list.push_back(surface);
      }
    }
  }
  std::map<const void*, topology::Edge> rebuilt_edges;
  const auto substitute_b = [&](const topology::Edge& e) -> std::optional<EdgeList> {
    if (const auto it = split_b.find(e.identity()); it != split_b.end()) {
      EdgeList out;
      for (const topology::Edge& p : it->second) {
        const auto m = edge_map.find(p.identity());
        if (m == edge_map.end()) return std::nullopt;
        out.push_back(m->second);
      }
      return out;
    }
    if (const auto it = rebuilt_edges.find(e.identity()); it != rebuilt_edges.end()) return EdgeList{it->second};
    const auto f = vertex_map.find(e.vertices[0].identity());
    const auto g = vertex_map.find(e.vertices[1].identity());
    if (f == vertex_map.end() && g == vertex_map.end()) return EdgeList{along(e)};
    const topology::Vertex& front = f != vertex_map.end() ? f->second : e.vertices[0];
    const topology::Vertex& back = g != vertex_map.end() ? g->second : e.vertices[1];
    // The curve brought to A's vertices, which may stand up to the match
    // tolerance from B's, and checked against the surfaces of B's faces
    // using it, which those faces keep. Where it cannot be brought there
    // on them the bodies are left to the Boolean: a pin standing on a pin
    // of its radius turned about their axis, its seams' lines brought
    // along the rim to the lower pin's seams, cut through its side. A's
    // vertices, too, must lie on those surfaces as B's did: a pin standing
    // on a pin wider by 5e-4, within the match tolerance, took its corners
    // on the wider rim, and its side's boundary ran off its cylinder (the
    // glued body 0.8% small, the step between the rims lost).
    const auto found = surfaces_using.find(e.identity());
    const std::span<const geometry::Surface* const> surfaces =
        found != surfaces_using.end() ? std::span<const geometry::Surface* const>(found->second)
                                      : std::span<const geometry::Surface* const>();
    if (point_leaves_its_surfaces(front.point(), e.vertices[0].point(), surfaces, step_tol) ||
        point_leaves_its_surfaces(back.point(), e.vertices[1].point(), surfaces, step_tol)) {
      return std::nullopt;
    }
    geometry::Curve curve = e.curve();
    if (curve_ends_to_bring(curve, front.point(), back.point(), match_tol)) {
      auto moved = curve_to_ends(curve, front.point(), back.point(), surfaces, match_tol);
      if (!moved) return std::nullopt;
      curve = std::move(*moved);
    }
    // Both ends on one vertex of A: no edge can run there.
    auto made = topology::Edge::try_new(front, back, std::move(curve));
    if (!made) return std::nullopt;
    made->id = e.id;
    rebuilt_edges.insert_or_assign(e.identity(), *made);
    return EdgeList{*made};
  };
  for (const topology::Face& f : shell_b.faces) {
    if (f.identity() == candidate->face_b->identity()) continue;
    auto rebuilt = rebuild_face(f, substitute_b);
    if (!rebuilt) return std::nullopt;
    faces.push_back(std::move(*rebuilt));
  }

  // 10. One closed, checked shell.
  if (topology::shell_condition(faces) != topology::ShellCondition::Closed) return std::nullopt;
  if (!topology::shell_check(faces)) return std::nullopt;
  topology::Solid solid;
  solid.boundaries.push_back(topology::Shell{std::move(faces)});
  return solid;
}

}  // namespace

std::expected<std::optional<api::BodyHandle>, api::KernelError> glue(const api::BodyHandle& a,
                                                                    const api::BodyHandle& b) {
  const auto sa = topology::solid_of(a);
  if (!sa) return std::unexpected(sa.error());
  const auto sb = topology::solid_of(b);
  if (!sb) return std::unexpected(sb.error());
  // The guard answers a set token with the cancelled error, body or not.
  return api::run_guarded("glue", [&]() -> std::optional<api::BodyHandle> {
    const topology::Solid* const given[] = {*sa, *sb};
    const topology::NumberedInputs numbered = topology::numbered_inputs(given);
    auto solid = glue_solids(*numbered.solids[0], *numbered.solids[1]);
    if (!solid) return std::nullopt;
    topology::Solid outward = adapter::orient_outward(std::move(*solid));
    if (!adapter::check_solid_validity(outward).valid) return std::nullopt;
    topology::carry_face_attributes(outward, numbered.solids);
    return api::BodyHandle::make<topology::SolidBody>(std::move(outward));
  });
}

}  // namespace lv::boolean
