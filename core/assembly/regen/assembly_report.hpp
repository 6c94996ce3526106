#pragma once
// The assembly report: how an assembly stands after its last regeneration
// (components with placement and status, mates with status, the solve, the
// display bodies with their mesh paths, parameters and regeneration time),
// and its JSON value as change payloads and undo and redo replies carry it
// (members sorted by name). Command replies write the same record in
// declaration order (core/document).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/document.hpp"
#include "core/assembly/regen/regen_state.hpp"
#include "core/part/regen/part_state.hpp"
#include "kernel/json/value.hpp"

namespace lv::assembly {

struct ComponentReport {
  std::string id;
  std::string name;
  ComponentStatus status = ComponentStatus::Ok;
  std::optional<std::string> message;
  std::optional<ModelKind> source_kind;
  bool fixed = false;
  std::uint64_t dof = 0;
  Transform transform;
  std::array<double, 16> matrix{};  // row by row, the translation ending each row
  std::optional<api::BoundingBox> bbox;
  std::optional<double> volume;
  std::optional<std::string> definition;
};

struct MateReport {
  std::string id;
  MateStatus status = MateStatus::Ok;
  std::optional<std::string> message;
  std::vector<std::string> geometry;
  std::optional<double> residual;
};

struct AssemblyReport {
  std::uint64_t revision = 0;
  std::vector<ComponentReport> components;
  std::vector<MateReport> mates;
  solver::SolveReport solve;
  std::vector<part::BodySummary> bodies;
  std::uint64_t errors = 0;
  std::map<std::string, double> parameter_values;
  std::map<std::string, std::string> parameter_errors;
  double regen_ms = 0.0;
};

// The 16 numbers of a placement, row by row with the translation last in
// each row, then 0, 0, 0, 1.
std::array<double, 16> placement_matrix(const solver::RigidTransform& placement);
core::Matrix4 placement_matrix4(const solver::RigidTransform& placement);

// The report of a regeneration at a revision; reads only the state.
AssemblyReport assembly_state_value(std::string_view model_id, std::uint64_t revision,
                                    const AssemblyRegenState& state);

// The material and look an assembly gives one body of a component: the
// component's own material with its appearance when the component names
// one, else the body's style from its source (no face looks then).
struct ComponentBodyLook {
  std::optional<part::BodyMaterial> material;
  std::optional<part::ResolvedAppearance> appearance;
};
ComponentBodyLook component_body_material(const ComponentResult& component, const ModelBody& body);

// The display bodies of the loaded, ok components: "{component}/{body}",
// mesh path "mesh/{model}/{model key}/{body}", placed boxes, materials.
std::vector<part::BodySummary> assembly_body_reports(std::string_view model_id,
                                                     std::span<const ComponentResult> components);

// "mesh/{model id}/{model key}/{body id}".
std::string assembly_mesh_path(std::string_view model_id, std::string_view model_key, std::string_view body_id);

// ---- Values (members sorted by name) ---------------------------------------------

// Adds "report".
void assembly_report_value(json::JsonObject& target, const AssemblyReport& report);
json::JsonValue assembly_report_json(const AssemblyReport& report);
// Adds "document": the document member for member as its file form writes
// it.
void assembly_document_value(json::JsonObject& target, const AssemblyDocument& document);
json::JsonValue assembly_document_json(const AssemblyDocument& document);
// Adds "transform": `position` when a coordinate is not 0 (NaN counts),
// `rotation` and `quaternion` when present.
void component_transform_value(json::JsonObject& target, const Transform& transform);

}  // namespace lv::assembly
