#pragma once
// How tool replies show models and numbers: model summaries with a box and
// its size, totals over the bodies instead of long body lists, a capped
// warning list, no mesh paths, and fractional numbers rounded to four
// decimals; the short texts of a number and of a size.

#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "kernel/json/value.hpp"

namespace lv::mcp::format {

inline constexpr std::size_t kWarningLimit = 20;
// Bodies listed by the tools that show one model.
inline constexpr std::size_t kModelBodyLimit = 100;

// Every floating-point number, at any depth, becomes round(x * 10000) /
// 10000 with halves away from zero (zero always positive); a number whose
// product is not finite, and every integer, stays as it is.
void round_reply_numbers(json::JsonValue& value);

// A box {min, max} with its `size` [dx, dy, dz] added; null for an inverted
// or malformed box; anything else (no min and no max, not an object) copied.
json::JsonValue normalize_bbox(const json::JsonValue& value);

// The summary of one model as replies show it: `bbox` normalized, at most 20
// warnings (`warningsOmitted` counts the rest), `bodyCount` and `totals`
// (face, edge and triangle counts, volume, `volumeNote`, and
// `volumeApproximate` when bodies without an exact solid are in the sum), at
// most `body_limit` bodies without `meshPath` (`bodiesOmitted` counts the
// rest), then every number rounded. A value that is no object comes back as
// it is.
json::JsonValue summarize_model(const json::JsonValue& value, std::size_t body_limit);

// How values measured on display meshes are marked: "approximate (display
// mesh): b0, b2 have no exact solid and are measured on their display
// meshes" (the singular for one body). Empty for no ids.
std::string display_mesh_note(const std::vector<std::string>& body_ids);

// The list form: each summary with no bodies, and without `bodies`,
// `bodiesOmitted` and `loadMs`.
json::JsonArray summarize_model_list(const json::JsonArray& values);

// The extents of a body's `bbox` (min and max of three numbers each), with
// no check of their order; nothing when the body has no such box.
std::optional<std::array<double, 3>> body_box_size(const json::JsonValue& body);

// A number rounded to four decimals in plain decimal ("2", "2.5",
// "1234.5679", "0" for -0.00001); any other value as compact JSON.
std::string number_text(const json::JsonValue& value);

// "80 x 50 x 8"; a non-finite extent reads "null".
std::string size_text(const std::array<double, 3>& size);

// The pretty JSON text of the tools that print members sorted by name: two
// spaces per level, ": " after names, "{}" and "[]" when empty.
std::string sorted_json_text(const json::JsonValue& value);

}  // namespace lv::mcp::format
