#pragma once
// File paths that AI clients pass to tools, in untidy forms (stray white
// space, double quotes around them, a leading ~), turned into absolute
// paths or refused with a message that says what to do. Nothing beyond the
// home folder is looked up: existence and rights are the desktop program's
// business.

#include <expected>
#include <string>
#include <string_view>

#include "ai/mcp-server/src/control/control_error.hpp"

namespace lv::mcp {

// Trims Unicode white space, then every double quote at either end; "~",
// "~/…" and "~\…" start at the home folder. Refusals (BadRequest): "path is
// empty", "cannot expand ~: no home directory", "path must be absolute (got
// \"{argument as sent}\"). Ask the user for the full path of the file."
std::expected<std::string, control::ControlCallError> resolve_file_argument(std::string_view argument);

}  // namespace lv::mcp
