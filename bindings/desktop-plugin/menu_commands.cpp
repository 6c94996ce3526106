/*
 * Answers the two page commands that change the native menu. Both read their arguments completely
 * before touching any state, and reply `null` on success. The recent list passes through the path
 * grants and then, under the menu state's mutex, into a rebuilt submenu. The accelerators are
 * applied one item at a time to the handles kept with the app menu, and refusals are gathered into
 * a single error.
 */
#include "bindings/desktop-plugin/menu_commands.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/menu/accelerator.hpp"
#include "bindings/desktop-plugin/menu/accelerator_chord.hpp"
#include "bindings/desktop-plugin/menu/menu_state.hpp"
#include "bindings/desktop-plugin/path_access.hpp"
#include "bindings/desktop-plugin/request_args.hpp"
#include "bindings/desktop-plugin/shell_state.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/record.hpp"

namespace lv::desktop_plugin {
namespace {

// The fields are the argument, the command and the reason, in that order; the backticks are part
// of the text.
constexpr std::string_view kInvalidArgFormat = "invalid args `{}` for command `{}`: {}";

// Members other than path and name are skipped, so an item may carry more. The braces below fix
// the order of the two reads, and a problem with either comes out of finish.
std::expected<menu::RecentFile, json::JsonError> read_recent_file(const json::JsonValue& v) {
  static const json::RecordSpec spec{.name = "RecentFile", .members = {{"path"}, {"name"}}, .unknown = json::UnknownMembers::Skip};
  json::RecordReader r(v, spec);
  menu::RecentFile file{r.field<std::string>("path"), r.field<std::string>("name")};
  return r.finish(std::move(file));
}

// `accelerators`: an object of texts or nulls.
std::expected<std::vector<std::pair<std::string, std::optional<std::string>>>, std::string> read_accelerators(
    const CommandRequest& request, const json::JsonObject& object) {
  const auto invalid = [&](std::string_view reason) {
    return std::unexpected(fmt::format(fmt::runtime(kInvalidArgFormat), "accelerators", request.name, reason));
  };
  auto value = Args(request.name, object).value("accelerators");
  if (!value) return std::unexpected(value.error());
  const json::JsonObject* members = value->as_object();
  if (members == nullptr) return invalid(json::invalid_type(json::describe_value(*value), "a map"));
  std::vector<std::pair<std::string, std::optional<std::string>>> out;
  // A null is kept as an entry without text, which later removes the shortcut, whereas an id that
  // is missing leaves its item alone. One value of another type rejects the whole call before any
  // shortcut has changed.
  for (const auto& [id, text] : *members) {
    if (text.is_null()) {
      out.emplace_back(id, std::nullopt);
    } else if (const std::string* s = text.as_string()) {
      out.emplace_back(id, *s);
    } else {
      return invalid(json::invalid_type(json::describe_value(text), "a string"));
    }
  }
  return out;
}

}  // namespace

void set_recent_files_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto items = read_or_reject(request, Args(request.name, *object).array("items"));
  if (!items) return;
  std::vector<menu::RecentFile> files;
  for (const json::JsonValue& item : *items) {
    // Tested before the item is read, so a malformed item beyond the limit does not reject the
    // call.
    if (files.size() == menu::kRecentFilesKept) break;
    auto file = read_recent_file(item);
    if (!file)
      return request.reply.reject_text(
          fmt::format(fmt::runtime(kInvalidArgFormat), "items", request.name, json::to_string(file.error())));
    files.push_back(std::move(*file));
  }
  const auto paths = require_shell_state<PathAccess>(*app, request, "PathAccess");
  if (!paths) return;
  // Both states are fetched before the seeding below, so a missing menu state ends the command
  // before any grant is made.
  const auto recent = require_shell_state<menu::RecentMenuState>(*app, request, "RecentMenuState");
  if (!recent) return;
  // Once per run, after a start without known-paths.json: the recent files
  // become remembered grants.
  if (paths->seeding_pending()) {
    std::vector<std::string> recent_paths;
    for (const menu::RecentFile& file : files) recent_paths.push_back(file.path);
    paths->seed_from_recent(recent_paths);
  }
  // Held over the comparison, the rebuild and the store, so two calls cannot mix their entries in
  // the submenu.
  const std::lock_guard lock(recent->mutex);
  // Compares element by element: the same files in another order count as a change.
  if (recent->files == files) return request.reply.resolve("null");
  if (auto built = menu::build_recent_menu(*recent->builder, recent->submenu, files); !built)
    return request.reply.reject_text(fmt::format(fmt::runtime(kOpenRecentUpdateFailedFormat), built.error()));
  // Stored last: after a failed rebuild the new list still differs from the stored one, so sending
  // it again tries again.
  recent->files = std::move(files);
  request.reply.resolve("null");
}

void set_menu_accelerators_command(const std::shared_ptr<App>& app, CommandRequest& request) {
  auto object = take_args(request);
  if (!object) return;
  auto accelerators = read_or_reject(request, read_accelerators(request, *object));
  if (!accelerators) return;
  // Having no host or no menu is not an error, and the reply is then `null`; bad arguments have
  // already been rejected by this point.
  const auto native = app->host ? app->host->state().try_get<menu::AppMenu>() : nullptr;
  if (!native || accelerators->empty()) return request.reply.resolve("null");
  std::string failures;
  // The loop follows the menu's own items, so an id from the page that matches none of them is
  // ignored without an error.
  for (const auto& [id, handle] : native->menu.custom_items) {
    if (!menu::is_forwarded_menu_id(id) || id == "quit") continue;
    const auto entry = std::find_if(accelerators->begin(), accelerators->end(), [&](const auto& e) { return e.first == id; });
    if (entry == accelerators->end()) continue;
    // A text that is not allowed, or that does not parse, removes the shortcut.
    std::optional<menu::Chord> chord;
    if (entry->second && menu::is_allowed_accelerator(*entry->second)) {
      if (auto parsed = menu::parse_accelerator(*entry->second)) chord = std::move(*parsed);
    }
    // Page commands arrive on the main thread, where the builder acts.
    if (auto set = native->builder->set_accelerator(handle, chord); !set) {
      if (!failures.empty()) failures += "; ";
      failures += fmt::format("{}: {}", id, set.error());
    }
  }
  // The shortcuts that were accepted stay in place even though the command is rejected.
  if (!failures.empty()) return request.reply.reject_text(fmt::format(fmt::runtime(kAcceleratorsFailedFormat), failures));
  request.reply.resolve("null");
}

}  // namespace lv::desktop_plugin
