#include "kernel/geometry/fitting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "kernel/core/fault.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/geometry/planar_loops.hpp"

namespace lv::geometry {

namespace {

// Lengths at or below this count as zero in the shape tests.
constexpr double kTinyLength = 1e-300;
// Tightest angle tests: cosines never above, sines never below these.
constexpr double kMaxCosTolerance = 0.999999999999;
constexpr double kMinSinTolerance = 1e-12;
// Some normal must turn from the first by more than this (radians) before a
// cylinder is tried.
constexpr double kMinNormalTurn = 0.001;
// Determinant and pivot floors of the least-squares solves.
constexpr double kSectionDeterminantFloor = 1e-12;
constexpr double kSpherePivotFloor = 1e-13;
// |N|² at or below this times L^4, L the judging length of the samples'
// extent: the three circle samples are collinear.
constexpr double kCollinearCross2 = 1e-24;
// What the exclusion tests of normals leave to rounding: their bounds are
// exact for unit normals, and the products err by some 1e-16.
constexpr double kExclusionSlack = 1e-12;

bool usable_length(double len) { return std::isfinite(len) && len > kTinyLength; }

core::Point3 mean(std::span<const core::Point3> points) {
  core::Vector3 sum{};
  for (const auto& p : points) sum += core::to_vector(p);
  return core::to_point(sum / static_cast<double>(points.size()));
}

// Whether every point lies at `radius` from the shape (w_i the offset from
// it) with its normal along w_i (either sense).
template <class Offset>
bool radial_fit(std::span<const core::Point3> points, std::span<const core::Vector3> normals, double radius,
                double tol, double cos_tol, const Offset& offset) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const core::Vector3 w = offset(points[i]);
    const double len = core::magnitude(w);
    if (!(std::abs(len - radius) <= tol) || !usable_length(len)) return false;
    if (!(std::abs(core::dot(w / len, normals[i])) >= cos_tol)) return false;
  }
  return true;
}

std::optional<SurfaceFit> fit_plane(std::span<const core::Point3> points, std::span<const core::Vector3> normals,
                                    double tol, double cos_tol) {
  core::Vector3 m{};
  for (const auto& n : normals) m += n;
  const double len = core::magnitude(m);
  if (!usable_length(len)) return std::nullopt;
  const core::Vector3 nbar = m / len;
  for (const auto& n : normals) {
    if (!(core::dot(n, nbar) >= cos_tol)) return std::nullopt;
  }
  const core::Point3 pm = mean(points);
  for (const auto& p : points) {
    if (!(std::abs(core::dot(p - pm, nbar)) <= tol)) return std::nullopt;
  }
  SurfaceFit fit;
  fit.normal = nbar;
  fit.point = pm;
  fit.kind = kSurfaceFitPlane;
  return fit;
}

std::optional<SurfaceFit> fit_cylinder(std::span<const core::Point3> points, std::span<const core::Vector3> normals,
                                       double tol, double cos_tol, double sin_tol) {
  core::Vector3 best{};
  double best_len = -1.0;
  for (const auto& n : normals) {
    const core::Vector3 c = core::cross(normals[0], n);
    const double len = core::magnitude(c);
    if (len > best_len) {  // ties keep the earlier
      best = c;
      best_len = len;
    }
  }
  if (!usable_length(best_len) || !(best_len > kMinNormalTurn)) return std::nullopt;
  const core::Vector3 a = best / best_len;
  for (const auto& n : normals) {
    if (!(std::abs(core::dot(n, a)) <= sin_tol)) return std::nullopt;
  }
  // The section circle's centre: the least-squares meeting point of the
  // normal lines projected into the plane across the axis.
  const core::Vector3 u = perpendicular_unit_vector(a);
  const core::Vector3 v = core::cross(a, u);
  double a00 = 0;
  double a01 = 0;
  double a11 = 0;
  double b0 = 0;
  double b1 = 0;
  double along = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const core::Vector3 p = core::to_vector(points[i]);
    const double qx = core::dot(p, u);
    const double qy = core::dot(p, v);
    double dx = core::dot(normals[i], u);
    double dy = core::dot(normals[i], v);
    const double dl = std::hypot(dx, dy);
    if (usable_length(dl)) {
      dx /= dl;
      dy /= dl;
    } else {
      dx = 0;
      dy = 1;
    }
    const double m00 = 1 - dx * dx;
    const double m01 = -dx * dy;
    const double m11 = 1 - dy * dy;
    a00 += m00;
    a01 += m01;
    a11 += m11;
    b0 += m00 * qx + m01 * qy;
    b1 += m01 * qx + m11 * qy;
    along += core::dot(p, a);
  }
  const double scale = std::max(std::abs(a00) + std::abs(a11), kTinyLength);
  const double det = a00 * a11 - a01 * a01;
  if (!(std::abs(det) > kSectionDeterminantFloor * scale * scale)) return std::nullopt;
  const double qu = (b0 * a11 - a01 * b1) / det;
  const double qv = (a00 * b1 - a01 * b0) / det;
  const double n = static_cast<double>(points.size());
  const core::Point3 axis_point = core::to_point(a * (along / n) + u * qu + v * qv);
  const auto offset = [&](core::Point3 p) {
    const core::Vector3 d = p - axis_point;
    return d - a * core::dot(d, a);
  };
  double r = 0;
  for (const auto& p : points) r += core::magnitude(offset(p));
  r /= n;
  if (!std::isfinite(r) || !(r > tol)) return std::nullopt;
  if (!radial_fit(points, normals, r, tol, cos_tol, offset)) return std::nullopt;
  SurfaceFit fit;
  fit.axis = a;
  fit.point = axis_point;
  fit.radius = r;
  fit.kind = kSurfaceFitCylinder;
  return fit;
}

