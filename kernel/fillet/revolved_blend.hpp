#pragma once
// The exact blend of a circular edge between two surfaces of revolution
// about the circle's axis (a plane across the axis, a cylinder, a cone, a
// sphere or a torus on it): every cross-section of the rolling ball is the
// same profile turned about the axis, so the blend is that profile revolved,
// a torus (round profile) or a cone (chamfer), and its long boundaries are
// circles on both faces. The general constructions lay chords or cubics
// between the sections instead, which stand off the circles they replace.
//
// The surface has the layout of the other blend surfaces: u across the
// blend from the contact with surface 0 (first row) to the contact with
// surface 1 (last row), v along the spine over [0, 1] from the first section
// to the last, as a rational quadratic circle (at most a quarter turn a
// span). A round profile is the circular arc of the sections, six control
// points on the knots [0, 0, 0, 0.25, 0.5, 0.75, 1, 1, 1]; a chamfer the
// straight segment, knots [0, 0, 1, 1].

#include <optional>
#include <span>

#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/fillet_curve.hpp"

namespace lv::fillet {

// The sections agree with one turned profile, and the revolved boundaries
// lie on their surfaces, within this times the blend's distance from the
// axis plus its width (at least 1).
inline constexpr double kRevolvedBlendTolerance = 1e-9;

enum class RevolvedProfile { Round, Chamfer };

// The revolved blend through the sections, or none: fewer than three
// sections, ball centres that lie on no circle, sections that are not one
// profile turned about its axis, a turn of a whole circle or more, or a
// revolved boundary that leaves its surface between the sections. The axis
// is taken from the sections, not from the spine: an edge the engine holds
// as a spline near its circle still gets the exact blend of the faces.
[[nodiscard]] std::optional<NurbsSurface> revolved_blend_surface(std::span<const FilletSection> sections,
                                                                 const NurbsSurface& surface0,
                                                                 const NurbsSurface& surface1,
                                                                 RevolvedProfile profile);

// The exact blend along a straight line of ball centres between two
// surfaces that keep one cross-section along it (two planes, a plane and a
// cylinder along the line): every section is the same profile moved along
// the line, so the blend is that profile extruded, an exact circular
// cylinder side (round profile) or a flat strip (chamfer), linear along v
// over [0, 1] from the first section to the last, with the profile of the
// revolved blend's layout along u. None for fewer than three sections,
// centres off one line or doubling back, sections that differ by more than
// a translation along it, or contact lines that leave their surfaces
// between the sections (within kRevolvedBlendTolerance of the blend's width
// plus its length, at least 1).
[[nodiscard]] std::optional<NurbsSurface> extruded_blend_surface(std::span<const FilletSection> sections,
                                                                 const NurbsSurface& surface0,
                                                                 const NurbsSurface& surface1,
                                                                 RevolvedProfile profile);

// The revolved blend, else the extruded one: the exact blend of sections
// that one turn or one translation carries into each other.
[[nodiscard]] std::optional<NurbsSurface> exact_blend_surface(std::span<const FilletSection> sections,
                                                              const NurbsSurface& surface0,
                                                              const NurbsSurface& surface1, RevolvedProfile profile);

}  // namespace lv::fillet
