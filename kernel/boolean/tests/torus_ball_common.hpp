#pragma once
// The volume common to a torus or a cone and a ball, or to a torus and a
// second torus, a box or a cylinder, or to a ball and a cylinder through
// it, or to a cylinder and a cone, by quadrature, for the tests that hold
// Booleans of the two to it by inclusion-exclusion.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean::test {

namespace quadrature {

// The 7-point Gauss and 15-point Kronrod sums over [a, b]: the Kronrod
// value and the difference of the two.
template <class F>
std::pair<double, double> kronrod(const F& f, double a, double b) {
  static constexpr double x[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                                  0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                                  0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                                  0.207784955007898467600689403773245, 0.0};
  static constexpr double wk[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                   0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                   0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                   0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
  static constexpr double wg[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                                   0.381830050505118944950369775488975, 0.417959183673469387755102040816327};
  const double c = 0.5 * (a + b);
  const double half = 0.5 * (b - a);
  const double fc = f(c);
  double k = fc * wk[7];
  double g = fc * wg[3];
  for (int j = 0; j < 7; ++j) {
    const double pair = f(c - half * x[j]) + f(c + half * x[j]);
    k += wk[j] * pair;
    if (j % 2 == 1) g += wg[j / 2] * pair;
  }
  return {k * half, std::fabs((k - g) * half)};
}

// f over [a, b] to about tol, halving where the two sums disagree.
template <class F>
double adapt(const F& f, double a, double b, double tol, int depth) {
  const auto [value, error] = kronrod(f, a, b);
  // Below a few hundred units in the last place of the value the estimate
  // is rounding, which halving does not lower.
  if (error < std::max(tol, 1e-14 * std::fabs(value)) || depth > 40) return value;
  const double m = 0.5 * (a + b);
  return adapt(f, a, m, 0.5 * tol, depth + 1) + adapt(f, m, b, 0.5 * tol, depth + 1);
}

// f over [a, b] by the same rule globally adapted: the interval of the
// largest error estimate halved until the estimates sum below tol or
// `intervals` are used (square-root shoulders, which the halving of the
// tolerance with the interval chases through every level beside them,
// take a few dozen intervals each). The first of equal estimates goes
// first, so the intervals are the same on every run.
template <class F>
double adapt_globally(const F& f, double a, double b, double tol, std::size_t intervals = 2000) {
  struct Piece {
    double a, b, value, error;
  };
  std::vector<Piece> pieces;
  const auto [v0, e0] = kronrod(f, a, b);
  pieces.push_back({a, b, v0, e0});
  double error = e0;
  while (error > tol && pieces.size() < intervals) {
    std::size_t worst = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
      if (pieces[i].error > pieces[worst].error) worst = i;
    }
    const Piece p = pieces[worst];
    const double m = 0.5 * (p.a + p.b);
    if (!(p.a < m && m < p.b)) break;
    const auto [vl, el] = kronrod(f, p.a, m);
    const auto [vr, er] = kronrod(f, m, p.b);
    pieces[worst] = {p.a, m, vl, el};
    pieces.push_back({m, p.b, vr, er});
    error = 0.0;
    for (const Piece& q : pieces) error += q.error;
  }
  double sum = 0.0;
  for (const Piece& q : pieces) sum += q.value;
  return sum;
}

}  // namespace quadrature

// The volume common to a solid of revolution and a ball, by an adaptive
// Gauss-Kronrod quadrature in the solid's cylindrical frame: over its
// cross-section (rho, z), the angle of the circle of radius rho at height z
// that lies in the ball, times rho. The cross-section holds, for each rho
// in [rho0, rho1], the heights span(rho) (an empty span where lo >= hi).
// The integrand's kinks (where such a circle starts to meet the ball) are
// breaks of the inner integral; the outer one is smooth enough to take
// adaptively.
class RevolvedBallCommon {
 public:
  // The ball's centre at height h and distance d from the axis.
  RevolvedBallCommon(core::Point3 origin, core::Vector3 axis, core::Point3 ball, double radius) : radius_(radius) {
    const core::Vector3 v = ball - origin;
    h_ = core::dot(v, axis);
    d_ = std::sqrt(std::max(0.0, core::dot(v, v) - h_ * h_));
  }

  template <class Span>
  [[nodiscard]] double volume(double rho0, double rho1, const Span& span) const {
    return quadrature::adapt([&](double rho) { return inner(rho, span(rho)); }, rho0, rho1, 1e-9, 0);
  }

 private:
  // The angle of the circle (rho, z) inside the ball.
  [[nodiscard]] double angle(double rho, double z) const {
    const double k = (rho * rho + d_ * d_ + (z - h_) * (z - h_) - radius_ * radius_) / (2.0 * rho * d_);
    if (k <= -1.0) return 2.0 * core::kPi;
    if (k >= 1.0) return 0.0;
    return 2.0 * std::acos(k);
  }

