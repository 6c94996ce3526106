#pragma once
// Rounding a chain of two or more connected edges in one piece: the wire is
// checked, its shared face and its edges' adjacent faces found, the radius
// made a function of the chain parameter, and the chain construction run;
// when it fails at a junction that is almost tangent, once more with the
// looser tangency. On every failure the shell's faces are as they were
// before the construction ran.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/fillet/boundary_queries.hpp"
#include "kernel/fillet/edge_services.hpp"
#include "kernel/fillet/fillet_error.hpp"
#include "kernel/fillet/fillet_options.hpp"
#include "kernel/fillet/fillet_shell.hpp"
#include "kernel/fillet/flat_wires.hpp"

namespace lv::fillet {

// Rounds the wire's edges as one chain. VariableRadiusNotPeriodic (a closed
// wire whose variable radius differs by more than 1e-12 between 0 and 1),
// DiscontinuousWire, SharedFaceNotFound, AdjacentFacesNotFound,
// RadiusCountMismatch (a per-edge list not one radius per edge) and
// FilletSurfaceFailed (no chain parameters) before the shell is touched;
// otherwise the chain construction's error (the first attempt's after a
// failed retry). On any error the shell is left as it was. `boxes` (when
// given) keeps the boxes of faces' wires for the chain's checks, `faces`
// (when given) the run's index of the faces holding each edge.
[[nodiscard]] std::expected<void, FilletError> fillet_wire(FilletShell& shell, const FilletWire& wire,
                                                           const FilletOptions& options, WireBoxes* boxes = nullptr,
                                                           EdgeFaceIndex* faces = nullptr);

// The same for a chain whose shared face changes across seams: the shared
// face of every edge in wire order (the face that walks the edge in the
// wire's direction), the adjacent faces being the edges' other faces.
// SharedFaceNotFound when the list is not one valid face index per edge.
[[nodiscard]] std::expected<void, FilletError> fillet_wire_across_seams(FilletShell& shell, const FilletWire& wire,
                                                                        std::span<const std::size_t> shared_faces,
                                                                        const FilletOptions& options,
                                                                        WireBoxes* boxes = nullptr,
                                                                        EdgeFaceIndex* faces = nullptr);

// Whether some junction of the wire (a closed wire's every vertex, an open
// wire's inner ones) has a cosine in (0.99995, 0.999999]: a chain that fails
// at the strict tangency is then tried once more at the loose one.
[[nodiscard]] bool nearly_tangent_junction(const FilletWire& wire, bool closed);

// The edges of the first wire of the face (walked as seen from the face) that
// holds exactly `count` edges of the set, in walking order; none when no wire
// does.
[[nodiscard]] std::optional<FilletWire> selected_wire_edges(const FilletFace& face, const EdgeSet& edges,
                                                            std::size_t count);

// The radius of every edge of the wire, in wire order: its selected edge (by
// the current-to-selected map), that edge's position in the selection, the
// radius there. EdgeNotFound for an edge the first map does not know.
[[nodiscard]] std::expected<std::vector<double>, FilletError> wire_edge_radii(
    const FilletWire& wire, const std::unordered_map<EdgeId, EdgeId>& selected_of,
    const std::unordered_map<EdgeId, std::size_t>& positions, std::span<const double> radii);

}  // namespace lv::fillet
