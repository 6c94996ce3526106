#pragma once
// Face deletion: a selection of faces is removed from a solid and the gap
// closed, so that the result is again a closed, valid solid: a hole, boss or
// pocket disappears, or a fillet or chamfer strip gives way to the sharp edge
// its two neighbours would have formed. Three strategies, in order:
//   1. remove_enclosed_loops: faces that sit inside other faces as closed
//      inner loops are dropped with those loops (no geometry computed);
//   2. delete_and_heal: every selected face is a blend strip, a blend ring or
//      enclosed by the selection; the shells are rebuilt with the strip
//      sides merged and the neighbours extended until they meet;
//   3. expand_selection, then the loop removal again: faces the selection
//      cuts off from the main part of their shell join it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

inline constexpr std::string_view kDeleteFacesLabel = "delete faces";
inline constexpr std::string_view kDeleteFailureHint =
    "select every face of a hole, boss or pocket, or only fillet/chamfer strips whose neighbouring faces are planes, "
    "cylinders or cones";

struct DeleteResult {
  std::vector<std::uint32_t> removed_face_ids;  // ascending, no duplicates
  api::BodyHandle body;
  // The neighbouring faces were extended until they met (blend strips
  // healed), rather than openings closed by dropping loops.
  bool extended = false;
};

// A selection of faces by id: one flag per face of the table.
using FaceSelection = std::vector<bool>;

// The ids of a selection, ascending.
[[nodiscard]] std::vector<std::uint32_t> sorted_face_ids(const FaceSelection& selection);

// The error with its hint replaced; message and kind unchanged.
[[nodiscard]] api::KernelError error_with_hint(api::KernelError error, std::string hint);

// The selected faces dropped with the inner loops they fill, or none when a
// loop is only partly bounded by the selection, an outer loop would go, no
// loop goes, a shell would be left empty or the result is not a valid solid.
[[nodiscard]] std::optional<api::BodyHandle> remove_enclosed_loops(const std::vector<topology::Shell>& shells,
                                                                   const FaceTable& table,
                                                                   const FaceSelection& selection);

// The selected faces classified (blend strip, blend ring, enclosed) and the
// shells rebuilt without them; one attempt per pairing of a strip's sides.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> delete_and_heal(
    const std::vector<topology::Shell>& shells, const FaceTable& table, const FaceSelection& selection, double size);

// The selection with every group of unselected faces that it cuts off from
// the largest group of its shell.
[[nodiscard]] FaceSelection expand_selection(const FaceTable& table, const FaceSelection& selection);

// Deletes the faces by id (duplicates collapse). "delete: no faces
// selected" and "delete: cannot remove every face of the body" are kind 0;
// when no strategy works, "cannot delete and heal face(s) [ids]: {cause}"
// (kind 5) with a hint. Guarded as "delete faces".
[[nodiscard]] std::expected<DeleteResult, api::KernelError> delete_faces(const api::BodyHandle& body,
                                                                         std::span<const std::uint32_t> face_ids);

}  // namespace lv::adapter
