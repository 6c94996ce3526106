#pragma once
// Blend surfaces built from rolling-ball cross-sections. A surface's u runs
// across the blend, from the contact with face 0 (start of the u range) to
// the contact with face 1 (end), and v along the spine over [0, 1], section
// k of n at v = k / (n - 1).
//
// The interpolated surface carries every section's circular arc exactly and
// interpolates the arcs' control points along the spine with cubics; the
// span-wise surfaces lay a profile between the exact images, on both faces,
// of straight parameter segments from one section to the next, and join the
// spans end to end. Where a contact's path through the sections' parameters
// bends (a curved contact on a plane), that segment is a chord of it: a span
// whose contact sags from its segment by more than 1e-5 of the section's
// width takes, on that face, the image of the path's cubic instead (the
// Hermite segment with the sections' difference tangents), and the profile's
// arc points their own cubic likewise. A span whose boundary's path crosses
// an inner knot line of its face is built in pieces between the crossings
// (of either boundary), so that each boundary piece is the exact image of
// its part of the path.

#include <optional>
#include <span>

#include "kernel/core/vector.hpp"
#include "kernel/fillet/ball_contact.hpp"
#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/fillet/fillet_options.hpp"

namespace lv::fillet {

// The point of a row curve of a section at t: the homogeneous sum divided by
// its weight; a curve whose first and last knots are equal answers its first
// control point.
[[nodiscard]] core::Point3 row_curve_point(const NurbsCurve& curve, double t);

// The circular arc from the homogeneous point a through x to the homogeneous
// point b: with alpha the angle at x between the chords to a and b, the arc
// angle is theta = 2 (pi - alpha); a rational quadratic with the middle
// weight cos(theta / 2) sqrt(w_a w_b) (its homogeneous middle point is kept
// finite for a half circle), then refined at 0.25, 0.5 and 0.75: six control
// points, the first and last a and b unchanged, knots [0, 0, 0, 0.25, 0.5,
// 0.75, 1, 1, 1].
[[nodiscard]] NurbsCurve arc_through_three_points(core::Vector4 a, core::Vector4 b, core::Point3 x);

// The surface through every section's arc (contact0, arc_point, contact1),
// the six arc control points interpolated along the spine by cubics at the
// interior sections' indices; with extend_start (extend_end) the first (last)
// section is an extension sample reached by a cubic segment that continues
// the interpolated part with a continuous first derivative. None with fewer
// than four interior sections, a failed interpolation or an invalid net.
[[nodiscard]] std::optional<NurbsSurface> blend_surface_from_sections(std::span<const FilletSection> sections,
                                                                      bool extend_start, bool extend_end);

// The span-wise surfaces: circular arc, straight chamfer, two segments
// through the arc point, and a caller's profile curve. `breaks` are the
// inner sections (ascending indices) where the contacts' paths may bend
// unevenly, at the spine's knots where it is only once continuously
// differentiable (a profile's segments joined tangentially): the paths are
// taken piece by piece between them, the spans on either side built as a
// path's end spans are. A contact on a closed
// face's seam (at an end of a parameter's range) is taken at the end on its
// neighbouring section's side. None for fewer than two sections, spans whose
// ends do not meet, a span whose parameter segment runs round its face (its
// middle farther from its chord than the chord is long: the contacts cross a
// seam between the sections), and (profile) a curve that is not a valid
// B-spline: no points, no more knots than points, knots not ascending, a
// knot range of 1e-6 or less, or a value that is not finite. The arc
// surface's profiles are laid through the rails' own points (each the arc
// from one rail to the other through where the ball at them faces their
// midpoint), the others' through the rails' control points. With `nodes`
// (one per section, ascending: each section's measure of the way along) the
// arc surface's paths take their tangents over them, not over the sections'
// indices.
[[nodiscard]] std::optional<NurbsSurface> spanwise_arc_surface(std::span<const FilletSection> sections,
                                                               const NurbsSurface& surface0,
                                                               const NurbsSurface& surface1,
                                                               std::span<const std::size_t> breaks = {},
                                                               std::span<const double> nodes = {});
[[nodiscard]] std::optional<NurbsSurface> spanwise_chamfer_surface(std::span<const FilletSection> sections,
                                                                   const NurbsSurface& surface0,
                                                                   const NurbsSurface& surface1,
                                                                   std::span<const std::size_t> breaks = {});
[[nodiscard]] std::optional<NurbsSurface> spanwise_vee_surface(std::span<const FilletSection> sections,
                                                               const NurbsSurface& surface0,
                                                               const NurbsSurface& surface1,
                                                               std::span<const std::size_t> breaks = {});
[[nodiscard]] std::optional<NurbsSurface> spanwise_profile_surface(std::span<const FilletSection> sections,
                                                                   const NurbsSurface& surface0,
                                                                   const NurbsSurface& surface1,
                                                                   const profile::Curve& profile,
                                                                   std::span<const std::size_t> breaks = {});

// How far the span-wise surfaces' long boundaries over `sections` stray from
// the contacts of `halfway`, the sections sampled at every station halfway
// between two of them: span k's boundary on each face, at the middle of its
// parameter range, against the contact of halfway[2 k + shift] (shift 0 when
// the sections begin with an extension sample, whose spacing halves with
// the stations', else 1), the boundaries built with the sections' `breaks`.
// The contact's path between two sections is interpolated from the
// sections alone: where it bends unevenly (along an edge made of cubics
// joined tangentially, whose second derivative jumps at the joins) between
// two sections, only more sections hold it. Spans without a halfway section
// are not read; 0 for none. With `across`, only the part of each distance
// across the path counts (its part along the span's chord between the two
// sections' contacts dropped): the boundary lies on the contact's curve but
// is parametrised along it otherwise, which moves no point off the blend.
// `nodes` as spanwise_arc_surface takes them.
[[nodiscard]] double spanwise_halfway_error(std::span<const FilletSection> sections,
                                            std::span<const FilletSection> halfway, std::size_t shift,
                                            const NurbsSurface& surface0, const NurbsSurface& surface1,
                                            std::span<const std::size_t> breaks = {}, bool across = false,
                                            std::span<const double> nodes = {});

}  // namespace lv::fillet
