#pragma once
// Open assemblies: registering a document after its first regeneration,
// creating one, reading its document and report, trial solves with a dragged
// component, the mates that fit two references, and the refresh of open
// assemblies when a background check finds that a component part opened
// from its geometry cache regenerates differently.
//
// Locks: the registry's lock is released before an assembly's edit lock is
// taken, and the edit lock before its state lock; regenerations run without
// the state lock.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/assembly/mate_ref.hpp"
#include "core/assembly/regen/assembly_report.hpp"
#include "core/assembly/regen/guarded_regen.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/regen/model_summary.hpp"
#include "kernel/json/value.hpp"

namespace lv::document {

inline constexpr std::string_view kFreshAssemblyName = "Assembly";

// The loader bound to the state, its check starter included.
assembly::ComponentLoadingContext assembly_loading_context(LumovessaState& state);

// A failed run as a command error: the regeneration's refusal is a bad
// request; a cancellation `cancelled`; a crash `panic`.
CommandError regen_command_error(const assembly::RegenError& error);

// The guarded regeneration with the state's kernel and loader.
std::expected<assembly::SharedAssemblyRegenState, CommandError> regenerate_assembly(
    LumovessaState& state, const assembly::AssemblyDocument& document,
    const std::optional<std::filesystem::path>& base, const std::optional<assembly::DragSpec>& drag = std::nullopt);

// The folder relative component paths of an assembly saved at `path` are
// taken against.
std::optional<std::filesystem::path> assembly_base_folder(const std::optional<std::filesystem::path>& path);

// Checks the document, regenerates it and registers it (revision 1, clean
// unless `dirty`); gives the new model id. Nothing is registered on failure.
std::expected<std::string, CommandError> open_assembly_document(LumovessaState& state,
                                                                assembly::AssemblyDocument document,
                                                                std::optional<std::filesystem::path> source_path,
                                                                bool dirty);

// The opener of ".lvasm" files: bytes to an open assembly's summary.
std::expected<part::ModelSummary, CommandError> open_assembly_file(LumovessaState& state,
                                                                   const std::filesystem::path& path,
                                                                   const part::SharedBytes& bytes);

// The document and report of an open assembly.
struct AssemblyView {
  assembly::AssemblyDocument document;
  assembly::AssemblyReport report;
};
std::expected<AssemblyView, CommandError> get_assembly_core(const DocumentRegistry& registry,
                                                            std::string_view model_id);

// A new open assembly: the fresh document (no value, or null) or the given
// one, renamed when `name` is not blank.
struct NewAssembly {
  std::string model_id;
  AssemblyView view;
};
std::expected<NewAssembly, CommandError> read_assembly_value(LumovessaState& state,
                                                             const std::optional<std::string>& name,
                                                             const json::JsonValue* document);

// The result of a trial solve: the placement of every loaded component, the
// solve and the components that moved.
struct TrialTransform {
  std::string component_id;
  assembly::Transform transform;
  std::array<double, 16> matrix{};
};
struct SolveAssemblyResult {
  std::vector<TrialTransform> transforms;
  assembly::solver::SolveReport solve;
  std::vector<std::string> moved;
};
// Moved: the larger of the rotation change times the scale and the
// translation change above this times the scale.
inline constexpr double kTrialMoveTolerance = 1e-9;
std::expected<SolveAssemblyResult, CommandError> solve_assembly_core(LumovessaState& state, std::string_view model_id,
                                                                     const std::optional<assembly::DragSpec>& drag);

// A reference placed in the world, as mate options answer it.
struct ReferenceGeometry {
  std::string kind;     // "plane", "axis", "point", "circle"
  std::string surface;  // what the reference resolved to
  core::Point3 origin;
  std::optional<core::Vector3> direction;  // none for a point
  std::optional<double> radius;
};
struct MateOptions {
  ReferenceGeometry a;
  ReferenceGeometry b;
  std::vector<assembly::MateKind> types;
};
std::expected<MateOptions, CommandError> mate_options_core(LumovessaState& state, std::string_view model_id,
                                                           const assembly::MateRef& a, const assembly::MateRef& b);

// Undo (or redo) of an assembly: the newest snapshot of the chosen history
// becomes current as a new revision, the current state goes to the other
// history. A snapshot that uses an outdated model is regenerated first (its
// failure changes nothing). "nothing to undo" / "nothing to redo".
std::expected<AssemblyView, CommandError> undo_redo_assembly(LumovessaState& state, std::string_view model_id,
                                                             bool undo);

// Regenerates every open assembly that uses an outdated component model (at
// any depth) and installs the new state with the solved placements, one
// revision higher; a clean assembly whose document did not change stays
// clean. Gives the refreshed model ids in registry order.
std::vector<std::string> regen_assembly_run(LumovessaState& state);

// The display mesh (KDM1) of the body with `body_id` of the loaded model
// whose key is `model_key`, among the components of the assembly's current
// state, then of the states its undo and redo histories keep, then of the
// component cache; null when nothing matches.
part::SharedBytes assembly_body_mesh(const LumovessaState& state, std::string_view model_id,
                                     std::string_view model_key, std::string_view body_id);

// Starts the one checker thread when checks wait and none runs; with the
// state going away, the queued checks are dropped and their models marked
// stale instead.
void start_component_checks(LumovessaState& state);
// Works through the queued checks one by one (the checker's body).
void background_component_check(const std::shared_ptr<LumovessaState>& state);

}  // namespace lv::document
