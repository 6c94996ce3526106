/*
 * Takes a file from its path to an entry in the open-model registry and answers with that entry's
 * summary. The lower-cased extension picks the route, the bytes are read once, and the shared
 * handle to them is passed on to the part, STEP, assembly or drawing code. A STEP import is
 * assembled in a local model and registered as the last step, so an import that fails leaves no
 * entry behind. The exact bodies go into the shared import cache under an id computed from the
 * file's content, and a conversion computes the id of the bytes it embeds in the same way.
 * Conversion loads its part first and then judges it by the feature report, closing it again if a
 * feature failed.
 */
#include "core/document/model_open.hpp"

#include <fmt/format.h>

#include "core/document/assembly_documents.hpp"
#include "core/document/imported_mass.hpp"

#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <system_error>
#include <type_traits>
#include <variant>
#include <utility>
#include <vector>

#include "core/assembly/document.hpp"
#include "core/assembly/paths.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_part.hpp"
#include "core/document/part_loading.hpp"
#include "core/document/step_probe.hpp"
#include "core/document/values/source_file.hpp"
#include "core/operations/operation_context.hpp"
#include "core/part/import_source.hpp"
#include "kernel/api/import_notice.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/json/error.hpp"

namespace lv::document {
namespace {

constexpr std::string_view kOpensHint =
    "Lumovessa opens STEP files (.step, .stp), Lumovessa parts (.lvcad), assemblies (.lvasm) and drawings (.lvdrw)";

// The model's name: the file name without its extension, or "model".
std::string model_name_of(const std::filesystem::path& path) {
  // For "parts/gear.v2.step" this gives "gear.v2", since only the last extension goes. A path
  // ending in a separator has no file name, and a name that is not UTF-8 cannot serve as display
  // text; both become "model".
  const std::string stem = path.filename().empty() ? std::string() : path.stem().string();
  if (stem.empty() || stem == "." || stem == ".." || !part::is_valid_utf8(stem)) return "model";
  return stem;
}

// The exact bodies in the form the import feature reads from the cache.
std::shared_ptr<const adapter::ImportResult> cached_import_of(const adapter::EditableImport& editable) {
  adapter::ImportResult result;
  // Bodies are copied, not moved, because the caller still needs the editable import for
  // measuring.
  for (const adapter::EditableBody& body : editable.bodies) {
    result.bodies.push_back({.name = body.name, .body = body.body, .exact = body.exact});
  }
  result.warnings = editable.report.warnings;
  result.notices = editable.report.notices;
  result.moved_by_layout = editable.placed;
  return std::make_shared<const adapter::ImportResult>(std::move(result));
}

// Parses the bytes as a part, hands the document, embedded files and stored geometry to
// load_part_document, then looks the new id up in the registry for the answer. The text view does
// not copy, so the bytes must outlive the parse.
std::expected<part::ModelSummary, CommandError> open_part_file_bytes(LumovessaState& state,
                                                                     const std::filesystem::path& path,
                                                                     const part::SharedBytes& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto loaded = part::load_part_file(text);
  if (!loaded) {
    return std::unexpected(command_error(
        ErrorKind::Parse, fmt::format("{} is not a valid Lumovessa part: {}", path.string(), loaded.error())));
  }
  // With the cache setting off, geometry stored in the file is dropped before loading, so the part
  // is loaded as if the file had carried none.
  if (!state.geometry_cache_enabled.load()) loaded->geometry_cache.reset();
  auto model_id = load_part_document(state, std::move(loaded->document), path, false, std::move(loaded->embedded),
                                     std::move(loaded->geometry_cache));
  if (!model_id) return std::unexpected(std::move(model_id.error()));
  return model_by_id(state.registry, *model_id);
}

// The model keeps the import's exact solids; each body's volume is measured
// on its solid (once, shared with every later reader), and a mesh-only body
// keeps its display mesh's volume, marked as approximate.
void measure_imported_bodies(const LumovessaState& state, const adapter::ImportedModel& imported,
                             ImportedModel& model) {
  // Names are taken from the summary, which lacks bodies skipped for an invalid mesh. The index i
  // below therefore counts positions in the summary, not in the kernel's import.
  std::vector<std::string> names;
  names.reserve(model.summary.bodies.size());
  for (const part::BodySummary& body : model.summary.bodies) names.push_back(body.name);
  if (imported.editable) model.solids = imported_solids_of(*imported.editable, names);
  // Stays null when the kernel offers no modeler; every body then takes the approximate branch
  // below.
  const interface::Modeler* modeler = state.kernel->offers_modeler() ? &state.kernel->modeler() : nullptr;
  for (std::size_t i = 0; i < model.summary.bodies.size(); ++i) {
    part::BodySummary& body = model.summary.bodies[i];
    std::optional<api::MassProperties> mass;
    if (model.solids && modeler != nullptr) mass = model.solids->exact_mass(*modeler, i);
    if (mass) {
      body.volume = mass->volume;
      body.exact = true;
    } else {
      // The volume set from the display mesh, if there was one, is left as it is. A warning
      // already present wins over the two texts below.
      body.exact = false;
      // A mesh-only body that encloses nothing (an open shell, a surface)
      // was given no volume.
      if (!body.warning) {
        body.warning = body.volume ? fmt::format("mesh-only body: its volume is {}", kDisplayMeshApproximate)
                                   : std::string(kOpenMeshNote);
      }
    }
  }
}

// The error_code overload keeps a source file that was moved or deleted from throwing; its path
// then takes part in the comparison as spelled.
std::filesystem::path canonical_or_given(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path c = std::filesystem::canonical(p, ec);
  return ec ? p : c;
}

// The file an open model was read from, or "" (a new part not yet saved,
// a drawing).
std::string source_path_of(const OpenDocument& entry) {
  // The text is returned by value, so it stays valid after the state lock of a part or assembly is
  // released. That lock is needed because their source path is part of the state that edits can
  // change.
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, ImportedModel>) {
          return e.summary.source_path;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<OpenPart>> ||
                             std::is_same_v<T, std::shared_ptr<OpenAssembly>>) {
          const std::shared_lock lock(e->state_mutex);
          return e->state.source_path ? e->state.source_path->string() : std::string();
        } else {
          return std::string();
        }
      },
      entry);
}

}  // namespace

