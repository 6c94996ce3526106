/*
 * Decides whether a file may be written at a path, giving back the resolved path or a refusal
 * worded for the AI client. The coroutine at the end collects the permitted folders, runs the
 * synchronous check and, if that refuses while the client's roots are pending, runs it once more
 * after a wait. The check resolves the path, picks the innermost permitted folder around it,
 * applies the rules on system, hidden and settings places, and last compares an existing file's
 * bytes with the kind to be written. Nothing is cached between calls, so folders and files are
 * looked at afresh.
 */
#include "ai/mcp-server/src/server/write_access.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/app_paths/app_paths.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::mcp {

namespace fs = std::filesystem;

namespace {

using control::ControlCallError;
using control::ControlErrorKind;

// Also the mark by which obj_text knows that its last line may be cut off, so both uses must keep
// the same value.
constexpr std::size_t kHeadBytes = 4096;
// Long enough to reach names kept at the end of a file, such as the central directory that closes
// a ZIP package.
constexpr std::size_t kTailBytes = 65536;
// A surface report larger than this is not read to tell its kind.
constexpr std::uintmax_t kMaxReportBytes = 256ULL * 1024 * 1024;
// Handed to settled_roots as the limit of the single wait for the client's roots.
constexpr std::chrono::milliseconds kRootsWait{2000};

// Folders of the operating system; a client's root does not open them.
constexpr std::array<std::string_view, 22> kSystemFolders = {
    "/bin",  "/boot", "/dev",    "/etc",    "/lib",   "/lib32",   "/lib64",  "/libx32",
    "/opt",  "/proc", "/root",   "/run",    "/sbin",  "/srv",     "/snap",   "/sys",
    "/usr",  "/var",  "/System", "/Library", "/Applications", "/private"};

// Names that other programs read as their settings where they find them.
constexpr std::array<std::string_view, 12> kSettingsFileNames = {
    "package.json",  "package-lock.json", "tsconfig.json", "jsconfig.json", "composer.json", "settings.json",
    "launch.json",   "tasks.json",        "mcp.json",      "config.json",   "manifest.json",
    "claude_desktop_config.json"};

ControlCallError refusal(std::string text) { return ControlCallError::with(ControlErrorKind::BadRequest, std::move(text)); }

// The two ends of a file, from which its kind is told without loading the whole of it. `read`
// stays false when the size or the content could not be had, and then the other members mean
// nothing.
struct Head {
  std::string head;
  std::string tail;  // the last kTailBytes when the file is longer than its head
  std::uintmax_t size = 0;
  bool read = false;
};

Head read_head(const fs::path& file) {
  Head h;
  std::error_code ec;
  h.size = fs::file_size(file, ec);
  if (ec) return h;
  std::ifstream in(file, std::ios::binary);
  if (!in) return h;
  h.head.resize(kHeadBytes);
  in.read(h.head.data(), static_cast<std::streamsize>(h.head.size()));
  h.head.resize(static_cast<std::size_t>(in.gcount()));
  if (h.size > h.head.size()) {
    // A 10,000-byte file gives a tail from byte 4096, right after the head. A 100,000-byte file
    // gives one from byte 34,464, and the bytes between head and tail are not looked at.
    const std::uintmax_t from = h.size > kTailBytes ? h.size - kTailBytes : h.head.size();
    // A short first read leaves the stream failed, and seekg does nothing on a failed stream.
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    h.tail.resize(static_cast<std::size_t>(h.size - from));
    in.read(h.tail.data(), static_cast<std::streamsize>(h.tail.size()));
    h.tail.resize(static_cast<std::size_t>(in.gcount()));
  }
  h.read = true;
  return h;
}

// Drops a UTF-8 byte order mark and then leading white space, so that signature tests see the
// first real character. The result points into the caller's buffer.
std::string_view skip_space(std::string_view s) {
  if (s.starts_with("\xEF\xBB\xBF")) s.remove_prefix(3);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
    s.remove_prefix(1);
  }
  return s;
}

// A NUL byte is taken as the sign of binary data; an empty view counts as text.
bool is_text(std::string_view s) { return s.find('\0') == std::string_view::npos; }

