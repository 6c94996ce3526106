// The entity dispatch: every DATA-section instance, by its entity name, into
// the typed table of that entity; a few kinds reduced to id lists; complex
// instances recognised in nineteen fixed shapes (a transformed
// relationship, bounded pcurves and surface curves, the B-spline forms with
// and without weights); every other
// instance kept as diagnostic text.

#include <fmt/format.h>

#include <array>
#include <string_view>
#include <unordered_map>

#include "kernel/io/step_dispatch_table.hpp"
#include "kernel/io/step_load.hpp"
#include "kernel/io/step_read_detail.hpp"

namespace lv::io {
namespace {

using namespace step_types;
using dispatch::deserialize;
using dispatch::Result;

// One field of a record read field by field.
template <class T>
bool field(Parameter v, T& out, Result& failure) {
  // A false return means failure now holds the error, so callers chain these calls with || and
  // return failure at once. The first bad value ends the chain and is the one reported.
  if (auto r = detail::Field<T>::read(v, out); !r) {
    failure = std::unexpected(deserialize(std::move(r.error())));
    return false;
  }
  return true;
}

// One handler body serves the three surface curve names; kind reaches the parameter reader as a
// template argument, which lets each instantiation stand in the handler table as a plain function.
template <SurfaceCurveEntityKind kind>
Result surface_curve(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  SurfaceCurveHolder holder;
  if (auto r = read_surface_curve_params(record.parameter, kind, holder); !r) {
    return std::unexpected(deserialize(std::move(r.error())));
  }
  // Filed only after a complete read, so a failed record leaves the table as it was. A second
  // record with the same id replaces the first.
  model.surface_curve.insert_or_assign(id, std::move(holder));
  return {};
}

// Records read field by field: the list must have the stated shape, else
// the record is noted and skipped without an error.
bool shaped(StepModel& model, std::uint64_t id, const PartialRecord& record, std::size_t count, bool at_least,
            std::string_view expected) {
  const Parameter p = record.parameter;
  // The list test comes first because size is compared only for lists. With count 5 and at_least
  // false, a list of 6 is refused; with count 3 and at_least true, a list of 4 passes.
  const bool ok = p.is(ParameterKind::List) && (at_least ? p.size() >= count : p.size() == count);
  // The handlers answer a false result with an empty Result, which is success: a misshapen record
  // costs one note and loading goes on, while a bad value inside a well-shaped list is returned as
  // an error.
  if (!ok) note_skipped_entity(model.skipped_entity_notes, record.keyword, id, expected, p);
  return ok;
}

// The counterpart of field for values that point to another entity. It follows the same contract,
// so both kinds can be mixed in one || chain.
template <class H>
bool place(Parameter v, PlaceHolder<H>& out, Result& failure) {
  if (auto r = read_place_holder(v, out); !r) {
    failure = std::unexpected(deserialize(std::move(r.error())));
    return false;
  }
  return true;
}

// In ('', *, *, #12, .T.) positions 1 and 2 are the edge's start and end, which STEP derives and
// writes as asterisks. They count towards the five values but are not read; the edge comes from
// position 3 and the orientation from position 4.
Result oriented_edge(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  if (!shaped(model, id, record, 5, false, "a list of 5")) return {};
  const Parameter p = record.parameter;
  OrientedEdgeHolder h;
  // A default Result means success, so it may be returned only after field or place has returned
  // false and filled it.
  Result failure;
  if (!field(p[0], h.name, failure) || !place(p[3], h.edge_element, failure) ||
      !field(p[4], h.orientation, failure)) {
    return failure;
  }
  model.oriented_edge.insert_or_assign(id, std::move(h));
  return {};
}

// The bounds at position 1 are derived in STEP and are not read, so in ('', *, #5, .F.) the face
// is taken from position 2 and its orientation from position 3.
Result oriented_face(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  if (!shaped(model, id, record, 4, false, "a list of 4")) return {};
  const Parameter p = record.parameter;
  OrientedFaceHolder h;
  Result failure;
  if (!field(p[0], h.name, failure) || !place(p[2], h.face_element, failure) ||
      !field(p[3], h.orientation, failure)) {
    return failure;
  }
  model.oriented_face.insert_or_assign(id, std::move(h));
  return {};
}

// Serves the closed and the open form alike. Both land in oriented_closed_shell, and nothing
// stored here tells which name the record had.
Result oriented_shell(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  if (!shaped(model, id, record, 4, false, "a list of 4")) return {};
  const Parameter p = record.parameter;
  OrientedShellHolder h;
  Result failure;
  if (!field(p[0], h.name, failure) || !place(p[2], h.shell_element, failure) ||
      !field(p[3], h.orientation, failure)) {
    return failure;
  }
  model.oriented_closed_shell.insert_or_assign(id, std::move(h));
  return {};
}

// Shares the brep_with_voids table with BREP_WITH_VOIDS and FACETED_BREP, so one lookup by id
// finds a solid of any of the three. Only the name and outer shell are set here; the rest of the
// holder keeps its defaults.
Result manifold_solid_brep(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  if (!shaped(model, id, record, 2, false, "a list of 2")) return {};
  const Parameter p = record.parameter;
  ManifoldSolidBrepHolder h;
  Result failure;
  if (!field(p[0], h.name, failure) || !place(p[1], h.outer, failure)) return failure;
  model.brep_with_voids.insert_or_assign(id, std::move(h));
  return {};
}

// EVALUATED_DEGENERATE_PCURVE: a DEGENERATE_PCURVE with the point its
// writer evaluated as a fourth value, filed with them; the point is read
// from the surface as theirs is, where the edges' curves on it meet.
Result evaluated_degenerate_pcurve(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  if (!shaped(model, id, record, 4, false, "a list of 4")) return {};
  const Parameter p = record.parameter;
  PcurveHolder h;
  Result failure;
  if (!field(p[0], h.name, failure) || !place(p[1], h.basis_surface, failure) ||
      !place(p[2], h.reference_to_curve, failure)) {
    return failure;
  }
  model.degenerate_pcurve.insert_or_assign(id, std::move(h));
  return {};
}

// Three or more values are accepted because this subtype adds its source after the parent's three.
// That extra value is dropped, and the record is filed with the plain PRODUCT_DEFINITION_FORMATION
// entities.
Result formation_with_source(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  if (!shaped(model, id, record, 3, true, "a list of 3 or more")) return {};
  const Parameter p = record.parameter;
  ProductDefinitionFormationHolder h;
  Result failure;
  if (!field(p[0], h.id, failure) || !field(p[1], h.description, failure) ||
      !place(p[2], h.of_product, failure)) {
    return failure;
  }
  model.product_definition_formation.insert_or_assign(id, std::move(h));
  return {};
}

// The context is kept as a reference when it is one, otherwise as the text
// of the value written there.
Result definitional_representation(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  if (!shaped(model, id, record, 3, false, "a list of 3")) return {};
  const Parameter p = record.parameter;
  DefinitionalRepresentationHolder h;
  Result failure;
  if (!field(p[0], h.name, failure)) return failure;
  if (auto r = detail::Field<decltype(h.items)>::read(p[1], h.items); !r) {
    return std::unexpected(deserialize(std::move(r.error())));
  }
  const Parameter context = p[2];
  if (context.is(ParameterKind::Reference)) {
    Reference r;
    r.kind = context.reference_kind();
    // Entity and value references are identified by a number, the remaining kinds by a constant's
    // name. The kind therefore decides which of the two fields is filled, and readers of the
    // reference must test it first.
    if (r.kind == ReferenceKind::Entity || r.kind == ReferenceKind::Value) {
      r.id = context.reference_id();
    } else {
      r.name = ConstantName(context.reference_name());
    }
    h.context_of_items = PlaceHolder<DummyHolder>(r);
  } else {
    // A value written in place has no id to refer to, so its text is boxed as a label. The flag
    // beside it records whether the value was a typed parameter.
    h.context_of_items =
        PlaceHolder<DummyHolder>(Box<DummyHolder>(DummyHolder{Label(parameter_text(context)), context.is(ParameterKind::Typed)}));
  }
  model.definitional_representation.insert_or_assign(id, std::move(h));
  return {};
}

// Never returns an error: a wrong shape and an unreadable value both come back as false from
// store_faceted_record and end in the same skip note.
Result faceted(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  if (!store_faceted_record(model, id, record)) {
    note_skipped_entity(model.skipped_entity_notes, record.keyword, id,
                        "a label and one reference or list of references", record.parameter);
  }
  return {};
}

// The record's own id is not kept, since only the hidden items matter here. Each record appends
// one list, even an empty one, so the lists stand in the order in which the records were
// dispatched.
Result invisibility(StepModel& model, std::uint64_t, const PartialRecord& record) {
  std::vector<std::uint64_t> ids;
  collect_entity_refs(record.parameter, ids);
  model.invisible_item_lists.push_back(std::move(ids));
  return {};
}

// Maps the styled item's id to the first entity referred to in its third value. Three values are
// the minimum, not the exact count, because the over-riding form carries a fourth. A short record,
// or one whose third value holds no reference, leaves no entry and no note.
Result styled_item(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  const Parameter p = record.parameter;
  if (!p.is(ParameterKind::List) || p.size() < 3) return {};
  std::vector<std::uint64_t> ids;
  collect_entity_refs(p[2], ids);
  if (!ids.empty()) model.styled_items.insert_or_assign(id, ids.front());
  return {};
}

// Takes the assigned items from the third value, after the name and description. Unlike
// styled_item it demands exactly three values, and it files the id even when the list of
// references is empty.
Result layer_assignment(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  const Parameter p = record.parameter;
  if (!p.is(ParameterKind::List) || p.size() != 3) return {};
  std::vector<std::uint64_t> ids;
  collect_entity_refs(p[2], ids);
  model.layer_assignments.insert_or_assign(id, std::move(ids));
  return {};
}

// The entities read by their holder's reader come from the two sources that
// register them; the ones read field by field, shared or reduced are here.
const dispatch::HandlerTable& simple_handlers() {
  // Built once, on the first call, and constant afterwards. The language makes the initialisation
  // of a function's static thread-safe, so concurrent first calls see one complete table.
  static const dispatch::HandlerTable handlers = [] {
    dispatch::HandlerTable h = {
        {"SURFACE_CURVE", surface_curve<SurfaceCurveEntityKind::SurfaceCurve>},
        {"SEAM_CURVE", surface_curve<SurfaceCurveEntityKind::SeamCurve>},
        {"INTERSECTION_CURVE", surface_curve<SurfaceCurveEntityKind::IntersectionCurve>},
        {"ORIENTED_CLOSED_SHELL", oriented_shell},
        {"ORIENTED_OPEN_SHELL", oriented_shell},
        {"MANIFOLD_SOLID_BREP", manifold_solid_brep},
        {"EVALUATED_DEGENERATE_PCURVE", evaluated_degenerate_pcurve},
        {"FACETED_BREP", faceted},
        {"PRODUCT_DEFINITION_FORMATION_WITH_SPECIFIED_SOURCE", formation_with_source},
        {"ORIENTED_EDGE", oriented_edge},
        {"ORIENTED_FACE", oriented_face},
        {"DEFINITIONAL_REPRESENTATION", definitional_representation},
        {"POLY_LOOP", faceted},
        {"FACE", faceted},
        {"INVISIBILITY", invisibility},
        {"STYLED_ITEM", styled_item},
        {"OVER_RIDING_STYLED_ITEM", styled_item},
        {"PRESENTATION_LAYER_ASSIGNMENT", layer_assignment},
    };
    // Both functions insert into the table already begun, and insert keeps an existing key. A name
    // listed above would therefore win over the same name registered by either of them.
    dispatch::add_geometry_handlers(h);
    dispatch::add_structure_handlers(h);
    return h;
  }();
  return handlers;
}

// ---- Complex instances ----------------------------------------------------------

Result transformed_relationship(StepModel& model, const EntityInstance& instance) {
  // Indexing by position relies on matches having compared the three keywords in order before this
  // call. The third record, SHAPE_REPRESENTATION_RELATIONSHIP, serves only to recognise the shape
  // and is not read.
  const Parameter relation = instance.records[0].parameter;
  const Parameter transformation = instance.records[1].parameter;
  // A part without the parameters the reading takes by position is refused.
  if (relation.size() < 4) {
    return std::unexpected(RecordReadError{record_error::Deserialize{
        fmt::format("invalid length {}, expected REPRESENTATION_RELATIONSHIP", relation.size())}});
  }
  if (transformation.size() < 1) {
    return std::unexpected(RecordReadError{
        record_error::Deserialize{"invalid length 0, expected REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION"}});
  }
  ShapeRepresentationRelationshipWithTransformationHolder h;
  Result failure;
  // Merges two partial records into one holder: the first four values come from the relationship,
  // the operator from the first value of the transformation part. The size tests above cover every
  // index used here.
  if (!field(relation[0], h.name, failure) ||
      !field(relation[1], h.description, failure) || !place(relation[2], h.rep_1, failure) ||
      !place(relation[3], h.rep_2, failure) || !place(transformation[0], h.transformation_operator, failure)) {
    return failure;
  }
  model.representation_relationship_with_transformation.insert_or_assign(instance.id, std::move(h));
  return {};
}

// The order carries meaning: the four curve forms come first, and simple_values and rational test
// form <= UniformCurve to tell curves from surfaces. A new curve form must go before
// BezierSurface, and that comparison must still name the last curve.
enum class Form : std::uint8_t {
  BezierCurve,
  KnotsCurve,
  QuasiUniformCurve,
  UniformCurve,
  BezierSurface,
  KnotsSurface,
  QuasiUniformSurface,
  UniformSurface,
};

// Pairs the seven keywords of a weighted instance with the form they spell. Each row holds exactly
// one RATIONAL_B_SPLINE_ keyword; leaving it out gives the six keywords of the unweighted
// instance, so one table describes both.
struct RationalForm {
  std::array<std::string_view, 7> parts;
  Form form;
};

// The partial records in the exact order files write them (alphabetical).
constexpr std::array<RationalForm, 8> kRationalForms = {{
    {{"BEZIER_CURVE", "BOUNDED_CURVE", "B_SPLINE_CURVE", "CURVE", "GEOMETRIC_REPRESENTATION_ITEM",
      "RATIONAL_B_SPLINE_CURVE", "REPRESENTATION_ITEM"},
     Form::BezierCurve},
    {{"BOUNDED_CURVE", "B_SPLINE_CURVE", "B_SPLINE_CURVE_WITH_KNOTS", "CURVE", "GEOMETRIC_REPRESENTATION_ITEM",
      "RATIONAL_B_SPLINE_CURVE", "REPRESENTATION_ITEM"},
     Form::KnotsCurve},
    {{"BOUNDED_CURVE", "B_SPLINE_CURVE", "CURVE", "GEOMETRIC_REPRESENTATION_ITEM", "QUASI_UNIFORM_CURVE",
      "RATIONAL_B_SPLINE_CURVE", "REPRESENTATION_ITEM"},
     Form::QuasiUniformCurve},
    {{"BOUNDED_CURVE", "B_SPLINE_CURVE", "CURVE", "GEOMETRIC_REPRESENTATION_ITEM", "RATIONAL_B_SPLINE_CURVE",
      "REPRESENTATION_ITEM", "UNIFORM_CURVE"},
     Form::UniformCurve},
    {{"BEZIER_SURFACE", "BOUNDED_SURFACE", "B_SPLINE_SURFACE", "GEOMETRIC_REPRESENTATION_ITEM",
      "RATIONAL_B_SPLINE_SURFACE", "REPRESENTATION_ITEM", "SURFACE"},
     Form::BezierSurface},
    {{"BOUNDED_SURFACE", "B_SPLINE_SURFACE", "B_SPLINE_SURFACE_WITH_KNOTS", "GEOMETRIC_REPRESENTATION_ITEM",
      "RATIONAL_B_SPLINE_SURFACE", "REPRESENTATION_ITEM", "SURFACE"},
     Form::KnotsSurface},
    {{"BOUNDED_SURFACE", "B_SPLINE_SURFACE", "GEOMETRIC_REPRESENTATION_ITEM", "QUASI_UNIFORM_SURFACE",
      "RATIONAL_B_SPLINE_SURFACE", "REPRESENTATION_ITEM", "SURFACE"},
     Form::QuasiUniformSurface},
    {{"BOUNDED_SURFACE", "B_SPLINE_SURFACE", "GEOMETRIC_REPRESENTATION_ITEM", "RATIONAL_B_SPLINE_SURFACE",
      "REPRESENTATION_ITEM", "SURFACE", "UNIFORM_SURFACE"},
     Form::UniformSurface},
}};

// Finds a partial record by keyword with a linear search. The result refers into instance and
// lives no longer than it does.
const PartialRecord& part(const EntityInstance& instance, std::string_view name) {
  for (const auto& r : instance.records) {
    if (r.keyword == name) return r;
  }
  return instance.records[0];  // not reached: the form matched every name
}

// Flattens one level only: each element of the list becomes one entry of out, and an element that
// is itself a list, such as the control points, stays a single entry.
void append_all(std::vector<Parameter>& out, Parameter list) {
  for (std::size_t i = 0; i < list.size(); ++i) out.push_back(list[i]);
}

// The weights are the first parameter of the rational part; a part without
// parameters is refused.
template <class T>
Result read_weights(Parameter part_parameters, std::string_view part_name, T& out) {
  if (part_parameters.size() < 1) {
    return std::unexpected(RecordReadError{
        record_error::Deserialize{fmt::format("invalid length 0, expected {}", part_name)}});
  }
  // T follows the holder's weights member, so the same function reads the weights of a curve and
  // those of a surface.
  if (auto r = detail::Field<T>::read(part_parameters[0], out); !r) {
    return std::unexpected(deserialize(std::move(r.error())));
  }
  return {};
}

// H is the concrete form and Choice the type that can hold any of the forms. The values are read
// into a bare H first and boxed twice only on success, so out is unchanged after an error.
template <class Choice, class H>
Result read_form(std::span<const Parameter> values, PlaceHolder<Choice>& out) {
  H holder{};
  if (auto r = read_holder_values(values, holder); !r) return std::unexpected(deserialize(std::move(r.error())));
  out = PlaceHolder<Choice>(Box<Choice>(Choice(Box<H>(std::move(holder)))));
  return {};
}

// The list the non-rational reader would see in a simple instance of the
// form: the label, the B-spline part's values, then the knots part's.
std::vector<Parameter> simple_values(const EntityInstance& instance, Form form) {
  // Values are joined in the order of the simple record. A curve with knots gives 1 label, 5
  // B-spline values and 3 knot values, 9 in all, just as B_SPLINE_CURVE_WITH_KNOTS lists them when
  // written as a simple instance.
  const bool curve = form <= Form::UniformCurve;
  const Parameter label = part(instance, "REPRESENTATION_ITEM").parameter;
  const Parameter bspline = part(instance, curve ? "B_SPLINE_CURVE" : "B_SPLINE_SURFACE").parameter;
  std::vector<Parameter> values;
  // These two forms take at most the first label value and ignore others. The remaining forms pass
  // the whole label part on, so a surplus value there shifts everything after it and reaches the
  // holder's reader.
  if (form == Form::QuasiUniformCurve || form == Form::UniformCurve) {
    if (label.size() > 0) values.push_back(label[0]);
  } else {
    append_all(values, label);
  }
  append_all(values, bspline);
  if (form == Form::KnotsCurve) append_all(values, part(instance, "B_SPLINE_CURVE_WITH_KNOTS").parameter);
  if (form == Form::KnotsSurface) append_all(values, part(instance, "B_SPLINE_SURFACE_WITH_KNOTS").parameter);
  return values;
}

// A non-rational B-spline written as a complex instance (the rational
// forms without their weights part) is the simple entity of its form.
template <class H, auto table>
Result simple_form(StepModel& model, std::uint64_t id, std::span<const Parameter> values) {
  auto& t = model.*table;
  // The holder is filled in place inside the table. Each stage must be followed by commit or
  // discard before this function returns, so that a half-read holder is not kept under this id.
  H& holder = t.stage(id);
  if (auto r = read_holder_values(values, holder); !r) {
    t.discard();
    return std::unexpected(deserialize(std::move(r.error())));
  }
  t.commit();
  return {};
}

// Turns the runtime form into the holder type and table that simple_form needs at compile time.
// The tables are those of the simple entities, so a lookup by id does not reveal which way the
// curve or surface was written.
Result non_rational(StepModel& model, const EntityInstance& instance, Form form) {
  const std::vector<Parameter> values = simple_values(instance, form);
  switch (form) {
    case Form::BezierCurve: return simple_form<BezierCurveHolder, &StepModel::bezier_curve>(model, instance.id, values);
    case Form::KnotsCurve:
      return simple_form<BsplineCurveWithKnotsHolder, &StepModel::b_spline_curve_with_knots>(model, instance.id, values);
    case Form::QuasiUniformCurve:
      return simple_form<QuasiUniformCurveHolder, &StepModel::quasi_uniform_curve>(model, instance.id, values);
    case Form::UniformCurve:
      return simple_form<UniformCurveHolder, &StepModel::uniform_curve>(model, instance.id, values);
    case Form::BezierSurface:
      return simple_form<BezierSurfaceHolder, &StepModel::bezier_surface>(model, instance.id, values);
    case Form::KnotsSurface:
      return simple_form<BsplineSurfaceWithKnotsHolder, &StepModel::b_spline_surface_with_knots>(model, instance.id,
                                                                                                 values);
    case Form::QuasiUniformSurface:
      return simple_form<QuasiUniformSurfaceHolder, &StepModel::quasi_uniform_surface>(model, instance.id, values);
    case Form::UniformSurface:
      return simple_form<UniformSurfaceHolder, &StepModel::uniform_surface>(model, instance.id, values);
  }
  // Every enumerator returns above; this line only gives the function a value after the switch.
  // Leaving out a default case lets a compiler warn when a new Form is not handled.
  return {};
}

// Reads the same value list as non_rational, but boxes the result as the non-rational part of a
// holder that also carries the weights. Curves and surfaces have separate holders and tables,
// hence the two halves.
Result rational(StepModel& model, const EntityInstance& instance, Form form) {
  const bool curve = form <= Form::UniformCurve;
  const std::string_view weights_part = curve ? "RATIONAL_B_SPLINE_CURVE" : "RATIONAL_B_SPLINE_SURFACE";
  const Parameter weights = part(instance, weights_part).parameter;
  const std::vector<Parameter> values = simple_values(instance, form);

  if (curve) {
    RationalBsplineCurveHolder h;
    Result r;
    switch (form) {
      case Form::BezierCurve:
        r = read_form<NonRationalBsplineCurveHolder, BezierCurveHolder>(values, h.non_rational_part);
        break;
      case Form::KnotsCurve:
        r = read_form<NonRationalBsplineCurveHolder, BsplineCurveWithKnotsHolder>(values, h.non_rational_part);
        break;
      case Form::QuasiUniformCurve:
        r = read_form<NonRationalBsplineCurveHolder, QuasiUniformCurveHolder>(values, h.non_rational_part);
        break;
      // Within the curve half, UniformCurve is the only form left for this case. A new curve form
      // without its own case would be read as a uniform curve.
      default:
        r = read_form<NonRationalBsplineCurveHolder, UniformCurveHolder>(values, h.non_rational_part);
        break;
    }
    if (!r) return r;
    // The weights are read after the form, so when both are bad the form's error is the one
    // returned. The holder is filed only when both succeed.
    if (auto w = read_weights(weights, weights_part, h.weights_data); !w) return w;
    model.rational_bspline_curves.insert_or_assign(instance.id, std::move(h));
    return {};
  }

  RationalBsplineSurfaceHolder h;
  Result r;
  switch (form) {
    case Form::BezierSurface:
      r = read_form<NonRationalBsplineSurfaceHolder, BezierSurfaceHolder>(values, h.non_rational_part);
      break;
    case Form::KnotsSurface:
      r = read_form<NonRationalBsplineSurfaceHolder, BsplineSurfaceWithKnotsHolder>(values, h.non_rational_part);
      break;
    case Form::QuasiUniformSurface:
      r = read_form<NonRationalBsplineSurfaceHolder, QuasiUniformSurfaceHolder>(values, h.non_rational_part);
      break;
    default:
      r = read_form<NonRationalBsplineSurfaceHolder, UniformSurfaceHolder>(values, h.non_rational_part);
      break;
  }
  if (!r) return r;
  if (auto w = read_weights(weights, weights_part, h.weights_data); !w) return w;
  model.rational_bspline_surfaces.insert_or_assign(instance.id, std::move(h));
  return {};
}

// The match is exact in count, spelling and order. An instance with the right parts in another
// order does not match and ends up as diagnostic text.
bool matches(const EntityInstance& instance, std::span<const std::string_view> names) {
  if (instance.records.size() != names.size()) return false;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (instance.records[i].keyword != names[i]) return false;
  }
  return true;
}

// The form's parts less its RATIONAL_B_SPLINE_* part, in the same order.
bool matches_without_weights(const EntityInstance& instance, std::span<const std::string_view> names) {
  // Here i counts the records matched so far and falls one behind the names once the weights part
  // is passed. For the Bezier curve, name 5 is skipped, name 6 is compared with record 5, and i
  // ends at 6, the number of records.
  std::size_t i = 0;
  for (const std::string_view name : names) {
    if (name.starts_with("RATIONAL_B_SPLINE_")) continue;
    if (i >= instance.records.size() || instance.records[i].keyword != name) return false;
    ++i;
  }
  return i == instance.records.size();
}

// Builds the error for a part with too few values, for example "invalid length 1, expected
// PCURVE".
Result short_part(std::string_view name, std::size_t size) {
  return std::unexpected(
      RecordReadError{record_error::Deserialize{fmt::format("invalid length {}, expected {}", size, name)}});
}

// A bounded pcurve written as a complex instance: the PCURVE part's values
// under the representation item's label, filed with the pcurves.
Result bounded_pcurve(StepModel& model, const EntityInstance& instance) {
  const Parameter label = part(instance, "REPRESENTATION_ITEM").parameter;
  const Parameter p = part(instance, "PCURVE").parameter;
  // Both sizes are tested before anything is indexed. The PCURVE part of a complex instance has no
  // label of its own, so the surface stands at position 0 and the curve at 1, one place earlier
  // than in a simple PCURVE.
  if (label.size() < 1) return short_part("REPRESENTATION_ITEM", label.size());
  if (p.size() < 2) return short_part("PCURVE", p.size());
  PcurveHolder h;
  Result failure;
  if (!field(label[0], h.name, failure) || !place(p[0], h.basis_surface, failure) ||
      !place(p[1], h.reference_to_curve, failure)) {
    return failure;
  }
  model.pcurve.insert_or_assign(instance.id, std::move(h));
  return {};
}

// A bounded surface curve likewise: the SURFACE_CURVE part's values, filed
// with the surface curves.
Result bounded_surface_curve(StepModel& model, const EntityInstance& instance) {
  const Parameter label = part(instance, "REPRESENTATION_ITEM").parameter;
  const Parameter p = part(instance, "SURFACE_CURVE").parameter;
  if (label.size() < 1) return short_part("REPRESENTATION_ITEM", label.size());
  if (p.size() < 3) return short_part("SURFACE_CURVE", p.size());
  SurfaceCurveHolder h;
  Result failure;
  if (!field(label[0], h.name, failure) || !place(p[0], h.curve_3d, failure) ||
      !field(p[1], h.associated_geometry, failure) || !field(p[2], h.master_representation, failure)) {
    return failure;
  }
  // The reader behind the simple names receives the kind as an argument; here it must be set by
  // hand, and the matched shape admits only SURFACE_CURVE.
  h.kind = SurfaceCurveEntityKind::SurfaceCurve;
  model.surface_curve.insert_or_assign(instance.id, std::move(h));
  return {};
}

// Compares the instance with each known shape in turn. The keyword lists all differ, so at most
// one can match and the order of the tests does not affect the result.
Result complex_instance(StepModel& model, const EntityInstance& instance) {
  static constexpr std::array<std::string_view, 3> kRelationship = {
      "REPRESENTATION_RELATIONSHIP", "REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION",
      "SHAPE_REPRESENTATION_RELATIONSHIP"};
  static constexpr std::array<std::string_view, 6> kBoundedPcurve = {
      "BOUNDED_CURVE", "BOUNDED_PCURVE", "CURVE", "GEOMETRIC_REPRESENTATION_ITEM", "PCURVE", "REPRESENTATION_ITEM"};
  static constexpr std::array<std::string_view, 6> kBoundedSurfaceCurve = {
      "BOUNDED_CURVE",       "BOUNDED_SURFACE_CURVE", "CURVE", "GEOMETRIC_REPRESENTATION_ITEM",
      "REPRESENTATION_ITEM", "SURFACE_CURVE"};
  if (matches(instance, kRelationship)) return transformed_relationship(model, instance);
  if (matches(instance, kBoundedPcurve)) return bounded_pcurve(model, instance);
  if (matches(instance, kBoundedSurfaceCurve)) return bounded_surface_curve(model, instance);
  // The count selects the family: seven records can only be a weighted form and six an unweighted
  // one, which spares other instances the loop over the table.
  if (instance.records.size() == 7) {
    for (const RationalForm& f : kRationalForms) {
      if (matches(instance, f.parts)) return rational(model, instance, f.form);
    }
  }
  if (instance.records.size() == 6) {
    for (const RationalForm& f : kRationalForms) {
      if (matches_without_weights(instance, f.parts)) return non_rational(model, instance, f.form);
    }
  }
  // An unrecognised shape is not an error; its text is kept and loading continues. The flag is
  // false for a complex instance and true for a simple one, as set in insert_entity_instance.
  model.unknown_entities.insert_or_assign(instance.id,
                                          UnknownEntity{diagnostic_text(instance, kDiagnosticTextChars), false});
  return {};
}

}  // namespace

