#pragma once
// Content hashes of curves and surfaces: XXH3 64-bit with seed 0 over a fixed
// byte sequence of each value (kind index, then every defining number), so
// that equal geometry gives equal digests. The digests never leave the
// process.

#include <cstddef>
#include <cstdint>
#include <cstring>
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
// Written bytes gather in the hasher's buffer; a sequence that fits it
// (most memo keys and curve and surface sequences) is hashed whole when its
// digest is asked, and only a longer one takes a streaming XXH3 state,
// which reaches XXH3 in runs of up to the buffer's size. XXH3 gives the
// same digest either way.
class ContentHasher {
 public:
  ContentHasher();
  explicit ContentHasher(bool wide) noexcept;
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  // Written here while the bytes fit the buffer: most writes are one
  // number of a key, and a call for each cost more than the copy.
  void write(const void* bytes, std::size_t size) {
    if (size == 0) return;
    if (size <= kBufferBytes - used_) {
      std::memcpy(buffer_ + used_, bytes, size);
      used_ += size;
      return;
    }
    write_through(bytes, size);
  }
  // A digest as part of a key: its low word, then its high word, each as
  // eight little-endian bytes.
  void write(const WideDigest& digest) {
    const std::uint64_t words[] = {digest.low, digest.high};
    write(words, sizeof words);
  }
  // The 64-bit digest (of a hasher that is not wide).
  [[nodiscard]] std::uint64_t digest() const;
  // The 128-bit digest (of a wide hasher).
  [[nodiscard]] WideDigest wide_digest() const;

 private:
  struct State;
  static constexpr std::size_t kBufferBytes = 512;
  // The states of this thread's finished hashers, for its next ones.
  static std::vector<std::unique_ptr<State>>& spare_states();
  // The streaming state (taken at the first write past the buffer), the
  // buffered bytes to it, then these bytes (buffered when they fit).
  void write_through(const void* bytes, std::size_t size);
  // The buffered bytes to the streaming state.
  void flush() const;
  bool wide_;
  std::unique_ptr<State> state_;
  mutable std::size_t used_ = 0;
  unsigned char buffer_[kBufferBytes];
};

// The 128-bit digest of one byte sequence given whole, as a wide hasher
// written those bytes gives it, without taking a hasher's state (the short
// keys of memo look-ups).
[[nodiscard]] WideDigest wide_digest_of(const void* bytes, std::size_t size);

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
