#include "kernel/boolean/result_shells.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>

#include "kernel/boolean/glue_tools.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/topology/shell_check.hpp"

namespace lv::boolean {

std::vector<topology::Face> gather_boolean_faces(const topology::Solid& solid) {
  std::vector<topology::Face> out;
  for (const topology::Shell& shell : solid.boundaries) out.insert(out.end(), shell.faces.begin(), shell.faces.end());
  return out;
}

namespace {

// The faces' connected groups, by index: faces that use one edge (by curve
// cell) are neighbours. Groups come in the order of their first face, each
// in list order.
std::vector<std::vector<std::size_t>> connected_faces(const std::vector<topology::Face>& faces) {
  std::unordered_map<const void*, std::vector<std::size_t>> edge_faces;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const topology::Wire& wire : faces[f].boundaries) {
      for (const topology::Edge& e : wire.edges) edge_faces[e.curve_cell.address()].push_back(f);
    }
  }
  std::vector<std::vector<std::size_t>> neighbours(faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const topology::Wire& wire : faces[f].boundaries) {
      for (const topology::Edge& e : wire.edges) {
        for (const std::size_t w : edge_faces.at(e.curve_cell.address())) {
          if (w != f) neighbours[f].push_back(w);
        }
      }
    }
  }
  std::vector<bool> seen(faces.size(), false);
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t start = 0; start < faces.size(); ++start) {
    if (seen[start]) continue;
    std::vector<std::size_t> group{start};
    seen[start] = true;
    for (std::size_t k = 0; k < group.size(); ++k) {
      for (const std::size_t w : neighbours[group[k]]) {
        if (seen[w]) continue;
        seen[w] = true;
        group.push_back(w);
      }
    }
    std::sort(group.begin(), group.end());
    out.push_back(std::move(group));
  }
  return out;
}

// One use of an edge: the face, the wire and the edge's place in it.
struct EdgeUse {
  std::size_t face = 0;
  std::size_t wire = 0;
  std::size_t edge = 0;
};

topology::Edge& edge_at(std::vector<topology::Face>& faces, const EdgeUse& u) {
  return faces.at(u.face).boundaries.at(u.wire).edges.at(u.edge);
}

// The uses of every edge (by curve cell), edges in the order of their first
// use, uses in face, wire and edge order.
std::vector<std::vector<EdgeUse>> edge_uses(const std::vector<topology::Face>& faces) {
  std::unordered_map<const void*, std::size_t> index;
  std::vector<std::vector<EdgeUse>> out;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (std::size_t w = 0; w < faces[f].boundaries.size(); ++w) {
      const auto& edges = faces[f].boundaries[w].edges;
      for (std::size_t i = 0; i < edges.size(); ++i) {
        const auto [at, added] = index.try_emplace(edges[i].identity(), out.size());
        if (added) out.emplace_back();
        out[at->second].push_back({f, w, i});
      }
    }
  }
  return out;
}

