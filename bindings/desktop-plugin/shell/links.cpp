#include "bindings/desktop-plugin/shell/links.hpp"

#include <array>
#include <vector>

#include "kernel/core/utf8.hpp"

namespace lv::shell {
namespace {

constexpr std::array<std::string_view, 5> kOpenableExtensions = {"step", "stp", "lvcad", "lvasm", "lvdrw"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// The last ordinary component: empty and "." components do not count; a
// path ending in ".." (or with no component) has none.
std::optional<std::string_view> file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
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

std::optional<std::string_view> extension_of(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t before = i;
    if (core::next_utf8_code_point(text, i) == core::kReplacementCharacter) {
      // A literal U+FFFD is three bytes; an invalid byte moves by one.
      if (i - before == 1) return false;
    }
  }
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) core::append_utf8(text, core::next_utf8_code_point(bytes, i));
  return text;
}

bool is_openable_document_path(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return false;
  const auto extension = extension_of(*name);
  if (!extension || !valid_utf8(*extension)) return false;
  for (const std::string_view wanted : kOpenableExtensions) {
    if (equal_ascii_case(*extension, wanted)) return true;
  }
  return false;
}

std::string ensure_extension(std::string path, std::string_view extension) {
  while (!extension.empty() && extension.front() == '.') extension.remove_prefix(1);
  if (const auto name = file_name(path)) {
    const auto current = extension_of(*name);
    if (current && valid_utf8(*current) && equal_ascii_case(*current, extension)) return path;
  }
  path += '.';
  path += extension;
  return path;
}

std::optional<std::string> file_url_to_path(std::string_view url) {
  constexpr std::string_view kScheme = "file:";
  if (url.size() < kScheme.size() || !equal_ascii_case(url.substr(0, kScheme.size()), kScheme)) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  const auto path_start = rest.find('/');
  const std::string_view host = rest.substr(0, path_start == std::string_view::npos ? rest.size() : path_start);
  if (!host.empty() && !equal_ascii_case(host, "localhost")) return std::nullopt;
  if (path_start == std::string_view::npos) return std::nullopt;
  std::string_view encoded = rest.substr(path_start);
  encoded = encoded.substr(0, encoded.find_first_of("?#"));
  std::string path = percent_decode(encoded);
  // A decoded NUL cannot name a file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string path_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

}  // namespace lv::shell
