/*
 * Writes an open model, or one sketch of a part, to a file. A model export copies names and shared
 * geometry out of the registry, makes the bytes in the way its document kind needs, lets
 * finish_mesh_export settle the format and hands the result to an atomic write. Each step returns
 * at its first error, so the target is not touched before the complete bytes exist. The sketch
 * export works on a copy of the part document instead, and a separate helper carries component
 * meshes into the assembly's frame.
 */
#include "core/document/model_export.hpp"

#include <exception>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/document/assembly_export.hpp"
#include "core/document/document_save.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_part.hpp"
#include "core/dxf/sketch_export.hpp"
#include "core/mesh_export/mesh_files.hpp"
#include "core/part/atomic_write.hpp"
#include "core/part/part_file.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/core/ascii.hpp"

namespace lv::document {
namespace {

using mesh_export::ExportFormat;
using Bytes = std::vector<std::uint8_t>;

// What the export takes of the model while the locks are held: names and
// shared, immutable geometry, so the work after them needs no lock.
struct PartSource {
  std::string name;
  std::vector<api::BodyHandle> bodies;
};
struct ImportedSource {
  std::string name;
  std::string source_path;
  std::vector<part::SharedBytes> meshes;  // KDM1, one per body
};
struct DrawingSource {};
struct AssemblySource {
  std::string name;
  // May be null; run_export then exports from an empty regeneration state.
  assembly::SharedAssemblyRegenState regen;
};
using ExportSource = std::variant<ImportedSource, PartSource, DrawingSource, AssemblySource>;

std::optional<ExportSource> take_source(const DocumentRegistry& registry, std::string_view model_id) {
  // The registry's read lock covers only the lookup; a part's own lock only
  // the copy of its name and bodies.
  const auto entry = registry.with_entry(model_id, [](const OpenDocument& doc) -> ExportSource {
    if (const auto* imported = std::get_if<ImportedModel>(&doc)) {
      return ImportedSource{imported->summary.name, imported->summary.source_path, imported->meshes};
    }
    if (const auto* part = std::get_if<std::shared_ptr<OpenPart>>(&doc)) {
      // Taken inside the registry's lookup, so the order is registry first, then part. Code that
      // held a `state_mutex` while waiting to change the registry would reverse that order and
      // could deadlock.
      const std::shared_lock lock((*part)->state_mutex);
      PartSource source{.name = (*part)->state.document.name, .bodies = {}};
      // A part without bodies leaves the list empty; part_bytes turns that into an error once the
      // locks are released.
      for (const auto& body : current_outcome((*part)->state).bodies) source.bodies.push_back(body.handle);
      return source;
    }
    if (std::holds_alternative<std::shared_ptr<OpenDrawing>>(doc)) return DrawingSource{};
    const auto& open = std::get<std::shared_ptr<OpenAssembly>>(doc);
    const std::shared_lock lock(open->state_mutex);
    return AssemblySource{open->state.document.name, open->state.regen};
  });
  return entry;
}

std::expected<Bytes, CommandError> part_bytes(const interface::Kernel& kernel, const PartSource& part,
                                              ExportFormat format) {
  if (!kernel.offers_modeler()) {
    return std::unexpected(command_error(
        ErrorKind::Unsupported, fmt::format("kernel '{}' does not support parametric modeling", kernel.kernel_name())));
  }
  if (part.bodies.empty()) return std::unexpected(bad_request(std::string(kPartWithoutBodiesMessage)));
  const interface::Modeler& modeler = kernel.modeler();
  if (format == ExportFormat::Step) {
    auto text = modeler.export_step(part.bodies, part.name);
    if (!text) return std::unexpected(command_error_from_kernel(std::move(text).error()));
    // STEP comes back as text and is copied into bytes, so that both branches return the same
    // type.
    return Bytes(text->begin(), text->end());
  }
  // STL, 3MF and OBJ share this tessellation. The format asked for is not passed on here;
  // finish_mesh_export receives it later.
  auto stl = modeler.tessellate_bodies(part.bodies, part.name);
  if (!stl) return std::unexpected(command_error_from_kernel(std::move(stl).error()));
  return std::move(*stl);
}

std::expected<Bytes, CommandError> imported_bytes(const ImportedSource& model, ExportFormat format) {
  if (format == ExportFormat::Step) {
    // STEP output of an imported model is its source file read again, not geometry rebuilt from
    // the meshes. The export therefore fails if that file has since been moved or deleted, even
    // though the model is still open.
    const auto source = part::read_file_limited(model.source_path);
    if (!source) {
      return std::unexpected(
          command_error(ErrorKind::Io, fmt::format("cannot read source file: {}", source.error())));
    }
    return Bytes((*source)->begin(), (*source)->end());
  }
  std::vector<api::MeshBuffers> meshes;
  meshes.reserve(model.meshes.size());
  for (const auto& stored : model.meshes) {
    if (!stored) continue;
    // A mesh that does not decode is left out without a word.
    if (auto mesh = api::decode_kdm_mesh(*stored)) meshes.push_back(std::move(*mesh));
  }
  // Null slots and meshes that failed to decode are already gone, so the list may be shorter than
  // the model's body count, or empty.
  return mesh_export::write_binary_stl(meshes, model.name);
}

std::expected<ExportResult, CommandError> run_export(const interface::Kernel& kernel,
                                                     const DocumentRegistry& registry, std::string_view model_id,
                                                     std::string_view path, ExportFormat format) {
  // Refused before the registry is touched, so an empty path gets this answer even when the model
  // id is unknown too.
  if (path.empty()) {
    return std::unexpected(bad_request(std::string(kExportNeedsPathMessage), std::string(kSaveDialogHint)));
  }
  // The reply reports this target and not `path`, as the two can differ once the default extension
  // is applied.
  const std::filesystem::path target =
      part::with_default_extension(std::filesystem::path(path), mesh_export::default_extension(format));

  const auto source = take_source(registry, model_id);
  if (!source) return std::unexpected(unknown_model_error(model_id));

  // A default-made expected holds a value, here an empty byte list. Each branch below must
  // therefore assign it or return, or a forgotten case would pass as success.
  std::expected<Bytes, CommandError> bytes;
  std::string name;
  std::vector<std::string> warnings;
  if (const auto* imported = std::get_if<ImportedSource>(&*source)) {
    bytes = imported_bytes(*imported, format);
    name = imported->name;
  } else if (const auto* part = std::get_if<PartSource>(&*source)) {
    bytes = part_bytes(kernel, *part, format);
    name = part->name;
  } else if (std::holds_alternative<DrawingSource>(*source)) {
    return std::unexpected(
        bad_request(fmt::format("model '{}' is a drawing", model_id), std::string(kExportDrawingHint)));
  } else {
    const auto& assembly_source = std::get<AssemblySource>(*source);
    // Static, so that a reference to it can stand in for the missing state of an assembly that has
    // no regeneration.
    static const assembly::AssemblyRegenState kNothing{};
    auto made = assembly_export_bytes(kernel, assembly_source.name,
                                      assembly_source.regen ? *assembly_source.regen : kNothing, format);
    if (!made) return std::unexpected(std::move(made.error()));
    bytes = std::move(made->bytes);
    // Only assemblies bring notes; for parts and imported models the warnings stay empty.
    warnings = std::move(made->notes);
    // 3MF and OBJ name their one object so; the STL header keeps the
    // assembly's own name.
    name = std::string(kAssemblyObjectName);
  }
  // Catches the part and imported branches; the assembly branch has returned its own error
  // already.
  if (!bytes) return std::unexpected(std::move(bytes).error());

  auto file = mesh_export::finish_mesh_export(format, std::move(*bytes), name);
  if (!file) return std::unexpected(std::move(file).error());
  // A view of the same bytes, not a copy, so `file` has to outlive the write.
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  if (auto written = part::write_file_atomic(target, text); !written) {
    return std::unexpected(command_error(ErrorKind::Io, std::move(written).error()));
  }
  return ExportResult{.path = target.string(), .bytes = file->size(), .warnings = std::move(warnings), .files = {}};
}

float to_float(double value) { return static_cast<float>(value); }

// R·p + t (or R·n without t) of the float triples in `values`, in place.
void place_triples(std::vector<float>& values, const assembly::Placement& placement, bool translate) {
  const core::Matrix3& r = placement.rotation;
  const core::Vector3& t = placement.translation;
  // The bound stops before an incomplete triple: with 7 values, i = 0 and i = 3 run, i = 6 fails
  // since 8 is not below 7, and the last value stays as it was. Adding to i also keeps an empty
  // vector from wrapping around, as `size() - 2` would.
  for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
    // All three are read before any is written, since each result needs the old x, y and z. The
    // sums are made in double and narrowed to float once, at the end.
    const double x = values[i], y = values[i + 1], z = values[i + 2];
    double px = r(0, 0) * x + r(0, 1) * y + r(0, 2) * z;
    double py = r(1, 0) * x + r(1, 1) * y + r(1, 2) * z;
    double pz = r(2, 0) * x + r(2, 1) * y + r(2, 2) * z;
    if (translate) {
      px += t.x;
      py += t.y;
      pz += t.z;
    }
    values[i] = to_float(px);
    values[i + 1] = to_float(py);
    values[i + 2] = to_float(pz);
  }
}

}  // namespace