  [[nodiscard]] double inner(double rho, std::pair<double, double> span) const {
    const auto [lo, hi] = span;
    if (!(lo < hi)) return 0.0;
    std::vector<double> breaks{lo, hi};
    for (const double side : {1.0, -1.0}) {
      const double q = radius_ * radius_ - (rho - side * d_) * (rho - side * d_);
      if (!(q > 0.0)) continue;
      for (const double z : {h_ - std::sqrt(q), h_ + std::sqrt(q)}) {
        if (lo < z && z < hi) breaks.push_back(z);
      }
    }
    std::ranges::sort(breaks);
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      sum += quadrature::adapt([&](double z) { return angle(rho, z); }, breaks[i], breaks[i + 1], 1e-11, 0);
    }
    return sum * rho;
  }

  double radius_;
  double h_ = 0.0;
  double d_ = 0.0;
};

// The volume common to a torus (centre, unit axis, radii big and small) and
// a ball: the tube's cross-section is the disc of radius small about
// rho = big.
class TorusBallCommon {
 public:
  TorusBallCommon(core::Point3 centre, core::Vector3 axis, double big, double small, core::Point3 ball,
                  double radius)
      : common_(centre, axis, ball, radius), big_(big), small_(small) {}

  [[nodiscard]] double volume() const {
    return common_.volume(big_ - small_, big_ + small_, [this](double rho) {
      const double w = small_ * small_ - (rho - big_) * (rho - big_);
      const double z = w > 0.0 ? std::sqrt(w) : 0.0;
      return std::pair{-z, z};
    });
  }

 private:
  RevolvedBallCommon common_;
  double big_, small_;
};

// The volume common to a cone (the base's centre, unit axis towards the
// apex, base radius and height) and a ball: the cross-section is the
// triangle under the line from (r, 0) to (0, h).
class ConeBallCommon {
 public:
  ConeBallCommon(core::Point3 base, core::Vector3 axis, double r, double h, core::Point3 ball, double radius)
      : common_(base, axis, ball, radius), r_(r), h_(h) {}

  [[nodiscard]] double volume() const {
    return common_.volume(0.0, r_, [this](double rho) { return std::pair{0.0, h_ * (1.0 - rho / r_)}; });
  }

 private:
  RevolvedBallCommon common_;
  double r_, h_;
};

// Quadrature in a ring torus's tube (centre, unit axis, radii big and
// small): over the angles about its axis and about its core circle, the
// integral of the volume element (big + s cos psi) s along the ray from the
// core circle out to the tube's surface, over the stretches of the ray
// inside the other solid. Both angular integrals are adaptive over 64
// panels each, so that no panel hides the common part between its nodes;
// the inner one is taken to 1e-12 of the tube's cross-section and the outer
// one to `tolerance` of the torus's volume. The integrands are continuous
// with kinks and square-root shoulders (where a ray turns tangent to the
// other solid, where the tube's surface crosses it), which the halving
// resolves. `Other` answers `clear(core_point)`, whether the ball of radius
// small about a core point misses it, and `along(core_point, d, w)`, the
// integral of w over the s in [0, small] where core_point + s d lies inside.
// An `Other` that knows where the integrands kink (`angle_breaks(tube)`,
// the angles about the axis, and `section_breaks(tube, theta)`, those about
// the core circle in the cross-section at theta) has both integrals broken
// there instead of cut into panels, each piece smooth up to its ends, the
// inner one taken to 1e-13 of the tube's cross-section. The halving finds a
// kink only where the two rules disagree about it: a turned box whose edge
// crosses the tube beside its top circle came 2.7e-9 of the common part
// under the broken sum at 64 panels and 1e-12, and moved by 2.3e-9 of it
// between 64 and 256 panels (1.5e-9 under at 1024); broken, it is the same
// at 1e-11 and 1e-13, in a tenth of a second instead of a minute.
class TorusTube {
 public:
  TorusTube(core::Point3 centre, core::Vector3 axis, double big, double small)
      : centre_(centre), axis_(axis), big_(big), small_(small) {
    // Any unit vector square to the axis starts its angle.
    const core::Vector3 t = std::fabs(axis.x) < 0.6 ? core::Vector3{1, 0, 0} : core::Vector3{0, 1, 0};
    const core::Vector3 e = t - axis * core::dot(t, axis);
    e0_ = e / core::magnitude(e);
    e1_ = core::cross(axis, e0_);
  }

  [[nodiscard]] double small() const { return small_; }

