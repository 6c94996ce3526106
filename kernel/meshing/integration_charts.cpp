#include "kernel/meshing/integration_charts.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <span>
#include <utility>
#include <variant>

#include "kernel/core/fault.hpp"
#include "kernel/core/similarity.hpp"
#include "kernel/geometry/curve_search.hpp"
#include "kernel/geometry/basis.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/circular_extrusion.hpp"
#include "kernel/geometry/control_point.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/geometry/surface_nets.hpp"
#include "kernel/geometry/surface_search.hpp"
#include "kernel/meshing/integration_arithmetic.hpp"

namespace lv::meshing {
namespace {

using core::Point2;
using core::Point3;
using core::Vector3;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kHalfPi = 0.5 * std::numbers::pi;
// A boundary point counts as on the surface within this fraction of the
// chart's size; the loops' walk places points farther off, within a solid's
// tolerance, at their feet (exact_integrals.cpp).
constexpr double kOnSurface = 1e-6;
// Within this fraction of the size of the axis, a point of a surface of
// revolution lies on a pole.
constexpr double kPoleRadius = 1e-9;
// A boundary point may stand past the end of an open meridian by this
// fraction of its range: where two faces of one surface of revolution meet
// (the quarters of a turned circle), an edge of the one may run a hair into
// the other's range, on the meridian's continuation (a rational arc goes on
// along its circle).
constexpr double kMeridianReach = 1e-2;
// Relative deviations up to which a transform counts as a similarity, a
// net as flat or straight, and two control points or weights as equal: far
// below any modelling tolerance, so that a chart never bends the surface.
constexpr double kExact = 1e-12;
// Steps of the one- and two-parameter Newton searches, and the samples of
// their start searches per knot span and over a range without knots.
constexpr int kNewtonSteps = 40;
// Where a curved meridian stands still, its search steps this share of the
// meridian's range off before it goes on.
constexpr double kRestNudge = 1e-3;
// A chart's Newton step that lands farther than this many times the
// distance it started at is taken back by halves.
constexpr double kOvershoot = 2.0;
// A point whose parameters on a spline chart's surface are known with the
// surface's partials there (a node of an intersection curve, located on
// both its surfaces) is answered at those parameters when the surface's
// point there lies within this fraction of the chart's size of it: a
// search from them would move them by the rounding of the evaluation alone
// (a node of a 24-hole loft stands some 1e-16 of the size off its located
// point, and its search took two more evaluations of the degree-14 net).
constexpr double kKnownPointShare = 1e-12;
// A Newton step within this many units in the last place of its range
// settles the search.
constexpr double kSettledUlps = 4.0;
// Within this share of the range, a step no smaller than the one before it
// settles the search too (NewtonSettling).
constexpr double kRoundingShare = 1e-8;
constexpr std::size_t kStartSamplesPerSpan = 8;
constexpr std::size_t kStartSamples = 64;
// Gauss points per span of a spline chart's u beyond twice its degree.
constexpr std::size_t kSplineExtraPoints = 4;
constexpr std::size_t kRationalExtraPoints = 4;

// Tells a Newton search when to stop. Near the answer its steps shrink
// quadratically until they reach the rounding of the evaluation; from there
// they wander by a few units in the last place of the point's coordinates,
// which are many units in the last place of the parameter's range where the
// surface lies far from the origin for its size, and a search that waited
// for a step of a few units of the range's ran on to its last step. So a
// step within kSettledUlps of the range settles it, and so does a step no
// smaller than the one before once it is within kRoundingShare of the
// range: the iterates then differ by rounding alone. A converging search
// (quadratically, or linearly for a point off the surface) shrinks its
// steps all the way, and one that does not converge is no nearer to an
// answer at its last step than at any other.
class NewtonSettling {
 public:
  // One step for each parameter, with that parameter's range.
  bool settled(std::initializer_list<std::pair<double, double>> steps) {
    bool tiny = true;
    bool small = true;
    double share = 0.0;
    for (const auto& [step, range] : steps) {
      const double size = std::fabs(step);
      tiny = tiny && size <= kSettledUlps * std::numeric_limits<double>::epsilon() * range;
      small = small && size <= kRoundingShare * range;
      if (range > 0.0) share = std::max(share, size / range);
    }
    const bool done = tiny || (small && share >= last_share_);
    last_share_ = share;
    return done;
  }

 private:
  double last_share_ = std::numeric_limits<double>::infinity();
};

double wrap_near(double x, double period, double hint) {
  if (!(period > 0.0)) return x;
  return x + period * round_half_away((hint - x) / period);
}

// x moved by whole periods into [lo, lo + period) when the direction repeats,
// then kept inside [lo, hi]. An x already in that period is kept as it is:
// the sum that brings a negative remainder up rounds it (v 0.99992541138161106
// of a period of 1 came back 0.99992541138161117), and a point known at given
// parameters is then evaluated again a unit in the last place beside them.
// Inlined on purpose: a spline chart wraps both parameters of every sample
// and every row, most of them along a direction that does not repeat, where
// this is one clamp, and most of the others inside the period, where it is
// two comparisons; the move by periods is a call.
[[gnu::noinline]] double moved_into_period(double x, double period, double lo) {
  return lo + std::fmod(std::fmod(x - lo, period) + period, period);
}

[[gnu::always_inline]] inline double wrap_into(double x, double period, double lo, double hi) {
  if (period > 0.0 && !(x >= lo && x < lo + period)) x = moved_into_period(x, period, lo);
  return std::clamp(x, lo, hi);
}

// The parameter in [lo, hi] of least distance among evenly spread samples,
// a few per knot span (inner knots given): the start of a Newton search.
template <class Distance>
double nearest_sample(double lo, double hi, std::size_t knot_count, const Distance& distance2) {
  const std::size_t n = std::max(kStartSamples, kStartSamplesPerSpan * (knot_count + 1));
  double best = lo;
  double best_d = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i <= n; ++i) {
    const double t = lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(n);
    const double d = distance2(t);
    if (d < best_d) {
      best_d = d;
      best = t;
    }
  }
  return best;
}

// The distinct knots strictly inside (a, b), ascending.
template <class K>
std::vector<double> inner_knots(const K& knots, double a, double b) {
  std::vector<double> out;
  for (const double k : knots) {
    if (k > a && k < b && (out.empty() || k > out.back())) out.push_back(k);
  }
  return out;
}

// ---- Planes ------------------------------------------------------------------------

class PlaneChart final : public IntegrationChart {
 public:
  PlaneChart(Point3 o, Vector3 e1, Vector3 e2) : o_(o), e1_(e1), e2_(e2), n_(core::cross(e1, e2)) {}

  std::unique_ptr<IntegrationChart> clone() const override { return std::make_unique<PlaneChart>(*this); }

  ChartSample sample(double u, double v) override { return {o_ + e1_ * u + e2_ * v, e1_, e2_}; }

  std::optional<ChartParameter> invert(const Point3& p, const std::optional<Point2>&) override {
    const Vector3 d = p - o_;
    if (!(std::fabs(core::dot(d, n_)) <= kOnSurface * size)) return std::nullopt;
    return ChartParameter{{core::dot(d, e1_), core::dot(d, e2_)}, false};
  }

  double v_rate(Point2, const Vector3& tangent, AngleTrig&) override { return core::dot(tangent, e2_); }

  // With h the height of the plane over the reference along its normal:
  // volume h u / 3, area u, moment h ((o - r + v e2) u + e1 u^2 / 2) / 4.
  SurfaceIntegrals inner(double u, double v, const Point3& r, const AngleTrig&) override {
    const double h = core::dot(o_ - r, n_);
    SurfaceIntegrals s;
    s.volume = h * u / 3.0;
    s.area = u;
    s.moment = ((o_ - r + e2_ * v) * u + e1_ * (0.5 * u * u)) * (0.25 * h);
    return s;
  }

 private:
  Point3 o_;
  Vector3 e1_;
  Vector3 e2_;
  Vector3 n_;
};

// ---- Surfaces of revolution -----------------------------------------------------------

// A meridian of a surface of revolution: distance from the axis rho and
// height z along it as functions of the profile parameter s.
struct ProfilePoint {
  double rho = 0.0;
  double z = 0.0;
  double drho = 0.0;
  double dz = 0.0;
};

// A profile is immutable once made: the copies of a chart share theirs.
class Profile {
 public:
  virtual ~Profile() = default;
  [[nodiscard]] virtual ProfilePoint at(double s) const = 0;
  [[nodiscard]] virtual std::optional<double> invert(double rho, double z, std::optional<double> hint) const = 0;
  // ds/dt of a curve whose point moves by (drho, dz) per unit t, with the
  // meridian's point at s (as `at` gives it).
  [[nodiscard]] virtual double rate(double, const ProfilePoint& p, double drho, double dz) const {
    return (drho * p.drho + dz * p.dz) / (p.drho * p.drho + p.dz * p.dz);
  }
  [[nodiscard]] virtual std::vector<double> breaks(double, double) const { return {}; }
  double period = 0.0;
  std::optional<double> low_pole;
  std::optional<double> high_pole;
  double s_low = 0.0;
  double s_high = 1.0;
};

// A straight meridian: a cylinder, a cone or a flat ring. Its slope is the
// same everywhere, and so are its squared length and its length, which are
// formed once (the same expressions, so the same bits as at every point).
class LineProfile final : public Profile {
 public:
  LineProfile(double rho0, double z0, double drho, double dz)
      : rho0_(rho0),
        z0_(z0),
        drho_(drho),
        dz_(dz),
        slope2_(drho * drho + dz * dz),
        speed_(std::hypot(drho, dz)) {
    const double apex = -rho0 / drho;
    if (std::isfinite(apex) && drho != 0.0) {
      // The profile leaves the apex towards growing rho.
      if (drho > 0.0) {
        low_pole = apex;
      } else {
        high_pole = apex;
      }
    }
  }
  ProfilePoint at(double s) const override { return {rho0_ + s * drho_, z0_ + s * dz_, drho_, dz_}; }
  std::optional<double> invert(double rho, double z, std::optional<double>) const override {
    return ((rho - rho0_) * drho_ + (z - z0_) * dz_) / slope2_;
  }
  double rate(double, const ProfilePoint&, double drho, double dz) const override {
    return (drho * drho_ + dz * dz_) / slope2_;
  }
  // std::hypot of the slope, the length a unit of s moves along the meridian.
  [[nodiscard]] double speed() const { return speed_; }