// The extension fixes the kind of model first, so "Gear.STP" is compared with imported models only
// and no path of another kind is resolved on disk.
std::optional<std::string> open_model_of_file(const LumovessaState& state, const std::filesystem::path& path) {
  const std::string extension = model_file_extension(path);
  part::ModelKind kind;
  if (extension == "lvcad") {
    kind = part::ModelKind::Part;
  } else if (extension == "lvasm") {
    kind = part::ModelKind::Assembly;
  } else if (extension == "step" || extension == "stp") {
    kind = part::ModelKind::Imported;
  } else {
    return std::nullopt;
  }
  const std::filesystem::path wanted = canonical_or_given(path);
  std::optional<std::string> found;
  // The walk goes on after a match, so the check of found makes the first match win and spares the
  // remaining entries the path look-up.
  state.registry.for_each([&](const OpenDocument& entry) {
    if (found || kind_of(entry) != kind) return;
    const std::string source = source_path_of(entry);
    // An empty source means a model without a file, such as an unsaved part, and must not be
    // compared as a path.
    if (!source.empty() && assembly::same_source_path(canonical_or_given(std::filesystem::path(source)), wanted)) {
      found = model_id_of(entry);
    }
  });
  return found;
}

std::string model_file_extension(const std::filesystem::path& path) {
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return "";
  // A name ending in a dot, such as "gear.", has the extension "." and counts as having none.
  // "Gear.v2.STEP" gives "step".
  const std::string extension = name.extension().string();
  if (extension.size() <= 1) return "";
  const std::string text = extension.substr(1);
  if (!part::is_valid_utf8(text)) return "";
  return core::ascii_lower(text);
}

std::expected<part::ModelSummary, CommandError> open_model_file(LumovessaState& state,
                                                                const std::filesystem::path& path,
                                                                double import_option, const ModelOpeners& openers) {
  // After this check just five extensions remain, which is why the last branch below can take the
  // file for a drawing without testing it.
  const std::string extension = model_file_extension(path);
  const bool known = extension == "step" || extension == "stp" || extension == "lvcad" || extension == "lvasm" ||
                     extension == "lvdrw";
  if (!known) {
    return std::unexpected(command_error(ErrorKind::Unsupported, fmt::format("unsupported file type '.{}'", extension),
                                         std::string(kOpensHint)));
  }
  // Here *bytes is the shared handle that the openers receive and **bytes the content itself.
  auto bytes = read_source_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  if (extension == "lvcad") return open_part_file_bytes(state, path, *bytes);
  if (extension == "step" || extension == "stp") return import_step_model(state, path, *bytes, import_option);
  // The document parsed here serves as a check and is then dropped; the opener gets the bytes, not
  // the parsed result.
  if (extension == "lvasm") {
    auto document = assembly::read_assembly_document(**bytes);
    if (!document) {
      return std::unexpected(command_error(ErrorKind::Parse,
                                           fmt::format("{} is not a valid Lumovessa assembly: {}", path.string(),
                                                       json::describe_json_error(document.error()))));
    }
    if (!openers.assembly) return open_assembly_file(state, path, *bytes);
    return openers.assembly(state, path, *bytes);
  }
  if (!openers.drawing) {
    return std::unexpected(command_error(ErrorKind::Unsupported, "drawings cannot be opened in this build"));
  }
  return openers.drawing(state, path, *bytes);
}

