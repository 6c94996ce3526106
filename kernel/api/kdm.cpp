/*
 * Converts a MeshBuffers record to the KDM1 byte layout and back. The encoder fixes the header
 * counts first, sizes the buffer from them and has Writer fill it front to back; the decoder
 * checks length, magic, version and exact size before Reader takes the arrays, then validates the
 * mesh. Neither Writer nor Reader checks bounds, so both directions must visit the fields in the
 * same order and agree with kdm_buffer_size.
 */
#include "kernel/api/kdm.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "kernel/api/mesh_check.hpp"
#include "kernel/core/overloaded.hpp"

namespace lv::api {
namespace {

using core::Overloaded;

// Saturates instead of wrapping: 2^32 + 5 entries give 4294967295, not 5.
std::uint32_t count_u32(std::size_t n) noexcept {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Appends little-endian 4-byte words to a buffer sized up front.
class Writer {
 public:
  explicit Writer(std::uint8_t* out) : out_(out) {}

  void word(std::uint32_t v) noexcept {
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(out_, &v, 4);
    } else {
      // Low byte first, whatever the host order: 0x01020304 is stored as 04 03 02 01.
      for (int i = 0; i < 4; ++i) out_[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    out_ += 4;
  }

  // Writes exactly `count` entries of `values`, padding with zero words when
  // the array is shorter.
  template <typename T>
  void array(std::span<const T> values, std::size_t count) noexcept {
    static_assert(sizeof(T) == 4);
    const std::size_t have = std::min(values.size(), count);
    if constexpr (std::endian::native == std::endian::little) {
      // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
      if (have > 0) std::memcpy(out_, values.data(), have * 4);
      out_ += have * 4;
    } else {
      for (std::size_t i = 0; i < have; ++i) word(std::bit_cast<std::uint32_t>(values[i]));
    }
    // With `count` 6 and 4 values present, 8 zero bytes follow, so the next array still starts
    // where the header counts place it.
    const std::size_t pad = (count - have) * 4;
    if (pad > 0) std::memset(out_, 0, pad);
    out_ += pad;
  }

  // Unlike `array`, this does not pad: `values` must hold at least `count` entries. The encoder
  // meets this by taking the counts from the same lists.
  void ranges(std::span<const IndexRange> values, std::size_t count) noexcept {
    for (std::size_t i = 0; i < count; ++i) {
      word(values[i].start);
      word(values[i].count);
    }
  }

 private:
  std::uint8_t* out_;
};

class Reader {
 public:
  explicit Reader(const std::uint8_t* in) : in_(in) {}

  std::uint32_t word() noexcept {
    std::uint32_t v;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(&v, in_, 4);
    } else {
      v = 0;
      for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(in_[i]) << (8 * i);
    }
    in_ += 4;
    return v;
  }

  // Allocates and reads `count` entries unchecked, so the caller must already have matched the
  // counts against the buffer length.
  template <typename T>
  std::vector<T> array(std::size_t count) {
    static_assert(sizeof(T) == 4);
    std::vector<T> values(count);
    if constexpr (std::endian::native == std::endian::little) {
      if (count > 0) std::memcpy(values.data(), in_, count * 4);
      in_ += count * 4;
    } else {
      for (auto& v : values) v = std::bit_cast<T>(word());
    }
    return values;
  }

  std::vector<IndexRange> ranges(std::size_t count) {
    std::vector<IndexRange> values(count);
    for (auto& r : values) {
      r.start = word();
      r.count = word();
    }
    return values;
  }

 private:
  const std::uint8_t* in_;
};

}  // namespace

std::string to_string(const KdmDecodeError& error) {
  return std::visit(
      Overloaded{
          [](const KdmTooShort&) { return std::string("buffer too small for KDM header"); },
          [](const KdmBadMagic&) { return std::string("not an KDM buffer (bad magic)"); },
          [](const KdmUnsupportedVersion& e) { return fmt::format("unsupported KDM version {}", e.version); },
          [](const KdmSizeMismatch& e) {
            return fmt::format("KDM size mismatch: header implies {} bytes, buffer has {}", e.expected, e.actual);
          },
          [](const KdmInvalidMesh& e) { return fmt::format("invalid KDM mesh: {}", e.reason); },
      },
      error);
}

// Positions and normals make the 6 words per vertex; a face or edge takes 2 words for its range
// and 1 for its id. One triangle with 3 vertices, 1 face and no edges needs 32 + 4 * (18 + 3 + 3)
// = 128 bytes.
std::uint64_t kdm_buffer_size(std::uint64_t vertices, std::uint64_t indices, std::uint64_t faces,
                              std::uint64_t edge_points, std::uint64_t edges) noexcept {
  // Counts are at most 2^32 - 1, so this cannot wrap in 64 bits.
  return kKdmHeaderBytes + 4 * (6 * vertices + indices + 3 * faces + 3 * edge_points + 3 * edges);
}

std::vector<std::uint8_t> encode_kdm_mesh(const MeshBuffers& mesh) {
  const std::uint32_t v = count_u32(mesh.vertex_count());
  const std::uint32_t i = count_u32(mesh.indices.size());
  const std::uint32_t f = count_u32(mesh.face_ranges.size());
  const std::uint32_t e = count_u32(mesh.edge_ranges.size());
  const std::uint32_t p = count_u32(mesh.edge_point_count());

  std::vector<std::uint8_t> out(kdm_buffer_size(v, i, f, p, e));
  Writer w(out.data());
  for (std::uint32_t word : {kKdmMagic, kKdmVersion, v, i, f, e, p, std::uint32_t{0}}) w.word(word);
  // The size_t factor keeps the product out of 32-bit arithmetic, which would wrap for `v` above
  // 1431655765.
  w.array(std::span<const float>(mesh.positions), std::size_t{3} * v);
  w.array(std::span<const float>(mesh.normals), std::size_t{3} * v);
  w.array(std::span<const std::uint32_t>(mesh.indices), i);
  w.ranges(mesh.face_ranges, f);
  w.array(std::span<const std::uint32_t>(mesh.face_ids), f);
  w.array(std::span<const float>(mesh.edge_points), std::size_t{3} * p);
  w.ranges(mesh.edge_ranges, e);
  w.array(std::span<const std::uint32_t>(mesh.edge_ids), e);
  return out;
}

std::expected<MeshBuffers, KdmDecodeError> decode_kdm_mesh(std::span<const std::uint8_t> bytes) {
  // Must come first, because the eight header words are read without a bounds check.
  if (bytes.size() < kKdmHeaderBytes) return std::unexpected(KdmTooShort{});
  Reader r(bytes.data());
  if (r.word() != kKdmMagic) return std::unexpected(KdmBadMagic{});
  const std::uint32_t version = r.word();
  if (version != kKdmVersion) return std::unexpected(KdmUnsupportedVersion{version});
  const std::uint32_t v = r.word();
  const std::uint32_t i = r.word();
  const std::uint32_t f = r.word();
  const std::uint32_t e = r.word();
  const std::uint32_t p = r.word();
  r.word();  // flags, ignored
  // The header stores `e` before `p`, but this call takes `p` before `e`. Both weigh 3 words, so
  // swapping them would not show up as a size mismatch.
  const std::uint64_t expected = kdm_buffer_size(v, i, f, p, e);
  // Done before any array is allocated, so a short buffer announcing billions of vertices is
  // refused without reserving memory for them.
  if (expected != bytes.size()) return std::unexpected(KdmSizeMismatch{expected, bytes.size()});

  MeshBuffers mesh;
  mesh.positions = r.array<float>(std::size_t{3} * v);
  mesh.normals = r.array<float>(std::size_t{3} * v);
  mesh.indices = r.array<std::uint32_t>(i);
  mesh.face_ranges = r.ranges(f);
  mesh.face_ids = r.array<std::uint32_t>(f);
  mesh.edge_points = r.array<float>(std::size_t{3} * p);
  mesh.edge_ranges = r.ranges(e);
  mesh.edge_ids = r.array<std::uint32_t>(e);
  // The header only vouches for the array lengths; refuse indices and ranges
  // that would send a reader outside them.
  if (auto valid = validate_mesh(mesh); !valid) return std::unexpected(KdmInvalidMesh{std::move(valid.error())});
  return mesh;
}

}  // namespace lv::api
