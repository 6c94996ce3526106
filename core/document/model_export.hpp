#pragma once
// Exporting an open model to a file: the format chosen by name, the geometry
// taken where each kind of model keeps it (a part's bodies tessellated
// afresh by the kernel or written as STEP, an imported model's source file
// or stored display meshes), the bytes finished as STEP, binary STL, 3MF or
// OBJ and written atomically. The model is never changed.

#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/assembly/component.hpp"
#include "core/document/lumovessa_state.hpp"
#include "core/document/registry.hpp"
#include "core/document/values/command_error.hpp"
#include "core/document/values/export_result.hpp"
#include "core/mesh_export/export_format.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::document {

inline constexpr std::string_view kExportNeedsPathMessage = "export_model needs a path";
inline constexpr std::string_view kExportDrawingHint = "use export_drawing (pdf, dxf, svg) for drawings";
inline constexpr std::string_view kPartWithoutBodiesMessage = "the part has no bodies to export";

// The format of a name, compared after its ASCII letters are lowered:
// "step" and "stp", "stl", "3mf", "obj". Anything else is `bad_request`
// "unknown export format '{lowered name}' (use \"step\", \"stl\", \"3mf\" or
// \"obj\")".
std::expected<mesh_export::ExportFormat, CommandError> export_format_by_name(std::string_view name);

// Writes the open model `model_id` to `path` (empty when the request gave
// none) in `format`. The target is `path` with the format's extension added
// unless it already ends in it (for STEP also ".stp"), in any letter case.
//
//   part       STEP: the kernel's STEP text of the current bodies, in order,
//              named after the part; mesh formats: the kernel's fresh
//              tessellation of the same bodies as binary STL
//   imported   STEP: the source file's bytes unchanged; mesh formats: the
//              stored display meshes (those that decode) as binary STL
//   drawing    refused: `bad_request` "model '{}' is a drawing"
//
// 3MF and OBJ are then written from the STL (finish_mesh_export) under the
// model's name. Errors, in the order checked: `bad_request` "export_model
// needs a path"; `not_found` "no open model with id '{}'"; `unsupported`
// "kernel '{}' does not support parametric modeling"; `bad_request` "the
// part has no bodies to export"; `io` "cannot read source file: {}"; a
// kernel failure with its kind, message and hint; the conversion's errors;
// `io` "cannot write {}: {}" (nothing is left at the target). A crash
// anywhere is `panic` "kernel crashed during export: {}".
//
// Only reads: the registry and the model are read-locked just long enough
// to take the model's name and its immutable geometry; kernel work,
// conversion and the write run without locks.
std::expected<ExportResult, CommandError> export_model_file(const interface::Kernel& kernel,
                                                            const DocumentRegistry& registry,
                                                            std::string_view model_id, std::string_view path,
                                                            mesh_export::ExportFormat format);

// The same with the program's kernel and registry.
std::expected<ExportResult, CommandError> export_model_file(const LumovessaState& state, std::string_view model_id,
                                                            std::string_view path, mesh_export::ExportFormat format);

// The sketch feature `sketch_id` of the open part `model_id` written as a
// DXF file at `path` (".dxf" added unless the name carries it): the part's
// document is copied under its read lock, then solved and written without
// locks. Errors: the part look-up's, then those of the sketch writer.
std::expected<ExportResult, CommandError> export_sketch_dxf_file(const LumovessaState& state,
                                                                 std::string_view model_id,
                                                                 std::string_view sketch_id,
                                                                 std::string_view path);

// One component's display meshes and its placement in the assembly.
struct ComponentMeshes {
  assembly::Placement placement;
  std::span<const api::MeshBuffers> meshes;
};

// Every mesh of every component, in order, moved by its component's
// placement: positions and edge points to R·p + t and normals to R·n (not
// normalised again), computed in double precision and stored as floats;
// indices, ranges and ids copied unchanged.
std::vector<api::MeshBuffers> placed_component_meshes(std::span<const ComponentMeshes> components);

}  // namespace lv::document
