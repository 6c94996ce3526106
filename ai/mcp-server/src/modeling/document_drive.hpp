#pragma once
// What a part document's parameters drive, read from the document as
// get_part shows it: a parameter drives something when an expression of a
// feature (a sketch dimension included) names it, or the value of another
// parameter that drives something does. Also which sketch dimensions a
// change took away. The modelling tools use both to say so when a commit
// leaves a size undriven (a sketch fillet replaces the lengths of the lines
// it shortens) or when a parameter is set that changes nothing.

#include <set>
#include <string>
#include <vector>

#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

// The names of the parameters that drive some feature, directly or through
// other parameters. Strings that name things rather than compute them (ids,
// types, references, materials, paths, ...) are not read as expressions.
std::set<std::string> driving_parameters(const json::JsonValue& document);

// The parameters the document defines, in its order.
std::vector<std::string> parameter_names(const json::JsonValue& document);

// The sketch dimensions of `before` that `after` no longer has, in sketches
// that both documents hold: "s1 d_w (length of l1 = w)" (the id, or the
// position "dimensions[2]" when it has none; the kind, the refs and the value).
std::vector<std::string> removed_sketch_dimensions(const json::JsonValue& before, const json::JsonValue& after);

}  // namespace lv::mcp::modeling
