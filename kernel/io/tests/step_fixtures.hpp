#pragma once
// Small converted curves and surfaces shared by the io tests, and the
// finite-difference and distance helpers their property checks use.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/tests/test_checks.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/io/step_geometry.hpp"

namespace lv::io::test {

namespace sg = step_geometry;
using core::Matrix4;
using core::Point2;
using core::Point3;
using core::Vector3;
using core::Vector4;

using core::kPi;

inline geometry::KnotVec knots(std::vector<double> k) { return geometry::KnotVec{std::move(k)}; }

// A placement: rotation about z by `angle`, uniform scale, translation.
inline Matrix4 placement(double angle, double scale, Vector3 translation) {
  Matrix4 m = Matrix4::from_matrix3(core::rotation({0.0, 0.0, 1.0}, angle) * scale);
  m.col(3) = {translation.x, translation.y, translation.z, 1.0};
  return m;
}

inline sg::Conic conic(geometry::UnitConic kind, std::pair<double, double> range, const Matrix4& m, bool orientation) {
  return sg::Conic{geometry::TrimmedCurve<geometry::UnitConic>{kind, range}, m, orientation};
}

inline sg::Curve line(Point3 a, Point3 b) { return sg::Line{a, b}; }

// A cubic B-spline in space, clamped on [0, 2].
inline sg::Curve cubic_bspline() {
  return sg::BsplineCurve{knots({0, 0, 0, 0, 1, 2, 2, 2, 2}),
                          {{0, 0, 0}, {1, 2, 0}, {2, -1, 1}, {3, 3, 0}, {4, 0, 2}}};
}

// The quarter circle of radius 2 about the origin in z = 0 as a rational
// quadratic: weights 1, sqrt(1/2), 1.
inline sg::Curve nurbs_quarter_circle() {
  const double w = std::sqrt(0.5);
  return sg::NurbsCurve{knots({0, 0, 0, 1, 1, 1}), {{2, 0, 0, 1}, {2 * w, 2 * w, 0, w}, {0, 2, 0, 1}}};
}

// A cylinder of radius r about the z axis, segment from (r, 0, 0) to
// (r, 0, 1), with the reader's flags (identity, orientation clear): u is the
// angle, v the height.
inline sg::Surface cylinder(double r) {
  sg::CylindricalSurface c;
  c.entity = {{r, 0, 0}, {r, 0, 1}, {0, 0, 0}, {0, 0, 1}};
  c.transform = Matrix4::identity();
  c.orientation = false;
  return sg::ElementarySurface{c};
}

// The plane through o spanned by the unit steps along x and y.
inline sg::Surface plane_xy(Point3 o) {
  return sg::ElementarySurface{sg::Plane{o, o + Vector3{1, 0, 0}, o + Vector3{0, 1, 0}}};
}

// The plane x = c spanned by y and z.
inline sg::Surface plane_x(double c) {
  return sg::ElementarySurface{sg::Plane{{c, 0, 0}, {c, 1, 0}, {c, 0, 1}}};
}

// A parameter curve on a surface.
inline sg::Curve on_surface(geometry::Curve2D c, sg::Surface s) {
  return sg::StepParameterCurve{geometry::Box<geometry::Curve2D>(std::move(c)),
                                geometry::Box<sg::Surface>(std::move(s))};
}

inline sg::Curve surface_curve(sg::Curve inner) {
  sg::SurfaceCurve s{{}, geometry::Box<sg::Curve>(std::move(inner)),
                     sg::PreferredSurfaceCurveRepresentation::Curve3d, sg::SurfaceCurveEntityKind::SurfaceCurve};
  return s;
}

inline sg::Curve intersection(sg::Surface a, sg::Surface b, sg::Curve leader) {
  return sg::IntersectionCurve{geometry::Box<sg::Surface>(std::move(a)), geometry::Box<sg::Surface>(std::move(b)),
                               geometry::Box<sg::Curve>(std::move(leader))};
}

// One surface of each non-planar kind, placed off the origin where a
// transform is carried.
inline sg::Surface sphere(double radius, const Matrix4& m, bool orientation) {
  return sg::ElementarySurface{sg::SphericalSurface{geometry::Sphere{{0, 0, 0}, radius}, m, orientation}};
}

inline sg::Surface torus(double large, double small, const Matrix4& m) {
  return sg::ElementarySurface{sg::ToroidalSurface{geometry::Torus{{0, 0, 0}, large, small}, m, true}};
}

inline sg::Surface cone() {
  sg::ConicalSurface c;
  c.entity = {{1, 0, 0}, {1.5, 0, 1}, {0, 0, 0}, {0, 0, 1}};
  c.transform = placement(0.4, 2.0, {0, 1, 0});
  c.orientation = false;
  return sg::ElementarySurface{c};
}

inline sg::Surface revolution_of_arc() {
  sg::SurfaceOfRevolution r;
  r.entity = {conic(geometry::UnitConic::Ellipse, {-1.0, 1.0}, placement(0.0, 0.5, {2, 0, 0}), true), {0, 0, 0}, {0, 0, 1}};
  r.transform = Matrix4::identity();
  r.orientation = false;
  return sg::SweptSurface{r};
}

inline sg::Surface extrusion_of_bspline() { return sg::SweptSurface{sg::LinearExtrusion{cubic_bspline(), {0, 0.5, 2}}}; }

inline sg::Surface bspline_patch() {
  return sg::BsplineSurface{{knots({0, 0, 0, 1, 1, 1}), knots({0, 0, 1, 2, 2})},
                            {{{0, 0, 0}, {0, 1, 1}, {0, 2, 0}},
                             {{1, 0, 1}, {1, 1, 2}, {1, 2, 1}},
                             {{2, 0, 0}, {2, 1, 0.5}, {2, 2, 0}}}};
}

inline sg::Surface nurbs_patch() {
  return sg::NurbsSurface{{knots({0, 0, 0, 1, 1, 1}), knots({0, 0, 1, 1})},
                          {{{0, 0, 0, 1}, {0, 2, 0, 1}},
                           {{0.7, 0, 0.7, 0.7}, {0.7, 1.4, 0.7, 0.7}},
                           {{1, 0, 0, 1}, {1, 2, 0, 1}}}};
}

// One curve of each kind, in the declared order of the kinds.
inline std::vector<sg::Curve> one_curve_of_each_kind() {
  std::vector<sg::Curve> out;
  out.push_back(line({0, 0, 0}, {1, 0, 0}));
  out.push_back(sg::Polyline{{{0, 0, 0}, {1, 0, 0}, {1, 2, 0}, {1, 2, 3}}});
  out.push_back(conic(geometry::UnitConic::Ellipse, {0, 1}, Matrix4::identity(), true));
  out.push_back(cubic_bspline());
  out.push_back(on_surface(geometry::Line2D{{0, 0}, {1, 1}}, plane_xy({0, 0, 0})));
  out.push_back(surface_curve(line({0, 0, 0}, {1, 0, 0})));
  out.push_back(intersection(plane_xy({0, 0, 0}), plane_x(0), line({0, 0, 0}, {0, 1, 0})));
  out.push_back(nurbs_quarter_circle());
  return out;
}

using core::test::expect_near;

// Central difference of f at t with step h.
template <class F>
Vector3 central_difference(const F& f, double t, double h) {
  return (f(t + h) - f(t - h)) / (2.0 * h);
}

inline double distance(Vector3 a, Vector3 b) { return core::magnitude(a - b); }

// Environment switch set for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~ScopedEnv() { unsetenv(name_.c_str()); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
};

}  // namespace lv::io::test