 private:
  double rho0_, z0_, drho_, dz_;
  double slope2_;
  double speed_;
};

// A circular meridian about (rho_c, z_c): a sphere (centre on the axis,
// s from -pi/2 at the low pole to pi/2 at the high one), a ring torus (s all
// the way round) or the outer part of a spindle torus, whose circle crosses
// the axis (s between the two crossings, its poles). The spindle's inner
// part (the lemon inside it) lies off that circle once turned to the
// meridian half-plane, so its points are not placed.
class CircleProfile final : public Profile {
 public:
  CircleProfile(double rho_c, double z_c, double radius, bool ring) : rho_c_(rho_c), z_c_(z_c), radius_(radius) {
    if (ring) {
      period = kTwoPi;
      s_low = 0.0;
      s_high = kTwoPi;
    } else {
      const double pole = rho_c == 0.0 ? kHalfPi : std::acos(-rho_c / radius);
      spindle_ = rho_c != 0.0;
      low_pole = -pole;
      high_pole = pole;
      s_low = -pole;
      s_high = pole;
    }
  }
  ProfilePoint at(double s) const override {
    double sn = 0.0, c = 0.0;
    return at_keeping(s, sn, c);
  }
  // at(s) with the sine and cosine of s it took, for rate_of at the same s.
  ProfilePoint at_keeping(double s, double& sn, double& c) const {
    c = std::cos(s);
    sn = std::sin(s);
    return {rho_c_ + radius_ * c, z_c_ + radius_ * sn, -radius_ * sn, radius_ * c};
  }
  std::optional<double> invert(double rho, double z, std::optional<double> hint) const override {
    if (spindle_ && !(std::fabs(std::hypot(rho - rho_c_, z - z_c_) - radius_) <= kSpindleOff * radius_)) {
      return std::nullopt;
    }
    const double s = std::atan2(z - z_c_, rho - rho_c_);
    return period > 0.0 && hint ? wrap_near(s, period, *hint) : s;
  }
  double rate(double s, const ProfilePoint&, double drho, double dz) const override {
    return rate_of(std::sin(s), std::cos(s), drho, dz);
  }
  // rate at the parameter whose sine and cosine are sn and c.
  double rate_of(double sn, double c, double drho, double dz) const { return (-drho * sn + dz * c) / radius_; }
  // The volume integrand's factor R + rho_c cos s + q sin s at the meridian
  // point p (as `at` gives it), q being the height of the circle's centre
  // over the reference along the axis. Near the top of the circle q sin s
  // nearly cancels R wherever the reference lies near the plane tangent
  // there (a thin lens on a ball of radius 5e7: both 5e7, their sum 1e-6),
  // and sin s there is 1 to within its own rounding, which alone is 1e-16 R;
  // so the factor is formed as (R + q) - q (1 - sin s) with
  // 1 - sin s = cos^2 s / (1 + sin s), exact to its last bits, and R + q
  // (`top`, the height of the circle's top) formed before the reference is
  // taken off; at the bottom the same with the signs turned (`bottom`).
  [[nodiscard]] double volume_factor(const ProfilePoint& p, double q, double top, double bottom) const {
    const double c = p.dz / radius_;
    const double s = -p.drho / radius_;
    const double sweep = s >= 0.0 ? top - q * (c * c / (1.0 + s)) : bottom + q * (c * c / (1.0 - s));
    return sweep + rho_c_ * c;
  }
  [[nodiscard]] double centre_height() const { return z_c_; }
  [[nodiscard]] double centre_distance() const { return rho_c_; }
  [[nodiscard]] double radius() const { return radius_; }

  std::vector<double> breaks(double a, double b) const override {
    std::vector<double> out;
    for (double k = std::ceil(a / kHalfPi) * kHalfPi; k < b; k += kHalfPi) {
      if (k > a) out.push_back(k);
    }
    return out;
  }

 private:
  // How far off the circle, as a share of its radius, a point of the
  // spindle's surface may be taken for one of its outer part.
  static constexpr double kSpindleOff = 1e-3;
  double rho_c_, z_c_, radius_;
  bool spindle_ = false;
};

// Any other meridian curve, searched for by Newton's method.
class CurveProfile final : public Profile {
 public:
  CurveProfile(geometry::Curve curve, Point3 origin, Vector3 axis, double scale, double size)
      : curve_(std::move(curve)), origin_(origin), axis_(axis), scale_(scale), size_(size) {
    const auto [t0, t1] = geometry::curve_range_tuple(curve_);
    s_low = t0;
    s_high = t1;
    const double tiny = kPoleRadius * size;
    const ProfilePoint low = at(t0);
    const ProfilePoint high = at(t1);
    if (low.rho <= tiny) low_pole = t0;
    if (high.rho <= tiny) high_pole = t1;
    if (core::distance(geometry::curve_front(curve_), geometry::curve_back(curve_)) * scale_ <= kExact * size) {
      period = t1 - t0;
    }
    // A meridian that comes to rest at an end (a curve of a net's
    // parameters leaving a side along which the net's partial vanishes)
    // turns back on itself past it: a point there would be placed at the
    // mirror of its parameter, so the search does not reach past that end.
    low_still_ = stands_still(low);
    high_still_ = stands_still(high);
    knots_ = curve_knots();
    arc_ = circular_meridian(curve_, origin_, axis_);
  }

  ProfilePoint at(double s) const override {
    const double t = wrapped(s);
    const auto [point, dd] = point_and_der(t);
    const Vector3 d = point - origin_;
    const double z = core::dot(d, axis_);
    const Vector3 radial = d - axis_ * z;
    const double rho = core::magnitude(radial);
    const Vector3 dradial = dd - axis_ * core::dot(dd, axis_);
    const double drho = rho > 0.0 ? core::dot(radial, dradial) / rho : core::magnitude(dradial);
    return {rho * scale_, z * scale_, drho * scale_, core::dot(dd, axis_) * scale_};
  }

  std::optional<double> invert(double rho, double z, std::optional<double> hint) const override {
    return invert_keeping(rho, z, hint, nullptr);
  }

  // invert, also giving the meridian's point at the answer where the last
  // Newton step was taken there (the step that finds the point again, the
  // usual last one), which `at` would give afresh with the same bits; and
  // taking a point the caller has (`known`, the last one its chart met) for
  // a step at that point's parameter (a search from the point before's
  // answer starts there) in place of evaluating it again.
  struct KeptPoint {
    std::uint64_t s = 0;
    ProfilePoint point;
  };
  std::optional<double> invert_keeping(double rho, double z, std::optional<double> hint,
                                       std::optional<KeptPoint>* kept, const KeptPoint* known = nullptr) const {
    double s = 0.0;
    if (hint) {
      s = *hint;
    } else if (const auto on_arc = arc_start(rho, z)) {
      s = *on_arc;
    } else {
      s = start(rho, z);
    }
    if (period > 0.0 && hint) s = wrap_near(s, period, *hint);
    // A start past an open meridian's range (a hint or a surface parameter
    // a little outside it) is brought in as every step is: the steps, their
    // halvings and the nudge off a rest point then all stay in the range,
    // and an answer at a rest end is that end, never a parameter beyond it
    // that only evaluates there.
    if (period == 0.0) s = wrapped(s);
    NewtonSettling settling;
    bool nudged = false;
    // Where the step before started and the squared distance there: as on
    // a spline chart, a step that lands more than kOvershoot times as far
    // is taken back by halves (next to where the meridian all but rests,
    // the step runs a whole range off).
    double last_s = s;
    double last_off = std::numeric_limits<double>::infinity();
    std::optional<KeptPoint> last;
    for (int step = 0; step < kNewtonSteps; ++step) {
      const std::uint64_t bits = std::bit_cast<std::uint64_t>(s);
      const ProfilePoint p = known && known->s == bits ? known->point : at(s);
      last = KeptPoint{bits, p};
      const double off = (p.rho - rho) * (p.rho - rho) + (p.z - z) * (p.z - z);
      if (off > kOvershoot * kOvershoot * last_off && off > (kExact * size_) * (kExact * size_)) {
        s = 0.5 * (last_s + s);
        continue;
      }
      last_s = s;
      last_off = off;
      const double g = p.drho * p.drho + p.dz * p.dz;
      if (stands_still(p)) {
        // The meridian stands still at s (a profile that starts at rest, as
        // a curve of a net's parameters does where it leaves a side along
        // which the net's partial vanishes): no step is defined there. The
        // point itself, when it is there; else the search goes on from a
        // nudge to the nearer side, from where its steps run to the answer
        // (about a point at rest they are those of Heron's square root,
        // which converge from any start).
        if (off <= (kExact * size_) * (kExact * size_)) return s;
        if (nudged) return std::nullopt;
        nudged = true;
        const double h = kRestNudge * (s_high - s_low);
        const double lo = wrapped(s - h);
        const double hi = wrapped(s + h);
        const ProfilePoint a = at(lo);
        const ProfilePoint b = at(hi);
        const double da = (a.rho - rho) * (a.rho - rho) + (a.z - z) * (a.z - z);
        const double db = (b.rho - rho) * (b.rho - rho) + (b.z - z) * (b.z - z);
        s = db <= da ? hi : lo;
        last_off = std::numeric_limits<double>::infinity();
        continue;
      }
      const double ds = -((p.rho - rho) * p.drho + (p.z - z) * p.dz) / g;
      double next = s + ds;
      if (period == 0.0) next = wrapped(next);
      const bool settled = settling.settled({{next - s, s_high - s_low}});
      s = next;
      if (settled) break;
    }
    if (kept && last && last->s == std::bit_cast<std::uint64_t>(s)) *kept = last;
    return s;
  }

  std::vector<double> breaks(double a, double b) const override {
    std::vector<double> out;
    if (period > 0.0) {
      const double first = std::floor((a - s_low) / period);
      for (double k = first; s_low + k * period < b; k += 1.0) {
        for (const double x : knots_) {
          const double y = x + k * period;
          if (y > a && y < b) out.push_back(y);
        }
        const double seam = s_low + (k + 1.0) * period;
        if (seam > a && seam < b) out.push_back(seam);
      }
      std::sort(out.begin(), out.end());
      return out;
    }
    return inner_knots(knots_, a, b);
  }

 private:
  // Into the period of a closed meridian; an open one goes on a little past
  // each end that is not a pole.
  double wrapped(double s) const {
    if (period > 0.0) return wrap_into(s, period, s_low, s_high);
    const double reach = kMeridianReach * (s_high - s_low);
    return std::clamp(s, low_pole || low_still_ ? s_low : s_low - reach,
                      high_pole || high_still_ ? s_high : s_high + reach);
  }

  // Whether the meridian's rate at p is so small that it moves by rounding
  // alone over the whole range.
  bool stands_still(const ProfilePoint& p) const {
    const double still = kExact * size_ / (s_high - s_low);
    return !(p.drho * p.drho + p.dz * p.dz > still * still);
  }

  // The curve's point and first derivative at t: a spline's from one basis
  // evaluation (the same bits as its own evaluation of each), the searches
  // asking for both at every step.
  std::pair<Point3, Vector3> point_and_der(double t) const {
    return std::visit(
        geometry::Overloaded{
            [&](const geometry::BsplineCurve<Point3>& c) { return geometry::curve_point_and_der_of(c, t); },
            [&](const geometry::NurbsCurve& c) { return geometry::curve_point_and_der_of(c, t); },
            [&](const auto&) { return std::pair{geometry::curve_subs(curve_, t), geometry::curve_der(curve_, t)}; },
        },
        static_cast<const geometry::Curve::variant&>(curve_));
  }

  std::vector<double> curve_knots() const {
    return std::visit(
        geometry::Overloaded{
            [&](const geometry::BsplineCurve<Point3>& c) { return inner_knots(c.knot_vec, s_low, s_high); },
            [&](const geometry::NurbsCurve& c) { return inner_knots(c.knot_vec, s_low, s_high); },
            [](const auto&) { return std::vector<double>{}; },
        },
        static_cast<const geometry::Curve::variant&>(curve_));
  }

