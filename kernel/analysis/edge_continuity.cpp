/*
 * Measures how two faces meet along an edge: at stations on the edge's curve it projects the point
 * onto each face and records the surface point, normal and curvature across the edge for each
 * side. Each face's memory carries parameters and distance from one station to the next, so the
 * stations must be taken in order. Two different faces have their points drawn together before
 * evaluation, while a face that meets itself is evaluated on both sides of its seam. Edges without
 * exactly two face entries get only their length and faces.
 */
#include "kernel/analysis/edge_continuity.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "kernel/analysis/curvature_combs.hpp"
#include "kernel/analysis/face_quality.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::analysis {

namespace {

using core::Point3;
using core::Vector3;
using modeling::ParameterPair;

using lv::core::kNaN;
constexpr double kTurn = 2.0 * std::numbers::pi;

// What a job remembers of one distinct neighbour face from station to
// station.
struct FaceMemory {
  std::uint32_t face = 0;
  const FaceAnalysisContext* context = nullptr;
  modeling::FaceView view;
  // Parameters of the last station that succeeded, after refinement; a failed projection leaves
  // them in place, though it clears the distance.
  std::optional<ParameterPair> hint;
  // The distance of the latest evaluated station; none when not finite.
  std::optional<double> distance;
  double cap = kAcceptanceCap;
};

Point3 surface_point(const FaceMemory& f, const ParameterPair& uv) {
  return geometry::surface_subs(f.context->surface, uv.first, uv.second);
}

// Distance from the origin; tolerances grow with it because the rounding error of coordinates
// does.
double reach(const Point3& p) { return core::magnitude(core::to_vector(p)); }

// Pulls the two face points towards each other by alternating projections,
// at most three times, keeping both within the drift limit of the station.
void refine_pair(const FaceMemory& a, const FaceMemory& b, const Point3& p, ParameterPair& uv_a, ParameterPair& uv_b) {
  const double scale = reach(p) + 1.0;
  const double gap = core::distance(surface_point(a, uv_a), surface_point(b, uv_b));
  if (gap <= scale * kMeetingTolerance) return;
  // Limits how far either point may end up from the edge point: a gap of 0.01 allows 0.04 plus the
  // floor.
  const double drift = 4.0 * gap + kAcceptanceFloor;
  const double convergence = scale * kRefineConvergence;
  for (std::size_t k = 0; k < kRefineIterations; ++k) {
    const Point3 sa = surface_point(a, uv_a);
    const Point3 sb = surface_point(b, uv_b);
    const auto next_b =
        modeling::face_point_parameters(b.view, sa, uv_b, std::max(core::distance(sa, sb), kAcceptanceFloor));
    if (!next_b) return;
    const Point3 sb2 = surface_point(b, *next_b);
    const auto next_a =
        modeling::face_point_parameters(a.view, sb2, uv_a, std::max(core::distance(sa, sb2), kAcceptanceFloor));
    if (!next_a) return;
    const Point3 sa2 = surface_point(a, *next_a);
    // Tested before either parameter pair is stored, so a rejected step leaves the previous pairs
    // matched.
    if (core::distance(p, sa2) > drift || core::distance(p, sb2) > drift) return;
    uv_a = *next_a;
    uv_b = *next_b;
    if (core::distance(sa, sa2) <= convergence) return;
  }
}

// Where a face is evaluated at a station: once, or on both sides of the
// seam for a seam edge whose projection lies on it.
std::vector<ParameterPair> side_parameters(const FaceMemory& f, const ParameterPair& uv, bool seam, const Point3& p) {
  if (!seam) return {uv};
  const geometry::Surface& s = f.context->surface;
  const auto [ur, vr] = geometry::surface_parameter_range_in_geometry(s);
  const bool revolution = std::holds_alternative<geometry::RevolutionSurface>(s);
  // An open range has no ends to compare, except on a revolution surface closed in the other
  // direction, where one full turn from 0 stands in.
  const auto range_of = [&](const geometry::ParameterRange& r, bool other_closed) -> std::optional<ParameterPair> {
    if (!open_range(r)) return ParameterPair{geometry::bound_value(r.first), geometry::bound_value(r.second)};
    if (revolution && other_closed) return ParameterPair{0.0, kTurn};
    return std::nullopt;
  };
  const auto u_range = range_of(ur, f.context->closed_v);
  const auto v_range = range_of(vr, f.context->closed_u);
  // Still two entries, so a seam edge is evaluated twice even when there are no range ends to
  // split at.
  if (!u_range || !v_range) return {uv, uv};
  const auto [u, v] = uv;
  const auto [u0, u1] = *u_range;
  const auto [v0, v1] = *v_range;
  const double tolerance = (reach(p) + 1.0) * kSeamTolerance;
  const double u_near = kSeamParameterFraction * std::abs(u1 - u0);
  const double v_near = kSeamParameterFraction * std::abs(v1 - v0);
  // Being near an end is not enough: both ends must also give the same space point within
  // tolerance. For u from 0 to 2 pi around a cylinder, u = 0 yields (0, v) and (2 pi, v).
  if ((std::abs(u - u0) < u_near || std::abs(u - u1) < u_near) &&
      core::distance(geometry::surface_subs(s, u1, v), geometry::surface_subs(s, u0, v)) <= tolerance) {
    return {{u0, v}, {u1, v}};
  }
  if ((std::abs(v - v0) < v_near || std::abs(v - v1) < v_near) &&
      core::distance(geometry::surface_subs(s, u, v1), geometry::surface_subs(s, u, v0)) <= tolerance) {
    return {{u, v0}, {u, v1}};
  }
  return {uv, uv};
}

}  // namespace

