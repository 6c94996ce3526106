#pragma once
// The part-modelling tools of the full profile: new_part, get_part,
// apply_operations, set_parameters, undo, redo, rebuild_part, save_part,
// export_model and mass_properties, with their argument records, their
// descriptions and the texts they answer with.

#include <optional>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/modeling/operations.hpp"
#include "ai/mcp-server/src/modeling/parameter_values.hpp"
#include "ai/mcp-server/src/profile/profile.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::modeling {

struct NewPartArgs {
  std::optional<std::string> name;
};

// The `operations` argument as sent: any JSON value; its forms and faults
// are the tool's own checks (check_operations).
struct OperationList {
  json::JsonValue value;
};

struct ApplyOperationsArgs {
  std::string model_id;
  OperationList operations;
  std::optional<bool> dry_run;
  std::optional<std::string> request_id;
};

struct SetParametersArgs {
  std::string model_id;
  ParameterValues values;
  std::optional<bool> dry_run;
  std::optional<std::string> request_id;
};

struct RebuildArgs {
  std::string model_id;
  std::optional<bool> force;
  std::optional<std::string> request_id;
};

// The ten tools, in their order of registration.
ToolRegistry part_tools();

// new_part: the params sent for a name argument, and the answer text.
json::JsonObject new_part_params(const std::optional<std::string>& name);
std::string new_part_text(const json::JsonValue& reply, ToolProfile profile);

// get_part: the answer text for a model id and a `get_document` reply.
std::string get_part_text(std::string_view model_id, const json::JsonValue& reply);

}  // namespace lv::mcp::modeling

namespace lv::mcp::args {

template <>
struct ArgType<modeling::OperationList> {
  static json::JsonValue schema(SchemaBuilder&) { return modeling::operations_schema(); }
  static std::expected<modeling::OperationList, json::JsonError> read(const json::JsonValue& v) {
    return modeling::OperationList{v};
  }
};

template <>
struct RecordDecl<modeling::NewPartArgs> {
  using R = modeling::NewPartArgs;
  static constexpr std::string_view name = "NewPartArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::NewPartArgs";
  static constexpr std::string_view doc = "Arguments of `new_part`.";
  static constexpr auto fields = std::make_tuple(field(
      &R::name, "name", "Display name of the part, e.g. \"Motor bracket\". Optional; the app picks a default."));
};

inline constexpr std::string_view kRequestIdDoc =
    "Optional client-chosen id (e.g. a UUID) that makes the call idempotent: if Lumovessa\n"
    "already received a request with this id, it is not applied again; you get the first\n"
    "call's result, or `still_running` with its operation id. Reuse it when retrying after a\n"
    "time-out.";

template <>
struct RecordDecl<modeling::ApplyOperationsArgs> {
  using R = modeling::ApplyOperationsArgs;
  static constexpr std::string_view name = "ApplyOperationsArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::ApplyOperationsArgs";
  static constexpr std::string_view doc = "Arguments of `apply_operations`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id",
            "Id of an open part (kind \"part\"), as returned by new_part, open_step_file or\n"
            "list_models. Never guess it.",
            {.aliases = {"modelId"}}),
      field(&R::operations, "operations", "The batch of operations, applied in order as one transaction.",
            {.aliases = {"ops"}}),
      field(&R::dry_run, "dry_run",
            "true = validate and regenerate without committing anything (preview a risky change).\n"
            "Default false.",
            {.aliases = {"dryRun"}}),
      field(&R::request_id, "request_id", kRequestIdDoc, {.aliases = {"requestId"}}));
};

template <>
struct RecordDecl<modeling::SetParametersArgs> {
  using R = modeling::SetParametersArgs;
  static constexpr std::string_view name = "SetParametersArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::SetParametersArgs";
  static constexpr std::string_view doc = "Arguments of `set_parameters`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "Id of an open part (kind \"part\"). Never guess it.", {.aliases = {"modelId"}}),
      field(&R::values, "values",
            "Parameter name → new value: a number in the parameter's unit (mm, deg or unitless) or an\n"
            "expression string over other parameters, e.g. {\"width\": 120, \"hole_d\": \"m6_clear + 0.2\"}.\n"
            "Parameters that do not exist yet are created (unit mm)."),
      field(&R::dry_run, "dry_run", "true = check the new values regenerate without committing. Default false.",
            {.aliases = {"dryRun"}}),
      field(&R::request_id, "request_id", kRequestIdDoc, {.aliases = {"requestId"}}));
};

template <>
struct RecordDecl<modeling::RebuildArgs> {
  using R = modeling::RebuildArgs;
  static constexpr std::string_view name = "RebuildArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::RebuildArgs";
  static constexpr std::string_view doc = "Arguments of `rebuild_part`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "Id of an open part, assembly or drawing. Never guess it.",
            {.aliases = {"modelId"}}),
      field(&R::force, "force", "Parts: skip every cached step and re-read linked files (slower). Default false."),
      field(&R::request_id, "request_id",
            "Optional client-chosen id (e.g. a UUID) that makes the call idempotent: if Lumovessa\n"
            "already received a request with this id, it is not run again; you get the first call's\n"
            "result, or `still_running` with its operation id (wait for it or cancel it with\n"
            "operation_status). Reuse it when retrying after a time-out.",
            {.aliases = {"requestId"}}));
};

}  // namespace lv::mcp::args
