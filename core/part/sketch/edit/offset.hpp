#pragma once
// The offset edit: copies of sketch curves at a constant distance, selected
// curves whose ends touch offset together as chains whose copies meet again
// (trimmed, extended or joined by a corner arc), on one side or both, with
// optional caps. Also the curve operations the corner tools share: the
// offset of one curve, reversing, restarting and lengthening a curve.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/part/sketch/curve.hpp"
#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/sketch_edit.hpp"

namespace lv::part {

std::expected<void, std::string> apply_offset_edit(SketchEditContext& ctx, const SketchEdit::Offset& edit);

// The curve moved by the signed distance, positive to the left of the
// direction of travel; ellipses and Bezier chains are sampled and refitted.
std::expected<SketchCurve, std::string> offset_curve(const SketchCurve& curve, double d);
// The same points traversed the other way.
SketchCurve reverse_curve(const SketchCurve& curve);
// The curve shortened or lengthened to start at the point, keeping its end;
// nothing when a curve other than a line or arc does not pass the point.
std::optional<SketchCurve> start_curve_at(const SketchCurve& curve, Vec2 point);
// A lengthened copy for finding corners: a line by 20 * extent + 1000 at both
// ends, an arc to its full circle, other curves unchanged; nothing for a line
// without a usable length.
std::optional<SketchCurve> extend_curve_for_join(const SketchCurve& curve, double extent);
// The point of an end reference ("l1.start", "l1.end").
std::expected<Vec2, std::string> resolve_point_ref(const SketchEditContext& ctx, std::string_view ref);

}  // namespace lv::part
