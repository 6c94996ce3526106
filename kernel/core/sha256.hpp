#pragma once
// SHA-256, streaming: the digest that ties a part's geometry cache to one
// exact state of the part, and the checksum of exported packages. Digests
// are stored in files, so there is one implementation: the system's nettle
// library behind this small interface.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <nettle/sha2.h>

namespace lv::core {

class Sha256 {
 public:
  Sha256() noexcept;
  void write(std::span<const std::uint8_t> bytes) noexcept;
  void write(std::string_view text) noexcept;
  // The digest of everything written; the hasher is left unusable.
  std::array<std::uint8_t, 32> finish() noexcept;

 private:
  sha256_ctx context_{};
};

// 64 lowercase hexadecimal digits, two per digest byte in order.
std::string sha256_hex(std::span<const std::uint8_t, 32> digest);

}  // namespace lv::core