// The partner of each of an edge's four uses: the use across the wedge of
// material each face bounds around the edge (a face's material lies behind
// its normal), each pair walking the edge either way. None where a face is
// not planar, the edge has no length or no pairing closes both wedges.
std::optional<std::array<std::size_t, 4>> wedge_partners(const std::vector<topology::Face>& faces,
                                                        std::span<const EdgeUse> uses) {
  const topology::Edge& first = faces[uses[0].face].boundaries[uses[0].wire].edges[uses[0].edge];
  const core::Vector3 chord = first.vertices[1].point() - first.vertices[0].point();
  const double length = core::magnitude(chord);
  if (!(length > 0.0)) return std::nullopt;
  const core::Vector3 axis = chord * (1.0 / length);
  std::array<double, 4> angle{};
  std::array<bool, 4> forward{};
  std::array<bool, 4> material_ahead{};
  core::Vector3 e1{0, 0, 0};
  for (std::size_t k = 0; k < 4; ++k) {
    const topology::Face& face = faces[uses[k].face];
    const topology::Edge& e = face.boundaries[uses[k].wire].edges[uses[k].edge];
    const auto plane = plane_of_face(face);
    if (!plane) return std::nullopt;
    const core::Vector3 n = plane->second;
    forward[k] = e.orientation == face.orientation;
    // A face runs its wires counterclockwise about its normal: its inside
    // lies to the left of the edge as it is walked.
    const core::Vector3 inward = core::cross(n, forward[k] ? axis : axis * -1.0);
    if (k == 0) e1 = core::normalize(inward);
    const core::Vector3 e2 = core::cross(axis, e1);
    angle[k] = std::atan2(core::dot(inward, e2), core::dot(inward, e1));
    material_ahead[k] = core::dot(core::cross(axis, inward), n) < 0.0;
  }
  // Each use's wedge runs from its half-plane towards its material to its
  // partner's. Of the two pairings of uses running either way, the one
  // whose wedges cover the least angle about the edge: two bodies touching
  // along the edge bound a wedge each, apart, where the other pairing would
  // cover the angle between them twice. Where both cover it alike (the
  // wedges' edges lie within the tolerance of each other, so that the
  // faces' half-planes come in near twins and either pairing overlaps by
  // the rounding of the faces) the one whose narrower wedge is the wider:
  // a wedge between twins is that rounding, not material.
  // Angles (rad) within this are one: a wedge measured from either face
  // differs by rounding only, and the pairings' covers alike in the twins'
  // case differ by less.
  constexpr double kSameWedge = 1e-9;
  const auto wedge = [&](std::size_t k, std::size_t j) {
    const double turn = material_ahead[k] ? angle[j] - angle[k] : angle[k] - angle[j];
    return turn < 0.0 ? turn + 2.0 * std::numbers::pi : turn;
  };
  std::array<std::size_t, 2> ahead_uses{};
  std::array<std::size_t, 2> back_uses{};
  std::size_t na = 0;
  std::size_t nb = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    if (forward[k]) {
      if (na == 2) return std::nullopt;
      ahead_uses[na++] = k;
    } else {
      if (nb == 2) return std::nullopt;
      back_uses[nb++] = k;
    }
  }
  std::optional<std::array<std::size_t, 4>> best;
  double best_cover = 0.0;
  double best_narrow = 0.0;
  for (const bool swap : {false, true}) {
    std::array<std::size_t, 4> partner{};
    for (std::size_t i = 0; i < 2; ++i) {
      const std::size_t f = ahead_uses[i];
      const std::size_t b = back_uses[swap ? 1 - i : i];
      partner[f] = b;
      partner[b] = f;
    }
    // A pair bounds one wedge only where each face's material turns towards
    // the other.
    double narrow = std::numeric_limits<double>::infinity();
    double cover = 0.0;
    bool closed = true;
    for (const std::size_t k : ahead_uses) {
      const double w = wedge(k, partner[k]);
      closed = closed && std::abs(w - wedge(partner[k], k)) < kSameWedge;
      narrow = std::min(narrow, w);
      cover += w;
    }
    if (!closed) continue;
    const bool better = !best || cover < best_cover - kSameWedge ||
                        (!(cover > best_cover + kSameWedge) && narrow > best_narrow);
    if (better) {
      best_cover = cover;
      best_narrow = narrow;
      best = partner;
    }
  }
  if (!best) return std::nullopt;
  return best;
}

// Two wedges of material whose edges lie within the run's tolerance of each
// other (a box cut by its copy turned a hair, where an edge of the one runs
// along its twin for a span before they part: the slivers on either side of
// the span meet there, an L a few 1e-11 across) come out with one edge used
// by four faces. Each wedge keeps an edge of its own, and each vertex of
// such an edge where the faces around it now form separate fans becomes one
// vertex (at the same point) per fan, so that the shell is closed and
// manifold.
void part_edges_of_two_wedges(std::vector<topology::Face>& faces) {
  std::vector<topology::Vertex> parted;
  for (const std::vector<EdgeUse>& uses : edge_uses(faces)) {
    if (uses.size() != 4) continue;
    const auto partner = wedge_partners(faces, uses);
    if (!partner) continue;
    // The wedge of the first use keeps the curve cell; the other gets a copy.
    std::size_t other = 1;
    while (other == (*partner)[0]) ++other;
    const topology::Edge& kept = edge_at(faces, uses[0]);
    parted.push_back(kept.vertices[0]);
    parted.push_back(kept.vertices[1]);
    const topology::SharedCell<geometry::Curve> cell = kept.curve_cell.copy();
    for (const std::size_t k : {other, (*partner)[other]}) edge_at(faces, uses[k]).curve_cell = cell;
  }
  for (const topology::Vertex& v : parted) {
    // The corners at v, linking each edge ending there with the edge after
    // it in its wire; edges by their place in first-use order.
    std::vector<const void*> edges;
    std::vector<std::size_t> parent;
    const auto node = [&](const void* key) {
      const auto at = std::find(edges.begin(), edges.end(), key);
      if (at != edges.end()) return static_cast<std::size_t>(at - edges.begin());
      edges.push_back(key);
      parent.push_back(parent.size());
      return parent.size() - 1;
    };
    const auto root = [&](std::size_t i) {
      while (parent[i] != i) i = parent[i] = parent[parent[i]];
      return i;
    };
    for (const topology::Face& face : faces) {
      for (const topology::Wire& wire : face.boundaries) {
        const std::size_t n = wire.edges.size();
        for (std::size_t i = 0; i < n; ++i) {
          const topology::Edge& e = wire.edges[i];
          if (!e.back().same(v)) continue;
          const std::size_t a = node(e.identity());
          const std::size_t b = node(wire.edges[(i + 1) % n].identity());
          parent[root(a)] = root(b);
        }
      }
    }
    if (edges.empty()) continue;
    // The fan of the first edge keeps v; every other fan gets a vertex of
    // its own at the same point.
    std::vector<std::optional<topology::Vertex>> fan_vertex(edges.size());
    const std::size_t first_fan = root(0);
    for (topology::Face& face : faces) {
      for (topology::Wire& wire : face.boundaries) {
        for (topology::Edge& e : wire.edges) {
          const auto at = std::find(edges.begin(), edges.end(), e.identity());
          if (at == edges.end()) continue;
          const std::size_t fan = root(static_cast<std::size_t>(at - edges.begin()));
          if (fan == first_fan) continue;
          if (!fan_vertex[fan]) {
            fan_vertex[fan] = topology::Vertex(v.point());
            fan_vertex[fan]->id = v.id;
          }
          for (topology::Vertex& end : e.vertices) {
            if (end.same(v)) end = *fan_vertex[fan];
          }
        }
      }
    }
  }
}

}  // namespace

