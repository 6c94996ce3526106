#include "kernel/fillet/sections.hpp"

#include <limits>

#include "kernel/core/fault.hpp"

namespace lv::fillet {

namespace {

// The list's first allocation.
constexpr std::size_t kInitialSections = 4;

}  // namespace

std::optional<std::vector<FilletSection>> fillet_sections_collect(const NurbsSurface& surface0,
                                                                  const NurbsSurface& surface1,
                                                                  const FilletCurve& spine, std::size_t intervals,
                                                                  const RadiusFunction& radius_law, bool flip, bool extend,
                                                                  const BoundarySections& boundary,
                                                                  const SectionFunction& section_at) {
  if (intervals == 0) throw core::KernelFault("a fillet section collection needs at least one interval");
  if (intervals > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max() - 1)) {
    throw core::KernelFault("too many fillet section intervals");
  }
  const auto range = fillet_curve_range(spine);
  const std::pair<double, double> stations{boundary.start ? boundary.start->param : range.first,
                                           boundary.end ? boundary.end->param : range.second};
  SectionContext context{surface0, surface1, spine, radius_law, range, stations, intervals, flip, boundary, false};
  const std::int64_t e = extend ? 1 : 0;
  const std::int64_t n = static_cast<std::int64_t>(intervals);
  std::vector<FilletSection> out;
  out.reserve(kInitialSections);
  for (std::int64_t i = -e; i <= n + e; ++i) {
    auto section = section_at(i, context);
    if (context.failed || !section) return std::nullopt;
    out.push_back(*section);
  }
  return out;
}

}  // namespace lv::fillet
