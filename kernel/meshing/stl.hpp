#pragma once
// Binary STL files of tessellated bodies, built in memory.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/api/stl_file.hpp"

namespace lv::meshing {

inline constexpr std::string_view kNothingToExportMessage = "nothing to export: the part has no bodies";

// The chord tolerance an export asks of a solid with this box: 0.01 when the
// box could not be computed, 0.001 for an empty box, otherwise the larger of
// 0.001 and 2e-4 of the diagonal.
[[nodiscard]] double stl_chord_tolerance(const std::optional<api::BoundingBox>& box);

// The STL writer lives with the mesh value it writes (kernel/api).
using api::write_binary_stl;

// Tessellates every body in order and writes one binary STL of all their
// triangles: a mesh-only body gives its stored mesh, a solid is tessellated
// at stl_chord_tolerance of its box. An empty list and the first body that
// fails end the operation with that error.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, api::KernelError> tessellate_bodies(
    std::span<const api::BodyHandle> bodies, std::string_view name);

}  // namespace lv::meshing
