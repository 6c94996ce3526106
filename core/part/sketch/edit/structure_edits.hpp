#pragma once
// The edits that change the make-up of a sketch without constructing
// geometry of their own: explode (slots and texts into plain curves),
// construction (switching the construction flag), delete, and project
// (placeholder points for model edges the sketch will follow).

#include <expected>
#include <string>

#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/sketch_edit.hpp"

namespace lv::part {

std::expected<void, std::string> explode_edit(SketchEditContext& ctx, const SketchEdit::Explode& edit);
std::expected<void, std::string> construction_edit(SketchEditContext& ctx, const SketchEdit::Construction& edit);
std::expected<void, std::string> delete_edit(SketchEditContext& ctx, const SketchEdit::Delete& edit);
std::expected<void, std::string> project_edit(SketchEditContext& ctx, const SketchEdit::Project& edit);

}  // namespace lv::part
