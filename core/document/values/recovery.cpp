/*
 * Keeps recovery snapshots on disk as pairs of a JSON entry and a document file, and lists and
 * deletes them again. set_up_recovery creates the session folder and puts its location in the
 * shared state; listing and deleting work from that location and take no lock themselves. Listing
 * passes each file name through read_entry_file, read_recovery_entry and the id check, and drops
 * it at the first step that fails. Deleting checks names first, because they become path
 * components. File system errors while listing or deleting are swallowed, so those calls report
 * only malformed ids.
 */
#include "core/document/values/recovery.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "core/part/atomic_write.hpp"
#include "core/part/file_descriptor.hpp"
#include "kernel/json/text_reader.hpp"

namespace lv::document {
namespace {

namespace fs = std::filesystem;

// The order matters: recovery_document_extension picks by position, 0 for parts, 1 for assemblies,
// 2 for drawings. remove_model_files walks the whole array, so an extension added here is also
// cleaned up.
constexpr std::array<std::string_view, 3> kDocumentExtensions{"lvcad", "lvasm", "lvdrw"};
constexpr std::string_view kEntryExtension = "json";

bool is_name_char(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// "x.json" but not ".json" or "..": the text after the last dot, which is
// not the first character, is exactly "json".
bool has_entry_extension(std::string_view name) noexcept {
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == kEntryExtension;
}

// The text of an entry file, or nothing: a link, anything but a regular
// file, an unreadable file or one larger than the bound is not read.
std::optional<std::string> read_entry_file(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a link, and O_NONBLOCK keeps it
  // from waiting on a named pipe that has no writer. The type check comes after the open, on the
  // descriptor, so it concerns the very file that is then read.
  part::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::nullopt;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // A file of exactly 65536 bytes still passes; one more byte is refused before anything is read.
  if (static_cast<std::uint64_t>(status.st_size) > kMaxRecoveryEntryBytes) return std::nullopt;
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    // A read interrupted by a signal is repeated; any other error drops the whole text, so a
    // caller never gets a truncated entry.
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(n));
    // The file may have grown since it was measured.
    if (text.size() > kMaxRecoveryEntryBytes) return std::nullopt;
  }
  return text;
}

// symlink_status describes a link itself and not its target, so a link to a regular file gives
// false. A missing path or a failed query gives false too, because neither has the regular type.
bool is_regular_file_no_link(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool is_folder_no_link(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

// The names in a folder, sorted so that listings do not depend on the file
// system's order; nothing when the folder cannot be read.
std::vector<std::string> folder_names(const fs::path& folder) {
  // Holds bare names of everything in the folder, subfolders and links included; callers filter by
  // type. If iteration fails part way, the names collected so far are still returned.
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

// The caller must have checked model_id with is_valid_name_segment, since it goes straight into a
// path. The kind is not known here, so all three document names are tried: for "m1" these are
// m1.lvcad, m1.lvasm and m1.lvdrw, then m1.json. Missing files and failed removals are ignored
// alike. The entry goes last; if only it remains, listing passes it over for want of a document.
void remove_model_files(const fs::path& folder, std::string_view model_id) {
  std::error_code ec;
  for (const std::string_view ext : kDocumentExtensions) fs::remove(folder / fmt::format("{}.{}", model_id, ext), ec);
  fs::remove(folder / fmt::format("{}.{}", model_id, kEntryExtension), ec);
}

// Sort key of an entry kind: parts, then assemblies, then the rest.
int kind_order(std::string_view kind) noexcept {
  if (kind == "part") return 0;
  if (kind == "assembly") return 1;
  return 2;
}

// Members of an entry as the reader knows them.
enum class Member { Id, ModelId, Name, SourcePath, Revision, SavedAt, Bytes, Kind, SourceModelId };
// Each name stands at the position of its Member enumerator, as the reader casts the found index
// to Member: "savedAt" is at 5, which is Member::SavedAt. Change both lists together.
constexpr std::array<std::string_view, 9> kMemberNames{"id",    "modelId", "name", "sourcePath",   "revision",
                                                       "savedAt", "bytes", "kind", "sourceModelId"};

using Status = std::expected<void, json::JsonError>;

Status read_text_into(json::TextReader& r, std::string& out) {
  auto text = r.read_string();
  if (!text) return std::unexpected(std::move(text.error()));
  out = std::move(*text);
  return {};
}

Status read_u64_into(json::TextReader& r, std::uint64_t& out) {
  auto n = r.read_unsigned("u64");
  if (!n) return std::unexpected(std::move(n.error()));
  out = *n;
  return {};
}

}  // namespace

// Neither a dot nor a slash is a name character, so an accepted segment cannot be "..", hold a
// separator or carry an extension.
bool is_valid_name_segment(std::string_view text) noexcept {
  return !text.empty() && text.size() <= kMaxNameSegment && std::ranges::all_of(text, is_name_char);
}

// Splitting at the first slash is enough: in "a/b/c" the right half is "b/c", whose slash is no
// name character, and in "a/" the right half is empty. Both are refused.
bool is_valid_recovery_id(std::string_view text) noexcept {
  const std::size_t slash = text.find('/');
  return slash != std::string_view::npos && is_valid_name_segment(text.substr(0, slash)) &&
         is_valid_name_segment(text.substr(slash + 1));
}

std::uint64_t unix_milliseconds(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A start 1500 ms after the epoch in process 42 gives "s1500-42". With two numbers of at most 20
// digits the name has at most 42 characters, within the 64 of a name segment.
std::string recovery_session_name(std::chrono::system_clock::time_point start, std::uint64_t process_id) {
  return fmt::format("s{}-{}", unix_milliseconds(start), process_id);
}

std::string_view recovery_document_extension(std::string_view kind) noexcept {
  if (kind == "assembly") return kDocumentExtensions[1];
  if (kind == "drawing") return kDocumentExtensions[2];
  return kDocumentExtensions[0];
}

// kind is written even though the reader can do without it, and absent optionals are omitted
// rather than written as null, so that reading the text back gives an equal entry.
void write_recovery_entry(json::JsonWriter& w, const RecoveryEntry& e) {
  w.begin_object();
  w.key("id").string(e.id);
  w.key("modelId").string(e.model_id);
  w.key("name").string(e.name);
  if (e.source_path) w.key("sourcePath").string(*e.source_path);
  w.key("revision").unsigned_integer(e.revision);
  w.key("savedAt").unsigned_integer(e.saved_at);
  w.key("bytes").unsigned_integer(e.bytes);
  w.key("kind").string(e.kind);
  if (e.source_model_id) w.key("sourceModelId").string(*e.source_model_id);
  w.end_object();
}

std::string recovery_entry_text(const RecoveryEntry& entry) {
  std::string out;
  json::JsonWriter w(out);
  write_recovery_entry(w, entry);
  return out;
}

// Checks form only: the id and model id may be any strings here. list_session_folder replaces the
// id and validates the result before anyone uses it in a path.
std::expected<RecoveryEntry, json::JsonError> read_recovery_entry(std::string_view text) {
  json::TextReader r(text);
  RecoveryEntry e;
  std::array<bool, kMemberNames.size()> seen{};
  if (auto open = r.begin_object("struct RecoveryEntry"); !open) return std::unexpected(std::move(open.error()));
  for (;;) {
    auto key = r.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    const auto found = std::ranges::find(kMemberNames, **key);
    if (found == kMemberNames.end()) {
      // The value of an unknown member has to be consumed before the next key can be read. Unknown
      // members are not tracked, so a repeated one is no error.
      if (auto skipped = r.skip_value(); !skipped) return std::unexpected(std::move(skipped.error()));
      continue;
    }
    const auto index = static_cast<std::size_t>(found - kMemberNames.begin());
    // Checked before the value is read, so a second occurrence never overwrites the first.
    if (seen[index]) return std::unexpected(r.error_after_key(fmt::format("duplicate field `{}`", *found)));
    seen[index] = true;
    Status read;
    switch (static_cast<Member>(index)) {
      case Member::Id: read = read_text_into(r, e.id); break;
      case Member::ModelId: read = read_text_into(r, e.model_id); break;
      case Member::Name: read = read_text_into(r, e.name); break;
      // emplace makes the optional present with an empty string to read into. If the read fails
      // the whole entry is discarded, so the empty string is not seen outside.
      case Member::SourcePath: read = read_text_into(r, e.source_path.emplace()); break;
      case Member::Revision: read = read_u64_into(r, e.revision); break;
      case Member::SavedAt: read = read_u64_into(r, e.saved_at); break;
      case Member::Bytes: read = read_u64_into(r, e.bytes); break;
      case Member::Kind: read = read_text_into(r, e.kind); break;
      case Member::SourceModelId: read = read_text_into(r, e.source_model_id.emplace()); break;
    }
    if (!read) return std::unexpected(std::move(read.error()));
  }
  if (auto close = r.end_object(); !close) return std::unexpected(std::move(close.error()));
  // kind is not required: an entry without it keeps the default "part". Members are checked in
  // this order, so a text lacking both name and bytes reports name.
  constexpr std::array<Member, 6> kRequired{Member::Id,       Member::ModelId, Member::Name,
                                            Member::Revision, Member::SavedAt, Member::Bytes};
  for (const Member m : kRequired) {
    const auto index = static_cast<std::size_t>(m);
    if (!seen[index]) return std::unexpected(r.error_here(fmt::format("missing field `{}`", kMemberNames[index])));
  }
  if (auto end = r.finish(); !end) return std::unexpected(std::move(end.error()));
  return e;
}

CommandError recovery_unavailable() {
  return command_error(ErrorKind::Unsupported, std::string(kRecoveryUnavailableText));
}

std::expected<RecoveryLocation, std::string> make_recovery_location(
    const std::expected<fs::path, std::string>& app_data, std::chrono::system_clock::time_point start,
    std::uint64_t process_id) {
  if (!app_data) return std::unexpected(fmt::format("no app data dir: {}", app_data.error()));
  RecoveryLocation location{.folder = *app_data / kRecoveryFolderName,
                            .session = recovery_session_name(start, process_id)};
  if (!is_valid_name_segment(location.session)) {
    return std::unexpected(fmt::format("invalid session id '{}'", location.session));
  }
  const fs::path session = location.session_folder();
  std::error_code ec;
  fs::create_directories(session, ec);
  // create_directories accepts a path that already leads to a folder through a link, so the link
  // is tested separately. In that case ec is clear, and the reason text comes from not_a_directory
  // instead.
  if (ec || !is_folder_no_link(session)) {
    const std::string reason = ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message();
    return std::unexpected(fmt::format("cannot {} {}: {}", "create", session.string(), reason));
  }
  return location;
}

// The folder work is done before the mutex is taken; the lock covers only the assignment.
void set_up_recovery(RecoveryState& state, const std::expected<fs::path, std::string>& app_data,
                     std::chrono::system_clock::time_point start, std::uint64_t process_id) {
  auto location = make_recovery_location(app_data, start, process_id);
  if (!location) {
    fmt::print(stderr, "[recovery] disabled: {}\n", location.error());
    return;
  }
  const std::lock_guard lock(state.mutex);
  state.location = std::move(*location);
}

std::vector<RecoveryEntry> list_session_folder(const fs::path& folder, std::string_view session) {
  std::vector<RecoveryEntry> out;
  for (const std::string& name : folder_names(folder)) {
    if (!has_entry_extension(name)) continue;
    const fs::path entry_path = folder / name;
    const auto text = read_entry_file(entry_path);
    if (!text) continue;
    auto entry = read_recovery_entry(*text);
    if (!entry) continue;
    fs::path document = entry_path;
    // The document must sit beside the entry under the same stem: x.json with kind "drawing" needs
    // x.lvdrw. An entry whose document is missing or is a link is not listed.
    document.replace_extension(recovery_document_extension(entry->kind));
    if (!is_regular_file_no_link(document)) continue;
    // The id stored in the file is ignored. It is rebuilt from the folder's session name, so an
    // entry cannot point at another session, and a model id such as "../x" fails the check below.
    std::string id = fmt::format("{}/{}", session, entry->model_id);
    if (!is_valid_recovery_id(id)) continue;
    entry->id = std::move(id);
    out.push_back(std::move(*entry));
  }
  return out;
}

std::vector<RecoveryEntry> list_earlier_snapshots(const RecoveryLocation& location) {
  std::vector<RecoveryEntry> out;
  for (const std::string& name : folder_names(location.folder)) {
    // A linked folder is not followed: deleting or discarding through it
    // would reach files outside the recovery folder.
    if (name == location.session || !is_valid_name_segment(name)) continue;
    const fs::path session = location.folder / name;
    if (!is_folder_no_link(session)) continue;
    auto entries = list_session_folder(session, name);
    // The folder goes with whatever is still in it, for example a document without a readable
    // entry.
    if (entries.empty()) {
      std::error_code ec;
      fs::remove_all(session, ec);
      continue;
    }
    std::ranges::move(entries, std::back_inserter(out));
  }
  // Parts saved at 100 and 200 and an assembly saved at 900 come out as 200, 100, 900. Stability
  // leaves equal kinds and times in order of session name, then file name.
  std::ranges::stable_sort(out, [](const RecoveryEntry& a, const RecoveryEntry& b) {
    const int ka = kind_order(a.kind);
    const int kb = kind_order(b.kind);
    if (ka != kb) return ka < kb;
    return a.saved_at > b.saved_at;
  });
  return out;
}

std::vector<RecoveryEntry> list_current_snapshots(const RecoveryLocation& location) {
  return list_session_folder(location.session_folder(), location.session);
}

std::expected<void, CommandError> remove_snapshot(const RecoveryLocation& location, std::string_view model_id) {
  // The check must precede the removal, which would otherwise join a model id like "../x" to the
  // session folder.
  if (!is_valid_name_segment(model_id)) return std::unexpected(bad_request(fmt::format("invalid model id '{}'", model_id)));
  remove_model_files(location.session_folder(), model_id);
  return {};
}

std::expected<void, CommandError> discard_snapshots(const RecoveryLocation& location,
                                                    std::optional<std::string_view> recovery_id) {
  if (recovery_id) {
    const std::string_view id = *recovery_id;
    if (!is_valid_recovery_id(id)) return std::unexpected(bad_request(fmt::format("invalid recovery id '{}'", id)));
    const std::size_t slash = id.find('/');
    const std::string_view session = id.substr(0, slash);
    const fs::path folder = location.folder / session;
    // As in listing, a linked session folder is not followed: the id comes
    // from outside and must not delete files beyond the recovery folder.
    if (!is_folder_no_link(folder)) return {};
    remove_model_files(folder, id.substr(slash + 1));
    // The current session's folder stays even when empty, because this run's later snapshots are
    // written into it.
    if (session != location.session && list_session_folder(folder, session).empty()) {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
    return {};
  }
  // The list is complete before the first deletion, so removing folders does not disturb the loop.
  // Each call goes one level deep through the branch above, with an id that listing has already
  // validated.
  for (const RecoveryEntry& entry : list_earlier_snapshots(location)) {
    if (auto done = discard_snapshots(location, entry.id); !done) return done;
  }
  return {};
}

std::expected<void, CommandError> write_snapshot_file(const fs::path& path, std::string_view bytes) {
  auto written = part::write_file_atomic(path, bytes);
  if (!written) return std::unexpected(command_error(ErrorKind::Io, std::move(written.error())));
  return {};
}

}  // namespace lv::document