  // A meridian that is an arc of one circle in a plane through the axis
  // (the quarters of a turned circle), read as the arc of a circular
  // extrusion across that plane: its closed form gives a search without a
  // hint the parameter of a point's angle about the circle to start from,
  // instead of the best of the samples (some seventy evaluations of the
  // curve). From a neighbour's parameter the Newton steps take fewer
  // evaluations than the closed form costs. The unit radial direction of
  // the plane goes with it.
  struct CircularMeridian {
    geometry::CylinderSide side;
    Vector3 radial;
  };

  static std::optional<CircularMeridian> circular_meridian(const geometry::Curve& curve, const Point3& origin,
                                                           const Vector3& axis) {
    const auto* nurbs = std::get_if<geometry::NurbsCurve>(&static_cast<const geometry::Curve::variant&>(curve));
    if (!nurbs) return std::nullopt;
    const auto [t0, t1] = geometry::curve_range_tuple(curve);
    const Vector3 d = geometry::curve_subs(curve, 0.5 * (t0 + t1)) - origin;
    const Vector3 radial = d - axis * core::dot(d, axis);
    const double length = core::magnitude(radial);
    if (!(length > 0.0) || !std::isfinite(length)) return std::nullopt;
    const Vector3 e = radial / length;
    const Vector3 across = core::cross(axis, e) * length;
    geometry::NurbsSurface sheet;
    sheet.knot_vecs = {nurbs->knot_vec, geometry::KnotVec{{0.0, 0.0, 1.0, 1.0}}};
    sheet.control_points.reserve(nurbs->control_points.size());
    for (const core::Vector4& c : nurbs->control_points) {
      sheet.control_points.push_back({c, {c.x + across.x * c.w, c.y + across.y * c.w, c.z + across.z * c.w, c.w}});
    }
    // The arc stays on the side of the axis it is read on (the hull of its
    // points does), so that a point's distance from the axis places it on
    // the arc itself and not on its mirror image across the axis.
    for (const core::Vector4& c : nurbs->control_points) {
      if (!(c.w > 0.0) || !(core::dot(Point3{c.x / c.w, c.y / c.w, c.z / c.w} - origin, e) >= 0.0)) {
        return std::nullopt;
      }
    }
    const auto side = geometry::cylinder_side(sheet);
    if (!side) return std::nullopt;
    // The circle's plane holds the axis: its normal runs across the plane,
    // its centre lies in it.
    const double size = length + side->radius;
    if (!(std::fabs(core::dot(side->axis, axis)) <= kExact) ||
        !(std::fabs(core::dot(side->centre - origin, across)) <= kExact * size * length)) {
      return std::nullopt;
    }
    return CircularMeridian{*side, e};
  }

  // The parameter of the meridian's point at (rho, z) on a circular
  // meridian; none on any other, and where the closed form places no point
  // (on the circle's centre, or beyond the arc's ends by more than the
  // meridian's reach).
  std::optional<double> arc_start(double rho, double z) const {
    if (!arc_) return std::nullopt;
    const Point3 p = origin_ + arc_->radial * (rho / scale_) + axis_ * (z / scale_);
    const auto at = geometry::cylinder_side_parameter(arc_->side, p, kMeridianReach);
    if (!at) return std::nullopt;
    return arc_->side.arc_along_u ? at->first : at->second;
  }

  // The best of evenly spread samples, a few per knot span.
  double start(double rho, double z) const {
    return nearest_sample(s_low, s_high, knots_.size(), [&](double s) {
      const ProfilePoint p = at(s);
      return (p.rho - rho) * (p.rho - rho) + (p.z - z) * (p.z - z);
    });
  }

  geometry::Curve curve_;
  Point3 origin_;
  Vector3 axis_;
  double scale_;
  double size_;
  bool low_still_ = false;
  bool high_still_ = false;
  std::vector<double> knots_;
  std::optional<CircularMeridian> arc_;
};

// At most this many control points in a curve chart_line looks at: a
// whole circle as a rational quadratic takes 7 or 9.
constexpr std::size_t kMaxLineControlPoints = 17;

// u the angle about the axis from e1 towards e2, v the profile parameter.
class RevolutionChart final : public IntegrationChart {
 public:
  // `profile_first`: the surface's first parameter is the profile's (a
  // surface of revolution as it is oriented), else its second.
  RevolutionChart(Point3 o, Vector3 axis, Vector3 e1, std::shared_ptr<const Profile> profile,
                  bool profile_first = true)
      : o_(o),
        a_(axis),
        e1_(e1),
        e2_(core::cross(axis, e1)),
        profile_(std::move(profile)),
        line_(dynamic_cast<const LineProfile*>(profile_.get())),
        circle_(dynamic_cast<const CircleProfile*>(profile_.get())),
        origin_height_(core::dot(core::to_vector(o), axis)),
        searched_(dynamic_cast<const CurveProfile*>(profile_.get())),
        profile_first_(profile_first) {
    u_period = kTwoPi;
    v_period = profile_->period;
    low_pole = profile_->low_pole;
    high_pole = profile_->high_pole;
    v_low = profile_->s_low;
    v_high = profile_->s_high;
    u_scale = kTwoPi;
    v_scale = v_high - v_low;
  }
  std::unique_ptr<IntegrationChart> clone() const override { return std::make_unique<RevolutionChart>(*this); }

  ChartSample sample(double u, double v) override {
    const ProfilePoint p = meridian(v);
    const double c = std::cos(u);
    const double s = std::sin(u);
    const Vector3 radial = e1_ * c + e2_ * s;
    const Vector3 tangent = e2_ * c - e1_ * s;
    return {o_ + radial * p.rho + a_ * p.z, tangent * p.rho, radial * p.drho + a_ * p.dz};
  }

  std::optional<ChartParameter> invert(const Point3& x, const std::optional<Point2>& hint) override {
    return placed(x, hint, hint ? std::optional(hint->y) : std::nullopt);
  }

  // A profile searched by Newton's method starts at the profile parameter
  // the surface's parameters give (a node of a seam, the profile's own copy,
  // is found at once instead of from its neighbour's, steps away); the
  // straight and circular ones are inverted in closed form either way.
  std::optional<ChartParameter> invert_near(const Point3& x, const std::optional<Point2>& hint,
                                            std::pair<double, double> surface_uv,
                                            const geometry::SurfaceFirstDerivatives*) override {
    double s = profile_first_ ? surface_uv.first : surface_uv.second;
    if (!searched_ || !std::isfinite(s)) return invert(x, hint);
    if (hint) s = wrap_near(s, v_period, hint->y);
    return placed(x, hint, s);
  }

  double v_rate(Point2 uv, const Vector3& tangent, AngleTrig& trig) override {
    trig = kept_angle_trig(uv.x);
    const double out = rate(uv.y, trig, tangent);
    if (!line_) {
      // The point rate just took (the one kept last).
      const ProfilePoint p = meridian(uv.y);
      trig.meridian = {p.rho, p.z, p.drho, p.dz};
      trig.meridian_known = true;
    }
    return out;
  }

  SurfaceIntegrals inner(double u, double v, const Point3& r, const AngleTrig& trig) override {
    std::optional<ProfilePoint> kept;
    if (trig.meridian_known) kept = ProfilePoint{trig.meridian[0], trig.meridian[1], trig.meridian[2], trig.meridian[3]};
    return inner_of(u, v, r, trig.known ? trig : angle_trig(u), kept);
  }

  SurfaceIntegrals period(double v, const Point3& r) override {
    const Basis b{kTwoPi, 0.0, 0.0, std::numbers::pi, std::numbers::pi, 0.0};
    return combine(v, r, b);
  }

  std::vector<double> v_breaks(double a, double b) const override { return profile_->breaks(a, b); }

  // A circle about the axis (centre on it, plane across it) keeps its
  // distance from the axis and its height: v stands still along it on any
  // profile. A circle in a plane through the axis that is the circular
  // profile itself turned to that plane (a ball's or a ring's meridian)
  // keeps its angle u. The control points tell which plane to look in (a
  // curve of positive weights lies in the plane of its control points), and
  // the curve's points then whether it is that circle.
  ChartLine chart_line(const geometry::Curve& curve) const override {
    const auto* nurbs = std::get_if<geometry::NurbsCurve>(&static_cast<const geometry::Curve::variant&>(curve));
    // Circles are rational quadratics of a few spans; other curves are
    // not looked at (the test evaluates a few points a span).
    if (nurbs == nullptr || nurbs->control_points.size() < 3 ||
        nurbs->control_points.size() > kMaxLineControlPoints ||
        nurbs->knot_vec.size() != nurbs->control_points.size() + 3) {
      return ChartLine::none;
    }
    const double tolerance = kExact * size;
    std::array<Point3, kMaxLineControlPoints> points;
    const std::size_t n = nurbs->control_points.size();
    for (std::size_t i = 0; i < n; ++i) {
      const core::Vector4& c = nurbs->control_points[i];
      if (!(c.w > 0.0)) return ChartLine::none;
      points[i] = Point3{c.x / c.w, c.y / c.w, c.z / c.w};
    }
    const auto in_plane = [&](const Vector3& normal) {
      return std::all_of(points.begin(), points.begin() + static_cast<std::ptrdiff_t>(n), [&](const Point3& p) {
        return std::fabs(core::dot(p - points[0], normal)) <= tolerance;
      });
    };
    if (in_plane(a_)) {
      const auto about = geometry::nurbs_curve_circle(*nurbs, a_, tolerance);
      if (!about) return ChartLine::none;
      const Vector3 d = about->centre - o_;
      return core::magnitude(d - a_ * core::dot(d, a_)) <= tolerance ? ChartLine::constant_v : ChartLine::none;
    }
    if (circle_ == nullptr) return ChartLine::none;
    // The plane through the axis and the control point farthest from it (a
    // meridian may start on a pole).
    Vector3 radial{0, 0, 0};
    double rho = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const Vector3 d = points[i] - o_;
      const Vector3 r = d - a_ * core::dot(d, a_);
      const double length = core::magnitude(r);
      if (length > rho) {
        rho = length;
        radial = r;
      }
    }
    if (!(rho > tolerance) || !std::isfinite(rho)) return ChartLine::none;
    const Vector3 e = radial / rho;
    const Vector3 across = core::cross(a_, e);
    if (!in_plane(across)) return ChartLine::none;
    const auto meridian = geometry::nurbs_curve_circle(*nurbs, across, tolerance);
    if (!meridian) return ChartLine::none;
    const Point3 centre = o_ + e * circle_->centre_distance() + a_ * circle_->centre_height();
    if (!(core::distance(meridian->centre, centre) <= tolerance) ||
        !(std::fabs(meridian->radius - circle_->radius()) <= tolerance)) {
      return ChartLine::none;
    }
    return ChartLine::constant_u;
  }

  AngleTrig line_trig(Point2 uv) const override { return angle_trig(uv.x); }

