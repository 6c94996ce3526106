#pragma once
// The road from a solved sketch to its regions, in the order a sketch
// feature's regeneration takes: ready-made profile loops first, then the
// entity loops of the arc-approximated pass, nested into regions; when the
// sketch holds a non-construction spline, a second, exact pass whose loops
// replace the approximated ones one for one.

#include <optional>
#include <string>
#include <vector>

#include "core/part/sketch/nesting.hpp"
#include "core/part/sketch/profile.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::part {

struct SketchRegions {
  // The profile-loop list: ready-made loops, then the entity loops.
  std::vector<ProfileLoop> loops;
  std::vector<ProfileRegion> regions;
  // The regions with exact loops, when an exact pass was made and every
  // loop found its counterpart.
  std::optional<std::vector<ProfileRegion>> exact_regions;
  // "open segments not used as profiles: ...", when some curves form no loop.
  std::optional<std::string> warning;
};

// `entities` are the solved entities. Fails with the first profile's,
// entity's or nesting message.
std::expected<SketchRegions, std::string> sketch_profile_regions(const std::vector<Profile>& profiles,
                                                                 const std::vector<SketchEntity>& entities,
                                                                 const ParameterScope& scope);

}  // namespace lv::part
