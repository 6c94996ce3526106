/*
 * Runs a surface analysis from request to report. The criteria are checked and the bodies resolved
 * first, and a failure there ends the call with an error. One kernel request then serves every
 * body: the kernel samples, and the judging adds its results to a shared set of findings. Trouble
 * with a single body becomes an issue in that set, so the remaining bodies are still analysed. The
 * summary is drawn from the complete findings at the end.
 */
#include "core/surface_analysis/analyze_surfaces.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>

#include "core/surface_analysis/analysis_bodies.hpp"
#include "core/surface_analysis/judge.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::surface_analysis {

// Names and numbers are matched by index, so kSpecNumberNames must keep the order of spec_numbers.
// Not-a-number and infinity fail the finite test.
std::optional<document::CommandError> spec_number_error(const AcceptanceSpec& spec) {
  const std::array<double, 7> numbers = spec_numbers(spec);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (!(std::isfinite(numbers[i]) && numbers[i] >= 0)) {
      return document::bad_request(fmt::format("spec.{} must be a non-negative number", kSpecNumberNames[i]));
    }
  }
  return std::nullopt;
}

// Clamps before narrowing to 32 bits: 4294967298 gives 512, where a plain cast would wrap to 2.
std::uint32_t clamped_samples_per_edge(std::uint64_t requested) noexcept {
  if (requested < kMinSamplesPerEdge) return kMinSamplesPerEdge;
  if (requested > kMaxSamplesPerEdge) return kMaxSamplesPerEdge;
  return static_cast<std::uint32_t>(requested);
}

analysis::SurfaceAnalysisOptions kernel_request(const AnalyzeOptions& options) {
  analysis::SurfaceAnalysisOptions request;
  request.samples_per_edge = clamped_samples_per_edge(options.samples_per_edge);
  request.grid_size = kFaceGridDensity;
  request.include_control_net = options.include_control_net;
  // Faces alone also bring in their edges; with an edge list as well, the edges are taken from
  // that list instead.
  if (options.face_ids) {
    request.selected_faces = *options.face_ids;
    request.edges_of_faces = !options.edge_ids.has_value();
  } else if (options.edge_ids) {
    // Edges alone: an empty face list selects no faces, unlike an unset one, which is what remains
    // when neither list is given.
    request.selected_faces = std::vector<std::uint32_t>{};
  }
  if (options.edge_ids) request.selected_edges = *options.edge_ids;
  return request;
}

std::expected<SurfaceAnalysisReport, document::CommandError> analyze_surface_continuity(
    const document::LumovessaState& state, std::string_view model_id, const AnalyzeOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  // Comes first so that bad criteria are reported before any mesh is decoded.
  if (auto error = spec_number_error(options.spec)) return std::unexpected(std::move(*error));
  auto resolved = analysis_bodies(state, model_id, options.body_ids);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  // Needed although analysis_bodies has a similar check, because that one covers imported models
  // and not parts.
  if (!state.kernel->offers_modeler()) return std::unexpected(no_modeler_error(*state.kernel));
  const interface::Modeler& modeler = state.kernel->modeler();

  const analysis::SurfaceAnalysisOptions request = kernel_request(options);
  // The control net flag goes to both sides: the kernel request and the judging.
  const JudgeOptions judging{.include_samples = options.include_samples,
                             .include_control_net = options.include_control_net};
  BodyFindings findings;
  for (const AnalysisBody& body : resolved->bodies) {
    // Info, not Error: a body without exact surfaces is skipped and the analysis as a whole still
    // succeeds.
    if (!body.body) {
      findings.issues.push_back(
          {.kind = SurfaceIssueKind::Evaluation,
           .severity = Severity::Info,
           .body_id = body.body_id,
           .message = fmt::format("body '{}' is mesh-only (no exact surfaces); surface analysis skipped", body.body_id)});
      continue;
    }
    auto sampled = modeler.analyze_body_surfaces(*body.body, request);
    // A kernel failure is recorded against this body with the kernel's own message, and the loop
    // goes on.
    if (!sampled) {
      findings.issues.push_back({.kind = SurfaceIssueKind::Evaluation,
                                 .severity = Severity::Error,
                                 .body_id = body.body_id,
                                 .message = fmt::format("body '{}' could not be analysed: {}", body.body_id,
                                                        sampled.error().message)});
      continue;
    }
    judge_body(body.body_id, *sampled, options.spec, judging, findings);
  }

  SurfaceAnalysisReport report;
  report.model_id = std::string(model_id);
  report.revision = resolved->revision;
  report.spec = options.spec;
  // Has to run before the moves below, which empty the lists it reads.
  report.summary = summarize(findings.edges, findings.faces, findings.issues);
  report.edges = std::move(findings.edges);
  report.faces = std::move(findings.faces);
  report.issues = std::move(findings.issues);
  // Covers the whole call, including body resolution and mesh decoding; the steady clock keeps it
  // unaffected by changes of the system time.
  report.elapsed_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return report;
}

}  // namespace lv::surface_analysis
