#pragma once
// Lenient base64 decoding of the standard alphabet, for data embedded in
// documents, and the URL-safe encoding without padding that sign-in tokens
// travel in.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lv::json {

// Decodes base64 text: whitespace (tab, line feed, form feed, carriage
// return, space) and "=" are skipped wherever they stand; any other byte
// outside A-Z, a-z, 0-9, "+", "/" makes the decoding fail (nothing); left-over
// bits that make no whole byte are dropped.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

// Encodes bytes with the URL-safe alphabet (A-Z, a-z, 0-9, "-", "_") and no
// "=" padding: 32 bytes give 43 characters.
std::string encode_base64url(std::span<const std::uint8_t> bytes);

}  // namespace lv::json
