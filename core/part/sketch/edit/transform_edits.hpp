#pragma once
// The edits that move or copy entities by a rigid or similarity motion:
// mirror, move, rotate, scale, and linear and circular patterns. Each checks
// its members and builds its list of plane transforms; the entity transform
// does the rest. Mirror also ties every copied point to its source point.

#include <expected>
#include <string>

#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/sketch_edit.hpp"
#include "core/part/sketch/edit/transform.hpp"

namespace lv::part {

// A counter-clockwise rotation about the centre by the angle in degrees.
PlaneTransform rotation_about(Vec2 center, double degrees);

std::expected<void, std::string> mirror_edit(SketchEditContext& ctx, const SketchEdit::Mirror& edit);
std::expected<void, std::string> move_edit(SketchEditContext& ctx, const SketchEdit::Move& edit);
std::expected<void, std::string> rotate_edit(SketchEditContext& ctx, const SketchEdit::Rotate& edit);
std::expected<void, std::string> scale_edit(SketchEditContext& ctx, const SketchEdit::Scale& edit);
std::expected<void, std::string> linear_pattern_edit(SketchEditContext& ctx, const SketchEdit::LinearPattern& edit);
std::expected<void, std::string> circular_pattern_edit(SketchEditContext& ctx, const SketchEdit::CircularPattern& edit);

}  // namespace lv::part
