/*
 * Builds model summaries and part snapshots from the state that open documents already hold.
 * entry_summary chooses the builder by document kind and takes the part's or assembly's state lock
 * around it; model_by_id and list_model_summaries reach it through the registry, so there the
 * model lock is taken inside the registry's. part_summary and assembly_summary take no lock
 * themselves and rely on the caller. Name, revision and dirty flag are read under one lock or from
 * one snapshot, so they agree with each other.
 */
#include "core/document/summaries.hpp"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/assembly/regen/assembly_report.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_drawing.hpp"
#include "core/document/open_part.hpp"
#include "kernel/api/mesh_check.hpp"
#include "kernel/core/overloaded.hpp"

namespace lv::document {
namespace {

constexpr std::string_view kUnits = "mm";

using core::Overloaded;

std::string path_text(const std::optional<std::filesystem::path>& path) { return path ? path->string() : std::string(); }

// Whether some feature that builds geometry (anything but a sketch or a
// plane) reported ok or error: only then does a part without bodies say so.
bool geometry_feature_ran(const part::PartDocument& document, const part::RegenOutcome& outcome) {
  return std::ranges::any_of(document.features, [&](const part::Feature& feature) {
    if (std::holds_alternative<part::Sketch>(feature.kind) ||
        std::holds_alternative<part::PlaneFeature>(feature.kind)) {
      return false;
    }
    // A feature with no report, or with a status other than these two, does not count as run.
    return std::ranges::any_of(outcome.features, [&](const part::FeatureReport& r) {
      return r.id == feature.id &&
             (r.status == part::FeatureStatus::Ok || r.status == part::FeatureStatus::Error);
    });
  });
}

// The distinct file paths the import features link, in first-occurrence
// order, compared as exact text.
std::vector<std::string> linked_files(const part::PartDocument& document) {
  std::vector<std::string> paths;
  for (const part::Feature& feature : document.features) {
    const auto* import = std::get_if<part::ImportFeature>(&feature.kind);
    // Imports without a path have no file to link and are skipped.
    if (import == nullptr || !import->source.path) continue;
    // The linear search keeps the order; a.step and ./a.step count as two files.
    if (std::ranges::find(paths, *import->source.path) == paths.end()) paths.push_back(*import->source.path);
  }
  return paths;
}

}  // namespace

part::ModelSummary part_summary(std::string_view model_id, const PartState& state) {
  const part::RegenOutcome& outcome = current_outcome(state);
  part::ModelSummary s{
      .model_id = std::string(model_id),
      .name = state.document.name,
      .source_path = path_text(state.source_path),
      .units = std::string(kUnits),
      .load_ms = outcome.regen_ms,
      .kind = part::ModelKind::Part,
      .revision = state.revision,
      .dirty = part_is_dirty(state),
  };
  s.bodies.reserve(outcome.bodies.size());
  for (const part::FinishedBody& body : outcome.bodies) {
    s.bodies.push_back(part::part_body_summary(model_id, state.revision, body, outcome.body_styles));
    // The box grows by the summary just appended, so it covers the same bodies that are listed.
    s.bbox = api::mesh_extent(s.bbox, s.bodies.back().bbox);
  }
  // Warnings come in a fixed order: no bodies, then regeneration problems, then linked files. A
  // part of sketches and planes alone is empty without this first warning.
  if (s.bodies.empty() && geometry_feature_ran(state.document, outcome)) s.warnings.emplace_back(kNoBodiesWarning);
  for (std::string& problem : part::regen_problems(outcome)) s.warnings.push_back(std::move(problem));
  if (const auto files = linked_files(state.document); !files.empty()) {
    s.warnings.push_back(fmt::format("this part links external files: {}", fmt::join(files, ", ")));
  }
  if (state.origin_folder) s.origin_path = state.origin_folder->string();
  return s;
}

part::ModelSummary document_summary(const OpenDrawing& drawing) {
  // One snapshot serves all fields; separate reads of the history could pair a name with another
  // revision's number.
  const drawing::HistorySnapshot snapshot = drawing.history.snapshot();
  return {
      .model_id = drawing.model_id,
      .name = snapshot.document.name,
      .units = std::string(kUnits),
      // A drawing bounds nothing until its source geometry has been read.
      .bbox = {{0, 0, 0}, {0, 0, 0}},
      .load_ms = 0.0,
      .kind = part::ModelKind::Drawing,
      .revision = snapshot.revision,
      .dirty = drawing::is_dirty(snapshot.revision, snapshot.saved_revision),
  };
}

part::ModelSummary assembly_summary(std::string_view model_id, const AssemblyState& state) {
  part::ModelSummary s{
      .model_id = std::string(model_id),
      .name = state.document.name,
      .source_path = path_text(state.source_path),
      .units = std::string(kUnits),
      .kind = part::ModelKind::Assembly,
      .revision = state.revision,
      .dirty = assembly_is_dirty(state),
  };
  // Without a regeneration the summary stops at the identity fields above: no bodies, no warnings
  // and no component bounds.
  if (!state.regen) return s;
  const assembly::AssemblyRegenState& regen = *state.regen;
  for (const assembly::ComponentResult& c : regen.components) {
    // An error is listed even without a message, as in "component c2: error"; a component in
    // another status is listed when it carries a message.
    if (c.status == assembly::ComponentStatus::Error) {
      s.warnings.push_back(fmt::format("component {}: {}", c.id, c.message.value_or("error")));
    } else if (c.message) {
      s.warnings.push_back(fmt::format("component {}: {}", c.id, *c.message));
    }
  }
  for (const assembly::MateResult& m : regen.mates) {
    // Mates in other statuses are passed over, even if they carry a message.
    if (m.status == assembly::MateStatus::Conflicting || m.status == assembly::MateStatus::Error) {
      s.warnings.push_back(fmt::format("mate {}: {}", m.id, m.message.value_or("error")));
    }
  }
  for (const auto& [name, message] : regen.parameter_errors) {
    s.warnings.push_back(fmt::format("parameter {}: {}", name, message));
  }
  s.bodies = assembly::assembly_body_reports(model_id, regen.components);
  for (const assembly::ComponentResult& c : regen.components) {
    // Failed components, those without a model and those with empty bounds add nothing to the box.
    if (c.status == assembly::ComponentStatus::Ok && c.model && !c.bounds.is_empty()) {
      s.bbox = api::mesh_extent(s.bbox, c.bounds);
    }
  }
  s.load_ms = regen.regen_ms;
  return s;
}

part::ModelSummary entry_summary(const OpenDocument& entry) {
  // In the part and assembly cases the lock lives until the lambda has built its summary, as the
  // builder reads the state throughout. A drawing is not locked here because document_summary
  // works from a history snapshot.
  return std::visit(Overloaded{
                        [](const ImportedModel& m) { return m.summary; },
                        [](const std::shared_ptr<OpenPart>& p) {
                          const std::shared_lock lock(p->state_mutex);
                          return part_summary(p->model_id, p->state);
                        },
                        [](const std::shared_ptr<OpenDrawing>& d) { return document_summary(*d); },
                        [](const std::shared_ptr<OpenAssembly>& a) {
                          const std::shared_lock lock(a->state_mutex);
                          return assembly_summary(a->model_id, a->state);
                        },
                    },
                    entry);
}

std::expected<part::ModelSummary, CommandError> model_by_id(const DocumentRegistry& registry,
                                                           std::string_view model_id) {
  auto summary = registry.with_entry(model_id, entry_summary);
  // An id that is not in the registry leaves summary empty.
  if (!summary) return std::unexpected(unknown_model_error(model_id));
  return std::move(*summary);
}

std::vector<part::ModelSummary> list_model_summaries(const DocumentRegistry& registry) {
  std::vector<part::ModelSummary> out;
  registry.for_each([&](const OpenDocument& entry) { out.push_back(entry_summary(entry)); });
  return out;
}

std::expected<PartStateReply, CommandError> part_state_by_id(const DocumentRegistry& registry,
                                                             std::string_view model_id) {
  auto part = part_document_by_id(registry, model_id);
  if (!part) return std::unexpected(std::move(part.error()));
  const OpenPart& p = **part;
  // The document copy and the snapshot are made under one lock, so both show the same revision.
  const std::shared_lock lock(p.state_mutex);
  return PartStateReply{p.state.document,
                        part::part_state_snapshot(p.model_id, p.state.revision, current_outcome(p.state))};
}

}  // namespace lv::document
