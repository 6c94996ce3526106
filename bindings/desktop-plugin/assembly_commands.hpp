#pragma once
// The assembly commands: create an assembly, read its document and report,
// solve it again (optionally dragging a component) and list the mates that
// fit two references. The work is core/document's; these read the
// arguments and write the replies.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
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

std::expected<NewAssemblyArgs, std::string> read_new_assembly_args(const Args& args);
std::expected<SolveAssemblyArgs, std::string> read_solve_assembly_args(const Args& args);
std::expected<MateOptionsArgs, std::string> read_mate_options_args(const Args& args);

void get_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request);
void new_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request);
void solve_assembly_command(const std::shared_ptr<App>& app, CommandRequest& request);
void mate_options_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
