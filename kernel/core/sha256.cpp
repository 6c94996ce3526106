/*
 * Passes bytes on to nettle's SHA-256 context, which the constructor sets up before any write can
 * reach it, and spells a finished digest as text.
 */
#include "kernel/core/sha256.hpp"

namespace lv::core {

Sha256::Sha256() noexcept { sha256_init(&context_); }

void Sha256::write(std::span<const std::uint8_t> bytes) noexcept {
  // An empty span may hold a null pointer, so nettle is not called for it; adding no bytes leaves
  // the digest as it was.
  if (!bytes.empty()) sha256_update(&context_, bytes.size(), bytes.data());
}

void Sha256::write(std::string_view text) noexcept {
  if (!text.empty()) sha256_update(&context_, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()));
}

std::array<std::uint8_t, 32> Sha256::finish() noexcept {
  std::array<std::uint8_t, 32> digest{};
  sha256_digest(&context_, digest.size(), digest.data());
  return digest;
}

std::string sha256_hex(std::span<const std::uint8_t, 32> digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (const std::uint8_t b : digest) {
    // High half first: 0xa5 gives "a5".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

}  // namespace lv::core
