#pragma once
// Kernel solids from the shells an imported STEP file yields: the reader's
// converted geometry becomes kernel curves and surfaces, each edge curve
// fitted to its two vertices; the faces become a checked one-shell solid,
// or a solid with the cavity shells that lie inside its outer shell.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/io/step_import_report.hpp"
#include "kernel/topology/compressed.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

struct KernelShellGeometry {
  topology::CompressedShell shell;
  // The shell's size (shell_size), taken before whole tori and poles are
  // split.
  double size = 1.0;
};

// The shell with kernel geometry: "edge {}: {}" or "face {}: {}" (index and
// the conversion's text) when a curve or surface has no kernel form; kind 5.
[[nodiscard]] std::expected<KernelShellGeometry, api::KernelError> shell_geometry(const io::StepCompressedShell& shell);

// The curve cut back to the stretch between the projections of its front
// and back vertices (and turned to run from front to back) when its ends do
// not already meet them; unchanged for a closed edge, for vertices that do
// not project onto it, or for projections that coincide. On a closed curve
// a vertex at its closing point is taken at the curve's start when it is
// the front and at its end when it is the back, and a back that comes before
// the front makes the edge run on across the closing point: the curve from
// the front to its end joined to the curve from its start to the back, as
// one rational spline.
[[nodiscard]] geometry::Curve fit_edge_curve(geometry::Curve curve, core::Point3 front, core::Point3 back);

// The diagonal of the points' box when it is a positive normal number, else 1.
[[nodiscard]] double points_size(std::span<const core::Point3> points) noexcept;

// The size scale of an imported shell: the diagonal of its points' box when
// that is a positive normal number; else (a whole sphere or torus, whose
// vertices, if any, lie at one point) the diagonal of the box of its faces'
// geometry (meshing::compressed_shell_box) when that is; else 1.
[[nodiscard]] double shell_size(const topology::CompressedShell& shell);

// The faces with every face that has no boundary on a sphere (a whole
// sphere, as other systems write it: one face and at most a vertex loop)
// replaced by four lunes between meridian arcs from pole to pole of the
// surface's own frame, each on a copy of the surface with the face's
// orientation. A face without edges encloses nothing the kernel can
// measure or trim; other faces are kept as they are.
[[nodiscard]] std::vector<topology::Face> seamed_sphere_faces(std::vector<topology::Face> faces);

// A solid from one closed shell's faces, prepared for editing with `scale`
// as the model size, shell-checked and validity-checked: one lump for each
// group of faces joined by edges or vertices (a shell healed apart where it
// touched itself at a vertex gives several); kind 5 with
// the preparation's, the check's or the validity message ("invalid solid"
// when it has none). With `display_tolerance`, the preparation's meshing
// test meshes the faces as the solid's display mesh at that requested
// tolerance will (prepare_closed_shell).
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> solid_from_shell_faces(
    std::span<const topology::Face> faces, double scale, std::optional<double> display_tolerance = std::nullopt);

struct CavityInput {
  std::vector<topology::Face> faces;
  double size = 1.0;
};

struct SolidWithCavities {
  api::BodyHandle body;
  // The cavities that do not lie inside the outer shell, by index.
  std::vector<std::size_t> left_out;
};

// The outer shell with every cavity whose box lies within the outer box
// (grown by 1e-6 of its diagonal) and whose face samples are mostly inside
// it; each kept cavity faces inwards. "cavity {}: {}" when a kept cavity's
// shell cannot be made; kind 5. `display_tolerance` as for
// solid_from_shell_faces, for the outer shell and every kept cavity.
[[nodiscard]] std::expected<SolidWithCavities, api::KernelError> solid_with_cavities(
    std::span<const topology::Face> outer, std::span<const CavityInput> cavities, double outer_size,
    std::optional<double> display_tolerance = std::nullopt);

}  // namespace lv::adapter
