#pragma once
// Forward-mode dual numbers with a fixed number of partial derivatives: the
// solver's residual functions are written once in ordinary arithmetic over
// `Dual`s and yield their derivatives with respect to the equation's inputs.
//
// Degenerate geometry never divides by zero: square roots differentiate only
// above kSqrtGuard, reciprocals of lengths exist only above kRecipGuard and are
// 0 otherwise, so a zero-length direction gives finite values with zero
// partials.

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace lv::part::solver {

// The largest number of inputs an equation may have, and the number of
// partials a Dual carries.
inline constexpr std::size_t kMaxEquationInputs = 12;
inline constexpr double kSqrtGuard = 1e-150;
inline constexpr double kRecipGuard = 1e-300;

struct Dual {
  double value = 0.0;
  std::array<double, kMaxEquationInputs> d{};

  Dual() = default;
  explicit Dual(double v) : value(v) {}

  friend Dual operator+(const Dual& a, const Dual& b) {
    Dual r(a.value + b.value);
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = a.d[k] + b.d[k];
    return r;
  }
  friend Dual operator-(const Dual& a, const Dual& b) {
    Dual r(a.value - b.value);
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = a.d[k] - b.d[k];
    return r;
  }
  friend Dual operator-(const Dual& a) {
    Dual r(-a.value);
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = -a.d[k];
    return r;
  }
  friend Dual operator*(const Dual& a, const Dual& b) {
    Dual r(a.value * b.value);
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = a.value * b.d[k] + b.value * a.d[k];
    return r;
  }
  friend Dual operator*(const Dual& a, double s) {
    Dual r(a.value * s);
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = a.d[k] * s;
    return r;
  }
  friend Dual operator*(double s, const Dual& a) { return a * s; }
  friend Dual operator-(const Dual& a, double c) {
    Dual r = a;
    r.value -= c;
    return r;
  }
  friend Dual operator+(const Dual& a, double c) {
    Dual r = a;
    r.value += c;
    return r;
  }
};

// A 2D vector of duals.
struct DualVec {
  Dual x;
  Dual y;
  friend DualVec operator+(const DualVec& a, const DualVec& b) { return {a.x + b.x, a.y + b.y}; }
  friend DualVec operator-(const DualVec& a, const DualVec& b) { return {a.x - b.x, a.y - b.y}; }
  friend DualVec operator*(const DualVec& a, const Dual& s) { return {a.x * s, a.y * s}; }
  friend DualVec operator*(const DualVec& a, double s) { return {a.x * s, a.y * s}; }
};

// √max(q, 0), differentiated only above kSqrtGuard.
inline Dual dual_sqrt(const Dual& q) {
  Dual r(std::sqrt(std::fmax(q.value, 0.0)));
  if (r.value > kSqrtGuard) {
    const double f = 0.5 / r.value;
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = q.d[k] * f;
  }
  return r;
}

// 1 / L for a length L above kRecipGuard, else 0 with zero partials.
inline Dual dual_recip(const Dual& len) {
  Dual r;
  if (len.value > kRecipGuard) {
    r.value = 1.0 / len.value;
    const double f = -r.value * r.value;
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = len.d[k] * f;
  }
  return r;
}

// z / L with the partials (z' - L' * value) / L; 0 when L is not above
// kRecipGuard.
inline Dual dual_div_length(const Dual& z, const Dual& len) {
  Dual r;
  if (len.value > kRecipGuard) {
    const double inv = 1.0 / len.value;
    r.value = z.value * inv;
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = (z.d[k] - len.d[k] * r.value) * inv;
  }
  return r;
}

inline Dual dual_dot(const DualVec& u, const DualVec& v) { return u.x * v.x + u.y * v.y; }
inline Dual dual_cross(const DualVec& u, const DualVec& v) { return u.x * v.y - u.y * v.x; }
inline Dual dual_length(const DualVec& u) { return dual_sqrt(dual_dot(u, u)); }

// Signed distance of p from the infinite line through a and b, positive on
// the left of the direction a -> b; 0 with zero partials when a = b.
inline Dual dual_line_distance(const DualVec& p, const DualVec& a, const DualVec& b) {
  const DualVec d = b - a;
  return dual_div_length(dual_cross(d, p - a), dual_length(d));
}

// The signed angle turning u onto v, counter-clockwise positive, in (-pi, pi].
inline Dual dual_line_angle(const DualVec& u, const DualVec& v) {
  const Dual y = dual_cross(u, v);
  const Dual x = dual_dot(u, v);
  Dual r(std::atan2(y.value, x.value));
  // atan2 gives -pi for a negative zero sine; the half turn is +pi here.
  if (r.value == -std::numbers::pi) r.value = std::numbers::pi;
  const double q = x.value * x.value + y.value * y.value;
  if (q > kRecipGuard) {
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = (x.value * y.d[k] - y.value * x.d[k]) / q;
  }
  return r;
}

// s * z / (|u| |v|), the normalised product of two directions, with the
// partials s * (z' - L' * z / L) / L; 0 when |u| |v| is not above kRecipGuard.
inline Dual dual_normalised(const Dual& z, const DualVec& u, const DualVec& v, double s) {
  return dual_div_length(z, dual_length(u) * dual_length(v)) * s;
}

}  // namespace lv::part::solver
