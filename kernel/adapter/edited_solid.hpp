#pragma once
// The last step of every direct edit: the shells (rebuilt or copied) become a
// solid, planar faces whose boundaries a moved feature has broken (an
// opening outside its face, a boundary crossing itself) are refused, the
// solid is turned outwards and must pass the validity check. Only a solid
// that passes all of this leaves the edit.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

// Boundary points per edge of a planar face's polygons (of 8 steps, the
// last is the next edge's first).
inline constexpr std::size_t kPlanarBoundarySteps = 8;

// The boundary test of one planar face (id `face_id`): its loops as polygons
// in the plane's own coordinates; "an opening of face {} would lie outside
// the face (a moved or resized feature runs off its face)" when an inner
// polygon's first point lies outside the largest polygon, "the boundary of
// face {} would cross itself (a moved or resized feature runs off its face)"
// when two segments cross properly. None when the face is sound or is not
// planar.
[[nodiscard]] std::optional<std::string> check_planar_boundaries(const topology::Face& face, std::uint32_t face_id);

// The shells as a checked, outward-facing solid body; failures carry the
// label: the assembly's own messages, "{label}: {boundary message}", or
// "{label} produced an invalid solid: {problem}", all kind 5.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> finish_direct_edit(std::vector<topology::Shell> shells,
                                                                                  std::string_view label);

}  // namespace lv::adapter
