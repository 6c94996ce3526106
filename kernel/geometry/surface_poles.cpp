#include "kernel/geometry/surface_poles.hpp"

#include <cmath>
#include <numbers>
#include <variant>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {
namespace {

bool vanishes(const core::Vector3& d, double tolerance) {
  return std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance;
}

// Whether a partial at least `least` long surely has a coordinate above
// `tolerance`: its largest coordinate is at least least / sqrt(3), and the
// factor 2 leaves room for the rounding of the bounds. False for NaN.
bool surely_moves(double least, double tolerance) { return least > 2.0 * tolerance; }

// A lower bound of |L x| / |x| for the linear part L of m: its least
// singular value is |det L| / (s1 s2), and s1 s2 <= (s1^2 + s2^2) / 2 <=
// |L|_F^2 / 2. Zero or NaN for a singular or non-finite part.
double least_stretch(const core::Matrix4& m) {
  const core::Vector3 c0 = m.x.truncate();
  const core::Vector3 c1 = m.y.truncate();
  const core::Vector3 c2 = m.z.truncate();
  const double frobenius2 = core::dot(c0, c0) + core::dot(c1, c1) + core::dot(c2, c2);
  return std::fabs(core::dot(c0, core::cross(c1, c2))) / (0.5 * frobenius2);
}

// The distance of an angle from the nearest multiple of pi.
double from_multiple_of_pi(double a) {
  return std::fabs(a - std::numbers::pi * std::round(a / std::numbers::pi));
}

}  // namespace

PoleLines vanishing_partials(core::Vector3 su, core::Vector3 sv, double tolerance) {
  return {vanishes(su, tolerance), vanishes(sv, tolerance)};
}

SurfacePoleTest::SurfacePoleTest(const Surface& surface, double tolerance) : surface_(&surface), tolerance_(tolerance) {
  std::visit(
      core::Overloaded{
          [&](const Plane& p) {
            rule_ = Rule::Fixed;
            fixed_ = vanishing_partials(p.p - p.o, p.q - p.o, tolerance);
          },
          // E = c + R (sin t cos p, sin t sin p, cos t): |E_t| = R and |E_p| =
          // R |sin t| >= R 2 d / pi for t's distance d from the nearest pole
          // (a multiple of pi).
          [&](const SphericalSurface& p) {
            const double radius = least_stretch(p.transform) * std::fabs(p.entity.radius);
            if (!surely_moves(radius, tolerance)) return;
            rule_ = Rule::Sphere;
            entity_first_is_u_ = p.orientation;
            polar_window_ = std::numbers::pi * tolerance / radius;
          },
          // |E_phi| = |R + r cos psi| >= |R| - |r| and |E_psi| = |r|.
          [&](const ToroidalSurface& p) {
            const double stretch = least_stretch(p.transform);
            const double r = std::fabs(p.entity.small_radius);
            if (surely_moves(stretch * r, tolerance) &&
                surely_moves(stretch * (std::fabs(p.entity.large_radius) - r), tolerance)) {
              rule_ = Rule::Fixed;
            }
          },
          [&](const RevolutionSurface& p) {
            rule_ = Rule::Revolution;
            entity_first_is_u_ = p.orientation;
            stretch_ = least_stretch(p.transform);
          },
          [](const auto&) {},
      },
      static_cast<const Surface::variant&>(surface));
}

PoleLines SurfacePoleTest::evaluated(double u, double v) const {
  return vanishing_partials(surface_uder(*surface_, u, v), surface_vder(*surface_, u, v), tolerance_);
}

PoleLines SurfacePoleTest::tested(double u, double v) const {
  switch (rule_) {
    case Rule::Fixed:
      return fixed_;
    case Rule::Sphere:
      // at() answers for a polar angle within [0, pi]; one outside lies
      // as far from a pole as from the nearest multiple of pi.
      if (from_multiple_of_pi(entity_first_is_u_ ? u : v) > polar_window_) return {};
      // The polar partial is R long everywhere (above the tolerance, or the
      // rule would be Evaluate): only the one along the parallel is asked.
      if (entity_first_is_u_) return {false, vanishes(surface_vder(*surface_, u, v), tolerance_)};
      return {vanishes(surface_uder(*surface_, u, v), tolerance_), false};
    case Rule::Revolution: {
      // E = o + R(theta)(C(s) - o) with a unit axis a: |E_s| = |C'(s)| and
      // |E_theta| = |a x (C(s) - o)|, the profile point's distance from the
      // axis.
      const auto& e = std::get<RevolutionSurface>(static_cast<const Surface::variant&>(*surface_)).entity;
      const CurveDerivatives<core::Vector3> c = curve_ders(e.curve, 1, entity_first_is_u_ ? u : v);
      const core::Vector3 d = c.array[0] - core::to_vector(e.revolution.origin);
      if (surely_moves(stretch_ * core::magnitude(c.array[1]), tolerance_) &&
          surely_moves(stretch_ * core::magnitude(core::cross(e.revolution.axis, d)), tolerance_)) {
        return {};
      }
      break;
    }
    case Rule::Evaluate:
      break;
  }
  return evaluated(u, v);
}

PoleLines surface_pole_lines(const Surface& surface, double u, double v, double tolerance) {
  return SurfacePoleTest(surface, tolerance).at(u, v);
}

}  // namespace lv::geometry
