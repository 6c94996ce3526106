#pragma once

// Letter case of UTF-8 text by the full Unicode mappings, beside the UTF-8
// decoding of utf8.hpp. Kept in its own header so that the Unicode library
// stays out of the many files that only decode.

#include <string>
#include <string_view>

namespace lv::core {

// The text in lower case by the full Unicode lower-case mapping, context
// included: a capital sigma that ends a word becomes the final small sigma
// (ς), and İ becomes "i" followed by the combining dot above. Bytes that do
// not form well-formed UTF-8 read as U+FFFD, one for each byte, as in
// next_utf8_code_point. ASCII text takes the ASCII mapping without further
// work.
std::string utf8_to_lower(std::string_view text);

}  // namespace lv::core