// Keeps one note per entity name. Three misshapen ORIENTED_EDGE records leave a single note with
// the id and message of the first and a count of 3, so a file full of bad records cannot flood the
// notes.
void note_skipped_entity(std::map<std::string, SkippedEntityNote, std::less<>>& notes, std::string_view entity_name,
                         std::uint64_t id, std::string_view expected, Parameter parameter) {
  const auto it = notes.find(entity_name);
  if (it != notes.end()) {
    ++it->second.count;
    return;
  }
  const std::string got = parameter.is(ParameterKind::List) ? fmt::format("a list of {}", parameter.size())
                                                            : std::string("a non-list parameter");
  notes.emplace(std::string(entity_name), SkippedEntityNote{id, fmt::format("expected {}, got {}", expected, got), 1});
}

// Reads the three two-value records chosen by keyword. False means that nothing was stored,
// whatever the reason, and leaves it to the caller to note the skip.
bool store_faceted_record(StepModel& model, std::uint64_t id, const PartialRecord& record) {
  const Parameter p = record.parameter;
  if (!p.is(ParameterKind::List) || p.size() != 2) return false;
  const std::string_view name = record.keyword;
  if (name == "FACETED_BREP") {
    ManifoldSolidBrepHolder h;
    if (!detail::Field<Label>::read(p[0], h.name)) return false;
    if (!read_place_holder(p[1], h.outer)) return false;
    model.brep_with_voids.insert_or_assign(id, std::move(h));
    return true;
  }
  if (name == "POLY_LOOP") {
    // Only the point references are kept; the loop's label in p[0] is neither checked nor stored.
    auto ids = read_entity_reference_list(p[1]);
    if (!ids) return false;
    model.poly_loops.insert_or_assign(id, std::move(*ids));
    return true;
  }
  if (name == "FACE") {
    auto ids = read_entity_reference_list(p[1]);
    if (!ids) return false;
    FaceRecord f;
    // A name that is not a string leaves the face unnamed instead of refusing it, whereas
    // FACETED_BREP above is refused when its label cannot be read.
    if (p[0].is(ParameterKind::String)) f.name.assign(p[0].text());
    f.bounds = std::move(*ids);
    model.face.insert_or_assign(id, std::move(f));
    return true;
  }
  return false;
}

std::expected<void, RecordReadError> insert_entity_instance(StepModel& model, const EntityInstance& instance) {
  // Runs for every instance, simple or complex, before the dispatch, so units are seen even in
  // instances that end up as unknown text. Its outcome does not influence what follows.
  step_units(model, instance);
  if (instance.is_complex) return complex_instance(model, instance);
  // Requires at least one record, since front on an empty sequence is undefined. A simple instance
  // has its whole content in this one.
  const PartialRecord& record = instance.records.front();
  const auto& handlers = simple_handlers();
  const auto it = handlers.find(record.keyword);
  if (it != handlers.end()) return it->second(model, instance.id, record);
  model.unknown_entities.insert_or_assign(instance.id,
                                          UnknownEntity{diagnostic_text(instance, kDiagnosticTextChars), true});
  return {};
}

}  // namespace lv::io
