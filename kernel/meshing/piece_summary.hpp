#pragma once
// The measuring pass of the tessellation: faces meshed for measurement and
// the volumes of their meshes. The piece count built on it is the adapter's
// (kernel/adapter/piece_count.hpp).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

// The faces of one shell meshed for measurement (no angle limit): the first
// pass, or the fallback (model tolerance 0) when the first crashed or left a
// face without a mesh.
[[nodiscard]] MeshedShell sample_faces(std::span<const topology::Face> faces, double chord_tolerance);
// The same for some faces of a shell, with the model tolerance of the whole
// shell's faces (topology::model_tolerance): each face gets the mesh the
// shell's sampling gives it wherever the first pass meshes every face.
[[nodiscard]] MeshedShell sample_faces(std::span<const topology::Face> faces, double chord_tolerance,
                                       double model_tolerance);
// The same meshes without vertex normals, for measures that read only the
// positions and triangles (a volume, an area).
[[nodiscard]] MeshedShell sample_face_positions(std::span<const topology::Face> faces, double chord_tolerance,
                                                double model_tolerance);

// How many faces of one shell sample_faces leaves without a mesh at the
// chord tolerance, from the same passes (the same boundary projections,
// interior grids held to the cap, and fallback) with nothing triangulated
// or read out: the test that faces mesh, whose (empty) meshes are dropped.
[[nodiscard]] std::size_t unmeshed_face_count(std::span<const topology::Face> faces, double chord_tolerance);
// The faces of a meshed shell without a mesh (an empty mesh is one).
[[nodiscard]] std::size_t unmeshed_face_count(const MeshedShell& shell);

// The signed volume a face mesh adds with the origin (its triangles turned
// for a reversed face).
[[nodiscard]] double face_mesh_volume(const FaceMesh& mesh, bool orientation);

// The signed volume of the shells over their exact geometry, faces the
// exact path cannot serve measured over their meshes sampled at the
// tolerance; -0 for no shell.
[[nodiscard]] double shells_volume(std::span<const topology::Shell> shells, double chord_tolerance);

}  // namespace lv::meshing
