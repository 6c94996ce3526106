#pragma once
// The bodies a surface analysis or a curvature display works on: found in
// the open documents by model id, each with its decoded display mesh and
// its exact solid when it has one.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/mesh_buffers.hpp"

namespace lv::surface_analysis {

struct AnalysisBody {
  std::string body_id{};
  api::MeshBuffers mesh{};
  // None for a mesh-only body.
  std::optional<api::BodyHandle> body{};
};

struct ResolvedBodies {
  std::vector<AnalysisBody> bodies{};  // model order
  std::optional<std::uint64_t> revision{};  // a part's; none for an imported model
};

// "kernel '{}' does not support parametric modeling" (unsupported).
[[nodiscard]] document::CommandError no_modeler_error(const interface::Kernel& kernel);

// The bodies of an open part (its current bodies) or imported STEP model
// (its exact solids re-imported from the source file); with `body_ids` only
// the listed ones, in model order. Errors: an unknown model (not_found), a
// drawing (bad_request), an assembly (unsupported, with a hint), a kernel
// without modeller for an imported model (unsupported), a stored mesh that
// does not decode (internal, "mesh: {}"), a listed body the model lacks
// (not_found). The registry's lock is held only while the bodies are found.
[[nodiscard]] std::expected<ResolvedBodies, document::CommandError> analysis_bodies(
    const document::LumovessaState& state, std::string_view model_id,
    const std::optional<std::vector<std::string>>& body_ids);

}  // namespace lv::surface_analysis
