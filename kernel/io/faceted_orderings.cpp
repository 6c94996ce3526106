/*
 * Gives the faceted shell code repeatable orders: each routine computes one double key per item,
 * then passes items and keys to a shared stable sort that rearranges the caller's vector in place.
 * All keys are complete before anything moves, so a fault on a bad index or id leaves the caller's
 * list as it was. Equal keys keep their input order, which makes that order the tie-break.
 */
#include "kernel/io/faceted_orderings.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"

namespace lv::io {

namespace {

const core::Point2& point_at(std::span<const core::Point2> points, std::size_t i) {
  if (i >= points.size()) throw core::KernelFault("faceted face point index out of range");
  return points[i];
}

// Sorts `items` stably by precomputed keys under totalOrder, ascending or
// descending.
template <class T>
void stable_sort_by_keys(std::vector<T>& items, const std::vector<double>& keys, bool descending) {
  // Sorting positions rather than items keeps each key tied to its item: keys {2, 5, 3} descending
  // give the order {1, 2, 0}.
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Descending swaps the arguments instead of reversing the result, so ties still keep their
    // input order.
    return descending ? core::total_order_less(keys[b], keys[a]) : core::total_order_less(keys[a], keys[b]);
  });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
  items = std::move(sorted);
}

}  // namespace

void sort_hole_loops(std::vector<std::vector<std::size_t>>& holes, std::span<const core::Point2> points) {
  std::vector<double> keys;
  keys.reserve(holes.size());
  for (const auto& loop : holes) {
    // An empty loop, or one whose x values are all NaN, keeps this lowest finite key.
    double key = std::numeric_limits<double>::lowest();
    for (const std::size_t i : loop) {
      const double x = point_at(points, i).x;
      if (std::isnan(x)) continue;
      // The larger under totalOrder, so that +0 wins over -0.
      if (core::total_order_less(key, x)) key = x;
    }
    keys.push_back(key);
  }
  stable_sort_by_keys(holes, keys, true);
}

void sort_bridge_candidates(std::vector<std::size_t>& candidates, std::span<const std::size_t> outer,
                            std::span<const core::Point2> points, std::size_t bridge_vertex) {
  const core::Point2 m = point_at(points, bridge_vertex);
  std::vector<double> keys;
  keys.reserve(candidates.size());
  // Candidates are positions in the outer ring, not point indices, hence the step through
  // outer[k].
  for (const std::size_t k : candidates) {
    if (k >= outer.size()) throw core::KernelFault("bridge candidate outside the outer boundary");
    const core::Point2 p = point_at(points, outer[k]);
    const double dx = p.x - m.x;
    const double dy = p.y - m.y;
    keys.push_back(dx * dx + dy * dy);
  }
  stable_sort_by_keys(candidates, keys, false);
}

void sort_naked_vertices(std::vector<std::uint64_t>& ids,
                         const std::unordered_map<std::uint64_t, core::Point3>& positions) {
  std::vector<double> keys;
  keys.reserve(ids.size());
  for (const std::uint64_t id : ids) {
    const auto it = positions.find(id);
    if (it == positions.end()) throw core::KernelFault("no entry found for key");
    keys.push_back(it->second.x);
  }
  stable_sort_by_keys(ids, keys, false);
}

}  // namespace lv::io
