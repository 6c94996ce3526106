#pragma once
// The JSON forms of a surface analysis: the report as compact text for the
// page (members in the report's own order) and as a JSON value for control
// clients (members by name, as every value keeps them), both with the same
// members, values and left-out members; and the acceptance criteria read from
// JSON.

#include <expected>
#include <string>
#include <string_view>

#include "core/surface_analysis/surface_report.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/text_reader.hpp"
#include "kernel/json/value.hpp"

namespace lv::surface_analysis {

// Compact text: no spaces or line breaks. Numbers that are not finite are
// written null; lengths, areas, coordinates and angles are rounded to six
// decimals, curvatures and relative values are written as computed.
[[nodiscard]] std::string report_text(const SurfaceAnalysisReport& report);
void append_report_text(std::string& out, const SurfaceAnalysisReport& report);

// The same report as a value.
[[nodiscard]] json::JsonValue report_value(const SurfaceAnalysisReport& report);

// Acceptance criteria at the reader's position: an object whose members come
// in any order, each optional ("duplicate field `{}`" for a repeated one,
// "unknown field `{}`, ..." for one it does not know), or an array of at
// most eight values in member order; any JSON number for the seven numbers;
// `required` null or exactly "none", "G0", "G1", "G2" (also as {"G1": null}).
[[nodiscard]] std::expected<AcceptanceSpec, json::JsonError> read_acceptance_spec(json::TextReader& reader);
// A whole text holding one set of criteria (only whitespace may follow it).
[[nodiscard]] std::expected<AcceptanceSpec, json::JsonError> read_acceptance_spec_text(std::string_view text);
// Criteria already parsed into a value (its members are read from the value's
// text, so both roads share one reader).
[[nodiscard]] std::expected<AcceptanceSpec, json::JsonError> read_acceptance_spec(const json::JsonValue& value);

// Analysis options from a JSON value: an object whose members come in any
// order, each optional (null counts as absent), unknown members skipped;
// `faceIds` and `edgeIds` arrays of integers 0..4294967295, `bodyIds` an
// array of texts, `samplesPerEdge` a non-negative integer (clamped only by
// the analysis), the two flags booleans, `spec` read as above.
[[nodiscard]] std::expected<AnalyzeOptions, json::JsonError> read_analyze_options(json::TextReader& reader);
[[nodiscard]] std::expected<AnalyzeOptions, json::JsonError> read_analyze_options(const json::JsonValue& value);

}  // namespace lv::surface_analysis
