/*
 * Splits a datum reference at its first "(" into letters and an optional modifier, and checks the
 * modifier first, so a text wrong in both parts reports the modifier. White space is trimmed
 * around the whole and around each part.
 */
#include "core/drawing/datum_refs.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "kernel/core/white_space.hpp"

namespace lv::drawing {

std::expected<DatumRef, std::string> parse_datum_ref(std::string_view datum) {
  const std::string_view text = core::trim_unicode_white_space(datum);
  DatumRef out;
  std::string_view letters = text;
  // For "B (M)" the inner text "M)" loses its bracket and becomes "M", and the letters become "B".
  if (const auto open = text.find('('); open != std::string_view::npos) {
    std::string_view inner = text.substr(open + 1);
    while (!inner.empty() && inner.back() == ')') inner.remove_suffix(1);
    inner = core::trim_unicode_white_space(inner);
    if (inner == "M") {
      out.modifier = MaterialModifier::M;
    } else if (inner == "L") {
      out.modifier = MaterialModifier::L;
    } else {
      return std::unexpected(fmt::format("unknown datum modifier '{}' (M or L)", inner));
    }
    letters = core::trim_unicode_white_space(text.substr(0, open));
  }
  // The length test counts "-" too: "A-B" just fits, "A-BC" fails.
  const bool valid = !letters.empty() && letters.size() <= 3 &&
                     std::all_of(letters.begin(), letters.end(), [](char c) { return c == '-' || (c >= 'A' && c <= 'Z'); });
  if (!valid) return std::unexpected(fmt::format("datum reference '{}' must be letters like \"A\" or \"A-B\"", datum));
  out.letters = std::string(letters);
  return out;
}

}  // namespace lv::drawing
