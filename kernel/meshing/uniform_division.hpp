#pragma once
// Parameter divisions with a required number of segments.

#include <cstdint>
#include <vector>

namespace lv::meshing {

// Most segments a uniform division may ask for; finer requests are faults.
inline constexpr std::uint64_t kMaxUniformSegments = 1u << 24;

// The division itself when it already has at least n segments (a list of
// fewer than two values first becomes [a, b]); otherwise the n + 1 evenly
// spaced values over its first..last span, unless that span is not finite
// or at most 1e-6 long, in which case the list is returned as it is.
std::vector<double> ensure_uniform_division(std::vector<double> division, std::uint64_t n, double a,
                                            double b);

}  // namespace lv::meshing
