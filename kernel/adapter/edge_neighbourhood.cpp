#include "kernel/adapter/edge_neighbourhood.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/digest_memo.hpp"
#include "kernel/geometry/surface_search.hpp"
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

// What the smooth-edge map says of one edge between two faces.
enum class SmoothVerdict : std::uint8_t { NoNormal, Sharp, Smooth };

SmoothVerdict smooth_verdict(const topology::Edge& edge, const topology::Face& a, const topology::Face& b) {
  // The stored curve, not inverted: its midpoint is the same either way.
  const core::Point3 mid = curve_midpoint(edge.curve());
  const auto na = geometry::face_normal_at_point(mid, a.surface(), a.orientation);
  if (!na) return SmoothVerdict::NoNormal;
  const auto nb = geometry::face_normal_at_point(mid, b.surface(), b.orientation);
  if (!nb) return SmoothVerdict::NoNormal;
  return core::dot(*na, *nb) > kSmoothNormalDot ? SmoothVerdict::Smooth : SmoothVerdict::Sharp;
}

// Verdicts by content: the edge's curve and the two faces' surfaces and
// orientations (their digests kept by the cells), with the surface search's
// switch. A body blended or cut again keeps most of its edges and faces as
// they were, and every listing of it read two normals for each edge anew.
constexpr std::size_t kSmoothMemoBytes = std::size_t{4} << 20;
constexpr std::size_t kSmoothEntryBytes = 64;
// Raised whenever what the key covers, or the verdict, changes.
constexpr std::uint64_t kSmoothMemoVersion = 1;

geometry::DigestMemo<SmoothVerdict>& smooth_memo() {
  static geometry::DigestMemo<SmoothVerdict> memo(kSmoothMemoBytes);
  return memo;
}

geometry::WideDigest smooth_memo_key(const topology::Edge& edge, const topology::Face& a, const topology::Face& b,
                                     std::uint64_t fast_path) {
  geometry::ContentHasher h(true);
  const std::uint64_t head[] = {kSmoothMemoVersion, fast_path, a.orientation ? 1u : 0u, b.orientation ? 1u : 0u};
  h.write(head, sizeof head);
  h.write(edge.curve_cell.digest());
  h.write(a.surface_cell.digest());
  h.write(b.surface_cell.digest());
  return h.wide_digest();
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
  const std::uint64_t fast_path = geometry::revolution_fast_path_switch_set() ? 1u : 0u;
  for (const topology::Edge* edge : edges) {
    cancel::check_cancelled();  // two normals searched on the faces' surfaces
    const std::vector<std::size_t>& users = uses.at(edge->identity());
    if (users.size() != 2) continue;
    const topology::Face& a = faces[users[0]];
    const topology::Face& b = faces[users[1]];
    const geometry::WideDigest key = smooth_memo_key(*edge, a, b, fast_path);
    std::optional<SmoothVerdict> verdict = smooth_memo().find(key);
    if (!verdict) {
      verdict = smooth_verdict(*edge, a, b);
      smooth_memo().store(key, *verdict, kSmoothEntryBytes);
    }
    if (*verdict == SmoothVerdict::NoNormal) continue;
    map.flags.emplace(edge->identity(), *verdict == SmoothVerdict::Smooth);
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
  // The result's edges with their end points read once, ordered by their
  // front's x: a matching edge's front lies within tol of p0 or p1, so only
  // the fronts within tol of those in x are compared (a large shell has
  // thousands of edge uses, and every selected edge was compared with all).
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
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return core::total_order_less(a.front.x, b.front.x);
  });
  for (std::size_t i = 0; i < n; ++i) {
    const topology::Edge& edge = selected[i];
    const core::Point3 p0 = edge.front().point();
    const core::Point3 p1 = edge.back().point();
    const core::Point3 mid = curve_midpoint(oriented_curve(edge));
    const double tol = (core::distance(p0, p1) + 1.0) * kAppliedEdgeTolerance;
    const auto matches_candidate = [&](const Candidate& c) {
      return edge_ends_match(p0, p1, tol, c.front, c.back) &&
             core::distance(mid, curve_midpoint(oriented_curve(*c.edge))) < tol;
    };
    const auto matches = [&] {
      // Ends or a tolerance that are not finite are compared with every
      // edge, as the window would not hold what they match.
      if (!std::isfinite(tol) || !std::isfinite(p0.x) || !std::isfinite(p1.x)) {
        return std::any_of(candidates.begin(), candidates.end(), matches_candidate);
      }
      // Twice the tolerance: a front the distance test takes is inside the
      // window whatever the rounding of its bounds.
      const double reach = 2.0 * tol;
      for (const double x : {p0.x, p1.x}) {
        const auto first = std::lower_bound(
            candidates.begin(), candidates.end(), x - reach,
            [](const Candidate& c, double lo) { return core::total_order_less(c.front.x, lo); });
        for (auto it = first; it != candidates.end() && it->front.x <= x + reach; ++it) {
          if (matches_candidate(*it)) return true;
        }
      }
      return false;
    };
    if (matches()) unapplied.push_back(ids[i]);
  }
  return unapplied;
}

}  // namespace lv::adapter
