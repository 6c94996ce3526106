#pragma once
// Sketch edits from JSON: each edit an object tagged by `edit` or an array
// of the kind word followed by the members in declaration order, read by the
// system's record rules (members by key byte order, unknown members refused,
// the first fault wins). Only shape and type are checked here; ids, ranges
// and points are the business of the edits themselves.

#include <expected>
#include <string>
#include <vector>

#include "core/part/sketch/edit/sketch_edit.hpp"
#include "kernel/json/value.hpp"

namespace lv::part {

std::expected<SketchEdit, std::string> read_sketch_edit(const json::JsonValue& value);

// The `edits` array: the records in array order, or the message of the
// first element that fails (without its position).
std::expected<std::vector<SketchEdit>, std::string> parse_sketch_edits(const json::JsonValue& edits);

}  // namespace lv::part
