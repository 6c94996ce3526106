#pragma once
// SipHash, streaming, with the 1-3 variant and both keys zero as the system's
// one keyed-free content hash: component source keys (text and file content
// hashes) and feature fingerprints are digests of it. Digests are never
// stored in files, but equal inputs must give equal digests across every
// caller and run, so there is exactly one implementation.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lv::core {

// Streaming SipHash with `C` compression and `D` finalisation rounds.
template <int C, int D>
class SipHasher {
 public:
  SipHasher(std::uint64_t k0 = 0, std::uint64_t k1 = 0) noexcept;
  void write(std::span<const std::uint8_t> bytes) noexcept;
  void write(std::string_view text) noexcept;
  void write_u64_le(std::uint64_t value) noexcept;
  void write_u8(std::uint8_t value) noexcept;
  std::uint64_t finish() const noexcept;

 private:
  void compress(std::uint64_t m) noexcept;

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;       // bytes not yet forming a whole word
  std::size_t tail_length_ = 0;  // how many of them
  std::uint64_t length_ = 0;     // bytes written in all
};

using SipHasher13 = SipHasher<1, 3>;
extern template class SipHasher<1, 3>;
extern template class SipHasher<2, 4>;

// The hash of a text: its UTF-8 bytes followed by one byte 0xFF.
std::uint64_t text_hash(std::string_view text) noexcept;
// The hash of file content: its length as 8 bytes little-endian, then the
// bytes.
std::uint64_t content_hash(std::span<const std::uint8_t> bytes) noexcept;
// 16 lowercase hexadecimal digits with leading zeros.
std::string hash_text(std::uint64_t hash);

}  // namespace lv::core
