#pragma once
// Closing a face at an end of a filleted edge. The end face met the edge only
// at its end vertex V; after the two faces of the edge were cut back, the two
// end-face edges at V are shortened and the blend face's end edge fills the
// gap between them. The end edge's curve becomes the intersection of the end
// face's surface and the blend surface, led by its parameter segment.

#include <optional>

#include "kernel/fillet/fillet_shell.hpp"

namespace lv::fillet {

// The end face rebuilt around V: in the face's walk, b (reversed) in place of
// the edge that ends at V, the end edge (reversed), then a (reversed) in place
// of the edge that starts at V; a new cell with a copy of the end face's
// surface as stored, id 0, the face's orientation. None when no walked edge
// ends at V, when the end edge's curve is not a parameter segment (its cell is
// then left alone), or when the rebuilt wires fail the wire checks. The end
// edge's curve cell is rewritten to the intersection curve before the checks,
// and stays so.
[[nodiscard]] std::optional<FilletFace> insert_end_edge(const FilletFace& end_face, const FilletEdge& end_edge,
                                                        const topology::Vertex& v, const FilletEdge& a,
                                                        const FilletEdge& b);

}  // namespace lv::fillet
