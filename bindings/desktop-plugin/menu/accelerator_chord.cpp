/*
 * Turns an accelerator text into a Chord and a Chord into the toolkit's key-sequence text.
 * parse_accelerator splits at "+", sets a flag for each part before the last and hands the last to
 * canonical_key, so texts that differ only in case, spacing or modifier order give equal chords.
 * chord_text then maps the flags to names by platform. Its mac argument has to fit the choice made
 * when parsing, since the Chord does not record it.
 */
#include "bindings/desktop-plugin/menu/accelerator_chord.hpp"

#include <fmt/format.h>

#include <cctype>
#include <optional>
#include <vector>

namespace lv::menu {
namespace {

// White space around a part is not part of it, as in the allowance check.
std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The key's canonical text, or nothing when it is no key of the syntax.
std::optional<std::string> canonical_key(std::string_view token) {
  // A non-ASCII letter such as "é" takes two or more bytes in UTF-8, so it misses this branch and
  // ends up as no key.
  if (token.size() == 1) {
    const auto c = static_cast<unsigned char>(token[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c) || std::ispunct(c)) return std::string(1, static_cast<char>(c));
    return std::nullopt;
  }
  const std::string lower = lower_ascii(token);
  if (lower == "tab") return std::string("Tab");
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < lower.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(lower[i]))) return std::nullopt;
      // For "F24" n becomes 2, then 2 * 10 + 4 = 24.
      n = n * 10 + (lower[i] - '0');
    }
    // "F05" is no key: no leading zero.
    if (lower[1] == '0' || n < 1 || n > 24) return std::nullopt;
    return fmt::format("F{}", n);
  }
  return std::nullopt;
}

}  // namespace

std::expected<Chord, std::string> parse_accelerator(std::string_view text, bool cmd_or_ctrl_is_control) {
  if (text.empty()) return std::unexpected(std::string("empty accelerator"));
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  for (;;) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      tokens.push_back(trim_spaces(text.substr(start)));
      break;
    }
    tokens.push_back(trim_spaces(text.substr(start, plus - start)));
    start = plus + 1;
  }
  Chord chord;
  // Order and repeats do not matter, as each word just sets its flag. An empty part counts as an
  // unknown modifier, so "Ctrl++" fails here and "+" itself cannot be the key.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string m = lower_ascii(tokens[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol") {
      (cmd_or_ctrl_is_control ? chord.control : chord.command) = true;
    } else if (m == "ctrl" || m == "control") {
      chord.control = true;
    } else if (m == "super") {
      chord.super = true;
    } else if (m == "alt") {
      chord.alt = true;
    } else if (m == "shift") {
      chord.shift = true;
    } else {
      return std::unexpected(fmt::format("unknown modifier `{}` in accelerator `{}`", tokens[i], text));
    }
  }
  // The split pushes at least one part, so back() is valid. A text of white space alone passes the
  // first check and is refused here.
  const std::string_view key = tokens.back();
  if (key.empty()) return std::unexpected(fmt::format("accelerator `{}` has no key", text));
  auto canonical = canonical_key(key);
  if (!canonical) return std::unexpected(fmt::format("unknown key `{}` in accelerator `{}`", key, text));
  chord.key = std::move(*canonical);
  return chord;
}

std::string chord_text(const Chord& chord, bool mac) {
  // The toolkit's "Ctrl" is Command on macOS and its "Meta" the Control key.
  const bool ctrl = mac ? chord.command : chord.control;
  const bool meta = mac ? chord.control : (chord.super || chord.command);
  std::string out;
  // Super shares a modifier with Command on macOS, so "Super+K" and "CmdOrCtrl+K" both read
  // "Ctrl+K" there.
  if (ctrl || (mac && chord.super)) out += "Ctrl+";
  if (meta) out += "Meta+";
  if (chord.alt) out += "Alt+";
  if (chord.shift) out += "Shift+";
  out += chord.key;
  return out;
}

}  // namespace lv::menu
