/*
 * Rounds one edge shared by two faces, doing all the work that can fail on copies before the shell
 * is written. The edge-to-face map picks the two faces, one build yields their cut-back versions
 * and the blend, and the blend's four boundary edges then drive the repair of the faces at the
 * edge's ends. A clearance check compares the results with the faces still in the shell, so it has
 * to come before the final moves.
 */
#include "kernel/fillet/single_edge_fillet.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "kernel/core/number_format.hpp"
#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/end_edge.hpp"
#include "kernel/fillet/fillet_debug.hpp"
#include "kernel/fillet/fillet_faces.hpp"

namespace lv::fillet {

namespace {

// Decimals of the drifts in the diagnostic line.
constexpr int kDriftDecimals = 3;

void write_failure(EdgeId id, const FilletEdge& edge, const FilletFace& face0, const FilletFace& face1,
                   const FilletError& error) {
  // The drifts are measured only past this check, so a failure costs no surface queries while
  // diagnostics are off.
  if (!fillet_debug_on()) return;
  const FilletCurve curve = edge.oriented_curve();
  const double drift_a = curve_surface_drift(curve, oriented_surface(face0));
  const double drift_b = curve_surface_drift(curve, oriented_surface(face1));
  write_fillet_debug_line(fmt::format("debug fillet edge {}: drift_a={}, drift_b={}, error={}", edge_id_text(id),
                                      core::format_fixed(drift_a, kDriftDecimals),
                                      core::format_fixed(drift_b, kDriftDecimals), to_string(error)));
}

}  // namespace

std::expected<void, FilletError> fillet_single_edge(FilletShell& shell, EdgeId id, std::size_t face_hint,
                                                    const FilletOptions& options, WireBoxes* boxes) {
  const EdgeFaceMap map = edge_face_map(shell);
  const auto entry = map.find(id);
  if (map.empty() || entry == map.end()) return std::unexpected(EdgeNotFound{});
  const std::vector<std::size_t>& faces = entry->second;
  if (faces.size() != 2) {
    if (fillet_debug_on()) {
      write_fillet_debug_line(fmt::format("debug fillet edge {}: skipped non-manifold candidate ({} faces).",
                                          edge_id_text(id), faces.size()));
    }
    // The caller gets the same success as for a rounded edge; only the debug line tells the two
    // apart.
    return {};
  }
  // With faces {4, 7}, a hint of 7 gives f0 = 7 and f1 = 4, while a hint of 9 matches neither and
  // gives f0 = 4 and f1 = 7.
  const std::size_t f0 = (face_hint == faces[0] || face_hint == faces[1]) ? face_hint : faces[0];
  std::optional<std::size_t> other;
  for (const std::size_t f : faces) {
    if (f != f0) {
      other = f;
      break;
    }
  }
  // Reached when both entries name one face, as in {4, 4}: there is no second face to blend to.
  if (!other) return std::unexpected(EdgeNotFound{});
  const std::size_t f1 = *other;

  const FilletFace face0 = shell.faces[f0];
  const FilletFace face1 = shell.faces[f1];
  const auto edge = find_edge_in_boundary(face0, id);
  if (!edge) return std::unexpected(EdgeNotFound{});
  const topology::Vertex front = edge->front();
  const topology::Vertex back = edge->back();
  const auto side_front = end_face_at_vertex(shell.faces, f0, f1, front, map);
  const auto side_back = end_face_at_vertex(shell.faces, f0, f1, back, map);

  const auto fail = [&](FilletError error) -> std::expected<void, FilletError> {
    write_failure(id, *edge, face0, face1, error);
    return std::unexpected(error);
  };

  // When both attempts fail, the error reported is the second one's, since it overwrites the
  // first.
  auto built = build_fillet_faces(face0, face1, id, options, false);
  if (!built) built = build_fillet_faces(face0, face1, id, options, true);
  if (!built) return fail(built.error());
  // The blend's first wire is read in a fixed order: rail on face0, end at the front vertex, rail
  // on face1, end at the back vertex. These are references into the built blend face, so they must
  // not be used once it is moved into the shell.
  const FilletEdge& rail0 = built->blend_face.boundaries[0].edges[0];
  const FilletEdge& end0 = built->blend_face.boundaries[0].edges[1];
  const FilletEdge& rail1 = built->blend_face.boundaries[0].edges[2];
  const FilletEdge& end1 = built->blend_face.boundaries[0].edges[3];
  const auto around0 = adjacent_edges_in_face(built->face0, rail0.identity());
  if (!around0) return fail(GeometryFailed{stage::kAdjacentEdgeInFace0});
  const auto around1 = adjacent_edges_in_face(built->face1, rail1.identity());
  if (!around1) return fail(GeometryFailed{stage::kAdjacentEdgeInFace1});
  if (!find_edge_in_boundary(face0, id)) return fail(GeometryFailed{stage::kFilletedEdgeNotFound});

  std::optional<FilletFace> rebuilt_front;
  if (side_front) {
    // At the front vertex the neighbours are the edge before rail0 and the one after rail1; at the
    // back vertex the two roles swap.
    rebuilt_front = insert_end_edge(shell.faces[*side_front], end0, front, around0->previous, around1->next);
  }
  std::optional<FilletFace> rebuilt_back;
  if (side_back) {
    // A face at both ends takes the second rebuild on top of the first, so
    // that it closes both corners.
    const FilletFace& base =
        (side_front && *side_back == *side_front && rebuilt_front) ? *rebuilt_front : shell.faces[*side_back];
    rebuilt_back = insert_end_edge(base, end1, back, around1->previous, around0->next);
  }

  // A flat face's rewritten wires clear of its others, each face as it is
  // to be kept: a size beyond the room round the edge is refused.
  const bool back_on_front = side_front && side_back && *side_back == *side_front && rebuilt_back;
  const auto keeps_clear = [&](std::size_t f, const FilletFace& after) {
    return rewritten_wires_keep_clear(shell.faces[f], after, boxes);
  };
  // Where one face closes both corners, its front rebuild is only an intermediate stage, so just
  // the back rebuild, which holds both, is tested.
  if (!keeps_clear(f0, built->face0) || !keeps_clear(f1, built->face1) ||
      (rebuilt_front && !back_on_front && !keeps_clear(*side_front, *rebuilt_front)) ||
      (rebuilt_back && !keeps_clear(*side_back, *rebuilt_back))) {
    return fail(GeometryFailed{stage::kWireCrossesOtherWire});
  }

  shell.faces[f0] = std::move(built->face0);
  shell.faces[f1] = std::move(built->face1);
  if (rebuilt_front) shell.faces[*side_front] = std::move(*rebuilt_front);
  // Must follow the front assignment: if both ends lie on face 5, this replaces the one-corner
  // version with the two-corner one. If the back rebuild came out empty, the front one stays.
  if (rebuilt_back) shell.faces[*side_back] = std::move(*rebuilt_back);
  shell.faces.push_back(std::move(built->blend_face));
  return {};
}

}  // namespace lv::fillet
