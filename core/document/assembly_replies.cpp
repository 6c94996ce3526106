/*
 * Builds the JSON text of the assembly command replies. Each reply function opens one object on
 * its own string, lets the shared member writers add the document, report or transforms, and
 * closes the object before returning the string. The member writers put out their own key, so they
 * must be called inside an open object, while the array and record helpers write a bare value and
 * need the key written first. Members appear in the order of the calls, and absent optional values
 * are mostly left out instead of being written as null.
 */
#include "core/document/assembly_replies.hpp"

#include "core/assembly/assembly_file.hpp"
#include "core/assembly/solver/mate_kind.hpp"
#include "core/document/replies.hpp"

namespace lv::document {
namespace {

// Used for the position, rotation and quaternion of a component, which go through model_number;
// computed values such as matrices go through float_number in write_reals instead. The template
// lets one function take arrays of different lengths.
template <std::size_t N>
void write_expr_numbers(json::JsonWriter& w, const std::array<double, N>& values) {
  w.begin_array();
  for (double x : values) w.model_number(x);
  w.end_array();
}

void write_reals(json::JsonWriter& w, std::span<const double> values) {
  w.begin_array();
  for (double x : values) w.float_number(x);
  w.end_array();
}

// The id, name, status, fixed flag, degrees of freedom, transform and matrix are present for each
// component. The message, source kind, box, volume and definition appear only when set, so a
// reader must accept their absence.
void write_component_report(json::JsonWriter& w, const assembly::ComponentReport& c) {
  w.begin_object();
  w.member("id", c.id);
  w.member("name", c.name);
  w.member("status", assembly::component_status_word(c.status));
  if (c.message) w.member("message", *c.message);
  if (c.source_kind) w.member("sourceKind", assembly::model_kind_word(*c.source_kind));
  w.member("fixed", c.fixed);
  w.key("dof").unsigned_integer(c.dof);
  // No key here: write_transform writes "transform" itself, unlike write_reals and write_bbox,
  // which follow a key call.
  write_transform(w, c.transform);
  write_reals(w.key("matrix"), c.matrix);
  if (c.bbox) write_bbox(w.key("bbox"), *c.bbox);
  if (c.volume) w.member("volume", *c.volume);
  if (c.definition) w.member("definition", *c.definition);
  w.end_object();
}

void write_mate_report(json::JsonWriter& w, const assembly::MateReport& m) {
  w.begin_object();
  w.member("id", m.id);
  w.member("status", assembly::mate_status_word(m.status));
  if (m.message) w.member("message", *m.message);
  // An empty geometry list is left out like the unset optionals, not written as [].
  if (!m.geometry.empty()) w.key("geometry").strings(m.geometry);
  if (m.residual) w.member("residual", *m.residual);
  w.end_object();
}

void write_point(json::JsonWriter& w, const core::Point3& p) {
  w.begin_array().float_number(p.x).float_number(p.y).float_number(p.z).end_array();
}

void write_reference(json::JsonWriter& w, const ReferenceGeometry& g) {
  w.begin_object();
  w.member("kind", g.kind);
  w.member("surface", g.surface);
  write_point(w.key("origin"), g.origin);
  // The direction is repacked as a point because both are written as the same three-number array.
  if (g.direction) write_point(w.key("direction"), {g.direction->x, g.direction->y, g.direction->z});
  if (g.radius) w.member("radius", *g.radius);
  w.end_object();
}

}  // namespace

// A position of exactly zero on all three axes is left out, and a rotation or quaternion only
// appears when set. An unmoved, unrotated component thus gives "transform":{}, while a position of
// (0, 0, 5) writes all three numbers.
void write_transform(json::JsonWriter& w, const assembly::Transform& t) {
  w.key("transform").begin_object();
  const bool moved = !(t.position[0] == 0.0 && t.position[1] == 0.0 && t.position[2] == 0.0);
  if (moved) write_expr_numbers(w.key("position"), t.position);
  if (t.rotation) write_expr_numbers(w.key("rotation"), *t.rotation);
  if (t.quaternion) write_expr_numbers(w.key("quaternion"), *t.quaternion);
  w.end_object();
}

// Writes the members in a fixed order around the nested component, mate and body arrays; those
// arrays are written even when empty. write_parameter_members is called without a key, since it
// adds its own members to the open report object.
void write_assembly_report(json::JsonWriter& w, const assembly::AssemblyReport& r) {
  w.key("report").begin_object();
  w.key("revision").unsigned_integer(r.revision);
  w.key("components").begin_array();
  for (const assembly::ComponentReport& c : r.components) write_component_report(w, c);
  w.end_array();
  w.key("mates").begin_array();
  for (const assembly::MateReport& m : r.mates) write_mate_report(w, m);
  w.end_array();
  assembly::solver::write_solve_report(w.key("solve"), r.solve);
  w.key("bodies").begin_array();
  for (const part::BodySummary& b : r.bodies) write_body_summary(w, b);
  w.end_array();
  w.key("errors").unsigned_integer(r.errors);
  write_parameter_members(w, r.parameter_values, r.parameter_errors);
  w.member("regenMs", r.regen_ms);
  w.end_object();
}

// The assembly module writes its own compact JSON into a separate string, which is then inserted
// raw; written as a string value it would be quoted and escaped instead of nested as an object.
void write_assembly_document_value(json::JsonWriter& w, const assembly::AssemblyDocument& document) {
  std::string text;
  assembly::write_assembly_document_compact(document, text);
  w.key("document").raw(text);
}

std::string get_assembly_reply(const AssemblyView& view) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  write_assembly_document_value(w, view.document);
  write_assembly_report(w, view.report);
  w.end_object();
  return out;
}

std::string new_assembly_reply(const NewAssembly& created) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.member("modelId", created.model_id);
  write_assembly_document_value(w, created.view.document);
  write_assembly_report(w, created.view.report);
  w.end_object();
  return out;
}

// Carries trial placements only, with neither document nor report. Each transform is given both in
// its parametric form and as a matrix, followed by the solver's report and the list of what moved.
std::string solve_assembly_reply(const SolveAssemblyResult& result) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("transforms").begin_array();
  for (const TrialTransform& t : result.transforms) {
    w.begin_object();
    w.member("componentId", t.component_id);
    write_transform(w, t.transform);
    write_reals(w.key("matrix"), t.matrix);
    w.end_object();
  }
  w.end_array();
  assembly::solver::write_solve_report(w.key("solve"), result.solve);
  w.key("moved").strings(result.moved);
  w.end_object();
  return out;
}

std::string mate_options_reply(const MateOptions& options) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  write_reference(w.key("a"), options.a);
  write_reference(w.key("b"), options.b);
  w.key("types").begin_array();
  // The kinds keep the order in which the options list them.
  for (const assembly::MateKind kind : options.types) w.string(assembly::mate_kind_word(kind));
  w.end_array();
  w.end_object();
  return out;
}

}  // namespace lv::document
