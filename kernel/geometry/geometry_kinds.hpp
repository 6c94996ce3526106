#pragma once
// The kernel's curve and surface kinds: every edge carries a Curve, every face
// a Surface, and parameter-space curves are Curve2D values. The variants keep
// their declared order everywhere: it is the order of the stored body text
// and of the content hash.
//
// The kinds contain each other (a parameter curve holds a surface, a surface
// of revolution holds a curve, an intersection curve holds two surfaces and a
// leader), so Curve and Surface are variants wrapped in named structs that can
// be declared ahead, and the recursive members are deep-copying boxes.

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/overloaded.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/box.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/geometry/tspline_kind_fwd.hpp"

namespace lv::geometry {

struct Curve;
struct Surface;

// ---- Parameter ranges -------------------------------------------------------

// One end of a parameter range.
struct ParameterBound {
  enum class Kind { Included, Excluded, Unbounded };
  Kind kind = Kind::Unbounded;
  double value = 0.0;

  [[nodiscard]] static constexpr ParameterBound included(double v) noexcept { return {Kind::Included, v}; }
  [[nodiscard]] static constexpr ParameterBound excluded(double v) noexcept { return {Kind::Excluded, v}; }
  [[nodiscard]] static constexpr ParameterBound unbounded() noexcept { return {Kind::Unbounded, 0.0}; }
  friend bool operator==(const ParameterBound&, const ParameterBound&) = default;
};
using ParameterRange = std::pair<ParameterBound, ParameterBound>;

// The value of a bound; an unbounded one is a broken invariant.
[[nodiscard]] double bound_value(const ParameterBound& b);

// ---- Decorators ---------------------------------------------------------------

// A curve or surface under a projective transform. orientation false exchanges
// a surface's u and v, and runs a curve backwards over its entity's range.
template <class E, class M = core::Matrix4>
struct Processor {
  E entity;
  M transform = M::identity();
  bool orientation = true;
};

// A curve restricted to [range.first, range.second]; evaluation forwards t
// unchanged, only the range operations read the range.
template <class C>
struct TrimmedCurve {
  C curve;
  std::pair<double, double> range;
};

// ---- Parameter-space curves -----------------------------------------------------

struct Line2D {
  core::Point2 p0;
  core::Point2 p1;
};

// Point i stands at parameter i.
struct Polyline2D {
  std::vector<core::Point2> points;
};

// (cos s, sin s), (cosh s, sinh s) or (s^2, 2s).
enum class UnitConic { Ellipse, Hyperbola, Parabola };

// A trimmed unit conic under a 3 x 3 affine transform of the plane (the
// third row is not used).
using Conic2D = Processor<TrimmedCurve<UnitConic>, core::Matrix3>;

struct Curve2D : std::variant<Line2D, Polyline2D, Conic2D, BsplineCurve<core::Point2>, NurbsCurve2D> {
  using variant::variant;
};

// ---- Curves --------------------------------------------------------------------

// p0 + t (p1 - p0), range [0, 1].
struct Line {
  core::Point3 p0;
  core::Point3 p1;
};

// The surface point at the parameter-space curve's point.
struct ParameterCurve {
  Curve2D curve;
  Box<Surface> surface;
};

// Where two surfaces meet. The leader approximates the intersection and
// supplies its parameter; the boundaries are optional parameter curves on the
// two surfaces.
struct IntersectionCurve {
  Box<Surface> surface0;
  Box<Surface> surface1;
  Box<Curve> leader;
  std::optional<ParameterCurve> boundary0;
  std::optional<ParameterCurve> boundary1;
};

struct Curve : std::variant<Line, BsplineCurve<core::Point3>, NurbsCurve, ParameterCurve, IntersectionCurve> {
  using variant::variant;
};

// ---- Surfaces ------------------------------------------------------------------

// o + u (p - o) + v (q - o), range [0, 1] x [0, 1].
struct Plane {
  core::Point3 o;
  core::Point3 p;
  core::Point3 q;
  friend bool operator==(const Plane&, const Plane&) = default;
};

// The axis of a revolution: a unit vector, used as stored.
struct Revolution {
  core::Point3 origin;
  core::Vector3 axis;
};

// The entity of a surface of revolution: E(s, theta) = o + R(theta)(C(s) - o).
struct RevolvedCurve {
  Curve curve;
  Revolution revolution;
};

using RevolutionSurface = Processor<RevolvedCurve>;
using SphericalSurface = Processor<Sphere>;
using ToroidalSurface = Processor<Torus>;

struct Surface : std::variant<Plane, BsplineSurface<core::Point3>, NurbsSurface, RevolutionSurface,
                              Box<TsplineSurface>, SphericalSurface, ToroidalSurface> {
  using variant::variant;
};

// Overload set for std::visit.
using core::Overloaded;

namespace detail {
// The variant a kind derives from, for std::visit and std::get_if (sources
// bring these in with a using-declaration; argument-dependent lookup does
// not find them).
inline const Curve::variant& as_variant(const Curve& c) { return c; }
inline Curve::variant& as_variant(Curve& c) { return c; }
inline const Surface::variant& as_variant(const Surface& s) { return s; }
inline Surface::variant& as_variant(Surface& s) { return s; }
}  // namespace detail

}  // namespace lv::geometry
