#pragma once
// The STEP reader's own converted geometry: every curve and surface an
// imported edge or face refers to. The kinds are close to the kernel's but
// not the same (a sphere in longitude and latitude, cylinders and cones as
// revolved segments, swept surfaces over converted curves, surface curves
// and parameter curves on converted surfaces), so they form their own
// family; the per-kind evaluators of the kernel are reused wherever the
// parametrisation agrees.
//
// The variants keep their declared order: the division trace prints the
// curve kind words in that order, and equality compares kinds first.

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/box.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/geometry/sphere_torus.hpp"
#include "kernel/io/step_curve_enums.hpp"

namespace lv::io::step_geometry {

using geometry::Box;
using geometry::Processor;

struct Curve;
struct Surface;

// ---- Curves ---------------------------------------------------------------------

// start + t (end - start), range [0, 1], not clamped.
struct Line {
  core::Point3 start;
  core::Point3 end;
};

// Vertex i stands at parameter i; range [0, n - 1].
struct Polyline {
  std::vector<core::Point3> points;
};

// A trimmed unit conic (ellipse, hyperbola or parabola in z = 0) carried into
// place by a column-major 4 x 4 transform; orientation false runs it
// backwards over its trimmed range.
using Conic = Processor<geometry::TrimmedCurve<geometry::UnitConic>>;

using BsplineCurve = geometry::BsplineCurve<core::Point3>;
using NurbsCurve = geometry::NurbsCurve;

// The surface point at a parameter-space curve's point.
struct StepParameterCurve {
  Box<geometry::Curve2D> curve;
  Box<Surface> surface;
};

// One surface a surface curve lies on, with its parameter curve there when
// the file gives one.
struct AssociatedItem {
  std::optional<Box<geometry::Curve2D>> curve;
  Box<Surface> surface;
};

// A 3D curve with the surfaces it lies on; it evaluates as its 3D curve.
struct SurfaceCurve {
  std::vector<AssociatedItem> associated_geometry;
  Box<Curve> curve_3d;
  PreferredSurfaceCurveRepresentation master_representation = PreferredSurfaceCurveRepresentation::Curve3d;
  SurfaceCurveEntityKind entity_kind = SurfaceCurveEntityKind::SurfaceCurve;
};

// Where two surfaces meet; the leader approximates the intersection and
// supplies its parameter.
struct IntersectionCurve {
  Box<Surface> surface0;
  Box<Surface> surface1;
  Box<Curve> leader;
};

struct Curve : std::variant<Line, Polyline, Conic, BsplineCurve, StepParameterCurve, SurfaceCurve,
                            IntersectionCurve, NurbsCurve> {
  using variant::variant;
};

// The kind word of a curve, as the division trace prints it.
[[nodiscard]] const char* curve_kind_name(const Curve& curve) noexcept;

// The curve a surface curve or an intersection curve holds (its curve in
// space, its leader); none for any other curve.
[[nodiscard]] const Curve* held_curve(const Curve& curve) noexcept;
// The curve at the end of that chain, through any nesting: any curve that
// holds no other is itself.
[[nodiscard]] const Curve& innermost_curve(const Curve& curve) noexcept;

// ---- Surfaces -------------------------------------------------------------------

using Plane = geometry::Plane;

// A straight segment turned about an axis: entity (s, theta) with s in
// [0, 1] from start to end and theta the angle about the unit axis.
struct RevolvedSegment {
  core::Point3 start;
  core::Point3 end;
  core::Point3 origin;
  core::Vector3 axis;
};

// Entity (longitude, latitude): center + radius (cos lat cos lon,
// cos lat sin lon, sin lat).
using SphericalSurface = Processor<geometry::Sphere>;
// Entity (angle about the axis, tube angle), as the kernel's torus.
using ToroidalSurface = Processor<geometry::Torus>;
// Cylinders and cones hold the same data; they are distinct kinds.
struct CylindricalSurface : Processor<RevolvedSegment> {};
struct ConicalSurface : Processor<RevolvedSegment> {};

struct ElementarySurface
    : std::variant<Plane, SphericalSurface, CylindricalSurface, ToroidalSurface, ConicalSurface> {
  using variant::variant;
};

// profile(u) + v vector, v in [0, 1].
struct LinearExtrusion {
  Curve profile;
  core::Vector3 vector;
};

// Entity (s, theta): origin + R(axis, theta) (profile(s) - origin).
struct RevolvedProfile {
  Curve profile;
  core::Point3 origin;
  core::Vector3 axis;
};
using SurfaceOfRevolution = Processor<RevolvedProfile>;

struct SweptSurface : std::variant<LinearExtrusion, SurfaceOfRevolution> {
  using variant::variant;
};

using BsplineSurface = geometry::BsplineSurface<core::Point3>;
using NurbsSurface = geometry::NurbsSurface;

struct Surface : std::variant<ElementarySurface, SweptSurface, BsplineSurface, NurbsSurface> {
  using variant::variant;
};

}  // namespace lv::io::step_geometry

namespace lv::io {

// The names the tessellation of imported faces knows the converted geometry by.
using StepCurve = step_geometry::Curve;
using StepSurface = step_geometry::Surface;

}  // namespace lv::io
