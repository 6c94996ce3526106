/*
 * Turns a model id into the bodies an analysis can work on, each with a decoded mesh and, where
 * there is one, an exact solid. The stored data is first copied out inside the registry's
 * callback; filtering, decoding and the re-import of solids follow on that copy, so the slow work
 * does not hold the registry. Parts bring their solids along in the copy, whereas imported models
 * get theirs in a last step, matched by body id.
 */
#include "core/surface_analysis/analysis_bodies.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <variant>

#include "core/document/open_part.hpp"
#include "core/part/recognize/imported_solids.hpp"
#include "core/part/regen/finish_body.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::surface_analysis {

namespace {

using document::CommandError;
using document::ErrorKind;

// A body as copied under the registry's lock.
struct StoredBody {
  // Also the key that ties an imported body to its re-imported solid.
  std::string id;
  // May be null; the decoding step tests for it.
  part::SharedBytes mesh;
  // Empty for a part body that is not exact, and for every imported body at this stage.
  std::optional<api::BodyHandle> body;
};

struct StoredModel {
  bool imported = false;
  std::vector<StoredBody> bodies;
  std::optional<std::uint64_t> revision;
};

// Runs inside the registry's callback, so it just copies and leaves decoding to the caller.
std::expected<StoredModel, CommandError> stored_model(const document::OpenDocument& entry,
                                                      std::string_view model_id) {
  StoredModel out;
  if (const auto* model = std::get_if<document::ImportedModel>(&entry)) {
    out.imported = true;
    // Summary and meshes are paired by index; the shorter list sets the count, so neither is read
    // past its end.
    const std::size_t n = std::min(model->summary.bodies.size(), model->meshes.size());
    for (std::size_t i = 0; i < n; ++i) out.bodies.push_back({model->summary.bodies[i].body_id, model->meshes[i], {}});
    return out;
  }
  if (const auto* part = std::get_if<std::shared_ptr<document::OpenPart>>(&entry)) {
    // Revision and bodies are read under one shared lock, so the reported revision is the one
    // these bodies belong to.
    const std::shared_lock lock((*part)->state_mutex);
    out.revision = (*part)->state.revision;
    for (const part::FinishedBody& body : document::current_outcome((*part)->state).bodies) {
      out.bodies.push_back({body.id, body.mesh, body.exact ? std::optional(body.handle) : std::nullopt});
    }
    return out;
  }
  if (std::holds_alternative<std::shared_ptr<document::OpenDrawing>>(entry)) {
    return std::unexpected(
        document::bad_request(fmt::format("model '{}' is a drawing; analyse its source part instead", model_id)));
  }
  // Reached by whatever is not an imported model, a part or a drawing.
  return std::unexpected(document::command_error(ErrorKind::Unsupported,
                                                 "surface analysis works on parts and imported models, not assemblies",
                                                 "open the component part and analyse it"));
}

}  // namespace

CommandError no_modeler_error(const interface::Kernel& kernel) {
  return document::command_error(ErrorKind::Unsupported,
                                 fmt::format("kernel '{}' does not support parametric modeling", kernel.kernel_name()));
}

std::expected<ResolvedBodies, CommandError> analysis_bodies(const document::LumovessaState& state,
                                                            std::string_view model_id,
                                                            const std::optional<std::vector<std::string>>& body_ids) {
  auto found = state.registry.with_entry(
      model_id, [&](const document::OpenDocument& entry) { return stored_model(entry, model_id); });
  // Two layers of failure: the outer one means that the id is not open, the inner one that the
  // model is of a kind that cannot be analysed.
  if (!found) return std::unexpected(document::unknown_model_error(model_id));
  if (!*found) return std::unexpected(std::move(found->error()));
  StoredModel model = std::move(**found);

  // No list keeps all bodies, while an empty list keeps none and is not an error. An id listed
  // twice still yields one body.
  if (body_ids) {
    std::erase_if(model.bodies, [&](const StoredBody& b) {
      return std::find(body_ids->begin(), body_ids->end(), b.id) == body_ids->end();
    });
    // Searching the filtered bodies is enough, since the filter kept every body whose id is
    // listed.
    for (const std::string& id : *body_ids) {
      const bool present =
          std::any_of(model.bodies.begin(), model.bodies.end(), [&](const StoredBody& b) { return b.id == id; });
      if (!present) return std::unexpected(document::not_found(fmt::format("no body '{}' in model '{}'", id, model_id)));
    }
  }

  ResolvedBodies out;
  out.revision = model.revision;
  out.bodies.reserve(model.bodies.size());
  for (StoredBody& stored : model.bodies) {
    // A null mesh is decoded as empty input, so the decoder decides whether that is an error.
    auto mesh = stored.mesh ? api::decode_kdm_mesh(*stored.mesh) : api::decode_kdm_mesh({});
    if (!mesh) {
      return std::unexpected(
          document::command_error(ErrorKind::Internal, fmt::format("mesh: {}", api::to_string(mesh.error()))));
    }
    out.bodies.push_back({std::move(stored.id), std::move(*mesh), std::move(stored.body)});
  }

  // The modeller is required even when no bodies are left, but the source is not re-imported then.
  if (model.imported) {
    if (!state.kernel->offers_modeler()) return std::unexpected(no_modeler_error(*state.kernel));
    const interface::Modeler& modeler = state.kernel->modeler();
    const auto solids = out.bodies.empty() ? std::nullopt : part::recognize::load_imported_solids(state, model_id);
    // Without solids the call still succeeds: the bodies keep their meshes and count as mesh-only.
    if (solids) {
      for (AnalysisBody& body : out.bodies) {
        const auto solid = std::find_if(solids->begin(), solids->end(),
                                        [&](const part::recognize::ImportedSolid& s) { return s.body_id == body.body_id; });
        // A solid for which the modeller gives a mesh-only reason is left out too, so a set `body`
        // has passed that test.
        if (solid != solids->end() && !modeler.mesh_only_reason(solid->body)) body.body = solid->body;
      }
    }
  }
  return out;
}

}  // namespace lv::surface_analysis
