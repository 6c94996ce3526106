#pragma once
// Readying an imported shell's faces for direct edits: a shell that is not
// closed is refused with a diagnosis a user can act on (which edges are
// open, run the same way in both faces or are shared too often, and on
// which faces); a closed one must mesh, and its faces are rebuilt where
// edits need exact, well-formed faces: the outer wire of a planar face
// first, cylinders and cones lengthened to cover their boundaries,
// free-form faces that are planes or cylinders on exact surfaces.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/api/kernel_error.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// Faces a diagnosis lists by number before it counts the rest.
inline constexpr std::size_t kDiagnosisListedFaces = 8;
// Samples per boundary edge: the polygon of a planar wire keeps the first
// 8 of 9; a cylinder or cone is extended over all 9.
inline constexpr std::size_t kPrepareEdgeDivisions = 8;
// The meshing test's chord tolerance: this fraction of the model size, at
// least the same number in millimetres.
inline constexpr double kPrepareChordFactor = 0.001;

// The chord tolerance the display mesh of a solid with these faces as its
// shell is made at when `requested` is asked for: the request clamped to
// the shell's box.
[[nodiscard]] double display_sample_tolerance(std::span<const topology::Face> faces, double requested);

// The faces meshed as that display mesh meshes them: at that tolerance,
// with the display settings (meshing::tessellate_shell), so that the
// display mesh and every other reader of these meshes find them in the face
// mesh memo.
[[nodiscard]] meshing::MeshedShell display_sample(std::span<const topology::Face> faces, double requested);

// The diagnosis name of a surface kind: "plane", "bspline", "nurbs",
// "revolution", "tspline", "sphere", "torus".
[[nodiscard]] std::string_view surface_kind_name(const geometry::Surface& surface);

// Why faces that do not form a closed shell cannot be edited: the counts of
// open edges (with the number of loops they form), of edges both faces run
// the same way and of edges shared by more than two faces, and the first
// eight faces that touch them with their surface kinds ("4 edges with only
// one face, in 1 open loop, on faces 1 (plane), 2 (plane), 3 (plane), 4
// (plane)"); the shell condition's name when no edge is at fault.
[[nodiscard]] std::string open_shell_diagnosis(std::span<const topology::Face> faces);

// The faces of one closed shell, in order, ready for editing; L is the
// model size. "not a closed solid ({diagnosis}); only closed solids can be
// edited" for a shell that is not closed; "{k} face(s) cannot be tessellated
// by the modeling kernel" when k faces do not mesh at max(0.001 L, 0.001);
// both kind 5. A rebuilt face shares its edges, keeps its orientation and
// has a new surface cell and no stable id; an unchanged face is the input
// face. A cancellation check point precedes each face.
//
// With `display_tolerance` (the chord tolerance a display mesh of the solid
// is asked for), the rebuilt faces must mesh as that display mesh meshes
// them instead, tested after the rebuild: the tolerance clamped to the
// shell's box, the display settings (meshing::tessellate_shell). The
// solid's display mesh then takes those face meshes from the face mesh memo
// rather than meshing every face a second time.
[[nodiscard]] std::expected<std::vector<topology::Face>, api::KernelError> prepare_closed_shell(
    std::span<const topology::Face> faces, double model_size, std::optional<double> display_tolerance = std::nullopt);

}  // namespace lv::adapter