 private:
  // The parameters of x: the angle about the axis next to the hint's, the
  // profile's parameter searched from `start` (in the hint's period).
  // Inlined on purpose: invert runs for every boundary point.
  [[gnu::always_inline]] std::optional<ChartParameter> placed(const Point3& x, const std::optional<Point2>& hint,
                                                              std::optional<double> start) {
    const Vector3 d = x - o_;
    const double z = core::dot(d, a_);
    const Vector3 radial = d - a_ * z;
    const double rho = core::magnitude(radial);
    const bool pole = rho <= kPoleRadius * size;
    double u = hint ? hint->x : 0.0;
    if (!pole) u = wrap_near(std::atan2(core::dot(radial, e2_), core::dot(radial, e1_)), kTwoPi, u);
    std::optional<CurveProfile::KeptPoint> kept;
    std::optional<CurveProfile::KeptPoint> known;
    if (searched_ && last_meridian_) known = CurveProfile::KeptPoint{last_meridian_->first, last_meridian_->second};
    const auto v = line_       ? line_->invert(rho, z, std::nullopt)
                   : searched_ ? searched_->invert_keeping(rho, z, start, &kept, known ? &*known : nullptr)
                               : profile_->invert(rho, z, start);
    if (!v || !std::isfinite(*v)) return std::nullopt;
    if (kept) last_meridian_.emplace(kept->s, kept->point);
    const ProfilePoint p = meridian(*v);
    if (!hypot_within(p.rho - rho, p.z - z, kOnSurface * size)) return std::nullopt;
    return ChartParameter{{u, *v}, pole};
  }

  // The meridian's point at v: a straight one's without the virtual call,
  // any other's the last one kept (a boundary point asks for it where it is
  // placed and again for its rate).
  ProfilePoint meridian(double v) {
    if (line_) return line_->at(v);
    const std::uint64_t vb = std::bit_cast<std::uint64_t>(v);
    if (!last_meridian_ || last_meridian_->first != vb) {
      if (circle_) {
        last_meridian_.emplace(vb, circle_->at_keeping(v, meridian_sin_, meridian_cos_));
      } else {
        last_meridian_.emplace(vb, profile_->at(v));
      }
    }
    return last_meridian_->second;
  }

  // The sine and cosine of the angle, each as std::sin and std::cos give it.
  static AngleTrig angle_trig(double u) { return {std::sin(u), std::cos(u), true}; }

  // angle_trig(u), kept for the last u: the nodes of a meridian (a ball's
  // seam, a torus's tube circle) share their angle.
  AngleTrig kept_angle_trig(double u) {
    const std::uint64_t ub = std::bit_cast<std::uint64_t>(u);
    if (!last_angle_ || last_angle_->first != ub) last_angle_.emplace(ub, angle_trig(u));
    return last_angle_->second;
  }

  double rate(double v, const AngleTrig& trig, const Vector3& tangent) {
    const Vector3 radial = e1_ * trig.cos + e2_ * trig.sin;
    const double drho = core::dot(radial, tangent);
    const double dz = core::dot(a_, tangent);
    if (line_) return line_->rate(v, {}, drho, dz);
    const ProfilePoint p = meridian(v);
    // A circle's rate takes the sine and cosine its point at v was formed
    // with (meridian keeps them beside the point).
    if (circle_) return circle_->rate_of(meridian_sin_, meridian_cos_, drho, dz);
    return profile_->rate(v, p, drho, dz);
  }

  // On a meridian the integrands are trigonometric polynomials in u of
  // degree two at most; their integrals from u = 0 follow in closed form.
  // `kept`: the meridian's point at v where the caller has it.
  SurfaceIntegrals inner_of(double u, double v, const Point3& r, const AngleTrig& trig,
                            const std::optional<ProfilePoint>& kept) {
    const double s = trig.sin;
    const double c = trig.cos;
    const Basis b{u, s, 1.0 - c, 0.5 * u + 0.5 * s * c, 0.5 * u - 0.5 * s * c, 0.5 * s * s};
    return combine(v, r, b, kept);
  }

  // The integrals of 1, cos, sin, cos^2, sin^2 and sin cos over u.
  struct Basis {
    double one, c, s, cc, ss, cs;
  };

  // With q = o - r and the meridian point (rho, z), the volume integrand is
  // A0 + A1 cos u + B1 sin u, the area integrand |rho| |(rho', z')|, and the
  // moment integrand 3/4 of the volume one times W0 + W1 cos u + W2 sin u.
  SurfaceIntegrals combine(double v, const Point3& r, const Basis& b, const std::optional<ProfilePoint>& kept = {}) {
    const MeridianTerms& t = terms(v, r, kept);
    SurfaceIntegrals out;
    out.volume = t.a0 * b.one + t.a1 * b.c + t.b1 * b.s;
    out.area = t.area * b.one;
    out.moment = (t.w0 * (t.a0 * b.one) + t.c1 * b.c + t.c2 * b.s + t.w1 * (t.a1 * b.cc) + t.w2 * (t.b1 * b.ss) +
                  t.c3 * b.cs) *
                 0.75;
    return out;
  }

  // The factors of combine that depend on v and the reference alone, not
  // on the angle. A boundary along a circle of constant v (a cylinder's
  // rim) asks for them node after node about one reference, so the last
  // ones are kept; they are formed by the same expressions either way.
  struct MeridianTerms {
    std::uint64_t v = 0;
    std::array<std::uint64_t, 3> r{};
    bool known = false;
    double a0 = 0.0;
    double a1 = 0.0;
    double b1 = 0.0;
    double area = 0.0;
    Vector3 w0;
    Vector3 w1;
    Vector3 w2;
    Vector3 c1;
    Vector3 c2;
    Vector3 c3;
  };

  const MeridianTerms& terms(double v, const Point3& r, const std::optional<ProfilePoint>& kept) {
    const std::uint64_t vb = std::bit_cast<std::uint64_t>(v);
    const std::array<std::uint64_t, 3> rb{std::bit_cast<std::uint64_t>(r.x), std::bit_cast<std::uint64_t>(r.y),
                                          std::bit_cast<std::uint64_t>(r.z)};
    MeridianTerms& t = terms_;
    if (t.known && t.v == vb && t.r == rb) return t;
    const ProfilePoint p = kept ? *kept : meridian(v);
    const Vector3 q = o_ - r;
    const double q1 = core::dot(q, e1_);
    const double q2 = core::dot(q, e2_);
    const double q3 = core::dot(q, a_);
    if (circle_) {
      // The circle's centre and its top and bottom over the reference along
      // the axis, each from the origin's height before the reference's is
      // taken off (the origin may lie far off, the reference near the face).
      const double centre = origin_height_ + circle_->centre_height();
      const double ra = core::dot(core::to_vector(r), a_);
      const double top = (centre + circle_->radius()) - ra;
      const double bottom = (circle_->radius() - centre) + ra;
      t.a0 = p.rho * circle_->radius() * circle_->volume_factor(p, q3 + circle_->centre_height(), top, bottom) / 3.0;
    } else {
      t.a0 = p.rho * (p.dz * p.rho - p.drho * (q3 + p.z)) / 3.0;
    }
    t.a1 = p.rho * p.dz * q1 / 3.0;
    t.b1 = p.rho * p.dz * q2 / 3.0;
    t.area = std::fabs(p.rho) * (line_ ? line_->speed() : std::hypot(p.drho, p.dz));
    t.w0 = q + a_ * p.z;
    t.w1 = e1_ * p.rho;
    t.w2 = e2_ * p.rho;
    t.c1 = t.w1 * t.a0 + t.w0 * t.a1;
    t.c2 = t.w2 * t.a0 + t.w0 * t.b1;
    t.c3 = t.w2 * t.a1 + t.w1 * t.b1;
    t.v = vb;
    t.r = rb;
    t.known = true;
    return t;
  }

  Point3 o_;
  Vector3 a_;
  Vector3 e1_;
  Vector3 e2_;
  std::shared_ptr<const Profile> profile_;
  // The profile when it is straight (a cylinder's, a cone's, a ring's), or
  // null: the hot calls then go to it directly.
  const LineProfile* line_;
  // The profile when it is a circle (a sphere's, a torus's), or null, and
  // the height of the origin along the axis.
  const CircleProfile* circle_;
  double origin_height_;
  // The profile when it is searched by Newton's method (neither straight
  // nor circular), or null, and whether it is the surface's first
  // parameter.
  const CurveProfile* searched_;
  bool profile_first_;
  // The bits of the last v met on a meridian that is not straight, and its
  // point there.
  std::optional<std::pair<std::uint64_t, ProfilePoint>> last_meridian_;
  // On a circle, the sine and cosine of last_meridian_'s parameter.
  double meridian_sin_ = 0.0;
  double meridian_cos_ = 0.0;
  // The bits of the last angle v_rate met and its sine and cosine.
  std::optional<std::pair<std::uint64_t, AngleTrig>> last_angle_;
  MeridianTerms terms_;
};

// ---- Extrusions ------------------------------------------------------------------------

// X = C(v) + u d: u along the straight direction, v along the curve.
class ExtrusionChart final : public IntegrationChart {
 public:
  std::unique_ptr<IntegrationChart> clone() const override { return std::make_unique<ExtrusionChart>(*this); }
  ExtrusionChart(geometry::NurbsCurve curve, Vector3 d) : curve_(std::move(curve)), d_(d) {
    const auto [t0, t1] = geometry::nurbs_curve_parameter_range(curve_);
    v_low = t0;
    v_high = t1;
    knots_ = inner_knots(curve_.knot_vec, t0, t1);
    u_scale = 1.0;
    v_scale = t1 - t0;
    if (core::distance(geometry::nurbs_curve_front(curve_), geometry::nurbs_curve_back(curve_)) <=
        kExact * std::max(1.0, core::magnitude(d_))) {
      v_period = t1 - t0;
    }
  }

  ChartSample sample(double u, double v) override {
    const double t = wrapped(v);
    const auto [point, der] = geometry::curve_point_and_der_of(curve_, t);
    return {point + d_ * u, d_, der};
  }

  std::optional<ChartParameter> invert(const Point3& p, const std::optional<Point2>& hint) override {
    const double dd = core::dot(d_, d_);
    const auto across = [&](const Vector3& w) { return w - d_ * (core::dot(w, d_) / dd); };
    double t = hint ? hint->y : start(p, across);
    NewtonSettling settling;
    for (int step = 0; step < kNewtonSteps; ++step) {
      const double tw = wrapped(t);
      // Point and tangent from one basis evaluation, each the same bits as
      // its own evaluation.
      const auto [point, der] = geometry::curve_point_and_der_of(curve_, tw);
      const Vector3 e = across(point - p);
      const Vector3 c1 = across(der);
      const double g = core::dot(c1, c1);
      if (!(g > 0.0)) return std::nullopt;
      double next = t - core::dot(e, c1) / g;
      if (v_period == 0.0) next = std::clamp(next, v_low, v_high);
      const bool settled = settling.settled({{next - t, v_high - v_low}});
      t = next;
      if (settled) break;
    }
    if (v_period > 0.0 && hint) t = wrap_near(t, v_period, hint->y);
    const Point3 c = geometry::nurbs_curve_subs(curve_, wrapped(t));
    const double u = core::dot(p - c, d_) / dd;
    if (!(core::distance(c + d_ * u, p) <= kOnSurface * size)) return std::nullopt;
    return ChartParameter{{u, t}, false};
  }

  double v_rate(Point2 uv, const Vector3& tangent, AngleTrig&) override {
    const Vector3 c1 = geometry::curve_point_and_der_of(curve_, wrapped(uv.y)).second;
    const Vector3 n = core::cross(c1, d_);
    return core::dot(core::cross(tangent, d_), n) / core::dot(n, n);
  }

