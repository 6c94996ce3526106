#pragma once
// Exporting an open assembly: to STEP as one flat set of exact solids (every
// body of every visible component at its place, sub-assemblies visited with
// their placements combined, a body several components show written once
// with its placed copies, with a note for each body that could not be
// written exactly), and to the mesh formats as the placed display meshes of
// the visible components.

#include <expected>
#include <map>
#include <string>
#include <vector>

#include "core/assembly/regen/regen_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/mesh_export/export_format.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::document {

// The name 3MF and OBJ files give an assembly's one object.
inline constexpr std::string_view kAssemblyObjectName = "Lumovessa assembly";

// One component visit: ids joined by "/", names by " › ", the placement in
// the assembly's frame and the loaded model.
struct ComponentVisit {
  std::string id_path;
  std::string name_path;
  assembly::solver::RigidTransform placement;
  const assembly::ComponentModel* model = nullptr;
};

// The body moved by the placement; a kernel failure as its error.
std::expected<api::BodyHandle, CommandError> place_body(const interface::Modeler& modeler, const api::BodyHandle& body,
                                                        const assembly::solver::RigidTransform& placement);

// The exact solids of the imported STEP models met in one export, each
// model's file read once however many components show it, so that the
// copies of one model share their bodies.
using StepModelSolids = std::map<const assembly::ComponentModel*, std::vector<adapter::ImportedBody>>;

// Appends the exact solids of one component (depth first through
// sub-assemblies) with their placements in the assembly, and the notes on
// what it could not write. One body placed by several components is the same
// body each time.
void collect_component_placed_bodies(const interface::Modeler& modeler, const ComponentVisit& visit,
                                     std::vector<interface::PlacedBody>& bodies, std::vector<std::string>& notes,
                                     StepModelSolids& step_solids);

// The same with every body moved to its place; fails only when the kernel
// cannot move a body.
std::expected<void, CommandError> collect_component_step_bodies(const interface::Modeler& modeler,
                                                                const ComponentVisit& visit,
                                                                std::vector<api::BodyHandle>& bodies,
                                                                std::vector<std::string>& notes);

struct AssemblyExportBytes {
  std::vector<std::uint8_t> bytes;  // STEP text or binary STL
  std::vector<std::string> notes;
};

// The STEP text or binary STL of the visible components of a regeneration
// (not suppressed, model loaded): "the assembly has no components to
// export", "no component has B-rep geometry to export as STEP".
std::expected<AssemblyExportBytes, CommandError> assembly_export_bytes(const interface::Kernel& kernel,
                                                                       const std::string& name,
                                                                       const assembly::AssemblyRegenState& state,
                                                                       mesh_export::ExportFormat format);

}  // namespace lv::document
