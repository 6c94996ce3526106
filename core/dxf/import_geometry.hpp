#pragma once
// Small routines the import of a DXF drawing into a sketch applies to its
// shapes: moving them, welding end points that lie within the tolerance,
// handing out entity ids per kind, and cutting texts for messages.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/dxf/drawing.hpp"

namespace lv::dxf {

// One shape of a drawing in millimetres, with its construction flag.
struct ImportShape {
  DxfGeometry geometry;
  bool construction = false;
};

// The shapes moved by (dx, dy); an arc's start angle is taken anew from its
// moved centre and start point.
std::vector<ImportShape> translate_dxf_shapes(std::vector<ImportShape> shapes, double dx, double dy);

struct WeldPoint {
  double x = 0.0;
  double y = 0.0;
  bool pinned = false;
};

// The groups of points joined by the pairwise rule (two points join when
// their distance, by hypot, is at most the tolerance; joins are transitive)
// each moved to one position: its first pinned point's, else the mean of its
// points. Every point is its own group for a tolerance that is 0, negative
// or NaN. Near-linear in the number of points however they crowd.
std::vector<part::Vec2> weld_points(const std::vector<WeldPoint>& points, double tolerance);

using EntityIdCounters = std::map<std::string, std::uint64_t, std::less<>>;

// The prefix followed by its next counter value, from 1.
std::string next_entity_id(EntityIdCounters& counters, std::string_view prefix);

// At most the first `count` characters of a UTF-8 text, never splitting one.
std::string truncate_chars(std::string_view text, std::size_t count);

}  // namespace lv::dxf
