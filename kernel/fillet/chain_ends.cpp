/*
 * Finds what bounds a blend at the two ends of a chain and at the junctions inside it. For a
 * junction, the rolling ball at the start of the later edge gives a first guess, a secant search
 * slides it along the seam until it also clears the shared face by the radius, and the resulting
 * cross-section is stored for both edges meeting there. The search reports failure as an empty
 * optional, which leaves the junction's ends as they were, while the end lookup and the corner
 * snapping return errors to their caller. Seam lookup serves both the section search here and the
 * junction building in chain_junction.cpp.
 */
#include "kernel/fillet/chain_ends.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/edge_services.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;
using geometry::SurfaceParameter;

// The seam residual's secant search: first step, steps, acceptance per unit
// radius (at least 1).
constexpr double kSecantFirstStep = 0.001;
constexpr int kSecantSteps = 50;
constexpr double kResidualTolerance = 1e-11;
// A seam parameter may lie this fraction of the seam's range outside it.
constexpr double kSeamRangeSlack = 1e-9;
// The seam ball must lie within this fraction of the radius of the junction's
// ball.
constexpr double kSeamBallReach = 0.5;
// Degenerate section frames: |a + b|^2 < this r^2, |a x b|^2 < this r^4.
constexpr double kDegenerateFrame = 1e-24;
// Newton steps of the seam contact's projections.
constexpr std::size_t kSeamNewtonCap = 100;
// Where the section plane may cut the edge before (relative parameter, open
// interval) and after (absolute relative parameter below).
constexpr double kBeforeCutLow = 0.25;
constexpr double kBeforeCutHigh = 1.75;
constexpr double kAfterCutLimit = 0.75;
// An edge whose two section ends lie this fraction of its range apart or less
// is too short for them.
constexpr double kShortEdgeFraction = 0.25;

core::Point2 to_uv_point(SurfaceParameter uv) { return {uv.first, uv.second}; }

// Newton starts from the cached parameters when the entry is valid, else from a presearch over the
// whole surface. The entry is only read, and a projection that finds no foot point gives none.
std::optional<SurfaceParameter> project(const NurbsSurface& s, Point3 p, const ParameterCacheEntry& cache) {
  const SurfaceParameter start =
      cache.valid ? cache.uv : geometry::nurbs_surface_presearch(s, p, geometry::bspline_surface_parameter_range(s));
  const auto foot = geometry::nurbs_surface_foot_point_newton(s, p, start, kSeamNewtonCap);
  if (!foot) return std::nullopt;
  return SurfaceParameter{foot->u, foot->v};
}

// The section ends at the seam junction between edges p and v, or none.
struct SeamEnds {
  StationSection end_of_before;
  StationSection start_of_after;
};

