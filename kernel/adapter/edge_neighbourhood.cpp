#include "kernel/adapter/edge_neighbourhood.hpp"

#include <algorithm>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_probe.hpp"

namespace lv::adapter {
namespace {

// The edge's curve run in the edge's direction (a copy taken under its lock).
geometry::Curve oriented_curve(const topology::Edge& edge) {
  geometry::Curve curve = edge.curve();
  if (!edge.orientation) geometry::curve_invert(curve);
  return curve;
}

core::Point3 curve_midpoint(const geometry::Curve& curve) {
  const auto [ta, tb] = geometry::curve_range_tuple(curve);
  return geometry::curve_subs(curve, (ta + tb) / 2.0);
}

}  // namespace

std::optional<core::Vector3> edge_tangent_at_vertex(const topology::Edge& edge, const topology::Vertex& vertex) {
  const geometry::Curve curve = oriented_curve(edge);
  const auto [ta, tb] = geometry::curve_range_tuple(curve);
  core::Vector3 d;
  if (edge.front().same(vertex)) {
    d = geometry::curve_der(curve, ta);
  } else if (edge.back().same(vertex)) {
    d = -geometry::curve_der(curve, tb);
  } else {
    return std::nullopt;
  }
  const double length = core::magnitude(d);
  // Written so that a NaN length gives no tangent.
  if (!(length > kMinTangentLength)) return std::nullopt;
  return d / length;
}

std::optional<bool> SmoothEdgeMap::find(const topology::Edge& edge) const {
  const auto it = flags.find(edge.identity());
  if (it == flags.end()) return std::nullopt;
  return it->second;
}

SmoothEdgeMap smooth_edge_map(std::span<const topology::Face> faces) {
  // Every use of every edge, in the order the faces' wires first reach the
  // edges; the uses are face positions, one per boundary use.
  std::vector<const topology::Edge*> edges;
  std::unordered_map<const void*, std::vector<std::size_t>> uses;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    for (const topology::Wire& wire : faces[f].boundaries) {
      for (const topology::Edge& edge : wire.edges) {
        auto [it, fresh] = uses.try_emplace(edge.identity());
        if (fresh) edges.push_back(&edge);
        it->second.push_back(f);
      }
    }
  }
  SmoothEdgeMap map;
  for (const topology::Edge* edge : edges) {
    cancel::check_cancelled();  // two normals searched on the faces' surfaces
    const std::vector<std::size_t>& users = uses.at(edge->identity());
    if (users.size() != 2) continue;
    // The stored curve, not inverted: its midpoint is the same either way.
    const core::Point3 mid = curve_midpoint(edge->curve());
    const topology::Face& a = faces[users[0]];
    const topology::Face& b = faces[users[1]];
    const auto na = geometry::face_normal_at_point(mid, a.surface(), a.orientation);
    if (!na) continue;
    const auto nb = geometry::face_normal_at_point(mid, b.surface(), b.orientation);
    if (!nb) continue;
    map.flags.emplace(edge->identity(), core::dot(*na, *nb) > kSmoothNormalDot);
  }
  return map;
}

void copy_edges_shared(std::span<const topology::Edge> source, SharedCopyCaches& caches,
                       std::vector<topology::Edge>& target) {
  target.reserve(target.size() + source.size());
  for (const topology::Edge& edge : source) target.push_back(caches.edge(edge));
}

topology::Vertex copy_vertex_shared(const topology::Vertex& source, topology::StableId extra,
                                    SharedCopyCaches& caches) {
  return caches.vertex(source, extra);
}

namespace {

// Whether the ends a, b of a result edge lie within tol of p0 and p1, either way round.
bool edge_ends_match(const core::Point3& p0, const core::Point3& p1, double tol, const core::Point3& a,
                     const core::Point3& b) {
  const bool same_way = core::distance(p0, a) < tol && core::distance(p1, b) < tol;
  const bool other_way = core::distance(p1, a) < tol && core::distance(p0, b) < tol;
  return same_way || other_way;
}

}  // namespace

bool edge_matches_selected(const core::Point3& p0, const core::Point3& p1, const core::Point3& mid, double tol,
                           const topology::Edge& result_edge) {
  if (!edge_ends_match(p0, p1, tol, result_edge.front().point(), result_edge.back().point())) return false;
  // Only a candidate's midpoint is evaluated: most edges fail on their ends.
  return core::distance(mid, curve_midpoint(oriented_curve(result_edge))) < tol;
}

std::vector<std::uint32_t> unapplied_edge_ids(std::span<const topology::Edge> selected,
                                              std::span<const std::uint32_t> ids, std::size_t count,
                                              std::span<const topology::Face> result_faces) {
  const std::size_t n = std::min({count, selected.size(), ids.size()});
  std::vector<std::uint32_t> unapplied;
  if (n == 0) return unapplied;
  // The result's edges with their end points read once: every selected edge
  // is compared with all of them.
  struct Candidate {
    core::Point3 front;
    core::Point3 back;
    const topology::Edge* edge;
  };
  std::vector<Candidate> candidates;
  for (const topology::Face& face : result_faces) {
    for (const topology::Wire& wire : face.boundaries) {
      for (const topology::Edge& e : wire.edges) candidates.push_back({e.front().point(), e.back().point(), &e});
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    const topology::Edge& edge = selected[i];
    const core::Point3 p0 = edge.front().point();
    const core::Point3 p1 = edge.back().point();
    const core::Point3 mid = curve_midpoint(oriented_curve(edge));
    const double tol = (core::distance(p0, p1) + 1.0) * kAppliedEdgeTolerance;
    const auto matches = [&] {
      for (const Candidate& c : candidates) {
        if (edge_ends_match(p0, p1, tol, c.front, c.back) &&
            core::distance(mid, curve_midpoint(oriented_curve(*c.edge))) < tol) {
          return true;
        }
      }
      return false;
    };
    if (matches()) unapplied.push_back(ids[i]);
  }
  return unapplied;
}

}  // namespace lv::adapter
