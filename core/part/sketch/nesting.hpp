#pragma once
// Nesting of a sketch's closed loops into regions: an outer loop with the
// loops directly inside it as holes; a loop inside a hole starts a region of
// its own. Loops must be disjoint or fully nested.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/part/sketch/path.hpp"
#include "core/part/sketch/regions.hpp"

namespace lv::part {

struct ProfileRegion {
  std::vector<ProfileLoop> holes;
  ProfileLoop outer;
  friend bool operator==(const ProfileRegion&, const ProfileRegion&) = default;
};

void append_profile_loops(std::vector<ProfileLoop>& list, SketchLoops&& loops);
std::vector<ProfileLoop> clone_profile_list(const std::vector<ProfileLoop>& loops);

// Regions ordered by the place of their outer loop in the list. A loop that
// duplicates an earlier one (each lies on the other's boundary) is taken as
// that same loop and adds nothing.
std::expected<std::vector<ProfileRegion>, std::string> nest_profiles(std::vector<ProfileLoop> loops);

// The first loop of the list equal to `loop`: itself when it is one of the
// ready-made loops at the head of the list, else its exact counterpart.
std::optional<ProfileLoop> lookup_exact_loop(const ProfileLoop& loop, const std::vector<ProfileLoop>& list,
                                             std::size_t ready_count, const std::vector<ProfileLoop>& exact);

// The regions with every loop replaced by its exact counterpart; nothing
// when a loop has none.
std::optional<std::vector<ProfileRegion>> map_regions_to_exact(const std::vector<ProfileRegion>& regions,
                                                               const std::vector<ProfileLoop>& list,
                                                               const ExactLoopRecord& record);

}  // namespace lv::part