std::optional<SeamEnds> seam_junction(std::span<const FilletFace> faces, const FilletChain& chain,
                                      std::size_t p, std::size_t v, double radius) {
  const auto seam = seam_edge_at_junction(faces[chain.adjacent_faces[v]], chain.wire.edges[v]);
  if (!seam) return std::nullopt;
  // A negative radius is accepted: its sign goes on to the ball contact, while all lengths and
  // tolerances below use r.
  if (radius == 0.0 || std::isnan(radius)) return std::nullopt;
  const double r = std::abs(radius);
  const NurbsSurface shared = oriented_surface(faces[chain.shared_faces[v]]);
  const NurbsSurface before = oriented_surface(faces[chain.adjacent_faces[p]]);
  const NurbsSurface after = oriented_surface(faces[chain.adjacent_faces[v]]);
  const FilletCurve curve_p = chain.wire.edges[p].oriented_curve();
  const FilletCurve curve_v = chain.wire.edges[v].oriented_curve();
  const auto [a_p, b_p] = fillet_curve_range(curve_p);
  const auto [a_v, b_v] = fillet_curve_range(curve_v);

  // The ball at the junction, in the plane normal to edge v's start.
  geometry::NetSearchStarts shared_starts(shared);
  geometry::NetSearchStarts after_starts(after);
  // This ball touches the shared face at contact0 and the later adjacent face at contact1. It only
  // seeds the search and serves as the reference for the distance check on the result.
  const auto ball = rolling_ball_contact(fillet_curve_subs(curve_v, a_v), fillet_curve_der(curve_v, a_v), shared,
                                         shared_starts, after, after_starts, false, radius);
  if (!ball) return std::nullopt;
  const Point3 c0 = ball->center;
  // Centre minus contact has length r, so dividing by r gives unit normals that point from each
  // surface towards the ball's centre.
  const Vector3 n_a = (c0 - ball->contact0) / r;
  const Vector3 n_b = (c0 - ball->contact1) / r;

  const FilletCurve z = seam->oriented_curve();
  const auto [z0, z1] = fillet_curve_range(z);
  const auto t0 = fillet_curve_search_nearest_parameter(z, ball->contact1);
  if (!t0) return std::nullopt;

  // The first projections of the residual start from the adjacent surfaces'
  // search starts of the seam point.
  const Point3 first_point = fillet_curve_subs(z, *t0);
  ParameterCacheEntry cache_after{true, after_starts(first_point)};
  ParameterCacheEntry cache_before{true, geometry::NetSearchStarts(before)(first_point)};
  ParameterCacheEntry cache_shared;
  const ClearanceRequest request{z, after, before, shared, cache_after, cache_before, cache_shared,
                                 n_b, r, {ball->uv0.x, ball->uv0.y}, n_a};
  const auto g = [&](double t) { return offset_clearance_to_surface_in_fillet(request, t); };

  // Secant search for the seam point whose ball clears the shared face by r.
  double t_prev = *t0;
  // The secant needs two distinct points. On a seam range of 0 to 2 the second lies 0.002 beyond
  // the first.
  double t_cur = *t0 + kSecantFirstStep * (z1 - z0);
  auto g_prev = g(t_prev);
  if (!g_prev) return std::nullopt;
  auto g_cur = g(t_cur);
  if (!g_cur) return std::nullopt;
  std::optional<double> t_star;
  // The tolerance grows with the radius but not below that of radius 1: r = 0.5 accepts 1e-11, r =
  // 20 accepts 2e-10.
  const double accept = std::max(r, 1.0) * kResidualTolerance;
  for (int step = 0; step < kSecantSteps; ++step) {
    if (std::abs(g_cur->clearance) <= accept) {
      t_star = t_cur;
      break;
    }
    const double dg = g_cur->clearance - g_prev->clearance;
    // A difference this small would make the division below overflow or give NaN, so a stalled
    // search counts as no section.
    if (std::abs(dg) < std::numeric_limits<double>::min()) return std::nullopt;
    // With parameters 1.0 and 1.1 and clearances 0.4 and 0.3, dg is -0.1 and the next parameter is
    // 1.1 + 0.3 = 1.4.
    const double t_next = t_cur - (t_cur - t_prev) * g_cur->clearance / dg;
    t_prev = t_cur;
    g_prev = g_cur;
    t_cur = t_next;
    g_cur = g(t_next);
    if (!g_cur) return std::nullopt;
  }
  if (!t_star) return std::nullopt;
  // Steps may leave the seam's range on the way; only the accepted parameter is held to it. Taking
  // min and max keeps the test right for a range that runs downwards.
  const double slack = kSeamRangeSlack * std::abs(z1 - z0);
  if (*t_star < std::min(z0, z1) - slack || *t_star > std::max(z0, z1) + slack) return std::nullopt;

  const auto at = g(*t_star);
  if (!at) return std::nullopt;
  const Point3 c = at->offset_point;
  const Point3 w = at->surface_point;
  const Point3 q = fillet_curve_subs(z, *t_star);
  // The secant can settle on a root far from this junction; with r = 4, a centre more than 2 away
  // is refused. The negated form refuses a NaN distance too.
  if (!(core::distance(c0, c) <= kSeamBallReach * r)) return std::nullopt;
  const Vector3 a = w - c;
  const Vector3 b = q - c;
  const Vector3 sum = a + b;
  // Contacts on opposite sides of the ball cancel in the sum, which leaves no direction for the
  // arc's middle point.
  if (core::magnitude2(sum) < kDegenerateFrame * r * r) return std::nullopt;
  // The seam point lies on both adjacent surfaces, and each section needs its parameters on its
  // own one, hence two projections of the same point.
  const auto uv_after = project(after, q, cache_after);
  if (!uv_after) return std::nullopt;
  const auto uv_before = project(before, q, cache_before);
  if (!uv_before) return std::nullopt;
  const Vector3 normal = core::cross(a, b);
  // Parallel contact directions span no section plane. The cross product grows with r squared, so
  // its squared length is compared with r to the fourth.
  if (core::magnitude2(normal) < kDegenerateFrame * r * r * r * r) return std::nullopt;

  const auto t_p = fillet_curve_plane_crossing(curve_p, c, normal, b_p, b_p - a_p);
  if (!t_p) return std::nullopt;
  const auto t_v = fillet_curve_plane_crossing(curve_v, c, normal, a_v, b_v - a_v);
  if (!t_v) return std::nullopt;
  // The junction is at 1 on the edge before and at 0 on the edge after. With a range of 0 to 4
  // before it, a cut at 4.6 gives 1.15 and passes although it lies past the edge's end, while a
  // cut at 1 gives 0.25 and fails.
  const double rel_p = (*t_p - a_p) / (b_p - a_p);
  const double rel_v = (*t_v - a_v) / (b_v - a_v);
  if (!(rel_p > kBeforeCutLow && rel_p < kBeforeCutHigh) || !(std::abs(rel_v) < kAfterCutLimit)) return std::nullopt;

  // Scaling the bisector to length r puts the point on the ball: r = 2 with a = (2,0,0) and b =
  // (0,2,0) gives c + (1.41, 1.41, 0).
  const Point3 middle = c + sum * (r / core::magnitude(sum));
  const core::Point2 uv_w = to_uv_point(at->uv_g);
  // Both sections get the same centre, contacts and middle point, so the blends meet there. They
  // differ only in the parameters on the adjacent face and on the edge.
  return SeamEnds{StationSection{FilletSection{c, w, uv_w, q, to_uv_point(*uv_before), middle}, *t_p},
                  StationSection{FilletSection{c, w, uv_w, q, to_uv_point(*uv_after), middle}, *t_v}};
}

}  // namespace