std::expected<mesh_export::ExportFormat, CommandError> export_format_by_name(std::string_view name) {
  // Makes the match ignore case, so "STEP" and "Step" both work. The error quotes the lowered
  // form: "PLY" is reported as 'ply'.
  const std::string lowered = core::ascii_lower(name);
  if (lowered == "step" || lowered == "stp") return ExportFormat::Step;
  if (lowered == "stl") return ExportFormat::Stl;
  if (lowered == "3mf") return ExportFormat::ThreeMf;
  if (lowered == "obj") return ExportFormat::Obj;
  return std::unexpected(bad_request(
      fmt::format("unknown export format '{}' (use \"step\", \"stl\", \"3mf\" or \"obj\")", lowered)));
}

std::expected<ExportResult, CommandError> export_model_file(const interface::Kernel& kernel,
                                                            const DocumentRegistry& registry,
                                                            std::string_view model_id, std::string_view path,
                                                            mesh_export::ExportFormat format) {
  // The crash guard of the whole export: whatever unwinds out of the work
  // (a fault of the kernel or of the writers) is a reply, never a crash of
  // the program.
  try {
    return run_export(kernel, registry, model_id, path, format);
  } catch (...) {
    return std::unexpected(command_error(
        ErrorKind::Panic, fmt::format("kernel crashed during export: {}", api::crash_text(std::current_exception()))));
  }
}

