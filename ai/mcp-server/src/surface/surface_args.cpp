/*
 * Checks the arguments of a surface analysis and copies those that were given into the desktop's
 * params under its own key names. Absent arguments add no member, which leaves their defaults to
 * the desktop. Continuity levels pass through two tables: many spellings are read into one enum
 * value, and that value is written back as a single word, which the schema also lists.
 */
#include "ai/mcp-server/src/surface/surface_args.hpp"

#include <fmt/format.h>

#include <array>
#include <cmath>

#include "kernel/core/white_space.hpp"
#include "kernel/json/record.hpp"

namespace lv::mcp::surface {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

// The spellings the reader accepts, in the order its refusal lists them,
// and the level each one means.
constexpr std::array<std::string_view, 9> kContinuitySpellings = {"NONE", "None", "none", "G0", "g0",
                                                                   "G1",   "g1",   "G2",   "g2"};
// Matched to the spellings by position, so both arrays must change together: "g1" stands at index
// 6, and entry 6 here is G1.
constexpr std::array<RequiredContinuity, 9> kContinuityOfSpelling = {
    RequiredContinuity::None, RequiredContinuity::None, RequiredContinuity::None,
    RequiredContinuity::G0,   RequiredContinuity::G0,   RequiredContinuity::G1,
    RequiredContinuity::G1,   RequiredContinuity::G2,   RequiredContinuity::G2};

// Indexed by the numeric value of RequiredContinuity, so the order must stay that of the enum:
// None is 0 and G2 is 3.
constexpr args::EnumValue kContinuityValues[] = {{"none"}, {"G0"}, {"G1"}, {"G2"}};

JsonArray id_list(const std::vector<std::uint32_t>& ids) {
  JsonArray out(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) out[i] = JsonValue(ids[i]);
  return out;
}

}  // namespace

std::string_view continuity_word(RequiredContinuity level) {
  return kContinuityValues[static_cast<std::size_t>(level)].word;
}

// On a refusal `params` may already hold members from earlier checks, so the caller should not
// send it after an error.
std::expected<void, std::string> analyze_surfaces_params(const AnalyzeSurfacesArgs& args, JsonObject& params) {
  if (args.face_ids) {
    // An empty list is refused rather than taken as "all", so that a client's empty selection does
    // not turn into an analysis of the whole model.
    if (args.face_ids->empty()) return std::unexpected(std::string("face_ids is empty; omit it to analyse every face"));
    params.insert("faceIds", id_list(*args.face_ids));
  }
  if (args.edge_ids) {
    if (args.edge_ids->empty()) return std::unexpected(std::string("edge_ids is empty; omit it to check every edge"));
    params.insert("edgeIds", id_list(*args.edge_ids));
  }
  if (args.body_id) {
    const std::string_view body = core::trim_unicode_white_space(*args.body_id);
    // A body id of only white space counts as not given, unlike an empty id list, which is
    // refused.
    if (!body.empty()) params.insert("bodyId", std::string(body));
  }
  if (args.spec) {
    const SurfaceSpecArgs& s = *args.spec;
    // The desktop's keys, in the order the thresholds are checked.
    const std::pair<std::string_view, const std::optional<double>*> thresholds[] = {
        {"g0GapMm", &s.g0_gap_mm},
        {"g1AngleDeg", &s.g1_angle_deg},
        {"g2CurvatureRel", &s.g2_curvature_rel},
        {"g2CurvatureAbs", &s.g2_curvature_abs},
        {"sliverMinWidthMm", &s.sliver_min_width_mm},
        {"rippleCurvatureTol", &s.ripple_curvature_tol},
        {"nearMissAngleDeg", &s.near_miss_angle_deg},
    };
    JsonObject spec;
    for (const auto& [key, value] : thresholds) {
      // `value` points to the optional: one star tests whether the threshold was given, two stars
      // read it.
      if (!*value) continue;
      const double x = **value;
      // -0.0 compares equal to 0 and passes.
      if (!std::isfinite(x) || x < 0.0) return std::unexpected(fmt::format("spec.{} must be a non-negative number", key));
      spec.insert(std::string(key), JsonValue(x));
    }
    if (s.required) spec.insert("required", std::string(continuity_word(*s.required)));
    // A spec object with nothing set adds no member, just as if it had been left out.
    if (!spec.empty()) params.insert("spec", std::move(spec));
  }
  if (args.samples_per_edge) {
    const std::uint64_t n = *args.samples_per_edge;
    // Both ends are allowed: 2 and 512 pass, 1 and 513 are refused.
    if (n < kMinSamplesPerEdge || n > kMaxSamplesPerEdge) {
      return std::unexpected(
          fmt::format("samples_per_edge must be between {} and {}", kMinSamplesPerEdge, kMaxSamplesPerEdge));
    }
    params.insert("samplesPerEdge", JsonValue(n));
  }
  if (args.include_samples) params.insert("includeSamples", *args.include_samples);
  if (args.include_control_net) params.insert("includeControlNet", *args.include_control_net);
  // Checked but not added to the params, since it limits what the reply lists. The report path and
  // the overwrite flag are not read here either.
  if (args.max_listed && *args.max_listed == 0) return std::unexpected(std::string("max_listed must be at least 1"));
  return {};
}

}  // namespace lv::mcp::surface

namespace lv::mcp::args {

json::JsonValue ArgType<surface::RequiredContinuity>::schema(SchemaBuilder&) {
  return enum_schema(surface::kContinuityValues);
}

std::expected<surface::RequiredContinuity, json::JsonError> ArgType<surface::RequiredContinuity>::read(
    const json::JsonValue& v) {
  // The index found among the spellings selects the level in the parallel table, so "None" at
  // index 1 and "none" at index 2 both give None.
  auto index = json::read_unit_word(v, surface::kContinuitySpellings);
  if (!index) return std::unexpected(std::move(index.error()));
  return surface::kContinuityOfSpelling.at(*index);
}

}  // namespace lv::mcp::args
