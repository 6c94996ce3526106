#pragma once
// The native file panels the page asks for: what a panel is shown with and
// the service that shows it. The desktop program registers the service in
// the shell's state registry at start; the panel runs on the main thread
// while the thread that asked waits for the user's answer.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::shell {

// One entry of a panel's file-type menu: a label and extensions without the
// dot ("STEP", {"step", "stp"}).
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};

enum class FileDialogKind { Save, Open };

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::Open;
  std::optional<std::string> title;           // the panel's own title when absent
  std::optional<std::filesystem::path> folder;  // the starting folder
  std::optional<std::string> file_name;       // the proposed name (save panels)
  std::vector<DialogFilter> filters;          // no type menu when empty
  friend bool operator==(const FileDialogRequest&, const FileDialogRequest&) = default;
};

// Where a save panel starts for a proposed path, split by its text alone:
// the folder is the path without its last component when that component is
// a name, "." or ".." and something remains; the file name is the last
// component when it is a name (not the root, "." or "..") in valid UTF-8.
// Trailing separators do not count: "/a/b/" proposes "b" in "/a".
struct SplitDefaultPath {
  std::optional<std::filesystem::path> folder;
  std::optional<std::string> file_name;
  friend bool operator==(const SplitDefaultPath&, const SplitDefaultPath&) = default;
};
SplitDefaultPath split_default_path(std::string_view path);

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Shows the panel modal to the window "main" and waits for the user: the
  // chosen location as a URL ("file:///…"), or nothing when the panel was
  // dismissed. May throw when the panel cannot be shown.
  virtual std::optional<std::string> show(const FileDialogRequest& request) = 0;
};

}  // namespace lv::shell
