/*
 * Turns a regenerated assembly state into a report record, and that record into a JSON tree.
 * assembly_state_value copies the component, mate and solve results and has assembly_body_reports
 * flatten the loaded models into display bodies. assembly_report_json then works from the record
 * alone, so the state isn't needed once the record is built. Optional results stay unset in the
 * record and their members are left out of the JSON rather than written as null. The document
 * value takes a separate route through the assembly file writer.
 */
#include "core/assembly/regen/assembly_report.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/assembly/assembly_file.hpp"
#include "core/assembly/regen/regen_assembly.hpp"
#include "core/part/regen/body_styles.hpp"
#include "kernel/json/json.hpp"

namespace lv::assembly {
namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// Expression-number form: whole values below 9e15 as integers, -0 as 0,
// non-finite as null.
constexpr double kWholeLimit = 9e15;
// Finiteness is tested first so that NaN and infinities don't reach plain_number. The limit keeps
// the cast well inside the 64-bit integer range, and the cast drops the sign of -0. So 2.0 gives
// the integer 2, while 2.5 and 9e15 itself go to plain_number.
JsonValue expr_number(double x) {
  if (!std::isfinite(x)) return JsonValue();
  if (x == std::trunc(x) && std::abs(x) < kWholeLimit) return JsonValue(static_cast<std::int64_t>(x));
  return json::plain_number(x);
}

template <std::size_t N>
JsonValue expr_numbers(const std::array<double, N>& values) {
  JsonArray out;
  for (double x : values) out.push_back(expr_number(x));
  return out;
}

JsonValue texts(std::span<const std::string> values) {
  JsonArray out;
  for (const std::string& t : values) out.emplace_back(t);
  return out;
}

// No appearance on the material gives nothing, not a default look. The name is set after
// apply_appearance so that it is settled here: the appearance's own name, else the material's.
std::optional<part::ResolvedAppearance> appearance_from_look(const part::Material& material) {
  if (!material.appearance) return std::nullopt;
  part::ResolvedAppearance w;
  part::apply_appearance(w, *material.appearance);
  w.name = material.appearance->name ? *material.appearance->name : material.name;
  return w;
}

JsonValue component_report_value(const ComponentReport& c) {
  JsonObject o;
  o.insert("id", c.id);
  o.insert("name", c.name);
  o.insert("status", component_status_word(c.status));
  if (c.message) o.insert("message", *c.message);
  if (c.source_kind) o.insert("sourceKind", model_kind_word(*c.source_kind));
  o.insert("fixed", c.fixed);
  o.insert("dof", c.dof);
  component_transform_value(o, c.transform);
  JsonArray matrix;
  // Matrix entries go through plain_number, unlike the transform members, which use the
  // expression-number form.
  for (double x : c.matrix) matrix.push_back(json::plain_number(x));
  o.insert("matrix", std::move(matrix));
  if (c.bbox) o.insert("bbox", part::bbox_value(*c.bbox));
  if (c.volume) o.insert("volume", json::plain_number(*c.volume));
  if (c.definition) o.insert("definition", *c.definition);
  return o;
}

JsonValue mate_report_value(const MateReport& m) {
  JsonObject o;
  o.insert("id", m.id);
  o.insert("status", mate_status_word(m.status));
  if (m.message) o.insert("message", *m.message);
  if (!m.geometry.empty()) o.insert("geometry", texts(m.geometry));
  if (m.residual) o.insert("residual", json::plain_number(*m.residual));
  return o;
}

JsonValue solve_value(const solver::SolveReport& s) {
  JsonObject o;
  o.insert("status", solver::solve_status_word(s.status));
  o.insert("solved", s.solved);
  o.insert("dof", static_cast<std::uint64_t>(s.dof));
  o.insert("iterations", static_cast<std::uint64_t>(s.iterations));
  o.insert("maxResidual", json::plain_number(s.max_residual));
  if (!s.redundant.empty()) o.insert("redundant", texts(s.redundant));
  if (!s.conflicting.empty()) o.insert("conflicting", texts(s.conflicting));
  if (!s.under_constrained.empty()) o.insert("underConstrained", texts(s.under_constrained));
  if (s.message) o.insert("message", *s.message);
  return o;
}

}  // namespace

