/*
 * Ties the argument structs of the part tools to the generic argument layer in lv::mcp::args. Each
 * record is a plain struct, and its RecordDecl specialisation pairs the members with their wire
 * names, descriptions and, for most, a camelCase alias. The operations list goes through an
 * ArgType specialisation instead, which takes the JSON value whole and leaves its checking to the
 * tool. The specialisations sit in the header because C++ needs them declared before the first use
 * that would instantiate the primary template.
 */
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
  // Held as raw JSON rather than a typed list, so a null or a text gets as far as the tool instead
  // of failing while the arguments are read.
  json::JsonValue value;
};

struct ApplyOperationsArgs {
  std::string model_id;
  OperationList operations;
  // Optional, so that a flag left out stays distinct from one sent as false.
  std::optional<bool> dry_run;
  std::optional<std::string> request_id;
};

struct SetParametersArgs {
  std::string model_id;
  ParameterValues values;
  std::optional<bool> dry_run;
  std::optional<std::string> request_id;
};

// Has no dry_run, and model_id may name an assembly or a drawing as well as a part; by its
// description, force concerns parts.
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
  // Copies the value and has no failing path: the signature carries an error type, but no shape is
  // refused here.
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
      &R::name, "name", "Part name."));
};

// One text for the request_id field of three records, so their descriptions cannot drift apart.
inline constexpr std::string_view kRequestIdDoc =
    "Your unique id for this change (see request_id in the instructions).";

template <>
struct RecordDecl<modeling::ApplyOperationsArgs> {
  using R = modeling::ApplyOperationsArgs;
  static constexpr std::string_view name = "ApplyOperationsArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::ApplyOperationsArgs";
  static constexpr std::string_view doc = "Arguments of `apply_operations`.";
  // The tuple is written by hand and nothing derives it from the struct, so a member added to the
  // struct needs its own entry here.
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id",
            "The open part's id.",
            {.aliases = {"modelId"}}),
      field(&R::operations, "operations", "The operations, applied in order.",
            {.aliases = {"ops"}}),
      field(&R::dry_run, "dry_run",
            "Check and regenerate without committing.",
            {.aliases = {"dryRun"}}),
      field(&R::request_id, "request_id", kRequestIdDoc, {.aliases = {"requestId"}}));
};

template <>
struct RecordDecl<modeling::SetParametersArgs> {
  using R = modeling::SetParametersArgs;
  static constexpr std::string_view name = "SetParametersArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::modeling::SetParametersArgs";
  static constexpr std::string_view doc = "Arguments of `set_parameters`.";
  // The example in the description shows both forms a value may take: width is the number 120,
  // hole_d the text "m6 + 0.2", with its quotes escaped for the C++ literal.
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", "The open part's id.", {.aliases = {"modelId"}}),
      field(&R::values, "values",
            "Name to a number (in its unit) or an expression, e.g. {\"width\": 120, \"hole_d\": \"m6 + 0.2\"}."),
      field(&R::dry_run, "dry_run", "Check without committing.",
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
      field(&R::model_id, "model_id", "An open part, assembly or drawing.", {.aliases = {"modelId"}}),
      field(&R::force, "force", "Parts: re-run every step and re-read linked files."),
      field(&R::request_id, "request_id", kRequestIdDoc, {.aliases = {"requestId"}}));
};

}  // namespace lv::mcp::args