  [[nodiscard]] double big() const { return big_; }
  [[nodiscard]] core::Point3 centre() const { return centre_; }
  [[nodiscard]] core::Vector3 axis() const { return axis_; }
  // The unit direction from the axis at angle theta, and the angle of a
  // point about the axis, in [0, 2 pi).
  [[nodiscard]] core::Vector3 outward(double theta) const { return e0_ * std::cos(theta) + e1_ * std::sin(theta); }
  [[nodiscard]] double angle_of(core::Point3 p) const {
    const core::Vector3 q = p - centre_;
    const double a = std::atan2(core::dot(q, e1_), core::dot(q, e0_));
    return a < 0.0 ? a + 2.0 * core::kPi : a;
  }

  template <class Other>
  [[nodiscard]] double common(const Other& other, double tolerance) const {
    const double whole = 2.0 * core::kPi * core::kPi * big_ * small_ * small_;
    const auto f = [&](double theta) { return around_core(other, theta); };
    if constexpr (requires { other.angle_breaks(*this); }) {
      return pieces(f, other.angle_breaks(*this), tolerance * whole);
    } else {
      return panels(f, tolerance * whole);
    }
  }

 private:
  static constexpr int kPanels = 64;
  static constexpr std::size_t kIntervals = 200;

  template <class F>
  static double panels(const F& f, double tol) {
    double sum = 0.0;
    const double step = 2.0 * core::kPi / kPanels;
    for (int i = 0; i < kPanels; ++i) {
      sum += quadrature::adapt_globally(f, i * step, (i + 1) * step, tol / kPanels, kIntervals);
    }
    return sum;
  }

  // f over [0, 2 pi) in the pieces between the breaks (any angles; taken
  // modulo 2 pi), each to its share of tol, in at most kPieceIntervals
  // intervals: a cross-section in the plane of a side of the box is inside
  // it or not by the rounding, ray by ray, a piece no halving settles (it
  // lies between two breaks a few ulps apart).
  static constexpr std::size_t kPieceIntervals = 400;
  template <class F>
  static double pieces(const F& f, std::vector<double> breaks, double tol) {
    const double turn = 2.0 * core::kPi;
    for (double& b : breaks) b = b - turn * std::floor(b / turn);
    breaks.push_back(0.0);
    breaks.push_back(turn);
    std::ranges::sort(breaks);
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      const double a = breaks[i];
      const double b = breaks[i + 1];
      if (!(a < b)) continue;
      sum += quadrature::adapt_globally(f, a, b, tol * (b - a) / turn, kPieceIntervals);
    }
    return sum;
  }

  // The integral over psi at one angle about the axis.
  template <class Other>
  [[nodiscard]] double around_core(const Other& other, double theta) const {
    const core::Vector3 e = outward(theta);
    const core::Point3 core_point = centre_ + e * big_;
    if (other.clear(core_point)) return 0.0;
    const auto f = [&](double psi) {
      const double c = std::cos(psi);
      const auto w = [&](double s) { return big_ * s * s / 2.0 + c * s * s * s / 3.0; };
      return other.along(core_point, e * c + axis_ * std::sin(psi), w);
    };
    if constexpr (requires { other.section_breaks(*this, theta); }) {
      return pieces(f, other.section_breaks(*this, theta), 1e-13 * big_ * small_ * small_);
    } else {
      return panels(f, 1e-12 * big_ * small_ * small_);
    }
  }

  core::Point3 centre_;
  core::Vector3 axis_;
  double big_, small_;
  core::Vector3 e0_;
  core::Vector3 e1_;
};

// The volume common to two ring tori (centre, unit axis, radii big and
// small each), by quadrature in the first one's tube (TorusTube): the
// crossings of a ray with the second tube are the roots of the second
// torus's quartic along it, each bracketed between the roots of its
// derivatives and bisected.
class TorusTorusCommon {
 public:
  TorusTorusCommon(core::Point3 centre_a, core::Vector3 axis_a, double big_a, double small_a, core::Point3 centre_b,
                   core::Vector3 axis_b, double big_b, double small_b)
      : tube_(centre_a, axis_a, big_a, small_a), centre_b_(centre_b), axis_b_(axis_b), big_b_(big_b), small_b_(small_b) {}

  [[nodiscard]] double volume(double tolerance = 1e-11) const { return tube_.common(*this, tolerance); }

  // A cross-section whose ball about the core point stays clear of the
  // second tube holds nothing of it.
  [[nodiscard]] bool clear(core::Point3 core_point) const {
    const core::Vector3 v = core_point - centre_b_;
    const double h = core::dot(v, axis_b_);
    const double rho = std::sqrt(std::max(0.0, core::dot(v, v) - h * h));
    return std::hypot(rho - big_b_, h) > tube_.small() + small_b_;
  }

