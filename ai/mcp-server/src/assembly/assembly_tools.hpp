/*
 * Defines the argument records of the assembly tools and describes them to the argument layer, so
 * that one declaration serves both the published schema and the reading of a call. The records
 * come first, then the functions that turn them into params and replies into text, and last the
 * specialisations in lv::mcp::args, which need the complete record types. Rules that a C++ type
 * cannot express, such as a positive density or a non-blank component, are not checked by the
 * records but by the params and refusal functions.
 */
#pragma once
// The assembly tools of the full profile: new_assembly, get_assembly,
// apply_assembly_operations, assembly_bom, solve_assembly, mate_options and
// check_interference, with their argument records and answer texts.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/assembly/assembly_operations.hpp"
#include "ai/mcp-server/src/modeling/part_tools.hpp"
#include "ai/mcp-server/src/server/arg_record.hpp"
#include "ai/mcp-server/src/server/tool_registry.hpp"
#include "kernel/json/value.hpp"

namespace lv::mcp::assembly {

// The name may be missing altogether; the display check in new_assembly then does not run.
struct NewAssemblyArgs {
  std::optional<std::string> name;
};

// The `operations` argument as sent; its forms and faults are the tool's
// own checks (check_assembly_operations).
struct AssemblyOperationList {
  json::JsonValue value;
};

// A missing dry_run means false, so a batch is committed unless the client asks otherwise.
struct ApplyAssemblyArgs {
  std::string model_id;
  AssemblyOperationList operations;
  std::optional<bool> dry_run;
  std::optional<std::string> request_id;
};

// The order matters: bom_params uses the enumerator's number as the index into
// EnumDecl<BomStructureArg>::values below. A new form has to be added at the same place in both.
enum class BomStructureArg { Top, Indented, Flat };

// Both options are left out of the params when absent, which leaves the default to the receiver.
// The record itself accepts any double as density; bom_params does the range check.
struct BomArgs {
  std::string model_id;
  std::optional<double> density_g_cm3;
  std::optional<BomStructureArg> structure;
};

// The two points together describe a displacement: grab [0, 0, 0] with target [10, 0, 0] asks to
// move the component 10 mm along X, as far as its mates allow. The initialisers make both points
// zero until they are read.
struct DragArg {
  std::string component;
  std::array<double, 3> grab{};
  std::array<double, 3> target{};
};

// The presence of drag matters twice: solve_params adds the drag member for it, and the handler
// passes it on to solve_text to choose the heading.
struct SolveAssemblyArgs {
  std::string model_id;
  std::optional<DragArg> drag;
};

// Both references stay raw JSON, so selectors reach the control call just as the client wrote
// them. The handler moves them out of the record, after which they must not be read again.
struct MateOptionsArgs {
  std::string model_id;
  json::JsonValue a;
  json::JsonValue b;
};

struct InterferenceArgs {
  std::string model_id;
  // Empty optional and empty list are different requests: the first sends no components member,
  // the second sends an empty array.
  std::optional<std::vector<std::string>> components;
};

// The seven tools, in their order of registration.
ToolRegistry assembly_tools();

// The params of new_assembly: the trimmed name, or nothing when blank.
json::JsonObject new_assembly_params(const std::optional<std::string>& name);
// Falls back to "?" as the id when the reply has no modelId.
std::string new_assembly_text(const json::JsonValue& reply);
// Takes the id from the caller, since the answer repeats the id that was asked for.
std::string get_assembly_text(std::string_view model_id, const json::JsonValue& reply);

// assembly_bom: the density check and the params; the answer text.
std::expected<json::JsonObject, std::string> bom_params(const BomArgs& args);
std::string bom_text(const json::JsonValue& reply);

// solve_assembly: the drag check and the params; the answer text.
std::expected<json::JsonObject, std::string> solve_params(const SolveAssemblyArgs& args);
// The flag changes only the heading; the summary below it is built the same way for a drag and a
// plain solve.
std::string solve_text(const json::JsonValue& reply, bool dragged);

// mate_options: the reference check; the answer text.
std::optional<std::string> mate_reference_refusal(const MateOptionsArgs& args);
std::string mate_options_text(const json::JsonValue& reply);

// check_interference: the params; the answer text.
json::JsonObject interference_params(const InterferenceArgs& args);
// The heading depends on the number of pairs; the full rounded reply follows in both cases.
std::string interference_text(const json::JsonValue& reply);

}  // namespace lv::mcp::assembly

