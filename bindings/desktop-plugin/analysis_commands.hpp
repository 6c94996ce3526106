#pragma once
// The commands that read numbers off a model without changing it:
// measure, mass_properties, curvature_field, curvature_combs and
// analyze_surfaces. Each body reads its arguments, runs its computation as
// one job on the blocking pool inside KeepAwake and answers with compact
// JSON or the command error value; none emits an event.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "core/document/values/command_error.hpp"
#include "core/measure/measure_target.hpp"
#include "core/surface_analysis/curvature_display.hpp"
#include "core/surface_analysis/surface_report.hpp"
#include "kernel/api/mesh_buffers.hpp"

namespace lv::desktop_plugin {

// Samples per edge of curvature_combs: 64 without a count, else 2..2000.
inline constexpr std::uint64_t kDefaultCombSamples = 64;
inline constexpr std::uint64_t kMinCombSamples = 2;
inline constexpr std::uint64_t kMaxCombSamples = 2000;

struct MeasureArgs {
  std::string model_id;
  measure::EntityRef a;
  std::optional<measure::EntityRef> b;
};
struct MassPropertiesArgs {
  std::string model_id;
  std::optional<std::string> body_id;
};
struct CurvatureFieldArgs {
  std::string model_id;
  std::string body_id;
  std::string kind;  // checked by the body: an unknown word is a command error
};
struct CurvatureCombsArgs {
  std::string model_id;
  std::vector<std::uint32_t> edge_ids;
  std::optional<std::uint64_t> samples;
  std::optional<std::string> body_id;
};
struct AnalyzeSurfacesArgs {
  std::string model_id;
  surface_analysis::AnalyzeOptions options;
};

std::expected<MeasureArgs, std::string> read_measure_args(const Args& args);
std::expected<MassPropertiesArgs, std::string> read_mass_properties_args(const Args& args);
std::expected<CurvatureFieldArgs, std::string> read_curvature_field_args(const Args& args);
std::expected<CurvatureCombsArgs, std::string> read_curvature_combs_args(const Args& args);
std::expected<AnalyzeSurfacesArgs, std::string> read_analyze_surfaces_args(const Args& args);

// The kind of a curvature word ("max_abs" also names maxAbs); bad_request
// "unknown curvature kind '{}' (use gaussian, mean, max, min or maxAbs)".
std::expected<surface_analysis::CurvatureKind, document::CommandError> curvature_kind_from_text(std::string_view text);

// Samples per edge for a requested count.
std::uint64_t comb_samples(const std::optional<std::uint64_t>& requested) noexcept;

// Principal curvatures estimated from the display mesh alone: per vertex
// the extremes of 2 (d . n) / |d|^2 over the corner pairs of its triangles,
// (NaN, NaN) for a vertex no usable pair reaches.
std::vector<surface_analysis::PrincipalCurvatures> mesh_curvature_estimate(const api::MeshBuffers& mesh);

// Reply texts.
std::string curvature_field_text(const surface_analysis::CurvatureField& field);
std::string curvature_combs_text(const std::vector<surface_analysis::CurvatureComb>& combs);

void measure_command(const std::shared_ptr<App>& app, CommandRequest& request);
void mass_properties_command(const std::shared_ptr<App>& app, CommandRequest& request);
void curvature_field_command(const std::shared_ptr<App>& app, CommandRequest& request);
void curvature_combs_command(const std::shared_ptr<App>& app, CommandRequest& request);
void analyze_surfaces_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
