#pragma once
// pick_open_file and pick_save_file: the native open and save panels for
// the page, which has no file access of its own. The chosen path is granted
// (and, from the open panel or on request, remembered) before the reply, so
// the file commands that follow accept it.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bindings/desktop-plugin/args.hpp"
#include "bindings/desktop-plugin/command.hpp"
#include "bindings/desktop-plugin/shell/file_dialogs.hpp"

namespace lv::desktop_plugin {

struct PickSaveFileArgs {
  std::optional<std::string> title;
  std::optional<std::string> default_path;
  std::vector<shell::DialogFilter> filters;
  std::optional<std::string> extension;
  bool remember = false;
};
struct PickOpenFileArgs {
  std::optional<std::string> title;
  std::vector<shell::DialogFilter> filters;
};

// A filter list: an array of {name, extensions} objects (other members
// ignored) or [name, extensions] pairs; absent or null is no filter.
std::expected<std::vector<shell::DialogFilter>, std::string> read_dialog_filters(const Args& args,
                                                                                 std::string_view key);
std::expected<PickSaveFileArgs, std::string> read_pick_save_file_args(const Args& args);
std::expected<PickOpenFileArgs, std::string> read_pick_open_file_args(const Args& args);

// The panel requests the two commands show.
shell::FileDialogRequest save_dialog_request(const PickSaveFileArgs& args);
shell::FileDialogRequest open_dialog_request(const PickOpenFileArgs& args);

// The path of the panel's answer (a file URL); `bad_request` "not a file
// path: URL is not a valid path" for any other location.
std::expected<std::string, document::CommandError> dialog_answer_path(std::string_view answer);

void pick_save_file_command(const std::shared_ptr<App>& app, CommandRequest& request);
void pick_open_file_command(const std::shared_ptr<App>& app, CommandRequest& request);

}  // namespace lv::desktop_plugin
