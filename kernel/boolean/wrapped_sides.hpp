#pragma once
// Cylinder and cone faces that wrap more than a quarter turn about their
// axis, cut before a Boolean whose other operand has a face on the same
// surface. The coincident-face stages develop each face of such a pair about
// its own middle and need both faces of the pair to develop there; a face
// reaching far round the axis (an exchange file's half side, a side cut to
// three quarters of a turn) does not develop about a partner's middle, and
// the pair would stay unsplit. The face is cut along straight lines of its
// surface into equal pieces of at most a quarter turn, as the construction
// module makes a cylinder's side, and the Boolean divides those. A side
// with holes (a drilled half side) or notches in its outline is cut along
// lines that miss them: a line meeting a hole, or the outline other than
// twice, is moved off it, with more pieces where need be. Where a hole
// wider than a quarter turn stands in the way of every division, the even
// cuts run through the holes (their edges split where a line crosses them).

#include <optional>
#include <span>

#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Nothing when no face of the shells is a wrapped side with a partner on
// the same surface among the other shells; otherwise the shells as a new
// solid with each such face cut (its circle edges, shared with the caps,
// split where the cuts meet them). A side whose loops go round the axis (no
// seam) or touch it (a cone's apex) is not cut. Nothing as well when the
// cuts cannot be made (a line grazing a loop where no other serves) or the
// shells do not close with them. `scale` is the Boolean's scale of both
// operands (`boolean_scale`).
[[nodiscard]] std::optional<topology::Solid> split_wrapped_sides(std::span<const topology::Shell> shells,
                                                                 std::span<const topology::Shell> other,
                                                                 double scale);

// Both operands' sides at once, each against the other (every face's
// signature read once): the cut solids of a and of b.
struct WrappedSides {
  std::optional<topology::Solid> a;
  std::optional<topology::Solid> b;
};
[[nodiscard]] WrappedSides split_wrapped_sides_of_both(std::span<const topology::Shell> a,
                                                       std::span<const topology::Shell> b, double scale);

}  // namespace lv::boolean
