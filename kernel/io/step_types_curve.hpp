#pragma once
// Holders of the curve entities: line, polyline, the B-spline family with
// its rational form, the conics, parameter-space curves (PCURVE with its
// DEFINITIONAL_REPRESENTATION), surface curves, trimmed, offset and composite
// curves, with the choices that
// stand for any curve. Radii, degrees, weights and counts are kept as read.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kernel/io/step_types_placement.hpp"

namespace lv::io::step_types {

struct SurfaceAnyHolder;
struct CurveAnyHolder;
struct NonRationalBsplineCurveHolder;
struct PcurveOrSurfaceHolder;

struct LineHolder {
  Label name;
  PlaceHolder<CartesianPointHolder> pnt;
  PlaceHolder<VectorHolder> dir;
};

struct PolylineHolder {
  Label name;
  std::vector<PlaceHolder<CartesianPointHolder>> points;
};

struct BsplineCurveWithKnotsHolder {
  Label name;
  std::int64_t degree = 0;
  std::vector<PlaceHolder<CartesianPointHolder>> control_points_list;
  BsplineCurveForm curve_form = BsplineCurveForm::Unspecified;
  Logical closed_curve = Logical::Unknown;
  Logical self_intersect = Logical::Unknown;
  std::vector<std::int64_t> knot_multiplicities;
  std::vector<double> knots;
  KnotType knot_spec = KnotType::Unspecified;
};

// BEZIER_CURVE, UNIFORM_CURVE and QUASI_UNIFORM_CURVE: the first six
// attributes of the B-spline curve, their knots implied by the form.
struct BsplineCurveFields {
  Label name;
  std::int64_t degree = 0;
  std::vector<PlaceHolder<CartesianPointHolder>> control_points_list;
  BsplineCurveForm curve_form = BsplineCurveForm::Unspecified;
  Logical closed_curve = Logical::Unknown;
  Logical self_intersect = Logical::Unknown;
};
struct BezierCurveHolder : BsplineCurveFields {};
struct UniformCurveHolder : BsplineCurveFields {};
struct QuasiUniformCurveHolder : BsplineCurveFields {};

// A rational B-spline curve (a complex instance in files): its B-spline
// part and one weight per control point (the count is the conversion's to
// check).
struct RationalBsplineCurveHolder {
  PlaceHolder<NonRationalBsplineCurveHolder> non_rational_part;
  std::vector<double> weights_data;
};

struct CircleHolder {
  Label name;
  PlaceHolder<Axis2PlacementHolder> position;
  double radius = 0.0;
};

struct EllipseHolder {
  Label name;
  PlaceHolder<Axis2PlacementHolder> position;
  double semi_axis_1 = 0.0;
  double semi_axis_2 = 0.0;
};

struct HyperbolaHolder {
  Label name;
  PlaceHolder<Axis2PlacementHolder> position;
  double semi_axis = 0.0;
  double semi_imag_axis = 0.0;
};

struct ParabolaHolder {
  Label name;
  PlaceHolder<Axis2PlacementHolder> position;
  double focal_dist = 0.0;
};

// The representation context given inline as a definitional
// representation's context; also the text form of instances no table took.
struct DummyHolder {
  Label name;
  bool flag = false;
};

// The curves drawn in a basis surface's parameter space; the conversion
// reads only the first.
struct DefinitionalRepresentationHolder {
  Label name;
  std::vector<PlaceHolder<CurveAnyHolder>> items;
  PlaceHolder<DummyHolder> context_of_items;
};

struct PcurveHolder {
  Label name;
  PlaceHolder<SurfaceAnyHolder> basis_surface;
  PlaceHolder<DefinitionalRepresentationHolder> reference_to_curve;
};

// SURFACE_CURVE, SEAM_CURVE and INTERSECTION_CURVE: `kind` says which (in
// files it comes from the keyword; written inline it is a fifth value).
struct SurfaceCurveHolder {
  Label name;
  PlaceHolder<CurveAnyHolder> curve_3d;
  std::vector<PlaceHolder<PcurveOrSurfaceHolder>> associated_geometry;
  PreferredSurfaceCurveRepresentation master_representation = PreferredSurfaceCurveRepresentation::Curve3d;
  SurfaceCurveEntityKind kind = SurfaceCurveEntityKind::SurfaceCurve;
};

// One trimming value of a TRIMMED_CURVE: a point of the basis curve, or
// its parameter there (PARAMETER_VALUE).
struct TrimmingSelectHolder {
  std::optional<PlaceHolder<CartesianPointHolder>> point;
  std::optional<double> parameter;
};
// The basis curve between its two trimming values, run the basis's way
// when `sense_agreement` is set and against it otherwise.
struct TrimmedCurveHolder {
  Label name;
  PlaceHolder<CurveAnyHolder> basis_curve;
  std::vector<TrimmingSelectHolder> trim_1;
  std::vector<TrimmingSelectHolder> trim_2;
  bool sense_agreement = true;
  TrimmingPreference master_representation = TrimmingPreference::Unspecified;
};
// A curve at a distance from its basis curve, across it: along the cross
// product of `ref_direction` and the basis's tangent.
struct OffsetCurve3dHolder {
  Label name;
  PlaceHolder<CurveAnyHolder> basis_curve;
  double distance = 0.0;
  Logical self_intersect = Logical::Unknown;
  PlaceHolder<DirectionHolder> ref_direction;
};
// One piece of a composite curve: its parent curve (usually bounded, a
// trimmed curve or a spline), run its own way when `same_sense` is set.
struct CompositeCurveSegmentHolder {
  TransitionCode transition = TransitionCode::Continuous;
  bool same_sense = true;
  PlaceHolder<CurveAnyHolder> parent_curve;
};
// The segments end to end, in their order.
struct CompositeCurveHolder {
  Label name;
  std::vector<PlaceHolder<CompositeCurveSegmentHolder>> segments;
  Logical self_intersect = Logical::Unknown;
};
// ---- Choices, alternatives in tag order ---------------------------------------

struct NonRationalBsplineCurveHolder
    : std::variant<Box<BsplineCurveWithKnotsHolder>, Box<BezierCurveHolder>, Box<QuasiUniformCurveHolder>,
                   Box<UniformCurveHolder>> {
  using variant::variant;
};

struct BsplineCurveAnyHolder : std::variant<Box<NonRationalBsplineCurveHolder>, Box<RationalBsplineCurveHolder>> {
  using variant::variant;
};

struct BoundedCurveAnyHolder : std::variant<Box<PolylineHolder>, Box<BsplineCurveAnyHolder>> {
  using variant::variant;
};

struct ConicHolder
    : std::variant<Box<CircleHolder>, Box<EllipseHolder>, Box<HyperbolaHolder>, Box<ParabolaHolder>> {
  using variant::variant;
};

struct CurveAnyHolder : std::variant<Box<LineHolder>, Box<BoundedCurveAnyHolder>, Box<ConicHolder>,
                                     Box<PcurveHolder>, Box<SurfaceCurveHolder>, Box<TrimmedCurveHolder>,
                                     Box<OffsetCurve3dHolder>, Box<CompositeCurveHolder>> {
  using variant::variant;
};

struct PcurveOrSurfaceHolder : std::variant<Box<PcurveHolder>, Box<SurfaceAnyHolder>> {
  using variant::variant;
};

}  // namespace lv::io::step_types
