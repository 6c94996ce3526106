/*
 * Turns the loose JSON of a bug-report request into typed values and turns the saved result back
 * into JSON. Control runs in three stages: the params are read first, then the page's answer and
 * the open models' summaries give one model id, and that id is looked up again in the same
 * summaries to describe the model. The functions keep no state between calls, so the caller
 * carries the request, the id and the description from stage to stage.
 */
#include "bindings/desktop-plugin/services/bug_report/bug_report_request.hpp"

#include <fmt/format.h>

#include <utility>

#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "core/document/summaries.hpp"
#include "core/part/regen/patterns.hpp"
#include "kernel/json/record.hpp"

namespace lv::desktop_plugin::bug_report {

// The member order in the spec is also the order of the array form: ["T","w","e",["s"]] gives
// title "T" and one step "s". The reader reports trouble only at finish(), so the values read
// before it mean nothing until that check has passed.
std::expected<BugReportRequest, document::CommandError> read_bug_report_request(const json::JsonValue& params) {
  static const json::RecordSpec spec{.name = "BugReportInput",
                                     .members = {{"title"},
                                                 {"whatHappened"},
                                                 {"expected"},
                                                 {"stepsToReproduce"},
                                                 {"toolCalls"},
                                                 {"includeModelInfo"}},
                                     .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(params, spec);
  BugReportRequest request;
  document::BugReportInput& input = request.input;
  input.title = r.defaulted<std::string>("title", {});
  input.what_happened = r.defaulted<std::string>("whatHappened", {});
  input.expected = r.defaulted<std::string>("expected", {});
  input.steps_to_reproduce = r.defaulted<std::vector<std::string>>("stepsToReproduce", {});
  input.tool_calls = r.optional<std::string>("toolCalls");
  input.include_model_info = r.defaulted<bool>("includeModelInfo", false);
  if (auto done = r.finish(); !done) {
    return std::unexpected(document::bad_request(fmt::format("invalid bug report: {}", json::to_string(done.error()))));
  }
  // The flag is read past the reader, so a wrong type never refuses the request: "no", 0 and null
  // all leave it true. Array params have no named members and keep the default.
  if (const json::JsonObject* object = params.as_object()) {
    const json::JsonValue* open = object->find("openMailApp");
    request.open_mail_app = !(open != nullptr && open->is_bool() && !*open->as_bool());
  }
  // The description carries the flag too, and both copies must agree.
  input.open_mail_app = request.open_mail_app;
  return request;
}

// The page's id is returned without being looked up in `summaries`; an id that is not open finds
// no description later. With two models open and no usable answer, none is guessed.
std::optional<std::string> chosen_bug_report_model(const std::optional<json::JsonValue>& page_answer,
                                                   const std::vector<part::ModelSummary>& summaries) {
  if (page_answer) {
    if (const json::JsonValue* id = page_answer->find("modelId"); id != nullptr && id->is_string()) {
      return *id->as_string();
    }
  }
  if (summaries.size() == 1) return summaries.front().model_id;
  return std::nullopt;
}

std::optional<document::BugReportModelInfo> bug_report_model_info(const document::DocumentRegistry& registry,
                                                                  const std::vector<part::ModelSummary>& summaries,
                                                                  std::string_view model_id) {
  for (const part::ModelSummary& summary : summaries) {
    if (summary.model_id != model_id) continue;
    // The enum's value is the index into the word table, so the two must keep the same order; at()
    // throws on a kind beyond the table.
    document::BugReportModelInfo info{
        .name = summary.name,
        .kind = std::string(part::kModelKindWords.at(static_cast<std::size_t>(summary.kind))),
        .features = {}};
    if (summary.kind != part::ModelKind::Part) return info;
    // A part whose state cannot be had still gives its name and kind, with an empty feature list.
    if (auto part = document::part_state_by_id(registry, model_id)) {
      for (const part::Feature& feature : part->document.features) {
        std::string line(part::feature_kind_label(feature));
        if (feature.name && !feature.name->empty()) line += " " + *feature.name;
        info.features.push_back(std::move(line));
      }
    }
    return info;
  }
  return std::nullopt;
}

// `mailError` is left out, not null, when there was no error.
json::JsonValue prepared_bug_report_value(const SavedBugReport& saved, bool model_info_included) {
  json::JsonObject out;
  out.insert("reportPath", saved.report_path);
  out.insert("jsonPath", saved.json_path);
  out.insert("folder", saved.folder);
  out.insert("mailto", saved.mail_link);
  out.insert("reportText", saved.draft.report_text);
  out.insert("supportEmail", std::string(shell::support_address()));
  out.insert("mailAppOpened", saved.mail_app_opened);
  out.insert("folderShown", saved.folder_shown);
  out.insert("modelInfoIncluded", model_info_included);
  if (saved.mail_error) out.insert("mailError", *saved.mail_error);
  return out;
}

}  // namespace lv::desktop_plugin::bug_report