// A binary STL has no signature, so the size has to agree with the triangle count: an 80-byte
// header, a 4-byte count, then 50 bytes a triangle. A count of 12 asks for exactly 684 bytes.
bool binary_stl(const Head& h) {
  if (h.size < 84 || h.head.size() < 84) return false;
  std::uint32_t count = 0;
  // The count is little-endian, so the bytes are taken from the highest, 83, down to 80. The
  // unsigned cast keeps bytes above 127 from being added as negative numbers.
  for (int i = 3; i >= 0; --i) count = count * 256 + static_cast<unsigned char>(h.head[80 + static_cast<std::size_t>(i)]);
  return h.size == 84 + 50ULL * count;
}

// OBJ has no signature either, so up to 20 non-blank lines must each begin with a known keyword.
// One unknown line refuses the file, and so does a head with no line to judge.
bool obj_text(std::string_view head) {
  if (!is_text(head)) return false;
  static constexpr std::array<std::string_view, 13> kStarts = {"#",  "v ", "vt ", "vn ", "vp ", "f ",      "l ",
                                                              "p ", "o ", "g ",  "s ",  "mtllib ", "usemtl "};
  std::size_t lines = 0;
  std::size_t at = 0;
  while (at < head.size() && lines < 20) {
    std::size_t end = head.find('\n', at);
    const bool last = end == std::string_view::npos;
    if (last) end = head.size();
    std::string_view line = head.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty()) continue;
    // A line cut off by the end of the head is not judged.
    if (last && at > head.size() && head.size() == kHeadBytes) break;
    bool known = false;
    // Trimming turns a bare "g " into "g", which no longer starts with the keyword and its space;
    // the second comparison accepts it. For "#" that comparison is against an empty string, which
    // blank lines never reach.
    for (std::string_view s : kStarts) known = known || line.starts_with(s) || line == s.substr(0, s.size() - 1);
    if (!known) return false;
    ++lines;
  }
  return lines > 0;
}

bool dxf_text(std::string_view head) {
  // The length is spelled out because the signature ends in a NUL, at which a plain literal would
  // be cut short.
  if (head.starts_with(std::string_view("AutoCAD Binary DXF\r\n\x1a\0", 22))) return true;
  if (!is_text(head)) return false;
  const std::string_view s = skip_space(head);
  const std::size_t end = s.find('\n');
  std::string_view first = s.substr(0, end);
  while (!first.empty() && (first.back() == '\r' || first.back() == ' ')) first.remove_suffix(1);
  // A text DXF opens with group code 0, or 999 for a comment. A lone number proves little, so a
  // section or end marker must also occur in the head.
  return (first == "0" || first == "999") &&
         (head.find("SECTION") != std::string_view::npos || head.find("EOF") != std::string_view::npos);
}

// Looks for the schema name with its opening quote but without its version, so `"lumovessa.part/`
// matches whichever version follows. The tail is searched as well, since JSON members may come in
// another order.
bool lumovessa_document(const Head& h, std::string_view schema_prefix) {
  if (!skip_space(h.head).starts_with("{")) return false;
  const std::string needle = fmt::format("\"{}", schema_prefix);
  return h.head.find(needle) != std::string::npos || h.tail.find(needle) != std::string::npos;
}

// The report carries no schema name to search for, so the whole file is parsed and known by three
// top-level members. The size limit is tested first to bound the memory this takes.
bool surface_report(const fs::path& file, std::uintmax_t size) {
  if (size > kMaxReportBytes) return false;
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto value = json::read_raw_json_value(text);
  if (!value || !value->is_object()) return false;
  const json::JsonValue* version = value->find("schemaVersion");
  return version != nullptr && version->is_number() && value->find("summary") != nullptr &&
         value->find("spec") != nullptr;
}

// Whether `path` lies strictly inside `folder` (both normalised and
// absolute); the part below the folder when it does.
std::optional<fs::path> below(const fs::path& path, const fs::path& folder) {
  // Whole components are compared, not characters: "/home/anna/x" is not below "/home/ann", while
  // "/home/ann/docs/p.stl" is, with "docs/p.stl" as the result.
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // a trailing separator of the folder
    if (p == path.end() || *p != *f) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  if (rest.empty()) return std::nullopt;
  return rest;
}

