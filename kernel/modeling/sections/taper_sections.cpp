#include "kernel/modeling/sections/taper_sections.hpp"

#include <cmath>
#include <vector>

#include <fmt/core.h>

#include "kernel/core/number_format.hpp"
#include "kernel/modeling/sections/offset2d.hpp"
#include "kernel/modeling/sections/profile_loops.hpp"

namespace lv::sections {

namespace {

// Degrees to radians as the draft has always converted them.
constexpr double kRadiansPerDegree = 0.017453292519943295;

}  // namespace

std::expected<SkinInput, std::string> build_tapered_extrusion(const PlanarProfile& profile, double start, double end,
                                                             double draft_degrees) {
  if (!std::isfinite(start) || !std::isfinite(end) || !(start < end)) {
    return std::unexpected(
        fmt::format("invalid extrude range {}..{}", core::format_display(start), core::format_display(end)));
  }
  if (!std::isfinite(draft_degrees) || !(std::abs(draft_degrees) < kMaxDraftDegrees)) {
    return std::unexpected(fmt::format("draft angle must be between -89 and 89 degrees (got {})",
                                       core::format_display(draft_degrees)));
  }
  const double t = std::tan(draft_degrees * kRadiansPerDegree);
  std::vector<double> levels{start};
  if (start < 0.0 && 0.0 < end) levels.push_back(0.0);
  levels.push_back(end);

  std::vector<std::vector<SectionLoop>> sections;
  for (const double q : levels) {
    PlaneFrame plane = profile.plane;
    plane.origin = plane.origin + plane.normal * q;
    const double r = std::abs(q) * t;
    const std::string level = core::format_fixed(q, 3);
    std::vector<SectionLoop> loops;
    auto outer = offset_wire_2d(profile.outer, r);
    if (!outer) return std::unexpected(fmt::format("draft at distance {}: {}", level, outer.error()));
    auto outer_loop = profile_loop_segments(plane, *outer);
    if (!outer_loop) return std::unexpected(std::move(outer_loop.error()));
    auto oriented = orient_loop(std::move(*outer_loop), plane.normal, true, "profile");
    if (!oriented) return std::unexpected(std::move(oriented.error()));
    loops.push_back(std::move(*oriented));
    for (std::size_t h = 0; h < profile.holes.size(); ++h) {
      auto hole = offset_wire_2d(profile.holes[h], -r);
      if (!hole) return std::unexpected(fmt::format("draft at distance {}, hole {}: {}", level, h, hole.error()));
      auto hole_loop = profile_loop_segments(plane, *hole);
      if (!hole_loop) return std::unexpected(std::move(hole_loop.error()));
      auto o = orient_loop(std::move(*hole_loop), plane.normal, false, "profile hole");
      if (!o) return std::unexpected(std::move(o.error()));
      loops.push_back(std::move(*o));
    }
    sections.push_back(std::move(loops));
  }

  SkinInput input;
  input.sections = skin_sections_from_loops(std::move(sections));
  input.breaks.assign(levels.size(), true);
  input.params = levels;
  input.closed = false;
  if (auto problem = check_skin_input(input)) return std::unexpected(std::move(*problem));
  return input;
}

}  // namespace lv::sections
