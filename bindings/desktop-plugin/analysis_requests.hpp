#pragma once
// The request records of the design check and the surface analysis, read
// from JSON once for both roads: the page's commands build one request
// object from their arguments and the control methods hand over their
// params, and both go through the readers here, so that the two accept the
// same keys and forms and refuse with the same texts.

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "core/check/check_params.hpp"
#include "core/document/values/command_error.hpp"
#include "core/surface_analysis/surface_report.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin {

// The keys of a design-check request besides "modelId", in the request's
// field order.
inline constexpr std::array<std::string_view, 5> kCheckRequestKeys = {"process", "params", "buildDirection",
                                                                      "heatmap", "bodyId"};
// The members of the params object, in declaration order.
inline constexpr std::array<std::string_view, 18> kCheckParamKeys = {
    "minWall",       "maxWall",    "minHoleDiameter", "maxHoleDepthRatio", "minEdgeDistanceRatio",
    "minHoleSpacingRatio", "toolRadius", "maxPocketDepthRatio", "overhangAngle", "maxBridge",
    "minDraft",      "sheetTolerance", "minBendRadiusRatio", "buildVolume", "minFeature",
    "undercuts",     "standardHoles", "setups"};

inline constexpr std::string_view kCheckRequestHint =
    "process: cnc | print_fdm | print_sla | injection | sheet_metal | general; params: minWall, maxWall, "
    "minHoleDiameter, maxHoleDepthRatio, minEdgeDistanceRatio, minHoleSpacingRatio, toolRadius, "
    "maxPocketDepthRatio, overhangAngle, maxBridge, minDraft, sheetTolerance, minBendRadiusRatio, buildVolume, "
    "minFeature, undercuts, standardHoles, setups";

inline constexpr std::string_view kAnalyzeOptionsHint =
    "options: faceIds, edgeIds, bodyId | bodyIds, samplesPerEdge, spec, includeControlNet, includeSamples";

// A design-check request from a JSON object: "modelId" a string; null
// members dropped first; then at most "process" and "heatmap" (a word, or
// {word: null}), "params" (an object of the 18 limits, three-state where a
// null switches a limit off, or an array of them by position),
// "buildDirection" (a text or three numbers) and "bodyId" (a text). Every
// refusal is bad_request: "check_design params must be an object",
// "missing string parameter 'modelId'", or "invalid check_design request:
// {reason}" with kCheckRequestHint.
[[nodiscard]] std::expected<check::CheckRequest, document::CommandError> decode_check_args(
    const json::JsonValue& request);

// The parts of the reader, for the fuzz target and the tests: the params
// record and one direction, with the JSON reader's reasons.
[[nodiscard]] std::expected<check::CheckParams, json::JsonError> read_check_params(const json::JsonValue& value);
[[nodiscard]] std::expected<check::DirectionArg, json::JsonError> read_direction_arg(const json::JsonValue& value);

// The params of "analyze_surfaces": the model id and the analysis options.
// Null members count as absent, "bodyId" stands for a one-element
// "bodyIds" (not both), the members of the criteria object must be the
// acceptance criteria's own, other top-level members are ignored. Refusals
// are bad_request: "analyze_surfaces params must be an object", "missing
// string parameter 'modelId'", "give bodyId or bodyIds, not both", an
// unknown criteria member named with criteria_members_hint(), and "invalid
// analyze_surfaces request: {reason}" with kAnalyzeOptionsHint.
[[nodiscard]] std::expected<std::pair<std::string, surface_analysis::AnalyzeOptions>, document::CommandError>
read_analyze_request(const json::JsonValue& params);

// The hint that lists the acceptance criteria's members and the words
// `required` takes (none, G0, G1, G2).
[[nodiscard]] std::string criteria_members_hint();

}  // namespace lv::desktop_plugin