// The placement holds its rotation row by row in m[0] to m[8] and its translation in m[9] to
// m[11]. A translation of (5, 6, 7) therefore lands at indices 3, 7 and 11 of the result.
std::array<double, 16> placement_matrix(const solver::RigidTransform& t) {
  return {t.m[0], t.m[1], t.m[2], t.m[9], t.m[3], t.m[4], t.m[5], t.m[10],
          t.m[6], t.m[7], t.m[8], t.m[11], 0.0,    0.0,    0.0,    1.0};
}

core::Matrix4 placement_matrix4(const solver::RigidTransform& t) {
  core::Matrix4 m = core::Matrix4::identity();
  for (std::size_t i = 0; i < 3; ++i) {
    // Matrix4 is addressed by column, so row i, column j of the rotation goes to col(j)[i];
    // swapping the two would transpose it. The translation fills w, and the bottom row stays as
    // identity() set it.
    for (std::size_t j = 0; j < 3; ++j) m.col(j)[i] = t.m[3 * i + j];
    m.w[i] = t.m[9 + i];
  }
  return m;
}

// The path holds the model key and no component id, so two components with the same key share a
// body's path and differ only in their transform.
std::string assembly_mesh_path(std::string_view model_id, std::string_view model_key, std::string_view body_id) {
  return fmt::format("mesh/{}/{}/{}", model_id, model_key, body_id);
}

ComponentBodyLook component_body_material(const ComponentResult& component, const ModelBody& body) {
  ComponentBodyLook look;
  // A component material replaces the body's style as a whole. If it has no appearance, the look
  // has none either; the body's own appearance isn't used as a fallback.
  if (component.material) {
    const part::Material& m = component.material->material;
    look.material =
        part::BodyMaterial{m.id, m.name, m.density, component.material->custom, part::MaterialSource::Component};
    look.appearance = appearance_from_look(m);
  } else if (body.style) {
    look.material = body.style->material;
    look.appearance = body.style->appearance;
  }
  return look;
}

std::vector<part::BodySummary> assembly_body_reports(std::string_view model_id,
                                                     std::span<const ComponentResult> components) {
  std::vector<part::BodySummary> out;
  for (const ComponentResult& c : components) {
    // Components that failed or have no model add no bodies, though they still get an entry in the
    // report's component list.
    if (c.status != ComponentStatus::Ok || !c.model) continue;
    const ComponentModel& model = *c.model;
    const core::Matrix4 matrix = placement_matrix4(c.placement);
    for (const ModelBody& body : model.bodies) {
      part::BodySummary b;
      b.body_id = fmt::format("{}/{}", c.id, body.id);
      // A model with a single body shows the component's name alone; with several, the body name
      // is appended to tell them apart.
      b.name = model.bodies.size() == 1 ? c.name : fmt::format("{} \u00b7 {}", c.name, body.name);
      b.mesh_path = assembly_mesh_path(model_id, model.key, body.id);
      b.bbox = placed_positions_bounds(body.mesh.positions, c.placement);
      b.face_count = body.mesh.face_ranges.size();
      b.edge_count = body.mesh.edge_ranges.size();
      // Each triangle takes three indices, so 36 indices count as 12 triangles.
      b.triangle_count = body.mesh.indices.size() / 3;
      b.volume = body.volume;
      b.component_id = c.id;
      b.transform = matrix;
      ComponentBodyLook look = component_body_material(c, body);
      b.material = std::move(look.material);
      b.appearance = std::move(look.appearance);
      // Face looks come from the source style, so they are dropped when the component's material
      // overrides it.
      if (!c.material && body.style) b.face_appearances = body.style->face_appearances;
      // Mass needs both volume and material and otherwise stays unset. A volume of 2000 with
      // density 7.85 gives 15.7.
      if (b.volume && b.material) b.mass = *b.volume * b.material->density / 1000.0;
      b.exact = body.exact;
      out.push_back(std::move(b));
    }
  }
  return out;
}

