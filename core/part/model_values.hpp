#pragma once
// Value forms of the sketch records that are built on their own, outside a
// feature: the entity list of a sketch made from imported drawings, and the
// steps of a path. Same keys and omissions as the written form, keys sorted.

#include <vector>

#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/profile.hpp"
#include "kernel/json/value.hpp"

namespace lv::part {

json::JsonValue sketch_entity_value(const SketchEntity& entity);
// An array, one object per entity in list order.
json::JsonValue sketch_entities_value(const std::vector<SketchEntity>& entities);
// An array of one-key objects ({"line": ...} or {"arc": {...}}).
json::JsonValue path_segments_value(const std::vector<ProfileSegment>& segments);

}  // namespace lv::part
