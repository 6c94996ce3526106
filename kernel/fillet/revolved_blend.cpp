#include "kernel/fillet/revolved_blend.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/fillet/section_surfaces.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/fitting.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::fillet {

namespace {

using core::Point3;
using core::Vector3;
using core::Vector4;

// Spine samples of the circle test.
constexpr std::size_t kSpineSamples = 9;
// At most this turn per span of the revolved circle.
constexpr double kQuarterTurn = std::numbers::pi / 2.0;
// A turn of a whole circle less this is refused.
constexpr double kWholeTurnMargin = 1e-9;
// Newton steps of the boundary check.
constexpr std::size_t kFootNewtonCap = 50;

// The spine circle's frame: centre, unit axis, and two unit vectors across
// it (e1 towards the spine's first point).
struct AxisFrame {
  Point3 centre;
  Vector3 axis;
  Vector3 e1;
  Vector3 e2;
  double radius = 0.0;
};

// Where a point lies about the axis: height along it, distance from it and
// angle about it from e1.
struct Placed {
  double h = 0.0;
  double rho = 0.0;
  double angle = 0.0;
};

Placed placed(const AxisFrame& f, const Point3& p) {
  const Vector3 w = p - f.centre;
  const double x = core::dot(w, f.e1);
  const double y = core::dot(w, f.e2);
  return {core::dot(w, f.axis), std::hypot(x, y), std::atan2(y, x)};
}

Point3 turned(const AxisFrame& f, double h, double rho, double angle) {
  return f.centre + f.axis * h + (f.e1 * std::cos(angle) + f.e2 * std::sin(angle)) * rho;
}

// The circle of the ball's centres over the sections: its axis is the one
// the sections turn about.
std::optional<AxisFrame> centre_circle(std::span<const FilletSection> sections, double tol) {
  std::vector<Point3> centres;
  centres.reserve(sections.size());
  for (const FilletSection& s : sections) centres.push_back(s.center);
  const geometry::CurveFit fit = geometry::fit_curve(centres, tol);
  const auto* circle = std::get_if<geometry::CurveFitCircle>(&fit);
  if (circle == nullptr || !(circle->radius > tol)) return std::nullopt;
  AxisFrame f;
  f.centre = circle->center;
  f.axis = core::normalize(circle->normal);
  const Vector3 w = centres.front() - f.centre;
  f.e1 = core::normalize(w - f.axis * core::dot(w, f.axis));
  f.e2 = core::cross(f.axis, f.e1);
  f.radius = circle->radius;
  return f;
}

// The angle of a section about the axis: that of its point farthest from
// the axis; none where the others lie off that half-plane (or all lie on
// the axis).
std::optional<double> section_angle(const std::array<Placed, 3>& p, double tol) {
  const Placed* far = &p[0];
  for (const Placed& q : p) {
    if (q.rho > far->rho) far = &q;
  }
  if (!(far->rho > tol)) return std::nullopt;
  for (const Placed& q : p) {
    const double d = std::remainder(q.angle - far->angle, 2.0 * std::numbers::pi);
    if (!(q.rho * std::fabs(d) <= tol)) return std::nullopt;
  }
  return far->angle;
}

}  // namespace

