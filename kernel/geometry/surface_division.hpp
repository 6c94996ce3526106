#pragma once
// Adaptive parameter division of surfaces: a rectangle of the parameter
// domain becomes a grid of u and v values, refined in passes until, at one
// pseudo-random interior point per cell, the surface lies within a distance
// tolerance of the bilinear interpolation of the cell's corners. A deviating
// cell halves its u interval, its v interval or both, by comparing its
// extents in the two directions.
//
// The refinement is written once over anything that yields a Point3 for a
// parameter pair (or, a net, by grid line: LinedSurface);
// surface_kind_parameter_division chooses the rule for each kind of the
// kernel's Surface.

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/curve_division.hpp"
#include "kernel/geometry/division_bound.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// Refinement passes of one surface division.
inline constexpr std::size_t kSurfaceDivisionPasses = 100;
// Cells one surface division may test (each pass charges its whole grid).
inline constexpr std::uint64_t kSurfaceCellBudget = 8388608;

using ParameterPair = std::pair<double, double>;
using GridLists = std::pair<std::vector<double>, std::vector<double>>;

namespace detail {

[[nodiscard]] inline core::Point3 chord_midpoint(core::Point3 a, core::Point3 b) noexcept {
  return {(b.x - a.x) * 0.5 + a.x, (b.y - a.y) * 0.5 + a.y, (b.z - a.z) * 0.5 + a.z};
}

// The bilinear point of a cell at the ratios (ru, rv), products formed left
// to right and the four terms summed in corner order.
[[nodiscard]] inline double bilinear(double paa, double pab, double pba, double pbb, double ru, double rv) noexcept {
  return ((((1.0 - ru) * paa) * (1.0 - rv) + ((1.0 - ru) * pab) * rv) + (ru * pba) * (1.0 - rv)) + (ru * pbb) * rv;
}

// Whether halving [a, b] gives a value strictly between its ends. An interval
// of zero width, or no wider than two neighbouring doubles, has no such
// value: marking it would only insert a copy of an end, and on a surface that
// never meets the tolerance there (a seam, a jump, a flat range) every pass
// would double such a list until the cell budget ran out.
[[nodiscard]] inline bool halvable(double a, double b) noexcept {
  const double m = (a + b) * 0.5;
  return m != a && m != b;
}

// Deviations no larger than this many units in the last place of a cell's
// largest coordinate are rounding, not shape: the bilinear point, the
// parameters of the test point and the evaluation each round at the scale
// of the coordinates, and halving the cell rounds no less. While every
// coordinate stays below tol / (64 epsilon), about 7e7 for a tolerance of
// 1e-6, no deviation above the tolerance is within this floor, so the
// refinement there is unchanged.
inline constexpr double kRoundingFloorUlps = 64.0;

// The deviation (as a distance) within which a cell with these corners and
// test point is taken as flat whatever the tolerance. Points with an
// infinite coordinate have no such floor (0): their cells are left to the
// tolerance test alone.
[[nodiscard]] inline double rounding_floor(const core::Point3& q, const core::Point3& paa, const core::Point3& pab,
                                           const core::Point3& pba, const core::Point3& pbb) noexcept {
  double scale = 0.0;
  for (const core::Point3* p : {&q, &paa, &pab, &pba, &pbb}) {
    scale = std::max({scale, std::fabs(p->x), std::fabs(p->y), std::fabs(p->z)});
  }
  const double floor = kRoundingFloorUlps * std::numeric_limits<double>::epsilon() * scale;
  return std::isfinite(floor) ? floor : 0.0;
}

// Old list with the midpoints of the marked intervals inserted.
[[nodiscard]] inline std::vector<double> refined_list(const std::vector<double>& old, const std::vector<char>& marks) {
  std::vector<double> out;
  out.reserve(old.size() * 2);
  out.push_back(old[0]);
  for (std::size_t i = 0; i + 1 < old.size(); ++i) {
    if (marks[i]) out.push_back((old[i] + old[i + 1]) * 0.5);
    out.push_back(old[i + 1]);
  }
  return out;
}

// Grids of at most this many points are kept from one refinement pass to
// the next (two points of 24 bytes each per grid point).
inline constexpr std::uint64_t kKeptGridPoints = std::uint64_t{1} << 18;

// One pass's corners (row-major, nv + 1 to a row) and the middles of the
// cells it evaluated, with the sources of the next pass's list values.
class KeptGrid {
 public:
  void start(std::size_t nu, std::size_t nv) {
    row_ = nv + 1;
    cells_in_row_ = nv;
    corners_.resize((nu + 1) * (nv + 1));
    middles_.resize(nu * nv);
    has_middle_.assign(nu * nv, 0);
    origin_u_.clear();
    origin_v_.clear();
  }
  void put_row(std::size_t i, const std::vector<core::Point3>& row) {
    std::copy(row.begin(), row.end(), corners_.begin() + static_cast<std::ptrdiff_t>(i * row_));
  }
  void put_middle(std::size_t i, std::size_t j, const core::Point3& m) {
    middles_[i * cells_in_row_ + j] = m;
    has_middle_[i * cells_in_row_ + j] = 1;
  }
  // The sources of the refined lists (as refined_list builds them).
  void set_origins(const std::vector<char>& mark_u, const std::vector<char>& mark_v) {
    origins(mark_u, origin_u_);
    origins(mark_v, origin_v_);
  }
  void clear() {
    origin_u_.clear();
    origin_v_.clear();
  }
  // The point kept for the new grid's corner (i, j), if any.
  [[nodiscard]] const core::Point3* find(std::size_t i, std::size_t j) const {
    if (origin_u_.empty() || origin_v_.empty()) return nullptr;
    const std::size_t a = origin_u_[i];
    const std::size_t b = origin_v_[j];
    if ((a & 1) == 0 && (b & 1) == 0) return &corners_[(a >> 1) * row_ + (b >> 1)];
    if ((a & 1) == 1 && (b & 1) == 1) {
      const std::size_t c = (a >> 1) * cells_in_row_ + (b >> 1);
      if (has_middle_[c]) return &middles_[c];
    }
    return nullptr;
  }