// Solves the 4 x 4 system by elimination with partial pivoting; none when a
// pivot is not above the floor.
std::optional<std::array<double, 4>> solve4(std::array<std::array<double, 5>, 4> m) {
  double diag = kTinyLength;
  for (std::size_t i = 0; i < 4; ++i) diag = std::max(diag, std::abs(m[i][i]));
  const double floor = kSpherePivotFloor * diag;
  for (std::size_t c = 0; c < 4; ++c) {
    std::size_t pivot = c;
    for (std::size_t r = c + 1; r < 4; ++r) {
      if (std::abs(m[r][c]) > std::abs(m[pivot][c])) pivot = r;
    }
    if (!(std::abs(m[pivot][c]) > floor)) return std::nullopt;
    std::swap(m[c], m[pivot]);
    for (std::size_t r = c + 1; r < 4; ++r) {
      const double f = m[r][c] / m[c][c];
      for (std::size_t k = c; k < 5; ++k) m[r][k] -= f * m[c][k];
    }
  }
  std::array<double, 4> x{};
  for (std::size_t i = 4; i-- > 0;) {
    double s = m[i][4];
    for (std::size_t k = i + 1; k < 4; ++k) s -= m[i][k] * x[k];
    x[i] = s / m[i][i];
  }
  return x;
}

std::optional<SurfaceFit> fit_sphere(std::span<const core::Point3> points, std::span<const core::Vector3> normals,
                                     double tol, double cos_tol) {
  const core::Point3 g = mean(points);
  std::array<std::array<double, 5>, 4> normal_eq{};
  for (const auto& p : points) {
    const core::Vector3 e = p - g;
    const std::array<double, 4> row{2 * e.x, 2 * e.y, 2 * e.z, 1.0};
    const double rhs = core::dot(e, e);
    for (std::size_t i = 0; i < 4; ++i) {
      for (std::size_t k = 0; k < 4; ++k) normal_eq[i][k] += row[i] * row[k];
      normal_eq[i][4] += row[i] * rhs;
    }
  }
  const auto x = solve4(normal_eq);
  if (!x) return std::nullopt;
  const core::Vector3 o{(*x)[0], (*x)[1], (*x)[2]};
  const double rho = std::sqrt(std::max((*x)[3] + core::dot(o, o), 0.0));
  const core::Point3 centre = g + o;
  if (!std::isfinite(rho) || !(rho > tol)) return std::nullopt;
  if (!radial_fit(points, normals, rho, tol, cos_tol, [&](core::Point3 p) { return p - centre; })) {
    return std::nullopt;
  }
  SurfaceFit fit;
  fit.point = centre;
  fit.radius = rho;
  fit.kind = kSurfaceFitSphere;
  return fit;
}

}  // namespace

