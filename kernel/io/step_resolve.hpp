#pragma once
// Resolution of STEP references: a holder becomes an owned record in which
// every reference is replaced by the owned record of the instance it names,
// recursively. Resolution only reads the model's tables and keeps no state
// (but in a caller's SurfaceResolutionMemo, where one is given); any number
// may run over one model at once.
//
// Failures, all values of `RecordReadError`:
// - "Lookup failed for #{}": no table consulted holds the id. A lookup of
//   one kind passes the failures inside it out unchanged; a choice (any
//   curve, any surface, a 2D-or-3D placement, a pcurve-or-surface, the
//   B-spline forms) tries its tables in order, drops a member's failure and
//   answers the lookup failure of the id it was asked for.
// - "not implemented: ENTITY is only supported now": a reference to a value
//   instance or a constant where an entity is needed. It ends the whole
//   resolution, through choices too, so that the caller refuses the entity
//   (not the file).
// - Reference cycles and lookups nested deeper than kMaxResolutionDepth fail
//   at the id where they are met (replaced by the lookup failure through a
//   choice, like any member failure); a resolution that would build more
//   than kMaxResolvedRecords records fails as a whole, through choices too.

#include <cstdint>
#include <expected>
#include <map>
#include <vector>

#include "kernel/io/step_model.hpp"
#include "kernel/io/step_records.hpp"

namespace lv::io {

// The owned record of each holder kind.
template <class Holder>
struct OwnedOf;

#define LV_STEP_OWNED(H, O)          \
  template <>                        \
  struct OwnedOf<step_types::H> {    \
    using type = step_types::O;      \
  };
LV_STEP_OWNED(CartesianPointHolder, CartesianPoint)
LV_STEP_OWNED(DirectionHolder, Direction)
LV_STEP_OWNED(VectorHolder, Vector)
LV_STEP_OWNED(Axis1PlacementHolder, Axis1Placement)
LV_STEP_OWNED(Axis2Placement2dHolder, Axis2Placement2d)
LV_STEP_OWNED(Axis2Placement3dHolder, Axis2Placement3d)
LV_STEP_OWNED(Axis2PlacementHolder, Axis2Placement)
LV_STEP_OWNED(LineHolder, Line)
LV_STEP_OWNED(PolylineHolder, Polyline)
LV_STEP_OWNED(BsplineCurveWithKnotsHolder, BsplineCurveWithKnots)
LV_STEP_OWNED(BezierCurveHolder, BezierCurve)
LV_STEP_OWNED(QuasiUniformCurveHolder, QuasiUniformCurve)
LV_STEP_OWNED(UniformCurveHolder, UniformCurve)
LV_STEP_OWNED(NonRationalBsplineCurveHolder, NonRationalBsplineCurve)
LV_STEP_OWNED(RationalBsplineCurveHolder, RationalBsplineCurve)
LV_STEP_OWNED(BsplineCurveAnyHolder, BsplineCurve)
LV_STEP_OWNED(BoundedCurveAnyHolder, BoundedCurve)
LV_STEP_OWNED(CircleHolder, Circle)
LV_STEP_OWNED(EllipseHolder, Ellipse)
LV_STEP_OWNED(HyperbolaHolder, Hyperbola)
LV_STEP_OWNED(ParabolaHolder, Parabola)
LV_STEP_OWNED(ConicHolder, Conic)
LV_STEP_OWNED(DummyHolder, Dummy)
LV_STEP_OWNED(DefinitionalRepresentationHolder, DefinitionalRepresentation)
LV_STEP_OWNED(PcurveHolder, Pcurve)
LV_STEP_OWNED(PcurveOrSurfaceHolder, PcurveOrSurface)
LV_STEP_OWNED(SurfaceCurveHolder, SurfaceCurve)
LV_STEP_OWNED(TrimmedCurveHolder, TrimmedCurve)
LV_STEP_OWNED(OffsetCurve3dHolder, OffsetCurve3d)
LV_STEP_OWNED(CompositeCurveSegmentHolder, CompositeCurveSegment)
LV_STEP_OWNED(CompositeCurveHolder, CompositeCurve)
LV_STEP_OWNED(CurveAnyHolder, CurveAny)
LV_STEP_OWNED(PlaneHolder, Plane)
LV_STEP_OWNED(SphericalSurfaceHolder, SphericalSurface)
LV_STEP_OWNED(CylindricalSurfaceHolder, CylindricalSurface)
LV_STEP_OWNED(ToroidalSurfaceHolder, ToroidalSurface)
LV_STEP_OWNED(DegenerateToroidalSurfaceHolder, DegenerateToroidalSurface)
LV_STEP_OWNED(ConicalSurfaceHolder, ConicalSurface)
LV_STEP_OWNED(ElementarySurfaceAnyHolder, ElementarySurface)
LV_STEP_OWNED(BsplineSurfaceWithKnotsHolder, BsplineSurfaceWithKnots)
LV_STEP_OWNED(UniformSurfaceHolder, UniformSurface)
LV_STEP_OWNED(QuasiUniformSurfaceHolder, QuasiUniformSurface)
LV_STEP_OWNED(BezierSurfaceHolder, BezierSurface)
LV_STEP_OWNED(NonRationalBsplineSurfaceHolder, NonRationalBsplineSurface)
LV_STEP_OWNED(RationalBsplineSurfaceHolder, RationalBsplineSurface)
LV_STEP_OWNED(BsplineSurfaceAnyHolder, BsplineSurface)
LV_STEP_OWNED(SurfaceOfLinearExtrusionHolder, SurfaceOfLinearExtrusion)
LV_STEP_OWNED(SurfaceOfRevolutionHolder, SurfaceOfRevolution)
LV_STEP_OWNED(OffsetSurfaceHolder, OffsetSurface)
LV_STEP_OWNED(RectangularTrimmedSurfaceHolder, RectangularTrimmedSurface)
LV_STEP_OWNED(SweptSurfaceAnyHolder, SweptSurface)
LV_STEP_OWNED(SurfaceAnyHolder, SurfaceAny)
#undef LV_STEP_OWNED

template <class Holder>
using Owned = typename OwnedOf<Holder>::type;

template <class T>
using Resolved = std::expected<T, RecordReadError>;

// The owned record of a holder in hand (an inline choice resolves the
// alternative it names, trying no other).
template <class Holder>
Resolved<Owned<Holder>> resolve_holder(const StepModel& model, const Holder& holder);

// A field naming a record: a reference looked up by id, or the record
// written in place.
template <class Holder>
Resolved<Owned<Holder>> resolve_place_holder(const StepModel& model,
                                             const step_types::PlaceHolder<Holder>& field);

// The record of an entity id, of one kind or through a choice. Defined for
// the owned records of every holder kind above.
template <class Record>
Resolved<Record> owned_by_id(const StepModel& model, std::uint64_t id);

// Surfaces one caller resolved by id over one model, kept for its later
// resolutions: a surface is met again under every pcurve on it and by its
// faces. An entry answers a later lookup only where resolving the surface
// afresh there must give the same record: its first resolution met no
// reference too deep, none of the ids it met lies on the path of the lookup
// asking again, and the depth and record budgets left hold it (else the
// surface is resolved afresh, failures and all). One caller's, for one
// model; not shared between threads.
class SurfaceResolutionMemo {
 public:
  struct Entry {
    step_types::SurfaceAny surface;
    // The ids its resolution entered or tried to, sorted.
    std::vector<std::uint64_t> met;
    // How many lookups deep it reached below its own, and the records built.
    std::uint64_t depth = 0;
    std::uint64_t records = 0;
  };
  [[nodiscard]] const Entry* find(std::uint64_t id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
  }
  void store(std::uint64_t id, Entry entry) { entries_.insert_or_assign(id, std::move(entry)); }

