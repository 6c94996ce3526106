#include "kernel/core/utf8_case.hpp"

#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <vector>

#include "kernel/core/ascii.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::core {

std::string utf8_to_lower(std::string_view text) {
  if (is_ascii(text)) return ascii_lower(text);
  // Decoded here rather than by the library, so that an ill-formed byte is
  // one U+FFFD exactly as everywhere else in the program.
  std::vector<UChar> units;
  units.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char32_t cp = next_utf8_code_point(text, i);
    if (cp < 0x10000) {
      units.push_back(static_cast<UChar>(cp));
    } else {
      units.push_back(static_cast<UChar>(U16_LEAD(cp)));
      units.push_back(static_cast<UChar>(U16_TRAIL(cp)));
    }
  }
  // The root locale: no language-specific rules (no Turkish dotless i).
  std::vector<UChar> lowered(units.size() + units.size() / 2 + 4);
  const auto source_length = static_cast<std::int32_t>(units.size());
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = u_strToLower(lowered.data(), static_cast<std::int32_t>(lowered.size()), units.data(),
                                     source_length, "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.resize(static_cast<std::size_t>(length));
    status = U_ZERO_ERROR;
    length = u_strToLower(lowered.data(), length, units.data(), source_length, "", &status);
  }
  std::string out;
  if (U_FAILURE(status)) {
    // Only a failed allocation inside the library comes here: the ASCII
    // letters are still lowered, so the result stays usable as a key.
    for (std::size_t i = 0; i < text.size();) {
      const char32_t cp = next_utf8_code_point(text, i);
      append_utf8(out, cp >= 'A' && cp <= 'Z' ? cp - 'A' + 'a' : cp);
    }
    return out;
  }
  out.reserve(static_cast<std::size_t>(length));
  for (std::int32_t i = 0; i < length;) {
    UChar32 cp = 0;
    U16_NEXT(lowered.data(), i, length, cp);
    append_utf8(out, static_cast<char32_t>(cp));
  }
  return out;
}

}  // namespace lv::core
