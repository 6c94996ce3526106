#pragma once
// The parameters of the control method `analyze_surfaces`: the model and the
// analysis options, read before the analysis starts so that a malformed
// request fails at once with a text an AI client can act on.

#include <expected>
#include <string>
#include <string_view>

#include "bindings/desktop-plugin/control/control_params.hpp"
#include "core/surface_analysis/surface_report.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::control {

inline constexpr std::string_view kAnalyzeOptionsHint =
    "options: faceIds, edgeIds, bodyId | bodyIds, samplesPerEdge, spec, includeControlNet, includeSamples";

struct AnalyzeSurfacesRequest {
  std::string model_id;
  surface_analysis::AnalyzeOptions options;
};

// "spec fields: g0GapMm, …, required; required is none | G0 | G1 | G2".
std::string analyze_spec_fields_hint();

// In order: `params` an object ("analyze_surfaces params must be an
// object"); `modelId` a string ("missing string parameter 'modelId'"); null
// members dropped; `bodyId` becomes `bodyIds` of one ("give bodyId or
// bodyIds, not both"); every member of an object `spec` one of its eight
// fields ("unknown spec field '{}'", the first in byte order, with the spec
// hint); the rest read as the options ("invalid analyze_surfaces request:
// {}" with the options hint). Other top-level members are ignored.
std::expected<AnalyzeSurfacesRequest, ControlError> read_analyze_surfaces_request(const json::JsonValue& params);

}  // namespace lv::desktop_plugin::control