 private:
  static void origins(const std::vector<char>& marks, std::vector<std::size_t>& out) {
    out.clear();
    out.reserve(2 * marks.size() + 1);
    out.push_back(0);
    for (std::size_t i = 0; i < marks.size(); ++i) {
      if (marks[i]) out.push_back(2 * i + 1);
      out.push_back(2 * (i + 1));
    }
  }
  std::size_t row_ = 0;
  std::size_t cells_in_row_ = 0;
  std::vector<core::Point3> corners_;
  std::vector<core::Point3> middles_;
  std::vector<char> has_middle_;
  std::vector<std::size_t> origin_u_;
  std::vector<std::size_t> origin_v_;
};

// Which intervals of a refined list (as refined_list builds it) are an
// interval of the old list left whole: 1 for those, 0 for the two halves of
// a marked one.
[[nodiscard]] inline std::vector<char> whole_intervals(const std::vector<char>& marks) {
  std::vector<char> out;
  out.reserve(2 * marks.size());
  for (const char m : marks) {
    if (m) {
      out.push_back(0);
      out.push_back(0);
    } else {
      out.push_back(1);
    }
  }
  return out;
}

// A surface the refinement may evaluate by grid line (a NetPoints): where
// by_lines() holds, the corners and cell middles of a pass are asked for by
// their lines, whose rows are formed once for the pass, and each cell's
// test point, met once, by point_once; elsewhere it is called as a plain
// surface. Every answer is the surface's point at those parameters, bit for
// bit, as the plain call gives it.
template <class S>
concept LinedSurface = requires(const S& s, NetLines& lines, std::span<const double> xs, std::size_t i, double x) {
  s.start_lines(lines, xs);
  { s.line_point(lines, i, lines, i) } -> std::same_as<core::Point3>;
  { s.point_once(x, x) } -> std::same_as<core::Point3>;
  { s.by_lines() } -> std::same_as<bool>;
};

// The refinement's default stop test: it runs its passes out.
struct NeverSettled {
  bool operator()(const std::vector<double>&, const std::vector<double>&) const noexcept { return false; }
};

// The middles of a list's intervals, as the refinement forms a cell's.
inline void interval_middles(const std::vector<double>& list, std::vector<double>& out) {
  out.clear();
  for (std::size_t i = 0; i + 1 < list.size(); ++i) out.push_back((list[i] + list[i + 1]) * 0.5);
}

}  // namespace detail

