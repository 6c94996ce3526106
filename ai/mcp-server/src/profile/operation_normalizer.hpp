#pragma once
// Forgiving rewrites of part operations that AI clients of the core tool set
// often write in shapes the desktop program does not take: the body
// operation or target beside the feature instead of inside it, hole
// positions under another name, four symmetric holes as a pair of offsets,
// and "add" on the first solid of an empty part. Nothing is refused here;
// what is not recognised passes unchanged for the desktop program to judge.

#include "kernel/json/value.hpp"

namespace lv::mcp {

// Rewrites the batch in place. `part_has_body` is false only when the part
// is known to have no body yet: then the first solid-making feature loses an
// "add" operation (a second pass changes nothing else).
void normalize_add_feature_ops(json::JsonArray& operations, bool part_has_body);

// `points` from `holes`, `centers` or `positions` (the first present) when
// missing; `symmetric` {x, y} becomes the four points [-x,-y], [x,-y], [x,y],
// [-x,y].
void normalize_hole_feature(json::JsonObject& feature);

// Whether a feature's `type` names a solid-making feature (extrude, revolve,
// box, cylinder, sphere, sweep, loft, boundary; exact text).
bool solid_feature_type(const json::JsonValue* type);

// A number negated as a double, an expression text as "-(text)", anything
// else copied.
json::JsonValue negate_value(const json::JsonValue& value);

}  // namespace lv::mcp
