#pragma once
// Two building blocks of the face wire check: the broad phase that finds
// which of many small boxes overlap (a sort along x and a sweep), and the
// sampled test of whether one edge curve runs within a distance of another,
// which tells a sliver (two coinciding edges) from a real crossing.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/api/bounding_box.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/shared_cell.hpp"

namespace lv::adapter {

// Samples of a curve in the coincidence test, both ends included.
inline constexpr std::size_t kCoincidenceSamples = 65;
// A sample of curve a counts as on b within this multiple of the tolerance.
inline constexpr double kCoincidenceFactor = 10.0;
// Trials of the hinted nearest-parameter search on b.
inline constexpr std::size_t kCoincidenceSearchTrials = 30;

// Two box positions, the smaller first.
using BoxPair = std::pair<std::uint64_t, std::uint64_t>;

// Every pair of distinct boxes that overlap once each box's maximum corner is
// moved out by `tolerance` on all three axes (touching boxes overlap at
// tolerance 0; a comparison with NaN fails). The boxes are visited sorted
// stably by minimum x in IEEE total order, and the pairs come in that order:
// for each box its partners further along the sorted order.
[[nodiscard]] std::vector<BoxPair> overlapping_box_pairs(std::span<const api::BoundingBox> boxes,
                                                         double tolerance);

// The largest distance from 65 evenly spaced points of curve a to curve b,
// when every one lies within 10 x tolerance; none when a range is unbounded,
// a point lies farther or a distance is not a number. One-way: callers test
// both ways. Each curve is copied under its cell lock, one at a time.
[[nodiscard]] std::optional<double> curve_within(const topology::SharedCell<geometry::Curve>& a,
                                                 const topology::SharedCell<geometry::Curve>& b, double tolerance);

// The same on curves already copied.
[[nodiscard]] std::optional<double> curve_within(const geometry::Curve& a, const geometry::Curve& b,
                                                 double tolerance);

}  // namespace lv::adapter
