#include "kernel/geometry/surface_grid.hpp"

#include <cmath>
#include <optional>
#include <utility>
#include <variant>

#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {

namespace {

// The basis rows of one parameter of a grid: order 0 alone for points,
// orders 0 and 1 for points with first partials.
struct GridBasis {
  BasisRows rows;
  BasisRun run;
};

std::vector<GridBasis> grid_bases(const KnotVec& knots, std::size_t degree, std::span<const double> ts,
                                  std::size_t orders) {
  std::vector<GridBasis> out;
  out.reserve(ts.size());
  for (const double t : ts) {
    out.push_back(GridBasis{BasisRows(degree, orders), BasisRun{}});
    GridBasis& b = out.back();
    b.run = orders == 1 ? bspline_basis_row_or_panic(b.rows, knots, degree, 0, t)
                        : bspline_basis_rows_or_panic(knots, degree, 0, orders - 1, t, b.rows.span(), b.rows.stride());
  }
  return out;
}

// The homogeneous point and first partials from a pair's rows, summed as
// bspline_surface_ders(s, 1, u, v) sums them: the fixed window where it
// covers the window, else three sums at once, else slot by slot.
SurfaceDerivatives<core::Vector4> grid_net_partials(const NurbsSurface& s, const GridBasis& bu, const GridBasis& bv) {
  SurfaceDerivatives<core::Vector4> out(1);
  detail::window_partials(s, bu.run, detail::view_of(bu.rows), bv.run, detail::view_of(bv.rows), 1, out);
  return out;
}

// The rational point and partials from the homogeneous ones, formed as
// nurbs_surface_first_ders forms them.
SurfaceFirstDerivatives grid_rational_partials(const SurfaceDerivatives<core::Vector4>& d) {
  const RationalFirstDerivatives r = rational_first_ders(d.array[0][0], d.array[1][0], d.array[0][1]);
  return {r.point, r.uder, r.vder};
}

core::Point3 grid_point_of(const core::Vector3& sum) { return core::to_point(sum); }
core::Point3 grid_point_of(const core::Vector4& h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

// The points of a net over the grid, each summed as the single point
// evaluation sums it (the fixed window where it covers the window, else the
// general window sum); none for a net with a knot vector of one value, which
// the single evaluation takes its own way.
template <ControlPoint P>
std::optional<std::vector<core::Point3>> net_points_grid(const BsplineSurface<P>& s, std::span<const double> us,
                                                         std::span<const double> vs) {
  detail::check_surface_record(s);
  const auto& [ku, kv] = s.knot_vecs;
  // Exact comparison, as the single evaluation makes it.
  if (ku.front() == ku.back() || kv.front() == kv.back()) return std::nullopt;
  const std::size_t pu = ku.size() - s.control_points.size() - 1;
  const std::size_t pv = kv.size() - s.control_points[0].size() - 1;
  const std::vector<GridBasis> u_bases = grid_bases(ku, pu, us, 1);
  const std::vector<GridBasis> v_bases = grid_bases(kv, pv, vs, 1);
  std::vector<core::Point3> out;
  out.reserve(us.size() * vs.size());
  for (const GridBasis& bu : u_bases) {
    for (const GridBasis& bv : v_bases) {
      const auto fixed = detail::fixed_window_sum_any(s, bu.run, bu.rows.row(0), bv.run, bv.rows.row(0));
      out.push_back(grid_point_of(fixed ? *fixed
                                        : detail::surface_window_sum(s, bu.run, bu.rows.row(0), bv.run, bv.rows.row(0))));
    }
  }
  return out;
}

}  // namespace

namespace {

struct AngleTrig {
  double sin;
  double cos;
};

std::vector<AngleTrig> angle_trig(std::span<const double> angles) {
  std::vector<AngleTrig> out;
  out.reserve(angles.size());
  for (const double a : angles) out.push_back({std::sin(a), std::cos(a)});
  return out;
}

// A sphere's or torus's points over the grid from each row's and column's
// sines and cosines, taken once: each point as surface_subs forms it
// (processor_der of the entity's point from those sines and cosines, then
// the transform with its projective divide).
template <class E, class FromTrig>
std::vector<core::Point3> processor_points_grid(const Processor<E>& p, std::span<const double> us,
                                                std::span<const double> vs, const FromTrig& from_trig) {
  const std::vector<AngleTrig> tu = angle_trig(us);
  const std::vector<AngleTrig> tv = angle_trig(vs);
  std::vector<core::Point3> out;
  out.reserve(us.size() * vs.size());
  for (std::size_t i = 0; i < us.size(); ++i) {
    for (std::size_t j = 0; j < vs.size(); ++j) {
      // The entity's first angle is u unless the parameters are exchanged.
      const AngleTrig& a = p.orientation ? tu[i] : tv[j];
      const AngleTrig& b = p.orientation ? tv[j] : tu[i];
      const core::Vector3 e = from_trig(p.entity, 0, 0, a.sin, a.cos, b.sin, b.cos);
      out.push_back(core::transform_point(p.transform, core::to_point(e)));
    }
  }
  return out;
}

}  // namespace

std::vector<core::Point3> surface_points_grid(const Surface& surface, std::span<const double> us,
                                              std::span<const double> vs) {
  if (us.empty() || vs.empty()) return {};
  if (const auto* s = std::get_if<SphericalSurface>(&detail::as_variant(surface))) {
    return processor_points_grid(*s, us, vs, sphere_der_from_trig);
  }
  if (const auto* t = std::get_if<ToroidalSurface>(&detail::as_variant(surface))) {
    return processor_points_grid(*t, us, vs, torus_der_from_trig);
  }
  std::optional<std::vector<core::Point3>> rows;
  if (const auto* n = std::get_if<NurbsSurface>(&detail::as_variant(surface))) rows = net_points_grid(*n, us, vs);
  if (const auto* b = std::get_if<BsplineSurface<core::Point3>>(&detail::as_variant(surface))) {
    rows = net_points_grid(*b, us, vs);
  }
  if (rows) return std::move(*rows);
  std::vector<core::Point3> out;
  out.reserve(us.size() * vs.size());
  for (const double u : us) {
    for (const double v : vs) out.push_back(surface_subs(surface, u, v));
  }
  return out;
}

std::vector<SurfaceFirstDerivatives> surface_first_ders_grid(const Surface& surface, std::span<const double> us,
                                                             std::span<const double> vs) {
  std::vector<SurfaceFirstDerivatives> out;
  if (us.empty() || vs.empty()) return out;
  out.reserve(us.size() * vs.size());
  const auto* n = std::get_if<NurbsSurface>(&detail::as_variant(surface));
  if (n != nullptr) detail::check_surface_record(*n);
  // A knot vector of one value takes the single evaluation's own way.
  if (n == nullptr || n->knot_vecs.first.front() == n->knot_vecs.first.back() ||
      n->knot_vecs.second.front() == n->knot_vecs.second.back()) {
    for (const double u : us) {
      for (const double v : vs) out.push_back(surface_first_ders(surface, u, v));
    }
    return out;
  }
  const auto& [ku, kv] = n->knot_vecs;
  // The degrees by the curve rule, as the single evaluation takes them.
  const std::size_t pu = ku.size() - n->control_points.size() - 1;
  const std::size_t pv = kv.size() - n->control_points[0].size() - 1;
  const std::vector<GridBasis> u_bases = grid_bases(ku, pu, us, 2);
  const std::vector<GridBasis> v_bases = grid_bases(kv, pv, vs, 2);
  for (const GridBasis& bu : u_bases) {
    for (const GridBasis& bv : v_bases) out.push_back(grid_rational_partials(grid_net_partials(*n, bu, bv)));
  }
  return out;
}

}  // namespace lv::geometry
