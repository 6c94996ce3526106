#pragma once
// The records of the part commands' replies written directly as compact
// JSON text, members in the order of each record (the value builders of
// core/part/regen give the same records with their members in name order).
// Optional members are left out when absent or empty, never written as
// null; a measure that is not finite is written null.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

#include "core/part/document.hpp"
#include "core/part/regen/model_summary.hpp"
#include "core/part/regen/part_state.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/json/writer.hpp"

namespace lv::document {

// One operation of a batch that failed without ending the transaction.
struct OpError {
  std::uint64_t op_index = 0;  // position in the batch, from 0
  std::optional<std::string> feature_id;
  std::string message;
  friend bool operator==(const OpError&, const OpError&) = default;
};

// {"min": [x, y, z], "max": [x, y, z]}.
void write_bbox(json::JsonWriter& w, const api::BoundingBox& box);
// {"severity", "kind", "count", "bodies" (when any), "message"}.
void write_model_notice(json::JsonWriter& w, const part::ModelNotice& notice);
// {"id" (when not empty), "name", "density", "custom" (only true), "source"}.
void write_body_material(json::JsonWriter& w, const part::BodyMaterial& material);
// {"color", "metalness", "roughness", "clearcoat", "clearcoatRoughness",
// "opacity", "anisotropy", "finish", "name"}, the last two when present.
void write_appearance(json::JsonWriter& w, const part::ResolvedAppearance& appearance);
// {"faceIds", "appearance"}.
void write_face_appearance(json::JsonWriter& w, const part::FaceAppearance& face_appearance);
// The body summary; "transform" row by row, the translation at 3, 7, 11.
void write_body_summary(json::JsonWriter& w, const part::BodySummary& body);
void write_model_summary(json::JsonWriter& w, const part::ModelSummary& summary);
// "parameterValues" (names in byte order), then "parameterErrors" when any.
void write_parameter_members(json::JsonWriter& w, const std::map<std::string, double>& values,
                             const std::map<std::string, std::string>& errors);
// Writes the member "opErrors": the list, `[]` when empty.
void write_op_errors(json::JsonWriter& w, std::span<const OpError> errors);
// The same list as a value: each {"featureId" (when present), "message",
// "opIndex"}.
json::JsonValue op_errors_value(std::span<const OpError> errors);
// The part state snapshot (the "report" of part replies): "revision",
// "features", "bodies", "errors", "parameterValues", "parameterErrors" (when
// any), "regenMs", then "sketches", "planes", "references", "holes",
// "threads" and "appearanceWarnings", each when not empty.
void write_part_report(json::JsonWriter& w, const part::PartStateSnapshot& report);
// The part document (the "document" of part replies), by the document's own
// compact writer.
void write_part_document(json::JsonWriter& w, const part::PartDocument& document);

// The model summary as compact text.
std::string model_summary_text(const part::ModelSummary& summary);

}  // namespace lv::document