  // The integral of w over the s in [0, small] where core_point + s d lies
  // inside the second torus.
  template <class W>
  [[nodiscard]] double along(core::Point3 core_point, core::Vector3 d, const W& w) const {
    const core::Vector3 q0 = core_point - centre_b_;
    const double q2 = core::dot(q0, q0);
    const double b = core::dot(q0, d);
    const double m0 = core::dot(q0, axis_b_);
    const double m1 = core::dot(d, axis_b_);
    const double k0 = q2 + big_b_ * big_b_ - small_b_ * small_b_;
    const double r4 = 4.0 * big_b_ * big_b_;
    // (|q|^2 + R^2 - r^2)^2 - 4 R^2 (|q|^2 - (q . axis)^2), lowest power first.
    const std::array<double, 5> g{k0 * k0 - r4 * (q2 - m0 * m0), 4.0 * b * k0 - 2.0 * r4 * (b - m0 * m1),
                                  4.0 * b * b + 2.0 * k0 - r4 * (1.0 - m1 * m1), 4.0 * b, 1.0};
    std::vector<double> breaks{0.0};
    for (const double s : roots(g, 4, 0.0, tube_.small())) breaks.push_back(s);
    breaks.push_back(tube_.small());
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      if (value(g, 4, 0.5 * (breaks[i] + breaks[i + 1])) < 0.0) sum += w(breaks[i + 1]) - w(breaks[i]);
    }
    return sum;
  }

 private:
  static double value(const std::array<double, 5>& p, int degree, double s) {
    double v = p[static_cast<std::size_t>(degree)];
    for (int i = degree - 1; i >= 0; --i) v = v * s + p[static_cast<std::size_t>(i)];
    return v;
  }

  // The roots of the polynomial of this degree in (lo, hi), ascending: each
  // between two neighbouring roots of its derivative (or lo, hi) where it
  // changes sign, bisected to the rounding.
  static std::vector<double> roots(const std::array<double, 5>& p, int degree, double lo, double hi) {
    std::vector<double> out;
    if (degree == 1) {
      if (p[1] != 0.0) {
        const double s = -p[0] / p[1];
        if (lo < s && s < hi) out.push_back(s);
      }
      return out;
    }
    std::array<double, 5> derivative{};
    for (int i = 1; i <= degree; ++i) {
      derivative[static_cast<std::size_t>(i - 1)] = i * p[static_cast<std::size_t>(i)];
    }
    std::vector<double> ends{lo};
    for (const double s : roots(derivative, degree - 1, lo, hi)) ends.push_back(s);
    ends.push_back(hi);
    for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
      double a = ends[i];
      double b = ends[i + 1];
      double va = value(p, degree, a);
      const double vb = value(p, degree, b);
      if (va == 0.0 || vb == 0.0 || (va < 0.0) == (vb < 0.0)) continue;
      for (int k = 0; k < 64; ++k) {
        const double m = 0.5 * (a + b);
        if (!(a < m && m < b)) break;
        const double vm = value(p, degree, m);
        if ((vm < 0.0) == (va < 0.0)) {
          a = m;
          va = vm;
        } else {
          b = m;
        }
      }
      out.push_back(0.5 * (a + b));
    }
    return out;
  }

  TorusTube tube_;
  core::Point3 centre_b_;
  core::Vector3 axis_b_;
  double big_b_, small_b_;
};

// The volume common to a ring torus (centre, unit axis, radii big and
// small) and a box (its centre, its unit edge directions, square to each
// other, and its half extents along them), by quadrature in the tube
// (TorusTube): a ray meets the box in one stretch, where it lies between
// every pair of opposite faces.
class TorusBoxCommon {
 public:
  TorusBoxCommon(core::Point3 centre, core::Vector3 axis, double big, double small, core::Point3 box_centre,
                 std::array<core::Vector3, 3> box_axes, std::array<double, 3> half)
      : tube_(centre, axis, big, small), box_centre_(box_centre), box_axes_(box_axes), half_(half) {}

  [[nodiscard]] double volume(double tolerance = 1e-11) const { return tube_.common(*this, tolerance); }

