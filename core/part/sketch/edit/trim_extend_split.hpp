#pragma once
// Trim, extend and split: single entities cut and lengthened where they meet
// the other entities of the working sketch, chosen by a pick point. Relations
// to vanished points are removed or handed to the piece that now carries the
// point, and new ends are tied to the entities that cut them.

#include <expected>
#include <string>
#include <string_view>

#include "core/part/sketch/edit/edit_context.hpp"

namespace lv::part {

// Removes the piece between the crossings on either side of the pick; an
// entity that crosses nothing is deleted (with a note); a closed curve
// becomes an open one.
std::expected<void, std::string> trim_edit(SketchEditContext& ctx, std::string_view entity, Vec2 at);
// Lengthens a line or arc at the end nearer the pick to the next entity.
std::expected<void, std::string> extend_edit(SketchEditContext& ctx, std::string_view entity, Vec2 at);
// Divides an open entity in two at the pick.
std::expected<void, std::string> split_edit(SketchEditContext& ctx, std::string_view entity, Vec2 at);

}  // namespace lv::part