AssemblyReport assembly_state_value(std::string_view model_id, std::uint64_t revision,
                                    const AssemblyRegenState& state) {
  AssemblyReport r;
  r.revision = revision;
  r.components.reserve(state.components.size());
  for (const ComponentResult& c : state.components) {
    ComponentReport out;
    out.id = c.id;
    out.name = c.name;
    out.status = c.status;
    out.message = c.message;
    out.fixed = c.fixed;
    out.dof = c.dof;
    out.transform = c.transform;
    out.matrix = placement_matrix(c.placement);
    if (!c.bounds.is_empty()) out.bbox = c.bounds;
    // Tests only for a model, not for status, so a component that isn't Ok can still report its
    // kind, key and volume while having no display bodies.
    if (c.model) {
      out.source_kind = c.model->kind;
      out.definition = c.model->key;
      if (!c.model->bodies.empty()) {
        double volume = 0.0;
        bool all = true;
        for (const ModelBody& b : c.model->bodies) {
          if (!b.volume) {
            all = false;
            break;
          }
          volume += *b.volume;
        }
        // One body without a volume leaves the total unset, so a partial sum isn't reported as the
        // component's volume. A model without bodies gets no volume rather than 0.
        if (all) out.volume = volume;
      }
    }
    r.components.push_back(std::move(out));
  }
  r.mates.reserve(state.mates.size());
  // The braces fill MateReport by position, so this order must match its field declarations.
  for (const MateResult& m : state.mates) r.mates.push_back({m.id, m.status, m.message, m.geometry, m.residual});
  r.solve = state.solve;
  r.bodies = assembly_body_reports(model_id, state.components);
  r.errors = regen_error_count(state);
  r.parameter_values = state.parameter_values;
  r.parameter_errors = state.parameter_errors;
  r.regen_ms = state.regen_ms;
  return r;
}

json::JsonValue assembly_report_json(const AssemblyReport& r) {
  JsonObject o;
  part::revision_value(o, r.revision);
  JsonArray components;
  for (const ComponentReport& c : r.components) components.push_back(component_report_value(c));
  o.insert("components", std::move(components));
  JsonArray mates;
  for (const MateReport& m : r.mates) mates.push_back(mate_report_value(m));
  o.insert("mates", std::move(mates));
  o.insert("solve", solve_value(r.solve));
  part::body_summaries_value(o, r.bodies);
  o.insert("errors", r.errors);
  part::parameter_values_value(o, r.parameter_values);
  if (!r.parameter_errors.empty()) part::parameter_errors_value(o, r.parameter_errors);
  o.insert("regenMs", json::plain_number(r.regen_ms));
  return o;
}

void assembly_report_value(JsonObject& target, const AssemblyReport& report) {
  target.insert("report", assembly_report_json(report));
}

// Writes the document as compact file text and parses it back, so the tree follows the file writer
// without a second list of members. Text that fails to parse gives a null value.
json::JsonValue assembly_document_json(const AssemblyDocument& document) {
  std::string text;
  write_assembly_document_compact(document, text);
  auto value = json::read_raw_json_value(text);
  return value ? std::move(*value) : JsonValue();
}

void assembly_document_value(JsonObject& target, const AssemblyDocument& document) {
  target.insert("document", assembly_document_json(document));
}

void component_transform_value(JsonObject& target, const Transform& t) {
  JsonObject o;
  // Written as a negated equality because NaN equals nothing: a position of (NaN, 0, 0) counts as
  // moved and is written as null, 0, 0. A -0 coordinate equals 0 and doesn't count.
  const bool moved = !(t.position[0] == 0.0 && t.position[1] == 0.0 && t.position[2] == 0.0);
  if (moved) o.insert("position", expr_numbers(t.position));
  if (t.rotation) o.insert("rotation", expr_numbers(*t.rotation));
  if (t.quaternion) o.insert("quaternion", expr_numbers(*t.quaternion));
  // Inserted even when empty, so an unmoved, unrotated component still has a transform object.
  target.insert("transform", std::move(o));
}

}  // namespace lv::assembly
