#pragma once
// Content hashes of curves and surfaces: XXH3 64-bit with seed 0 over a fixed
// byte sequence of each value (kind index, then every defining number), so
// that equal geometry gives equal digests. The digests never leave the
// process.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/geometry/geometry_kinds.hpp"

namespace lv::geometry {

// A 128-bit digest, for keys whose collisions must be out of reach.
struct WideDigest {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  friend bool operator==(const WideDigest&, const WideDigest&) = default;
};

// For hash tables keyed by digests: the low word is already well mixed.
struct WideDigestHash {
  std::size_t operator()(const WideDigest& d) const noexcept { return static_cast<std::size_t>(d.low); }
};

// A streaming XXH3 hasher with seed 0, 64-bit (or, when made wide, 128-bit):
// writing a sequence in pieces gives the digest of the whole sequence.
class ContentHasher {
 public:
  ContentHasher();
  explicit ContentHasher(bool wide);
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void write(const void* bytes, std::size_t size);
  // A digest as part of a key: its low word, then its high word, each as
  // eight little-endian bytes.
  void write(const WideDigest& digest);
  // The 64-bit digest (of a hasher that is not wide).
  [[nodiscard]] std::uint64_t digest() const;
  // The 128-bit digest (of a wide hasher).
  [[nodiscard]] WideDigest wide_digest() const;

 private:
  struct State;
  // The states of this thread's finished hashers, for its next ones.
  static std::vector<std::unique_ptr<State>>& spare_states();
  std::unique_ptr<State> state_;
};

// Append the value's byte sequence to the hasher.
void hash_surface(ContentHasher& hasher, const Surface& surface);
void hash_curve(ContentHasher& hasher, const Curve& curve);
void hash_curve2d(ContentHasher& hasher, const Curve2D& curve);

// The digest of one value's sequence in a fresh hasher.
[[nodiscard]] std::uint64_t surface_content_digest(const Surface& surface);
[[nodiscard]] std::uint64_t curve_content_digest(const Curve& curve);
[[nodiscard]] std::uint64_t curve2d_content_digest(const Curve2D& curve);

// The 128-bit digests of the same sequences.
[[nodiscard]] WideDigest surface_wide_digest(const Surface& surface);
[[nodiscard]] WideDigest curve_wide_digest(const Curve& curve);

}  // namespace lv::geometry
