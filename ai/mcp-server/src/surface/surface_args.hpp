#pragma once
// The arguments of analyze_surfaces: which model, faces, edges and body to
// analyse, the acceptance thresholds and the size of the reply; and the
// params of the desktop's analysis built from them after their values were
// checked.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/server/arg_record.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::surface {

// Failing edges, issues and faces listed when the client gives no max_listed.
inline constexpr std::uint64_t kDefaultMaxListed = 20;
inline constexpr std::uint64_t kMinSamplesPerEdge = 2;
inline constexpr std::uint64_t kMaxSamplesPerEdge = 512;

enum class RequiredContinuity { None, G0, G1, G2 };

// The word the desktop reads: "none", "G0", "G1", "G2".
std::string_view continuity_word(RequiredContinuity level);

struct SurfaceSpecArgs {
  std::optional<RequiredContinuity> required;
  std::optional<double> g0_gap_mm;
  std::optional<double> g1_angle_deg;
  std::optional<double> g2_curvature_rel;
  std::optional<double> g2_curvature_abs;
  std::optional<double> sliver_min_width_mm;
  std::optional<double> ripple_curvature_tol;
  std::optional<double> near_miss_angle_deg;
};

struct AnalyzeSurfacesArgs {
  std::optional<std::string> model_id;
  std::optional<std::vector<std::uint32_t>> face_ids;
  std::optional<std::vector<std::uint32_t>> edge_ids;
  std::optional<std::string> body_id;
  std::optional<SurfaceSpecArgs> spec;
  std::optional<std::uint64_t> samples_per_edge;
  std::optional<bool> include_samples;
  std::optional<bool> include_control_net;
  std::optional<std::string> report_path;
  std::optional<std::uint64_t> max_listed;
  std::optional<bool> overwrite{};
};

// Checks the values (face ids, edge ids, body, thresholds, samples, then
// max_listed) and adds the members they give to `params`, which already
// holds the settled modelId; the refusal is the first failing check's text.
std::expected<void, std::string> analyze_surfaces_params(const AnalyzeSurfacesArgs& args, json::JsonObject& params);

}  // namespace lv::mcp::surface

namespace lv::mcp::args {

// Nine spellings for four levels: the level's own word and the case forms
// clients write ("None", "g1"); the schema names only the four words.
template <>
struct ArgType<surface::RequiredContinuity> {
  static json::JsonValue schema(SchemaBuilder& b);
  static std::expected<surface::RequiredContinuity, json::JsonError> read(const json::JsonValue& v);
};

template <>
struct RecordDecl<surface::SurfaceSpecArgs> {
  using R = surface::SurfaceSpecArgs;
  static constexpr std::string_view name = "SurfaceSpecArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::surface::SurfaceSpecArgs";
  static constexpr std::string_view doc = "";
  // A misspelt threshold would silently fall back to the app's value.
  static constexpr bool refuse_unknown = true;
  static constexpr auto fields = std::make_tuple(
      field(&R::required, "required",
            "Continuity every edge must reach. Default none: only gaps and near-miss tangent joins."),
      field(&R::g0_gap_mm, "g0_gap_mm", "Largest gap for G0, mm (default 0.001).",
            {.aliases = {"g0GapMm"}}),
      field(&R::g1_angle_deg, "g1_angle_deg",
            "Largest normal angle for G1, degrees (default 0.1).", {.aliases = {"g1AngleDeg"}}),
      field(&R::g2_curvature_rel, "g2_curvature_rel",
            "Largest relative curvature difference for G2 (default 0.05).",
            {.aliases = {"g2CurvatureRel"}}),
      field(&R::g2_curvature_abs, "g2_curvature_abs",
            "Curvature differences below this pass G2, 1/mm (default 0.0001).",
            {.aliases = {"g2CurvatureAbs"}}),
      field(&R::sliver_min_width_mm, "sliver_min_width_mm",
            "Narrower faces are slivers, mm (default 0.05).", {.aliases = {"sliverMinWidthMm"}}),
      field(&R::ripple_curvature_tol, "ripple_curvature_tol",
            "Smaller curvature swings are no ripple, 1/mm (default 0.001).",
            {.aliases = {"rippleCurvatureTol"}}),
      field(&R::near_miss_angle_deg, "near_miss_angle_deg",
            "Without required: sharp edges under this angle are near-miss tangent joins (default 2).",
            {.aliases = {"nearMissAngleDeg"}}));
};

template <>
struct RecordDecl<surface::AnalyzeSurfacesArgs> {
  using R = surface::AnalyzeSurfacesArgs;
  static constexpr std::string_view name = "AnalyzeSurfacesArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::surface::AnalyzeSurfacesArgs";
  static constexpr std::string_view doc = "Arguments of `analyze_surfaces`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id",
            "The open model's id; may be left out when only one part or imported model is open.",
            {.aliases = {"modelId"}}),
      field(&R::face_ids, "face_ids",
            "Only these faces (and their edges).",
            {.aliases = {"faceIds"}}),
      field(&R::edge_ids, "edge_ids", "Only these edges.", {.aliases = {"edgeIds"}}),
      field(&R::body_id, "body_id",
            "Only this body.",
            {.aliases = {"bodyId"}}),
      field(&R::spec, "spec", "Acceptance thresholds; change them only when the user names them."),
      field(&R::samples_per_edge, "samples_per_edge",
            "Samples per edge, 2 to 512 (default 16).",
            {.aliases = {"samplesPerEdge"}}),
      field(&R::include_samples, "include_samples",
            "The listed edges' samples (large).",
            {.aliases = {"includeSamples"}}),
      field(&R::include_control_net, "include_control_net",
            "The listed spline faces' control nets (large).",
            {.aliases = {"includeControlNet"}}),
      field(&R::report_path, "report_path",
            "Absolute path of a .json file for the whole report.",
            {.aliases = {"reportPath"}}),
      field(&R::max_listed, "max_listed",
            "Edges, issues and faces listed (default 20); the rest are counted.",
            {.aliases = {"maxListed"}}),
      field(&R::overwrite, "overwrite",
            "Replace an earlier report at report_path (after asking the user)."));
};

}  // namespace lv::mcp::args
