#pragma once
// Closed profile loops of a solved sketch: closed entities become loops of
// their own; the other curves are cut at T-junctions, joined into a planar
// graph at coincident ends, cleared of dangling branches and walked face by
// face, the outer boundary of every connected piece becoming one loop.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/path.hpp"

namespace lv::part {

struct SketchLoops {
  std::vector<ProfileLoop> loops;
  // Ids of open curves that belong to no loop, each once, in edge order.
  std::vector<std::string> open_segments;
};

// exact false converts curves with lines and three-point arcs only; exact
// true keeps cubic steps where the curve allows them.
std::expected<SketchLoops, std::string> build_sketch_regions(const std::vector<SketchEntity>& entities, bool exact);

bool has_nonconstruction_spline(const std::vector<SketchEntity>& entities);

// The loops of the exact pass together with the number of ready-made
// profile loops ahead of the entity loops in the profile-loop list.
struct ExactLoopRecord {
  std::size_t ready_count = 0;
  std::vector<ProfileLoop> loops;
};
ExactLoopRecord move_loop_record(std::size_t ready_count, SketchLoops&& result);

std::string unsatisfied_message();
// The warning for open curves: "open segments not used as profiles: a, b".
std::string open_segments_warning(const std::vector<std::string>& ids);

}  // namespace lv::part