  // A cross-section whose ball about the core point misses the box holds
  // nothing of it.
  [[nodiscard]] bool clear(core::Point3 core_point) const {
    const core::Vector3 q = core_point - box_centre_;
    double out = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
      const double beyond = std::max(0.0, std::fabs(core::dot(q, box_axes_[i])) - half_[i]);
      out += beyond * beyond;
    }
    return std::sqrt(out) > tube_.small();
  }

  template <class W>
  [[nodiscard]] double along(core::Point3 core_point, core::Vector3 d, const W& w) const {
    const core::Vector3 q = core_point - box_centre_;
    double lo = 0.0;
    double hi = tube_.small();
    for (std::size_t i = 0; i < 3 && lo < hi; ++i) {
      const double a = core::dot(q, box_axes_[i]);
      const double b = core::dot(d, box_axes_[i]);
      if (b == 0.0) {
        if (std::fabs(a) > half_[i]) return 0.0;
        continue;
      }
      const double s0 = (-half_[i] - a) / b;
      const double s1 = (half_[i] - a) / b;
      lo = std::max(lo, std::min(s0, s1));
      hi = std::min(hi, std::max(s0, s1));
    }
    return lo < hi ? w(hi) - w(lo) : 0.0;
  }

  // The angles about the axis where the cross-section's part of the box
  // changes its make: a corner of the box in the cross-section's plane, an
  // edge crossing the torus, a side's trace in that plane touching the
  // tube's circle.
  [[nodiscard]] std::vector<double> angle_breaks(const TorusTube& tube) const {
    std::vector<double> out;
    for (const core::Point3& p : corners()) out.push_back(tube.angle_of(p));
    const double big = tube.big();
    const double small = tube_.small();
    const core::Vector3 axis = tube.axis();
    // Where the torus's quartic changes sign along each edge, bisected.
    const auto quartic = [&](core::Point3 p) {
      const core::Vector3 q = p - tube.centre();
      const double q2 = core::dot(q, q);
      const double h = core::dot(q, axis);
      const double k = q2 + big * big - small * small;
      return k * k - 4.0 * big * big * (q2 - h * h);
    };
    for (std::size_t i = 0; i < 3; ++i) {
      for (const core::Point3& mid : edge_middles(i)) {
        const auto at = [&](double t) { return mid + box_axes_[i] * t; };
        for (const double t : sign_changes([&](double t) { return quartic(at(t)); }, -half_[i], half_[i])) {
          out.push_back(tube.angle_of(at(t)));
        }
      }
    }
    // A side (normal n, n . x = k) traces in the cross-section at theta the
    // line n . (c + s d) = k; it touches the circle of radius small where
    // (k - n . c)^2 = small^2 ((n . e)^2 + (n . axis)^2).
    for (std::size_t i = 0; i < 3; ++i) {
      for (const double side : {-1.0, 1.0}) {
        const core::Vector3 n = box_axes_[i] * side;
        const double k = core::dot(n, core::to_vector(box_centre_)) + half_[i];
        const auto touch = [&](double theta) {
          const core::Vector3 e = tube.outward(theta);
          const double gap = k - core::dot(n, core::to_vector(tube.centre() + e * big));
          const double ne = core::dot(n, e);
          const double na = core::dot(n, axis);
          return gap * gap - small * small * (ne * ne + na * na);
        };
        for (const double theta : sign_changes(touch, 0.0, 2.0 * core::kPi)) out.push_back(theta);
      }
    }
    return out;
  }

  // The angles about the core circle in the cross-section at theta where a
  // ray's stretch in the box changes its ends: the corners of the box's
  // section, and the sides' traces crossing the tube's circle.
  [[nodiscard]] std::vector<double> section_breaks(const TorusTube& tube, double theta) const {
    std::vector<double> out;
    const core::Vector3 e = tube.outward(theta);
    const core::Vector3 axis = tube.axis();
    const core::Point3 c = tube.centre() + e * tube.big();
    const double small = tube_.small();
    const core::Vector3 m = core::cross(axis, e);
    for (std::size_t i = 0; i < 3; ++i) {
      // The edges along axis i cross the cross-section's plane unless they
      // lie parallel to it.
      if (const double mu = core::dot(m, box_axes_[i]); mu != 0.0) {
        for (const core::Point3& mid : edge_middles(i)) {
          const double t = -core::dot(m, mid - tube.centre()) / mu;
          if (std::fabs(t) > half_[i]) continue;
          const core::Vector3 q = mid + box_axes_[i] * t - c;
          out.push_back(std::atan2(core::dot(q, axis), core::dot(q, e)));
        }
      }
      for (const double side : {-1.0, 1.0}) {
        const core::Vector3 n = box_axes_[i] * side;
        const double k = core::dot(n, box_centre_ - c) + half_[i];
        // A cos psi + B sin psi = k on the circle.
        const double a = small * core::dot(n, e);
        const double b = small * core::dot(n, axis);
        const double rho = std::hypot(a, b);
        if (!(rho > 0.0) || std::fabs(k) > rho) continue;
        const double base = std::atan2(b, a);
        const double spread = std::acos(k / rho);
        out.push_back(base - spread);
        out.push_back(base + spread);
      }
    }
    return out;
  }

 private:
  [[nodiscard]] std::array<core::Point3, 8> corners() const {
    std::array<core::Point3, 8> out;
    for (std::size_t j = 0; j < 8; ++j) {
      core::Point3 p = box_centre_;
      for (std::size_t i = 0; i < 3; ++i) p = p + box_axes_[i] * (((j >> i) & 1U) != 0 ? half_[i] : -half_[i]);
      out[j] = p;
    }
    return out;
  }

  // The middles of the four edges along axis i.
  [[nodiscard]] std::array<core::Point3, 4> edge_middles(std::size_t i) const {
    const std::size_t j = (i + 1) % 3;
    const std::size_t k = (i + 2) % 3;
    std::array<core::Point3, 4> out;
    for (std::size_t n = 0; n < 4; ++n) {
      out[n] = box_centre_ + box_axes_[j] * ((n & 1U) != 0 ? half_[j] : -half_[j]) +
               box_axes_[k] * ((n & 2U) != 0 ? half_[k] : -half_[k]);
    }
    return out;
  }

  // The places in [a, b] where f changes sign between 4096 samples,
  // bisected to the rounding.
  template <class F>
  static std::vector<double> sign_changes(const F& f, double a, double b) {
    constexpr int kSamples = 4096;
    std::vector<double> out;
    double x0 = a;
    double f0 = f(a);
    for (int i = 1; i <= kSamples; ++i) {
      const double x1 = a + (b - a) * i / kSamples;
      const double f1 = f(x1);
      if ((f0 < 0.0) != (f1 < 0.0)) {
        double lo = x0;
        double hi = x1;
        const bool low_negative = f0 < 0.0;
        for (int k = 0; k < 80; ++k) {
          const double mid = 0.5 * (lo + hi);
          if (!(lo < mid && mid < hi)) break;
          ((f(mid) < 0.0) == low_negative ? lo : hi) = mid;
        }
        out.push_back(0.5 * (lo + hi));
      }
      x0 = x1;
      f0 = f1;
    }
    return out;
  }

  TorusTube tube_;
  core::Point3 box_centre_;
  std::array<core::Vector3, 3> box_axes_;
  std::array<double, 3> half_;
};

