#pragma once
// Clean-up passes the blend operations run on a shell before blending:
// faces that are pieces of one plane, joined across an unselected edge, become
// one face; so do non-planar pieces of one smooth surface next to a selected
// chain that no single face borders. Neither pass fails: a group that cannot
// be joined keeps its faces.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::fillet {

// Picks the outer wire among the wires built for a group (its index), or
// gives up.
using OuterWireRule = std::function<std::optional<std::size_t>(const std::vector<topology::Wire>&)>;

// One face from a group of faces (ascending indices, at least two): the
// boundary edges used once by the group, chained into closed wires, the
// outer wire first, on a copy of the first face's surface with its flag and
// no stable id. Nothing when the outline does not chain or the rule gives up.
[[nodiscard]] std::optional<topology::Face> merge_face_group(std::span<const topology::Face> faces,
                                                             std::span<const std::size_t> group,
                                                             const OuterWireRule& outer_rule);

// Planar faces meeting along an unselected edge, normals (in the faces'
// senses) agreeing and planes within max(scale, 1) x 1e-9, become one face
// at the place of the group's first face; other faces are copied in order.
[[nodiscard]] std::vector<topology::Face> merge_coplanar_faces(std::span<const topology::Face> faces,
                                                               std::span<const topology::Edge> selected);

// Whether every edge of the wire (either direction) has all five quarter
// samples on both surfaces: on A within 10 tol, the unit normals agreeing.
// Samples at a pole of the surfaces count only with place_poles.
[[nodiscard]] bool wire_on_surface_pair(const topology::Wire& wire, const geometry::Surface& a,
                                        const geometry::Surface& b, double tol, bool place_poles);

// The signed area the wire encloses in the surface's (u, v) domain (eight
// samples per edge placed on the surface, angular parameters unwrapped), or
// nothing when a sample cannot be placed, the wire has no samples or it winds
// around an angular direction. Where the wire runs through a pole, its walk
// along the pole line goes the way that keeps the region on its left (the
// wire in the sense of a face on the surface), so that a wire through a
// pole and the same wire reversed enclose the two regions it parts.
[[nodiscard]] std::optional<double> wire_parameter_area(const topology::Wire& wire, const geometry::Surface& surface);

// Non-planar faces with one flag and one kind of surface, meeting along an
// unselected edge that ends at a selected chain no single face borders, and
// whose boundaries lie on each other's surfaces with agreeing normals,
// become one face; everything else is copied in order. Where such a group
// cannot be one face (it closes around its surface's axis), and for pieces
// whose boundaries meet at a pole of their surface, only the edges that
// leave the chain within about 26 degrees of it are joined across, while
// the pieces joined make one face.
[[nodiscard]] std::vector<topology::Face> merge_same_surface_faces(std::span<const topology::Face> faces,
                                                                   std::span<const topology::Edge> selected);

// The shell and the selection with a seam taken out: the two faces beside
// the seam, pieces of one curved surface, joined into one across it, and the
// two selected edges it leaves alone at its end `at` (on one circle) joined
// into one arc through `at`, at the first one's place in the selection.
// Nothing when the seam does not lie between two such faces, they cannot be
// one face, or `at` is not left with two selected edges of one circle.
struct SeamJoin {
  std::vector<topology::Face> faces;
  std::vector<topology::Edge> selected;
};
[[nodiscard]] std::optional<SeamJoin> join_across_seam(std::span<const topology::Face> faces,
                                                       std::span<const topology::Edge> selected,
                                                       const topology::Edge& seam, const topology::Vertex& at);

}  // namespace lv::fillet
