#pragma once
// The volume common to a torus or a cone and a ball by quadrature, for the
// tests that hold Booleans of the two to it by inclusion-exclusion.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/vector.hpp"

namespace lv::boolean::test {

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
    return adapt([&](double rho) { return inner(rho, span(rho)); }, rho0, rho1, 1e-9, 0);
  }

 private:
  // The 7-point Gauss and 15-point Kronrod sums over [a, b]: the Kronrod
  // value and the difference of the two.
  template <class F>
  static std::pair<double, double> kronrod(const F& f, double a, double b) {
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

  template <class F>
  static double adapt(const F& f, double a, double b, double tol, int depth) {
    const auto [value, error] = kronrod(f, a, b);
    // Below a few hundred units in the last place of the value the estimate
    // is rounding, which halving does not lower.
    if (error < std::max(tol, 1e-14 * std::fabs(value)) || depth > 40) return value;
    const double m = 0.5 * (a + b);
    return adapt(f, a, m, 0.5 * tol, depth + 1) + adapt(f, m, b, 0.5 * tol, depth + 1);
  }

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
      sum += adapt([&](double z) { return angle(rho, z); }, breaks[i], breaks[i + 1], 1e-11, 0);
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

}  // namespace lv::boolean::test