// The volume common to a ring torus (centre, unit axis, radii big and
// small) and a cylinder (its base's centre, unit axis, radius r and height
// h), by quadrature in the tube (TorusTube): a ray meets the cylinder, a
// convex solid, in one stretch, where it lies inside the side's circle and
// between the two cap planes.
class TorusCylinderCommon {
 public:
  TorusCylinderCommon(core::Point3 centre, core::Vector3 axis, double big, double small, core::Point3 base,
                      core::Vector3 cylinder_axis, double r, double h)
      : tube_(centre, axis, big, small), base_(base), axis_(cylinder_axis), r_(r), h_(h) {}

  [[nodiscard]] double volume(double tolerance = 1e-11) const { return tube_.common(*this, tolerance); }

  // A cross-section whose ball about the core point misses the cylinder
  // holds nothing of it.
  [[nodiscard]] bool clear(core::Point3 core_point) const {
    const core::Vector3 q = core_point - base_;
    const double t = core::dot(q, axis_);
    const double rho = core::magnitude(q - axis_ * t);
    const double radial = std::max(0.0, rho - r_);
    const double axial = std::max({0.0, -t, t - h_});
    return std::hypot(radial, axial) > tube_.small();
  }

  template <class W>
  [[nodiscard]] double along(core::Point3 core_point, core::Vector3 d, const W& w) const {
    const core::Vector3 q = core_point - base_;
    double lo = 0.0;
    double hi = tube_.small();
    // Between the cap planes.
    const double t0 = core::dot(q, axis_);
    const double dt = core::dot(d, axis_);
    if (dt == 0.0) {
      if (t0 < 0.0 || t0 > h_) return 0.0;
    } else {
      const double s0 = -t0 / dt;
      const double s1 = (h_ - t0) / dt;
      lo = std::max(lo, std::min(s0, s1));
      hi = std::min(hi, std::max(s0, s1));
    }
    // Inside the side: |q' + s d'|^2 <= r^2 for the parts square to the
    // axis, the roots taken without cancellation.
    const core::Vector3 qp = q - axis_ * t0;
    const core::Vector3 dp = d - axis_ * dt;
    const double a = core::dot(dp, dp);
    const double b = core::dot(qp, dp);
    const double c = core::dot(qp, qp) - r_ * r_;
    if (a == 0.0) {
      if (c > 0.0) return 0.0;
    } else {
      const double disc = b * b - a * c;
      if (disc < 0.0) return 0.0;
      const double k = -(b + std::copysign(std::sqrt(disc), b));
      const double s0 = k / a;
      const double s1 = k != 0.0 ? c / k : 0.0;
      lo = std::max(lo, std::min(s0, s1));
      hi = std::min(hi, std::max(s0, s1));
    }
    return lo < hi ? w(hi) - w(lo) : 0.0;
  }

 private:
  TorusTube tube_;
  core::Point3 base_;
  core::Vector3 axis_;
  double r_, h_;
};

