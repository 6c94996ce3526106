/*
 * Cleans a path argument in fixed steps: trim, strip quotes, expand a leading tilde, then require
 * a leading slash. Failures come back as BadRequest errors built by one helper.
 */
#include "ai/mcp-server/src/server/path_argument.hpp"

#include <fmt/format.h>

#include "core/app_paths/app_paths.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mcp {

namespace {
control::ControlCallError refuse(std::string text) {
  return control::ControlCallError::with(control::ControlErrorKind::BadRequest, std::move(text));
}
}  // namespace

std::expected<std::string, control::ControlCallError> resolve_file_argument(std::string_view argument) {
  // Trimming comes first so that outer blanks cannot hide the quotes. Blanks inside the quotes
  // stay.
  std::string_view path = core::trim_unicode_white_space(argument);
  while (!path.empty() && path.front() == '"') path.remove_prefix(1);
  while (!path.empty() && path.back() == '"') path.remove_suffix(1);
  if (path.empty()) return std::unexpected(refuse("path is empty"));
  std::string resolved(path);
  if (path == "~" || path.starts_with("~/") || path.starts_with("~\\")) {
    const auto home = app_paths::home_folder();
    if (!home) return std::unexpected(refuse("cannot expand ~: no home directory"));
    std::string base = home->string();
    // The size test covers a bare "~", where substr(2) would throw.
    const std::string_view rest = path.size() > 2 ? path.substr(2) : std::string_view();
    // A rest that is itself absolute replaces the home folder: "~//tmp/a" becomes "/tmp/a".
    if (rest.starts_with('/')) {
      resolved = std::string(rest);
    } else if (rest.empty()) {
      resolved = base;
    } else {
      if (!base.ends_with('/')) base += '/';
      resolved = base + std::string(rest);
    }
  }
  // This also catches forms left unexpanded, such as "~bob/x", and a home folder that is not
  // absolute.
  if (!resolved.starts_with('/')) {
    return std::unexpected(refuse(fmt::format(
        "path must be absolute (got \"{}\"). Ask the user for the full path of the file.", argument)));
  }
  return resolved;
}

}  // namespace lv::mcp