std::expected<part::ModelSummary, CommandError> import_step_model(LumovessaState& state,
                                                                  const std::filesystem::path& path,
                                                                  const part::SharedBytes& bytes,
                                                                  double import_option) {
  operations::report_stage("importing the STEP file");
  // The time covers the kernel's import alone; mesh repair, encoding and measuring are not part of
  // load_ms.
  const auto start = std::chrono::steady_clock::now();
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  auto imported = state.kernel->import_model(text, import_option);
  if (!imported) return std::unexpected(command_error_from_kernel(std::move(imported.error())));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const double load_ms =
      elapsed.count() < 0 ? 0.0 : std::chrono::duration<double, std::milli>(elapsed).count();

  // Done before any display body is looked at, so the exact bodies are remembered even if the
  // import is refused below for having nothing to show.
  if (imported->editable) {
    part::remember_import_source(*state.import_cache, part::step_content_id(*bytes),
                                 cached_import_of(*imported->editable));
  }
  // Used up even when nothing can be shown.
  std::string model_id = state.registry.next_model_id();

  std::vector<api::ImportNotice> notices = imported->report.notices;
  ImportedModel model;
  model.summary.model_id = model_id;
  // The position advances for skipped bodies too: if the second of three bodies is invalid, the
  // ids are b0 and b2. An id is therefore not an index into the summary's bodies.
  for (std::size_t position = 0; position < imported->bodies.size(); ++position) {
    adapter::ModelDisplayBody& body = imported->bodies[position];
    if (auto valid = api::validate_mesh(body.mesh); !valid) {
      notices.push_back({.code = "mesh_invalid",
                         .message = fmt::format("body {} skipped: invalid mesh ({})", position, valid.error()),
                         .subject = body.name,
                         .warning = true});
      continue;
    }
    part::BodySummary summary;
    summary.body_id = fmt::format("b{}", position);
    // The box leaves out the points that the repair below moves.
    summary.bbox = api::finite_mesh_box(body.mesh);
    // Repairs the mesh in place, so this must come before the counts and the encoding below, which
    // then describe the same repaired mesh.
    const api::SanitizeCounts repaired = api::sanitize_mesh(body.mesh);
    if (repaired.bad_vertices > 0 || repaired.dropped_edge_points > 0) {
      notices.push_back({.code = "mesh_repaired",
                         .message = fmt::format("body {} ({}): {}", summary.body_id, body.name,
                                                api::sanitize_report_text(repaired)),
                         .subject = body.name,
                         .warning = true});
    }
    model.summary.bbox = api::mesh_extent(model.summary.bbox, summary.bbox);
    summary.name = body.name;
    summary.mesh_path = fmt::format("mesh/{}/{}", model_id, summary.body_id);
    summary.face_count = body.mesh.face_ranges.size();
    summary.edge_count = body.mesh.edge_ranges.size();
    // Three indices make a triangle: 36 indices give 12.
    summary.triangle_count = body.mesh.indices.size() / 3;
    // Left unset for a mesh without a volume; measure_imported_bodies chooses its warning by that.
    if (body.has_volume) summary.volume = body.volume;
    model.summary.bodies.push_back(std::move(summary));
    // Pushed in step with the summary above, so equal indices in the two lists mean the same body.
    model.meshes.push_back(std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(body.mesh)));
  }
  // Built after the loop to include the notices about skipped and repaired meshes, and before the
  // check below, which uses them as its hint.
  const std::vector<std::string> warnings = api::import_warning_texts(notices);
  if (model.summary.bodies.empty()) {
    return std::unexpected(command_error(ErrorKind::Geometry, "the file contains no displayable bodies",
                                         fmt::format("{}", fmt::join(warnings, "; "))));
  }
  model.summary.name = model_name_of(path);
  model.summary.source_path = path.string();
  model.summary.units = "mm";
  model.summary.notices = api::import_notice_text(notices);
  model.summary.warnings = warnings;
  model.summary.load_ms = load_ms;
  model.summary.kind = part::ModelKind::Imported;
  // Needs the complete list of bodies with their names and mesh volumes, and must precede the copy
  // below so that the answer carries the measured values.
  measure_imported_bodies(state, *imported, model);
  // Copied first, because the model is moved into the registry on the next line.
  part::ModelSummary answer = model.summary;
  state.registry.add(std::move(model));
  return answer;
}