// The volume common to a ball (centre, radius) and a cylinder (the base's
// centre, unit axis, radius r, height h) whose caps lie clear of the ball:
// over the cylinder's cross-section, the ball's chord along the axis,
// 2 sqrt(R^2 - s^2) at distance s from the foot q of the ball's centre on
// the cross-section's plane. In polar coordinates about q each ray's
// integral is closed, the integral of 2 sqrt(R^2 - s^2) s being
// -2/3 (R^2 - s^2)^(3/2), over the stretch of the ray inside the
// cross-section and the ball's shadow; its angle is integrated adaptively
// over the half of the rays on one side of the line through q and the axis.
// Where q lies outside the cross-section (a hole off the ball's middle,
// off-centre by e > r) the rays that meet it lie within asin(r / e) of the
// line, and their angle psi runs as sin psi = (r / e) sin phi over phi in
// [0, pi / 2], which smooths the square root where they turn tangent to
// it. The one kink, where the circle leaves the shadow, breaks the range.
// NaN where the caps cut the ball.
inline double ball_cylinder_common(core::Point3 ball, double radius, core::Point3 base, core::Vector3 axis,
                                   double r, double h) {
  const core::Vector3 v = ball - base;
  const double t = core::dot(v, axis);
  if (t - radius < 0.0 || t + radius > h) return std::numeric_limits<double>::quiet_NaN();
  const double e = std::sqrt(std::max(0.0, core::dot(v, v) - t * t));
  const double big = radius;
  // (R^2 - s^2)^(3/2), nothing beyond the shadow.
  const auto power = [big](double s) {
    const double w = std::max(0.0, big * big - s * s);
    return w * std::sqrt(w);
  };
  // The crossing of the circle with the shadow's rim on that side, at px
  // from the axis towards q and py from that line.
  const double px = e > 0.0 ? (r * r - big * big + e * e) / (2.0 * e) : 0.0;
  const double py2 = r * r - px * px;
  const bool kinked = e > 0.0 && py2 > 0.0;
  const double py = kinked ? std::sqrt(py2) : 0.0;
  // Over the breaks at tol, adaptively.
  const auto integral = [&](const auto& f, std::vector<double> breaks, double tol) {
    std::ranges::sort(breaks);
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      sum += quadrature::adapt_globally(f, breaks[i], breaks[i + 1], tol);
    }
    return sum;
  };
  const auto half = [&](double tol) {
    if (e < r) {
      // Every ray from q, at theta from the direction away from the axis,
      // leaves the cross-section at -e cos theta + sqrt(r^2 - e^2 sin^2 theta).
      const auto f = [&](double theta) {
        const double sn = std::sin(theta);
        const double out = -e * std::cos(theta) + std::sqrt(std::max(0.0, r * r - e * e * sn * sn));
        return power(0.0) - power(out);
      };
      std::vector<double> breaks{0.0, core::kPi};
      if (kinked) breaks.push_back(std::atan2(py, px - e));
      return integral(f, std::move(breaks), tol);
    }
    // The rays towards the axis, at psi from it, meet the circle from
    // e cos psi - r cos phi to e cos psi + r cos phi.
    const double k = r / e;
    const auto f = [&](double phi) {
      const double sn = k * std::sin(phi);
      const double cs = std::sqrt(std::max(0.0, 1.0 - sn * sn));
      const double rc = r * std::cos(phi);
      return (power(e * cs - rc) - power(e * cs + rc)) * k * std::cos(phi) / cs;
    };
    std::vector<double> breaks{0.0, 0.5 * core::kPi};
    if (kinked) breaks.push_back(std::asin(std::min(1.0, py / (big * k))));
    return integral(f, std::move(breaks), tol);
  };
  // Coarsely, then to 1e-13 of that: the common part of a cylinder grazing
  // the ball is far smaller than the ball, and a share of the ball would
  // leave it a few 1e-12 off.
  const double cube = big * big * big;
  const double coarse = half(1e-10 * cube);
  return 2.0 * (2.0 / 3.0) * half(std::max(1e-13 * std::fabs(coarse), 1e-18 * cube));
}

