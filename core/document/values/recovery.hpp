#pragma once
// Crash recovery: while a model has unsaved changes, copies of its document
// file go into a folder of the current run, each with a small entry that
// describes it. A normal exit deletes that folder, so only runs that ended
// abnormally leave snapshots behind; the next runs list, reopen or discard
// them.
//
// Layout, below the application-data folder:
//   recovery/<session>/<modelId>.json               the entry (RecoveryEntry)
//   recovery/<session>/<modelId>.lvcad|.lvasm|.lvdrw the document file text
//
// Earlier runs' folders are outside input: unreadable or foreign files,
// links and malformed entries are passed over, and no entry file is read
// beyond a small bound.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/document/values/command_error.hpp"
#include "kernel/json/error.hpp"
#include "kernel/json/writer.hpp"

namespace lv::document {

inline constexpr std::size_t kMaxNameSegment = 64;
// Entry files are a few hundred bytes; a larger one is not ours.
inline constexpr std::size_t kMaxRecoveryEntryBytes = 65536;

inline constexpr std::string_view kRecoveryFolderName = "recovery";
inline constexpr std::string_view kRecoveryUnavailableText =
    "crash recovery is not available (the recovery folder could not be created)";

// 1 to 64 characters, each of A-Z, a-z, 0-9, "-" and "_": session names,
// model ids used as file names, both halves of a recovery id.
bool is_valid_name_segment(std::string_view text) noexcept;
// A slash whose two sides are valid name segments (so exactly one slash).
bool is_valid_recovery_id(std::string_view text) noexcept;

// "s", whole milliseconds since 1970 (0 before that), "-", the process id.
std::string recovery_session_name(std::chrono::system_clock::time_point start, std::uint64_t process_id);
// Milliseconds since 1970, 0 for an earlier time.
std::uint64_t unix_milliseconds(std::chrono::system_clock::time_point time);

// One snapshot's description.
struct RecoveryEntry {
  std::string id;  // recovery id: session, "/", model id
  std::string model_id;
  std::string name;
  std::optional<std::string> source_path;
  std::uint64_t revision = 0;
  std::uint64_t saved_at = 0;  // Unix milliseconds
  std::uint64_t bytes = 0;     // length of the document file text
  std::string kind = "part";   // "part", "assembly" or "drawing"
  std::optional<std::string> source_model_id;
  friend bool operator==(const RecoveryEntry&, const RecoveryEntry&) = default;
};

// The document file's extension of an entry kind: "lvasm" for "assembly",
// "lvdrw" for "drawing", "lvcad" for "part" and for any other kind.
std::string_view recovery_document_extension(std::string_view kind) noexcept;

// The entry as compact JSON, members in declared order, the two optional
// ones left out when absent.
void write_recovery_entry(json::JsonWriter& w, const RecoveryEntry& entry);
std::string recovery_entry_text(const RecoveryEntry& entry);

// Reads an entry: one object, members in any order, unknown ones ignored;
// a missing required member, a repeated member, a wrong type, a number that
// is not a whole non-negative one, or anything but white space after the
// object fails with the JSON reader's message. Compact or indented text.
std::expected<RecoveryEntry, json::JsonError> read_recovery_entry(std::string_view text);

// Where this run keeps its snapshots.
struct RecoveryLocation {
  std::filesystem::path folder;  // the recovery folder
  std::string session;           // this run's session name
  std::filesystem::path session_folder() const { return folder / session; }
};

// Shared by the commands, the control server and reopening. The first mutex
// guards the location and serialises every change to the recovery folder;
// the map of snapshots reopened in this run has its own mutex. The two are
// never held together.
struct RecoveryState {
  std::mutex mutex;
  std::optional<RecoveryLocation> location;  // absent: recovery unavailable
  std::mutex reopened_mutex;
  std::map<std::string, std::string> reopened;  // recovery id -> model id
};

// `unsupported` "crash recovery is not available (the recovery folder could
// not be created)".
CommandError recovery_unavailable();

// Sets up this run's location: the recovery folder in the application-data
// folder and the session folder in it, created with missing parents. The
// reason when it cannot: "no app data dir: {}", "invalid session id '{}'",
// "cannot create {folder}: {system text}".
std::expected<RecoveryLocation, std::string> make_recovery_location(
    const std::expected<std::filesystem::path, std::string>& app_data, std::chrono::system_clock::time_point start,
    std::uint64_t process_id);

// make_recovery_location into the state; on failure the state stays
// unavailable for the run and "[recovery] disabled: {reason}" goes to
// standard error.
void set_up_recovery(RecoveryState& state, const std::expected<std::filesystem::path, std::string>& app_data,
                     std::chrono::system_clock::time_point start, std::uint64_t process_id);

// The operations below are called with the state's first mutex held and a
// location present (with_recovery_location does both).
template <class F>
auto with_recovery_location(RecoveryState& state, F&& f)
    -> std::expected<typename std::invoke_result_t<F, const RecoveryLocation&>::value_type, CommandError> {
  const std::lock_guard lock(state.mutex);
  if (!state.location) return std::unexpected(recovery_unavailable());
  return f(*state.location);
}

// The readable snapshots of one session folder, by file name; the id of
// each is formed from `session` and the entry's model id. Never fails.
std::vector<RecoveryEntry> list_session_folder(const std::filesystem::path& folder, std::string_view session);

// The snapshots earlier runs left: parts first, then assemblies, then
// everything else, newest first within each. Earlier session folders with
// nothing listable are deleted on the way. Never fails.
std::vector<RecoveryEntry> list_earlier_snapshots(const RecoveryLocation& location);

// The snapshots of the current run, unsorted; deletes nothing.
std::vector<RecoveryEntry> list_current_snapshots(const RecoveryLocation& location);

// Deletes the four possible files of a model in the current session folder
// (.lvcad, .lvasm, .lvdrw, .json); missing files are passed over.
// `bad_request` "invalid model id '{}'" for a model id breaking the rule.
std::expected<void, CommandError> remove_snapshot(const RecoveryLocation& location, std::string_view model_id);

// With an id: deletes that snapshot's files, and an earlier session's folder
// once nothing listable is left in it; `bad_request` "invalid recovery id
// '{}'". Without: discards every snapshot of earlier runs, stopping at the
// first failure. The current run's snapshots are never touched without an id.
std::expected<void, CommandError> discard_snapshots(const RecoveryLocation& location,
                                                    std::optional<std::string_view> recovery_id);

// Writes a snapshot file through its ".tmp" sibling and a rename; a failure
// is `io` "cannot write {path}: {reason}" and leaves no temporary file.
std::expected<void, CommandError> write_snapshot_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace lv::document
