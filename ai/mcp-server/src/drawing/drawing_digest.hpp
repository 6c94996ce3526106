#pragma once
// How replies show a drawing: the digest of the desktop's drawing reply
// (sheet, views with their placement, scale, listable edges and holes,
// dimensions joined with their laid-out texts, title block, annotations,
// warnings, sheets and bill of materials), with the edge list of a view cut
// unless all edges are asked for.

#include <cstddef>
#include <string>

#include "kernel/json/value.hpp"

namespace lv::mcp::drawing {

// Edges listed per view unless the caller asks for all of them.
inline constexpr std::size_t kEdgeCap = 80;

json::JsonValue drawing_digest(const json::JsonValue& reply, bool all_edges);

// The entry of one document dimension, joined with the first laid-out
// sheet dimension of the same id (JSON equality: 1 is not 1.0).
json::JsonValue dimension_entry(const json::JsonValue& dimension, const json::JsonArray& sheet_dimensions);

// The listable edges of one computed view (lines, arcs and circles; every
// element with `all_edges`), each cut to its id, shape, ends, centre,
// radius, visibility and hole flag.
json::JsonArray listed_edges(const json::JsonArray& edges, bool all_edges);

// The holes seen along their axis in one computed view.
json::JsonArray listed_holes(const json::JsonArray& circles);

// A drawing scale as a ratio: "2:1", "1:2", "1:3.333"; "?" for zero,
// negative or not-a-number scales.
std::string scale_text(double scale);

}  // namespace lv::mcp::drawing
