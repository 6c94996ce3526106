#include "kernel/fillet/radius_law.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/core/fault.hpp"

namespace lv::fillet {

double PerEdgeRadiusLaw::operator()(double t) const {
  if (values.empty()) throw core::KernelFault("a per-edge radius law has no radii");
  // Comparisons leave a NaN as it is.
  const double x = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
  // The number of breakpoints strictly below x, by bisection over the
  // ascending list (written out so that no ordering precondition is assumed).
  std::size_t below = 0;
  if (!std::isnan(x)) {
    std::size_t hi = breakpoints.size();
    while (below < hi) {
      const std::size_t mid = below + (hi - below) / 2;
      if (breakpoints[mid] < x) {
        below = mid + 1;
      } else {
        hi = mid;
      }
    }
  }
  return values[std::min(below, values.size() - 1)];
}

}  // namespace lv::fillet