std::optional<NurbsSurface> revolved_blend_surface(std::span<const FilletSection> sections,
                                                   const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                   RevolvedProfile profile) {
  if (sections.size() < 3) return std::nullopt;
  double reach = 1.0;
  for (const FilletSection& s : sections) {
    reach = std::max(reach, core::distance(s.center, s.contact0) + core::distance(s.center, s.contact1));
  }
  // The tolerance grows with the blend's distance from the axis, known once
  // the axis is.
  const auto first_frame = centre_circle(sections, kRevolvedBlendTolerance * reach);
  if (!first_frame) return std::nullopt;
  const double tol = kRevolvedBlendTolerance * (first_frame->radius + reach);
  const auto frame = centre_circle(sections, tol);
  if (!frame) return std::nullopt;
  const AxisFrame& f = *frame;

  // Each section's contacts and ball centre placed about the axis; the
  // profile is their mean. The arc point only says which way the round
  // profile bends (it lies on the ball's circle wherever the station is).
  std::vector<std::array<Placed, 3>> placements;
  placements.reserve(sections.size());
  std::array<double, 3> mean_h{};
  std::array<double, 3> mean_rho{};
  for (const FilletSection& s : sections) {
    placements.push_back({placed(f, s.contact0), placed(f, s.center), placed(f, s.contact1)});
    for (std::size_t i = 0; i < 3; ++i) {
      mean_h[i] += placements.back()[i].h;
      mean_rho[i] += placements.back()[i].rho;
    }
  }
  const double count = static_cast<double>(sections.size());
  for (std::size_t i = 0; i < 3; ++i) {
    mean_h[i] /= count;
    mean_rho[i] /= count;
  }
  std::vector<double> angles;
  angles.reserve(sections.size());
  for (const auto& p : placements) {
    for (std::size_t i = 0; i < 3; ++i) {
      if (!(std::hypot(p[i].h - mean_h[i], p[i].rho - mean_rho[i]) <= tol)) return std::nullopt;
    }
    const auto angle = section_angle(p, tol);
    if (!angle) return std::nullopt;
    angles.push_back(*angle);
  }
  // Unwrapped along the sections, all one way round.
  std::vector<double> turns{0.0};
  for (std::size_t k = 1; k < angles.size(); ++k) {
    const double step = std::remainder(angles[k] - angles[k - 1], 2.0 * std::numbers::pi);
    turns.push_back(turns.back() + step);
  }
  const double sense = turns.back() > 0.0 ? 1.0 : -1.0;
  for (std::size_t k = 1; k < turns.size(); ++k) {
    if (!((turns[k] - turns[k - 1]) * sense > 0.0)) return std::nullopt;
  }
  const double total = turns.back();
  if (!(std::fabs(total) < 2.0 * std::numbers::pi - kWholeTurnMargin)) return std::nullopt;
  const double start = angles.front();

  // The profile in the half-plane at angle 0, as homogeneous points.
  const Point3 q0 = turned(f, mean_h[0], mean_rho[0], 0.0);
  const Point3 c = turned(f, mean_h[1], mean_rho[1], 0.0);
  const Point3 q1 = turned(f, mean_h[2], mean_rho[2], 0.0);
  const Placed bend = placed(f, sections.front().arc_point);
  const Point3 x = c + core::normalize(turned(f, bend.h, bend.rho, 0.0) - c) * core::distance(c, q0);
  NurbsCurve section_profile =
      profile == RevolvedProfile::Round
          ? arc_through_three_points(core::to_homogeneous(q0), core::to_homogeneous(q1), x)
          : NurbsCurve{geometry::KnotVec{{0.0, 0.0, 1.0, 1.0}}, {core::to_homogeneous(q0), core::to_homogeneous(q1)}};

  // The rational quadratic circle along v.
  const auto spans = static_cast<std::size_t>(std::max(1.0, std::ceil(std::fabs(total) / kQuarterTurn - 1e-12)));
  const double delta = total / static_cast<double>(spans);
  const double half_cos = std::cos(delta / 2.0);
  std::vector<double> v_knots{0.0, 0.0, 0.0};
  for (std::size_t j = 1; j < spans; ++j) {
    const double k = static_cast<double>(j) / static_cast<double>(spans);
    v_knots.insert(v_knots.end(), {k, k});
  }
  v_knots.insert(v_knots.end(), {1.0, 1.0, 1.0});
  struct CirclePoint {
    double angle;
    double stretch;
    double weight;
  };
  std::vector<CirclePoint> circle;
  circle.reserve(2 * spans + 1);
  for (std::size_t j = 0; j <= spans; ++j) {
    const double a = start + delta * static_cast<double>(j);
    circle.push_back({a, 1.0, 1.0});
    if (j < spans) circle.push_back({a + delta / 2.0, 1.0 / half_cos, half_cos});
  }

  std::vector<std::vector<Vector4>> net;
  net.reserve(section_profile.control_points.size());
  for (const Vector4& h : section_profile.control_points) {
    const Point3 p = core::to_point(h);
    const Vector3 w = p - f.centre;
    const double ph = core::dot(w, f.axis);
    const double pr = core::dot(w, f.e1);
    std::vector<Vector4> row;
    row.reserve(circle.size());
    for (const CirclePoint& c : circle) {
      row.push_back(core::to_homogeneous(turned(f, ph, pr * c.stretch, c.angle), h.w * c.weight));
    }
    net.push_back(std::move(row));
  }
  auto surface = geometry::bspline_surface_new(
      std::pair{section_profile.knot_vec, geometry::KnotVec{std::move(v_knots)}}, std::move(net));
  if (!surface) return std::nullopt;

  // The revolved boundaries between the sections lie on their surfaces.
  const auto on_surface = [&](const NurbsSurface& s, const Point3& p, core::Point2 a, core::Point2 b) {
    const auto foot =
        geometry::nurbs_surface_foot_point_newton(s, p, {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}, kFootNewtonCap);
    return foot && core::distance(geometry::nurbs_surface_subs(s, foot->u, foot->v), p) <= tol;
  };
  for (std::size_t k = 0; k + 1 < sections.size(); ++k) {
    const double a = start + (turns[k] + turns[k + 1]) / 2.0;
    if (!on_surface(surface0, turned(f, mean_h[0], mean_rho[0], a), sections[k].uv0, sections[k + 1].uv0) ||
        !on_surface(surface1, turned(f, mean_h[2], mean_rho[2], a), sections[k].uv1, sections[k + 1].uv1)) {
      return std::nullopt;
    }
  }
  return std::move(*surface);
}

