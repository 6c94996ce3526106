#pragma once
// Sphere preparation before a Boolean: when an operand is a sphere and the
// other operand has circular edges on it, the sphere is rebuilt with its
// faces cut along the longest such circle, with vertices at the ends of the
// other operand's arcs, so that both operands meet along edges of one
// circle.

#include <optional>
#include <span>

#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Nothing unless `operand` is one shell of faces on one sphere and `other`
// has circular edges on that sphere; otherwise the same sphere as a new
// solid (new elements, ids 0) of north and south faces around the chosen
// circle, no arc of which spans more than 135 degrees. The faces on each
// side meet at an apex: the circle's pole, or the pole tilted where an edge
// of `other` leaves a point of the circle nearly along the arc to the pole.
[[nodiscard]] std::optional<topology::Solid> split_sphere_along_circle(std::span<const topology::Shell> operand,
                                                                       std::span<const topology::Shell> other);

}  // namespace lv::boolean
