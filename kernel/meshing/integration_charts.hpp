#pragma once
// The parametrisations in which a face's volume, area and first moment are
// integrated over its exact surface. A chart covers the surface (not only
// the face), maps boundary points back to its parameters and integrates the
// integrands along its first parameter u: in closed form for planes,
// surfaces of revolution (cylinders, cones, spheres, tori and revolved
// profiles) and straight extrusions, by Gauss-Legendre quadrature over the
// knot spans of other B-spline and NURBS surfaces. The face's boundary then
// closes the integral along v (Green's theorem in the parameter plane,
// kernel/meshing/exact_integrals.hpp).
//
// The integrands at a point X with partials X_u, X_v and J = X_u x X_v,
// taken about a reference point r: (X - r) . J / 3 (volume), |J| (area) and
// ((X - r) . J) (X - r) / 4 (first moment), so that over a closed outward
// boundary they sum to the volume, the area and the first moment about r.

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "kernel/core/quadrature.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/mesh/mesh_volume.hpp"

namespace lv::meshing {

// Volume, area and first moment, as a face's mesh gives them.
using SurfaceIntegrals = mesh::MeshMassProperties;

// A point of a chart with its two partial derivatives.
struct ChartSample {
  core::Point3 point;
  core::Vector3 du;
  core::Vector3 dv;
};

// The parameters of a boundary point, and whether it lies on a pole line (a
// line of constant v that the chart maps to one point), where u is only the
// hint's.
struct ChartParameter {
  core::Point2 uv;
  bool pole = false;
};

// The integral of f over [a, b] (negated for b < a), split at the breaks
// inside, n Gauss points a piece.
template <class F>
[[nodiscard]] SurfaceIntegrals integrate_pieces(double a, double b, std::span<const double> breaks, std::size_t n,
                                                const F& f) {
  SurfaceIntegrals sum;
  if (a == b) return sum;
  const double lo = std::min(a, b);
  const double hi = std::max(a, b);
  const core::QuadratureRule rule = core::gauss_legendre_rule(n);
  double start = lo;
  const auto piece = [&](double end) {
    const double h = end - start;
    if (!(h > 0.0)) return;
    for (std::size_t i = 0; i < rule.nodes.size(); ++i) sum = sum + f(start + h * rule.nodes[i]) * (h * rule.weights[i]);
    start = end;
  };
  for (const double k : breaks) {
    if (k > lo && k < hi) piece(k);
  }
  piece(hi);
  return b > a ? sum : sum * -1.0;
}

// integrate_pieces from a to any b in [a, c] and from a to c, over one set
// of ascending breaks and one integrand, kept piece by piece: the pieces
// below b are added once for every b asked (a boundary along a line of
// constant v asks at node after node), each sum in the order
// integrate_pieces adds it (the same bits).
class PieceSums {
 public:
  PieceSums(double a, double c, std::span<const double> breaks, std::size_t n)
      : a_(a), c_(c), rule_(core::gauss_legendre_rule(n)) {
    for (const double k : breaks) {
      if (k > a && k < c) breaks_.push_back(k);
    }
    sums_.emplace_back();
    starts_.push_back(a);
  }

  // integrate_pieces(a, b, ...) for a <= b <= c.
  template <class F>
  [[nodiscard]] SurfaceIntegrals to(double b, const F& f) {
    if (a_ == b) return {};
    const std::size_t m = static_cast<std::size_t>(std::lower_bound(breaks_.begin(), breaks_.end(), b) - breaks_.begin());
    complete(m, f);
    SurfaceIntegrals sum = sums_[m];
    double start = starts_[m];
    piece(sum, start, b, f);
    return sum;
  }

  // integrate_pieces(a, c, ...).
  template <class F>
  [[nodiscard]] SurfaceIntegrals through(const F& f) {
    if (!through_) through_ = to(c_, f);
    return *through_;
  }

 private:
  template <class F>
  void piece(SurfaceIntegrals& sum, double& start, double end, const F& f) const {
    const double h = end - start;
    if (!(h > 0.0)) return;
    for (std::size_t i = 0; i < rule_.nodes.size(); ++i) {
      sum = sum + f(start + h * rule_.nodes[i]) * (h * rule_.weights[i]);
    }
    start = end;
  }

  // The sums up to the first m breaks.
  template <class F>
  void complete(std::size_t m, const F& f) {
    while (sums_.size() <= m) {
      SurfaceIntegrals sum = sums_.back();
      double start = starts_.back();
      piece(sum, start, breaks_[sums_.size() - 1], f);
      sums_.push_back(sum);
      starts_.push_back(start);
    }
  }