double cross_edge_curvature(const modeling::SurfaceFrame& frame, core::Vector3 tangent) {
  const Vector3 d = core::cross(frame.normal, tangent);
  const double len2 = core::magnitude2(d);
  // With normal and tangent parallel there is no direction across the edge; the negated comparison
  // catches NaN too.
  if (!(len2 > kTinyDirection2)) return kNaN;
  return normal_curvature_along(frame, d / std::sqrt(len2));
}

EdgeAnalysis analyze_edge(std::uint32_t edge, const adapter::FaceTable& table,
                          std::span<const std::optional<FaceAnalysisContext>> contexts,
                          const SurfaceAnalysisOptions& options) {
  EdgeAnalysis out;
  out.edge = edge;
  const topology::Edge& topo = table.edges.at(edge);
  const geometry::Curve curve = topo.curve();
  const auto [t0, t1] = geometry::curve_range_tuple(curve);
  const std::vector<Point3> polyline = meshing::edge_sample_points(topo, kEdgeLengthSegments);
  // Sums chords, so a curved edge comes out slightly short.
  for (std::size_t k = 1; k < polyline.size(); ++k) out.length += core::distance(polyline[k - 1], polyline[k]);
  out.faces = table.edge_faces.at(edge);
  if (out.faces.size() != 2) return out;

  const bool seam = out.faces[0] == out.faces[1];
  std::vector<FaceMemory> faces;
  // A seam edge lists the same face twice and gets one memory, projected once and split into two
  // sides later.
  for (std::size_t k = 0; k < (seam ? 1u : 2u); ++k) {
    FaceMemory f;
    f.face = out.faces[k];
    const std::optional<FaceAnalysisContext>& context = contexts[f.face];
    // A face without a context adds no side. Positions in faces can then differ from those in
    // out.faces, so each memory keeps its own face index.
    if (!context) continue;
    f.context = &*context;
    f.view = face_view(*context);
    double far = 0.0;
    for (const Point3& p : context->points) far = std::max(far, reach(p));
    f.cap = kAcceptanceCap * (1.0 + far);
    faces.push_back(f);
  }

  const std::size_t n = std::max<std::size_t>(options.samples_per_edge, kMinEdgeStations);
  out.samples.reserve(n);
  const double lo = std::min(t0, t1);
  const double hi = std::max(t0, t1);
  for (std::size_t i = 0; i < n; ++i) {
    // Runs from the margin to one minus the margin, which keeps stations off the curve's ends;
    // with n = 5, i = 2 gives 0.5.
    const double s = kStationMargin + (1.0 - 2.0 * kStationMargin) * static_cast<double>(i) / static_cast<double>(n - 1);
    const double t = t0 + (t1 - t0) * s;
    const auto d = curve_point_derivatives(curve, t, lo, hi);
    if (!d) continue;
    const Point3 p = d->point;
    const Vector3 tangent = d->first / core::magnitude(d->first);

    std::vector<std::optional<ParameterPair>> projected(faces.size());
    std::vector<double> distances(faces.size(), kNaN);
    for (std::size_t j = 0; j < faces.size(); ++j) {
      FaceMemory& f = faces[j];
      // The first station, and one after a failed projection, accepts only the floor. Otherwise
      // the limit follows the last distance: 0.01 allows 0.02 plus the floor, held to the cap but
      // not below the floor.
      const double accept = f.distance ? std::max(kAcceptanceFloor, std::min(2.0 * *f.distance + kAcceptanceFloor, f.cap))
                                       : kAcceptanceFloor;
      projected[j] = modeling::face_point_parameters(f.view, p, f.hint, accept);
      if (projected[j]) distances[j] = core::distance(p, surface_point(f, *projected[j]));
      f.distance = std::isfinite(distances[j]) ? std::optional<double>(distances[j]) : std::nullopt;
    }
    // The distances were taken before this step, so they keep the offset of the unrefined
    // projection from the edge.
    if (faces.size() == 2 && !seam && projected[0] && projected[1]) {
      refine_pair(faces[0], faces[1], p, *projected[0], *projected[1]);
    }

    EdgeSample sample;
    sample.sides.reserve(2);
    sample.fraction = s;
    sample.point = p;
    sample.tangent = tangent;
    for (std::size_t j = 0; j < faces.size(); ++j) {
      if (!projected[j]) continue;
      FaceMemory& f = faces[j];
      f.hint = projected[j];
      for (const ParameterPair& uv : side_parameters(f, *projected[j], seam, p)) {
        const auto frame = modeling::face_surface_frame(f.view, uv);
        if (!frame) continue;
        sample.sides.push_back(
            EdgeSide{f.face, frame->point, frame->normal, cross_edge_curvature(*frame, tangent), distances[j]});
      }
    }
    // Kept even when no side could be evaluated.
    out.samples.push_back(std::move(sample));
  }
  return out;
}

}  // namespace lv::analysis
