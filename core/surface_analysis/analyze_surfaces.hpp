#pragma once
// The surface analysis of an open part or imported STEP model: every edge
// between two faces rated G0, G1 or G2 against the acceptance criteria, every
// face checked for slivers, ripples, degenerate points and internal knot
// lines, the findings worded and grouped in one report. The kernel samples
// (analyze_body_surfaces); the judging is judge.hpp's.

#include <expected>
#include <optional>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/surface_analysis/surface_report.hpp"
#include "kernel/analysis/analysis_options.hpp"

namespace lv::surface_analysis {

// The first of the acceptance criteria's seven numbers that is not a finite number >= 0
// (-0 passes): bad_request "spec.{name} must be a non-negative number".
[[nodiscard]] std::optional<document::CommandError> spec_number_error(const AcceptanceSpec& spec);

// The samples per edge used: clamped to 2..512.
[[nodiscard]] std::uint32_t clamped_samples_per_edge(std::uint64_t requested) noexcept;

// What the kernel is asked for one body: the faces and edges chosen by the
// two id lists, the clamped samples, the 24 x 24 face grid and the control
// net flag.
[[nodiscard]] analysis::SurfaceAnalysisOptions kernel_request(const AnalyzeOptions& options);

// The report, or the error of the criteria check, the body resolution
// (analysis_bodies) or a kernel without modeller. A mesh-only body and a
// body the kernel cannot analyse become issues. Runs on the calling thread
// (the kernel spreads faces and edges over its pool); the registry's lock
// is held only while the bodies are found.
[[nodiscard]] std::expected<SurfaceAnalysisReport, document::CommandError> analyze_surface_continuity(
    const document::LumovessaState& state, std::string_view model_id, const AnalyzeOptions& options);

}  // namespace lv::surface_analysis