  // The volume and area integrands do not change along d and the moment's
  // grows linearly: their integrals from u = 0 are polynomials in u.
  SurfaceIntegrals inner(double u, double v, const Point3& r, const AngleTrig&) override {
    const double t = wrapped(v);
    const auto [point, der] = geometry::curve_point_and_der_of(curve_, t);
    const Vector3 c = point - r;
    const Vector3 j = core::cross(d_, der);
    const double g = core::dot(c, j);
    SurfaceIntegrals s;
    s.volume = g * u / 3.0;
    s.area = core::magnitude(j) * u;
    s.moment = (c * u + d_ * (0.5 * u * u)) * (0.25 * g);
    return s;
  }

  std::vector<double> v_breaks(double a, double b) const override { return inner_knots(knots_, a, b); }

 private:
  double wrapped(double v) const { return wrap_into(v, v_period, v_low, v_high); }

  template <class Across>
  double start(const Point3& p, const Across& across) const {
    return nearest_sample(v_low, v_high, knots_.size(), [&](double t) {
      return core::magnitude2(across(geometry::nurbs_curve_subs(curve_, t) - p));
    });
  }

  geometry::NurbsCurve curve_;
  Vector3 d_;
  std::vector<double> knots_;
};

// ---- Other splines -----------------------------------------------------------------------

// A NURBS surface in its own parameters, u and v exchanged when its pole
// lines run along u = constant; integrated along u by Gauss-Legendre
// quadrature over its knot spans.
class SplineChart final : public IntegrationChart {
 public:
  std::unique_ptr<IntegrationChart> clone() const override { return std::make_unique<SplineChart>(*this); }
  SplineChart(geometry::NurbsSurface s, bool swapped, bool rational) : s_(std::move(s)), swapped_(swapped) {
    const auto [ur, vr] = geometry::bspline_surface_parameter_range(s_);
    range_u_ = swapped_ ? vr : ur;
    range_v_ = swapped_ ? ur : vr;
    const auto& [ku, kv] = s_.knot_vecs;
    knots_u_ = swapped_ ? inner_knots(kv, range_u_.first, range_u_.second)
                        : inner_knots(ku, range_u_.first, range_u_.second);
    knots_v_ = swapped_ ? inner_knots(ku, range_v_.first, range_v_.second)
                        : inner_knots(kv, range_v_.first, range_v_.second);
    const auto [pu, pv] = geometry::bspline_surface_degrees(s_);
    points_ = 2 * (swapped_ ? pv : pu) + kSplineExtraPoints + (rational ? kRationalExtraPoints : 0);
    degree_along_ = swapped_ ? pv : pu;
    degree_across_ = swapped_ ? pu : pv;
    // Exact comparison, as the surface evaluator's: a direction without a
    // range is left to it.
    rows_ = ku.front() != ku.back() && kv.front() != kv.back();
    v_low = range_v_.first;
    v_high = range_v_.second;
    u_scale = range_u_.second - range_u_.first;
    v_scale = v_high - v_low;
  }

  ChartSample sample(double u, double v) override {
    // The last sample is kept: an inversion ends on the sample the
    // boundary's rate is read from next.
    const std::uint64_t ub = std::bit_cast<std::uint64_t>(u);
    const std::uint64_t vb = std::bit_cast<std::uint64_t>(v);
    if (last_sample_ && last_sample_->u == ub && last_sample_->v == vb) return last_sample_->sample;
    const double a = wrap(u, u_period, range_u_);
    const double b = wrap(v, v_period, range_v_);
    const geometry::RationalFirstDerivatives d =
        swapped_ ? geometry::nurbs_surface_first_ders(s_, b, a) : geometry::nurbs_surface_first_ders(s_, a, b);
    const ChartSample out = swapped_ ? ChartSample{d.point, d.vder, d.uder} : ChartSample{d.point, d.uder, d.vder};
    last_sample_ = KeptSample{ub, vb, out};
    return out;
  }

  std::optional<ChartParameter> invert(const Point3& p, const std::optional<Point2>& hint) override {
    return search(p, hint ? *hint : start(p), hint);
  }

  std::optional<ChartParameter> invert_near(const Point3& p, const std::optional<Point2>& hint,
                                            std::pair<double, double> surface_uv,
                                            const geometry::SurfaceFirstDerivatives* known) override {
    Point2 x = swapped_ ? Point2{surface_uv.second, surface_uv.first} : Point2{surface_uv.first, surface_uv.second};
    if (!std::isfinite(x.x) || !std::isfinite(x.y)) return invert(p, hint);
    // In the period of the hint's, where the search would run from it.
    if (hint) {
      x.x = wrap_near(x.x, u_period, hint->x);
      x.y = wrap_near(x.y, v_period, hint->y);
    }
    if (known && keep_known_sample(x, surface_uv, *known) &&
        core::distance(known->point, p) <= kKnownPointShare * size) {
      return answer_at(x);
    }
    return search(p, x, hint);
  }

  // Keeps the surface's partials at surface_uv as the sample at x where x
  // comes back to exactly those parameters (sample's own evaluation there
  // gives the same bits): the search's first sample, or the answer itself.
  // False, keeping nothing, where x does not come back to them.
  bool keep_known_sample(Point2 x, std::pair<double, double> surface_uv, const geometry::SurfaceFirstDerivatives& d) {
    const double a = wrap(x.x, u_period, range_u_);
    const double b = wrap(x.y, v_period, range_v_);
    const double su = swapped_ ? b : a;
    const double sv = swapped_ ? a : b;
    if (std::bit_cast<std::uint64_t>(su) != std::bit_cast<std::uint64_t>(surface_uv.first) ||
        std::bit_cast<std::uint64_t>(sv) != std::bit_cast<std::uint64_t>(surface_uv.second)) {
      return false;
    }
    const ChartSample out = swapped_ ? ChartSample{d.point, d.sv, d.su} : ChartSample{d.point, d.su, d.sv};
    last_sample_ = KeptSample{std::bit_cast<std::uint64_t>(x.x), std::bit_cast<std::uint64_t>(x.y), out};
    return true;
  }

  // The parameters x of a point on the surface, with whether they lie on a
  // pole line.
  ChartParameter answer_at(Point2 x) const {
    const bool pole = (low_pole && std::fabs(x.y - *low_pole) <= kExact * (v_high - v_low)) ||
                      (high_pole && std::fabs(x.y - *high_pole) <= kExact * (v_high - v_low));
    return ChartParameter{x, pole};
  }

  // The Newton search for p from x; a periodic coordinate is moved next to
  // the hint's.
  std::optional<ChartParameter> search(const Point3& p, Point2 x, const std::optional<Point2>& hint) {
    const auto reached = newton(p, x);
    if (!reached) return std::nullopt;
    x = *reached;
    // Across a side where the net stands still (its first two rows
    // coincide, or nearly) the distance to a point off that side's curve
    // does not change to first order: a search that reaches the side stays
    // there, short of a point just inside. Where it stopped on a side of
    // the range off the point, it is tried once more from just inside, and
    // the nearer answer kept: a point beyond the side is found on it again.
    if (const double off = core::distance(sample(x.x, x.y).point, p); off > kExact * size) {
      if (const auto inside = nudged_inside(x)) {
        const auto again = newton(p, *inside);
        if (again && core::distance(sample(again->x, again->y).point, p) < off) x = *again;
      }
    }
    if (hint) {
      x.x = wrap_near(x.x, u_period, hint->x);
      x.y = wrap_near(x.y, v_period, hint->y);
    }
    const ChartSample d = sample(x.x, x.y);
    if (!(core::distance(d.point, p) <= kOnSurface * size)) return std::nullopt;
    return answer_at(x);
  }

  // x moved kRestNudge of the range inside along each direction that does
  // not repeat where it lies on an end of it; none when it lies on no end.
  std::optional<Point2> nudged_inside(Point2 x) const {
    bool moved = false;
    const auto inside = [&](double& t, double period, std::pair<double, double> range) {
      if (period > 0.0) return;
      const double h = kRestNudge * (range.second - range.first);
      if (t <= range.first) {
        t = range.first + h;
        moved = true;
      } else if (t >= range.second) {
        t = range.second - h;
        moved = true;
      }
    };
    inside(x.x, u_period, range_u_);
    inside(x.y, v_period, range_v_);
    if (!moved) return std::nullopt;
    return x;
  }

  // Newton's steps towards p from x, as far as they settle; none where
  // both partials vanish at x and again just inside it.
  std::optional<Point2> newton(const Point3& p, Point2 x) {
    // A start past a side that does not repeat (a hint or a surface
    // parameter outside the range) is brought onto that side, where it
    // evaluates, as every step is: a step from outside took the side's
    // partials from where they were not, and a first step taken back by
    // halves went on from between the start and the range. Every iterate,
    // and every halving between two of them, then stays in the range.
    if (u_period == 0.0) x.x = std::clamp(x.x, range_u_.first, range_u_.second);
    if (v_period == 0.0) x.y = std::clamp(x.y, range_v_.first, range_v_.second);
    NewtonSettling settling;
    bool nudged = false;
    // Where the step before left the point: a step that lands more than
    // kOvershoot times as far from p is halved (see below).
    double last_distance = std::numeric_limits<double>::infinity();
    Point2 last_x = x;
    Point2 last_step{0.0, 0.0};
    for (int step = 0; step < kNewtonSteps; ++step) {
      const ChartSample d = sample(x.x, x.y);
      const Vector3 r = d.point - p;
      // Along a side where one partial all but vanishes (a net whose first
      // two rows nearly coincide: a profile that starts at rest, turned) the
      // other partial's tiny share of the distance asks for a step across
      // the whole range, where the surface is nowhere near its tangent
      // plane: the point then lands a whole face away and the search is
      // lost. Such a step is taken back by halves until it lands within
      // kOvershoot times the distance it started at. A search that
      // converges shrinks the distance at every step, so it never halves.
      const double distance = core::magnitude(r);
      if (distance > kOvershoot * last_distance && last_distance > kExact * size) {
        last_step = {0.5 * last_step.x, 0.5 * last_step.y};
        x = {last_x.x + last_step.x, last_x.y + last_step.y};
        continue;
      }
      last_distance = distance;
      last_x = x;
      const double a11 = core::dot(d.du, d.du);
      const double a12 = core::dot(d.du, d.dv);
      const double a22 = core::dot(d.dv, d.dv);
      const double gu = core::dot(d.du, r);
      const double gv = core::dot(d.dv, r);
      const double det = a11 * a22 - a12 * a12;
      double du = 0.0;
      double dv = 0.0;
      // On a pole line the u partial vanishes: step in v alone there. Its
      // length is rounding there, not zero (a rational net's collapsed row
      // gives |S_u| some 1e-15 of |S_v|), and a determinant measured against
      // the partials' own lengths takes it for a full step: u was sent a
      // trillion off and the point was then found only to the units in the
      // last place of so large a u (a cone's node near its apex placed 1e-5
      // along its circle, 5.6e-9 of the cone's volume). The u partial counts
      // as gone within the chart's own pole share of the v partial.
      // The same holds the other way round along a side where the v
      // partial vanishes (a net whose first two rows coincide): step in u
      // alone there.
      const bool u_vanishes = !(a11 > kExact * kExact * a22);
      const bool v_vanishes = !(a22 > kExact * kExact * a11);
      if (!u_vanishes && !v_vanishes && det > kExact * a11 * a22 && det > 0.0) {
        du = -(a22 * gu - a12 * gv) / det;
        dv = -(a11 * gv - a12 * gu) / det;
      } else if (!v_vanishes && a22 > 0.0) {
        dv = -gv / a22;
      } else if (a11 > 0.0) {
        du = -gu / a11;
      } else {
        // Both partials vanish (a corner where a pole line meets a side
        // along which the net rests): no step is defined there. The point
        // itself, when it is there; else the search goes on once from just
        // inside the corner, from where its steps run to the answer, as a
        // meridian's does from where it stands still.
        if (distance <= kExact * size) return x;
        const auto inside = nudged ? std::nullopt : nudged_inside(x);
        if (!inside) return std::nullopt;
        nudged = true;
        x = *inside;
        last_distance = std::numeric_limits<double>::infinity();
        continue;
      }
      Point2 next{x.x + du, x.y + dv};
      if (u_period == 0.0) next.x = std::clamp(next.x, range_u_.first, range_u_.second);
      if (v_period == 0.0) next.y = std::clamp(next.y, range_v_.first, range_v_.second);
      last_step = {next.x - x.x, next.y - x.y};
      const bool settled = settling.settled(
          {{next.x - x.x, range_u_.second - range_u_.first}, {next.y - x.y, range_v_.second - range_v_.first}});
      x = next;
      if (settled) break;
    }
    return x;
  }

