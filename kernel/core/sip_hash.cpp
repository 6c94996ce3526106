/*
 * Gathers written bytes into little-endian 64-bit words, mixes each into four state words, and
 * folds those into the hash. Bytes short of a word wait in the tail for the next write, so the
 * hash depends on the byte sequence and not on how it was split into calls.
 */
#include "kernel/core/sip_hash.hpp"

#include <bit>

#include <fmt/format.h>

namespace lv::core {

namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) noexcept {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

}  // namespace

template <int C, int D>
SipHasher<C, D>::SipHasher(std::uint64_t k0, std::uint64_t k1) noexcept
    : v0_(k0 ^ 0x736f6d6570736575ULL),
      v1_(k1 ^ 0x646f72616e646f6dULL),
      v2_(k0 ^ 0x6c7967656e657261ULL),
      v3_(k1 ^ 0x7465646279746573ULL) {}

template <int C, int D>
void SipHasher<C, D>::compress(std::uint64_t m) noexcept {
  v3_ ^= m;
  for (int i = 0; i < C; ++i) sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= m;
}

template <int C, int D>
void SipHasher<C, D>::write(std::span<const std::uint8_t> bytes) noexcept {
  length_ += bytes.size();
  std::size_t i = 0;
  // Fill a pending partial word first.
  while (tail_length_ != 0 && i < bytes.size()) {
    // Pending byte k goes to bit 8k: 0x01 then 0x02 make the tail 0x0201.
    tail_ |= std::uint64_t{bytes[i++]} << (8 * tail_length_);
    if (++tail_length_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_length_ = 0;
    }
  }
  // Bytes are left here only if the tail is empty, so whole words can bypass it.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t m = 0;
    // Read from the last byte down, so the first ends up lowest whatever the host's byte order.
    for (int b = 7; b >= 0; --b) m = (m << 8) | bytes[i + static_cast<std::size_t>(b)];
    compress(m);
  }
  // At most seven bytes remain, so the tail never fills here.
  for (; i < bytes.size(); ++i) tail_ |= std::uint64_t{bytes[i]} << (8 * tail_length_++);
}

template <int C, int D>
void SipHasher<C, D>::write(std::string_view text) noexcept {
  write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

template <int C, int D>
void SipHasher<C, D>::write_u64_le(std::uint64_t value) noexcept {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
  write(std::span<const std::uint8_t>(bytes, 8));
}

template <int C, int D>
void SipHasher<C, D>::write_u8(std::uint8_t value) noexcept {
  write(std::span<const std::uint8_t>(&value, 1));
}

template <int C, int D>
std::uint64_t SipHasher<C, D>::finish() const noexcept {
  // The rounds run on copies: the hasher is unchanged, and may be written to further or finished
  // again.
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // The length modulo 256 takes the top byte, which a tail of at most seven bytes leaves free: the
  // bytes 01 02 03 give 0x0300000000030201.
  const std::uint64_t b = ((length_ & 0xff) << 56) | tail_;
  v3 ^= b;
  for (int i = 0; i < C; ++i) sip_round(v0, v1, v2, v3);
  v0 ^= b;
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// The member templates are defined in this file alone, so another variant needs its own
// instantiation here.
template class SipHasher<1, 3>;
template class SipHasher<2, 4>;

std::uint64_t text_hash(std::string_view text) noexcept {
  SipHasher13 h;
  h.write(text);
  // 0xFF occurs in no valid UTF-8, so it marks the text's end unambiguously when more data
  // follows.
  h.write_u8(0xff);
  return h.finish();
}

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) noexcept {
  SipHasher13 h;
  h.write_u64_le(bytes.size());
  h.write(bytes);
  return h.finish();
}

std::string hash_text(std::uint64_t hash) { return fmt::format("{:016x}", hash); }

}  // namespace lv::core
