#pragma once
// One checked change of a part, shared by apply_operations and
// set_parameters: read the part's revision and report, send the batch as
// one strict `apply_operations` transaction (a dry run commits nothing) and
// word the answer: the new revision or the dry-run verdict, features in
// error, ids the desktop program assigned, the summary with what changed,
// the next step. A failure ends with the sentence that says whether the
// part changed.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/control/control_client.hpp"
#include "ai/mcp-server/src/protocol/types.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

// A parameter name: an ASCII letter or "_", then ASCII letters, digits or
// "_"; tested untrimmed.
bool valid_parameter_name(std::string_view name) noexcept;

// Whether an `add_feature` operation of the batch has a feature without an
// `id` member (the desktop program then picks one).
bool adds_feature_without_id(const json::JsonArray& operations) noexcept;

// The `apply_operations` params: modelId, ops, strict true, dryRun only
// when true, requestId only when given.
json::JsonObject part_change_params(std::string_view model_id, json::JsonArray operations, bool dry_run,
                                    const std::optional<std::string>& request_id);

struct PartChange {
  std::string model_id;
  // "Applied 8 operation(s)", "Set width = 120": begins a sentence.
  std::string heading;
  bool dry_run = false;
  bool missing_ids = false;
  // The report read before the change, and its revision when it has one.
  const json::JsonValue* earlier_report = nullptr;
  std::optional<std::uint64_t> earlier_revision{};
  // The document read before the change (null when it was not read), and
  // the parameters the batch sets.
  const json::JsonValue* earlier_document = nullptr;
  std::vector<std::string> parameters_set{};
};

// The text of a successful change from the desktop program's answer.
std::string part_change_text(const PartChange& change, const json::JsonValue& answer);

// The whole step; the calling tool returns its result unchanged.
asio::awaitable<protocol::ToolResult> submit_part_change(control::ControlClient& client, std::string model_id,
                                                         json::JsonArray operations, bool dry_run,
                                                         std::optional<std::string> request_id, std::string heading);

}  // namespace lv::mcp::modeling
