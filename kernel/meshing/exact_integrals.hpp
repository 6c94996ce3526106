#pragma once
// The volume, area and first moment of faces and solids over their exact
// geometry. Each face is integrated in the chart of its surface
// (kernel/meshing/integration_charts.hpp): the integrands are integrated
// along the chart's u in closed form or by Gauss-Legendre quadrature, and
// the face's domain is closed by Green's theorem along its boundary, every
// edge integrated by Gauss-Legendre quadrature over the spans of its curve
// and carried into the chart by the chart's own inversion. Boundaries that
// go round a periodic direction, poles and whole closed surfaces are
// accounted for; a face the exact path cannot serve (a surface without a
// chart, a boundary that leaves its surface or does not close in the
// chart) is measured over its mesh instead.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/meshing/integration_charts.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

// The integrals one face adds to the body it bounds, over its exact
// geometry: its volume and first moment taken about `reference` (with the
// face's orientation) and its area. None when the exact path cannot serve
// the face.
[[nodiscard]] std::optional<SurfaceIntegrals> exact_face_integrals(const topology::Face& face,
                                                                   const core::Point3& reference);

// The point about which a solid's faces are integrated: the middle of the
// box of its vertices, or the origin when it has none. Integrating about a
// point inside the body keeps the faces' terms of the size of the body.
[[nodiscard]] core::Point3 integration_reference(std::span<const topology::Shell> shells);

// The exact integrals of the shells' faces about the reference, and the
// faces (shell index, face index) the exact path could not serve, which the
// sums leave out.
struct ExactSolidIntegrals {
  SurfaceIntegrals sums;
  std::vector<std::pair<std::size_t, std::size_t>> unserved;
};
[[nodiscard]] ExactSolidIntegrals exact_solid_integrals(std::span<const topology::Shell> shells,
                                                        const core::Point3& reference);

// The exact integrals of a body's solid about the middle of its box of
// vertices and edge samples (solid_bounding_box), with that reference, kept
// in the body's memo so that the operations measuring one body (its
// validity, its mass properties) integrate its faces once. None for a solid
// without a box.
struct ReferencedIntegrals {
  core::Point3 reference;
  ExactSolidIntegrals integrals;
};
[[nodiscard]] std::optional<ReferencedIntegrals> body_exact_integrals(const topology::Solid& solid,
                                                                      const topology::SolidMemo* memo);

// The integrals of the shells about the origin (the moment is that of the
// solid about the origin): exact for every face the exact path serves, the
// others over their measuring meshes at the chord tolerance (a face with no
// mesh adds nothing). Checks cancellation.
[[nodiscard]] SurfaceIntegrals solid_integrals(std::span<const topology::Shell> shells, double chord_tolerance);

// The signed volume of a body's solid as shells_volume measures it, its
// exact part taken from (or kept in) the body's memo (body_exact_integrals):
// the same volume but for the rounding of the other reference point.
[[nodiscard]] double body_solid_volume(const topology::Solid& solid, const topology::SolidMemo* memo,
                                       double chord_tolerance);

}  // namespace lv::meshing