// The refinement loop: changes udiv, vdiv (each at least two long) and the
// cell budget in place. Stops when a pass marks nothing, after `passes`
// passes, before a pass whose grid the budget cannot pay for, or before a
// pass whose grid holds more than `max_grid_points` points (a caller that
// refuses larger grids learns it without paying for the passes). Polls the
// cancellation check point once per row of cells.
//
// A cell whose u and v intervals both came whole from the pass before is
// not tested again: it was tested there (a cell is passed over only when
// both its intervals are marked, and then they are halved) and marked
// nothing, or one of its intervals would have been halved; its corners,
// middle and test point are the same parameters and so the same points, so
// the test would mark nothing again (the surface must be a function of
// its parameters alone). The budget still charges it.
//
// `settled(udiv, vdiv)` is asked at the start of every pass: where it holds,
// the refinement stops there (a caller that needs only a bound on where the
// lists can end, see division_bound.hpp, learns it without the passes that
// would follow). The default never holds.
template <class S, class Settled = detail::NeverSettled>
void surface_sub_parameter_division(const S& surface, std::vector<double>& udiv, std::vector<double>& vdiv, double tol,
                                    std::size_t passes, std::uint64_t& budget,
                                    std::uint64_t max_grid_points = UINT64_MAX, Settled&& settled = {}) {
  if (udiv.size() < 2 || vdiv.size() < 2) return;
  std::vector<char> mark_u;
  std::vector<char> mark_v;
  std::vector<core::Point3> row_a;
  std::vector<core::Point3> row_b;
  // The corners and cell middles of the pass before, kept while its grid is
  // small: the next grid holds every corner again and, where a cell was
  // halved both ways, its middle, at the same parameters (the same bits), so
  // they are read back instead of evaluated again. `origin_u` and `origin_v`
  // give each value of the new lists its source in the old: 2k for the old
  // value k, 2k + 1 for the middle of the old interval k.
  detail::KeptGrid kept;
  detail::KeptGrid next;
  // The intervals of the lists that came whole from the pass before (empty
  // in the first pass, which tests every cell).
  std::vector<char> whole_u;
  std::vector<char> whole_v;
  // A lined surface's lines of the pass: the list values and the middles
  // of their intervals, in each direction.
  NetLines u_lines;
  NetLines v_lines;
  NetLines u_middles;
  NetLines v_middles;
  std::vector<double> middles;
  // Asked just before the first point is, so that nothing is read of a
  // surface the budget or the point limit stops before any evaluation.
  std::optional<bool> lined;
  for (; passes != 0; --passes) {
    if (settled(std::as_const(udiv), std::as_const(vdiv))) return;
    const std::size_t nu = udiv.size() - 1;
    const std::size_t nv = vdiv.size() - 1;
    const std::uint64_t cells = static_cast<std::uint64_t>(nu) * static_cast<std::uint64_t>(nv);
    if (budget < cells) return;
    if (static_cast<std::uint64_t>(udiv.size()) * static_cast<std::uint64_t>(vdiv.size()) > max_grid_points) return;
    budget -= cells;
    mark_u.assign(nu, 0);
    mark_v.assign(nv, 0);
    const bool keep = static_cast<std::uint64_t>(udiv.size()) * static_cast<std::uint64_t>(vdiv.size()) <=
                      detail::kKeptGridPoints;
    if (keep) next.start(nu, nv);
    if constexpr (detail::LinedSurface<S>) {
      if (!lined) lined = surface.by_lines();
      if (*lined) {
        surface.start_lines(u_lines, udiv);
        surface.start_lines(v_lines, vdiv);
        detail::interval_middles(udiv, middles);
        surface.start_lines(u_middles, middles);
        detail::interval_middles(vdiv, middles);
        surface.start_lines(v_middles, middles);
      }
    }
    const auto corner = [&](std::size_t i, std::size_t j) -> core::Point3 {
      if (const core::Point3* known = kept.find(i, j)) return *known;
      if constexpr (detail::LinedSurface<S>) {
        if (*lined) return surface.line_point(u_lines, i, v_lines, j);
      }
      return surface(udiv[i], vdiv[j]);
    };
    const auto middle = [&](std::size_t i, std::size_t j) -> core::Point3 {
      if constexpr (detail::LinedSurface<S>) {
        if (*lined) return surface.line_point(u_middles, i, v_middles, j);
      }
      return surface((udiv[i] + udiv[i + 1]) * 0.5, (vdiv[j] + vdiv[j + 1]) * 0.5);
    };
    const auto inside = [&](double u, double v) -> core::Point3 {
      if constexpr (detail::LinedSurface<S>) {
        if (*lined) return surface.point_once(u, v);
      }
      return surface(u, v);
    };
    // Corner points are shared by neighbouring cells: two grid rows are kept,
    // the one at udiv[i] and the one at udiv[i + 1].
    row_a.resize(nv + 1);
    row_b.resize(nv + 1);
    for (std::size_t j = 0; j <= nv; ++j) row_b[j] = corner(0, j);
    if (keep) next.put_row(0, row_b);
    for (std::size_t i = 0; i < nu; ++i) {
      cancel::check_cancelled();
      std::swap(row_a, row_b);
      for (std::size_t j = 0; j <= nv; ++j) row_b[j] = corner(i + 1, j);
      if (keep) next.put_row(i + 1, row_b);
      const bool u_whole = !whole_u.empty() && whole_u[i];
      for (std::size_t j = 0; j < nv; ++j) {
        if (mark_u[i] && mark_v[j]) continue;
        if (u_whole && whole_v[j]) continue;
        const double ua = udiv[i];
        const double ub = udiv[i + 1];
        const double va = vdiv[j];
        const double vb = vdiv[j + 1];
        const core::Point3 m = middle(i, j);
        if (keep) next.put_middle(i, j, m);
        const auto [h, h2] = division_hash_pair(m);
        const double ru = division_ratio(h);
        const double rv = division_ratio(h2);
        const core::Point3 q = inside(ub * ru + ua * (1.0 - ru), vb * rv + va * (1.0 - rv));
        const core::Point3 paa = row_a[j];
        const core::Point3 pab = row_a[j + 1];
        const core::Point3 pba = row_b[j];
        const core::Point3 pbb = row_b[j + 1];
        const core::Point3 b{detail::bilinear(paa.x, pab.x, pba.x, pbb.x, ru, rv),
                             detail::bilinear(paa.y, pab.y, pba.y, pbb.y, ru, rv),
                             detail::bilinear(paa.z, pab.z, pba.z, pbb.z, ru, rv)};
        const double dx = b.x - q.x;
        const double dy = b.y - q.y;
        const double dz = b.z - q.z;
        const double dev = (dx * dx + dy * dy) + dz * dz;
        // A deviation equal to the tolerance passes; NaN passes too.
        if (!(dev > tol * tol)) continue;
        // A cell whose deviation is the rounding of its coordinates' size
        // (a surface far from the origin, or parameters far out on its
        // extension) would only be halved until the budget ran out.
        const double noise = detail::rounding_floor(q, paa, pab, pba, pbb);
        if (!(dev > noise * noise)) continue;
        const double extent_u = core::distance(q, detail::chord_midpoint(paa, pab)) +
                                core::distance(q, detail::chord_midpoint(pba, pbb));
        const double extent_v = core::distance(q, detail::chord_midpoint(paa, pba)) +
                                core::distance(q, detail::chord_midpoint(pab, pbb));
        // A direction that cannot be halved any more is left as it is.
        const char split_u = detail::halvable(ua, ub) ? 1 : 0;
        const char split_v = detail::halvable(va, vb) ? 1 : 0;
        if (extent_u > 2.0 * extent_v) {
          mark_u[i] |= split_u;
        } else if (extent_v > 2.0 * extent_u) {
          mark_v[j] |= split_v;
        } else {
          mark_u[i] |= split_u;
          mark_v[j] |= split_v;
        }
      }
    }
    std::vector<double> new_u = detail::refined_list(udiv, mark_u);
    std::vector<double> new_v = detail::refined_list(vdiv, mark_v);
    if (new_u.size() == udiv.size() && new_v.size() == vdiv.size()) return;
    if (keep) {
      next.set_origins(mark_u, mark_v);
      std::swap(kept, next);
    } else {
      kept.clear();
    }
    whole_u = detail::whole_intervals(mark_u);
    whole_v = detail::whole_intervals(mark_v);
    udiv = std::move(new_u);
    vdiv = std::move(new_v);
  }
}

