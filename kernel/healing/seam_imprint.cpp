#include "kernel/healing/seam_imprint.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_set>
#include <variant>

#include "kernel/core/numeric.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/curve_nearest.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/healing/curve_pieces.hpp"
#include "kernel/healing/edge_sampling.hpp"

namespace lv::healing {

namespace {

// The seam: the surface along the straight parameter line A + s d.
struct SeamLine {
  const geometry::Surface& surface;
  const SurfacePeriodicity& periodicity;
  core::Point2 a;
  core::Vector2 d;

  [[nodiscard]] core::Point2 at(double s) const { return a + d * s; }
  // Where the surface is evaluated for the seam point at s.
  [[nodiscard]] core::Point2 evaluated_at(double s) const { return evaluation_parameter(at(s), periodicity); }
  [[nodiscard]] core::Point3 point(double s) const {
    const core::Point2 uv = evaluated_at(s);
    return geometry::surface_subs(surface, uv.x, uv.y);
  }
};

// The seam parameters where the edge's loop polyline crosses the seam
// segment, without the crossing at a polyline end that lies on the seam's
// line (that end is a vertex on the seam already). A straight segment meets
// the line once, so such an end's crossing can only come from the segment
// that starts or ends there; a crossing elsewhere on the polyline is kept.
std::vector<double> polyline_crossings(const UvPolyline& p, const SeamLine& seam) {
  std::vector<double> out;
  if (p.size() < 2) return out;
  const core::Point2 a = seam.a;
  const core::Vector2 d = seam.d;
  const double dlen = core::magnitude(d);
  const auto on_line = [&](core::Point2 q) { return std::abs(core::cross(q - a, d)) / dlen <= kSeamLineTolerance; };
  const bool front_on_line = on_line(p.front());
  const bool back_on_line = on_line(p.back());
  const std::size_t last = p.size() - 2;
  for (std::size_t k = 0; k + 1 < p.size(); ++k) {
    const core::Point2 pk = p[k];
    const core::Point2 pn = p[k + 1];
    const double den = d.x * (pk.y - pn.y) - d.y * (pk.x - pn.x);
    // Deliberately exact: only a segment exactly parallel has no crossing.
    if (den == 0.0) continue;
    const double s = ((pk.x - a.x) * (pk.y - pn.y) - (pk.y - a.y) * (pk.x - pn.x)) / den;
    const double w = ((pk.y - a.y) * d.x - (pk.x - a.x) * d.y) / den;
    if (!(0.0 <= s && s < 1.0 && 0.0 <= w && w < 1.0)) continue;
    if ((k == 0 && front_on_line) || (k == last && back_on_line)) continue;
    out.push_back(s);
  }
  return out;
}

// The crossings of the polyline with every periodic image of the seam,
// ascending. The loops of a face are unwrapped one after the other, so an
// inner loop may lie a period away from the seam's own image while it
// crosses the seam on the surface.
std::vector<double> periodic_crossings(const UvPolyline& p, const SeamLine& seam) {
  std::vector<double> out;
  const PeriodicImages images = periodic_images(seam.a, seam.periodicity);
  for (std::size_t i = 0; i < images.count; ++i) {
    const SeamLine shifted{seam.surface, seam.periodicity, images.points[i], seam.d};
    const std::vector<double> some = polyline_crossings(p, shifted);
    out.insert(out.end(), some.begin(), some.end());
  }
  std::stable_sort(out.begin(), out.end(), [](double l, double r) { return core::total_order_less(l, r); });
  return out;
}

struct Refined {
  double t = 0.0;
  core::Point3 x;
};

// Newton on s for |seam(s) - c|², s kept on the seam between its ends (0
// and 1): past them the seam's line leaves the face, and in a direction
// that does not close the surface's range as well, where the surface is
// not the face's. A point nearest the line past an end settles on that
// end. None on a zero second derivative or without convergence.
std::optional<double> newton_on_seam(const SeamLine& seam, core::Point3 c, double s) {
  const core::Vector2 d = seam.d;
  for (std::size_t step = 0; step < kSeamNewtonSteps; ++step) {
    const core::Point2 uv = seam.evaluated_at(s);
    const geometry::SurfaceSecondDerivatives ders = geometry::surface_second_ders(seam.surface, uv.x, uv.y);
    const core::Vector3 s1 = ders.su * d.x + ders.sv * d.y;
    const core::Vector3 s2 = ders.suu * (d.x * d.x) + ders.suv * (2.0 * d.x * d.y) + ders.svv * (d.y * d.y);
    const core::Vector3 e = ders.point - c;
    const double g = core::dot(e, s1);
    const double h = core::dot(s1, s1) + core::dot(e, s2);
    // Deliberately exact: only a vanishing denominator stops the iteration.
    if (h == 0.0) return std::nullopt;
    const double next = std::clamp(s - g / h, 0.0, 1.0);
    const bool converged = std::abs(next - s) <= kSeamConvergence;
    s = next;
    if (converged) return s;
  }
  return std::nullopt;
}

// Which of an intersection curve's two surfaces is the seam's surface (0 or
// 1), the same content; none for another curve or where neither is. The
// seam surface's digest is computed at the first intersection curve asked.
std::optional<std::size_t> seam_surface_side(const geometry::Curve& curve, const geometry::Surface& surface,
                                             std::optional<std::uint64_t>& surface_digest) {
  const auto* ic = std::get_if<geometry::IntersectionCurve>(&static_cast<const geometry::Curve::variant&>(curve));
  if (ic == nullptr) return std::nullopt;
  if (!surface_digest) surface_digest = geometry::surface_content_digest(surface);
  const auto kind = static_cast<const geometry::Surface::variant&>(surface).index();
  const auto same = [&](const geometry::Surface& other) {
    return static_cast<const geometry::Surface::variant&>(other).index() == kind &&
           geometry::surface_content_digest(other) == *surface_digest;
  };
  if (same(*ic->surface0)) return 0;
  if (same(*ic->surface1)) return 1;
  return std::nullopt;
}

// Gauss-Newton on both parameters for seam(s) = curve(t), s kept on the
// seam and t in the curve's range: where the seam and the curve meet at a
// small angle, the alternation below moves along both by a share of the
// angle's square a cycle, while these steps go to the crossing at once.
// The pair where the steps settle, or where the normal equations turn
// singular (the seam and the curve run parallel there: a crossing where
// they touch is reached so far as the rounding lets the steps see it);
// none where the steps do not settle.
struct SeamCurvePair {
  double s = 0.0;
  double t = 0.0;
};
std::optional<SeamCurvePair> joint_newton(const SeamLine& seam, const geometry::Curve& curve, SeamCurvePair x) {
  const core::Vector2 d = seam.d;
  const auto [r0, r1] = geometry::curve_range_tuple(curve);
  const double lo = std::min(r0, r1);
  const double hi = std::max(r0, r1);
  for (std::size_t step = 0; step < kSeamNewtonSteps; ++step) {
    const core::Point2 uv = seam.evaluated_at(x.s);
    const geometry::SurfaceFirstDerivatives ders = geometry::surface_first_ders(seam.surface, uv.x, uv.y);
    const core::Vector3 s1 = ders.su * d.x + ders.sv * d.y;
    const core::Vector3 c1 = geometry::curve_der(curve, x.t);
    const core::Vector3 e = ders.point - geometry::curve_subs(curve, x.t);
    const double a11 = core::dot(s1, s1);
    const double a12 = -core::dot(s1, c1);
    const double a22 = core::dot(c1, c1);
    const double b1 = -core::dot(s1, e);
    const double b2 = core::dot(c1, e);
    const double det = a11 * a22 - a12 * a12;
    if (!(det > kSeamParallelShare * a11 * a22)) return x;
    const SeamCurvePair next{std::clamp(x.s + (b1 * a22 - b2 * a12) / det, 0.0, 1.0),
                             std::clamp(x.t + (a11 * b2 - a12 * b1) / det, lo, hi)};
    const bool converged =
        std::abs(next.s - x.s) <= kSeamConvergence && std::abs(next.t - x.t) <= kSeamConvergence;
    x = next;
    if (converged) return x;
  }
  return std::nullopt;
}

// What the refinement of one crossing found: the crossing; or none, where
// the seam meets the curve only past one of its ends (the polyline's
// crossing was its chord's) or nowhere within the tolerance; or it failed,
// where the curve's nearest point could not be found at all.
struct Refinement {
  std::optional<Refined> crossing;
  bool failed = false;
};

// The crossing refined to a curve parameter and a seam point: alternate
// nearest curve parameter and Newton on the seam until both settle. On an
// intersection curve one of whose surfaces is the seam's (`seam_side`), the
// foot of the seam point on that surface is the seam point itself: its
// search starts at the seam's parameters, where it stands at once. The other
// surface's search starts, from the second cycle on, at the foot found in the
// cycle before, the foot of a seam point beside this one.
// Where the seam and the curve meet at a small angle, the alternation moves
// along both by a share of the angle's square a cycle: its steps fall below
// the convergence while the two still stand apart, or it does not settle at
// all. There the crossing is solved in both parameters from where the
// alternation stopped, and taken where the seam and the curve meet within
// the tolerance; where that solution does not settle, the alternation's
// last pair is taken, within the tolerance. A crossing at a seam end is
// none: the seam's line meets the curve there or past it (a curve's end
// beside the seam's, within the tolerance of it), and the end is a vertex
// already.
Refinement refine_crossing(const SeamLine& seam, const geometry::Curve& curve, double s0,
                           std::optional<std::size_t> seam_side, double tolerance) {
  double s = s0;
  std::optional<double> previous_t;
  geometry::IntersectionSearchStarts starts;
  const auto inside = [](double at) { return 0.0 < at && at < 1.0; };
  // The last pair of the alternation and the curve's point there.
  std::optional<SeamCurvePair> last;
  core::Point3 last_c;
  for (std::size_t cycle = 0; cycle < kSeamRefineCycles; ++cycle) {
    const double s_start = s;
    if (seam_side) {
      const core::Point2 uv = seam.evaluated_at(s);
      (*seam_side == 0 ? starts.uv0 : starts.uv1) = geometry::SurfaceParameter{uv.x, uv.y};
    }
    const auto t =
        geometry::curve_search_nearest_parameter(curve, seam.point(s), previous_t, starts, kVertexSearchTrials);
    if (!t) break;
    const core::Point3 c = geometry::curve_subs(curve, *t);
    const auto converged = newton_on_seam(seam, c, s);
    if (!converged) break;
    s = *converged;
    last = SeamCurvePair{s, *t};
    last_c = c;
    if (previous_t && std::abs(s - s_start) <= kSeamConvergence && std::abs(*t - *previous_t) <= kSeamConvergence) {
      const core::Point3 x = seam.point(s);
      if (core::distance(x, c) <= kSeamSettledGap) {
        if (!inside(s)) return {};
        return {Refined{*t, x}};
      }
      break;
    }
    previous_t = *t;
  }
  if (!last) return {std::nullopt, true};
  if (const auto solved = joint_newton(seam, curve, *last)) {
    if (!inside(solved->s)) return {};
    const core::Point3 x = seam.point(solved->s);
    if (!(core::distance(x, geometry::curve_subs(curve, solved->t)) <= tolerance)) return {};
    return {Refined{solved->t, x}};
  }
  if (!inside(last->s)) return {};
  const core::Point3 x = seam.point(last->s);
  if (!(core::distance(x, last_c) <= tolerance)) return {};
  return {Refined{last->t, x}};
}

// The refined crossings of one edge that split it, sorted by parameter.
std::vector<Refined> filter_crossings(std::vector<Refined> crossings, const CompressedEdge& edge,
                                      std::span<const core::Point3> vertices) {
  std::stable_sort(crossings.begin(), crossings.end(),
                   [](const Refined& l, const Refined& r) { return core::total_order_less(l.t, r.t); });
  const auto [r0, r1] = geometry::curve_range_tuple(edge.curve);
  const double eps = std::max(std::abs(r1 - r0), 1.0) * 1e-9;
  const double lo = std::min(r0, r1);
  const double hi = std::max(r0, r1);
  const core::Point3 front = vertex_point(vertices, edge.vertices[0]);
  const core::Point3 back = vertex_point(vertices, edge.vertices[1]);
  std::vector<Refined> kept;
  for (const Refined& c : crossings) {
    if (!(lo + eps < c.t && c.t < hi - eps)) continue;
    const double reach = (core::magnitude(core::to_vector(c.x)) + 1.0) * 0.001;
    if (!(core::distance(geometry::curve_subs(edge.curve, c.t), c.x) <= reach)) continue;
    if (!(core::distance(c.x, front) > kCrossingSeparation && core::distance(c.x, back) > kCrossingSeparation)) {
      continue;
    }
    if (!kept.empty()) {
      const Refined& last = kept.back();
      if (std::abs(c.t - last.t) <= eps || core::distance(c.x, last.x) <= kCrossingSeparation) continue;
    }
    kept.push_back(c);
  }
  return kept;
}

}  // namespace

std::optional<core::Point2> vertex_parameter(std::uint64_t vertex, std::span<const Loop> loops,
                                             const LoopPolylines& polylines, std::span<const CompressedEdge> edges) {
  const std::size_t nl = std::min(loops.size(), polylines.size());
  for (std::size_t l = 0; l < nl; ++l) {
    const std::size_t ne = std::min(loops[l].size(), polylines[l].size());
    for (std::size_t k = 0; k < ne; ++k) {
      if (start_vertex(edges, loops[l][k]) != vertex) continue;
      if (polylines[l][k].empty()) return std::nullopt;
      return polylines[l][k].front();
    }
  }
  return std::nullopt;
}

void imprint_seam_line(std::uint64_t a, std::uint64_t c, std::uint64_t face_index, CompressedShell& shell,
                       EdgePolylines& edge_polylines, UvPolylineCache& cache, double tolerance) {
  if (face_index >= shell.faces.size()) return;
  // Copies: the face's loops and surface stay as they are while edges are
  // split and appended below.
  const std::vector<Loop> loops = shell.faces[face_index].boundaries;
  const geometry::Surface surface = shell.faces[face_index].surface;
  const LoopContext context{shell.edges, edge_polylines, cache, tolerance};
  const auto polylines = face_loop_polylines(face_index, loops, shell.faces[face_index], context);
  if (!polylines) return;
  const auto uv_a = vertex_parameter(a, loops, *polylines, shell.edges);
  const auto uv_c = vertex_parameter(c, loops, *polylines, shell.edges);
  if (!uv_a || !uv_c) return;
  const SurfacePeriodicity periodicity = surface_periodicity(surface);
  const core::Point2 c_image = nearest_periodic_image(*uv_c, *uv_a, periodicity);
  const SeamLine seam{surface, periodicity, *uv_a, c_image - *uv_a};

  // Crossing search and refinement of every edge first; a failure leaves
  // the shell untouched.
  struct EdgeCrossings {
    std::uint64_t edge = 0;
    std::vector<Refined> kept;
  };
  std::vector<EdgeCrossings> splits;
  std::unordered_set<std::uint64_t> searched;
  std::optional<std::uint64_t> surface_digest;
  for (std::size_t l = 0; l < loops.size() && l < polylines->size(); ++l) {
    for (std::size_t k = 0; k < loops[l].size() && k < (*polylines)[l].size(); ++k) {
      const std::uint64_t e = loops[l][k].index;
      if (!searched.insert(e).second) continue;
      const std::vector<double> crossings = periodic_crossings((*polylines)[l][k], seam);
      if (crossings.empty()) continue;
      const CompressedEdge& edge = edge_at(shell.edges, e);
      const auto seam_side = seam_surface_side(edge.curve, surface, surface_digest);
      std::vector<Refined> refined;
      refined.reserve(crossings.size());
      for (const double s0 : crossings) {
        const Refinement r = refine_crossing(seam, edge.curve, s0, seam_side, tolerance);
        if (r.failed) return;
        if (r.crossing) refined.push_back(*r.crossing);
      }
      auto kept = filter_crossings(std::move(refined), edge, shell.vertices);
      if (!kept.empty()) splits.push_back({e, std::move(kept)});
    }
  }
  if (splits.empty()) return;

  // (edge, first new edge, end of its new edges)
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> records;
  for (EdgeCrossings& split : splits) {
    const std::uint64_t e = split.edge;
    const std::uint64_t n = shell.vertices.size();
    std::vector<double> ts;
    ts.reserve(split.kept.size());
    for (const Refined& r : split.kept) {
      shell.vertices.push_back(r.x);
      ts.push_back(r.t);
    }
    const std::uint64_t old_back = shell.edges[e].vertices[1];
    std::vector<geometry::Curve> pieces = curve_pieces(shell.edges[e].curve, ts);
    shell.edges[e].curve = std::move(pieces[0]);
    shell.edges[e].vertices[1] = n;
    // The pieces' polylines are divided when a step first needs them.
    if (e < edge_polylines.size()) edge_polylines[e].clear();
    const std::uint64_t first = shell.edges.size();
    const std::size_t m = ts.size();
    for (std::size_t k = 1; k <= m; ++k) {
      const std::uint64_t from = n + k - 1;
      const std::uint64_t to = k == m ? old_back : n + k;
      edge_polylines.emplace_back();
      shell.edges.push_back(CompressedEdge{{from, to}, std::move(pieces[k])});
    }
    records.emplace(e, std::pair{first, static_cast<std::uint64_t>(shell.edges.size())});
  }

  for (CompressedFace& face : shell.faces) {
    for (Loop& loop : face.boundaries) {
      const bool touched = std::any_of(loop.begin(), loop.end(), [&](const CompressedEdgeIndex& u) {
        return records.count(u.index) != 0;
      });
      if (!touched) continue;
      Loop rebuilt;
      rebuilt.reserve(loop.size() + 2);
      for (const CompressedEdgeIndex& use : loop) {
        const auto it = records.find(use.index);
        if (it == records.end()) {
          rebuilt.push_back(use);
          continue;
        }
        const auto [first, end] = it->second;
        if (use.orientation) {
          rebuilt.push_back(use);
          for (std::uint64_t k = first; k < end; ++k) rebuilt.push_back({k, true});
        } else {
          for (std::uint64_t k = end; k > first; --k) rebuilt.push_back({k - 1, false});
          rebuilt.push_back(use);
        }
      }
      loop = std::move(rebuilt);
    }
  }
  // A split edge's curve is now its first piece: its projections into every
  // face are stale. The other edges and every face's surface are as they
  // were, so their projections stand (the pieces are new edges, never
  // projected yet).
  for (std::uint64_t f = 0; f < shell.faces.size(); ++f) {
    for (const auto& [e, pieces] : records) cache.by_use.erase(UvPolylineKey{f, e});
  }
}

}  // namespace lv::healing
