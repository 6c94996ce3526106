#pragma once
// The record a loft, sweep or tapered extrusion hands to the skin builder:
// sections of closed loops, each placed by its own affine transform, with a
// flag per section that allows a crease there and a position along the skin.

#include <optional>
#include <string>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/modeling/sections/segments.hpp"

namespace lv::sections {

struct SkinSection {
  // The outer loop first, then the holes.
  std::vector<SectionLoop> loops;
  // Places the loops: the linear part and translation are used, the last
  // row is (0, 0, 0, 1).
  core::Matrix4 transform = core::Matrix4::identity();
};

struct SkinInput {
  std::vector<SkinSection> sections;
  // One per section: the skin may crease there; the pieces between two
  // breaks are smooth.
  std::vector<bool> breaks;
  // One per section, strictly increasing: its position along the skin.
  std::vector<double> params;
  // The last section is the first one again and the skin closes on itself.
  bool closed = false;
};

// The first failure of: at least two sections with as many breaks and
// params ("a skin needs at least two sections"); every section's loop
// structure (segment count per loop) equal to section 0's ("section {} has a
// different loop structure ([..] vs [..])"); breaks at both ends ("skin
// sections must break at both ends"); strictly increasing params
// ("consecutive sections coincide"). Nothing when the input is sound.
[[nodiscard]] std::optional<std::string> check_skin_input(const SkinInput& input);

// One section per loop list, each with the identity transform.
[[nodiscard]] std::vector<SkinSection> skin_sections_from_loops(std::vector<std::vector<SectionLoop>> loops);

// One section per transform, each with its own copy of the loops.
[[nodiscard]] std::vector<SkinSection> skin_sections_from_transforms(const std::vector<SectionLoop>& loops,
                                                                     const std::vector<core::Matrix4>& transforms);

// A deep copy.
[[nodiscard]] std::vector<SectionLoop> clone_loops(const std::vector<SectionLoop>& loops);

}  // namespace lv::sections
