#pragma once
// Reading parsed STEP parameter values into holder fields.
//
// Reading only converts values; it never looks another instance up. The
// first refused value ends the read of the whole record with its message, in
// one of the six fixed forms: "invalid type: {}, expected {}", "invalid
// value: {}, expected {}", "invalid length {}, expected {}", "unknown variant
// `{}`, expected {}", "unknown field `{}`, expected {}" and "Invalid key while
// deserializing PlaceHolder". The expected text of a holder is its entity
// keyword (the holder's own spelling: AXIS_2_PLACEMENT_3D,
// BSPLINE_CURVE_WITH_KNOTS, FACE_SURFACE, SHELL); inline values inside other
// records must carry it, while top-level instances are routed by the
// schema's spellings.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/io/step_errors.hpp"
#include "kernel/io/step_parser.hpp"
#include "kernel/io/step_types_product.hpp"
#include "kernel/io/step_types_topology.hpp"

namespace lv::io {

using ReadResult = std::expected<void, ReadError>;

// ---- Values ---------------------------------------------------------------------

// The UpperCamel identifier of an enumeration word: POLYLINE_FORM gives
// PolylineForm, CURVE_3D gives Curve3D, PCURVE_S1 gives PcurveS1, TRUE gives
// True, POLYLINEFORM gives Polylineform; text already in UpperCamel form
// passes unchanged.
std::string enumeration_identifier(std::string_view text);

// How a refused value is named in "invalid type" messages: "map", "integer
// `5`", "floating point `3.0`", "string \"x\"", "enum", "sequence", "Option
// value".
std::string describe_parameter(Parameter value);

// Text forms for diagnostics: Typed { keyword: "K", parameter: ... },
// Integer(5), Real(2.5), String("ab"), Enumeration("METRE"), List([...]),
// Ref(Entity(12)), Ref(ConstantEntity("N")), NotProvided, Omitted.
std::string parameter_text(Parameter value);
// Record { name: "K", parameter: List([...]) }
std::string component_text(const PartialRecord& record);
// The component texts of a complex record, in square brackets.
std::string record_text(std::span<const PartialRecord> records);
// The first `chars` characters of an instance's text: its component text,
// or for a complex instance its record text.
std::string diagnostic_text(const EntityInstance& instance, std::size_t chars);

// The instance numbers of a list of plain entity references (#n); nothing
// for any other value or a list with any other element.
std::optional<std::vector<std::uint64_t>> read_entity_reference_list(Parameter value);

std::expected<double, ReadError> read_real(Parameter value);
std::expected<std::int64_t, ReadError> read_integer(Parameter value);
std::expected<std::string, ReadError> read_string(Parameter value);
// $ and * give no text; anything else is read as a string.
std::expected<std::optional<std::string>, ReadError> read_optional_string(Parameter value);
// The raw enumeration word T or TRUE, F or FALSE.
std::expected<bool, ReadError> read_boolean(Parameter value);
std::expected<step_types::Logical, ReadError> read_logical(Parameter value);
// The position of the value's identifier among `names` (declaration order);
// `expected` names the enumeration ("enum KnotType").
std::expected<std::size_t, ReadError> read_enumeration(Parameter value, std::span<const std::string_view> names,
                                                        std::string_view expected);

// The same readers under the names the record-by-record readers use.
inline std::expected<std::string, ReadError> read_label(Parameter value) { return read_string(value); }
inline std::expected<std::optional<std::string>, ReadError> read_optional_label(Parameter value) {
  return read_optional_string(value);
}
inline std::expected<bool, ReadError> read_orientation(Parameter value) { return read_boolean(value); }

// ---- Holders ----------------------------------------------------------------------
//
// `read_holder` reads a plain holder from an inline typed value carrying its
// keyword (nested values with the same keyword are peeled off) or from a
// positional list of exactly its attributes. `read_place_holder` reads the
// field kind that names a holder: a reference as written, or the holder read
// in place. Choices have no positional form: their place-holders take a
// reference or an inline value whose keyword picks the alternative.

#define LV_STEP_PLAIN_HOLDER(H)                                             \
  ReadResult read_holder(Parameter value, step_types::H& out);              \
  ReadResult read_place_holder(Parameter value, step_types::PlaceHolder<step_types::H>& out);

#define LV_STEP_CHOICE_HOLDER(H) \
  ReadResult read_place_holder(Parameter value, step_types::PlaceHolder<step_types::H>& out);

LV_STEP_PLAIN_HOLDER(CartesianPointHolder)
LV_STEP_PLAIN_HOLDER(DirectionHolder)
LV_STEP_PLAIN_HOLDER(VectorHolder)
LV_STEP_PLAIN_HOLDER(PlacementHolder)
LV_STEP_PLAIN_HOLDER(Axis1PlacementHolder)
LV_STEP_PLAIN_HOLDER(Axis2Placement2dHolder)
LV_STEP_PLAIN_HOLDER(Axis2Placement3dHolder)
LV_STEP_CHOICE_HOLDER(Axis2PlacementHolder)

LV_STEP_PLAIN_HOLDER(LineHolder)
LV_STEP_PLAIN_HOLDER(PolylineHolder)
LV_STEP_PLAIN_HOLDER(BsplineCurveWithKnotsHolder)
LV_STEP_PLAIN_HOLDER(BezierCurveHolder)
LV_STEP_PLAIN_HOLDER(UniformCurveHolder)
LV_STEP_PLAIN_HOLDER(QuasiUniformCurveHolder)
LV_STEP_PLAIN_HOLDER(RationalBsplineCurveHolder)
LV_STEP_PLAIN_HOLDER(CircleHolder)
LV_STEP_PLAIN_HOLDER(EllipseHolder)
LV_STEP_PLAIN_HOLDER(HyperbolaHolder)
LV_STEP_PLAIN_HOLDER(ParabolaHolder)
LV_STEP_PLAIN_HOLDER(PcurveHolder)
LV_STEP_PLAIN_HOLDER(SurfaceCurveHolder)
LV_STEP_PLAIN_HOLDER(TrimmedCurveHolder)
LV_STEP_PLAIN_HOLDER(OffsetCurve3dHolder)
LV_STEP_PLAIN_HOLDER(CompositeCurveSegmentHolder)
LV_STEP_PLAIN_HOLDER(CompositeCurveHolder)
LV_STEP_PLAIN_HOLDER(DefinitionalRepresentationHolder)
LV_STEP_PLAIN_HOLDER(DummyHolder)
LV_STEP_CHOICE_HOLDER(CurveAnyHolder)
LV_STEP_CHOICE_HOLDER(NonRationalBsplineCurveHolder)
LV_STEP_CHOICE_HOLDER(PcurveOrSurfaceHolder)

LV_STEP_PLAIN_HOLDER(PlaneHolder)
LV_STEP_PLAIN_HOLDER(CylindricalSurfaceHolder)
LV_STEP_PLAIN_HOLDER(ConicalSurfaceHolder)
LV_STEP_PLAIN_HOLDER(SphericalSurfaceHolder)
LV_STEP_PLAIN_HOLDER(ToroidalSurfaceHolder)
LV_STEP_PLAIN_HOLDER(DegenerateToroidalSurfaceHolder)
LV_STEP_PLAIN_HOLDER(BsplineSurfaceWithKnotsHolder)
LV_STEP_PLAIN_HOLDER(UniformSurfaceHolder)
LV_STEP_PLAIN_HOLDER(QuasiUniformSurfaceHolder)
LV_STEP_PLAIN_HOLDER(BezierSurfaceHolder)
LV_STEP_PLAIN_HOLDER(RationalBsplineSurfaceHolder)
LV_STEP_PLAIN_HOLDER(SurfaceOfLinearExtrusionHolder)
LV_STEP_PLAIN_HOLDER(SurfaceOfRevolutionHolder)
LV_STEP_PLAIN_HOLDER(OffsetSurfaceHolder)
LV_STEP_PLAIN_HOLDER(RectangularTrimmedSurfaceHolder)
LV_STEP_CHOICE_HOLDER(NonRationalBsplineSurfaceHolder)
LV_STEP_CHOICE_HOLDER(SurfaceAnyHolder)

LV_STEP_PLAIN_HOLDER(VertexPointHolder)
LV_STEP_PLAIN_HOLDER(EdgeCurveHolder)
LV_STEP_PLAIN_HOLDER(OrientedEdgeHolder)
LV_STEP_PLAIN_HOLDER(EdgeLoopHolder)
LV_STEP_PLAIN_HOLDER(VertexLoopHolder)
LV_STEP_PLAIN_HOLDER(FaceBoundHolder)
LV_STEP_PLAIN_HOLDER(FaceSurfaceHolder)
LV_STEP_PLAIN_HOLDER(OrientedFaceHolder)
LV_STEP_PLAIN_HOLDER(ShellHolder)
LV_STEP_PLAIN_HOLDER(OrientedShellHolder)
LV_STEP_PLAIN_HOLDER(ManifoldSolidBrepHolder)
LV_STEP_PLAIN_HOLDER(ShellBasedSurfaceModelHolder)
LV_STEP_CHOICE_HOLDER(EdgeAnyHolder)
LV_STEP_CHOICE_HOLDER(FaceAnyHolder)
LV_STEP_CHOICE_HOLDER(ShellAnyHolder)

LV_STEP_PLAIN_HOLDER(ApplicationContextHolder)
LV_STEP_PLAIN_HOLDER(ProductContextHolder)
LV_STEP_PLAIN_HOLDER(ProductHolder)
LV_STEP_PLAIN_HOLDER(ProductDefinitionFormationHolder)
LV_STEP_PLAIN_HOLDER(ProductDefinitionContextHolder)
LV_STEP_PLAIN_HOLDER(ProductDefinitionHolder)
LV_STEP_PLAIN_HOLDER(ProductDefinitionShapeHolder)
LV_STEP_PLAIN_HOLDER(NextAssemblyUsageOccurrenceHolder)
LV_STEP_PLAIN_HOLDER(RepresentationItemHolder)
LV_STEP_PLAIN_HOLDER(RepresentationContextHolder)
LV_STEP_PLAIN_HOLDER(ShapeRepresentationHolder)
LV_STEP_PLAIN_HOLDER(ShapeDefinitionRepresentationHolder)
LV_STEP_PLAIN_HOLDER(ShapeRepresentationRelationshipHolder)
LV_STEP_PLAIN_HOLDER(ItemDefinedTransformationHolder)
LV_STEP_PLAIN_HOLDER(ShapeRepresentationRelationshipWithTransformationHolder)
LV_STEP_PLAIN_HOLDER(ContextDependentShapeRepresentationHolder)
LV_STEP_PLAIN_HOLDER(GeometricCurveSetHolder)
LV_STEP_CHOICE_HOLDER(CharacterizedDefinitionHolder)
LV_STEP_CHOICE_HOLDER(GeometricSetSelectHolder)

#undef LV_STEP_PLAIN_HOLDER
#undef LV_STEP_CHOICE_HOLDER

// Any holder, by value.
template <class H>
std::expected<H, ReadError> read_holder(Parameter value) {
  H out;
  if (auto r = read_holder(value, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}

// The nested inline forms of the curve and surface choices, from a typed
// value split into its keyword and inner value: CONIC(CIRCLE(...)),
// BOUNDED_CURVE(BSPLINE_CURVE(NON_RATIONAL_BSPLINE_CURVE(...))),
// ELEMENTARY_SURFACE(PLANE(...)), BSPLINE_SURFACE(RATIONAL_BSPLINE_SURFACE(...)).
std::expected<step_types::CurveAnyHolder, ReadError> read_curve_any_entry(std::string_view keyword, Parameter value);
std::expected<step_types::NonRationalBsplineCurveHolder, ReadError> read_non_rational_bspline_curve_entry(
    std::string_view keyword, Parameter value);
std::expected<step_types::SurfaceAnyHolder, ReadError> read_surface_any_entry(std::string_view keyword,
                                                                               Parameter value);
std::expected<step_types::NonRationalBsplineSurfaceHolder, ReadError> read_non_rational_bspline_surface_entry(
    std::string_view keyword, Parameter value);
// A surface choice from a typed value only (the surface of a pcurve-or-surface).
std::expected<step_types::SurfaceAnyHolder, ReadError> read_surface_any_holder(Parameter value);

// The B-spline forms from the parameters of a complex instance's parts,
// assembled in attribute order; "invalid length {}, expected {}" for a
// count that is not the form's.
ReadResult read_holder_values(std::span<const Parameter> values, step_types::BsplineCurveWithKnotsHolder& out);
ReadResult read_holder_values(std::span<const Parameter> values, step_types::BezierCurveHolder& out);
ReadResult read_holder_values(std::span<const Parameter> values, step_types::QuasiUniformCurveHolder& out);
ReadResult read_holder_values(std::span<const Parameter> values, step_types::UniformCurveHolder& out);
ReadResult read_holder_values(std::span<const Parameter> values, step_types::BsplineSurfaceWithKnotsHolder& out);
ReadResult read_holder_values(std::span<const Parameter> values, step_types::UniformSurfaceHolder& out);
ReadResult read_holder_values(std::span<const Parameter> values, step_types::QuasiUniformSurfaceHolder& out);
ReadResult read_holder_values(std::span<const Parameter> values, step_types::BezierSurfaceHolder& out);

// The four values of a SURFACE_CURVE, SEAM_CURVE or INTERSECTION_CURVE
// instance, with the kind its keyword names; "invalid length {}, expected
// tuple struct SurfaceCurveParams with 4 elements" for fewer.
ReadResult read_surface_curve_params(Parameter value, step_types::SurfaceCurveEntityKind kind,
                                     step_types::SurfaceCurveHolder& out);

}  // namespace lv::io
