/*
 * Splits a proposed save path into a starting folder and a file name by its text alone, without
 * touching the disk.
 */
#include "bindings/desktop-plugin/shell/file_dialogs.hpp"

#include "core/part/part_file.hpp"

namespace lv::shell {

SplitDefaultPath split_default_path(std::string_view path) {
  SplitDefaultPath out;
  // Trailing separators belong to no component ("/a/b/" is "/a/b").
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::string_view trimmed = path.substr(0, end);
  if (trimmed.empty() || trimmed == "/") return out;
  // "b" has no slash, so it gives a name and no folder; "/a/b" gives "/a" and "b".
  const std::size_t slash = trimmed.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  std::string_view rest = slash == std::string_view::npos ? std::string_view() : trimmed.substr(0, slash);
  // With the only slash at index 0, "/a" would leave an empty folder, so the slash itself is kept.
  if (slash == 0) rest = trimmed.substr(0, 1);  // the root
  while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
  if (!rest.empty()) out.folder = std::filesystem::path(std::string(rest));
  if (last != "." && last != ".." && part::is_valid_utf8(last)) out.file_name = std::string(last);
  return out;
}

}  // namespace lv::shell
