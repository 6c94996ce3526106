#include "core/assembly/paths.hpp"

#include <cstdint>

namespace lv::assembly {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the front of `s`, or the
// length of the longest prefix that could still have become one (at least
// 1), negated.
long utf8_step(std::string_view s) {
  const auto c = static_cast<unsigned char>(s[0]);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  std::size_t i = 1;
  for (; i < len && i < s.size(); ++i) {
    const auto d = static_cast<unsigned char>(s[i]);
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (d < min || d > max) break;
  }
  if (i == len) return static_cast<long>(len);
  return -static_cast<long>(i);
}

}  // namespace

std::string display_path(const std::filesystem::path& path) {
  const std::string_view text = path.native();
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const long step = utf8_step(text.substr(i));
    if (step > 0) {
      out.append(text.substr(i, static_cast<std::size_t>(step)));
      i += static_cast<std::size_t>(step);
    } else {
      // One replacement for each maximal prefix of a sequence that failed.
      out.append(kReplacement);
      i += static_cast<std::size_t>(-step);
    }
  }
  return out;
}

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.starts_with('/')) out.emplace_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t end = path.find('/', i);
    const std::size_t stop = end == std::string_view::npos ? path.size() : end;
    const std::string_view name = path.substr(i, stop - i);
    if (!name.empty() && name != ".") out.push_back(name);
    i = stop + 1;
  }
  return out;
}

bool same_source_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  return path_components(a.native()) == path_components(b.native());
}

std::string source_path_key(const std::filesystem::path& path) {
  std::string key;
  for (std::string_view c : path_components(path.native())) {
    if (c == "/") {
      key += '/';
      continue;
    }
    if (!key.empty() && key.back() != '/') key += '/';
    key.append(c);
  }
  // A relative path whose components are all "." stands for the current
  // folder; keep it apart from the empty path.
  if (key.empty() && !path.empty()) key = ".";
  return key;
}

std::optional<std::string_view> last_name_extension(std::string_view path) {
  const std::vector<std::string_view> components = path_components(path);
  if (components.empty()) return std::nullopt;
  const std::string_view name = components.back();
  if (name == "/" || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

std::optional<std::string> path_after_prefix(std::string_view path, std::string_view base) {
  const std::vector<std::string_view> p = path_components(path);
  const std::vector<std::string_view> b = path_components(base);
  // An empty base (the folder of a bare file name) leads nothing.
  if (b.empty() || b.size() > p.size()) return std::nullopt;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (p[i] != b[i]) return std::nullopt;
  }
  std::string rest;
  for (std::size_t i = b.size(); i < p.size(); ++i) {
    if (!rest.empty()) rest += '/';
    rest.append(p[i]);
  }
  return rest;
}

}  // namespace lv::assembly