// Builds a one-feature part document around the STEP bytes and loads it like any other part, so
// the kernel work happens in load_part_document.
std::expected<ConvertedPart, CommandError> convert_step_to_part(LumovessaState& state, std::string_view model_id) {
  struct Source {
    std::string path;
    std::string name;
  };
  // The outer result tells whether the id is open at all, the inner one whether its model may be
  // converted. Path and name are copied out so that the file is read after the registry call has
  // returned.
  auto found = state.registry.with_entry(model_id, [&](const OpenDocument& entry) -> std::expected<Source, CommandError> {
    if (const auto* imported = std::get_if<ImportedModel>(&entry)) {
      return Source{imported->summary.source_path, imported->summary.name};
    }
    if (kind_of(entry) == part::ModelKind::Part) {
      return std::unexpected(bad_request(fmt::format("model '{}' is already a part", model_id)));
    }
    return std::unexpected(bad_request(fmt::format("model '{}' is not an imported STEP model", model_id)));
  });
  if (!found) return std::unexpected(unknown_model_error(model_id));
  if (!*found) return std::unexpected(std::move(found->error()));
  const Source source = std::move(**found);
  const std::filesystem::path path(source.path);

  // The file is read from disk again, so what gets embedded is its present content, with the
  // content id computed from these bytes.
  auto bytes = part::read_file_limited(path);
  if (!bytes) {
    return std::unexpected(
        command_error(ErrorKind::Io, fmt::format("cannot read the source file {}: {}", source.path, bytes.error()),
                      "the STEP file was moved or deleted since it was opened; open it again"));
  }
  const std::string file_name = part::step_source_file_name(source.path);
  const std::string embedded_id = part::step_content_id(**bytes);
  // The probe and the content id both read the bytes and so must come before they are moved into
  // the embedded file.
  const StepProbe probe = step_file_hides_bodies(state, **bytes);

  part::ImportFeature import;
  import.source = part::ImportSource{.embedded = embedded_id, .path = std::nullopt, .name = file_name, .link = std::nullopt};
  if (probe.hides_bodies) import.skip_hidden = true;
  if (probe.placed) import.placed = true;
  part::PartDocument document = part::empty_part_document(source.name);
  document.features.push_back(part::Feature{.id = "f1", .name = source.name, .suppressed = false, .kind = std::move(import)});
  part::EmbeddedFiles embedded;
  // The key must equal the embedded id in the feature's source, which is how the feature names its
  // file.
  embedded[embedded_id] = part::EmbeddedFile{.name = file_name, .bytes = std::move(*bytes)};

  auto new_id = load_part_document(state, std::move(document), std::nullopt, true, std::move(embedded), std::nullopt);
  if (!new_id) return std::unexpected(std::move(new_id.error()));
  // The new part has no source path, so the STEP file's folder is recorded instead; a bare file
  // name has no parent folder and records nothing. The exclusive lock is needed because the state
  // is written.
  if (const std::filesystem::path folder = path.parent_path(); !folder.empty()) {
    if (auto part = part_document_by_id(state.registry, *new_id)) {
      const std::unique_lock lock((*part)->state_mutex);
      (*part)->state.origin_folder = folder;
    }
  }
  auto reply = part_state_by_id(state.registry, *new_id);
  if (!reply) return std::unexpected(std::move(reply.error()));
  // Loading can succeed although the import feature failed, so the report decides. The first
  // feature in error closes the new part and its message becomes the answer.
  for (const part::FeatureReport& report : reply->report.features) {
    if (report.status != part::FeatureStatus::Error) continue;
    (void)close_document(state, *new_id);
    return std::unexpected(command_error(
        ErrorKind::Geometry,
        fmt::format("this STEP file cannot be converted into an editable part: {}", report.message.value_or("error")),
        "the model stays available for viewing, measuring and sectioning"));
  }
  return ConvertedPart{std::move(*new_id), std::move(*reply)};
}

}  // namespace lv::document
