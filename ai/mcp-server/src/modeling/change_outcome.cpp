/*
 * Words the result of a model change so that the caller knows whether the model changed and
 * whether sending again is wise. Failures are sorted first by whether a change may still be
 * running, then by the kind of error. A single command is sent only after the part has been read,
 * because that read supplies the report to compare with and reveals whether the model is an
 * assembly, which gets a different answer.
 */
#include "ai/mcp-server/src/modeling/change_outcome.hpp"

#include <fmt/format.h>

#include "ai/mcp-server/src/assembly/assembly_digest.hpp"
#include "ai/mcp-server/src/control/control_call.hpp"
#include "ai/mcp-server/src/format/part_summary.hpp"
#include "ai/mcp-server/src/format/reply_json.hpp"
#include "ai/mcp-server/src/format/reply_members.hpp"
#include "ai/mcp-server/src/modeling/document_fetch.hpp"
#include "ai/mcp-server/src/server/tool_error.hpp"

namespace lv::mcp::modeling {

namespace {

using control::ControlCallError;
using control::ControlErrorKind;
using json::JsonObject;
using json::JsonValue;

constexpr std::string_view kBusyNote =
    "Nothing was applied: another change to this model is still running. Wait for it with operation_status, check "
    "the model, then send your change again.";
constexpr std::string_view kStillRunningNote =
    "NOT finished and NOT rolled back: Lumovessa is still running this change and will commit or fail it on its own. "
    "Do not resend it (a resend would apply it twice or fail with duplicate ids). Call operation_status with the "
    "operation id from the message (wait_seconds up to 120) to get committed / failed / cancelled and the revision.";
constexpr std::string_view kTimedOutNote =
    "Lumovessa did not answer in time; the change may still be running. Call lumovessa_status (its busy list shows "
    "running operations) or operation_status before retrying, and retry only with the same request_id so it cannot "
    "be applied twice (a file that was being opened keeps opening: look for it in the busy list before opening it "
    "again).";
constexpr std::string_view kMayHaveChanged =
    "The change may or may not have been applied. Call get_part and check the revision before retrying.";
constexpr std::string_view kNotSent =
    "Nothing was sent to Lumovessa; the part is unchanged. Fix the arguments and retry.";

// The kind is tested first, so a code is only compared for errors that the desktop program itself
// returned.
bool remote_code(const ControlCallError& e, std::string_view code) {
  return e.kind == ControlErrorKind::Remote && e.remote.code == code;
}

}  // namespace

// No value doesn't mean that the outcome is known: a lost connection also gets none and is worded
// in describe_change_failure. The returned view points at a constant, so it may outlive the error.
std::optional<std::string_view> pending_change_note(const ControlCallError& error) {
  if (remote_code(error, "busy")) return kBusyNote;
  if (remote_code(error, "still_running")) return kStillRunningNote;
  if (error.kind == ControlErrorKind::Timeout) return kTimedOutNote;
  return std::nullopt;
}

std::string describe_change_failure(const ControlCallError& error, std::string_view model_id,
                                    std::optional<std::uint64_t> revision_before, bool dry_run) {
  // This has to come before the switch: "busy" and "still_running" are Remote errors too, and the
  // Remote branch would report a rollback for a change that is still running.
  if (auto note = pending_change_note(error)) return std::string(*note);
  switch (error.kind) {
    case ControlErrorKind::ConnectionLost: return std::string(kMayHaveChanged);
    case ControlErrorKind::Remote: {
      // For model "p1" at revision 7 this is " (part p1 is still at revision 7)"; without a known
      // revision it is empty and the sentence still reads whole.
      const std::string suffix =
          revision_before ? fmt::format(" (part {} is still at revision {})", model_id, *revision_before) : "";
      if (dry_run) return fmt::format("Dry run failed; dry runs never change the part{}. Fix the failing operation "
                                      "and try again.",
                                      suffix);
      return fmt::format("Nothing was changed: the whole batch was rolled back{}. Fix the failing operation and send "
                         "the corrected batch again (get_part shows the current document, modeling_reference the "
                         "exact fields).",
                         suffix);
    }
    case ControlErrorKind::BadRequest: return std::string(kNotSent);
    // The remaining kinds get an empty note; Timeout never reaches this point, as the pending note
    // has already answered it.
    default: return {};
  }
}

// Gives "?" when there is no report or it has no unsigned `revision`, so the sentences built on it
// never fail.
std::string revision_text(const JsonValue* report) {
  const auto revision = report ? format::unsigned_member(*report, "revision") : std::nullopt;
  return revision ? fmt::format("{}", *revision) : std::string("?");
}

// With `done` "Undone", model "p1" and a report at revision 8, the text opens "Undone on part p1:
// now at revision 8." The earlier report may be null; it goes to the summary only, never to the
// revision.
std::string state_reply_text(std::string_view done, std::string_view model_id, const JsonValue& reply,
                             const JsonValue* earlier_report) {
  const JsonValue document = format::member_or_null(reply, "document");
  const JsonValue report = format::member_or_null(reply, "report");
  const JsonValue summary = format::part_summary(document, report, earlier_report);
  return fmt::format("{} on part {}: now at revision {}.\n{}\nCall render_views to see the restored state.", done,
                     model_id, revision_text(&report), format::reply_json_text(summary));
}

// The caller must already have put modelId in params: model_id here serves the read and the
// wording only. The client is held by reference and must outlive the coroutine.
asio::awaitable<protocol::ToolResult> send_and_describe_state(JsonObject params, control::ControlClient& client,
                                                              std::string model_id, std::string method,
                                                              std::string done) {
  auto before = co_await fetch_document(client, model_id);
  if (!before) {
    // An assembly answers the part read with "... is an assembly, not a
    // part": the command goes to it all the same, answered with its digest.
    const ControlCallError& e = before.error();
    // An assembly is recognised only by these words in the error message, so a change of that
    // wording would make its commands end here as errors. Any other failed read stops before the
    // command is sent.
    if (e.kind != ControlErrorKind::Remote || e.remote.message.find("is an assembly") == std::string::npos) {
      co_return tool_error(e, true);
    }
    auto reply = co_await control::control_call(client, std::move(method), JsonValue(std::move(params)));
    if (!reply) co_return tool_error(reply.error(), true);
    co_return protocol::ToolResult::text(assembly::assembly_change_reply(done, model_id, *reply));
  }
  // Points into `before`, which must therefore stay unmoved until the last use below. It is null
  // when the document isn't an object or has no report, and the revision then reads "?".
  const JsonValue* earlier_report = before->is_object() ? before->find("report") : nullptr;
  auto reply = co_await control::control_call(client, std::move(method), JsonValue(std::move(params)));
  if (!reply) {
    const ControlCallError& e = reply.error();
    std::string note;
    // Errors that leave the outcome open, or that have a note of their own, share the wording
    // above. An ordinary refusal gets its own sentence, since the shared one speaks of a batch and
    // this is a single command. The last two arguments play no part for the errors that come this
    // way.
    if (e.kind != ControlErrorKind::Remote || remote_code(e, "busy") || remote_code(e, "still_running")) {
      note = describe_change_failure(e, model_id, std::nullopt, false);
    } else {
      // The revision is the one read before the command, which still holds because the command was
      // refused.
      note = fmt::format("Nothing was changed (part {} is still at revision {}).", model_id,
                         revision_text(earlier_report));
    }
    co_return tool_error(e, true, note);
  }
  co_return protocol::ToolResult::text(state_reply_text(done, model_id, *reply, earlier_report));
}

asio::awaitable<protocol::ToolResult> history_step(control::ControlClient& client, std::string model_id,
                                                   std::string method, std::string done) {
  JsonObject params;
  params.insert("modelId", model_id);
  // The id was copied into params first, so it can be moved here.
  co_return co_await send_and_describe_state(std::move(params), client, std::move(model_id), std::move(method),
                                             std::move(done));
}

}  // namespace lv::mcp::modeling
