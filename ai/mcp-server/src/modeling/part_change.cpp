/*
 * Carries one batch of part operations from the check to the worded answer. submit_part_change
 * inspects the batch, reads the part's current document and report, sends the batch, and hands the
 * answer to part_change_text. The PartChange record holds what was known before the send, so that
 * the text can compare before and after. Its two JSON pointers borrow from the first reply, which
 * therefore has to outlive the wording. The warnings about parameters come from comparing that
 * earlier document with the one in the answer.
 */
#include "ai/mcp-server/src/modeling/part_change.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <set>

#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/part_summary.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/modeling/change_outcome.hpp"
#include "ai/mcp-server/src/modeling/document_drive.hpp"
#include "ai/mcp-server/src/modeling/document_fetch.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/utf8_case.hpp"

namespace lv::mcp::modeling {

namespace {

using json::JsonArray;
using json::JsonObject;
using json::JsonValue;

constexpr std::string_view kNextStep =
    "Next: call render_views (e.g. views [\"iso\",\"top\",\"front\"]) to check the shape, compare the bbox sizes with "
    "the intended dimensions, and use mass_properties for exact volume/area/centre of mass.";
constexpr std::string_view kAssignedIds =
    "Note: some added features had no id, so Lumovessa assigned one (see `features`). Give explicit ids next time so "
    "later operations can reference them.";

// What the change did to the sizes the parameters drive: sketch dimensions
// it removed, parameters that drove something and drive nothing now, and
// parameters it set that drive nothing.
std::vector<std::string> drive_warnings(const PartChange& change, const JsonValue& document) {
  std::vector<std::string> out;
  // Without a document in the answer nothing can be compared, so no warning is given rather than
  // calling the parameters idle.
  if (!document.is_object()) return out;
  const std::set<std::string> driving = driving_parameters(document);
  std::set<std::string> stopped;
  // With no earlier document the two before-and-after checks are skipped and `stopped` stays
  // empty; the idle check below still runs, as it needs the new document alone.
  if (change.earlier_document != nullptr) {
    const std::vector<std::string> removed = removed_sketch_dimensions(*change.earlier_document, document);
    if (!removed.empty()) {
      out.push_back(fmt::format("NOTE: this change removed sketch dimension(s) {}; what they sized is no longer held "
                                "by them (add a dimension again if it should stay driven).",
                                fmt::join(removed, "; ")));
    }
    // If width and depth drove geometry before and only depth does now, `stopped` becomes {width}.
    // This covers parameters the batch never named, for example when a feature using them was
    // deleted.
    for (const std::string& name : driving_parameters(*change.earlier_document)) {
      if (!driving.contains(name)) stopped.insert(name);
    }
    if (!stopped.empty()) {
      out.push_back(fmt::format("WARNING: parameter(s) {} drove geometry before this change and drive nothing now: "
                                "setting them changes nothing.",
                                fmt::join(stopped, ", ")));
    }
  }
  const std::vector<std::string> defined = parameter_names(document);
  std::vector<std::string> idle;
  // A name counts as idle when it is defined in the new document, drives nothing, was not already
  // reported as stopped, and is not listed yet. If a batch sets a, b, a and only b drives
  // something, `idle` is [a]. The search in `idle` keeps batch order and removes repeats.
  for (const std::string& name : change.parameters_set) {
    const bool exists = std::find(defined.begin(), defined.end(), name) != defined.end();
    if (exists && !driving.contains(name) && !stopped.contains(name) &&
        std::find(idle.begin(), idle.end(), name) == idle.end()) {
      idle.push_back(name);
    }
  }
  if (!idle.empty()) {
    const bool one = idle.size() == 1;
    out.push_back(fmt::format("WARNING: {} {} nothing: no feature, sketch dimension or driving parameter uses {}, so "
                              "the new {} no geometry. Use {} in a feature or a dimension (get_part shows where "
                              "the sizes come from).",
                              fmt::join(idle, ", "), one ? "drives" : "drive", one ? "it" : "them",
                              one ? "value changes" : "values change", one ? "it" : "them"));
  }
  return out;
}

// The names the batch's set_parameter operations set.
std::vector<std::string> names_set(const JsonArray& operations) {
  // Names come out in batch order with repeats kept; drive_warnings removes the repeats. Malformed
  // entries are passed over, not reported.
  std::vector<std::string> out;
  for (const JsonValue& op : operations) {
    const JsonValue* kind = op.is_object() ? op.find("op") : nullptr;
    if (kind == nullptr || kind->as_string() == nullptr || *kind->as_string() != "set_parameter") continue;
    // `op` is known to be an object here, because `kind` could not have been found otherwise.
    if (const JsonValue* name = op.find("name"); name != nullptr && name->is_string()) out.push_back(*name->as_string());
  }
  return out;
}

}  // namespace

bool valid_parameter_name(std::string_view name) noexcept {
  // The empty test has to come first, since front() on an empty view is undefined. "_wall2"
  // passes; "2wall" fails on its first character and "wall " on its space. The tests are ASCII
  // ones, so the bytes of an accented letter are refused too.
  if (name.empty() || !(core::is_ascii_letter(name.front()) || name.front() == '_')) return false;
  for (char c : name.substr(1)) {
    if (!(core::is_ascii_letter(c) || core::is_ascii_digit(c) || c == '_')) return false;
  }
  return true;
}

bool adds_feature_without_id(const JsonArray& operations) noexcept {
  for (const JsonValue& op : operations) {
    const JsonValue* name = op.is_object() ? op.find("op") : nullptr;
    const std::string* text = name ? name->as_string() : nullptr;
    if (text == nullptr || *text != "add_feature") continue;
    const JsonValue* feature = op.find("feature");
    // A missing or non-object `feature` counts as having no id. The test is for presence alone: an
    // `id` member with any value, even null, counts as given.
    if (feature == nullptr || !feature->is_object() || feature->find("id") == nullptr) return true;
  }
  return false;
}

JsonObject part_change_params(std::string_view model_id, JsonArray operations, bool dry_run,
                              const std::optional<std::string>& request_id) {
  JsonObject params;
  params.insert("modelId", std::string(model_id));
  params.insert("ops", std::move(operations));
  params.insert("strict", true);
  if (dry_run) params.insert("dryRun", true);
  if (request_id) params.insert("requestId", *request_id);
  return params;
}

std::string part_change_text(const PartChange& change, const JsonValue& answer) {
  const JsonValue document = format::member_or_null(answer, "document");
  const JsonValue report = format::member_or_null(answer, "report");
  JsonValue summary = format::part_summary(document, report, change.earlier_report);
  // The answer's own `applied` member is copied into the summary so that it appears in the JSON
  // part of the text; it is left out when either side is not an object.
  if (const JsonValue* applied = answer.is_object() ? answer.find("applied") : nullptr; applied && summary.is_object()) {
    summary.as_object()->insert("applied", *applied);
  }
  std::string text;
  if (change.dry_run) {
    // The revision comes from the read before the dry run, as the answer describes a result that
    // was not committed. With an earlier revision of 7 the text says the part is still at revision
    // 7; without one the clause is dropped.
    const std::string still = change.earlier_revision ? fmt::format(" (part {} is still at revision {})",
                                                                    change.model_id, *change.earlier_revision)
                                                      : std::string();
    text = fmt::format("Dry run OK: {} validated and the part regenerates. NOTHING was committed{}; call the tool "
                       "again without dry_run to apply it. Would-be result:",
                       core::utf8_to_lower(change.heading), still);
  } else {
    text = fmt::format("{} on part {}: now at revision {} (one undo step).", change.heading, change.model_id,
                       revision_text(&report));
  }
  // Reaching this text does not mean that every feature regenerated: the call can succeed while
  // the report counts errors. The warning applies to dry runs and committed changes alike.
  if (const auto errors = format::unsigned_member(report, "errors"); errors && *errors > 0) {
    fmt::format_to(std::back_inserter(text),
                   "\nWARNING: {} feature(s) report errors (marked ERROR below); later features are skipped and the "
                   "bodies show the last good state.",
                   *errors);
  }
  for (const std::string& line : drive_warnings(change, document)) fmt::format_to(std::back_inserter(text), "\n{}", line);
  if (change.missing_ids) fmt::format_to(std::back_inserter(text), "\n{}", kAssignedIds);
  fmt::format_to(std::back_inserter(text), "\n{}\n{}", format::reply_json_text(summary), kNextStep);
  return text;
}

asio::awaitable<protocol::ToolResult> submit_part_change(control::ControlClient& client, std::string model_id,
                                                         JsonArray operations, bool dry_run,
                                                         std::optional<std::string> request_id, std::string heading) {
  PartChange change;
  change.model_id = std::move(model_id);
  change.heading = std::move(heading);
  change.dry_run = dry_run;
  // Both scans have to run before `operations` is moved into the request params below; afterwards
  // the batch can no longer be relied on to hold its entries.
  change.missing_ids = adds_feature_without_id(operations);
  change.parameters_set = names_set(operations);
  auto before = co_await fetch_document(client, change.model_id);
  if (!before) {
    // The read failed before the batch was sent, so there is no earlier revision to pass on.
    co_return tool_error(before.error(), true,
                         describe_change_failure(before.error(), change.model_id, std::nullopt, dry_run));
  }
  // These pointers refer into `before`, a local of this coroutine that lives until it finishes,
  // which covers the second co_await and the call to part_change_text. Moving or reassigning
  // `before` in between would leave them dangling.
  change.earlier_report = before->is_object() ? before->find("report") : nullptr;
  change.earlier_document = before->is_object() ? before->find("document") : nullptr;
  if (change.earlier_report != nullptr && change.earlier_report->is_object()) {
    change.earlier_revision = format::unsigned_member(*change.earlier_report, "revision");
  }
  JsonObject params = part_change_params(change.model_id, std::move(operations), dry_run, request_id);
  auto answer = co_await control::control_call(client, "apply_operations", JsonValue(std::move(params)));
  if (!answer) {
    // From here on the batch has been sent, so the failure text also gets the earlier revision,
    // when there was one, and the dry-run flag.
    co_return tool_error(answer.error(), true,
                         describe_change_failure(answer.error(), change.model_id, change.earlier_revision, dry_run));
  }
  co_return protocol::ToolResult::text(part_change_text(change, *answer));
}

}  // namespace lv::mcp::modeling