 private:
  std::map<std::uint64_t, Entry> entries_;
};

// ---- The lookups geometry conversion and the import report use ----------------------

// Any curve by id: LINE, POLYLINE, B_SPLINE_CURVE_WITH_KNOTS, BEZIER_CURVE,
// QUASI_UNIFORM_CURVE, UNIFORM_CURVE, the rational curves, CIRCLE, ELLIPSE,
// HYPERBOLA, PARABOLA, PCURVE, SURFACE_CURVE, TRIMMED_CURVE, OFFSET_CURVE_3D,
// COMPOSITE_CURVE, in this order.
inline Resolved<step_types::CurveAny> resolve_geometry_holder(const StepModel& model, std::uint64_t id) {
  return owned_by_id<step_types::CurveAny>(model, id);
}
// The same, with the surfaces it meets taken from and kept in `memo`.
[[nodiscard]] Resolved<step_types::CurveAny> resolve_geometry_holder(const StepModel& model, std::uint64_t id,
                                                                     SurfaceResolutionMemo& memo);
// The CARTESIAN_POINT of an id.
inline Resolved<step_types::CartesianPoint> find_holder_by_id(const StepModel& model, std::uint64_t id) {
  return owned_by_id<step_types::CartesianPoint>(model, id);
}
inline Resolved<step_types::Pcurve> find_pcurve_by_id(const StepModel& model, std::uint64_t id) {
  return owned_by_id<step_types::Pcurve>(model, id);
}
// Any surface by id: the six elementary surfaces, the four B-spline forms,
// the rational surfaces, the two swept surfaces, OFFSET_SURFACE and
// RECTANGULAR_TRIMMED_SURFACE, in this order.
inline Resolved<step_types::SurfaceAny> resolve_surface_by_id(const StepModel& model, std::uint64_t id) {
  return owned_by_id<step_types::SurfaceAny>(model, id);
}
// The same, with the surfaces it meets (itself too) taken from and kept in
// `memo`.
[[nodiscard]] Resolved<step_types::SurfaceAny> resolve_surface_by_id(const StepModel& model, std::uint64_t id,
                                                                     SurfaceResolutionMemo& memo);
inline Resolved<step_types::Axis2Placement3d> axis2_placement_3d_by_id(const StepModel& model, std::uint64_t id) {
  return owned_by_id<step_types::Axis2Placement3d>(model, id);
}
// A 2D-or-3D placement field (a transform item): the 2D table first.
inline Resolved<step_types::Axis2Placement> resolve_axis2_placement(
    const StepModel& model, const step_types::PlaceHolder<step_types::Axis2PlacementHolder>& field) {
  return resolve_place_holder(model, field);
}
inline Resolved<step_types::CurveAny> resolve_inline_curve(const StepModel& model,
                                                           const step_types::CurveAnyHolder& curve) {
  return resolve_holder(model, curve);
}
inline Resolved<step_types::SurfaceAny> resolve_inline_surface(const StepModel& model,
                                                               const step_types::SurfaceAnyHolder& surface) {
  return resolve_holder(model, surface);
}

}  // namespace lv::io
