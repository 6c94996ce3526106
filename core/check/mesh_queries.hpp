#pragma once
// Geometric questions the rules ask of a check model: how wide the part is
// across a point along a direction, and the nearest-first order of
// (distance, payload) pairs.

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "core/check/check_model.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// The distance to the nearest surface along +dir plus the distance to the
// nearest surface along -dir (hits with t > 0, in units of |dir|): the width
// of the material or cavity through the origin along that line. Nothing when
// either side has no hit or the model has no triangles.
[[nodiscard]] std::optional<double> chord_through_point(const CheckModel& model, const core::Point3& origin,
                                                        const core::Vector3& dir);

// Sorts pairs by their distance in IEEE total order, nearest first; equal
// distances keep their order.
template <typename Payload>
void sort_by_distance(std::vector<std::pair<double, Payload>>& pairs) {
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return core::total_order_less(a.first, b.first); });
}

}  // namespace lv::check
