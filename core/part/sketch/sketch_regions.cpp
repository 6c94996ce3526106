/*
 * Runs the profile, region and nesting builders in turn and returns the first error as it stands.
 * Entity curves pass through build_sketch_regions once as an approximation, and again exactly only
 * for a non-construction spline. Nesting works on the approximated loops alone; the exact ones are
 * matched to its result at the end.
 */
#include "core/part/sketch/sketch_regions.hpp"

#include "core/part/sketch/profile_build.hpp"
#include "core/part/sketch/regions.hpp"

namespace lv::part {

std::expected<SketchRegions, std::string> sketch_profile_regions(const std::vector<Profile>& profiles,
                                                                 const std::vector<SketchEntity>& entities,
                                                                 const ParameterScope& scope) {
  auto ready = collect_sketch_profiles(profiles, scope);
  if (!ready) return std::unexpected(ready.error());
  auto approx = build_sketch_regions(entities, false);
  if (!approx) return std::unexpected(approx.error());

  std::optional<ExactLoopRecord> record;
  if (has_nonconstruction_spline(entities)) {
    auto exact = build_sketch_regions(entities, true);
    // A failed or differently sized exact pass is dropped silently.
    if (exact && exact->loops.size() == approx->loops.size())
      record = move_loop_record(ready->size(), std::move(*exact));
  }

  SketchRegions out;
  if (!approx->open_segments.empty()) out.warning = open_segments_warning(approx->open_segments);
  out.loops = std::move(*ready);
  append_profile_loops(out.loops, std::move(*approx));
  if (out.loops.empty()) return out;
  // Nesting gets a clone, because out.loops is returned to the caller and read again by the exact
  // mapping below.
  auto regions = nest_profiles(clone_profile_list(out.loops));
  if (!regions) return std::unexpected(regions.error());
  out.regions = std::move(*regions);
  if (record) out.exact_regions = map_regions_to_exact(out.regions, out.loops, *record);
  return out;
}

}  // namespace lv::part
