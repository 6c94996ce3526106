#pragma once
// Rebuilds of the direct face edits: delete, offset and move faces, and
// resize cylindrical faces (hole walls, shafts), through the kernel's
// extension interface. Each returns the feature's note, or its failure text
// with the body list unchanged.

#include <expected>
#include <string>

#include "core/part/features/face_features.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::part {

std::expected<std::string, std::string> regen_delete_face_feature(RegenState& state, const DeleteFace& feature);
std::expected<std::string, std::string> regen_offset_face_feature(RegenState& state, const OffsetFace& feature);
std::expected<std::string, std::string> regen_move_face_feature(RegenState& state, const MoveFace& feature);
std::expected<std::string, std::string> regen_resize_hole_feature(RegenState& state, const ResizeHole& feature);

}  // namespace lv::part
