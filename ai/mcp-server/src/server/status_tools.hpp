#pragma once
// The tools that find the desktop program, follow long changes, and open,
// list, inspect and close models: lumovessa_status, operation_status,
// open_step_file, list_models, get_model_info and close_model. Each sends
// one control method and turns the reply into the text the AI client
// reads; the texts are built by the pure functions below.

#include <optional>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/model_id_args.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp {

struct OperationStatusArgs {
  std::optional<std::string> operation_id;
  std::optional<std::string> request_id;
  std::optional<double> wait_seconds;
  std::optional<bool> cancel;
};

struct OpenStepFileArgs {
  std::string path;
  std::optional<std::string> request_id;
};

// The longest wait the desktop program holds an operation_status reply.
inline constexpr double kMaxOperationWaitSeconds = 120.0;

// The six tools, in their order of registration.
ToolRegistry status_tools();

// ---- Texts ------------------------------------------------------------

// lumovessa_status: the answer object of a `status` reply, as sorted JSON.
std::string status_answer_text(const json::JsonValue& reply,
                               const std::optional<control::DesktopRestart>& restart = std::nullopt);

// operation_status: the parameters sent, and the answer text.
json::JsonObject operation_status_params(const OperationStatusArgs& args);
std::string operation_status_text(const json::JsonValue& reply, bool cancel);

// open_step_file: the parameters of `open_file` for a resolved path, the
// answer for an opened model, the operation id in a still-running
// message, and the answer for a still-running open.
json::JsonObject open_file_params(std::string path, const std::optional<std::string>& request_id);
std::string opened_text(const json::JsonValue& reply);
std::string open_operation_id(std::string_view message);
std::string still_opening_text(std::string_view message);

// get_model_info: the digest of a `get_model` reply with its `busy`.
std::string model_info_text(const json::JsonValue& reply);

// list_models: the reply text for a `list_models` result.
std::string list_models_text(const json::JsonValue& result);

// close_model: the sentence of a closed model.
std::string closed_text(std::string_view model_id);

}  // namespace lv::mcp

namespace lv::mcp::args {

template <>
struct RecordDecl<OperationStatusArgs> {
  using R = OperationStatusArgs;
  static constexpr std::string_view name = "OperationStatusArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::OperationStatusArgs";
  static constexpr std::string_view doc = "Arguments of `operation_status`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::operation_id, "operation_id",
            "The id from a still_running, busy or still-opening answer, e.g. \"op12\".",
            {.aliases = {"operationId"}}),
      field(&R::request_id, "request_id", "Or the request_id you sent with the change.",
            {.aliases = {"requestId"}}),
      field(&R::wait_seconds, "wait_seconds",
            "Seconds to wait for the outcome, 0 to 120. Default 0.",
            {.aliases = {"waitSeconds"}}),
      field(&R::cancel, "cancel",
            "Stop a running change before it commits."));
};

template <>
struct RecordDecl<OpenStepFileArgs> {
  using R = OpenStepFileArgs;
  static constexpr std::string_view name = "OpenStepFileArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::server::OpenStepFileArgs";
  static constexpr std::string_view doc = "Arguments of `open_step_file`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::path, "path",
            "Absolute path of the file."),
      field(&R::request_id, "request_id",
            "Your id for this open: the same id never opens the file twice.",
            {.aliases = {"requestId"}, .default_json = "null"}));
};

}  // namespace lv::mcp::args
