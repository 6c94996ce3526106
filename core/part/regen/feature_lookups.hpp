#pragma once
// Lookups and measures the feature builders share: the solved sketch a
// feature names, the reach of a through-all cut, and whether an end of a
// thread's faces is open.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/part/regen/regen_state.hpp"
#include "kernel/adapter/edge_shape.hpp"
#include "kernel/core/vector.hpp"

namespace lv::part {

// The solved sketch's profiles; otherwise why there are none ("unknown
// sketch id '{}'", "sketch '{}' has no closed profile", ...).
std::expected<SharedSketchProfiles, std::string> find_sketch_result(const RegenState& state,
                                                                    std::string_view sketch_id);

// How far a through-all extrusion from `point` along the unit `direction`
// (either way) must reach to pass the whole target body: the farthest any
// corner of the body's box lies from the point along the direction, plus
// 0.05 of the box's diagonal, plus 1 (for an empty box, the distance to its
// centre plus 1). Measured along the direction, the reach is the same from
// every point of one plane across it, so that the copies of a patterned
// through cut are alike and end on the same planes; kept short, the tools of
// a pattern or of a hole feature of many points keep clear of one another
// by more than the margin `batch` asks (which grows with a tool's size), so
// that they are cut together. `label` names the feature in target texts.
std::expected<double, std::string> through_all_reach(const RegenState& state, const std::optional<std::string>& target,
                                                     std::string_view label, core::Point3 point,
                                                     core::Vector3 direction);

// One face of the thread-end query.
struct ThreadEndFace {
  std::uint32_t id = 0;
  bool planar = false;
  std::optional<core::Vector3> normal;  // planar faces
  core::Point3 point;                   // a reference point on the face
};

struct ThreadEndQuery {
  std::vector<std::uint32_t> thread_faces;
  std::vector<std::vector<std::uint32_t>> thread_loops;  // the thread faces' loops, edge ids
  std::vector<adapter::EdgeDescription> edges;
  std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> edge_faces;  // edge id -> adjacent face ids
  std::vector<ThreadEndFace> faces;
  core::Point3 axis_origin;
  core::Vector3 axis_direction;  // unit
  double tolerance = 0.0;
  bool internal = false;
  double radius = 0.0;
};

// Whether the thread's end at axial position x (measured along the axis
// from its origin) opens to the outside in the outward direction.
bool thread_end_is_open(const ThreadEndQuery& query, core::Vector3 outward, double x);

}  // namespace lv::part
