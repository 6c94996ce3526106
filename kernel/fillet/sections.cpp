#include "kernel/fillet/sections.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/net_shape.hpp"

namespace lv::fillet {

namespace {

// The list's first allocation.
constexpr std::size_t kInitialSections = 4;
// A surface closes on itself in a parameter when its first and last rows (or
// columns) of control points lie within this fraction of the net's size.
constexpr double kClosureSlack = 1e-9;
// A contact parameter within this fraction of its range from either end lies
// on the closing seam.
constexpr double kSeamSlack = 1e-7;

// The range of one parameter in which the surface closes on itself.
struct ClosedRange {
  bool closed = false;
  double lo = 0.0;
  double hi = 0.0;
};

std::pair<ClosedRange, ClosedRange> closed_ranges(const NurbsSurface& surface) {
  const geometry::NetShape shape = geometry::net_shape(surface.control_points, kClosureSlack);
  if (shape.ragged) return {};
  const auto [u, v] = geometry::bspline_surface_parameter_range(surface);
  return {ClosedRange{shape.u_closed, u.first, u.second}, ClosedRange{shape.v_closed, v.first, v.second}};
}

// On a closed parameter, a contact on the seam has two parameters, one at
// each end of the range; the contact search returns either. The neighbour's
// one is taken: the sections' parameters must run on without a jump, as
// the constructions lay straight lines between consecutive sections in the
// faces' parameters and start their searches from their midpoints.
double on_neighbour_sheet(double t, double neighbour, const ClosedRange& range) {
  const double period = range.hi - range.lo;
  if (!range.closed || !(period > 0.0)) return t;
  const double slack = kSeamSlack * period;
  double other = t;
  if (std::abs(t - range.lo) <= slack) {
    other = std::min(t + period, range.hi);
  } else if (std::abs(t - range.hi) <= slack) {
    other = std::max(t - period, range.lo);
  } else {
    return t;
  }
  return std::abs(other - neighbour) < std::abs(t - neighbour) ? other : t;
}

// `fixed_start` and `fixed_end`: the positions of the fixed sections, if any.
void keep_on_one_sheet(std::vector<FilletSection>& sections, const NurbsSurface& surface, bool first_surface,
                       std::optional<std::size_t> fixed_start, std::optional<std::size_t> fixed_end) {
  const auto [u, v] = closed_ranges(surface);
  if (!u.closed && !v.closed) return;
  const auto uv = [first_surface](FilletSection& s) -> core::Point2& { return first_surface ? s.uv0 : s.uv1; };
  for (std::size_t i = 0; i < sections.size() && sections.size() > 1; ++i) {
    // A fixed section is another edge's too, and stays as that edge has it.
    if (i == fixed_start || i == fixed_end) continue;
    const core::Point2 neighbour = uv(sections[i == 0 ? 1 : i - 1]);
    core::Point2& own = uv(sections[i]);
    own = {on_neighbour_sheet(own.x, neighbour.x, u), on_neighbour_sheet(own.y, neighbour.y, v)};
  }
}

// Whether the ball's two contacts run one way from each section to the
// next. A ball larger than a face's curvature across the spine allows (the
// round of a disc's rim wider than the disc) still touches both surfaces at
// every station, but its centre has crossed the face's axis of curvature:
// its contact on that face runs back while the one on the other face runs
// on, and the blend through such sections folds over itself, however well
// each section fits. A fixed section is another edge's, checked with that
// edge's sections.
bool runs_one_way(std::span<const FilletSection> sections, std::optional<std::size_t> fixed_start,
                  std::optional<std::size_t> fixed_end) {
  for (std::size_t k = 0; k + 1 < sections.size(); ++k) {
    if (k == fixed_start || k + 1 == fixed_end) continue;
    const FilletSection& a = sections[k];
    const FilletSection& b = sections[k + 1];
    if (core::dot(b.contact0 - a.contact0, b.contact1 - a.contact1) < 0.0) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<FilletSection>> fillet_sections_collect(const NurbsSurface& surface0,
                                                                  const NurbsSurface& surface1,
                                                                  const FilletCurve& spine, std::size_t intervals,
                                                                  const RadiusFunction& radius_law, bool flip, bool extend,
                                                                  const BoundarySections& boundary,
                                                                  const SectionFunction& section_at,
                                                                  std::span<const double> fractions) {
  if (intervals == 0) throw core::KernelFault("a fillet section collection needs at least one interval");
  if (intervals > static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max() - 1)) {
    throw core::KernelFault("too many fillet section intervals");
  }
  if (!fractions.empty() && fractions.size() != intervals + 1) {
    throw core::KernelFault("a fillet section collection's station fractions do not match its intervals");
  }
  const auto range = fillet_curve_range(spine);
  const std::pair<double, double> stations{boundary.start ? boundary.start->param : range.first,
                                           boundary.end ? boundary.end->param : range.second};
  SectionContext context{surface0, surface1, spine, radius_law, range, stations, intervals, flip, boundary, false,
                         fractions};
  const std::int64_t e = extend ? 1 : 0;
  const std::int64_t n = static_cast<std::int64_t>(intervals);
  std::vector<FilletSection> out;
  out.reserve(kInitialSections);
  for (std::int64_t i = -e; i <= n + e; ++i) {
    auto section = section_at(i, context);
    if (context.failed || !section) return std::nullopt;
    out.push_back(*section);
  }
  std::optional<std::size_t> fixed_start;
  std::optional<std::size_t> fixed_end;
  if (boundary.start) fixed_start = static_cast<std::size_t>(e);
  if (boundary.end) fixed_end = static_cast<std::size_t>(n + e);
  if (!runs_one_way(out, fixed_start, fixed_end)) return std::nullopt;
  keep_on_one_sheet(out, surface0, true, fixed_start, fixed_end);
  keep_on_one_sheet(out, surface1, false, fixed_start, fixed_end);
  return out;
}

}  // namespace lv::fillet