// Counts path components, the root included: 1 for "/", 3 for "/home/ann". Of two folders that
// both contain a file, the one with the larger depth is the inner one.
std::size_t depth(const fs::path& folder) { return static_cast<std::size_t>(std::distance(folder.begin(), folder.end())); }

// The folder with its links followed; the root folder only when `root_too`
// (a home or temporary folder of "/" would open everything).
std::optional<fs::path> followed(const fs::path& folder, bool root_too = false) {
  std::error_code ec;
  // The weak form also accepts a path whose last parts do not exist yet.
  fs::path real = fs::weakly_canonical(folder, ec);
  if (ec || real.empty() || (!root_too && real == real.root_path())) return std::nullopt;
  return real;
}

// Steps of 1024 with one decimal: 1023 gives "1023 bytes", 1536 gives "1.5 KB".
std::string size_text(std::uintmax_t bytes) {
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  if (bytes < 1024 * 1024) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
  return fmt::format("{:.1f} MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
}

// The sort of folder a path was matched to. The system folder rule is skipped for Home and
// Temporary, and the Library rule applies to Home alone.
enum class Place { Home, Temporary, Root };

// The existing file at `file` may be replaced by a write of `kind`.
std::expected<void, ControlCallError> replaceable(const fs::path& file, FileKind kind, bool allowed) {
  std::error_code ec;
  // symlink_status reports on a link itself. The main path arrives resolved, so a link still seen
  // there is one whose target could not be reached.
  const fs::file_status status = fs::symlink_status(file, ec);
  if (ec || !fs::exists(status)) return {};
  if (fs::is_symlink(status)) return std::unexpected(refusal(fmt::format("{} is a link to a missing file; choose another file name", file.string())));
  if (fs::is_directory(status)) return std::unexpected(refusal(fmt::format("{} is a folder; give a file path", file.string())));
  if (!fs::is_regular_file(status)) {
    return std::unexpected(refusal(fmt::format("{} exists and is not a regular file; choose another file name", file.string())));
  }
  const std::uintmax_t size = fs::file_size(file, ec);
  // Tested before `allowed`, so that overwrite does not let a STEP export replace, say, a text
  // file. An empty file has no content to lose and passes this test, but still needs permission
  // below.
  if (!ec && size > 0 && !file_holds_kind(file, kind)) {
    return std::unexpected(refusal(fmt::format("{} exists and is not a {} file; it is never replaced. Choose another "
                                               "file name.",
                                               file.string(), file_kind_name(kind))));
  }
  if (allowed) return {};
  return std::unexpected(refusal(fmt::format(
      "{} already exists (a {} file, {}). Ask the user whether to replace it, then call again with overwrite: true; "
      "or choose another file name.",
      file.string(), file_kind_name(kind), size_text(ec ? 0 : size))));
}

}  // namespace

std::string_view file_kind_name(FileKind kind) noexcept {
  switch (kind) {
    case FileKind::Step: return "STEP";
    case FileKind::Stl: return "STL";
    case FileKind::ThreeMf: return "3MF";
    case FileKind::Obj: return "OBJ";
    case FileKind::Dxf: return "DXF";
    case FileKind::Pdf: return "PDF";
    case FileKind::Svg: return "SVG";
    case FileKind::Part: return "Lumovessa part";
    case FileKind::Assembly: return "Lumovessa assembly";
    case FileKind::Drawing: return "Lumovessa drawing";
    case FileKind::SurfaceReport: return "surface analysis report";
  }
  return "other";
}

