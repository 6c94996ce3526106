#pragma once
// Face edits: selected faces of a solid are offset along their outward
// normals or moved rigidly, and every shell that holds one is rebuilt so
// that the solid closes again around them (the direct edits behind the part
// features that offset and move faces). The input body is never changed;
// the result is a new body, checked like every direct edit.
//
// Arguments come from users: they are checked (kind 0) before any geometry
// is touched, and every call ends in a body or a KernelError.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/adapter/shell_rebuild.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::adapter {

inline constexpr std::string_view kEditFacesLabel = "edit faces";
// Offsets below this magnitude keep the face's surface.
inline constexpr double kMinOffset = 1e-12;
// A move's 3 x 3 part is a rotation when its columns are unit and orthogonal
// within this and its determinant is positive.
inline constexpr double kRigidTolerance = 1e-9;
// The general offset's relative fit tolerance for face edits.
inline constexpr double kEditFitFactor = 1e-5;
// A sphere or torus radius at or below this vanishes.
inline constexpr double kMinEditRadius = 1e-9;

// One requested offset: a positive distance moves the face along its
// outward normal (adds material).
struct FaceOffset {
  std::uint32_t face = 0;
  double distance = 0.0;
};

// One requested move: a 4 x 4 matrix given row by row (the translation in
// elements 4, 8 and 12, counted from 1).
struct FaceMove {
  std::uint32_t face = 0;
  std::array<double, 16> transform{};
};

// The row-by-row list as the kernel's column-major matrix.
[[nodiscard]] core::Matrix4 matrix_from_rows(const std::array<double, 16>& rows);

// Offsets and moves of faces by id; the later entry for one face wins within
// each list. Guarded as "edit faces".
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> edit_faces(const api::BodyHandle& body,
                                                                          std::span<const FaceOffset> offsets,
                                                                          std::span<const FaceMove> moves);

// edit_faces with the offsets and no moves.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> offset_faces(const api::BodyHandle& body,
                                                                            std::span<const FaceOffset> offsets);

// edit_faces with one move per id, in id order, all with the same transform.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> move_faces(const api::BodyHandle& body,
                                                                          std::span<const std::uint32_t> face_ids,
                                                                          const std::array<double, 16>& transform);

// The exact offset of a sphere or torus face by d along its outward normal
// (the radius changes): "face {}: the offset ({}) is larger than the
// radius", "face {}: the offset ({}) does not fit the torus". None for any
// other surface, or when the face cannot be sampled.
[[nodiscard]] std::optional<std::expected<geometry::Surface, std::string>> exact_round_offset(
    const topology::Face& face, std::uint32_t id, double d);

// Rebuilds each shell that has an edit (shell index to edit), copies the
// others, and finishes the solid. Rebuild failures read "{label}: {message}"
// (kind 5). `locations` are the face table's (shell, position) per face id.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> rebuild_shells(
    const std::vector<topology::Shell>& shells, std::span<const std::pair<std::uint64_t, std::uint64_t>> locations,
    std::map<std::uint64_t, ShellEdit> edits, double size, std::string_view label);

}  // namespace lv::adapter
