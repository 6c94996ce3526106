#pragma once
// Owned STEP records: a holder with every reference replaced by the record
// it names, recursively. An owned record owns every part of itself; an
// instance named from several places is copied into each owner, so records
// share nothing with each other or with the tables. Geometry conversion and
// the import report read only these.
//
// Each record has its holder's fields in the same order. Choices are tagged
// records whose alternatives keep the fixed order in which a reference
// tries their tables; recursive alternatives are boxed.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/io/step_types_core.hpp"

namespace lv::io::step_types {

// ---- Points, directions, vectors, placements ------------------------------------

struct CartesianPoint {
  std::string label;
  RealList coordinates;
};

struct Direction {
  std::string label;
  RealList direction_ratios;
};

struct Vector {
  std::string label;
  Direction orientation;
  double magnitude = 0.0;
};

struct Axis1Placement {
  std::string label;
  CartesianPoint location;
  std::optional<Direction> axis;
};

struct Axis2Placement2d {
  std::string label;
  CartesianPoint location;
  std::optional<Direction> ref_direction;
};

struct Axis2Placement3d {
  std::string label;
  CartesianPoint location;
  std::optional<Direction> axis;
  std::optional<Direction> ref_direction;
};

// Tags: 2D, 3D.
struct Axis2Placement : std::variant<Axis2Placement2d, Axis2Placement3d> {
  using variant::variant;
};

// ---- Curves ----------------------------------------------------------------------

struct CurveAny;
struct SurfaceAny;

struct Line {
  std::string label;
  CartesianPoint pnt;
  Vector dir;
};

struct Polyline {
  std::string label;
  std::vector<CartesianPoint> points;
};

struct BsplineCurveWithKnots {
  std::string label;
  std::int64_t degree = 0;
  std::vector<CartesianPoint> control_points_list;
  BsplineCurveForm curve_form = BsplineCurveForm::Unspecified;
  Logical closed_curve = Logical::Unknown;
  Logical self_intersect = Logical::Unknown;
  std::vector<std::int64_t> knot_multiplicities;
  std::vector<double> knots;
  KnotType knot_spec = KnotType::Unspecified;
};

struct BsplineCurveRecord {
  std::string label;
  std::int64_t degree = 0;
  std::vector<CartesianPoint> control_points_list;
  BsplineCurveForm curve_form = BsplineCurveForm::Unspecified;
  Logical closed_curve = Logical::Unknown;
  Logical self_intersect = Logical::Unknown;
};
struct BezierCurve : BsplineCurveRecord {};
struct QuasiUniformCurve : BsplineCurveRecord {};
struct UniformCurve : BsplineCurveRecord {};

// Tags: with knots, Bezier, quasi-uniform, uniform.
struct NonRationalBsplineCurve : std::variant<BsplineCurveWithKnots, BezierCurve, QuasiUniformCurve, UniformCurve> {
  using variant::variant;
};

struct RationalBsplineCurve {
  NonRationalBsplineCurve non_rational;
  std::vector<double> weights_data;
};

// Tags: non-rational, rational.
struct BsplineCurve : std::variant<NonRationalBsplineCurve, RationalBsplineCurve> {
  using variant::variant;
};

// Tags: polyline, B-spline curve.
struct BoundedCurve : std::variant<Polyline, BsplineCurve> {
  using variant::variant;
};

struct Circle {
  std::string label;
  Axis2Placement position;
  double radius = 0.0;
};

struct Ellipse {
  std::string label;
  Axis2Placement position;
  double semi_axis_1 = 0.0;
  double semi_axis_2 = 0.0;
};

struct Hyperbola {
  std::string label;
  Axis2Placement position;
  double semi_axis = 0.0;
  double semi_imag_axis = 0.0;
};

struct Parabola {
  std::string label;
  Axis2Placement position;
  double focal_dist = 0.0;
};

// Tags: circle, ellipse, hyperbola, parabola.
struct Conic : std::variant<Circle, Ellipse, Hyperbola, Parabola> {
  using variant::variant;
};

// An instance kept as text (a representation context, usually).
struct Dummy {
  std::string label;
  bool flag = false;
};

struct DefinitionalRepresentation {
  std::string label;
  std::vector<Box<CurveAny>> items;
  Dummy context_of_items;
};

struct Pcurve {
  std::string label;
  Box<SurfaceAny> basis_surface;
  DefinitionalRepresentation reference_to_curve;
};

// Tags: pcurve, surface.
struct PcurveOrSurface : std::variant<Box<Pcurve>, Box<SurfaceAny>> {
  using variant::variant;
};

struct SurfaceCurve {
  std::string label;
  Box<CurveAny> curve_3d;
  std::vector<PcurveOrSurface> associated_geometry;
  PreferredSurfaceCurveRepresentation master_representation = PreferredSurfaceCurveRepresentation::Curve3d;
  SurfaceCurveEntityKind kind = SurfaceCurveEntityKind::SurfaceCurve;
};

// One trimming value: a point of the basis curve or its parameter there.
struct TrimmingSelect {
  std::optional<CartesianPoint> point;
  std::optional<double> parameter;
};

struct TrimmedCurve {
  std::string label;
  Box<CurveAny> basis_curve;
  std::vector<TrimmingSelect> trim_1;
  std::vector<TrimmingSelect> trim_2;
  bool sense_agreement = true;
  TrimmingPreference master_representation = TrimmingPreference::Unspecified;
};

struct OffsetCurve3d {
  std::string label;
  Box<CurveAny> basis_curve;
  double distance = 0.0;
  Logical self_intersect = Logical::Unknown;
  Direction ref_direction;
};

struct CompositeCurveSegment {
  TransitionCode transition = TransitionCode::Continuous;
  bool same_sense = true;
  Box<CurveAny> parent_curve;
};

struct CompositeCurve {
  std::string label;
  std::vector<CompositeCurveSegment> segments;
  Logical self_intersect = Logical::Unknown;
};

// Tags: line, bounded curve, conic, pcurve, surface curve, trimmed curve,
// offset curve, composite curve; each branch in its own allocation.
struct CurveAny : std::variant<Box<Line>, Box<BoundedCurve>, Box<Conic>, Box<Pcurve>, Box<SurfaceCurve>,
                               Box<TrimmedCurve>, Box<OffsetCurve3d>, Box<CompositeCurve>> {
  using variant::variant;
};

// ---- Surfaces ----------------------------------------------------------------------

struct Plane {
  std::string label;
  Axis2Placement3d position;
};

struct SphericalSurface {
  std::string label;
  Axis2Placement3d position;
  double radius = 0.0;
};

struct CylindricalSurface {
  std::string label;
  Axis2Placement3d position;
  double radius = 0.0;
};

struct ToroidalSurface {
  std::string label;
  Axis2Placement3d position;
  double major_radius = 0.0;
  double minor_radius = 0.0;
};

struct DegenerateToroidalSurface {
  std::string label;
  Axis2Placement3d position;
  double major_radius = 0.0;
  double minor_radius = 0.0;
  bool select_outer = false;
};

struct ConicalSurface {
  std::string label;
  Axis2Placement3d position;
  double radius = 0.0;
  double semi_angle = 0.0;
};

// Tags: plane, spherical, cylindrical, toroidal, degenerate toroidal, conical.
struct ElementarySurface : std::variant<Plane, SphericalSurface, CylindricalSurface, ToroidalSurface,
                                        DegenerateToroidalSurface, ConicalSurface> {
  using variant::variant;
};

struct BsplineSurfaceRecord {
  std::string label;
  std::int64_t u_degree = 0;
  std::int64_t v_degree = 0;
  std::vector<std::vector<CartesianPoint>> control_points_list;
  BsplineSurfaceForm surface_form = BsplineSurfaceForm::Unspecified;
  Logical u_closed = Logical::Unknown;
  Logical v_closed = Logical::Unknown;
  Logical self_intersect = Logical::Unknown;
};
struct UniformSurface : BsplineSurfaceRecord {};
struct QuasiUniformSurface : BsplineSurfaceRecord {};
struct BezierSurface : BsplineSurfaceRecord {};

struct BsplineSurfaceWithKnots : BsplineSurfaceRecord {
  std::vector<std::int64_t> u_multiplicities;
  std::vector<std::int64_t> v_multiplicities;
  std::vector<double> u_knots;
  std::vector<double> v_knots;
  KnotType knot_spec = KnotType::Unspecified;
};

// Tags: with knots, uniform, quasi-uniform, Bezier.
struct NonRationalBsplineSurface
    : std::variant<BsplineSurfaceWithKnots, UniformSurface, QuasiUniformSurface, BezierSurface> {
  using variant::variant;
};

struct RationalBsplineSurface {
  NonRationalBsplineSurface non_rational;
  std::vector<std::vector<double>> weights_data;
};

// Tags: non-rational, rational.
struct BsplineSurface : std::variant<NonRationalBsplineSurface, RationalBsplineSurface> {
  using variant::variant;
};

struct SurfaceOfLinearExtrusion {
  std::string label;
  Box<CurveAny> swept_curve;
  Vector extrusion_axis;
};

struct SurfaceOfRevolution {
  std::string label;
  Box<CurveAny> swept_curve;
  Axis1Placement axis_position;
};

// Tags: linear extrusion, revolution.
struct SweptSurface : std::variant<SurfaceOfLinearExtrusion, SurfaceOfRevolution> {
  using variant::variant;
};

struct SurfaceAny;

struct OffsetSurface {
  std::string label;
  Box<SurfaceAny> basis_surface;
  double distance = 0.0;
  Logical self_intersect = Logical::Unknown;
};

struct RectangularTrimmedSurface {
  std::string label;
  Box<SurfaceAny> basis_surface;
  double u1 = 0.0;
  double u2 = 0.0;
  double v1 = 0.0;
  double v2 = 0.0;
  bool usense = true;
  bool vsense = true;
};

// Tags: elementary, B-spline, swept, offset, rectangular trimmed.
struct SurfaceAny : std::variant<Box<ElementarySurface>, Box<BsplineSurface>, Box<SweptSurface>, Box<OffsetSurface>,
                                 Box<RectangularTrimmedSurface>> {
  using variant::variant;
};

}  // namespace lv::io::step_types