bool file_holds_kind(const fs::path& file, FileKind kind) {
  const Head h = read_head(file);
  if (!h.read) return false;
  switch (kind) {
    case FileKind::Step: return skip_space(h.head).starts_with("ISO-10303-21;");
    case FileKind::Stl: {
      // The binary form goes first because its free-form header may itself begin with "solid"; the
      // size settles which it is.
      if (binary_stl(h)) return true;
      const std::string_view s = skip_space(h.head);
      return is_text(h.head) && s.size() >= 5 && core::ascii_lower(s.substr(0, 5)) == "solid";
    }
    case FileKind::ThreeMf:
      // A 3MF is a ZIP package, which keeps entry names uncompressed, both before each entry and
      // in the directory at its end. Either end of the file may therefore show the model part's
      // name.
      return h.head.starts_with("PK\x03\x04") && (h.head.find("3D/3dmodel.model") != std::string::npos ||
                                                  h.tail.find("3D/3dmodel.model") != std::string::npos);
    case FileKind::Obj: return obj_text(h.head);
    case FileKind::Dxf: return dxf_text(h.head);
    case FileKind::Pdf: return h.head.starts_with("%PDF-");
    case FileKind::Svg: return is_text(h.head) && h.head.find("<svg") != std::string::npos;
    case FileKind::Part: return lumovessa_document(h, "lumovessa.part/");
    case FileKind::Assembly: return lumovessa_document(h, "lumovessa.assembly/");
    case FileKind::Drawing: return lumovessa_document(h, "lumovessa.drawing/");
    case FileKind::SurfaceReport: return skip_space(h.head).starts_with("{") && surface_report(file, h.size);
  }
  return false;
}

WritePlaces write_places(const std::vector<std::string>& roots) {
  WritePlaces places;
  if (auto home = app_paths::home_folder()) places.home = followed(*home);
  std::vector<fs::path> temporary;
  // A relative TMPDIR is ignored, as it would depend on the working directory. The same folder may
  // end up listed twice, which does no harm to the search for the innermost one.
  if (const char* tmpdir = std::getenv("TMPDIR"); tmpdir != nullptr && tmpdir[0] == '/') temporary.emplace_back(tmpdir);
  temporary.emplace_back("/tmp");
  temporary.emplace_back("/var/tmp");
  for (const fs::path& t : temporary) {
    if (auto real = followed(t)) places.temporary.push_back(std::move(*real));
  }
  for (const std::string& root : roots) {
    if (root.empty() || root.front() != '/') continue;
    // A declared root may be "/" itself, unlike a home or temporary folder; the system folder rule
    // still holds below it.
    if (auto real = followed(fs::path(root).lexically_normal(), true)) places.roots.push_back(std::move(*real));
  }
  return places;
}

