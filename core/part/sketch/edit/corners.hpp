#pragma once
// Fillets and chamfers of sketch corners: two lines or arcs that meet end to
// end, named by an end reference ("l1.end"), are shortened and joined by an
// arc (fillet) or a line (chamfer), tied to the new ends by constraints; the
// relations that held the old corner are removed.

#include <expected>
#include <string>
#include <string_view>

#include "core/part/sketch/curve.hpp"
#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/sketch_edit.hpp"

namespace lv::part {

struct CornerEnd {
  std::string id;
  // "start" or "end": which end of the entity lies at the corner.
  std::string end;
  // The entity's curve, oriented to start at the corner.
  SketchCurve curve;
};

struct Corner {
  Vec2 point;
  // The named entity's end first.
  CornerEnd a;
  CornerEnd b;
};

// The corner point and the two regular lines or arcs that end there.
std::expected<Corner, std::string> find_corner(const SketchEditContext& ctx, std::string_view corner);

std::expected<void, std::string> fillet_edit(SketchEditContext& ctx, const SketchEdit::Fillet& edit);
std::expected<void, std::string> chamfer_edit(SketchEditContext& ctx, const SketchEdit::Chamfer& edit);

}  // namespace lv::part
