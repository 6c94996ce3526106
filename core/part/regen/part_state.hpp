#pragma once
// The part's regeneration state as the user interface takes it: one
// snapshot per part and revision, built from the latest outcome, and its
// JSON value (the member "report" of the model-changed event and of undo and
// redo replies). The body summary value is shared with the model summary and
// the assembly report.
//
// Values are JsonValues, whose objects sort their members by name; every
// double with no JSON form becomes null. Members that are "only when
// present" are left out entirely when absent or empty.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/regen/body_styles.hpp"
#include "core/part/regen/body_summary.hpp"
#include "core/part/regen/cached_records.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/regen/report_records.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/json/value.hpp"

namespace lv::part {

struct PartStateSnapshot {
  std::uint64_t revision = 0;
  std::vector<FeatureReport> features;
  std::vector<BodySummary> bodies;
  std::uint64_t errors = 0;  // feature reports with status "error"
  std::map<std::string, double> parameter_values;
  std::map<std::string, std::string> parameter_errors;
  double regen_ms = 0.0;
  std::vector<SketchReport> sketches;
  std::vector<PlaneReport> planes;
  std::vector<ReferenceReport> references;
  std::vector<CachedHole> holes;
  std::vector<CachedThread> threads;
  std::vector<std::string> appearance_warnings;
  friend bool operator==(const PartStateSnapshot&, const PartStateSnapshot&) = default;
};

// "part", "body" or "component".
std::string_view material_source_word(MaterialSource source);

// "mesh/{model_id}/r{revision}/{body_id}".
std::string body_mesh_path(std::string_view model_id, std::uint64_t revision, std::string_view body_id);

// The summary of a finished part body: its style is the first entry of
// `styles` with its id; mass only with both a volume and a material.
BodySummary part_body_summary(std::string_view model_id, std::uint64_t revision, const FinishedBody& body,
                              std::span<const ResolvedBodyStyle> styles);

// The snapshot of a part at a document revision.
PartStateSnapshot part_state_snapshot(std::string_view model_id, std::uint64_t revision,
                                      const RegenOutcome& outcome);

// The snapshot's object.
json::JsonValue part_state_value(const PartStateSnapshot& snapshot);
// Adds "report" holding the snapshot's object.
void part_report_value(json::JsonObject& target, const PartStateSnapshot& snapshot);

// Adds "revision" as an unsigned integer (first member of the part and
// assembly reports, also the model summary's).
void revision_value(json::JsonObject& target, std::uint64_t revision);

// Adds "bodies": one body summary object per body.
void body_summaries_value(json::JsonObject& target, std::span<const BodySummary> bodies);
json::JsonValue body_summary_value(const BodySummary& body);
json::JsonValue body_material_value(const BodyMaterial& material);
json::JsonValue appearance_value(const ResolvedAppearance& appearance);
// Adds "finish" with the finish word.
void finish_value(json::JsonObject& target, Finish finish);
json::JsonValue face_appearance_value(const FaceAppearance& face_appearance);
// {"max": [x, y, z], "min": [x, y, z]}.
json::JsonValue bbox_value(const api::BoundingBox& box);
// The 16 numbers row by row: the translation at positions 3, 7 and 11.
json::JsonValue transform_matrix_value(const core::Matrix4& matrix);

// Each adds its member ("sketches", "planes", "references", "holes",
// "threads"); callers leave out empty lists.
void sketch_reports_value(json::JsonObject& target, std::span<const SketchReport> reports);
void plane_reports_value(json::JsonObject& target, std::span<const PlaneReport> reports);
void reference_reports_value(json::JsonObject& target, std::span<const ReferenceReport> reports);
void cached_holes_value(json::JsonObject& target, std::span<const CachedHole> holes);
void cached_threads_value(json::JsonObject& target, std::span<const CachedThread> threads);

json::JsonValue feature_report_value(const FeatureReport& report);
json::JsonValue sketch_report_value(const SketchReport& report);
json::JsonValue cached_hole_value(const CachedHole& hole);
json::JsonValue cached_thread_value(const CachedThread& thread);
// Adds "status" with the solve status word.
void solve_status_value(json::JsonObject& target, SolveStatus status);
json::JsonValue frame_report_value(const FrameReport& frame);

// Add "parameterValues" (numbers) and "parameterErrors" (texts).
void parameter_values_value(json::JsonObject& target, const std::map<std::string, double>& values);
void parameter_errors_value(json::JsonObject& target, const std::map<std::string, std::string>& errors);

}  // namespace lv::part
