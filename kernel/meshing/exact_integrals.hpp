#pragma once
// The volume, area and first moment of faces and solids over their exact
// geometry. Each face is integrated in the chart of its surface
// (kernel/meshing/integration_charts.hpp): the integrands are integrated
// along the chart's u in closed form or by Gauss-Legendre quadrature, and
// the face's domain is closed by Green's theorem along its boundary, every
// edge integrated by Gauss-Legendre quadrature over the spans of its curve
// (cut finer about where it passes near a pole of the chart) and carried
// into the chart by the chart's own inversion; an edge along a line of the
// chart (a circle about a surface of revolution's axis, a ball's or ring's
// meridian) is carried in closed form, by the quadrature over its varying
// coordinate, and adds nothing along a line of constant v. Boundaries that
// go round a periodic direction, poles and whole closed surfaces are
// accounted for. A face the exact path cannot serve (a surface without a
// chart, a boundary that leaves its surface or does not close in the
// chart) is measured over its mesh instead. Only where the caller asks for
// it (OffSurfaceEdges::AlongFeet) is a boundary that runs off its surface
// within the solid's tolerance (a neighbour's edge where a Boolean left out
// a sliver finer than that) carried along its feet on the surface, the
// strip between it and its feet closing the face to the edge.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/meshing/integration_charts.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

// What the exact path does with a face whose boundary runs off its
// surface farther than the charts place points (a millionth of their size)
// but within a solid's tolerance: leaves it to its mesh (Refused: the
// measure of a Boolean's tries, whose checks of edges off their faces run
// on the faces left to their meshes), or integrates it along the feet of
// its boundary with the strip to the edges (AlongFeet: the final body's
// mass properties).
enum class OffSurfaceEdges { Refused, AlongFeet };

// The integrals one face adds to the body it bounds, over its exact
// geometry: its volume and first moment taken about `reference` (with the
// face's orientation) and its area. None when the exact path cannot serve
// the face.
[[nodiscard]] std::optional<SurfaceIntegrals> exact_face_integrals(
    const topology::Face& face, const core::Point3& reference,
    OffSurfaceEdges off_surface = OffSurfaceEdges::Refused);

// The point about which a solid's faces are integrated: the middle of the
// box of its vertices (steady_middle: snapped, so that a body cut again
// keeps the point and its unchanged faces' remembered integrals), or the
// origin when it has none. Integrating about a point inside the body keeps
// the faces' terms of the size of the body.
[[nodiscard]] core::Point3 integration_reference(std::span<const topology::Shell> shells);

// The power of two that brings `value` to `wanted` or just above it (1 for
// a value at or above it): the magnification a small model is measured at,
// so that the fixed distances of the divisions and the meshes' floors stand
// to it as to a part.
[[nodiscard]] double power_up_to(double value, double wanted);

// Integrals taken on a copy magnified m times (about the origin, the
// reference magnified with it), at the faces' own size: the volume by the
// cube of m, the area by its square, the moment by its fourth power.
[[nodiscard]] SurfaceIntegrals shrunk_integrals(const SurfaceIntegrals& sums, double m);

// The exact integrals of the shells' faces about the reference, and the
// faces (shell index, face index) the exact path could not serve, which the
// sums leave out.
struct ExactSolidIntegrals {
  SurfaceIntegrals sums;
  std::vector<std::pair<std::size_t, std::size_t>> unserved;
};
[[nodiscard]] ExactSolidIntegrals exact_solid_integrals(std::span<const topology::Shell> shells,
                                                        const core::Point3& reference);

// Exact integrals with the point they were taken about.
struct ReferencedIntegrals {
  core::Point3 reference;
  ExactSolidIntegrals integrals;
};

// The exact integrals of a body's solid with the point they were taken
// about, kept in the body's memo so that the operations measuring one body
// (its validity, its mass properties) integrate its faces once. A solid
// measured afresh is integrated about the (steady) middle of its box of
// vertices and edge samples (solid_bounding_box); a Boolean result comes with the
// integrals its volume was judged by (seed_body_integrals). None for a
// solid without a box.
[[nodiscard]] std::optional<ReferencedIntegrals> body_exact_integrals(const topology::Solid& solid,
                                                                      const topology::SolidMemo* memo);

// The exact part of solid_integrals: the sums about integration_reference
// and that reference.
[[nodiscard]] ReferencedIntegrals referenced_solid_integrals(std::span<const topology::Shell> shells);

// The volume body_solid_volume gives a body whose memo already holds its
// exact integrals with every face served; none otherwise (nothing is
// integrated here).
[[nodiscard]] std::optional<double> known_body_volume(const topology::SolidMemo* memo);

// Keeps `measured` as the body's exact integrals (body_exact_integrals)
// unless the memo holds some already: the caller vouches that they are the
// integrals of exactly this solid, every face served.
void seed_body_integrals(const topology::SolidMemo& memo, ReferencedIntegrals measured);

// The integrals of the shells about the origin (the moment is that of the
// solid about the origin): exact for every face the exact path serves, the
// others over their measuring meshes at the chord tolerance (a face with no
// mesh adds nothing). Checks cancellation.
[[nodiscard]] SurfaceIntegrals solid_integrals(std::span<const topology::Shell> shells, double chord_tolerance);

// The volume solid_integrals gives the shells, from their exact integrals
// already taken (`exact`, referenced_solid_integrals of the same shells or
// body_exact_integrals of their solid): only the faces those left unserved
// are measured, over their meshes at the chord tolerance; no face is
// integrated again.
[[nodiscard]] double volume_with_unserved_meshes(std::span<const topology::Shell> shells,
                                                 const ReferencedIntegrals& exact, double chord_tolerance);
// The integrals solid_integrals gives the shells about the exact
// integrals' reference, taken the same way: their area is the served faces'
// exact area and the unserved faces' mesh area.
[[nodiscard]] SurfaceIntegrals integrals_with_unserved_meshes(std::span<const topology::Shell> shells,
                                                              const ReferencedIntegrals& exact,
                                                              double chord_tolerance);

// A face the exact path left unserved, over its measuring mesh at a chord
// tolerance (the mesh solid_integrals takes for it): the mesh's integrals
// about the exact integrals' reference (none for a face with no mesh), the
// length of its boundary polylines and, for a planar face, the area those
// polylines enclose, which a mesh of the face must have.
struct MeshedFaceMeasure {
  std::optional<SurfaceIntegrals> integrals;
  double boundary_length = 0.0;
  std::optional<double> boundary_area;
};
// The unserved faces of `exact` (the integrals of the same shells), in its
// order.
[[nodiscard]] std::vector<MeshedFaceMeasure> unserved_face_measures(std::span<const topology::Shell> shells,
                                                                    const ReferencedIntegrals& exact,
                                                                    double chord_tolerance);
// The exact sums with those faces' meshes added (a face with no mesh adds
// nothing): what integrals_with_unserved_meshes gives at their tolerance.
[[nodiscard]] SurfaceIntegrals integrals_with_measures(const ReferencedIntegrals& exact,
                                                       std::span<const MeshedFaceMeasure> meshed);

// The signed volume of a body's solid as shells_volume measures it, its
// exact part taken from (or kept in) the body's memo (body_exact_integrals):
// the same volume but for the rounding of the other reference point (and,
// for a Boolean result, of the copy it was measured on).
[[nodiscard]] double body_solid_volume(const topology::Solid& solid, const topology::SolidMemo* memo,
                                       double chord_tolerance);

}  // namespace lv::meshing
