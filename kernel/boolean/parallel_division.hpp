#pragma once
// The adaptive division of an intersection curve whose points are slow to
// evaluate: the halving rule of the sequential division (same test point,
// same split points, same leaves, so the same points), but the two halves of each of the
// topmost splits run side by side on the worker pool, every branch counts
// its splits on one shared atomic counter, and every split first reads the
// operation's cancel token, handed in because pool workers carry none of
// their own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "kernel/boolean/boolean_curve.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/curve_division.hpp"

namespace lv::boolean {

// Splits one division may make; the split that finds this many already
// counted fails the division.
inline constexpr std::uint64_t kParallelSplitLimit = 65536;
// What the edge-polyline step passes: depth and parallel depth.
inline constexpr std::size_t kParallelDivisionDepth = 100;
inline constexpr std::size_t kParallelForkDepth = 6;

// The division of [a, b] (a < b) with end points p0 and p1 within `tol`
// (at least 1e-6, the caller's guarantee). Forks while parallel_depth is
// above 0. None when the counter ran out: exactly when the whole division
// needs more than 65,536 splits, whatever order the branches ran in. A set
// token unwinds with the cancellation marker at the next split. Where
// `given_up` is given, the division sets it when it runs out, and gives up
// (none) at its next split once it is set: for divisions whose answers are
// of no use unless all succeed (the edges of one face division).
[[nodiscard]] std::optional<geometry::Division<core::Point3>> divide_intersection_curve_parallel(
    const IntersectionCurve& curve, core::Point3 p0, core::Point3 p1, std::size_t depth,
    std::atomic<std::uint64_t>& counter, std::size_t parallel_depth, double a, double b, double tol,
    const std::optional<cancel::CancelToken>& token, std::atomic<bool>* given_up = nullptr);

}  // namespace lv::boolean