namespace lv::mcp::args {

// Gives the operations argument its own schema while leaving its content unread at this stage.
template <>
struct ArgType<assembly::AssemblyOperationList> {
  static json::JsonValue schema(SchemaBuilder&) { return assembly::asm_operations_schema(); }
  // Succeeds for whatever value it is given. A string or a malformed operation is therefore
  // refused later by check_assembly_operations, where the error can be closed with the sentence on
  // the assembly's state.
  static std::expected<assembly::AssemblyOperationList, json::JsonError> read(const json::JsonValue& v) {
    return assembly::AssemblyOperationList{v};
  }
};

// Each field entry ties a member pointer to its JSON name and its description, so renaming the C++
// member alone does not change what clients send.
template <>
struct RecordDecl<assembly::NewAssemblyArgs> {
  using R = assembly::NewAssemblyArgs;
  static constexpr std::string_view name = "NewAssemblyArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::assembly::NewAssemblyArgs";
  static constexpr std::string_view doc = "Arguments of `new_assembly`.";
  static constexpr auto fields = std::make_tuple(field(&R::name, "name", "Assembly name."));
};

template <>
struct RecordDecl<assembly::ApplyAssemblyArgs> {
  using R = assembly::ApplyAssemblyArgs;
  static constexpr std::string_view name = "ApplyAssemblyArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::assembly::ApplyAssemblyArgs";
  static constexpr std::string_view doc = "Arguments of `apply_assembly_operations`.";
  // The snake_case names are the published ones; the aliases also admit the camelCase spellings
  // and the short form ops, which match the names used in the control params.
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id",
            "The open assembly's id.",
            {.aliases = {"modelId"}}),
      field(&R::operations, "operations", "The operations, applied in order.",
            {.aliases = {"ops"}}),
      field(&R::dry_run, "dry_run", "Check and solve without committing.",
            {.aliases = {"dryRun"}}),
      field(&R::request_id, "request_id", kRequestIdDoc,
            {.aliases = {"requestId"}}));
};

template <>
struct EnumDecl<assembly::BomStructureArg> {
  static constexpr std::string_view name = "BomStructureArg";
  // Listed in the order of the enumerators, because the position is the link between the two;
  // swapping two words would send the wrong structure without any error.
  static constexpr EnumValue values[] = {
      {"top"},
      {"indented"},
      {"flat"},
  };
};

// Shared by the four records below that take a model_id, so their descriptions cannot drift apart.
inline constexpr std::string_view kAssemblyIdDoc = "The open assembly's id.";

template <>
struct RecordDecl<assembly::BomArgs> {
  using R = assembly::BomArgs;
  static constexpr std::string_view name = "BomArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::assembly::BomArgs";
  static constexpr std::string_view doc = "Arguments of `assembly_bom`.";
  // The description gives the unit because the number is passed on unconverted: 7.85 is sent as
  // density 7.85. The alias density equals the name of the member in the control params.
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", kAssemblyIdDoc, {.aliases = {"modelId"}}),
      field(&R::density_g_cm3, "density_g_cm3",
            "A density in g/cm³ for the masses.",
            {.aliases = {"densityGCm3", "density"}}),
      field(&R::structure, "structure", "Default top; indented lists sub-assembly contents under their row."));
};

// Describes the nested record that SolveAssemblyArgs holds in its drag field. The points are world
// coordinates, unlike those of a mate reference, which are in the part's own.
template <>
struct RecordDecl<assembly::DragArg> {
  using R = assembly::DragArg;
  static constexpr std::string_view name = "DragArg";
  static constexpr std::string_view type_path = "lumovessa_mcp::assembly::DragArg";
  static constexpr std::string_view doc = "A drag of one component (what the user does with the mouse).";
  static constexpr auto fields = std::make_tuple(
      field(&R::component, "component", "Component id."),
      field(&R::grab, "grab", "The world point grabbed on it [x, y, z], mm."),
      field(&R::target, "target", "Where that point goes [x, y, z], mm."));
};

template <>
struct RecordDecl<assembly::SolveAssemblyArgs> {
  using R = assembly::SolveAssemblyArgs;
  static constexpr std::string_view name = "SolveAssemblyArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::assembly::SolveAssemblyArgs";
  static constexpr std::string_view doc = "Arguments of `solve_assembly`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", kAssemblyIdDoc, {.aliases = {"modelId"}}),
      field(&R::drag, "drag",
            "Drag a component. Omit to only solve."));
};

template <>
struct RecordDecl<assembly::MateOptionsArgs> {
  using R = assembly::MateOptionsArgs;
  static constexpr std::string_view name = "MateOptionsArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::assembly::MateOptionsArgs";
  static constexpr std::string_view doc = "Arguments of `mate_options`.";
  // The members are bare JSON values, whose C++ type says nothing about their form, so the entries
  // name object explicitly. The component inside is still checked by mate_reference_refusal.
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", kAssemblyIdDoc, {.aliases = {"modelId"}}),
      field(&R::a, "a",
            "A mate reference {component, body?, and one of face, edge, vertex, point, axis, plane}.",
            {.types = {"object"}}),
      field(&R::b, "b", "The second reference.", {.types = {"object"}}));
};

template <>
struct RecordDecl<assembly::InterferenceArgs> {
  using R = assembly::InterferenceArgs;
  static constexpr std::string_view name = "InterferenceArgs";
  static constexpr std::string_view type_path = "lumovessa_mcp::assembly::InterferenceArgs";
  static constexpr std::string_view doc = "Arguments of `check_interference`.";
  static constexpr auto fields = std::make_tuple(
      field(&R::model_id, "model_id", kAssemblyIdDoc, {.aliases = {"modelId"}}),
      field(&R::components, "components",
            "Only pairs with these components. Default: all pairs."));
};

}  // namespace lv::mcp::args