SplineSolution natural_cubic_spline(std::span<const double> x, std::span<const double> y, bool clamped_start,
                                    double start_slope, double end_slope, bool clamped_end) {
  const std::size_t n = x.size();
  if (n < 2 || y.size() != n) throw core::KernelFault("assertion failed: n >= 2 && y.len() == n");
  std::vector<double> h(n - 1);
  std::vector<double> delta(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    h[i] = x[i + 1] - x[i];
    delta[i] = (y[i + 1] - y[i]) / h[i];
  }
  std::vector<double> sub(n, 0.0);
  std::vector<double> diag(n, 1.0);
  std::vector<double> sup(n, 0.0);
  std::vector<double> rhs(n, 0.0);
  if (clamped_start) {
    diag[0] = 2 * h[0];
    sup[0] = h[0];
    rhs[0] = 6 * (delta[0] - start_slope);
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    sub[i] = h[i - 1];
    diag[i] = 2 * (h[i - 1] + h[i]);
    sup[i] = h[i];
    rhs[i] = 6 * (delta[i] - delta[i - 1]);
  }
  if (clamped_end) {
    sub[n - 1] = h[n - 2];
    diag[n - 1] = 2 * h[n - 2];
    rhs[n - 1] = 6 * (end_slope - delta[n - 2]);
  }
  for (std::size_t k = 1; k < n; ++k) {
    const double m = sub[k] / diag[k - 1];
    diag[k] -= m * sup[k - 1];
    rhs[k] -= m * rhs[k - 1];
  }
  SplineSolution out;
  auto& second = out.second_derivatives;
  second.assign(n, 0.0);
  second[n - 1] = rhs[n - 1] / diag[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) second[i] = (rhs[i] - sup[i] * second[i + 1]) / diag[i];
  out.slopes.resize(n);
  for (std::size_t i = 0; i + 1 < n; ++i) out.slopes[i] = delta[i] - h[i] * (2 * second[i] + second[i + 1]) / 6;
  out.slopes[n - 1] = delta[n - 2] + h[n - 2] * (2 * second[n - 1] + second[n - 2]) / 6;
  if (clamped_start) out.slopes[0] = start_slope;
  if (clamped_end) out.slopes[n - 1] = end_slope;
  return out;
}

std::pair<double, double> hermite_spline_value(const CubicSpline& spline, double x) {
  const auto& k = spline.knots;
  const std::size_t n = k.size();
  if (n == 0 || spline.values.size() != n || spline.slopes.size() != n) {
    throw core::KernelFault("hermite_spline_value needs a non-empty spline with one value and slope per knot");
  }
  if (k.front() > k.back()) throw core::KernelFault("hermite_spline_value needs its first knot not above its last");
  if (n == 1) return {spline.values[0], spline.slopes[0]};
  if (x < k.front()) x = k.front();
  if (x > k.back()) x = k.back();
  // The last knot at or below x, by halving the index range (knots[lo] <= x
  // is kept as the invariant; unsorted knots give some span, never a read
  // outside the list).
  std::size_t lo = 0;
  std::size_t hi = n;
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (k[mid] <= x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  const std::size_t i = std::min(lo, n - 2);
  const double h = k[i + 1] - k[i];
  const double t = (x - k[i]) / h;
  const double y0 = spline.values[i];
  const double y1 = spline.values[i + 1];
  const double m0 = spline.slopes[i];
  const double m1 = spline.slopes[i + 1];
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double value = (2 * t3 - 3 * t2 + 1) * y0 + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * y1 +
                       (t3 - t2) * h * m1;
  const double der =
      ((6 * t2 - 6 * t) * y0 + (3 * t2 - 4 * t + 1) * h * m0 + (6 * t - 6 * t2) * y1 + (3 * t2 - 2 * t) * h * m1) / h;
  return {value, der};
}

SurfaceFit fit_surface(std::span<const core::Point3> points, std::span<const core::Vector3> normals,
                       double distance_tolerance, double angle_tolerance) {
  if (points.size() < 3 || normals.size() != points.size()) return {};
  std::vector<core::Vector3> unit;
  unit.reserve(normals.size());
  for (const auto& n : normals) {
    const double len = core::magnitude(n);
    if (!usable_length(len)) return {};
    unit.push_back(n / len);
  }
  const double cos_tol = std::min(std::cos(angle_tolerance), kMaxCosTolerance);
  const double sin_tol = std::max(std::sin(angle_tolerance), kMinSinTolerance);
  if (auto f = fit_plane(points, unit, distance_tolerance, cos_tol)) return *f;
  if (auto f = fit_cylinder(points, unit, distance_tolerance, cos_tol, sin_tol)) return *f;
  if (auto f = fit_sphere(points, unit, distance_tolerance, cos_tol)) return *f;
  return {};
}

bool normals_exclude_plane_and_cylinder(std::span<const core::Vector3> normals, double angle_tolerance) {
  std::vector<core::Vector3> unit;
  unit.reserve(normals.size());
  for (const auto& n : normals) {
    const double len = core::magnitude(n);
    if (!usable_length(len)) return false;
    unit.push_back(n / len);
  }
  // The very tolerances fit_surface tests with.
  const double cos_tol = std::min(std::cos(angle_tolerance), kMaxCosTolerance);
  const double sin_tol = std::max(std::sin(angle_tolerance), kMinSinTolerance);
  // Each unit normal of a cylinder's fit is n = t a + p with |t| <= sin_tol
  // and p square to the axis a: the triple product of three keeps only the
  // terms with one t, each at most |t|. A plane's fit keeps every normal
  // within acos(cos_tol) of the mean, so that any two are at most twice
  // that apart and their cross product (which bounds the triple product)
  // at most twice its sine. Beyond both bounds, with room for rounding,
  // neither shape is left.
  const double triple_ceiling =
      std::max(3.0 * sin_tol, 2.0 * std::sqrt(1.0 - cos_tol * cos_tol)) + kExclusionSlack;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    for (std::size_t j = i + 1; j < unit.size(); ++j) {
      const core::Vector3 c = core::cross(unit[i], unit[j]);
      for (std::size_t k = j + 1; k < unit.size(); ++k) {
        if (std::abs(core::dot(c, unit[k])) > triple_ceiling) return true;
      }
    }
  }
  return false;
}

