#pragma once
// Pole lines of a surface: lines of its parameter domain that it takes to
// one point (a sphere's poles, a cone's apex, a net's collapsed row). The
// partial along such a line vanishes on it, so a point there has no value
// of its own along the line: a search answers there with whatever its hint
// or rounding gives.

#include <algorithm>
#include <array>
#include <numbers>
#include <optional>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// Which partials vanish at a point: `along_u` where S_u does (the point lies
// on a pole line along u), `along_v` where S_v does.
struct PoleLines {
  bool along_u = false;
  bool along_v = false;
  friend bool operator==(const PoleLines&, const PoleLines&) = default;
};

// Each partial vanishes when every coordinate of it is within `tolerance`.
[[nodiscard]] PoleLines vanishing_partials(core::Vector3 su, core::Vector3 sv, double tolerance);

// The partials of a surface that vanish within a tolerance, at its points,
// as vanishing_partials gives them for surface_uder and surface_vder. What a
// kind's closed form needs is taken once, and where it shows both partials
// longer than the tolerance the answer is none without evaluating the
// surface: a plane's partials are its edge vectors; a sphere's, a torus's
// and a surface of revolution's are bounded below by the radius, the
// distance from the axis (the profile's, for a revolution: its point and
// first derivative are evaluated) and the least stretch of the transform's
// linear part. A sphere's poles are the ends of its polar angle; a torus
// whose tube keeps off its axis has none. Nets and T-splines are evaluated.
// The surface must outlive the test.
class SurfacePoleTest {
 public:
  SurfacePoleTest(const Surface& surface, double tolerance);

  // Inline for the kinds answered from what was taken: most points of a
  // boundary are off every pole.
  [[nodiscard]] PoleLines at(double u, double v) const {
    if (rule_ == Rule::Fixed) return fixed_;
    if (rule_ == Rule::Sphere) {
      const double t = entity_first_is_u_ ? u : v;
      // Within [0, pi] the nearest pole is an end of it.
      if (t >= 0.0 && t <= std::numbers::pi && std::min(t, std::numbers::pi - t) > polar_window_) return {};
    }
    return tested(u, v);
  }

  // at()'s answer with the parameters it was read from: an answer that
  // reads one parameter alone is at()'s at every point with that parameter's
  // bits (a surface of revolution's profile parameter, where both partials
  // surely move), one that reads neither is at()'s everywhere (Fixed).
  struct Reading {
    PoleLines lines;
    bool reads_u = true;
    bool reads_v = true;
  };
  // Inline, as at() is, for the kinds answered from what was taken.
  [[nodiscard]] Reading reading(double u, double v) const {
    if (rule_ == Rule::Fixed) return {fixed_, false, false};
    if (rule_ == Rule::Revolution) return revolution_reading(u, v);
    return {at(u, v), true, true};
  }
  // The surface's point at (u, v), surface_subs's bits, with reading() there,
  // from the one evaluation both take where the kind shares it: a surface of
  // revolution whose profile is a line or a polynomial spline (its point and
  // first derivative from one set of sums). None for the other kinds.
  struct PointReading {
    core::Point3 point;
    Reading reading;
  };
  [[nodiscard]] std::optional<PointReading> point_and_reading(double u, double v) const;

  // Whether at() answers none at every point (a plane with both edge
  // vectors longer than the tolerance, a torus whose tube keeps off its
  // axis).
  [[nodiscard]] bool none_anywhere() const { return rule_ == Rule::Fixed && fixed_ == PoleLines{}; }

  // Whether at() surely answers none at every point of the parameter box
  // [u0, u1] x [v0, v1]: where none_anywhere() holds; for a net whose
  // weights are one value over the box, where the control points of each
  // partial's net that bear on the box all lie on one side of a plane
  // through the origin, more than the tolerance from it (the partial there
  // is their convex combination); and for a rational net, where in each
  // Bezier piece of the box (restricted to it, halved a few times where
  // needed) the slopes between its points without their weights all lie on
  // one side of such a plane, far enough from it for the weights' spread
  // (the partial there is a nonnegative combination of them). False where
  // that is not shown, a box reaching past the net's knots or a net of
  // degree 0 in a direction.
  [[nodiscard]] bool none_within(double u0, double u1, double v0, double v1) const;
  // Whether none_within() may clear a box where none_anywhere() does not
  // hold (a revolved line, a net): for the other kinds it clears none, and
  // their points are asked one by one.
  [[nodiscard]] bool clears_boxes() const;

  // Whether no line of the parameter box [u0, u1] x [v0, v1] running along u
  // (`along_u`) or along v is surely taken to one point: at every point of
  // the box the partial along that direction surely has a coordinate above
  // the tolerance, as at() would read it. A bound of the other parameter may
  // be infinite where the kind's answer does not read it. Beyond none_within
  // (which it answers where that holds), in closed form: a surface of
  // revolution's lines along its angle, where the profile's points (a
  // line's, or the convex hull of a polynomial or positively weighted
  // spline's control points bearing on the profile's range) keep off the
  // axis, and a net's lines along one direction, where that partial's
  // control points keep off the origin (as none_within reads them). False
  // where that is not shown.
  [[nodiscard]] bool no_lines_within(bool along_u, double u0, double u1, double v0, double v1) const;
  // {no_lines_within(true, ...), no_lines_within(false, ...)} over one box,
  // a net's pieces formed once for both.
  [[nodiscard]] std::array<bool, 2> no_lines_within_each(double u0, double u1, double v0, double v1) const;

 private:
  enum class Rule { Evaluate, Fixed, Sphere, Revolution };
  [[nodiscard]] PoleLines tested(double u, double v) const;
  [[nodiscard]] PoleLines evaluated(double u, double v) const;
  [[nodiscard]] Reading revolution_reading(double u, double v) const;
  [[nodiscard]] Reading revolution_reading(const std::array<core::Vector3, 2>& c, double u, double v) const;

  const Surface* surface_;
  double tolerance_;
  Rule rule_ = Rule::Evaluate;
  // The answer everywhere (Fixed).
  PoleLines fixed_;
  // Whether the entity's first parameter is u.
  bool entity_first_is_u_ = true;
  // Sphere: within this distance of a pole in the polar angle a partial may
  // vanish.
  double polar_window_ = 0.0;
  // Revolution: the least stretch of the transform.
  double stretch_ = 0.0;
};

// SurfacePoleTest(surface, tolerance).at(u, v).
[[nodiscard]] PoleLines surface_pole_lines(const Surface& surface, double u, double v, double tolerance);

}  // namespace lv::geometry
