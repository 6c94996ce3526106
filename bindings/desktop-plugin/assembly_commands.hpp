#pragma once
// The assembly commands: create an assembly, read its document and report,
// edit it in a transaction, solve it again (optionally dragging a
// component), list the mates that fit two references, find interfering
// components and build the bill of materials. The work is core/document's; these read the
// arguments and write the replies.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "core/assembly/bom_row.hpp"
#include "core/assembly/mate_ref.hpp"
#include "core/assembly/regen/regen_assembly.hpp"
#include "kernel/json/value.hpp"

namespace lv::desktop_plugin {

struct NewAssemblyArgs {
  std::optional<std::string> name;
  std::optional<json::JsonValue> document;
};
struct SolveAssemblyArgs {
  std::string model_id;
  std::optional<assembly::DragSpec> drag;
};
struct MateOptionsArgs {
  std::string model_id;
  assembly::MateRef a;
  assembly::MateRef b;
};

struct AssemblyOpsArgs {
  std::string model_id;
  std::vector<json::JsonValue> ops;
  bool dry_run = false;
  bool strict = true;
};
struct CheckInterferenceArgs {
  std::string model_id;
  std::optional<std::vector<std::string>> components;  // none: every component
};
struct AssemblyBomArgs {
  std::string model_id;
  std::optional<double> density;
  assembly::BomStructure structure = assembly::BomStructure::Top;
};

std::expected<NewAssemblyArgs, std::string> read_new_assembly_args(const Args& args);
std::expected<SolveAssemblyArgs, std::string> read_solve_assembly_args(const Args& args);
std::expected<MateOptionsArgs, std::string> read_mate_options_args(const Args& args);
std::expected<AssemblyOpsArgs, std::string> read_assembly_ops_args(const Args& args);
std::expected<CheckInterferenceArgs, std::string> read_check_interference_args(const Args& args);
std::expected<AssemblyBomArgs, std::string> read_assembly_bom_args(const Args& args);

void get_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request);
void new_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request);
void solve_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request);
void mate_options_command(const std::shared_ptr<App>& app, CommandRequest& request);
void apply_assembly_operations_command(const std::shared_ptr<App>& app, CommandRequest& request);
void check_interference_command(const std::shared_ptr<App>& app, CommandRequest& request);
void assembly_bom_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
