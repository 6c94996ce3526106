/*
 * Replaces three consecutive edges of a face boundary with a shortened edge, a new edge on the
 * given curve and another shortened edge. Control runs in one pass: look up the two neighbours,
 * locate and cut at the front, do the same at the back, then rebuild and check the wires. The back
 * half depends on the front half, because it searches the rail that the front cut has already
 * trimmed. Every failing step writes a debug line and returns none, and since all changes go to
 * local copies, giving up midway leaves nothing to undo.
 */
#include "kernel/fillet/face_cut.hpp"

#include <cmath>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/curve_pair.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/topology/wire_checks.hpp"

namespace lv::fillet {

namespace {

using core::Point3;

// Grid intervals of the crossing hints.
constexpr std::size_t kHintDivisions = 10;

// Callers format their text before the switch is tested, so that work is done even with debugging
// off; here it happens only on paths that give up.
void debug(const std::string& text) {
  if (fillet_debug_on()) write_fillet_debug_line("debug cut_face_by_bezier: " + text);
}

std::string point_text(Point3 p) { return core::to_debug_string(p); }

std::string pair_text(std::pair<double, double> p) {
  return fmt::format("({}, {})", core::format_debug(p.first), core::format_debug(p.second));
}

// The rail's crossing with a neighbour's stored curve: (t on the rail, u on
// the curve), or none.
std::optional<std::pair<double, double>> crossing(const NurbsCurve& rail, const FilletCurve& curve,
                                                  std::pair<double, double>& hint) {
  const CurvePairBox box{{rail.knot_vec.front(), rail.knot_vec.back()}, fillet_curve_range(curve)};
  // Written before the refining search can fail, so the caller can log where the search began even
  // when no crossing comes back.
  hint = curve_pair_presearch_in_fillet(rail, curve, core::Vector3::zero(), box, kHintDivisions);
  CurvePairIterate iterate{hint.first, hint.second, 0.0};
  const auto found = curve_pair_common_perpendicular_in_fillet(rail, curve, core::Vector3::zero(), iterate);
  // A NaN t would fail the range tests below anyway, but s has no such test and would go straight
  // into the neighbour's cut.
  if (!found || !std::isfinite(found->t) || !std::isfinite(found->s)) return std::nullopt;
  return std::pair{found->t, found->s};
}

// Whether a front crossing leaves some rail after it, and a back crossing lies
// beyond the rail's (trimmed) start and not past its end, each with 1e-6 of
// slack: crossings beyond the rail would leave no curve for the rail edge.
bool front_on_rail(const NurbsCurve& rail, double t) {
  // With knots from 0 to 1, t = -0.0000005 passes as the start, while t = 0.9999995 is refused
  // because almost no rail would follow it.
  return t >= rail.knot_vec.front() - geometry::kKnotTolerance && t < rail.knot_vec.back() - geometry::kKnotTolerance;
}
// The slack is mirrored here: on a rail trimmed to 0.25..1, t = 0.2500005 is refused and t =
// 1.0000005 passes.
bool back_on_rail(const NurbsCurve& rail, double t) {
  return t > rail.knot_vec.front() + geometry::kKnotTolerance && t <= rail.knot_vec.back() + geometry::kKnotTolerance;
}

// The display text of a failed wire check: a wire touching another reads as
// a wire that is not simple.
std::string_view wire_failure_text(topology::TopologyError e) {
  if (e == topology::TopologyError::NotDisjointWires) return topology::to_string(topology::TopologyError::NotSimpleWire);
  return topology::to_string(e);
}

}  // namespace

std::optional<FaceCut> cut_face_by_bezier(const FilletFace& face, NurbsCurve rail, EdgeId id) {
  const auto neighbours = adjacent_edges_in_face(face, id);
  if (!neighbours) {
    debug(fmt::format("adjacent edges not found for {}", edge_id_text(id)));
    return std::nullopt;
  }
  const FilletEdge& front = neighbours->previous;
  const FilletEdge& back = neighbours->next;

  // Front crossing.
  const FilletCurve front_curve = front.curve();
  std::pair<double, double> hint;
  const auto f = crossing(rail, front_curve, hint);
  if (!f || !front_on_rail(rail, f->first)) {
    debug(fmt::format("front closest-parameter search failed (hint={})", pair_text(hint)));
    return std::nullopt;
  }
  const auto [t_front, u_front] = *f;
  // Evaluated before the split, while t_front still refers to the untrimmed rail. The same vertex
  // goes into the neighbour's cut and the rail edge.
  const topology::Vertex p(row_curve_point(rail, t_front));
  // Keeps the part after the crossing, so the rail now starts at p.
  rail = geometry::bspline_curve_split(rail, t_front);
  auto front_pieces = split_edge_at_parameter_in_fillet(front, p, u_front);
  if (!front_pieces) {
    debug(fmt::format("front edge cut failed at t={} (edge range {}); t0={} rail=({})..({}) edge=({})..({})",
                      core::format_debug(u_front), pair_text(fillet_curve_range(front_curve)),
                      core::format_debug(t_front), point_text(row_curve_point(rail, rail.knot_vec.front())),
                      point_text(row_curve_point(rail, rail.knot_vec.back())), point_text(front.front().point()),
                      point_text(front.back().point())));
    return std::nullopt;
  }

  // Back crossing, on the trimmed rail.
  const FilletCurve back_curve = back.curve();
  // Overwrites the front's hint, so a failure message below shows the back search's own start.
  const auto b = crossing(rail, back_curve, hint);
  if (!b || !back_on_rail(rail, b->first)) {
    debug(fmt::format("back closest-parameter search failed (hint={}); rail=({})..({}) edge=({})..({})",
                      pair_text(hint), point_text(row_curve_point(rail, rail.knot_vec.front())),
                      point_text(row_curve_point(rail, rail.knot_vec.back())), point_text(back.front().point()),
                      point_text(back.back().point())));
    return std::nullopt;
  }
  const auto [t_back, u_back] = *b;
  const topology::Vertex q(row_curve_point(rail, t_back));
  (void)geometry::bspline_curve_split(rail, t_back);
  auto back_pieces = split_edge_at_parameter_in_fillet(back, q, u_back);
  if (!back_pieces) {
    debug(fmt::format("back edge cut failed at t={} (edge range {})", core::format_debug(u_back),
                      pair_text(fillet_curve_range(back_curve))));
    return std::nullopt;
  }

  // The walk goes front, rail, back: the front neighbour keeps its piece before p and the back
  // neighbour its piece after q.
  const FilletEdge front_kept = std::move(front_pieces->first);
  const FilletEdge back_kept = std::move(back_pieces->second);
  FilletEdge rail_edge = FilletEdge::make(p, q, std::move(rail));

  std::vector<FilletWire> wires = face.boundaries;
  for (FilletWire& wire : wires) {
    // Optional because index 0 is a valid position and cannot double as "not found".
    std::optional<std::size_t> at_edge;
    std::optional<std::size_t> at_front;
    std::optional<std::size_t> at_back;
    for (std::size_t k = 0; k < wire.edges.size(); ++k) {
      const EdgeId e = wire.edges[k].identity();
      if (e == id && !at_edge) at_edge = k;
      if (e == front.identity() && !at_front) at_front = k;
      if (e == back.identity() && !at_back) at_back = k;
    }
    // Wires without all three edges, such as the rim of a hole, stay as they were.
    if (!at_edge || !at_front || !at_back) continue;
    // A reversed face walks its stored wires backwards: the stored edges run
    // against the walk.
    const auto placed = [&face](const FilletEdge& e) { return face.orientation ? e : e.inverse(); };
    // Slots are overwritten in place, so the wire keeps its length and the three may wrap round
    // its end: in a four-edge wire with the filleted edge at 0, the neighbours sit at 3 and 1.
    wire.edges[*at_front] = placed(front_kept);
    wire.edges[*at_edge] = placed(rail_edge);
    wire.edges[*at_back] = placed(back_kept);
  }
  // Tests the whole boundary, untouched wires included, since a shortened outer wire may now meet
  // a hole.
  if (const auto checked = topology::check_boundary_wires<FilletWire>(wires); !checked) {
    debug(fmt::format("rebuilt boundary rejected: {}", wire_failure_text(checked.error())));
    return std::nullopt;
  }
  // The wires hold their own copy of the rail edge, inverted on a reversed face; the one returned
  // beside them still runs from p to q.
  return FaceCut{FilletFace(std::move(wires), face.surface(), 0, face.orientation), std::move(rail_edge)};
}

}  // namespace lv::fillet