CurveFit fit_curve(std::span<const core::Point3> points, double tolerance) {
  const std::size_t n = points.size();
  if (n < 2) return CurveFitNone{};
  const core::Point3 f = points.front();
  const core::Vector3 chord = points.back() - f;
  const double w = core::magnitude(chord);
  if (usable_length(w) && w > tolerance) {
    const core::Vector3 d = chord / w;
    double worst = 0.0;
    for (const auto& p : points) {
      const core::Vector3 e = p - f;
      worst = core::fmax_skip_nan(worst, core::magnitude(e - d * core::dot(e, d)));
    }
    if (worst <= tolerance) return CurveFitLine{d};
  }
  if (n < 3) return CurveFitNone{};
  const core::Point3 p0 = points[0];
  const core::Vector3 alpha = points[n / 3] - p0;
  const core::Vector3 beta = points[2 * n / 3] - p0;
  const core::Vector3 nn = core::cross(alpha, beta);
  const double nn2 = core::dot(nn, nn);
  // N is an area squared: judged at the samples' own size, so that a small
  // arc (a ball's centres round a rim a few microns across) is still one.
  // The judging length is at most 1, so the extent is needed only below
  // the floor itself.
  if (!(nn2 > kCollinearCross2)) {
    const double judging = loops_judging_length(points_extent(points));
    if (!(nn2 > kCollinearCross2 * (judging * judging) * (judging * judging))) return CurveFitNone{};
  }
  const core::Point3 centre =
      p0 + (core::cross(beta, nn) * core::dot(alpha, alpha) + core::cross(nn, alpha) * core::dot(beta, beta)) /
               (2 * nn2);
  const double r = core::distance(centre, p0);
  const core::Vector3 normal = nn / std::sqrt(nn2);
  if (!std::isfinite(r)) return CurveFitNone{};
  for (const auto& p : points) {
    if (!(std::abs(core::distance(p, centre) - r) <= tolerance)) return CurveFitNone{};
    if (!(std::abs(core::dot(p - centre, normal)) <= tolerance)) return CurveFitNone{};
  }
  return CurveFitCircle{centre, normal, r};
}

core::Vector3 perpendicular_unit_vector(core::Vector3 a) {
  const core::Vector3 h = std::abs(a.x) < 0.9 ? core::Vector3{1, 0, 0} : core::Vector3{0, 1, 0};
  const core::Vector3 r = h - a * core::dot(h, a);
  const double len = core::magnitude(r);
  if (!usable_length(len)) return {0, 0, 1};
  return r / len;
}

}  // namespace lv::geometry