// The entry: refuses tol below 1e-6 (exponent form of the bound), starts
// from the rectangle's ends with 100 passes and a budget of 8,388,608 cells.
template <class S, class Settled = detail::NeverSettled>
[[nodiscard]] GridLists surface_parameter_division(const S& surface, std::pair<ParameterPair, ParameterPair> range,
                                                   double tol, std::uint64_t max_grid_points = UINT64_MAX,
                                                   Settled&& settled = {}) {
  require_division_tolerance(tol, ToleranceText::Exponent);
  std::vector<double> udiv{range.first.first, range.first.second};
  std::vector<double> vdiv{range.second.first, range.second.second};
  std::uint64_t budget = kSurfaceCellBudget;
  surface_sub_parameter_division(surface, udiv, vdiv, tol, kSurfaceDivisionPasses, budget, max_grid_points,
                                 std::forward<Settled>(settled));
  return {std::move(udiv), std::move(vdiv)};
}

// The grid of a kernel surface over ((u0, u1), (v0, v1)), by kind: a plane
// gives its corners; B-spline, NURBS and T-spline surfaces the adaptive
// refinement; spheres, tori and surfaces of revolution uniform angular lists
// in their entity's frame with the tolerance divided by the transform's
// scale (exchanging u and v for a false orientation). Tolerances below 1e-6
// are refused with the bound in plain decimals; a singular transform stops
// with "transform matrix must be invertible!". The adaptive refinement stops
// early, as surface_sub_parameter_division does, once its grid holds more
// than `max_grid_points` points.
[[nodiscard]] GridLists surface_kind_parameter_division(const Surface& surface,
                                                        std::pair<ParameterPair, ParameterPair> range, double tol,
                                                        std::uint64_t max_grid_points = UINT64_MAX);

// surface_kind_parameter_division's lists or, for a B-spline or NURBS net
// that division_bound.hpp bounds, bounds above their lengths as soon as
// `enough` accepts the bound from the lists of a pass: the division stops
// there. Other kinds, and nets the bound does not reach, give the lists.
[[nodiscard]] std::variant<GridLists, DivisionBound> surface_kind_division_or_bound(
    const Surface& surface, std::pair<ParameterPair, ParameterPair> range, double tol, std::uint64_t max_grid_points,
    const std::function<bool(const DivisionBound&)>& enough);

// A uniform list over [x0, x1] with `steps` + 1 segments: x0 + i (x1 - x0) /
// (steps + 1), ending at x0 + (x1 - x0).
[[nodiscard]] std::vector<double> uniform_parameter_list(double x0, double x1, std::size_t steps);

}  // namespace lv::geometry
