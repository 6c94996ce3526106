#pragma once
// Small decisions about names and links that reach the user or the system:
// which files the program opens when handed them from outside, the file
// name a save dialog gives for an extension, which download links may be
// opened, and the local path of a file URL.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lv::shell {

// The extension of the path's file name: the text after the last "." of
// its last component ("." components skipped), none for "..", a name
// without a dot or whose only dot leads (".profile"), or one that is not
// valid UTF-8.
std::optional<std::string_view> path_extension(std::string_view path);

// The file name's extension (after its last ".", a leading dot not
// counting) is step, stp, lvcad, lvasm or lvdrw in any ASCII case. A path
// whose last component is the root, "." or ".." has no file name.
bool is_openable_document_path(std::string_view path);

// The path unchanged when its file name's extension equals `extension`
// (leading dots dropped) in any ASCII case; else the path with "." and the
// extension appended (part.txt and step give part.txt.step).
std::string ensure_extension(std::string path, std::string_view extension);

// The path of a file URL whose host is empty or "localhost", its segments
// percent-decoded; nothing for another scheme or host, or a path that
// cannot be a local path.
std::optional<std::string> file_url_to_path(std::string_view url);

// "%" and two hex digits (either case) become the byte they denote; every
// other byte, a lone "%" and "+" included, stays.
std::string percent_decode(std::string_view text);

// A path as text: its bytes read as UTF-8, U+FFFD for invalid sequences.
std::string path_text(const std::filesystem::path& path);

// A download link from the network, kept only when it is an https address
// of one of the two download hosts (build settings) with no user name,
// password or port (a written 443 is dropped); white space around it is
// removed, the scheme and host come back in lower case and the path
// normalised. Anything unusual is refused rather than guessed at.
std::optional<std::string> trusted_download_url(std::optional<std::string_view> text);
// The same against other hosts (lower case).
std::optional<std::string> vet_download_url(std::optional<std::string_view> text, std::string_view host_a,
                                            std::string_view host_b);

// The MCP server program that AI clients start: the first regular file of
// "lumovessa-mcp" beside the running program and in "../release" from its
// folder, as a canonical absolute path; nothing when there is none.
std::optional<std::string> resolve_mcp_command();
std::optional<std::string> resolve_mcp_command_from(const std::filesystem::path& executable);

class ShellHost;
// Opens a mailto link with the system's opener (so the user's mail
// application drafts it); "cannot open the mail app: {}" on failure.
std::expected<void, std::string> open_mail_draft(ShellHost& host, std::string_view link);

}  // namespace lv::shell