std::expected<ChainEnd, FilletError> chain_end(std::span<const FilletFace> faces, const FilletEdge& edge,
                                               bool at_start, std::size_t shared_face, std::size_t adjacent_face) {
  const topology::Vertex vertex = at_start ? edge.front() : edge.back();
  const auto around = adjacent_edges_in_face(faces[shared_face], edge.identity());
  if (!around) return std::unexpected(GeometryFailed{stage::kNeighborOnSharedFace});
  // The neighbour must lie beyond the free end, so the shared face's boundary is followed
  // backwards at the chain's start and forwards at its end.
  FilletEdge shared_neighbour = at_start ? around->previous : around->next;
  std::optional<FilletEdge> side_neighbour;
  for (EdgeWalk& walk : face_boundary_walks(faces[adjacent_face])) {
    if ((side_neighbour = next_edge_at_vertex_in_fillet(walk, edge.identity(), vertex))) break;
  }
  if (!side_neighbour) return std::unexpected(GeometryFailed{stage::kNeighborOnSideFace});
  // Kind 0 leaves end_face at 0, which is also a real index, so kind has to be tested before
  // end_face is used.
  ChainEnd out{0, 0, std::move(shared_neighbour), std::move(*side_neighbour), vertex};
  for (std::size_t f = 0; f < faces.size(); ++f) {
    // The neighbour was taken from the shared face, which would match trivially and is therefore
    // left out.
    if (f != shared_face && face_contains_edge(faces[f], out.shared_neighbour.identity())) {
      out.kind = 1;
      out.end_face = f;
      break;
    }
  }
  return out;
}

// seam_junction takes an error here as no section, while the junction building passes it on to its
// caller.
std::expected<FilletEdge, FilletError> seam_edge_at_junction(const FilletFace& face, const FilletEdge& chain_edge) {
  const topology::Vertex vertex = chain_edge.front();
  for (EdgeWalk& walk : face_boundary_walks(face)) {
    if (auto e = next_edge_at_vertex_in_fillet(walk, chain_edge.identity(), vertex)) return std::move(*e);
  }
  return std::unexpected(GeometryFailed{stage::kSeamAtChainJunction});
}

