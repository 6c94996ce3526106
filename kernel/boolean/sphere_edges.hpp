#pragma once
// Sphere preparation before a Boolean: when an operand is a sphere and the
// other operand has circular edges on it, the sphere is rebuilt with its
// faces cut along the longest such circle, with vertices at the ends of the
// other operand's arcs, so that both operands meet along edges of one
// circle.

#include <optional>
#include <span>
#include <vector>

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

// Operands each made wholly of faces on one sphere, all facing one way (a
// ball, or the space outside one: a cut's tool), whose spheres cross along
// a circle, neither coming within `gap` of being apart or nested (as
// sphere_operand_sides reads it, `scale` the model's size): both spheres
// rebuilt about that circle, with the same ring points and arcs, as faces
// each wholly inside or wholly outside the other operand, facing as the
// operand's faces did. The ring has four points; the faces on each side of
// it meet at the sphere's pole there. None for any other operands.
struct MeetingSphereFaces {
  std::vector<topology::Face> first_inside;
  std::vector<topology::Face> first_outside;
  std::vector<topology::Face> second_inside;
  std::vector<topology::Face> second_outside;
};
[[nodiscard]] std::optional<MeetingSphereFaces> split_meeting_spheres(std::span<const topology::Face> first,
                                                                      std::span<const topology::Face> second,
                                                                      double scale, double gap);

}  // namespace lv::boolean
