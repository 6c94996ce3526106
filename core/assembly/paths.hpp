#pragma once
// Path rules of component sources: how paths are shown in messages and keys,
// when two paths name the same source, the extension of a path's last name,
// and the prefix test that makes saved paths relative. All of them work on
// the text of the path alone: nothing is looked up on disk.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::assembly {

// The path as text, bytes that are not UTF-8 replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The components of a path: "/" for the root, then the names; repeated
// separators, a trailing separator and "." components do not count, ".."
// and letter case do.
std::vector<std::string_view> path_components(std::string_view path);

// Whether two paths name the same source by the component rule above.
bool same_source_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The components joined by "/" (the root kept as a leading "/"): equal for
// exactly the paths that same_source_path takes as one.
std::string source_path_key(const std::filesystem::path& path);

// The extension of the path's last name: the text after its last ".",
// nothing when the name has no "." or only a leading one, and nothing for a
// path without a last name (the root) or whose last name is "..".
std::optional<std::string_view> last_name_extension(std::string_view path);

// The rest of `path` after `base` when `base`'s components lead `path`'s
// ("parts/a.lvcad" of "/p/parts/a.lvcad" after "/p"), joined by "/"; else
// nothing.
std::optional<std::string> path_after_prefix(std::string_view path, std::string_view base);

}  // namespace lv::assembly
