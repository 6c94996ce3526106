/*
 * Shortens seam edges at blend contacts and carries the shortened edges into the faces that use
 * them. A cut records the remaining piece in a substitute map under the seam's own identity;
 * rebuilding a face then looks up each of its edges there, so the cuts must come before the
 * rebuild. Edges without an entry pass through unchanged.
 */
#include "kernel/fillet/seam_cut.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/fillet/edge_services.hpp"

namespace lv::fillet {

namespace {

using core::Point3;

// "Point3 [x, y, z]": the debug form of the kernel's points.
std::string seam_point_text(Point3 p) { return core::to_debug_string(p); }

void write_cut_failure(Point3 x, double t, const FilletEdge& e, std::pair<double, double> range) {
  const std::string line = fmt::format("debug cut_seam: point {} -> t={} on seam {}..{} range ({}, {})\n",
                                       seam_point_text(x), core::format_display(t), seam_point_text(e.front().point()),
                                       seam_point_text(e.back().point()), core::format_debug(range.first),
                                       core::format_debug(range.second));
  std::fputs(line.c_str(), stderr);
}

}  // namespace

FilletEdge substitute_edge_in_fillet(const EdgeSubstitutes& substitutes, const FilletEdge& edge) {
  const auto it = substitutes.find(edge.identity());
  if (it == substitutes.end()) return edge;
  FilletEdge out = it->second.edge;
  // The substitute was stored for one orientation of the seam. A use with the opposite orientation
  // gets it flipped, rather than given the use's own flag, because the piece's flag may differ
  // from the seam's.
  if (edge.orientation != it->second.orientation) out.orientation = !out.orientation;
  return out;
}

FilletFace rebuild_face_with_substitutes_in_fillet(const EdgeSubstitutes& substitutes, const FilletFace& face) {
  std::vector<FilletWire> wires;
  wires.reserve(face.boundaries.size());
  for (const FilletWire& wire : face.boundaries) {
    FilletWire rebuilt;
    for (const FilletEdge& e : wire.edges) rebuilt.edges.push_back(substitute_edge_in_fillet(substitutes, e));
    wires.push_back(std::move(rebuilt));
  }
  return FilletFace(std::move(wires), face.surface(), 0, face.orientation);
}

std::expected<topology::Vertex, FilletError> cut_seam_at_contact_in_fillet(const FilletEdge& seam,
                                                                         const topology::Vertex& v, Point3 x,
                                                                         EdgeSubstitutes& substitutes) {
  // Start from what earlier cuts left of the seam, so that a second cut shortens the remaining
  // piece instead of restoring the whole edge.
  const FilletEdge e = substitute_edge_in_fillet(substitutes, seam);
  const FilletCurve oriented = e.oriented_curve();
  const auto t = fillet_curve_search_nearest_parameter(oriented, x);
  if (!t) return std::unexpected(GeometryFailed{stage::kProjectContactOntoSeam});
  // The new vertex lies on the curve, at the point nearest to x, not at x itself.
  const topology::Vertex cut(fillet_curve_subs(oriented, *t));

  const auto fail = [&]() -> std::expected<topology::Vertex, FilletError> {
    if (core::env_switch(kFilletDebugSwitch)) write_cut_failure(x, *t, e, fillet_curve_range(oriented));
    return std::unexpected(GeometryFailed{stage::kCutSeamAtContact});
  };
  FilletCurve stored = e.curve();
  // The split works on the stored curve, whose parameters can differ from the oriented curve's, so
  // t is searched afresh. A parameter not inside the range fails before the map is touched.
  const auto t_stored = fillet_curve_search_nearest_parameter(stored, cut.point());
  if (!t_stored || !fillet_parameter_inside(stored, *t_stored)) return fail();
  auto [first, second] = split_edge_at_vertex_in_fillet(e, cut, std::move(stored), *t_stored);
  // Keep the piece that does not end at v, under the seam's own key.
  FilletEdge kept = e.front().same(v) ? std::move(second) : std::move(first);
  // Overwrites an earlier cut's entry. The key stays the original seam's identity, since that is
  // what the faces' edges are looked up by.
  substitutes.insert_or_assign(seam.identity(), EdgeSubstitute{seam.orientation, std::move(kept)});
  return cut;
}

}  // namespace lv::fillet