// The volume common to a cylinder (the base's centre, unit axis, radius
// and height) and a cone (the base's centre, unit axis towards the apex,
// base radius and height), by quadrature over the cylinder's cross-section
// of the length of each line along its axis, between the caps, inside the
// cone. That stretch is closed (the cone's quadric and the planes of its
// base and of the cylinder's caps bound it), and its length is smooth
// wherever the same two of them bound it, which the breaks of both
// integrals follow: the inner one's where the bounding pair changes along
// a chord of the section (sampled `samples` times, each change bisected),
// the outer one's where the sequence of pairs along the chords changes.
// Each coordinate runs as r sin(angle), which smooths the square roots at
// the section's rim; those where a line turns tangent to the cone lie at
// breaks. With 4000 samples the common part of a cone's rim poking
// through a cylinder's cap came within 1e-10 of what 3000 to 10000 give.
inline double cylinder_cone_common(core::Point3 base, core::Vector3 axis, double radius, double height,
                                   core::Point3 cone_base, core::Vector3 cone_axis, double cone_radius,
                                   double cone_height, int samples = 4000) {
  const double pi = core::kPi;
  const double k = cone_radius / cone_height;
  // The stretch of the line base + u e0 + v e1 + s axis, s in [0, height],
  // inside the cone, and which bounds end it (-1 where it is empty).
  const core::Vector3 t = std::fabs(axis.x) < 0.6 ? core::Vector3{1, 0, 0} : core::Vector3{0, 1, 0};
  const core::Vector3 e0 = core::normalize(t - axis * core::dot(t, axis));
  const core::Vector3 e1 = core::cross(axis, e0);
  const double td = core::dot(axis, cone_axis);
  const auto line = [&](double u, double v) -> std::pair<double, int> {
    const core::Vector3 w = (base + e0 * u + e1 * v) - cone_base;
    const double t0 = core::dot(w, cone_axis);
    double lo = 0.0;
    double hi = height;
    int lower = 0;
    int upper = 0;
    const auto raise = [&](double s, int by) {
      if (s > lo) {
        lo = s;
        lower = by;
      }
    };
    const auto drop = [&](double s, int by) {
      if (s < hi) {
        hi = s;
        upper = by;
      }
    };
    // Between the planes of the cone's base and apex.
    if (std::fabs(td) < 1e-300) {
      if (t0 < 0.0 || t0 > cone_height) return {0.0, -1};
    } else {
      const double s0 = -t0 / td;
      const double s1 = (cone_height - t0) / td;
      raise(std::min(s0, s1), 1);
      drop(std::max(s0, s1), 1);
    }
    // Within the quadric |w|^2 - t^2 <= k^2 (h - t)^2 of both nappes, the
    // apex's plane keeping the cone's.
    const double a = 1.0 - td * td - k * k * td * td;
    const double b = 2.0 * (core::dot(w, axis) - t0 * td + k * k * (cone_height - t0) * td);
    const double c = core::dot(w, w) - t0 * t0 - k * k * (cone_height - t0) * (cone_height - t0);
    const double disc = b * b - 4.0 * a * c;
    if (disc < 0.0) {
      if (a > 0.0) return {0.0, -1};
    } else {
      const double q = -0.5 * (b + std::copysign(std::sqrt(disc), b));
      const double r1 = std::min(q / a, c / q);
      const double r2 = std::max(q / a, c / q);
      if (a > 0.0) {
        raise(r1, 2);
        drop(r2, 2);
      } else if (r1 > lo) {
        drop(r1, 2);
      } else {
        raise(r2, 2);
      }
    }
    if (!(hi > lo)) return {0.0, -1};
    return {hi - lo, 3 * lower + upper};
  };
  // The first change of f's value over [a, b], f(a) != f(b), by bisection.
  const auto change = [](const auto& f, double a, double b) {
    const auto at_a = f(a);
    for (int i = 0; i < 80; ++i) {
      const double m = 0.5 * (a + b);
      if (!(a < m && m < b)) break;
      (f(m) == at_a ? a : b) = m;
    }
    return 0.5 * (a + b);
  };
  // The breaks of g over [-pi / 2, pi / 2] at `n` samples.
  const auto breaks = [&](const auto& g, int n, double from) {
    std::vector<double> out{-0.5 * pi};
    double prev = from;
    auto before = g(prev);
    for (int i = 1; i <= n; ++i) {
      const double x = -0.5 * pi + pi * i / n;
      auto now = g(x);
      if (now != before) out.push_back(change(g, prev, x));
      prev = x;
      before = std::move(now);
    }
    out.push_back(0.5 * pi);
    return out;
  };
  const auto over = [](const auto& f, const std::vector<double>& at, double tol) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
      sum += quadrature::adapt_globally(f, at[i], at[i + 1], tol / static_cast<double>(at.size()), 4000);
    }
    return sum;
  };
  const auto chord = [&](double u) {
    const double w = std::sqrt(std::max(0.0, radius * radius - u * u));
    if (w == 0.0) return 0.0;
    const auto f = [&](double phi) { return line(u, w * std::sin(phi)).first * w * std::cos(phi); };
    const auto mode = [&](double phi) { return line(u, w * std::sin(phi)).second; };
    return over(f, breaks(mode, samples, -0.5 * pi), 1e-15);
  };
  // The sequence of bounding pairs along the chord at u = radius sin(theta).
  const auto pairs = [&](double theta) {
    const double u = radius * std::sin(theta);
    const double w = std::sqrt(std::max(0.0, radius * radius - u * u));
    std::vector<int> out;
    for (int i = 0; i <= samples; ++i) {
      const int m = line(u, w * std::sin(-0.5 * pi + pi * i / samples)).second;
      if (out.empty() || out.back() != m) out.push_back(m);
    }
    return out;
  };
  const auto g = [&](double theta) { return chord(radius * std::sin(theta)) * radius * std::cos(theta); };
  return over(g, breaks(pairs, 400, -0.5 * pi + 1e-12), 1e-13);
}

}  // namespace lv::boolean::test
