/*
 * Answers a mesh path with two JSON name lists, found by a chain of lookups inside one job:
 * kernel, shown body, then element names. Each lookup has its own error and writing starts only
 * after the last has succeeded, so a reply is never a partial list.
 */
#include "bindings/desktop-plugin/element_name_commands.hpp"

#include <utility>

#include <fmt/format.h>

#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/shell/kmesh.hpp"
#include "core/document/part_edit.hpp"
#include "core/part/regen/element_naming.hpp"
#include "kernel/json/writer.hpp"

namespace lv::desktop_plugin {

using document::CommandError;

namespace {

std::expected<std::string, std::string> read_mesh_path(const Args& args) { return args.text("meshPath"); }

}  // namespace

void element_names_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto mesh_path = read_request_args<std::string>(request, read_mesh_path);
  if (!mesh_path) return;
  std::shared_ptr<document::LumovessaState> state = app->state;
  answer_job(app, request, [state, path = std::move(*mesh_path)]() -> std::expected<std::string, CommandError> {
    // The reference goes through the state that the closure keeps alive, so it holds for the whole
    // job.
    const interface::Kernel& kernel = *state->kernel;
    // This has to precede the call to modeler below, which is made only on a kernel that offers
    // one.
    if (!kernel.offers_modeler()) return std::unexpected(document::no_modeler_error(kernel));
    const auto body = shell::kmesh_part_body(*state, path);
    if (!body) return std::unexpected(document::not_found(fmt::format("no part body is shown at '{}'", path)));
    auto names = kernel.modeler().element_names(*body);
    if (!names) return std::unexpected(document::command_error_from_kernel(std::move(names.error())));
    // Edge names are derived from the same result as the face names, so both lists describe the
    // same body.
    const std::vector<std::string> edges = part::edge_names(*names);
    std::string out;
    json::JsonWriter w(out);
    w.begin_object();
    w.key("faces").begin_array();
    // An unnamed face is written as an empty string, not skipped, because position is the id.
    // Names A, none, B must give three entries; dropping the middle one would move B from index 2
    // to index 1.
    for (const adapter::NamedFace& face : names->faces) w.string(face.name.value_or(std::string()));
    w.end_array();
    w.key("edges").begin_array();
    for (const std::string& edge : edges) w.string(edge);
    w.end_array();
    w.end_object();
    return out;
  });
}

}  // namespace lv::desktop_plugin