std::expected<std::string, ControlCallError> check_write_path(std::string_view absolute_path, FileKind kind,
                                                              const WriteOptions& options, const WritePlaces& places) {
  const fs::path written = fs::path(std::string(absolute_path)).lexically_normal();
  // Normalising keeps a trailing separator, so "/home/ann/docs/" has no file name and is refused
  // here.
  if (!written.is_absolute() || !written.has_filename()) {
    return std::unexpected(refusal(fmt::format("{} names a folder; give a file path", written.string())));
  }
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(written, ec);
  if (ec) return std::unexpected(refusal(fmt::format("cannot use {}: {}", written.string(), ec.message())));

  // The innermost folder the file lies in decides which rules apply.
  std::optional<Place> place;
  fs::path folder;
  fs::path rest;
  const auto consider = [&](const fs::path& f, Place p) {
    auto r = below(real, f);
    // Only a strictly deeper folder takes over, so on a tie the first one considered stays. A root
    // declared on the home folder itself therefore remains Home and keeps the Library rule, while
    // a root at "/home/ann/work" wins for files inside it.
    if (!r || (place && depth(f) <= depth(folder))) return;
    place = p;
    folder = f;
    rest = std::move(*r);
  };
  for (const fs::path& t : places.temporary) consider(t, Place::Temporary);
  if (places.home) consider(*places.home, Place::Home);
  for (const fs::path& r : places.roots) consider(r, Place::Root);

  // Home and temporary folders are exempt because they can lie inside a system folder, as /var/tmp
  // and /root do. With no place found the test still runs, to give the more exact refusal.
  if (!place || *place == Place::Root) {
    for (std::string_view system : kSystemFolders) {
      if (below(real, fs::path(system)) || real == fs::path(system)) {
        return std::unexpected(refusal(fmt::format(
            "{} is in the system folder {}; Lumovessa does not write there for an AI client. Ask the user for a "
            "folder in their home folder.",
            real.string(), system)));
      }
    }
  }
  if (!place) {
    std::string allowed = places.home ? fmt::format("the user's home folder {}", places.home->string())
                                      : std::string("the user's home folder");
    for (const fs::path& t : places.temporary) allowed += fmt::format(", {}", t.string());
    for (const fs::path& r : places.roots) allowed += fmt::format(", {} (declared root)", r.string());
    return std::unexpected(refusal(fmt::format(
        "{} is outside the folders an AI client may write to ({}). Ask the user for a folder inside them; an MCP "
        "client may also declare the folder as a root.",
        real.string(), allowed)));
  }
  // Only components below the matched folder are tested, the file name included. `reached` grows
  // along with them so that the message can name the hidden one.
  fs::path reached = folder;
  for (const fs::path& component : rest) {
    reached /= component;
    const std::string name = component.string();
    if (!name.empty() && name.front() == '.') {
      return std::unexpected(refusal(fmt::format(
          "{} is inside {}, a hidden file or folder where programs keep their settings; Lumovessa does not write "
          "there for an AI client. Choose a visible folder such as ~/Documents.",
          real.string(), reached.string())));
    }
  }
  const auto settings_folder = [&](const fs::path& settings) -> std::expected<void, ControlCallError> {
    if (!below(real, settings)) return {};
    return std::unexpected(refusal(fmt::format(
        "{} is inside {}, where programs keep their settings; Lumovessa does not write there for an AI client. "
        "Choose a folder such as ~/Documents.",
        real.string(), settings.string())));
  };
  // Checked for all three places, since this folder need not be hidden or lie in the home folder.
  // It is resolved first, as `real` is free of links.
  if (auto app_data = app_paths::app_data_folder()) {
    if (auto real_app_data = followed(*app_data)) {
      if (auto refused = settings_folder(*real_app_data); !refused) return std::unexpected(refused.error());
    }
  }
  if (*place == Place::Home) {
    if (auto refused = settings_folder(folder / "Library"); !refused) return std::unexpected(refused.error());
  }
  if (kind == FileKind::SurfaceReport) {
    // Lower case makes "Package.JSON" match too. The name is refused whether or not such a file
    // exists yet.
    const std::string name = core::ascii_lower(real.filename().string());
    for (std::string_view settings : kSettingsFileNames) {
      if (name == settings) {
        return std::unexpected(refusal(fmt::format(
            "{} is the name of another program's settings file; choose another name ending in .json", real.filename().string())));
      }
    }
  }

  bool own = false;
  if (options.own_file) {
    // Resolved in the same way as the target, so another spelling or a link to the same file still
    // counts as the model's own.
    const fs::path own_real = fs::weakly_canonical(fs::path(*options.own_file).lexically_normal(), ec);
    own = !ec && own_real == real;
  }
  if (auto ok = replaceable(real, kind, options.overwrite || own); !ok) return std::unexpected(ok.error());
  if (options.numbered_siblings && real.has_extension()) {
    const std::string stem = real.stem().string();
    const std::string extension = real.extension().string();
    for (const fs::directory_entry& entry : fs::directory_iterator(real.parent_path(), ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(stem + "-") || !name.ends_with(extension)) continue;
      // What stands between "{stem}-" and the extension. For plate.pdf, "plate-2.pdf" gives "2"
      // and is checked, while "plate-final.pdf" is passed over.
      const std::string_view number(name.data() + stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
      if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) continue;
      // `own` is left out here: it speaks for the one target file, not for its numbered
      // neighbours.
      if (auto ok = replaceable(entry.path(), kind, options.overwrite); !ok) return std::unexpected(ok.error());
    }
  }
  return real.string();
}

asio::awaitable<std::expected<std::string, ControlCallError>> checked_write_path(const protocol::ClientRoots* roots,
                                                                                 std::string_view absolute_path,
                                                                                 FileKind kind, WriteOptions options) {
  // Copied because the text is needed again after the wait, when the caller's view may no longer
  // be valid.
  const std::string path(absolute_path);
  protocol::ClientRoots::State state = roots != nullptr ? roots->state() : protocol::ClientRoots::State{};
  auto checked = check_write_path(path, kind, options, write_places(state.folders));
  // A refusal is not final while roots are pending, since a new root can become the innermost
  // folder. The dereference below relies on a default State not being pending, as that is what a
  // null `roots` yields.
  if (checked || !state.pending) co_return checked;
  state = co_await protocol::settled_roots(*roots, kRootsWait);
  co_return check_write_path(path, kind, options, write_places(state.folders));
}

}  // namespace lv::mcp
