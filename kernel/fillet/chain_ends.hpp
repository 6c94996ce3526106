#pragma once
// The boundary of a chain's blend: where an open chain ends (the neighbour
// edges there and the face the blend runs into), and where two tangent chain
// edges lie on different adjacent faces, so that the blend's far contact
// curve crosses the seam edge between those faces: the exact cross-section
// at such a seam, given to both sections as their end conditions, and the
// snapping of the sections' common far corner onto the seam.

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/fillet/chain_records.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/rolling_blend.hpp"

namespace lv::fillet {

// The free end of an open chain at its start (`at_start`) or end, for the
// chain edge as the chain's wire holds it: GeometryFailed "neighbor edge on
// shared face" when the shared face has no edge with the chain edge's curve,
// "neighbor edge on side face" when the adjacent face has no other edge at
// the end vertex. Kind 1 when some face other than the shared face holds the
// shared-face neighbour (the first such face), else kind 0.
[[nodiscard]] std::expected<ChainEnd, FilletError> chain_end(std::span<const FilletFace> faces,
                                                            const FilletEdge& edge, bool at_start,
                                                            std::size_t shared_face, std::size_t adjacent_face);

// The edge of the face, other than the chain edge, at the chain edge's start
// vertex (chain direction): the first one of the face's walks, as walked.
// GeometryFailed "seam edge at chain junction" when there is none.
[[nodiscard]] std::expected<FilletEdge, FilletError> seam_edge_at_junction(const FilletFace& face,
                                                                           const FilletEdge& chain_edge);

// Moves the far corner shared by the section before a junction (its last
// control point on row f) and the section after it (its first control point
// on row f), f the last row of the section after, onto the nearest point of
// the seam edge's curve, keeping the weight of the section after.
// GeometryFailed "project smooth junction onto seam" when the corner has no
// nearest point on the seam. With KN_FILLET_DEBUG, a "debug snap_side_corner:
// moved {}" line gives the distance moved.
[[nodiscard]] std::expected<void, FilletError> snap_side_corner(NurbsSurface& before, NurbsSurface& after,
                                                               const FilletEdge& seam);

// The same for the near corner (row 0), where the chain's shared face
// changes across a seam at the junction.
[[nodiscard]] std::expected<void, FilletError> snap_near_corner(NurbsSurface& before, NurbsSurface& after,
                                                               const FilletEdge& seam);

// The seam step of a chain (any profile: its sections are the ball's
// contacts): for every smooth junction between edges on
// different adjacent faces (every vertex of a closed chain, the inner ones of
// an open chain) the ball that touches both adjacent faces on the seam and
// the shared face is found, and the end of the edge before and the start of
// the edge after get that cross-section with where its plane cuts their
// curves. A junction whose section cannot be found stays unset; then every
// edge whose two set ends lie a quarter of its range or less apart loses them
// with the neighbouring ends at both junctions. Never fails.
void seam_section_ends(std::span<const FilletFace> faces, const FilletChain& chain, bool closed,
                       const std::vector<bool>& smooth, const std::optional<ChainParameters>& parameters,
                       std::vector<EndSections>& ends);

}  // namespace lv::fillet
