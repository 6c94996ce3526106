/*
 * Builds the JSON of a model's summary and of the change events and undo or redo replies, and
 * turns a regeneration outcome into problem texts. Functions that take a target add one named
 * member to an object the caller owns, so a payload is put together by calling them in turn on the
 * same object. Bodies, box and revision are written by the same functions that the part report
 * uses, which keeps both forms alike. Undo replies hold the document and report members of the
 * events, but no summary or model id.
 */
#include "core/part/regen/model_summary.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/part/document_json.hpp"
#include "core/part/regen/part_state.hpp"
#include "kernel/json/writer.hpp"

namespace lv::part {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

JsonValue model_summary_object(const ModelSummary& s) {
  JsonObject o;
  o.insert("modelId", s.model_id);
  o.insert("name", s.name);
  o.insert("sourcePath", s.source_path);
  o.insert("units", s.units);
  body_summaries_value(o, s.bodies);
  o.insert("bbox", bbox_value(s.bbox));
  // Written even when empty, unlike the notices below.
  JsonArray warnings;
  for (const std::string& w : s.warnings) warnings.emplace_back(w);
  o.insert("warnings", std::move(warnings));
  if (!s.notices.empty()) import_notices_value(o, s.notices);
  o.insert("loadMs", json::plain_number(s.load_ms));
  model_kind_value(o, s.kind);
  if (s.revision) revision_value(o, *s.revision);
  // Tests presence, not the value: a dirty flag of false is still written as false, and only an
  // unset one is left out.
  if (s.dirty) o.insert("dirty", *s.dirty);
  if (s.source_model_id) o.insert("sourceModelId", *s.source_model_id);
  if (s.origin_path) o.insert("originPath", *s.origin_path);
  return o;
}

void model_summary_value(JsonObject& target, const ModelSummary& summary) {
  target.insert("summary", model_summary_object(summary));
}

void model_kind_value(JsonObject& target, ModelKind kind) {
  // The enum's value is the index into the word table, so both must keep the same order: Drawing
  // is 2 and gives "drawing". A value past the table makes at() throw std::out_of_range.
  target.insert("kind", kModelKindWords.at(static_cast<std::size_t>(kind)));
}

void import_notices_value(JsonObject& target, std::span<const ModelNotice> notices) {
  JsonArray out;
  out.reserve(notices.size());
  for (const ModelNotice& n : notices) {
    JsonObject o;
    o.insert("severity", n.warning ? "warning" : "info");
    o.insert("kind", n.code);
    o.insert("count", static_cast<std::uint64_t>(n.count));
    if (!n.body_names.empty()) {
      JsonArray bodies;
      for (const std::string& b : n.body_names) bodies.emplace_back(b);
      o.insert("bodies", std::move(bodies));
    }
    o.insert("message", n.summary);
    out.emplace_back(std::move(o));
  }
  target.insert("notices", std::move(out));
}

std::vector<std::string> regen_problems(const RegenOutcome& outcome) {
  std::vector<std::string> problems;
  for (const FeatureReport& report : outcome.features) {
    if (report.status != FeatureStatus::Error) continue;
    problems.push_back(fmt::format("feature {}: {}", report.id, report.message.value_or("error")));
  }
  // Pick warnings are added whatever the feature's status, so one feature can appear both here and
  // among the failures above.
  for (const PickWarning& warning : outcome.pick_warnings) {
    problems.push_back(fmt::format("feature {}: {}", warning.feature, warning.text));
  }
  // The error table is ordered by name.
  for (const auto& [name, message] : outcome.parameters.errors) {
    problems.push_back(fmt::format("parameter {}: {}", name, message));
  }
  for (const FinishedBody& body : outcome.bodies) {
    if (body.warning) problems.push_back(fmt::format("body {}: {}", body.id, *body.warning));
  }
  return problems;
}

void part_document_member(JsonObject& target, const PartDocument& document) {
  target.insert("document", part_document_value(document));
}

JsonObject part_changed_payload(std::string_view model_id, const PartDocument& document,
                                const PartStateSnapshot& report, const ModelSummary& summary) {
  JsonObject o;
  o.insert("modelId", model_id);
  part_document_member(o, document);
  part_report_value(o, report);
  model_summary_value(o, summary);
  return o;
}

// The document and report values are taken by value and moved into the object, so a caller that
// passes them with std::move avoids a deep copy.
JsonObject assembly_changed_payload(std::string_view model_id, JsonValue document, JsonValue report,
                                    const ModelSummary& summary) {
  JsonObject o;
  o.insert("modelId", model_id);
  model_kind_value(o, ModelKind::Assembly);
  o.insert("document", std::move(document));
  o.insert("report", std::move(report));
  model_summary_value(o, summary);
  return o;
}

std::string part_undo_reply(const PartDocument& document, const PartStateSnapshot& report) {
  JsonObject o;
  part_document_member(o, document);
  part_report_value(o, report);
  return json::to_compact_text(o);
}

std::string assembly_undo_reply(JsonValue document, JsonValue report) {
  JsonObject o;
  o.insert("document", std::move(document));
  o.insert("report", std::move(report));
  return json::to_compact_text(o);
}

}  // namespace lv::part