std::expected<topology::Solid, BooleanError> finish_boolean_result(std::string_view operation,
                                                                   std::vector<topology::Face> faces) {
  const auto fail = [&](topology::TopologyError e) {
    return std::unexpected(BooleanError(OutputShellTopology{e, std::string(operation)}));
  };
  for (const topology::Face& f : faces) {
    for (const topology::Wire& w : f.boundaries) {
      if (w.edges.empty()) return fail(topology::TopologyError::EmptyWire);
    }
  }
  part_edges_of_two_wedges(faces);
  topology::Solid solid;
  for (const std::vector<std::size_t>& group : connected_faces(faces)) {
    topology::Shell shell;
    shell.faces.reserve(group.size());
    for (const std::size_t f : group) shell.faces.push_back(std::move(faces[f]));
    solid.boundaries.push_back(std::move(shell));
  }
  for (const topology::Shell& shell : solid.boundaries) {
    if (const auto checked = topology::shell_check(shell.faces); !checked) return fail(checked.error());
  }
  return solid;
}

std::vector<GeometricWire> shell_boundary_wires(std::span<const BooleanFace> faces) {
  std::size_t edge_uses = 0;
  for (const BooleanFace& face : faces) {
    for (const GeometricWire& wire : face.boundaries) edge_uses += wire.edges.size();
  }
  std::vector<GeometricEdge> walked;
  walked.reserve(edge_uses);
  // Buckets for every use (nothing iterates the map).
  std::unordered_map<const void*, int> uses;
  uses.reserve(edge_uses);
  for (const BooleanFace& face : faces) {
    // The oriented wires are copies of their own: their edges move on.
    for (GeometricWire& wire : oriented_boundaries(face)) {
      for (GeometricEdge& e : wire.edges) {
        ++uses[e.identity()];
        walked.push_back(std::move(e));
      }
    }
  }
  std::vector<GeometricEdge> boundary;
  for (GeometricEdge& e : walked) {
    if (uses[e.identity()] == 1) boundary.push_back(std::move(e));
  }
  // The remaining boundary edges by their start vertex, in face and edge
  // order (a few per vertex: a short list each).
  std::unordered_map<const void*, std::vector<std::size_t>> by_start;
  for (std::size_t i = 0; i < boundary.size(); ++i) by_start[boundary[i].front().identity()].push_back(i);
  std::vector<bool> taken(boundary.size(), false);
  const auto take = [&](std::size_t i, GeometricWire& wire) {
    auto& queue = by_start[boundary[i].front().identity()];
    queue.erase(std::find(queue.begin(), queue.end(), i));
    taken[i] = true;
    wire.edges.push_back(boundary[i]);
  };
  std::vector<GeometricWire> out;
  for (std::size_t first = 0; first < boundary.size(); ++first) {
    if (taken[first]) continue;
    GeometricWire wire;
    take(first, wire);
    for (;;) {
      const auto it = by_start.find(wire.edges.back().back().identity());
      if (it == by_start.end() || it->second.empty()) break;
      take(it->second.front(), wire);
    }
    out.push_back(std::move(wire));
  }
  return out;
}

}  // namespace lv::boolean
