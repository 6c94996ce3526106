/*
 * Turns paths, file URLs and download addresses from outside into values the shell can use, and
 * answers with nothing when the input does not qualify. The extension checks share one route: the
 * last real component of the path is found first, then the text after its last dot. Download
 * addresses are cut into authority, path, query and fragment, each piece is checked or encoded,
 * and a new address is built from them, so the input text is not handed back as it came. The
 * functions share no mutable state and can be called in any order.
 */
#include "bindings/desktop-plugin/shell/links.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <vector>

#include "bindings/desktop-plugin/shell/build_settings.hpp"
#include "bindings/desktop-plugin/shell/shell_host.hpp"
#include "core/part/part_file.hpp"
#include "core/part/values/text_util.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::shell {
namespace {

constexpr std::string_view kMcpProgramName = "lumovessa-mcp";
// Lower case and without dots, because they are compared with a bare extension ignoring ASCII
// case.
constexpr std::array<std::string_view, 5> kOpenableExtensions = {"step", "stp", "lvcad", "lvasm", "lvdrw"};

// The last ordinary component: empty and "." components do not count; a
// path ending in ".." (or with no component) has none.
std::optional<std::string_view> file_name(std::string_view path) {
  // Each ordinary component replaces the one before: "a/b/" and "a/b/." both give "b", and
  // "a/../b" gives "b" because only a final ".." matters.
  std::optional<std::string_view> last;
  std::size_t start = 0;
  // The bound includes size() so that an empty path or a trailing slash still gets its round with
  // an empty part. The last round sets start to size() + 1, which ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") last = part;
    start = end + 1;
  }
  if (!last || *last == "..") return std::nullopt;
  return last;
}

// "a.tar.gz" gives "gz". A name that ends in a dot gives an empty extension, which is not the same
// as having none.
std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

}  // namespace

// Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again. The result may hold
// any byte, NUL and invalid UTF-8 included; callers that care must check it.
std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && core::ascii_hex_value(text[i + 1]) >= 0 &&
        core::ascii_hex_value(text[i + 2]) >= 0) {
      // "%2F" gives 2 * 16 + 15 = 47, the slash. Skipping two here and one in the loop header
      // steps over the whole escape.
      bytes += static_cast<char>(core::ascii_hex_value(text[i + 1]) * 16 + core::ascii_hex_value(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

// The result is a view into the given path and is valid only as long as that text lives.
std::optional<std::string_view> path_extension(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  const auto extension = extension_of(*name);
  if (!extension || !part::is_valid_utf8(*extension)) return std::nullopt;
  return extension;
}

bool is_openable_document_path(std::string_view path) {
  const auto extension = path_extension(path);
  if (!extension) return false;
  for (const std::string_view wanted : kOpenableExtensions) {
    if (core::ascii_equal_ignoring_case(*extension, wanted)) return true;
  }
  return false;
}

std::string ensure_extension(std::string path, std::string_view extension) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  // The match keeps the spelling already there: "part.STEP" with ".step" comes back as
  // "part.STEP".
  if (const auto current = path_extension(path); current && core::ascii_equal_ignoring_case(*current, extension)) {
    return path;
  }
  path += '.';
  path += extension;
  return path;
}

std::optional<std::string> file_url_to_path(std::string_view url) {
  constexpr std::string_view kScheme = "file:";
  if (url.size() < kScheme.size() || !core::ascii_equal_ignoring_case(url.substr(0, kScheme.size()), kScheme)) {
    return std::nullopt;
  }
  std::string_view rest = url.substr(kScheme.size());
  // Only the form with two slashes is accepted, so "file:/tmp/a" gives nothing.
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const auto path_start = rest.find('/');
  const std::string_view host = rest.substr(0, path_start == std::string_view::npos ? rest.size() : path_start);
  if (!host.empty() && !core::ascii_equal_ignoring_case(host, "localhost")) return std::nullopt;
  if (path_start == std::string_view::npos) return std::nullopt;
  std::string_view encoded = rest.substr(path_start);
  // The cut comes before decoding, so an encoded "%23" or "%3F" stays in the file name as "#" or
  // "?" instead of ending it.
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string path = percent_decode(encoded);
  // A decoded NUL cannot name a file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

namespace {

// Upper case is not accepted, so the host must be lowered first. Brackets, percent signs and bytes
// past ASCII fail here as well.
bool host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Percent-encodes what an address parser would encode in a path, query or
// fragment: controls, space, bytes past ASCII and the piece's own set.
void append_encoded(std::string& out, std::string_view piece, std::string_view also) {
  // "%" is in none of the sets passed in this file, so escapes already in the address pass through
  // unchanged and are not encoded twice.
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : piece) {
    // The unsigned value keeps the shift below from giving a negative index into kHex for bytes
    // past ASCII.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || also.find(c) != std::string_view::npos) {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

// The segment is still encoded at this point, so the escaped spellings of a dot must count too;
// otherwise "%2e%2e" would remain in the path as an ordinary name.
bool is_dot_segment(std::string_view s, bool two) {
  const std::string lower = part::ascii_lower(s);
  return two ? (lower == ".." || lower == ".%2e" || lower == "%2e." || lower == "%2e%2e")
             : (lower == "." || lower == "%2e");
}

// The path with "." and ".." segments resolved, "\" read as "/".
std::string normalized_path(std::string_view path) {
  // A stack of segments: "/a/b/../c" pushes a and b, drops b at "..", then pushes c and gives
  // "/a/c".
  std::vector<std::string> segments;
  std::string current;
  // A dot segment at the very end leaves an empty segment behind, which keeps the closing slash:
  // "/a/b/.." gives "/a/" and not "/a".
  auto finish = [&](bool last) {
    if (is_dot_segment(current, true)) {
      // With nothing left to drop, ".." has no effect, so the path cannot climb above its root.
      if (!segments.empty()) segments.pop_back();
      if (last) segments.emplace_back();
    } else if (is_dot_segment(current, false)) {
      if (last) segments.emplace_back();
    } else {
      std::string encoded;
      append_encoded(encoded, current, "\"<>`{}");
      segments.push_back(std::move(encoded));
    }
    current.clear();
  };
  // The path starts with its first "/", which is not a segment separator's
  // left side.
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/' || path[i] == '\\') {
      finish(false);
    } else {
      current += path[i];
    }
  }
  finish(true);
  std::string out;
  for (const std::string& segment : segments) out += '/' + segment;
  return out.empty() ? "/" : out;
}

}  // namespace

// Both hosts must be given in lower case, since the address's host is lowered before the
// comparison. White space goes first, because the prefix check and all the cuts after it work on
// byte positions.
std::optional<std::string> vet_download_url(std::optional<std::string_view> text, std::string_view host_a,
                                            std::string_view host_b) {
  if (!text) return std::nullopt;
  std::string url(core::trim_unicode_white_space(*text));
  // Tabs and line breaks inside an address are dropped by address parsers.
  std::erase_if(url, [](char c) { return c == '\t' || c == '\n' || c == '\r'; });
  constexpr std::string_view kPrefix = "https://";
  if (url.size() < kPrefix.size() ||
      !core::ascii_equal_ignoring_case(std::string_view(url).substr(0, kPrefix.size()), kPrefix)) {
    return std::nullopt;
  }
  const std::string_view rest = std::string_view(url).substr(kPrefix.size());
  // Without any delimiter the whole rest is the authority. A backslash ends it just as a slash
  // does, in line with normalized_path.
  const std::size_t authority_end = std::min(rest.find_first_of("/\\?#"), rest.size());
  const std::string_view authority = rest.substr(0, authority_end);
  // Credentials of any kind are refused, empty ones too.
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    // An empty port, as in "host:", is accepted and dropped like a written 443.
    if (!port.empty() && port != "443") {
      // "0443" is 443 too.
      const auto digits = port.find_first_not_of('0');
      if (digits == std::string_view::npos || port.substr(digits) != "443" ||
          port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
      }
    }
    host = authority.substr(0, colon);
  }
  const std::string lower_host = part::ascii_lower(host);
  if (lower_host.empty() || !std::all_of(lower_host.begin(), lower_host.end(), host_character)) return std::nullopt;
  if (lower_host != host_a && lower_host != host_b) return std::nullopt;

  std::string_view tail = rest.substr(authority_end);
  std::string_view fragment;
  bool has_fragment = false;
  // The fragment is cut off before the query, because a "?" after "#" belongs to the fragment:
  // "/a#b?c" has the fragment "b?c" and no query.
  if (const auto hash = tail.find('#'); hash != std::string_view::npos) {
    fragment = tail.substr(hash + 1);
    tail = tail.substr(0, hash);
    has_fragment = true;
  }
  std::string_view query;
  // The flag tells an empty query from none, so "/a?" keeps its question mark. The fragment's flag
  // works the same way.
  bool has_query = false;
  if (const auto mark = tail.find('?'); mark != std::string_view::npos) {
    query = tail.substr(mark + 1);
    tail = tail.substr(0, mark);
    has_query = true;
  }
  // An address with no path gets "/", which also meets normalized_path's need for a leading
  // separator.
  std::string out = "https://" + lower_host + normalized_path(tail.empty() ? std::string_view("/") : tail);
  if (has_query) {
    out += '?';
    append_encoded(out, query, "\"#<>'");
  }
  if (has_fragment) {
    out += '#';
    append_encoded(out, fragment, "\"<>`");
  }
  return out;
}

std::optional<std::string> trusted_download_url(std::optional<std::string_view> text) {
  return vet_download_url(text, download_host(), web_host());
}

std::optional<std::string> resolve_mcp_command_from(const std::filesystem::path& executable) {
  if (executable.empty()) return std::nullopt;
  const std::filesystem::path folder = executable.parent_path();
  for (const std::filesystem::path& candidate :
       {folder / kMcpProgramName, folder / ".." / "release" / kMcpProgramName}) {
    std::error_code error;
    // The error_code forms keep a missing file from throwing. A candidate that fails either step
    // gives way to the next one.
    if (!std::filesystem::is_regular_file(candidate, error)) continue;
    const auto canonical = std::filesystem::canonical(candidate, error);
    if (!error) return path_text(canonical);
  }
  return std::nullopt;
}

std::optional<std::string> resolve_mcp_command() {
  std::error_code error;
  // The link gives the running program's own location, whatever the working directory or the name
  // it was started by. Only its parent folder is used afterwards.
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return resolve_mcp_command_from(executable);
}

std::expected<void, std::string> open_mail_draft(ShellHost& host, std::string_view link) {
  if (auto opened = host.open_url(link); !opened) return std::unexpected("cannot open the mail app: " + opened.error());
  return {};
}

// Invalid bytes are replaced, so the text of such a path is for showing and may not lead back to
// the same file.
std::string path_text(const std::filesystem::path& path) { return core::lossy_utf8(path.native()); }

}  // namespace lv::shell
