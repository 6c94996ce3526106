#include "kernel/meshing/tessellate.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <cstdint>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/geometry/conic_division.hpp"
#include "kernel/geometry/conic_span_turn.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/planar_loops.hpp"
#include "kernel/geometry/presearch_cache.hpp"
#include "kernel/meshing/face_mesh_memo.hpp"
#include "kernel/meshing/face_pipeline.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/pool/worker_pool.hpp"
#include "kernel/topology/body.hpp"

namespace lv::meshing {
namespace {

constexpr double kMinTangentLength = 1e-6;

double box_diagonal(const std::optional<api::BoundingBox>& box) {
  if (!box || box->is_empty()) return 0.0;
  const double dx = box->max.x - box->min.x;
  const double dy = box->max.y - box->min.y;
  const double dz = box->max.z - box->min.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The angle between two tangents, 0 when either is too short or not finite.
double tangent_angle_between(const core::Vector3& a, const core::Vector3& b) {
  const double la = core::magnitude(a);
  const double lb = core::magnitude(b);
  if (!(std::isfinite(la) && std::isfinite(lb) && la > kMinTangentLength && lb > kMinTangentLength)) return 0.0;
  return std::acos(std::clamp(core::dot(a, b) / (la * lb), -1.0, 1.0));
}

// The turn limit of an edge's refinement with the cosine that clears a span
// without its arc cosines: where the cosine of each of a span's two angles
// is at least `half_cosine` (the cosine of half the limit, raised by
// kHalfCosineMargin), each angle lies that margin's arc (at least 1e-9
// radians) under half the limit, far beyond the roundings of the cosine, the
// arc cosines and their sum, so the sum of the two does not pass the limit
// either: the span stays whole, as the sum would have it. Limits under
// kClearedLimitFloor (and NaN) are always compared as sums.
constexpr double kHalfCosineMargin = 1e-9;
constexpr double kClearedLimitFloor = 1e-6;
// A span of a quadratic NURBS whose control polygon turns through at most
// the limit less this many radians stays whole without its tangents: the
// two angles the rule sums are then read from tangents inside the polygon's
// legs, and their roundings and the polygon's (some 1e-7 radians at most,
// arc cosines beside 1, legs a billionth of their points' size) stay far
// below the margin. Limits no wider than the margin never take it.
constexpr double kConicTurnMargin = 1e-5;

struct TurnLimit {
  double limit;
  double half_cosine;
  // The cosine of the limit less kConicTurnMargin (NaN, never met, for a
  // limit no wider than the margin).
  double conic_cosine;

  explicit TurnLimit(double angle_limit)
      : limit(angle_limit),
        half_cosine(angle_limit >= kClearedLimitFloor ? std::cos(0.5 * angle_limit) + kHalfCosineMargin
                                                      : std::numeric_limits<double>::quiet_NaN()),
        conic_cosine(angle_limit > kConicTurnMargin ? std::cos(angle_limit - kConicTurnMargin)
                                                    : std::numeric_limits<double>::quiet_NaN()) {}

  // True only where tangent_angle_between(a, b) surely lies under half the
  // limit (an angle it takes as 0 included).
  [[nodiscard]] bool clears(const core::Vector3& a, const core::Vector3& b) const {
    const double la = core::magnitude(a);
    const double lb = core::magnitude(b);
    if (!(std::isfinite(la) && std::isfinite(lb) && la > kMinTangentLength && lb > kMinTangentLength)) return true;
    return core::dot(a, b) / (la * lb) >= half_cosine;
  }

  // True only where the span of a quadratic NURBS (when given) surely stays
  // whole: its control polygon turns through no more than the limit, less
  // kConicTurnMargin, so that the sum passed() takes does not pass it.
  [[nodiscard]] bool surely_kept(const geometry::NurbsCurve* conic, double t0, double t1) const {
    if (conic == nullptr) return false;
    const std::optional<double> cosine = geometry::conic_span_turn_cosine(*conic, t0, t1);
    return cosine && *cosine >= conic_cosine;
  }

  [[nodiscard]] bool passed(const core::Vector3& d0, const core::Vector3& dm, const core::Vector3& d1) const {
    if (clears(d0, dm) && clears(dm, d1)) return false;
    return tangent_angle_between(d0, dm) + tangent_angle_between(dm, d1) > limit;
  }
};

// Whether some face of the shell has no mesh (or no slot at all). The slots
// are only looked at, not copied: the assembly reads them in place later.
bool has_empty_slot(const MeshedShell& shell) {
  return std::any_of(shell.faces.begin(), shell.faces.end(),
                     [](const MeshedFace& face) { return !face.mesh || !face.mesh->has_mesh(); });
}

void append_points(std::vector<float>& out, const std::vector<core::Point3>& points) {
  for (const auto& p : points) {
    out.insert(out.end(), {static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)});
  }
}

std::uint32_t to_u32(std::size_t value) {
  if (value > UINT32_MAX) throw core::KernelFault("mesh too large for 32-bit indices");
  return static_cast<std::uint32_t>(value);
}

}  // namespace

double clamp_chord_tolerance(const std::optional<api::BoundingBox>& box, double requested) {
  const double d = box_diagonal(box);
  if (d == 0.0 || !std::isfinite(d)) {
    if (std::isnan(requested)) return kUnboxedMinChordTolerance;
    return std::max(requested, kUnboxedMinChordTolerance);
  }
  const double lower = kChordToleranceMinFactor * d;
  const double upper = kChordToleranceMaxFactor * d;
  if (requested < lower) return lower;
  if (requested > upper) return upper;
  return requested;
}

TessellationParams display_params(std::span<const topology::Face> faces, double chord_tolerance) {
  TessellationParams params;
  params.chord_tolerance = chord_tolerance;
  params.model_tolerance = topology::model_tolerance(faces);
  return params;
}

MeshedShell tessellate_shell(std::span<const topology::Face> faces, double chord_tolerance,
                             const TessellationPasses& passes) {
  const TessellationParams params = display_params(faces, chord_tolerance);
  return run_shell_passes(faces, params, params, passes);
}

MeshedShell run_shell_passes(std::span<const topology::Face> faces, const TessellationParams& params,
                             const TessellationParams& fallback_params, const TessellationPasses& passes) {
  std::optional<MeshedShell> first;
  try {
    first = passes.first(faces, params);
  } catch (...) {
    // Any crash of the first pass, cancellation included, hands the shell to
    // the fallback; a set token unwinds just below.
    first.reset();
  }
  cancel::check_cancelled();
  if (first && !has_empty_slot(*first)) return std::move(*first);
  return passes.fallback(faces, fallback_params);
}

api::MeshBuffers assemble_mesh_buffers(std::span<const MeshedShell> shells) {
  // Every face's display triangles on their own, on the worker pool (each
  // numbering its vertices from 0, reading its slot in place under the
  // slot's lock), then joined in face order with their vertex numbers moved
  // up by the vertices before them. The faces a body keeps from one display
  // to the next take the triangles made the first time (face_display_part).
  std::vector<const MeshedFace*> faces;
  for (const auto& shell : shells) {
    for (const auto& face : shell.faces) faces.push_back(&face);
  }
  std::vector<std::shared_ptr<const api::MeshBuffers>> parts =
      pool::parallel_map_index(faces.size(), [&](std::size_t i) { return face_display_part(*faces[i]); });
  api::MeshBuffers out;
  std::size_t vertices = 0, indices = 0;
  for (const auto& part : parts) {
    vertices += part->positions.size();
    indices += part->indices.size();
  }
  out.positions.reserve(vertices);
  out.normals.reserve(vertices);
  out.indices.reserve(indices);
  std::uint32_t face_id = 0;
  std::uint32_t edge_id = 0;
  std::size_t next_part = 0;
  for (const auto& shell : shells) {
    for (std::size_t f = 0; f < shell.faces.size(); ++f) {
      // Let go as soon as it is joined.
      const std::shared_ptr<const api::MeshBuffers> held = std::move(parts[next_part++]);
      const api::MeshBuffers& part = *held;
      const std::size_t start = out.indices.size();
      const std::size_t base = out.vertex_count();
      if (base + part.vertex_count() > UINT32_MAX) throw core::KernelFault("mesh has too many vertices");
      out.positions.insert(out.positions.end(), part.positions.begin(), part.positions.end());
      out.normals.insert(out.normals.end(), part.normals.begin(), part.normals.end());
      for (const std::uint32_t index : part.indices) out.indices.push_back(static_cast<std::uint32_t>(base + index));
      out.face_ranges.push_back({to_u32(start), to_u32(out.indices.size() - start)});
      out.face_ids.push_back(face_id++);
    }
    // Polylines met in this shell, by identity of their shared record.
    std::set<const EdgePolyline*> seen;
    for (const auto& face : shell.faces) {
      for (const auto& wire : face.wires) {
        const auto visit = [&](const MeshedEdge& edge) {
          if (!edge.polyline || !seen.insert(edge.polyline.get()).second) return;
          const std::size_t first_point = out.edge_points.size() / 3;
          append_points(out.edge_points, edge.polyline->copy_points());
          out.edge_ranges.push_back({to_u32(first_point), to_u32(out.edge_points.size() / 3 - first_point)});
          out.edge_ids.push_back(edge_id++);
        };
        // Stored order whatever the face's orientation: the order in which
        // the kernel numbers a shell's edges (meshing::shell_edge_lists), so
        // that an edge picked in the display mesh is the edge that the
        // listings, the analyses and the edge operations take by that id.
        std::for_each(wire.begin(), wire.end(), visit);
      }
    }
  }
  return out;
}

std::expected<api::MeshBuffers, api::KernelError> tessellate_body(const api::BodyHandle& body,
                                                                  double requested_tolerance,
                                                                  const TessellationPasses& passes) {
  if (const auto* mesh_only = body.as<api::MeshOnlyBody>()) return mesh_only->mesh;
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  // Searches without a start on one surface share its presearch grid (the
  // same answers).
  const geometry::PresearchCacheScope presearch_cache;
  return api::run_guarded(kTessellationLabel, [&]() {
    const topology::Solid& s = **solid;
    const topology::SolidMemo* memo = topology::solid_memo_of(body);
    const std::optional<api::BoundingBox> box = solid_bounding_box(s, memo);
    const double tolerance = clamp_chord_tolerance(box, requested_tolerance);
    // A body under unit size judges its triangles at its own size.
    const double diagonal = box_diagonal(box);
    const double judging_length =
        diagonal > 0.0 && std::isfinite(diagonal) ? geometry::loops_judging_length(diagonal) : 1.0;
    // The faces' content digests as the body keeps them (seeded by the cut
    // that made it for the faces it kept as they were).
    const std::shared_ptr<const FaceDigests> digests = solid_face_digests(s, memo);
    std::vector<MeshedShell> shells;
    shells.reserve(s.boundaries.size());
    std::size_t base = 0;
    for (const auto& shell : s.boundaries) {
      TessellationParams params = display_params(shell.faces, tolerance);
      params.judging_length = judging_length;
      params.face_digests = digests;
      params.face_digest_base = base;
      base += shell.faces.size();
      shells.push_back(run_shell_passes(shell.faces, params, params, passes));
    }
    return assemble_mesh_buffers(shells);
  });
}

namespace {

// refine_span_by_angle with the tangents at the span's ends carried along:
// a tangent is evaluated once, at the first span that needs it, and the
// halves of a split span share its midpoint's. A quadratic NURBS (`conic`,
// the curve itself when it is one) keeps a span its control polygon shows
// staying whole without evaluating tangents. Each point's parameter goes to
// `parameters` when given.
template <bool kWithParameters>
void refine_span(const geometry::Curve& curve, const geometry::NurbsCurve* conic, double t0, double t1,
                 const core::Point3& p1, int depth, const TurnLimit& angle_limit, std::vector<core::Point3>& polyline,
                 std::vector<double>* parameters, std::optional<core::Vector3>& d0, std::optional<core::Vector3>& d1) {
  const double m = (t0 + t1) * 0.5;
  if (t0 < m && m < t1 && depth < kEdgeAngleRefineDepth && !angle_limit.surely_kept(conic, t0, t1)) {
    if (!d0) d0 = geometry::curve_der(curve, t0);
    std::optional<core::Vector3> dm = geometry::curve_der(curve, m);
    if (!d1) d1 = geometry::curve_der(curve, t1);
    if (angle_limit.passed(*d0, *dm, *d1)) {
      const core::Point3 pm = geometry::curve_subs(curve, m);
      refine_span<kWithParameters>(curve, conic, t0, m, pm, depth + 1, angle_limit, polyline, parameters, d0, dm);
      refine_span<kWithParameters>(curve, conic, m, t1, p1, depth + 1, angle_limit, polyline, parameters, dm, d1);
      return;
    }
  }
  polyline.push_back(p1);
  if constexpr (kWithParameters) parameters->push_back(t1);
}

}  // namespace

bool edge_points_know_surface_parameters(const geometry::Curve& curve) {
  const geometry::Curve::variant& kind = curve;
  if (const auto* ic = std::get_if<geometry::IntersectionCurve>(&kind)) return ic->boundary0 || ic->boundary1;
  return std::holds_alternative<geometry::ParameterCurve>(kind) ||
         std::holds_alternative<geometry::BsplineCurve<core::Point3>>(kind) ||
         std::holds_alternative<geometry::NurbsCurve>(kind);
}

EdgeDivision divide_edge_curve_with_parameters(const geometry::Curve& curve, std::optional<double> angle_limit,
                                              double chord_tolerance, bool with_parameters, EdgeArcs arcs) {
  const auto [t_start, t_end] = geometry::curve_range_tuple(curve);
  const TurnLimit limit(angle_limit ? std::min(*angle_limit, kMaxEdgeAngleLimit) : kMaxEdgeAngleLimit);
  const auto* conic = std::get_if<geometry::NurbsCurve>(&static_cast<const geometry::Curve::variant&>(curve));
  if (conic != nullptr && conic->knot_vec.size() != conic->control_points.size() + 3) conic = nullptr;
  if (conic != nullptr && arcs == EdgeArcs::ClosedForm) {
    if (auto arc = geometry::rational_circle_division(*conic, t_start, t_end, chord_tolerance, limit.limit)) {
      EdgeDivision out{std::move(arc->points), {}};
      if (with_parameters) out.parameters = std::move(arc->parameters);
      return out;
    }
  }
  // A conic's spans mostly stay whole on its control polygon's word, without
  // tangents; any other curve's spans each read the tangents at both ends,
  // which a fresh division evaluates with its split points.
  geometry::CurveDivisionWithTangents divided =
      conic != nullptr ? geometry::CurveDivisionWithTangents{geometry::curve_division(curve, t_start, t_end,
                                                                                      chord_tolerance),
                                                             {}}
                       : geometry::curve_division_with_tangents(curve, t_start, t_end, chord_tolerance);
  auto& division = divided.division;
  if (division.parameters.size() < 2 || division.points.size() != division.parameters.size()) {
    return {std::move(division.points), {}};
  }
  EdgeDivision out;
  out.points.reserve(division.points.size());
  out.points.push_back(division.points.front());
  std::vector<double>* parameters = with_parameters ? &out.parameters : nullptr;
  if (parameters) {
    parameters->reserve(division.points.size());
    parameters->push_back(division.parameters.front());
  }
  // Tangents at the division's parameters, shared by the spans on both sides.
  std::vector<std::optional<core::Vector3>> tangents(division.parameters.size());
  if (divided.tangents.size() == tangents.size()) {
    for (std::size_t i = 0; i < tangents.size(); ++i) tangents[i] = divided.tangents[i];
  }
  for (std::size_t i = 1; i < division.parameters.size(); ++i) {
    cancel::check_cancelled();
    if (parameters) {
      refine_span<true>(curve, conic, division.parameters[i - 1], division.parameters[i], division.points[i], 0,
                        limit, out.points, parameters, tangents[i - 1], tangents[i]);
    } else {
      refine_span<false>(curve, conic, division.parameters[i - 1], division.parameters[i], division.points[i], 0,
                         limit, out.points, nullptr, tangents[i - 1], tangents[i]);
    }
  }
  return out;
}

std::vector<core::Point3> divide_edge_curve(const geometry::Curve& curve, std::optional<double> angle_limit,
                                            double chord_tolerance) {
  return divide_edge_curve_with_parameters(curve, angle_limit, chord_tolerance, false).points;
}

void refine_span_by_angle(const geometry::Curve& curve, double t0, double t1, const core::Point3& p1, int depth,
                          double angle_limit, std::vector<core::Point3>& polyline) {
  std::optional<core::Vector3> d0, d1;
  refine_span<false>(curve, nullptr, t0, t1, p1, depth, TurnLimit(angle_limit), polyline, nullptr, d0, d1);
}

}  // namespace lv::meshing
