#pragma once
// Where an AI client may have Lumovessa write a file. Every tool that writes
// (save_part, export_model, export_drawing, analyze_surfaces' report) runs
// its absolute path through check_write_path before anything is sent:
//
// - the path is normalised (".", ".." and repeated separators) and its
//   symbolic links are followed, so that the file checked is the file written;
// - it must lie in the user's home folder, the temporary folder or a folder
//   the client declared as an MCP root; system folders (/etc, /usr, ...) are
//   refused even then;
// - below the folder it lies in, no hidden component (".config", ".ssh",
//   ".cursor", a dotfile) and not the home folder's Library: that is where
//   programs keep their settings, ours included;
// - an existing file is replaced only when it holds the kind being written
//   (a STEP file by a STEP export, a Lumovessa part by a part save) and the
//   call says overwrite, or it is the model's own file being saved again.
//
// The file system is read (links, existence, the head of an existing file);
// nothing is written.

#include <asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mcp-server/src/control/control_error.hpp"
#include "ai/mcp-server/src/protocol/roots.hpp"

namespace lv::mcp {

enum class FileKind { Step, Stl, ThreeMf, Obj, Dxf, Pdf, Svg, Part, Assembly, Drawing, SurfaceReport };

// "STEP", "STL", ..., "Lumovessa part", "surface analysis report".
std::string_view file_kind_name(FileKind kind) noexcept;

// Whether the file's content is of that kind (its head, and for a few kinds
// its tail, looked at). A file that cannot be read is of no kind.
bool file_holds_kind(const std::filesystem::path& file, FileKind kind);

// The folders writes may go to.
struct WritePlaces {
  std::optional<std::filesystem::path> home;
  std::vector<std::filesystem::path> temporary;
  std::vector<std::filesystem::path> roots;
};

// Home from HOME (or the user database), the temporary folders from TMPDIR,
// /tmp and /var/tmp, and the given roots; each followed through its links.
WritePlaces write_places(const std::vector<std::string>& roots);

struct WriteOptions {
  // The call asked to replace an existing file.
  bool overwrite = false;
  // The model's own file (a part saved again where it was opened or last
  // saved): replaced without `overwrite`.
  std::optional<std::string> own_file{};
  // A drawing export that may write one file per sheet, "{stem}-{n}.{ext}"
  // beside the path: existing ones are checked as well.
  bool numbered_siblings = false;
};

// The normalised path to send, or a bad-request refusal that says what to
// do instead.
std::expected<std::string, control::ControlCallError> check_write_path(std::string_view absolute_path,
                                                                       FileKind kind, const WriteOptions& options,
                                                                       const WritePlaces& places);

// check_write_path with the places of this process and the client's roots;
// when the path lies outside the home and temporary folders and the
// client's roots are still being asked for, waits for them (briefly).
asio::awaitable<std::expected<std::string, control::ControlCallError>> checked_write_path(
    const protocol::ClientRoots* roots, std::string_view absolute_path, FileKind kind, WriteOptions options);

}  // namespace lv::mcp