  SurfaceIntegrals inner(double u, double v, const Point3& r, const AngleTrig&) override {
    const double lo = range_u_.first;
    double whole = 0.0;
    if (u_period > 0.0) {
      whole = std::floor((u - lo) / u_period);
      u -= whole * u_period;
    } else {
      u = std::clamp(u, lo, range_u_.second);
    }
    // The sums along the row at v about r kept piece by piece: a boundary
    // along a line of constant v asks at node after node, and past whole
    // periods the sum up to u and the period's share the pieces below u.
    const double hi = range_u_.second;
    if (lo <= u && u <= hi && std::is_sorted(knots_u_.begin(), knots_u_.end())) {
      PieceSums& sums = kept_sums(v, r);
      const auto part_and_periods = [&](const auto& f) {
        const SurfaceIntegrals part = sums.to(u, f);
        return whole != 0.0 ? part + sums.through(f) * whole : part;
      };
      if (!rows_) return part_and_periods([&](double x) { return integrands(sample(x, v), r); });
      const Row& row = row_at(v);
      return part_and_periods([&](double x) { return integrands(along(row, x), r); });
    }
    if (!rows_) {
      SurfaceIntegrals part =
          integrate_pieces(lo, u, knots_u_, points_, [&](double x) { return integrands(sample(x, v), r); });
      if (whole != 0.0) part = part + period(v, r) * whole;
      return part;
    }
    const Row& row = row_at(v);
    SurfaceIntegrals part =
        integrate_pieces(lo, u, knots_u_, points_, [&](double x) { return integrands(along(row, x), r); });
    if (whole != 0.0) part = part + period_of(row, r) * whole;
    return part;
  }

  SurfaceIntegrals period(double v, const Point3& r) override {
    if (!rows_) {
      return integrate_pieces(range_u_.first, range_u_.second, knots_u_, points_,
                              [&](double x) { return integrands(sample(x, v), r); });
    }
    return period_of(row_at(v), r);
  }

  std::vector<double> v_breaks(double a, double b) const override {
    std::vector<double> out;
    const double p = v_period;
    const double first = p > 0.0 ? std::floor((a - range_v_.first) / p) : 0.0;
    const double last = p > 0.0 ? std::floor((b - range_v_.first) / p) : 0.0;
    for (double k = first; k <= last; k += 1.0) {
      for (const double x : knots_v_) out.push_back(x + k * p);
      if (p > 0.0) out.push_back(range_v_.first + k * p);
    }
    std::sort(out.begin(), out.end());
    return inner_knots(out, a, b);
  }

  std::pair<double, double> range_u_;
  std::pair<double, double> range_v_;

 private:
  static double wrap(double x, double period, std::pair<double, double> range) {
    return wrap_into(x, period, range.first, range.second);
  }

  // The curve of constant chart v as a homogeneous control polygon along
  // chart u, with the polygon of its v derivative: the integrals along u
  // then cost one basis along u a sample instead of a surface evaluation.
  struct Row {
    std::vector<core::Vector4> point;
    std::vector<core::Vector4> across;
  };

  // The piece sums along u at v about r (inner), the last ones kept.
  PieceSums& kept_sums(double v, const Point3& r) {
    const std::array<std::uint64_t, 4> key{std::bit_cast<std::uint64_t>(v), std::bit_cast<std::uint64_t>(r.x),
                                           std::bit_cast<std::uint64_t>(r.y), std::bit_cast<std::uint64_t>(r.z)};
    if (!kept_sums_ || kept_sums_->first != key) {
      kept_sums_.emplace(key, PieceSums(range_u_.first, range_u_.second, knots_u_, points_));
    }
    return kept_sums_->second;
  }

  // The row at v, built into the chart's one row buffer (a loop's walk asks
  // for a row at every boundary node): valid until the next row. The row
  // last built is not built again.
  const Row& row_at(double v) {
    const std::uint64_t vb = std::bit_cast<std::uint64_t>(v);
    if (row_v_ == vb) return row_;
    row_v_.reset();
    const double b = wrap(v, v_period, range_v_);
    const geometry::KnotVec& knots = swapped_ ? s_.knot_vecs.first : s_.knot_vecs.second;
    geometry::BasisRows basis(degree_across_, 2);
    const geometry::BasisRun run =
        geometry::bspline_basis_rows_or_panic(knots, degree_across_, 0, 1, b, basis.span(), basis.stride());
    const auto& net = s_.control_points;
    const std::size_t n = swapped_ ? net.at(0).size() : net.size();
    // The net's rows are all of one length (integration_chart checks it):
    // the run is checked once against the net, not at every point.
    if (run.start + run.size > (swapped_ ? net.size() : net.at(0).size())) {
      throw core::KernelFault("integration chart: basis run outside the net");
    }
    const double* const values = basis.row(0);
    const double* const slopes = basis.row(1);
    Row& row = row_;
    row.point.resize(n);
    row.across.resize(n);
    // Each sum from zero in the order of the run, as when it was kept in
    // the row itself; in two-lane sums (the same bits), the slopes only
    // where the run has them.
    const bool slopes_known = run.orders > 1;
    for (std::size_t k = 0; k < n; ++k) {
      geometry::LaneSum<core::Vector4> point;
      geometry::LaneSum<core::Vector4> across;
      for (std::size_t j = 0; j < run.size; ++j) {
        const core::Vector4& h = swapped_ ? net[run.start + j][k] : net[k][run.start + j];
        point.add_scaled(values[j], h);
        if (slopes_known) across.add_scaled(slopes[j], h);
      }
      row.point[k] = point.value();
      row.across[k] = across.value();
    }
    row_v_ = vb;
    return row;
  }

  ChartSample along(const Row& row, double u) const {
    const double a = wrap(u, u_period, range_u_);
    const geometry::KnotVec& knots = swapped_ ? s_.knot_vecs.second : s_.knot_vecs.first;
    geometry::BasisRows basis(degree_along_, 2);
    const geometry::BasisRun run =
        geometry::bspline_basis_rows_or_panic(knots, degree_along_, 0, 1, a, basis.span(), basis.stride());
    if (run.start + run.size > row.point.size()) throw core::KernelFault("integration chart: basis run outside the row");
    const double* const values = basis.row(0);
    const double* const slopes = basis.row(1);
    const core::Vector4* const point = row.point.data() + run.start;
    const core::Vector4* const across = row.across.data() + run.start;
    // Each sum from zero in the order of the run, in two-lane sums (the
    // same bits); the slopes only where the run has them.
    geometry::LaneSum<core::Vector4> sum_h;
    geometry::LaneSum<core::Vector4> sum_hu;
    geometry::LaneSum<core::Vector4> sum_hv;
    if (run.orders > 1) {
      for (std::size_t j = 0; j < run.size; ++j) {
        sum_h.add_scaled(values[j], point[j]);
        sum_hu.add_scaled(slopes[j], point[j]);
        sum_hv.add_scaled(values[j], across[j]);
      }
    } else {
      for (std::size_t j = 0; j < run.size; ++j) {
        sum_h.add_scaled(values[j], point[j]);
        sum_hv.add_scaled(values[j], across[j]);
      }
    }
    const core::Vector4 h = sum_h.value();
    const core::Vector4 hu = sum_hu.value();
    const core::Vector4 hv = sum_hv.value();
    const Point3 x{h.x / h.w, h.y / h.w, h.z / h.w};
    const auto derivative = [&](const core::Vector4& d) {
      return Vector3{(d.x - x.x * d.w) / h.w, (d.y - x.y * d.w) / h.w, (d.z - x.z * d.w) / h.w};
    };
    return ChartSample{x, derivative(hu), derivative(hv)};
  }

  SurfaceIntegrals period_of(const Row& row, const Point3& r) const {
    return integrate_pieces(range_u_.first, range_u_.second, knots_u_, points_,
                            [&](double x) { return integrands(along(row, x), r); });
  }