std::expected<ExportResult, CommandError> export_model_file(const LumovessaState& state, std::string_view model_id,
                                                            std::string_view path, mesh_export::ExportFormat format) {
  // The crash guard sits in the overload called here, so both entries share it.
  return export_model_file(*state.kernel, state.registry, model_id, path, format);
}

// Gives one mesh for each mesh passed in, component by component in the order received. The
// placement is applied to copies, so the same source mesh can be listed under several components,
// each with its own placement.
std::vector<api::MeshBuffers> placed_component_meshes(std::span<const ComponentMeshes> components) {
  std::vector<api::MeshBuffers> placed;
  for (const auto& component : components) {
    for (const auto& mesh : component.meshes) {
      api::MeshBuffers copy = mesh;
      place_triples(copy.positions, component.placement, true);
      place_triples(copy.edge_points, component.placement, true);
      // Normals are directions, so they are only rotated: a shift of 100 along x would turn (0, 0,
      // 1) into (100, 0, 1).
      place_triples(copy.normals, component.placement, false);
      placed.push_back(std::move(copy));
    }
  }
  return placed;
}

std::expected<ExportResult, CommandError> export_sketch_dxf_file(const LumovessaState& state,
                                                                 std::string_view model_id,
                                                                 std::string_view sketch_id,
                                                                 std::string_view path) {
  auto part = part_document_by_id(state.registry, model_id);
  if (!part) return std::unexpected(std::move(part.error()));
  part::PartDocument copy;
  {
    const std::shared_lock lock((*part)->state_mutex);
    // The whole document is copied so that the file is written without the part's lock, and an
    // edit made meanwhile does not reach the export.
    copy = (*part)->state.document;
  }
  return dxf::export_sketch_dxf(copy, sketch_id, std::filesystem::path(path));
}

}  // namespace lv::document