  double a_;
  double c_;
  core::QuadratureRule rule_;
  std::vector<double> breaks_;
  std::vector<SurfaceIntegrals> sums_;
  std::vector<double> starts_;
  std::optional<SurfaceIntegrals> through_;
};

// The integrands of one chart sample about the reference point.
[[nodiscard]] SurfaceIntegrals integrands(const ChartSample& s, const core::Point3& reference);

// The sine and cosine of a boundary point's angle on a chart about an axis:
// the rate of a boundary curve there reads them, and the integrals there
// read them again. Not known on other charts. With them the meridian's
// point at the boundary point's profile parameter (its distance from the
// axis, its height and their rates), where the chart's profile is curved:
// the rate evaluated it, and the integrals there read it again.
struct AngleTrig {
  double sin = 0.0;
  double cos = 0.0;
  bool known = false;
  bool meridian_known = false;
  std::array<double, 4> meridian{};
};

// How a boundary curve lies on a chart: along one line of constant u (a
// meridian of a surface of revolution), along one of constant v (a circle
// about its axis), or neither as far as the chart can tell.
enum class ChartLine { none, constant_u, constant_v };

// A chart may keep what it evaluated last (a spline chart its last sample
// and the row along u it integrates over), so its evaluating members are not
// const: one thread uses a chart at a time, and nothing reads one through a
// const reference as if it could be shared.
class IntegrationChart {
 public:
  virtual ~IntegrationChart() = default;

  // A chart of its own with the same answers (what the chart keeps of its
  // last evaluations gives the same bits as evaluating again).
  [[nodiscard]] virtual std::unique_ptr<IntegrationChart> clone() const = 0;

  [[nodiscard]] virtual ChartSample sample(double u, double v) = 0;
  // The parameters of a point on the surface, a periodic coordinate moved
  // by whole periods next to the hint's; none for a point off the surface.
  [[nodiscard]] virtual std::optional<ChartParameter> invert(const core::Point3& p,
                                                             const std::optional<core::Point2>& hint) = 0;
  // The same for a point whose parameters on the chart's surface are known
  // nearly (a point of an intersection curve found on that surface, of a
  // curve given by its parameters there, of a seam that is a surface of
  // revolution's profile turned): a chart in the surface's own parameters
  // starts its search there, with the surface's first partials there from
  // `known` when given (as surface_first_ders gives them); a chart about an
  // axis searches its profile from the profile's parameter there; the
  // others answer invert.
  [[nodiscard]] virtual std::optional<ChartParameter> invert_near(const core::Point3& p,
                                                                  const std::optional<core::Point2>& hint,
                                                                  std::pair<double, double> surface_uv,
                                                                  const geometry::SurfaceFirstDerivatives* known);
  // dv/dt of a boundary curve through (u, v) with tangent dX/dt there,
  // keeping in `trig` what inner at the same parameters reads again (a
  // chart about an axis: the angle's sine and cosine; the others keep
  // nothing).
  [[nodiscard]] virtual double v_rate(core::Point2 uv, const core::Vector3& tangent, AngleTrig& trig);
  [[nodiscard]] double v_rate(core::Point2 uv, const core::Vector3& tangent) {
    AngleTrig unused;
    return v_rate(uv, tangent, unused);
  }
  // The integrals of the integrands over u from the chart's base u to u at
  // this v, with what v_rate kept at these parameters (the same bits as
  // with nothing kept).
  [[nodiscard]] virtual SurfaceIntegrals inner(double u, double v, const core::Point3& reference,
                                               const AngleTrig& trig) = 0;
  [[nodiscard]] SurfaceIntegrals inner(double u, double v, const core::Point3& reference) {
    return inner(u, v, reference, AngleTrig{});
  }
  // Whether the curve runs along one line of the chart, its points within
  // a trillionth of the chart's size of that line (see ChartLine): such an
  // edge is carried into the chart in closed form, the line's own
  // coordinate fixed and the other the quadrature's variable. Only where
  // the chart is sure: none by default.
  [[nodiscard]] virtual ChartLine chart_line(const geometry::Curve&) const { return ChartLine::none; }
  // What v_rate would keep at these parameters, for a point of a chart
  // line whose rate is not asked (the same bits inner reads from v_rate's).
  [[nodiscard]] virtual AngleTrig line_trig(core::Point2) const { return {}; }
  // The same over one whole period of a periodic u.
  [[nodiscard]] virtual SurfaceIntegrals period(double v, const core::Point3& reference);
  // The values of v in (a, b) across which the integrands are not smooth.
  [[nodiscard]] virtual std::vector<double> v_breaks(double a, double b) const;

  // 0 for a direction that does not repeat.
  double u_period = 0.0;
  double v_period = 0.0;
  // Pole lines at the low and the high end of v.
  std::optional<double> low_pole;
  std::optional<double> high_pole;
  // The v range of the whole surface (one period of a periodic v).
  double v_low = 0.0;
  double v_high = 0.0;
  // +1 when X_u x X_v points along the surface's own S_u x S_v, -1 against;
  // known from the construction when the chart runs on the surface's own
  // parameters, otherwise found by sampling both.
  int surface_sign = 1;
  bool sign_known = false;
  // The length that scales the chart's tolerances, and the spans of its
  // parameters over the surface (or a face of ordinary size on it).
  double size = 1.0;
  double u_scale = 1.0;
  double v_scale = 1.0;

  // Whether the chart covers a closed surface: u repeats and v either
  // repeats or ends in a pole at both ends.
  [[nodiscard]] bool closed() const { return u_period > 0.0 && (v_period > 0.0 || (low_pole && high_pole)); }
};

// The chart of a surface, or none for a surface that no chart serves (a
// T-spline, a placement that is not a similarity, a degenerate surface).
[[nodiscard]] std::unique_ptr<IntegrationChart> integration_chart(const geometry::Surface& surface);

}  // namespace lv::meshing