std::optional<NurbsSurface> extruded_blend_surface(std::span<const FilletSection> sections,
                                                   const NurbsSurface& surface0, const NurbsSurface& surface1,
                                                   RevolvedProfile profile) {
  if (sections.size() < 3) return std::nullopt;
  const FilletSection& first = sections.front();
  const Vector3 along = sections.back().center - first.center;
  const double length = core::magnitude(along);
  double reach = 1.0;
  for (const FilletSection& s : sections) {
    reach = std::max(reach, core::distance(s.center, s.contact0) + core::distance(s.center, s.contact1));
  }
  const double tol = kRevolvedBlendTolerance * (reach + (std::isfinite(length) ? length : 0.0));
  if (!(length > tol) || !std::isfinite(length)) return std::nullopt;
  const Vector3 t = along / length;

  // The centres on the line, in order; the sections' contacts and arc point
  // at one place about their centre. The profile is the mean of those
  // places, about the first centre.
  std::array<Vector3, 3> mean{};
  double last_step = -1.0;
  for (const FilletSection& s : sections) {
    const Vector3 d = s.center - first.center;
    const double step = core::dot(d, t);
    if (!(core::magnitude(d - t * step) <= tol) || !(step > last_step)) return std::nullopt;
    last_step = step;
    const std::array<Vector3, 3> here{s.contact0 - s.center, s.arc_point - s.center, s.contact1 - s.center};
    const std::array<Vector3, 3> there{first.contact0 - first.center, first.arc_point - first.center,
                                       first.contact1 - first.center};
    for (std::size_t i = 0; i < 3; ++i) {
      if (!(core::magnitude(here[i] - there[i]) <= tol)) return std::nullopt;
      mean[i] = mean[i] + here[i];
    }
  }
  const double count = static_cast<double>(sections.size());
  for (Vector3& m : mean) m = m / count;
  const Point3 c = first.center;
  const Point3 q0 = c + mean[0];
  const Point3 q1 = c + mean[2];
  const Point3 x = c + core::normalize(mean[1]) * core::magnitude(mean[0]);
  const NurbsCurve section_profile =
      profile == RevolvedProfile::Round
          ? arc_through_three_points(core::to_homogeneous(q0), core::to_homogeneous(q1), x)
          : NurbsCurve{geometry::KnotVec{{0.0, 0.0, 1.0, 1.0}}, {core::to_homogeneous(q0), core::to_homogeneous(q1)}};

  std::vector<std::vector<Vector4>> net;
  net.reserve(section_profile.control_points.size());
  for (const Vector4& h : section_profile.control_points) {
    const Point3 far = core::to_point(h) + along;
    net.push_back({h, core::to_homogeneous(far, h.w)});
  }
  auto surface = geometry::bspline_surface_new(
      std::pair{section_profile.knot_vec, geometry::KnotVec{{0.0, 0.0, 1.0, 1.0}}}, std::move(net));
  if (!surface) return std::nullopt;

  // The contact lines between the sections lie on their surfaces.
  const auto on_surface = [&](const NurbsSurface& s, const Point3& p, core::Point2 a, core::Point2 b) {
    const auto foot =
        geometry::nurbs_surface_foot_point_newton(s, p, {(a.x + b.x) / 2.0, (a.y + b.y) / 2.0}, kFootNewtonCap);
    return foot && core::distance(geometry::nurbs_surface_subs(s, foot->u, foot->v), p) <= tol;
  };
  for (std::size_t k = 0; k + 1 < sections.size(); ++k) {
    const Vector3 mid = (sections[k].center - c + (sections[k + 1].center - c)) / 2.0;
    const Vector3 middle = t * core::dot(mid, t);
    if (!on_surface(surface0, q0 + middle, sections[k].uv0, sections[k + 1].uv0) ||
        !on_surface(surface1, q1 + middle, sections[k].uv1, sections[k + 1].uv1)) {
      return std::nullopt;
    }
  }
  return std::move(*surface);
}

std::optional<NurbsSurface> exact_blend_surface(std::span<const FilletSection> sections, const NurbsSurface& surface0,
                                                const NurbsSurface& surface1, RevolvedProfile profile) {
  if (auto revolved = revolved_blend_surface(sections, surface0, surface1, profile)) return revolved;
  return extruded_blend_surface(sections, surface0, surface1, profile);
}

}  // namespace lv::fillet
