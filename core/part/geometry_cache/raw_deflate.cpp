/*
 * Compresses and expands whole buffers through zlib, passing output through a fixed 32 KB staging
 * array and input in pieces that zlib's counters can hold. Both directions share that loop shape,
 * and once a stream has started, each return comes after it has been ended. Expansion also
 * measures its output against the caller's limit, so the result never grows past it.
 */
#include "core/part/geometry_cache/raw_deflate.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include <zlib.h>

namespace lv::part {

namespace {

// Negative window bits select zlib's raw streams.
constexpr int kRawWindowBits = -15;
constexpr int kMemoryLevel = 8;
// zlib counts in 32-bit units: input is fed in pieces no larger than this.
constexpr std::size_t kMaxPiece = std::numeric_limits<uInt>::max();

// zlib may leave msg null on failure, so the code is consulted next and the caller's wording comes
// last.
std::string zlib_text(const z_stream& z, int code, const char* fallback) {
  if (z.msg != nullptr) return z.msg;
  if (code == Z_MEM_ERROR) return "out of memory";
  return fallback;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> deflate_raw(std::span<const std::uint8_t> bytes, int level) {
  z_stream z{};
  int code = deflateInit2(&z, level, Z_DEFLATED, kRawWindowBits, kMemoryLevel, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) return std::unexpected(zlib_text(z, code, "compressor could not start"));
  std::vector<std::uint8_t> out;
  out.reserve(bytes.size() / 4);
  std::array<std::uint8_t, kDeflateStagingBytes> staging{};
  std::size_t fed = 0;
  for (;;) {
    const std::size_t piece = std::min(bytes.size() - fed, kMaxPiece);
    z.next_in = const_cast<Bytef*>(bytes.data() + fed);
    z.avail_in = static_cast<uInt>(piece);
    // For empty input the first piece has zero bytes and is also the last, so Z_FINISH still
    // writes a complete stream.
    const bool last = fed + piece == bytes.size();
    // A full staging array means zlib may hold more output, so the same piece is run again until a
    // call leaves space over.
    do {
      z.next_out = staging.data();
      z.avail_out = static_cast<uInt>(staging.size());
      code = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      if (code == Z_STREAM_ERROR) {
        deflateEnd(&z);
        return std::unexpected(zlib_text(z, code, "compressor failed"));
      }
      out.insert(out.end(), staging.data(), staging.data() + (staging.size() - z.avail_out));
    } while (z.avail_out == 0);
    fed += piece;
    if (last) break;
  }
  deflateEnd(&z);
  if (code != Z_STREAM_END) return std::unexpected(std::string("compressor did not finish the stream"));
  return out;
}

std::expected<std::vector<std::uint8_t>, std::string> inflate_raw(std::span<const std::uint8_t> stream,
                                                                  std::uint64_t max_output) {
  z_stream z{};
  int code = inflateInit2(&z, kRawWindowBits);
  if (code != Z_OK) return std::unexpected(zlib_text(z, code, "decompressor could not start"));
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, kDeflateStagingBytes> staging{};
  std::size_t fed = 0;
  for (;;) {
    if (z.avail_in == 0 && fed < stream.size()) {
      const std::size_t piece = std::min(stream.size() - fed, kMaxPiece);
      z.next_in = const_cast<Bytef*>(stream.data() + fed);
      z.avail_in = static_cast<uInt>(piece);
      fed += piece;
    }
    z.next_out = staging.data();
    z.avail_out = static_cast<uInt>(staging.size());
    code = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = staging.size() - z.avail_out;
    // The output never exceeds max_output, so this cannot wrap. With a limit of 40,000, a full
    // first pass of 32,768 leaves room for 7,232, and a longer second pass is cut to that.
    const std::uint64_t room = max_output - out.size();
    if (produced > room) {
      // Past the limit: what follows does not matter.
      out.insert(out.end(), staging.data(), staging.data() + room);
      break;
    }
    out.insert(out.end(), staging.data(), staging.data() + produced);
    // Tested after the append, so that the last chunk is kept. Input beyond the final block is
    // ignored.
    if (code == Z_STREAM_END) break;
    if (code == Z_BUF_ERROR && z.avail_in == 0 && fed == stream.size()) {
      inflateEnd(&z);
      return std::unexpected(std::string("unexpected end of deflate stream"));
    }
    // Z_BUF_ERROR with input still to feed is not fatal: the next pass refills and carries on.
    if (code != Z_OK && code != Z_BUF_ERROR) {
      std::string text = zlib_text(z, code, "corrupt deflate stream");
      inflateEnd(&z);
      return std::unexpected(std::move(text));
    }
  }
  inflateEnd(&z);
  return out;
}

}  // namespace lv::part