  Point2 start(const Point3& p) const {
    const std::size_t nu = std::max<std::size_t>(kStartSamplesPerSpan * (knots_u_.size() + 1), 16);
    const std::size_t nv = std::max<std::size_t>(kStartSamplesPerSpan * (knots_v_.size() + 1), 16);
    std::vector<double> us(nu + 1);
    std::vector<double> vs(nv + 1);
    for (std::size_t i = 0; i <= nu; ++i) {
      us[i] = range_u_.first + (range_u_.second - range_u_.first) * static_cast<double>(i) / static_cast<double>(nu);
    }
    for (std::size_t j = 0; j <= nv; ++j) {
      vs[j] = range_v_.first + (range_v_.second - range_v_.first) * static_cast<double>(j) / static_cast<double>(nv);
    }
    // With a range in both directions the samples are the window sums of
    // each column's and each row's basis, found once: the point
    // nurbs_surface_subs forms at each sample, bit for bit.
    std::optional<SampleBases> along;
    std::optional<SampleBases> across;
    if (rows_) {
      const auto& [ku, kv] = s_.knot_vecs;
      along.emplace(swapped_ ? kv : ku, degree_along_, us);
      across.emplace(swapped_ ? ku : kv, degree_across_, vs);
    }
    Point2 best{range_u_.first, range_v_.first};
    double best_d = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i <= nu; ++i) {
      const double u = us[i];
      for (std::size_t j = 0; j <= nv; ++j) {
        const double v = vs[j];
        Point3 q;
        if (rows_) {
          const core::Vector4 h = swapped_ ? geometry::detail::surface_window_sum(s_, across->run[j], across->row(j),
                                                                                  along->run[i], along->row(i))
                                           : geometry::detail::surface_window_sum(s_, along->run[i], along->row(i),
                                                                                  across->run[j], across->row(j));
          q = Point3{h.x / h.w, h.y / h.w, h.z / h.w};
        } else {
          q = swapped_ ? geometry::nurbs_surface_subs(s_, v, u) : geometry::nurbs_surface_subs(s_, u, v);
        }
        const double d = core::distance2(q, p);
        if (d < best_d) {
          best_d = d;
          best = {u, v};
        }
      }
    }
    return best;
  }

  // The degree-p basis values at each of the parameters, one row apiece.
  struct SampleBases {
    SampleBases(const geometry::KnotVec& knots, std::size_t p, const std::vector<double>& ts)
        : stride(p + 2), values(ts.size() * (p + 2)), run(ts.size()) {
      for (std::size_t i = 0; i < ts.size(); ++i) {
        run[i] = geometry::bspline_basis_rows_or_panic(knots, p, 0, 0, ts[i],
                                                       std::span<double>(values).subspan(i * stride, stride), stride);
        if (run[i].orders == 0) run[i].size = 0;
      }
    }
    [[nodiscard]] const double* row(std::size_t i) const { return values.data() + i * stride; }
    std::size_t stride;
    std::vector<double> values;
    std::vector<geometry::BasisRun> run;
  };

  struct KeptSample {
    std::uint64_t u;
    std::uint64_t v;
    ChartSample sample;
  };

  geometry::NurbsSurface s_;
  std::optional<KeptSample> last_sample_;
  Row row_;
  // The v that row_ was built for, if any.
  std::optional<std::uint64_t> row_v_;
  std::optional<std::pair<std::array<std::uint64_t, 4>, PieceSums>> kept_sums_;
  bool swapped_;
  std::vector<double> knots_u_;
  std::vector<double> knots_v_;
  std::size_t points_ = 8;
  std::size_t degree_along_ = 0;
  std::size_t degree_across_ = 0;
  bool rows_ = false;
};

// ---- Recognition ---------------------------------------------------------------------------

Point3 euclidean(const core::Vector4& h) { return {h.x / h.w, h.y / h.w, h.z / h.w}; }

double net_size(const geometry::NurbsSurface& s) {
  double size = 0.0;
  const Point3 o = euclidean(s.control_points.at(0).at(0));
  for (const auto& row : s.control_points) {
    for (const auto& h : row) size = std::max(size, core::distance(euclidean(h), o));
  }
  return std::max(size, 1e-300);
}

bool rational(const geometry::NurbsSurface& s) {
  const double w = s.control_points.at(0).at(0).w;
  for (const auto& row : s.control_points) {
    for (const auto& h : row) {
      if (h.w != w) return true;
    }
  }
  return false;
}

// Whether the points surely lie on no plane within kExact of `size`, read
// in three passes instead of the pairs' search: a the point farthest from
// the first, o; b the one whose triangle with them is the largest; then the
// largest |(a - o) x (b - o) . (p - o)|. Points within e of a plane differ
// across it by 2e at most, and a triple product of three such differences
// keeps only its terms with one part across the plane (two such parts are
// parallel), so it is within 2e (|A||B| + |B||C| + |C||A|) <= 6e r^2, r the
// farthest reach from o. A product beyond twice that proves the net curved;
// below it the pairs decide as before, so a flat net's chart keeps its bits.
bool surely_not_flat(const std::vector<Point3>& points, double size) {
  const Point3 o = points[0];
  std::size_t a = 0;
  double reach2 = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    const double d = core::magnitude2(points[i] - o);
    if (d > reach2) {
      reach2 = d;
      a = i;
    }
  }
  if (a == 0) return false;
  const Vector3 oa = points[a] - o;
  Vector3 n{};
  double widest = 0.0;
  for (const Point3& p : points) {
    const Vector3 m = core::cross(oa, p - o);
    const double l = core::magnitude2(m);
    if (l > widest) {
      widest = l;
      n = m;
    }
  }
  if (!(widest > 0.0)) return false;
  const double bound = 12.0 * kExact * size * reach2;
  for (const Point3& p : points) {
    if (std::fabs(core::dot(p - o, n)) > bound) return true;
  }
  return false;
}

// The plane of a net whose every control point lies on it within kExact of
// the net's size; its (e1, e2) turned along the surface's S_u x S_v.
std::unique_ptr<IntegrationChart> flat_chart(const geometry::NurbsSurface& s, double size) {
  std::vector<Point3> points;
  for (const auto& row : s.control_points) {
    for (const auto& h : row) points.push_back(euclidean(h));
  }
  const Point3 o = points[0];
  if (surely_not_flat(points, size)) return nullptr;
  Vector3 best_normal{};
  double best = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) {
    for (std::size_t j = i + 1; j < points.size(); ++j) {
      const Vector3 n = core::cross(points[i] - o, points[j] - o);
      const double l = core::magnitude2(n);
      if (l > best) {
        best = l;
        best_normal = n;
      }
    }
  }
  if (!(best > 0.0)) return nullptr;
  const Vector3 n = core::normalize(best_normal);
  for (const Point3& p : points) {
    if (!(std::fabs(core::dot(p - o, n)) <= kExact * size)) return nullptr;
  }
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(s);
  const auto d = geometry::nurbs_surface_first_ders(s, 0.5 * (ur.first + ur.second), 0.5 * (vr.first + vr.second));
  const double side = core::dot(core::cross(d.uder, d.vder), n);
  if (side == 0.0) return nullptr;
  const Vector3 nn = side > 0.0 ? n : -n;
  const Vector3 e1 = core::normalize(std::fabs(nn.x) < 0.9 ? core::cross(Vector3::unit_x(), nn)
                                                           : core::cross(Vector3::unit_y(), nn));
  auto chart = std::make_unique<PlaneChart>(o, e1, core::cross(nn, e1));
  chart->size = size;
  chart->u_scale = size;
  chart->v_scale = size;
  return chart;
}

Vector3 any_perpendicular(const Vector3& a);

// The profile of a straight extrusion by `along` when it is a circle (or an
// arc of one) in a plane across `along`: a circular cylinder, charted as a
// surface of revolution, whose inversion and integrals along the angle are
// closed forms instead of Newton searches and quadrature along the curve.
// The circle is taken from three samples and checked at a few samples per
// knot span (each within kExact of the net's size of the circle and its
// plane); none when it is not one.
std::unique_ptr<IntegrationChart> circular_extrusion_chart(const geometry::NurbsCurve& curve, const Vector3& along,
                                                           double size) {
  const double length = core::magnitude(along);
  if (!(length > 0.0) || !std::isfinite(length)) return nullptr;
  const Vector3 a = along / length;
  const auto circle = geometry::nurbs_curve_circle(curve, a, kExact * size);
  if (!circle) return nullptr;
  auto chart = std::make_unique<RevolutionChart>(circle->centre, a, any_perpendicular(a),
                                                 std::make_shared<const LineProfile>(circle->radius, 0.0, 0.0, length));
  chart->size = size;
  return chart;
}

// A net of two rows (or two columns) whose pairs differ by one vector and
// share their weights exactly: the straight extrusion of the first row,
// charted as a cylinder when that row is a circle across the extrusion.
std::unique_ptr<IntegrationChart> extrusion_chart(const geometry::NurbsSurface& s, double size) {
  const auto& net = s.control_points;
  const auto& [ku, kv] = s.knot_vecs;
  const auto straight = [&](std::size_t count, auto pair) -> std::optional<Vector3> {
    std::optional<Vector3> d;
    for (std::size_t i = 0; i < count; ++i) {
      const auto [a, b] = pair(i);
      if (a.w != b.w || !(a.w > 0.0)) return std::nullopt;
      const Vector3 e = (b.truncate() - a.truncate()) / a.w;
      if (!d) {
        d = e;
      } else if (!(core::magnitude(e - *d) <= kExact * size)) {
        return std::nullopt;
      }
    }
    return d;
  };
  // Along v: every row holds two points over a single linear span.
  bool along_v = kv.size() == 4 && std::all_of(net.begin(), net.end(), [](const auto& row) { return row.size() == 2; });
  if (along_v) {
    if (const auto d = straight(net.size(), [&](std::size_t i) { return std::pair{net[i][0], net[i][1]}; })) {
      geometry::NurbsCurve curve{ku, {}};
      for (const auto& row : net) curve.control_points.push_back(row[0]);
      if (auto cylinder = circular_extrusion_chart(curve, *d, size)) return cylinder;
      const double len = kv.back() - kv.front();
      auto chart = std::make_unique<ExtrusionChart>(std::move(curve), *d / len);
      chart->size = size;
      chart->u_scale = len;
      return chart;
    }
  }
  const bool along_u = ku.size() == 4 && net.size() == 2 && net[0].size() == net[1].size();
  if (along_u) {
    if (const auto d = straight(net[0].size(), [&](std::size_t j) { return std::pair{net[0][j], net[1][j]}; })) {
      if (auto cylinder = circular_extrusion_chart(geometry::NurbsCurve{kv, net[0]}, *d, size)) return cylinder;
      const double len = ku.back() - ku.front();
      auto chart = std::make_unique<ExtrusionChart>(geometry::NurbsCurve{kv, net[0]}, *d / len);
      chart->size = size;
      chart->u_scale = len;
      return chart;
    }
  }
  return nullptr;
}

bool same_points(const std::vector<core::Vector4>& a, const std::vector<core::Vector4>& b, double tol) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!(core::distance(euclidean(a[i]), euclidean(b[i])) <= tol)) return false;
  }
  return true;
}

bool collapsed(const std::vector<core::Vector4>& a, double tol) {
  for (const auto& h : a) {
    if (!(core::distance(euclidean(h), euclidean(a[0])) <= tol)) return false;
  }
  return true;
}

std::unique_ptr<IntegrationChart> spline_chart(const geometry::NurbsSurface& s, double size) {
  const auto& net = s.control_points;
  const double tol = kExact * size;
  std::vector<core::Vector4> first_col, last_col;
  for (const auto& row : net) {
    first_col.push_back(row.front());
    last_col.push_back(row.back());
  }
  // A pole line of constant u collapses a row of the net, one of constant v
  // a column.
  const bool u_poles = collapsed(net.front(), tol) || collapsed(net.back(), tol);
  const bool v_poles = collapsed(first_col, tol) || collapsed(last_col, tol);
  if (u_poles && v_poles) return nullptr;
  // The integrals run along the chart's u, the whole span of it for every
  // boundary sample: without poles to decide, u is the direction of fewer
  // knot spans (of the same degree, fewer Gauss points).
  bool swapped = u_poles;
  if (!u_poles && !v_poles) {
    const auto [ur, vr] = geometry::bspline_surface_parameter_range(s);
    const auto [pu, pv] = geometry::bspline_surface_degrees(s);
    const auto cost = [](std::size_t spans, std::size_t degree) { return (spans + 1) * (2 * degree + 1); };
    swapped = cost(inner_knots(s.knot_vecs.second, vr.first, vr.second).size(), pv) <
              cost(inner_knots(s.knot_vecs.first, ur.first, ur.second).size(), pu);
  }
  auto chart = std::make_unique<SplineChart>(s, swapped, rational(s));
  chart->size = size;
  // The surface's own parameters, swapped or not.
  chart->surface_sign = swapped ? -1 : 1;
  chart->sign_known = true;
  const auto [ur, vr] = geometry::bspline_surface_parameter_range(s);
  const bool closed_u = same_points(net.front(), net.back(), tol);
  const bool closed_v = same_points(first_col, last_col, tol);
  const double pu = ur.second - ur.first;
  const double pv = vr.second - vr.first;
  chart->u_period = swapped ? (closed_v ? pv : 0.0) : (closed_u ? pu : 0.0);
  chart->v_period = swapped ? (closed_u ? pu : 0.0) : (closed_v ? pv : 0.0);
  const auto& rows = swapped ? net : std::vector<std::vector<core::Vector4>>{first_col, last_col};
  if (swapped) {
    if (collapsed(rows.front(), tol)) chart->low_pole = ur.first;
    if (collapsed(rows.back(), tol)) chart->high_pole = ur.second;
  } else {
    if (collapsed(first_col, tol)) chart->low_pole = vr.first;
    if (collapsed(last_col, tol)) chart->high_pole = vr.second;
  }
  return chart;
}

