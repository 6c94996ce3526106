#pragma once
// The separate pieces of a solid with several boundary shells: each outer
// shell with the voids directly inside it, summarised by box, face count
// and volume.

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

inline constexpr std::string_view kPieceCountLabel = "piece count";

struct PieceSummary {
  core::Point3 bbox_min;
  core::Point3 bbox_max;
  std::uint64_t face_count = 0;
  double volume = 0.0;  // cubic millimetres, from one coarse tessellation
  friend bool operator==(const PieceSummary&, const PieceSummary&) = default;
};

// The faces of one shell meshed for measurement (no angle limit): the first
// pass, or the fallback (model tolerance 0) when the first crashed or left a
// face without a mesh.
[[nodiscard]] MeshedShell sample_faces(std::span<const topology::Face> faces, double chord_tolerance);

// The signed volume a face mesh adds with the origin (its triangles turned
// for a reversed face).
[[nodiscard]] double face_mesh_volume(const FaceMesh& mesh, bool orientation);

// The summed face mesh volumes of the shells sampled at the tolerance; -0
// for no shell.
[[nodiscard]] double shells_volume(std::span<const topology::Shell> shells, double chord_tolerance);

// One solid per outer shell (no other shell encloses it) with the shells it
// directly encloses; none for fewer than two shells or when a shell inside
// another cannot be placed with an outer shell.
[[nodiscard]] std::optional<std::vector<topology::Solid>> solid_lumps(const topology::Solid& solid);

// The pieces of a body, largest volume first: empty for a mesh-only body and
// for a solid that is not split into pieces; a lump without a box is left
// out.
[[nodiscard]] std::expected<std::vector<PieceSummary>, api::KernelError> piece_count(const api::BodyHandle& body);

}  // namespace lv::meshing
