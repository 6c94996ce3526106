#pragma once
// The answer of one registration edit, in a file or through a client's
// program: the configuration changed, nothing needed changing (nothing was
// written), or a message (with a hint) saying why it failed.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace lv::ai_clients {

enum class EditResult { Changed, Unchanged };

struct EditError {
  std::string message;
  std::optional<std::string> hint{};
  bool operator==(const EditError&) const = default;
};

using EditOutcome = std::expected<EditResult, EditError>;

inline EditOutcome edit_failed(std::string message) { return std::unexpected(EditError{std::move(message)}); }

// The whole file as UTF-8 text; none when the file does not exist; "cannot
// read {path}: {reason}" on any other failure, text that is not UTF-8
// included.
std::expected<std::optional<std::string>, std::string> read_config_text(const std::filesystem::path& path);

}  // namespace lv::ai_clients