std::unique_ptr<IntegrationChart> nurbs_chart(const geometry::NurbsSurface& s) {
  if (s.control_points.empty() || s.control_points[0].empty()) return nullptr;
  for (const auto& row : s.control_points) {
    if (row.size() != s.control_points[0].size()) return nullptr;
    for (const auto& h : row) {
      if (!(h.w > 0.0) || !std::isfinite(h.x) || !std::isfinite(h.y) || !std::isfinite(h.z)) return nullptr;
    }
  }
  const double size = net_size(s);
  if (auto flat = flat_chart(s, size)) return flat;
  if (auto straight = extrusion_chart(s, size)) return straight;
  return spline_chart(s, size);
}

// The uniform scale of a placement whose linear part is a rotation (or a
// reflection) times that scale and which does not project (its last row
// exactly (0, 0, 0, 1)); none otherwise.
std::optional<double> similarity_scale(const core::Matrix4& m) {
  return core::similarity_scale(m, {.relative = kExact, .projective = 0.0, .lengths = core::SimilarityLengths::Squared});
}

Vector3 any_perpendicular(const Vector3& a) {
  return core::normalize(std::fabs(a.x) < 0.9 ? core::cross(Vector3::unit_x(), a) : core::cross(Vector3::unit_y(), a));
}

std::unique_ptr<IntegrationChart> revolution_chart(const geometry::RevolutionSurface& r) {
  const auto scale = similarity_scale(r.transform);
  if (!scale) return nullptr;
  const Point3 o = r.entity.revolution.origin;
  const Vector3 axis = r.entity.revolution.axis;
  const double la = core::magnitude(axis);
  if (!(la > 0.0) || !std::isfinite(la)) return nullptr;
  const Vector3 a = axis / la;
  const Point3 ow = core::transform_point(r.transform, o);
  const Vector3 aw = core::normalize(core::transform_vector(r.transform, a));
  const Vector3 e1 = any_perpendicular(aw);
  const auto meridian = [&](const Point3& p) {
    const Vector3 d = p - o;
    const double z = core::dot(d, a);
    return std::pair{core::magnitude(d - a * z) * *scale, z * *scale};
  };
  double size = 0.0;
  std::shared_ptr<const Profile> profile;
  if (const auto* line = std::get_if<geometry::Line>(&static_cast<const geometry::Curve::variant&>(r.entity.curve))) {
    // A line in a plane through the axis; its two ends on one side of it.
    const Vector3 n = core::cross(line->p0 - o, line->p1 - o);
    const auto [rho0, z0] = meridian(line->p0);
    const auto [rho1, z1] = meridian(line->p1);
    size = std::max({std::hypot(rho0, z0), std::hypot(rho1, z1), 1e-300});
    if (!(std::fabs(core::dot(n, a)) * *scale * *scale <= kExact * size * size)) return nullptr;
    if (rho0 == 0.0 && rho1 == 0.0) return nullptr;
    profile = std::make_shared<const LineProfile>(rho0, z0, rho1 - rho0, z1 - z0);
  } else {
    const auto [t0, t1] = geometry::curve_range_tuple(r.entity.curve);
    for (int i = 0; i <= 8; ++i) {
      const auto [rho, z] = meridian(geometry::curve_subs(r.entity.curve, t0 + (t1 - t0) * i / 8.0));
      size = std::max(size, std::hypot(rho, z));
    }
    if (!(size > 0.0)) return nullptr;
    profile = std::make_shared<const CurveProfile>(r.entity.curve, o, a, *scale, size);
  }
  auto chart = std::make_unique<RevolutionChart>(ow, aw, e1, std::move(profile), r.orientation);
  chart->size = size;
  return chart;
}

std::unique_ptr<IntegrationChart> sphere_chart(const geometry::SphericalSurface& s) {
  const auto scale = similarity_scale(s.transform);
  if (!scale || !(s.entity.radius > 0.0)) return nullptr;
  const double radius = s.entity.radius * *scale;
  const Point3 c = core::transform_point(s.transform, s.entity.center);
  const Vector3 a = core::normalize(core::transform_vector(s.transform, Vector3::unit_z()));
  auto chart = std::make_unique<RevolutionChart>(c, a, any_perpendicular(a),
                                                 std::make_shared<const CircleProfile>(0.0, 0.0, radius, false));
  chart->size = radius;
  return chart;
}

std::unique_ptr<IntegrationChart> torus_chart(const geometry::ToroidalSurface& t) {
  const auto scale = similarity_scale(t.transform);
  const double big = t.entity.large_radius;
  const double small = t.entity.small_radius;
  // A ring torus, or a spindle torus (its tube crossing the axis) by its
  // outer part, which has a pole where the tube crosses the axis; a horn
  // torus (the tube touching the axis) is left to the mesh.
  if (!scale || !(small > 0.0) || !(big > 0.0) || big == small) return nullptr;
  const Point3 c = core::transform_point(t.transform, t.entity.center);
  const Vector3 a = core::normalize(core::transform_vector(t.transform, Vector3::unit_z()));
  auto chart = std::make_unique<RevolutionChart>(
      c, a, any_perpendicular(a),
      std::make_shared<const CircleProfile>(big * *scale, 0.0, small * *scale, big > small));
  chart->size = (big + small) * *scale;
  return chart;
}

// The sign of the chart against the surface's own S_u x S_v, taken where
// the surface's cross product is largest among a few parameter pairs; where
// the chart places none of them (a spindle torus, whose inner part no chart
// point stands for, has it in the middle of its tube angle), among a few
// nearer the ends of the ranges.
int orientation_sign(IntegrationChart& chart, const geometry::Surface& surface, std::span<const double> fractions) {
  const auto [ur, vr] = geometry::surface_range_tuple(surface);
  double best = 0.0;
  int sign = 0;
  for (const double fu : fractions) {
    for (const double fv : fractions) {
      const double u = ur.first + fu * (ur.second - ur.first);
      const double v = vr.first + fv * (vr.second - vr.first);
      const geometry::SurfaceFirstDerivatives d = geometry::surface_first_ders(surface, u, v);
      const Vector3 j = core::cross(d.su, d.sv);
      const double l = core::magnitude(j);
      if (!(l > best)) continue;
      // The point's surface parameters are known: a chart that can start its
      // search there does (a profile searched by Newton's method would
      // otherwise start from the best of some seventy samples).
      const auto at = chart.invert_near(d.point, std::nullopt, {u, v}, &d);
      if (!at) continue;
      const ChartSample c = chart.sample(at->uv.x, at->uv.y);
      const Vector3 k = core::cross(c.du, c.dv);
      const double side = core::dot(j, k);
      if (!(std::fabs(side) > 0.5 * l * core::magnitude(k))) continue;
      best = l;
      sign = side > 0.0 ? 1 : -1;
    }
  }
  return sign;
}

bool orient_against(IntegrationChart& chart, const geometry::Surface& surface) {
  constexpr std::array<double, 3> kFractions{0.5, 0.3, 0.7};
  constexpr std::array<double, 3> kNearEnds{0.0, 0.1, 0.9};
  int sign = orientation_sign(chart, surface, kFractions);
  if (sign == 0) sign = orientation_sign(chart, surface, kNearEnds);
  chart.surface_sign = sign;
  return sign != 0;
}

}  // namespace

SurfaceIntegrals integrands(const ChartSample& s, const Point3& reference) {
  const Vector3 x = s.point - reference;
  const Vector3 j = core::cross(s.du, s.dv);
  const double xj = core::dot(x, j);
  return {xj / 3.0, core::magnitude(j), x * (0.25 * xj)};
}

std::optional<ChartParameter> IntegrationChart::invert_near(const Point3& p, const std::optional<Point2>& hint,
                                                            std::pair<double, double>,
                                                            const geometry::SurfaceFirstDerivatives*) {
  return invert(p, hint);
}

double IntegrationChart::v_rate(Point2 uv, const Vector3& tangent, AngleTrig&) {
  const ChartSample s = sample(uv.x, uv.y);
  const Vector3 j = core::cross(s.du, s.dv);
  return core::dot(core::cross(s.du, tangent), j) / core::dot(j, j);
}

SurfaceIntegrals IntegrationChart::period(double v, const Point3& reference) {
  return inner(u_period, v, reference) - inner(0.0, v, reference);
}

std::vector<double> IntegrationChart::v_breaks(double, double) const { return {}; }

std::unique_ptr<IntegrationChart> integration_chart(const geometry::Surface& surface) {
  std::unique_ptr<IntegrationChart> chart = std::visit(
      geometry::Overloaded{
          [](const geometry::Plane& p) -> std::unique_ptr<IntegrationChart> {
            const Vector3 a = p.p - p.o;
            const Vector3 b = p.q - p.o;
            const double la = core::magnitude(a);
            if (!(la > 0.0) || !std::isfinite(la)) return nullptr;
            const Vector3 e1 = a / la;
            const Vector3 b_across = b - e1 * core::dot(b, e1);
            const double lb = core::magnitude(b_across);
            if (!(lb > kExact * la)) return nullptr;
            auto chart = std::make_unique<PlaneChart>(p.o, e1, b_across / lb);
            chart->size = std::max(la, core::magnitude(b));
            chart->u_scale = chart->size;
            chart->v_scale = chart->size;
            return chart;
          },
          [](const geometry::BsplineSurface<Point3>& s) {
            return nurbs_chart(geometry::bspline_surface_to_nurbs(s));
          },
          [](const geometry::NurbsSurface& s) { return nurbs_chart(s); },
          [](const geometry::RevolutionSurface& r) { return revolution_chart(r); },
          [](const geometry::SphericalSurface& s) { return sphere_chart(s); },
          [](const geometry::ToroidalSurface& t) { return torus_chart(t); },
          [](const auto&) -> std::unique_ptr<IntegrationChart> { return nullptr; },
      },
      static_cast<const geometry::Surface::variant&>(surface));
  if (!chart) return nullptr;
  // A plane's chart keeps its surface's own directions.
  if (std::holds_alternative<geometry::Plane>(static_cast<const geometry::Surface::variant&>(surface))) return chart;
  if (chart->sign_known) return chart;
  if (!orient_against(*chart, surface)) return nullptr;
  return chart;
}

}  // namespace lv::meshing