namespace {

std::expected<void, FilletError> snap_corner_on_row(NurbsSurface& before, NurbsSurface& after, const FilletEdge& seam,
                                                    bool far_row) {
  // The row index comes from the section after and is used on both, so the section before may have
  // more rows but not fewer. An empty section would make the index of the last row wrap around.
  if (after.control_points.empty() || before.control_points.size() < after.control_points.size()) {
    throw core::KernelFault("snap_side_corner: the section before has fewer rows than the section after");
  }
  const std::size_t f = far_row ? after.control_points.size() - 1 : 0;
  const NurbsCurve row = geometry::bspline_surface_row_curve(after, f);
  const Point3 p = row_curve_point(row, row.knot_vec.front());
  const FilletCurve z = seam.oriented_curve();
  const auto t = fillet_curve_search_nearest_parameter(z, p);
  if (!t) return std::unexpected(GeometryFailed{stage::kProjectSmoothJunction});
  const Point3 q = fillet_curve_subs(z, *t);
  if (fillet_debug_on()) {
    write_fillet_debug_line(fmt::format("debug snap_side_corner: moved {}", core::format_display(core::distance(q, p))));
  }
  auto& first = after.control_points[f].front();
  const core::Vector4 snapped = core::to_homogeneous(q, first.w);
  first = snapped;
  if (before.control_points[f].empty()) throw core::KernelFault("snap_side_corner: an empty section row");
  // The section before takes over the weight as well as the position, so both control points are
  // identical.
  before.control_points[f].back() = snapped;
  return {};
}

}  // namespace

std::expected<void, FilletError> snap_side_corner(NurbsSurface& before, NurbsSurface& after, const FilletEdge& seam) {
  return snap_corner_on_row(before, after, seam, true);
}

std::expected<void, FilletError> snap_near_corner(NurbsSurface& before, NurbsSurface& after, const FilletEdge& seam) {
  return snap_corner_on_row(before, after, seam, false);
}

void seam_section_ends(std::span<const FilletFace> faces, const FilletChain& chain, bool closed,
                       const std::vector<bool>& smooth, const std::optional<ChainParameters>& parameters,
                       std::vector<EndSections>& ends) {
  // The scope is a named local so that it lasts through all the junction searches below.
  const geometry::PresearchCacheScope presearch_cache;
  const std::size_t n = chain.wire.edges.size();
  for (std::size_t v = closed ? 0 : 1; v < n; ++v) {
    // Adding n first keeps the unsigned value from wrapping. In a closed chain of four edges, v =
    // 0 pairs with p = 3; a closed chain of one edge pairs with itself and is skipped.
    const std::size_t p = (v + n - 1) % n;
    if (p == v || !smooth[v] || chain.adjacent_faces[p] == chain.adjacent_faces[v]) continue;
    // Where the near side changes faces too, the sections' own ends at the
    // junction are kept and snapped onto both seams.
    if (chain.shared_faces[p] != chain.shared_faces[v]) continue;
    // The junction is the start of edge v, so the radius is taken at that edge's starting chain
    // parameter.
    const double radius = chain.radius(parameters ? parameters->starts[v] : 0.0);
    auto found = seam_junction(faces, chain, p, v, radius);
    if (!found) continue;
    ends[p].end = std::move(found->end_of_before);
    ends[v].start = std::move(found->start_of_after);
  }

  // Drop the ends of edges the two seam sections leave too short.
  for (bool again = true; again;) {
    again = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (!ends[i].start || !ends[i].end) continue;
      const auto [a, b] = fillet_curve_range(chain.wire.edges[i].curve());
      // On a range of 0 to 10, ends at 4 and 6.5 are dropped, as are ends in reversed order, whose
      // difference is negative.
      if (!(ends[i].end->param - ends[i].start->param <= kShortEdgeFraction * (b - a))) continue;
      ends[i].start.reset();
      ends[i].end.reset();
      // A seam section is valid only as a pair, so the neighbours lose their half at the same two
      // junctions.
      ends[(i + n - 1) % n].end.reset();
      ends[(i + 1) % n].start.reset();
      again = true;
      break;
    }
  }
}

}  // namespace lv::fillet
