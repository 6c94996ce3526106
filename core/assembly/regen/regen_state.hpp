#pragma once
// The outcome of one assembly regeneration: what became of every component
// and every mate, the mate solve, the evaluated parameters and the assembly
// scale. Built once, never changed afterwards, and shared read-only by the
// open assembly, its undo history, the reports, the queries and the mesh
// scheme.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/assembly/component.hpp"
#include "core/assembly/component_model.hpp"
#include "core/assembly/solver/mate_solve.hpp"
#include "core/assembly/solver/rigid_transform.hpp"
#include "core/part/values/material.hpp"
#include "kernel/api/bounding_box.hpp"

namespace lv::assembly {

// The scale of an assembly with nothing loaded, mm.
inline constexpr double kDefaultAssemblyScale = 100.0;

enum class ComponentStatus : std::uint8_t { Ok = 0, Error = 1, Suppressed = 2 };
enum class MateStatus : std::uint8_t { Ok = 0, Redundant = 1, Conflicting = 2, Error = 3, Suppressed = 4 };

// "ok", "error", "suppressed".
std::string_view component_status_word(ComponentStatus status);
// "ok", "redundant", "conflicting", "error", "suppressed".
std::string_view mate_status_word(MateStatus status);
// "part", "step", "assembly".
std::string_view model_kind_word(ModelKind kind);

struct ComponentResult {
  Transform transform;  // the document's, then the solved one in the same form
  std::optional<part::ResolvedMaterial> material;
  std::string id;
  std::string name;  // the display name
  std::optional<std::string> message;
  std::optional<std::string> color;
  SharedComponentModel model;  // none when suppressed, failed or not loaded
  solver::RigidTransform placement;
  std::size_t dof = 0;
  api::BoundingBox bounds = api::BoundingBox::empty();
  bool fixed = false;
  ComponentStatus status = ComponentStatus::Ok;
};

struct MateResult {
  std::optional<double> residual;
  std::string id;
  std::vector<std::string> geometry;  // what the references resolved to
  std::optional<std::string> message;
  MateStatus status = MateStatus::Ok;
};

struct AssemblyRegenState {
  std::vector<ComponentResult> components;  // document order
  std::vector<MateResult> mates;            // document order
  solver::SolveReport solve;
  std::map<std::string, double> parameter_values;
  std::map<std::string, std::string> parameter_errors;
  double scale = kDefaultAssemblyScale;
  double regen_ms = 0.0;
};

using SharedAssemblyRegenState = std::shared_ptr<const AssemblyRegenState>;

// Failed components plus conflicting and failed mates.
std::size_t regen_error_count(const AssemblyRegenState& state);

// The solver's view of the loaded components, built for one regeneration:
// one entry per component result with a model and status ok, in document
// order, and the position of each by component id.
struct SolverComponents {
  std::vector<solver::SolverComponent> list;
  std::unordered_map<std::string, std::size_t> index;
};

// The first component result with exactly this id, or null.
const ComponentResult* find_component_result(const std::vector<ComponentResult>& components, std::string_view id);

// The shared model of the first component result with this id; a missing id
// or a result without a loaded model gives "component '{}' is not loaded".
std::expected<SharedComponentModel, std::string> loaded_component_by_id(const std::vector<ComponentResult>& components,
                                                                        std::string_view id);

// The placement as the solver keeps it.
solver::RigidTransform rigid_from_placement(const Placement& placement);

}  // namespace lv::assembly
