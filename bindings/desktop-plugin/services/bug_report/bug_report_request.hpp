#pragma once
// The control method prepare_bug_report around the draft writer: reading
// the user's description from the request, choosing and describing the
// model the user looks at, and the reply. The server asks the page which
// model is active in between (at most kActiveModelWait) and runs the writer.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bindings/desktop-plugin/services/bug_report/bug_report_writer.hpp"
#include "core/document/registry.hpp"
#include "core/document/values/bug_report.hpp"
#include "core/document/values/command_error.hpp"
#include "core/part/regen/model_summary.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin::bug_report {

// How long the page may take to name its active model.
inline constexpr std::chrono::milliseconds kActiveModelWait{5'000};
inline constexpr std::string_view kActiveModelMethod = "active_model";

struct BugReportRequest {
  document::BugReportInput input;
  bool open_mail_app = true;
};

// `params` as the description (an object of title, whatHappened, expected,
// stepsToReproduce, toolCalls and includeModelInfo, any of them left out,
// other members ignored, null only for toolCalls; or the six in an array)
// and openMailApp beside it, false only when it is exactly false. A refusal
// is `bad_request` "invalid bug report: {}".
std::expected<BugReportRequest, document::CommandError> read_bug_report_request(const json::JsonValue& params);

// The model to describe: the page's answer when it is an object with a
// string `modelId`, else the only open model, else none.
std::optional<std::string> chosen_bug_report_model(const std::optional<json::JsonValue>& page_answer,
                                                   const std::vector<part::ModelSummary>& summaries);

// The model's name, kind word and, for a part, one line per feature ("type"
// or "type name"); a part that cannot be read has no lines. None when no
// summary has the id.
std::optional<document::BugReportModelInfo> bug_report_model_info(const document::DocumentRegistry& registry,
                                                                  const std::vector<part::ModelSummary>& summaries,
                                                                  std::string_view model_id);

// The reply: reportPath, jsonPath, folder, mailto, reportText, supportEmail,
// mailAppOpened, folderShown, modelInfoIncluded and mailError when there is
// one.
json::JsonValue prepared_bug_report_value(const SavedBugReport& saved, bool model_info_included);

}  // namespace lv::desktop_plugin::bug_report
