#include "bindings/desktop-plugin/menu_commands.hpp"

#include <fmt/format.h>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/menu/menu_state.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"

namespace lv::desktop_plugin {
namespace {

template <class T>
std::shared_ptr<T> required_state(const App& app, const CommandRequest& request, std::string_view type_name) {
  std::shared_ptr<T> state = app.host ? app.host->state().try_get<T>() : nullptr;
  if (!state) request.reply.reject_text(fmt::format(fmt::runtime(kMissingStateFormat), type_name, request.name));
  return state;
}

std::expected<menu::RecentFile, json::JsonError> read_recent_file(const json::JsonValue& v) {
  static const json::RecordSpec spec{.name = "RecentFile", .members = {{"path"}, {"name"}}, .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(v, spec);
  menu::RecentFile file{r.field<std::string>("path"), r.field<std::string>("name")};
  return r.finish(std::move(file));
}

}  // namespace

void set_recent_files_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = parse_args(request.name, request.args_text);
  if (!object) return request.reply.reject_text(object.error());
  const Args args(request.name, *object);
  auto items = args.array("items");
  if (!items) return request.reply.reject_text(items.error());
  std::vector<menu::RecentFile> files;
  for (const json::JsonValue& item : *items) {
    if (files.size() == menu::kRecentFilesKept) break;
    auto file = read_recent_file(item);
    if (!file)
      return request.reply.reject_text(
          fmt::format("invalid args `items` for command `{}`: {}", request.name, json::to_string(file.error())));
    files.push_back(std::move(*file));
  }
  const auto paths = required_state<PathAccess>(*app, request, "PathAccess");
  if (!paths) return;
  const auto recent = required_state<menu::RecentMenuState>(*app, request, "RecentMenuState");
  if (!recent) return;
  // Once per run, after a start without known-paths.json: the recent files
  // become remembered grants.
  if (paths->seeding_pending()) {
    std::vector<std::string> recent_paths;
    for (const menu::RecentFile& file : files) recent_paths.push_back(file.path);
    paths->seed_from_recent(recent_paths);
  }
  const std::lock_guard lock(recent->mutex);
  if (recent->files == files) return request.reply.resolve("null");
  if (auto built = menu::build_recent_menu(*recent->builder, recent->submenu, files); !built)
    return request.reply.reject_text(fmt::format(fmt::runtime(kOpenRecentUpdateFailedFormat), built.error()));
  recent->files = std::move(files);
  request.reply.resolve("null");
}

}  // namespace lv::desktop_plugin
