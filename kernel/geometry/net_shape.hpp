#pragma once

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "kernel/core/vector.hpp"

namespace lv::geometry {

// The sides of a net's parameter rectangle where a row or column collapses
// to one point (a pole line), and the parameters in which the net closes on
// itself (its first and last rows, or columns, alike). A row runs along v
// at one u.
struct NetShape {
  // No rows, rows of different lengths or a point that is not finite.
  bool ragged = false;
  bool u_first_pole = false, u_last_pole = false, v_first_pole = false, v_last_pole = false;
  // Read only for a net that is not ragged.
  bool u_closed = false, v_closed = false;
  [[nodiscard]] bool has_pole() const { return u_first_pole || u_last_pole || v_first_pole || v_last_pole; }
};

// The shape of a net of points or of weighted points (compared as the
// points they stand for). Two control points are alike when they are the
// same or, with a slack fraction above zero, no farther apart than that
// fraction of the net's size (1 plus the diagonal of its box). The pole
// lines are read on a ragged net too (a missing column entry is not
// alike), the closures only on one that is not.
template <class P>
[[nodiscard]] NetShape net_shape(const std::vector<std::vector<P>>& rows, double slack_fraction) {
  NetShape shape;
  if (rows.empty() || rows.front().empty()) {
    shape.ragged = true;
    return shape;
  }
  const auto point = [](const P& p) {
    if constexpr (std::is_same_v<P, core::Vector4>) {
      return core::to_point(p);
    } else {
      return p;
    }
  };
  const std::size_t columns = rows.front().size();
  // The net's box sizes the slack only; without slack it is not gathered.
  const bool with_slack = slack_fraction > 0.0;
  core::Point3 lo = point(rows.front().front());
  core::Point3 hi = lo;
  for (const auto& row : rows) {
    if (row.size() != columns) shape.ragged = true;
    for (const P& h : row) {
      const core::Point3 p = point(h);
      if (!core::all_finite(p)) shape.ragged = true;
      if (with_slack) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
      }
    }
  }
  // Control points alike to rounding (a weighted net's points are divided
  // by their weights).
  const double slack = shape.ragged || !with_slack ? 0.0 : slack_fraction * (1.0 + core::distance(lo, hi));
  const auto alike = [&](const P& a, const P& b) {
    const core::Point3 pa = point(a);
    const core::Point3 pb = point(b);
    return pa == pb || (slack > 0.0 && core::distance(pa, pb) <= slack);
  };
  const auto collapsed_row = [&](const std::vector<P>& row) {
    return std::all_of(row.begin(), row.end(), [&](const P& h) { return alike(h, row.front()); });
  };
  const auto collapsed_column = [&](std::size_t j) {
    return std::all_of(rows.begin(), rows.end(),
                       [&](const auto& row) { return j < row.size() && alike(row[j], rows.front()[j]); });
  };
  shape.u_first_pole = collapsed_row(rows.front());
  shape.u_last_pole = collapsed_row(rows.back());
  shape.v_first_pole = collapsed_column(0);
  shape.v_last_pole = collapsed_column(columns - 1);
  if (shape.ragged) return shape;
  const auto all = [](std::size_t n, auto&& same) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!same(i)) return false;
    }
    return true;
  };
  shape.u_closed = rows.size() > 1 && all(columns, [&](std::size_t i) { return alike(rows.front()[i], rows.back()[i]); });
  shape.v_closed = columns > 1 && all(rows.size(), [&](std::size_t i) { return alike(rows[i].front(), rows[i].back()); });
  return shape;
}

}  // namespace lv::geometry
