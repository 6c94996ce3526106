/*
 * Runs the design check on one open part or imported model, from request to report. Model data is
 * first copied by snapshot inside the registry callback, and decoding, kernel measurements and the
 * rules then work on that copy. Bodies with an exact kernel handle get extra measurements; when
 * one of these is missing the check goes on without it. Problems with the request, the model or
 * the mesh data end the run early with a CommandError, and run_check_rules does the judging at the
 * end.
 */
#include "core/check/run/design_check.hpp"

#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <variant>

#include <fmt/core.h>

#include "core/check/check_run.hpp"
#include "core/document/open_part.hpp"
#include "core/document/registry.hpp"
#include "core/drawing/source/source_bodies.hpp"
#include "core/part/regen/body_pieces.hpp"
#include "core/part/regen/finish_body.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::check {

namespace {

using document::CommandError;
using document::ErrorKind;

// A body as copied under the registry's lock.
struct BodySnapshot {
  std::string id;
  std::string name;
  std::string mesh_path;
  // May be null; run_design_check tests it before decoding.
  part::SharedBytes mesh;
  std::vector<part::CachedHole> holes;
  // Empty for imported models and for part bodies that are not exact, which skips the kernel
  // measurements later.
  std::optional<api::BodyHandle> body;  // the exact kernel body
  std::optional<double> volume;
};

struct ModelSnapshot {
  std::vector<BodySnapshot> bodies;
  std::optional<std::uint64_t> revision;  // a part's
};

std::expected<ModelSnapshot, CommandError> snapshot(const document::OpenDocument& entry, std::string_view model_id) {
  ModelSnapshot out;
  if (const auto* part = std::get_if<std::shared_ptr<document::OpenPart>>(&entry)) {
    // Held until the return, so the bodies, holes and revision belong to the same state of the
    // part.
    const std::shared_lock lock((*part)->state_mutex);
    const document::PartState& state = (*part)->state;
    const part::RegenOutcome& outcome = document::current_outcome(state);
    out.revision = state.revision;
    for (const part::FinishedBody& body : outcome.bodies) {
      // Filled by position, so this must follow the field order of BodySnapshot; swapping two of
      // the strings would still compile. Model "m1" at revision 7 with body "b2" gets the path
      // "mesh/m1/r7/b2".
      BodySnapshot b{body.id,     body.name, fmt::format("mesh/{}/r{}/{}", model_id, state.revision, body.id),
                     body.mesh,   {},        body.exact ? std::optional(body.handle) : std::nullopt,
                     body.volume};
      for (const part::CachedHole& hole : outcome.holes) {
        if (hole.body == body.id) b.holes.push_back(hole);
      }
      out.bodies.push_back(std::move(b));
    }
    return out;
  }
  if (const auto* model = std::get_if<document::ImportedModel>(&entry)) {
    // Summaries and meshes are paired by index; the shorter list sets the count, so neither is
    // read past its end.
    const std::size_t n = std::min(model->summary.bodies.size(), model->meshes.size());
    for (std::size_t i = 0; i < n; ++i) {
      const part::BodySummary& s = model->summary.bodies[i];
      out.bodies.push_back({s.body_id, s.name, s.mesh_path, model->meshes[i], {}, std::nullopt, s.volume});
    }
    return out;
  }
  if (std::holds_alternative<std::shared_ptr<document::OpenDrawing>>(entry)) {
    return std::unexpected(
        document::bad_request(fmt::format("model '{}' is a drawing; check its source part instead", model_id)));
  }
  return std::unexpected(document::command_error(
      ErrorKind::Unsupported, "the design check works on parts and imported models, not assemblies",
      "open the component part and check it, or use check_interference for the assembly"));
}

// A kernel row's answer, absent on an error or a crash.
template <class Call>
auto answer_or_none(Call&& call) -> std::optional<typename std::invoke_result_t<Call>::value_type> {
  // A returned error and an exception both become an empty answer, so the caller cannot tell them
  // apart and simply goes on without that measurement.
  try {
    auto answer = call();
    if (!answer) return std::nullopt;
    return std::move(*answer);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

CommandError design_check_crash(const std::exception_ptr& crash) {
  return document::command_error(ErrorKind::Panic, fmt::format("design check crashed: {}", api::crash_text(crash)));
}

std::expected<DesignCheckReport, CommandError> run_design_check(document::LumovessaState& state,
                                                                std::string_view model_id, const CheckRequest& request,
                                                                const RuleEngineOptions& options) {
  // Resolves the parameters just to reject a bad request before the model is looked up or decoded.
  // The result is dropped, and run_check_rules is given the request itself.
  if (auto resolved = resolve_check_params(request); !resolved) {
    return std::unexpected(document::bad_request(std::move(resolved.error())));
  }
  // The answer has two layers: the outer one is empty for an unknown model id, the inner one holds
  // the error when snapshot refuses the kind of document. Both must be tested before the double
  // dereference below.
  auto found = state.registry.with_entry(model_id,
                                         [&](const document::OpenDocument& entry) { return snapshot(entry, model_id); });
  if (!found) return std::unexpected(document::unknown_model_error(model_id));
  if (!*found) return std::unexpected(std::move(found->error()));
  ModelSnapshot model = std::move(**found);

  std::vector<api::MeshBuffers> meshes;
  meshes.reserve(model.bodies.size());
  // Bodies outside the request are decoded too, which keeps meshes[i] in step with
  // model.bodies[i]. It also means that one unreadable mesh fails the whole check.
  for (const BodySnapshot& body : model.bodies) {
    auto mesh = body.mesh ? api::decode_kdm_mesh(*body.mesh) : api::decode_kdm_mesh({});
    if (!mesh) {
      return std::unexpected(
          document::command_error(ErrorKind::Internal, fmt::format("mesh: {}", api::to_string(mesh.error()))));
    }
    meshes.push_back(std::move(*mesh));
  }
  // An unknown body id is reported as not found here; a known body without triangles gets the "no
  // bodies" error further down.
  if (request.body_id && std::none_of(model.bodies.begin(), model.bodies.end(),
                                      [&](const BodySnapshot& b) { return b.id == *request.body_id; })) {
    return std::unexpected(
        document::not_found(fmt::format("no body '{}' in model '{}'", *request.body_id, model_id)));
  }

  std::vector<CheckBodyInput> inputs;
  for (std::size_t i = 0; i < model.bodies.size(); ++i) {
    BodySnapshot& body = model.bodies[i];
    if (request.body_id && body.id != *request.body_id) continue;
    // Fewer than three indices cannot form a triangle, so the body has nothing to measure.
    if (meshes[i].indices.size() < 3) continue;
    CheckBodyInput input;
    input.volume = body.volume;
    // The strings, mesh and holes are moved out from here on, so body.id must not be read again in
    // this pass; the kernel handle in body.body stays in place.
    input.body_id = std::move(body.id);
    input.body_name = std::move(body.name);
    input.mesh_path = std::move(body.mesh_path);
    input.mesh = std::move(meshes[i]);
    input.holes = std::move(body.holes);
    if (body.body) {
      // Unlike a failed measurement, a kernel without a modeler ends the check, since none of the
      // calls below could be made.
      if (!state.kernel->offers_modeler()) {
        return std::unexpected(document::command_error(
            ErrorKind::Unsupported,
            fmt::format("kernel '{}' does not support parametric modeling", state.kernel->kernel_name())));
      }
      const interface::Modeler& modeler = state.kernel->modeler();
      const api::BodyHandle& handle = *body.body;
      try {
        if (auto measured = drawing::source::measure_body_with_kernel(state.measurement_cache, *state.kernel, handle)) {
          input.face_measurements = std::move(*measured);
        }
      } catch (...) {
        // A crash only removes the measurements.
      }
      input.edge_measurements = answer_or_none([&] { return modeler.list_edges(handle); });
      input.validity = answer_or_none([&] { return modeler.check_validity(handle); });
      // An error from body_pieces becomes an empty list, so the body is still checked.
      input.pieces = part::body_pieces(modeler, handle).value_or(std::vector<part::BodyPiece>{});
    }
    inputs.push_back(std::move(input));
  }
  // Reached when the model is empty and also when the chosen bodies had no triangles.
  if (inputs.empty()) {
    return std::unexpected(
        document::bad_request("the model has no bodies to check", "add a feature that creates a solid first"));
  }

  // An error returned by the rules is blamed on the request, whereas an exception is caught here
  // and reported as a Panic error instead of leaving the function.
  try {
    auto report = run_check_rules(model_id, model.revision, inputs, request, options);
    if (!report) return std::unexpected(document::bad_request(std::move(report.error())));
    return std::move(*report);
  } catch (...) {
    return std::unexpected(design_check_crash(std::current_exception()));
  }
}

}  // namespace lv::check
