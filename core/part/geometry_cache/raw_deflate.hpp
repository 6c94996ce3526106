#pragma once
// Raw deflate streams (RFC 1951: no zlib or gzip wrapper) for the geometry
// cache: one-pass compression through a fixed staging buffer, and bounded
// decompression that stops once the output passes a limit, so that a small
// hostile stream cannot expand without bound.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace lv::part {

inline constexpr int kCacheCompressionLevel = 6;
inline constexpr std::size_t kDeflateStagingBytes = 32 * 1024;

// The bytes as one finished raw deflate stream at `level` (0 to 9), or the
// compressor's error text.
std::expected<std::vector<std::uint8_t>, std::string> deflate_raw(std::span<const std::uint8_t> bytes,
                                                                  int level = kCacheCompressionLevel);

// The output of a raw deflate stream, at most `max_output` bytes of it: a
// stream that would give more stops there and returns exactly `max_output`
// bytes (callers ask for one byte past their limit to see the overflow). A
// corrupt stream, or one that ends before its final block, fails with the
// decompressor's text.
std::expected<std::vector<std::uint8_t>, std::string> inflate_raw(std::span<const std::uint8_t> stream,
                                                                  std::uint64_t max_output);

}  // namespace lv::part
