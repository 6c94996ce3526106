/*
 * Cuts the curve from front to back: each cut leaves the finished piece in `curve`, which moves to
 * the result, and the rest takes its place for the next parameter.
 */
#include "kernel/healing/curve_pieces.hpp"

#include "kernel/geometry/curve_kinds.hpp"

namespace lv::healing {

std::vector<geometry::Curve> curve_pieces(geometry::Curve curve, std::span<const double> parameters) {
  std::vector<geometry::Curve> pieces;
  pieces.reserve(parameters.size() + 1);
  const double end = geometry::curve_range_tuple(curve).second;
  double previous = geometry::curve_range_tuple(curve).first;
  for (const double t : parameters) {
    // The rest covers [previous, end] of the whole curve over its own range.
    const auto [r0, r1] = geometry::curve_range_tuple(curve);
    double local = t;
    if (r0 != previous || r1 != end) {
      const double span = end - previous;
      // With whole range [0, 1], cuts at 0.5 and 0.75 and a rest restarting at [0, 1], the second
      // cut falls at (0.75 - 0.5) / 0.5 = 0.5.
      local = span != 0.0 ? r0 + (t - previous) / span * (r1 - r0) : r0;
    }
    geometry::Curve rest = geometry::curve_cut(curve, local);
    pieces.push_back(std::move(curve));
    curve = std::move(rest);
    previous = t;
  }
  pieces.push_back(std::move(curve));
  return pieces;
}

}  // namespace lv::healing
