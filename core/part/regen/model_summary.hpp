#pragma once
// What the user interface redraws from after a committed change: the model
// summary (the member "summary"), and the model-changed and undo/redo
// payloads put together from the document, the state report and the
// summary. Objects sort their members by name; absent optional members are
// left out.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/regen/body_summary.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/import_notice.hpp"
#include "kernel/json/value.hpp"

namespace lv::part {

struct PartDocument;
struct PartStateSnapshot;
struct RegenOutcome;

enum class ModelKind { Imported, Part, Drawing, Assembly };

// One notice about a model: the import notices of one code grouped, with
// how many raw notices it stands for and the bodies they name.
using ModelNotice = api::ImportNoticeSummary;
inline constexpr std::array<std::string_view, 4> kModelKindWords{"imported", "part", "drawing", "assembly"};

struct ModelSummary {
  std::string model_id;     // "m" and a number
  std::string name;
  std::string source_path;  // empty while the model has no file
  std::string units;
  std::vector<BodySummary> bodies;
  api::BoundingBox bbox = api::BoundingBox::empty();  // of all bodies
  std::vector<std::string> warnings;
  std::vector<ModelNotice> notices;  // of the import that made the model
  double load_ms = 0.0;
  ModelKind kind = ModelKind::Part;
  std::optional<std::uint64_t> revision;
  std::optional<bool> dirty;
  std::optional<std::string> source_model_id;  // a drawing's source model
  std::optional<std::string> origin_path;      // the file a converted model came from
};

json::JsonValue model_summary_object(const ModelSummary& summary);
// Adds "summary" holding the summary's object.
void model_summary_value(json::JsonObject& target, const ModelSummary& summary);
// Adds "kind" with the model kind word.
void model_kind_value(json::JsonObject& target, ModelKind kind);
// Adds "notices": per notice its severity ("warning" or "info"), kind (the
// notice's code), count, bodies (only when it names any) and message.
void import_notices_value(json::JsonObject& target, std::span<const ModelNotice> notices);

// The problems a regeneration left, in words: "feature {id}: {message}" for
// each failed feature ("error" when it has no message), "parameter {name}:
// {message}" in name order, "body {id}: {warning}".
std::vector<std::string> regen_problems(const RegenOutcome& outcome);
// Adds "document" holding the part document's value.
void part_document_member(json::JsonObject& target, const PartDocument& document);

// The model-changed event of a part: modelId, document, report, summary (no
// kind). The command layer may add "source" afterwards.
json::JsonObject part_changed_payload(std::string_view model_id, const PartDocument& document,
                                      const PartStateSnapshot& report, const ModelSummary& summary);
// The same for an assembly, whose document and report values are its own;
// kind is "assembly".
json::JsonObject assembly_changed_payload(std::string_view model_id, json::JsonValue document,
                                          json::JsonValue report, const ModelSummary& summary);

// Undo and redo replies: {"document", "report"} as compact text.
std::string part_undo_reply(const PartDocument& document, const PartStateSnapshot& report);
std::string assembly_undo_reply(json::JsonValue document, json::JsonValue report);

}  // namespace lv::part
