#pragma once
// Lenient base64 decoding of the standard alphabet, for data embedded in
// documents.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lv::json {

// Decodes base64 text: whitespace (tab, line feed, form feed, carriage
// return, space) and "=" are skipped wherever they stand; any other byte
// outside A-Z, a-z, 0-9, "+", "/" makes the decoding fail (nothing); left-over
// bits that make no whole byte are dropped.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace lv::json
