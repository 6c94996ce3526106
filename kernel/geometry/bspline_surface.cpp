#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/basis_triangle.hpp"
#include "kernel/geometry/presearch_grid.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <utility>

namespace lv::geometry {

namespace {

using basis_run::BasisTriangle;
using basis_run::LowOrders;
using basis_run::StridedRows;

// The low partials where both spans have their whole levels and the degrees
// are known: the two triangles run inline into rows as wide as the degrees,
// and the window has PU + 1 by PV + 1 points (a span with its whole levels
// has all p + 1 basis functions). The rows and sums are those of the general
// path, so the slots are the same bits.
template <std::size_t Order, std::size_t PU, std::size_t PV, ControlPoint P>
[[gnu::always_inline]] inline detail::LowPartials<Order, P> known_degree_low_partials(const BsplineSurface<P>& s,
                                                                                       const BasisTriangle& tu,
                                                                                       const BasisTriangle& tv) {
  constexpr std::size_t ustride = PU + 2;
  constexpr std::size_t vstride = PV + 2;
  std::array<double, ustride*(Order + 1)> urows;
  std::array<double, vstride*(Order + 1)> vrows;
  tu.full_rows<PU>(LowOrders<Order>{}, StridedRows{urows.data(), ustride});
  tv.full_rows<PV>(LowOrders<Order>{}, StridedRows{vrows.data(), vstride});
  const BasisRun ru{tu.start(), PU + 1, std::min(Order, PU) + 1};
  const BasisRun rv{tv.start(), PV + 1, std::min(Order, PV) + 1};
  const detail::BasisRowsView bu{urows.data(), ustride};
  const detail::BasisRowsView bv{vrows.data(), vstride};
  std::array<const P*, detail::kFixedWindowSide> rows;
  if (!detail::fixed_window_rows(s, ru, rv, rows)) return detail::low_partials_of_window<Order>(s, ru, bu, rv, bv);
  return detail::fixed_low_partials<Order, PU + 1, PV + 1>(rows, ru, bu, rv, bv);
}

// The point where both spans have their whole levels and the degrees are
// known: as known_degree_low_partials, for the value rows alone.
template <std::size_t PU, std::size_t PV, ControlPoint P>
[[gnu::always_inline]] inline VectorOf<P> known_degree_point(const BsplineSurface<P>& s, const BasisTriangle& tu,
                                                             const BasisTriangle& tv) {
  std::array<double, PU + 2> urow;
  std::array<double, PV + 2> vrow;
  tu.full_rows<PU>(LowOrders<0>{}, StridedRows{urow.data(), PU + 2});
  tv.full_rows<PV>(LowOrders<0>{}, StridedRows{vrow.data(), PV + 2});
  const BasisRun ru{tu.start(), PU + 1, 1};
  const BasisRun rv{tv.start(), PV + 1, 1};
  std::array<const P*, detail::kFixedWindowSide> rows;
  if (!detail::fixed_window_rows(s, ru, rv, rows)) return detail::surface_window_sum(s, ru, urow.data(), rv, vrow.data());
  return detail::fixed_window_sum<PU + 1, PV + 1>(rows, urow.data(), vrow.data());
}

// The point from the value rows of the two triangles, for any degrees and
// spans: the rows and sums of the basis entry points.
template <ControlPoint P>
VectorOf<P> point_of_triangles(const BsplineSurface<P>& s, const BasisTriangle& tu, const BasisTriangle& tv,
                               std::size_t pu, std::size_t pv) {
  BasisRows bu(pu, 1);
  BasisRows bv(pv, 1);
  tu.run_rows(LowOrders<0>{}, StridedRows{bu.span().data(), bu.stride()});
  tv.run_rows(LowOrders<0>{}, StridedRows{bv.span().data(), bv.stride()});
  const BasisRun ru{tu.start(), tu.size(), 1};
  const BasisRun rv{tv.start(), tv.size(), 1};
  if (const auto fixed = detail::fixed_window_sum_any(s, ru, bu.row(0), rv, bv.row(0))) return *fixed;
  return detail::surface_window_sum(s, ru, bu.row(0), rv, bv.row(0));
}

// The low partials from the rows of the two triangles at the stack stride,
// for any degrees and spans: the rows and sums of the basis entry points.
template <std::size_t Order, ControlPoint P>
detail::LowPartials<Order, P> low_partials_of_triangles(const BsplineSurface<P>& s, const BasisTriangle& tu,
                                                        const BasisTriangle& tv, std::size_t pu, std::size_t pv) {
  // Only the entries a run writes are read.
  std::array<double, kBasisRowStride*(Order + 1)> urows;
  std::array<double, kBasisRowStride*(Order + 1)> vrows;
  tu.run_rows(LowOrders<Order>{}, StridedRows{urows.data(), kBasisRowStride});
  tv.run_rows(LowOrders<Order>{}, StridedRows{vrows.data(), kBasisRowStride});
  const BasisRun ru{tu.start(), tu.size(), std::min(Order, pu) + 1};
  const BasisRun rv{tv.start(), tv.size(), std::min(Order, pv) + 1};
  const detail::BasisRowsView bu{urows.data(), kBasisRowStride};
  const detail::BasisRowsView bv{vrows.data(), kBasisRowStride};
  std::array<const P*, detail::kFixedWindowSide> rows;
  if (!detail::fixed_window_rows(s, ru, rv, rows)) return detail::low_partials_of_window<Order>(s, ru, bu, rv, bv);
  return detail::fixed_window_size_or(
      ru.size, rv.size,
      [&]<std::size_t NU, std::size_t NV>() __attribute__((always_inline)) {
        return detail::fixed_low_partials<Order, NU, NV>(rows, ru, bu, rv, bv);
      },
      [&]() __attribute__((always_inline)) { return detail::low_partials_of_window<Order>(s, ru, bu, rv, bv); });
}

}  // namespace

template <std::size_t Order, ControlPoint P>
std::array<VectorOf<P>, (Order + 1) * (Order + 2) / 2> bspline_surface_low_partials(const BsplineSurface<P>& s,
                                                                                     double u, double v) {
  static_assert(Order >= 1 && Order <= 2);
  detail::check_surface_record(s);
  const auto& [ku, kv] = s.knot_vecs;
  // The degrees by the curve rule; the record is checked above.
  const std::size_t pu = ku.size() - s.control_points.size() - 1;
  const std::size_t pv = kv.size() - s.control_points[0].size() - 1;
  // Flat directions and degrees past the stack rows take the square.
  if (ku.front() == ku.back() || kv.front() == kv.back() || pu > kBasisRowDegree || pv > kBasisRowDegree) {
    return detail::low_partials_of<Order, P>(bspline_surface_ders(s, Order, u, v));
  }
  // The basis entry points would find nothing to refuse here: the record
  // gives each direction more knots than its degree, and neither is flat;
  // the rows are wide enough for the degrees. So the triangles run without
  // them (the u span first, as there).
  const BasisTriangle tu(ku.knots, pu, u);
  const BasisTriangle tv(kv.knots, pv, v);
  if constexpr (std::same_as<P, core::Vector4> || std::same_as<P, core::Point3>) {
    // Degrees 1 to 3 each way (windows of 2 to 4 points) with whole levels:
    // the nets of cylinders, cones, sweeps and most imported faces.
    if (tu.full_levels() && tv.full_levels()) {
      return detail::fixed_window_size_or(
          pu + 1, pv + 1,
          [&]<std::size_t NU, std::size_t NV>() __attribute__((always_inline)) {
            return known_degree_low_partials<Order, NU - 1, NV - 1>(s, tu, tv);
          },
          [&]() __attribute__((always_inline)) { return low_partials_of_triangles<Order>(s, tu, tv, pu, pv); });
    }
  }
  return low_partials_of_triangles<Order>(s, tu, tv, pu, pv);
}

template <ControlPoint P>
VectorOf<P> detail::surface_point_sum(const BsplineSurface<P>& s, std::size_t pu, double u, std::size_t pv, double v) {
  // As for the low partials, the basis entry points would refuse nothing.
  const auto& [ku, kv] = s.knot_vecs;
  const BasisTriangle tu(ku.knots, pu, u);
  const BasisTriangle tv(kv.knots, pv, v);
  if constexpr (std::same_as<P, core::Vector4> || std::same_as<P, core::Point3>) {
    if (tu.full_levels() && tv.full_levels()) {
      return detail::fixed_window_size_or(
          pu + 1, pv + 1,
          [&]<std::size_t NU, std::size_t NV>() __attribute__((always_inline)) {
            return known_degree_point<NU - 1, NV - 1>(s, tu, tv);
          },
          [&]() __attribute__((always_inline)) { return point_of_triangles(s, tu, tv, pu, pv); });
    }
  }
  return point_of_triangles(s, tu, tv, pu, pv);
}

template core::Vector2 detail::surface_point_sum(const BsplineSurface<core::Point2>&, std::size_t, double, std::size_t,
                                                 double);
template core::Vector3 detail::surface_point_sum(const BsplineSurface<core::Point3>&, std::size_t, double, std::size_t,
                                                 double);
template core::Vector2 detail::surface_point_sum(const BsplineSurface<core::Vector2>&, std::size_t, double,
                                                 std::size_t, double);
template core::Vector3 detail::surface_point_sum(const BsplineSurface<core::Vector3>&, std::size_t, double,
                                                 std::size_t, double);
template core::Vector4 detail::surface_point_sum(const BsplineSurface<core::Vector4>&, std::size_t, double,
                                                 std::size_t, double);

template std::array<VectorOf<core::Point2>, 3> bspline_surface_low_partials<1>(const BsplineSurface<core::Point2>&,
                                                                               double, double);
template std::array<VectorOf<core::Point2>, 6> bspline_surface_low_partials<2>(const BsplineSurface<core::Point2>&,
                                                                               double, double);
template std::array<VectorOf<core::Point3>, 3> bspline_surface_low_partials<1>(const BsplineSurface<core::Point3>&,
                                                                               double, double);
template std::array<VectorOf<core::Point3>, 6> bspline_surface_low_partials<2>(const BsplineSurface<core::Point3>&,
                                                                               double, double);
template std::array<VectorOf<core::Vector2>, 3> bspline_surface_low_partials<1>(const BsplineSurface<core::Vector2>&,
                                                                                double, double);
template std::array<VectorOf<core::Vector2>, 6> bspline_surface_low_partials<2>(const BsplineSurface<core::Vector2>&,
                                                                                double, double);
template std::array<VectorOf<core::Vector3>, 3> bspline_surface_low_partials<1>(const BsplineSurface<core::Vector3>&,
                                                                                double, double);
template std::array<VectorOf<core::Vector3>, 6> bspline_surface_low_partials<2>(const BsplineSurface<core::Vector3>&,
                                                                                double, double);
template std::array<VectorOf<core::Vector4>, 3> bspline_surface_low_partials<1>(const BsplineSurface<core::Vector4>&,
                                                                                double, double);
template std::array<VectorOf<core::Vector4>, 6> bspline_surface_low_partials<2>(const BsplineSurface<core::Vector4>&,
                                                                                double, double);

namespace {

// Normals shorter than this (squared) are degenerate.
constexpr double kNormalTolerance2 = 1e-12;
// The parameter step of the normal's fallback nudges, and the movement below
// which a clamped nudge counts as swallowed.
constexpr double kNormalNudge = 1e-4;
constexpr double kNudgeSwallowed = 5e-5;
// Grid of the presearch: 50 divisions per direction, both ends included.
constexpr std::size_t kNurbsPresearchDivisions = 50;

core::Vector3 cross_of_first_ders(const NurbsSurface& s, double u, double v) {
  const std::array<core::Vector4, 3> d = bspline_surface_low_partials<1>(s, u, v);
  return core::cross(rational_partial(d[0], d[1]), rational_partial(d[0], d[2]));
}

bool coincides(core::Point3 a, core::Point3 b) { return core::near(a, b); }

core::Point3 dehomogenize(core::Vector4 h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

}  // namespace

std::vector<core::Vector4> points_to_homogeneous(std::span<const core::Point3> points) {
  std::vector<core::Vector4> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back(core::to_homogeneous(p));
  return out;
}

RationalFirstDerivatives nurbs_surface_first_ders(const NurbsSurface& s, double u, double v) {
  // The three homogeneous partials from one basis pass per direction, each
  // equal to its separate evaluation.
  const std::array<core::Vector4, 3> d = bspline_surface_low_partials<1>(s, u, v);
  return rational_first_ders(d[0], d[1], d[2]);
}

core::Point3 nurbs_surface_subs(const NurbsSurface& s, double u, double v) {
  return dehomogenize(bspline_surface_der_mn_homogeneous(s, 0, 0, u, v));
}

namespace {

// The value row of direction `knots` (degree p) at x formed afresh into
// `row` (p + 2 doubles), with its run: the row every NetPoints path sums,
// remembered or not.
BasisRun fresh_row(const KnotVec& knots, std::size_t p, double x, double* row) {
  const BasisTriangle t(knots.knots, p, x);
  t.run_rows(LowOrders<0>{}, StridedRows{row, p + 2});
  return BasisRun{t.start(), t.size(), 1};
}

// The value row of direction `knots` (degree p) at x, with its run: from
// the table when the degree is above kFreshRowDegree and the row was formed
// at these bits before, else formed (and, above that degree, kept).
template <class Rows>
std::pair<BasisRun, const double*> net_row(Rows& rows, const KnotVec& knots, std::size_t p, double x) {
  if (rows.width == 0) {
    rows.width = p + 2;
    rows.fresh.assign(rows.width, 0.0);
    if (p > kFreshRowDegree) {
      rows.keys.assign(kRememberedNetRows, 0);
      rows.used.assign(kRememberedNetRows, 0);
      rows.starts.assign(kRememberedNetRows, 0);
      rows.sizes.assign(kRememberedNetRows, 0);
      rows.values.assign(kRememberedNetRows * rows.width, 0.0);
    }
  }
  if (p <= kFreshRowDegree) return {fresh_row(knots, p, x, rows.fresh.data()), rows.fresh.data()};
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  // Fibonacci hashing of the bits to a slot (the table has 256 slots). A
  // row found is not formed at all: its knot span is not even searched.
  static_assert(kRememberedNetRows == 256);
  const std::size_t slot = static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 56);
  double* const row = rows.values.data() + slot * rows.width;
  if (!rows.used[slot] || rows.keys[slot] != bits) {
    const BasisRun run = fresh_row(knots, p, x, row);
    rows.keys[slot] = bits;
    rows.used[slot] = 1;
    rows.starts[slot] = run.start;
    rows.sizes[slot] = run.size;
  }
  return {BasisRun{rows.starts[slot], rows.sizes[slot], 1}, row};
}

// The homogeneous or plain sum of a net as a point.
template <ControlPoint P>
core::Point3 finished(const VectorOf<P>& h) {
  if constexpr (std::same_as<P, core::Vector4>) {
    return dehomogenize(h);
  } else {
    return core::to_point(h);
  }
}

// The point of a net from its two value rows, finished.
template <ControlPoint P>
core::Point3 row_point(const BsplineSurface<P>& s, const BasisRun& ru, const double* bu, const BasisRun& rv,
                       const double* bv) {
  if (const auto fixed = detail::fixed_window_sum_any(s, ru, bu, rv, bv)) return finished<P>(*fixed);
  return finished<P>(detail::surface_window_sum(s, ru, bu, rv, bv));
}

}  // namespace

// Read once, at the first point asked for (the net must not change); a
// record the checks refuse is refused at every point, as it was never read.
// A net is not summed by rows where both directions are up to
// kFreshRowDegree or one of them is flat (exact comparisons, as the point's
// own test of flat directions).
template <ControlPoint P>
const typename NetPoints<P>::Shape& NetPoints<P>::shape() {
  if (!shape_.read) {
    const BsplineSurface<P>& s = *net_;
    detail::check_surface_record(s);
    const auto& [ku, kv] = s.knot_vecs;
    shape_.pu = ku.size() - s.control_points.size() - 1;
    shape_.pv = kv.size() - s.control_points[0].size() - 1;
    shape_.by_lines = ku.front() != ku.back() && kv.front() != kv.back();
    shape_.by_rows = !(shape_.pu <= kFreshRowDegree && shape_.pv <= kFreshRowDegree) && shape_.by_lines;
    shape_.read = true;
  }
  return shape_;
}

// A direction above degree 3 has a window wider than 4, so the point is the
// sum of the triangles' rows (point_of_triangles), the u row first.
template <ControlPoint P>
core::Point3 NetPoints<P>::point(double u, double v) {
  const BsplineSurface<P>& s = *net_;
  const Shape& shape = this->shape();
  if (!shape.by_rows) return finished<P>(detail::surface_der_mn(s, 0, 0, u, v));
  const auto [ru, bu] = net_row(u_, s.knot_vecs.first, shape.pu, u);
  const auto [rv, bv] = net_row(v_, s.knot_vecs.second, shape.pv, v);
  return row_point(s, ru, bu, rv, bv);
}

template <ControlPoint P>
core::Point3 NetPoints<P>::point_once(double u, double v) {
  const BsplineSurface<P>& s = *net_;
  const Shape& shape = this->shape();
  if (!shape.by_rows) return finished<P>(detail::surface_der_mn(s, 0, 0, u, v));
  once_u_.resize(shape.pu + 2);
  once_v_.resize(shape.pv + 2);
  const BasisRun ru = fresh_row(s.knot_vecs.first, shape.pu, u, once_u_.data());
  const BasisRun rv = fresh_row(s.knot_vecs.second, shape.pv, v, once_v_.data());
  return row_point(s, ru, once_u_.data(), rv, once_v_.data());
}

template <ControlPoint P>
void NetPoints<P>::start_lines(NetLines& lines, std::span<const double> xs) const {
  lines.at.assign(xs.begin(), xs.end());
  lines.runs.resize(xs.size());
  lines.formed.assign(xs.size(), 0);
  lines.values.clear();
}

template <ControlPoint P>
core::Point3 NetPoints<P>::line_point(NetLines& us, std::size_t i, NetLines& vs, std::size_t j) {
  const BsplineSurface<P>& s = *net_;
  const double u = us.at.at(i);
  const double v = vs.at.at(j);
  const Shape& shape = this->shape();
  if (!shape.by_lines) return finished<P>(detail::surface_der_mn(s, 0, 0, u, v));
  // A line's row is the one point() sums there (remembered rows included,
  // formed afresh up to kFreshRowDegree), copied out once. The window sum
  // of two rows is the point's own sum (the triangles' rows, then the
  // fixed or the general window sum) at every degree.
  const auto line = [](NetLines& lines, std::size_t k, Rows& rows, const KnotVec& knots, std::size_t p) {
    const std::size_t width = p + 2;
    if (lines.values.size() != lines.at.size() * width) lines.values.assign(lines.at.size() * width, 0.0);
    double* const row = lines.values.data() + k * width;
    if (!lines.formed[k]) {
      const auto [run, values] = net_row(rows, knots, p, lines.at[k]);
      std::copy(values, values + width, row);
      lines.runs[k] = run;
      lines.formed[k] = 1;
    }
    return std::pair<BasisRun, const double*>{lines.runs[k], row};
  };
  const auto [ru, bu] = line(us, i, u_, s.knot_vecs.first, shape.pu);
  const auto [rv, bv] = line(vs, j, v_, s.knot_vecs.second, shape.pv);
  return row_point(s, ru, bu, rv, bv);
}

template class NetPoints<core::Point3>;
template class NetPoints<core::Vector4>;

namespace {

// The unit normal along n = S_u x S_v at (u, v), or the nudged average where
// n is degenerate.
// The squared length at or below which a normal of this surface is
// degenerate: 1e-12 for a net of size 1 or more across, a net smaller than
// that the same share of its own size (the fourth power, as |Su x Sv| has
// the dimension of an area). Without it every normal of a net a
// ten-thousandth the usual size fell below the floor and came out (0, 0, 1):
// a cylinder piece 4e-4 across, every grid normal along z, was fitted as no
// surface and written as its net.
double degenerate_normal2(const NurbsSurface& s) {
  core::Vector3 lo{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::infinity()};
  core::Vector3 hi = -lo;
  for (const auto& row : s.control_points) {
    for (const core::Vector4& h : row) {
      if (!(h.w > 0.0)) continue;
      const core::Vector3 p{h.x / h.w, h.y / h.w, h.z / h.w};
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  const double size = core::magnitude(hi - lo);
  if (!(size < 1.0)) return kNormalTolerance2;
  const double size2 = size * size;
  return kNormalTolerance2 * size2 * size2;
}

core::Vector3 unit_normal_or_nudged(const NurbsSurface& s, double u, double v, const core::Vector3& n) {
  const double len2 = core::magnitude2(n);
  if (len2 > kNormalTolerance2) return n * (1.0 / std::sqrt(len2));
  // Only a normal below the floor of a net of size 1 pays for the net's size.
  const double floor2 = degenerate_normal2(s);
  if (len2 > floor2) return n * (1.0 / std::sqrt(len2));

  const auto& [ku, kv] = s.knot_vecs;
  const auto clamp = [](double x, const KnotVec& k) { return std::clamp(x, k.front(), k.back()); };
  const std::pair<double, double> nudges[] = {
      {u + kNormalNudge, v}, {u - kNormalNudge, v}, {u, v + kNormalNudge}, {u, v - kNormalNudge}};
  core::Vector3 sum{};
  std::size_t count = 0;
  for (const auto& [nu, nv] : nudges) {
    const double cu = clamp(nu, ku);
    const double cv = clamp(nv, kv);
    if (std::abs(cu - u) < kNudgeSwallowed && std::abs(cv - v) < kNudgeSwallowed) continue;
    const core::Vector3 m = cross_of_first_ders(s, cu, cv);
    const double m2 = core::magnitude2(m);
    if (m2 > floor2) {
      sum += m / std::sqrt(m2);
      ++count;
    }
  }
  if (count == 0) return core::Vector3::unit_z();
  // Exactly opposite nudged normals cancel; the average then has no
  // direction, and the fallback axis is as good an answer as any.
  const core::Vector3 avg = sum / static_cast<double>(count);
  const double a2 = core::magnitude2(avg);
  if (!(a2 > 0.0)) return core::Vector3::unit_z();
  return avg / std::sqrt(a2);
}

}  // namespace

core::Vector3 nurbs_surface_normal(const NurbsSurface& s, double u, double v) {
  return unit_normal_or_nudged(s, u, v, cross_of_first_ders(s, u, v));
}

core::Vector3 nurbs_surface_normal_from(const NurbsSurface& s, double u, double v, const core::Vector3& uder,
                                        const core::Vector3& vder) {
  return unit_normal_or_nudged(s, u, v, core::cross(uder, vder));
}

namespace {

// Calls visit(h, u, v) for every presearch sample of the box, u-major: the
// homogeneous surface point at the sample's parameters.
template <class Visit>
void for_each_presearch_sample(const NurbsSurface& s,
                               std::pair<std::pair<double, double>, std::pair<double, double>> box,
                               const Visit& visit) {
  const auto [ur, vr] = box;
  const auto sample = [](std::pair<double, double> r, std::size_t i) {
    const double f = static_cast<double>(i) / static_cast<double>(kNurbsPresearchDivisions);
    return f * r.second + (1.0 - f) * r.first;
  };
  detail::check_surface_record(s);
  const auto& [ku, kv] = s.knot_vecs;
  if (ku.front() != ku.back() && kv.front() != kv.back()) {
    const auto [pu, pv] = bspline_surface_degrees(s);
    std::vector<BasisValues> v_runs;
    v_runs.reserve(kNurbsPresearchDivisions + 1);
    for (std::size_t j = 0; j <= kNurbsPresearchDivisions; ++j) {
      v_runs.push_back(bspline_basis_functions_or_panic(kv, pv, 0, sample(vr, j)));
    }
    for (std::size_t i = 0; i <= kNurbsPresearchDivisions; ++i) {
      const double u = sample(ur, i);
      const BasisValues bu = bspline_basis_functions_or_panic(ku, pu, 0, u);
      for (std::size_t j = 0; j <= kNurbsPresearchDivisions; ++j) {
        visit(detail::surface_window_sum(s, bu, v_runs[j]), u, sample(vr, j));
      }
    }
  } else {
    for (std::size_t i = 0; i <= kNurbsPresearchDivisions; ++i) {
      const double u = sample(ur, i);
      for (std::size_t j = 0; j <= kNurbsPresearchDivisions; ++j) {
        const double v = sample(vr, j);
        visit(bspline_surface_der_mn_homogeneous(s, 0, 0, u, v), u, v);
      }
    }
  }
}

// Samples per grid row and column, and per side of a pruning block.
constexpr std::size_t kGridSide = kNurbsPresearchDivisions + 1;
constexpr std::size_t kBlockSide = 3;
constexpr std::size_t kBlocksPerSide = kGridSide / kBlockSide;
static_assert(kBlocksPerSide * kBlockSide == kGridSide);
// Blocks per side of a tile; the last tile of a row or column may hold fewer.
constexpr std::size_t kTileSide = 4;
constexpr std::size_t kTilesPerSide = (kBlocksPerSide + kTileSide - 1) / kTileSide;

// Grows box b to hold box a (a box without points adds nothing).
void grow_box(NurbsPresearchGrid::Block& b, const NurbsPresearchGrid::Block& a) {
  if (!a.any) return;
  if (!b.any) {
    b = a;
    return;
  }
  b.lo = {std::min(b.lo.x, a.lo.x), std::min(b.lo.y, a.lo.y), std::min(b.lo.z, a.lo.z)};
  b.hi = {std::max(b.hi.x, a.hi.x), std::max(b.hi.y, a.hi.y), std::max(b.hi.z, a.hi.z)};
}

// The squared distance from q to the box, computed so that it never exceeds
// the computed squared distance from q to a point of the box: each gap is the
// rounded difference to the nearer face and rounding is monotonic, so the
// gaps, their squares and their sum (in dot's order) stay at or below the
// point's.
double box_distance2(const NurbsPresearchGrid::Block& b, core::Point3 q) {
  const auto gap = [](double lo, double hi, double x) { return x < lo ? lo - x : (x > hi ? x - hi : 0.0); };
  return core::magnitude2(core::Vector3{gap(b.lo.x, b.hi.x, q.x), gap(b.lo.y, b.hi.y, q.y), gap(b.lo.z, b.hi.z, q.z)});
}

}  // namespace

std::pair<double, double> nurbs_surface_presearch(
    const NurbsSurface& s, core::Point3 point, std::pair<std::pair<double, double>, std::pair<double, double>> box) {
  double best = std::numeric_limits<double>::infinity();
  std::pair<double, double> best_uv{0.0, 0.0};
  for_each_presearch_sample(s, box, [&](core::Vector4 h, double u, double v) {
    const double d = core::distance2(dehomogenize(h), point);
    if (d < best) {
      best = d;
      best_uv = {u, v};
    }
  });
  return best_uv;
}

NurbsPresearchGrid nurbs_surface_presearch_grid(
    const NurbsSurface& s, std::pair<std::pair<double, double>, std::pair<double, double>> box) {
  NurbsPresearchGrid grid;
  grid.points.reserve(kGridSide * kGridSide);
  for_each_presearch_sample(s, box, [&](core::Vector4 h, double u, double v) {
    if (grid.points.size() % kGridSide == 0) grid.us.push_back(u);
    if (grid.points.size() < kGridSide) grid.vs.push_back(v);
    grid.points.push_back(dehomogenize(h));
  });
  grid.blocks.resize(kBlocksPerSide * kBlocksPerSide);
  for (std::size_t bi = 0; bi < kBlocksPerSide; ++bi) {
    for (std::size_t bj = 0; bj < kBlocksPerSide; ++bj) {
      NurbsPresearchGrid::Block& b = grid.blocks[bi * kBlocksPerSide + bj];
      for (std::size_t i = bi * kBlockSide; i < (bi + 1) * kBlockSide; ++i) {
        for (std::size_t j = bj * kBlockSide; j < (bj + 1) * kBlockSide; ++j) {
          const core::Point3 p = grid.points[i * kGridSide + j];
          // A point that is not finite is never nearest: its distance is
          // infinite or NaN.
          if (!core::all_finite(p)) continue;
          if (!b.any) {
            b.lo = p;
            b.hi = p;
            b.any = true;
            continue;
          }
          b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
          b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
        }
      }
    }
  }
  grid.tiles.resize(kTilesPerSide * kTilesPerSide);
  for (std::size_t bi = 0; bi < kBlocksPerSide; ++bi) {
    for (std::size_t bj = 0; bj < kBlocksPerSide; ++bj) {
      grow_box(grid.tiles[(bi / kTileSide) * kTilesPerSide + bj / kTileSide], grid.blocks[bi * kBlocksPerSide + bj]);
    }
  }
  return grid;
}

std::pair<double, double> nurbs_surface_presearch(const NurbsPresearchGrid& grid, core::Point3 point) {
  if (grid.points.size() != kGridSide * kGridSide || grid.blocks.size() != kBlocksPerSide * kBlocksPerSide ||
      grid.tiles.size() != kTilesPerSide * kTilesPerSide) {
    throw core::KernelFault("a presearch grid without its samples");
  }
  // The direct search keeps the first sample of the smallest finite squared
  // distance; here (distance, index) is minimised in that order, so blocks may
  // be visited in any order and those whose box (or whose tile's box) lies
  // strictly farther than the best so far are passed over: a box's distance
  // never exceeds that of a point inside it.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  double best = std::numeric_limits<double>::infinity();
  std::size_t best_index = kNone;
  const auto scan = [&](std::size_t block) {
    const std::size_t bi = block / kBlocksPerSide;
    const std::size_t bj = block % kBlocksPerSide;
    for (std::size_t i = bi * kBlockSide; i < (bi + 1) * kBlockSide; ++i) {
      for (std::size_t j = bj * kBlockSide; j < (bj + 1) * kBlockSide; ++j) {
        const std::size_t index = i * kGridSide + j;
        const double d = core::distance2(grid.points[index], point);
        if (d < best || (d == best && index < best_index && d < std::numeric_limits<double>::infinity())) {
          best = d;
          best_index = index;
        }
      }
    }
  };
  // The blocks of tile t, row by row.
  const auto for_tile_blocks = [](std::size_t t, auto&& f) {
    const std::size_t ti = t / kTilesPerSide;
    const std::size_t tj = t % kTilesPerSide;
    for (std::size_t bi = ti * kTileSide; bi < std::min((ti + 1) * kTileSide, kBlocksPerSide); ++bi) {
      for (std::size_t bj = tj * kTileSide; bj < std::min((tj + 1) * kTileSide, kBlocksPerSide); ++bj) {
        f(bi * kBlocksPerSide + bj);
      }
    }
  };
  std::array<double, kTilesPerSide * kTilesPerSide> bounds;
  std::size_t seed_tile = kNone;
  for (std::size_t t = 0; t < grid.tiles.size(); ++t) {
    bounds[t] = grid.tiles[t].any ? box_distance2(grid.tiles[t], point) : std::numeric_limits<double>::infinity();
    if (grid.tiles[t].any && (seed_tile == kNone || bounds[t] < bounds[seed_tile])) seed_tile = t;
  }
  // A first best from the nearest block of the nearest tile.
  std::size_t seed = kNone;
  if (seed_tile != kNone) {
    double seed_bound = 0.0;
    for_tile_blocks(seed_tile, [&](std::size_t b) {
      if (!grid.blocks[b].any) return;
      const double bound = box_distance2(grid.blocks[b], point);
      if (seed == kNone || bound < seed_bound) {
        seed = b;
        seed_bound = bound;
      }
    });
    scan(seed);
  }
  for (std::size_t t = 0; t < grid.tiles.size(); ++t) {
    // A NaN bound (a point that is not finite) is scanned like any other.
    if (!grid.tiles[t].any || bounds[t] > best) continue;
    for_tile_blocks(t, [&](std::size_t b) {
      if (b == seed || !grid.blocks[b].any || box_distance2(grid.blocks[b], point) > best) return;
      scan(b);
    });
  }
  if (best_index == kNone) return {0.0, 0.0};
  return {grid.us[best_index / kGridSide], grid.vs[best_index % kGridSide]};
}

std::optional<std::pair<double, double>> nurbs_surface_line_parameters(core::Point3 point,
                                                                       const SurfaceLineContext& line,
                                                                       const NurbsSurface& s) {
  if (line.along_u == line.along_v) return std::nullopt;
  const double f = core::dot(point - line.origin, line.direction) / line.direction_length2;
  const auto [a, b] = line.interval;
  const double t = (b - a) * f + a;
  const std::pair<double, double> uv = line.along_u ? std::pair{t, line.fixed} : std::pair{line.fixed, t};
  if (!coincides(nurbs_surface_subs(s, uv.first, uv.second), point)) return std::nullopt;
  return uv;
}

namespace {

std::pair<double, double> plane_candidate(core::Point3 point, const SurfacePlaneContext& c) {
  const core::Vector3 d = point - c.origin;
  const double er = core::dot(c.r, d);
  const double es = core::dot(c.s, d);
  const double alpha = (c.ss * er - c.rs * es) / c.det;
  const double beta = (c.rr * es - c.rs * er) / c.det;
  return {(c.u_interval.second - c.u_interval.first) * beta + c.u_interval.first,
          (c.v_interval.second - c.v_interval.first) * alpha + c.v_interval.first};
}

}  // namespace

std::optional<std::pair<double, double>> nurbs_surface_plane_parameters(core::Point3 point,
                                                                        const SurfacePlaneContext& plane,
                                                                        const NurbsSurface& s) {
  const auto uv = plane_candidate(point, plane);
  if (!coincides(nurbs_surface_subs(s, uv.first, uv.second), point)) return std::nullopt;
  return uv;
}

std::optional<std::pair<double, double>> bspline_surface_plane_parameters(core::Point3 point,
                                                                          const SurfacePlaneContext& plane,
                                                                          const BsplineSurface<core::Point3>& s) {
  const auto uv = plane_candidate(point, plane);
  if (!coincides(core::to_point(bspline_surface_der_mn(s, 0, 0, uv.first, uv.second)), point)) {
    return std::nullopt;
  }
  return uv;
}

}  // namespace lv::geometry
