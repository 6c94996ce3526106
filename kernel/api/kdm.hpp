#pragma once
// KDM1, the binary display-mesh buffer that carries a MeshBuffers record from
// the native side to the web view.
//
// Little-endian throughout: a 32-byte header (magic "KDM1", version 1, vertex
// count V, index count I, face count F, edge count E, edge point count P,
// flags 0) followed without padding by positions (3V f32), normals (3V f32),
// indices (I u32), face ranges (2F u32), face ids (F u32), edge points
// (3P f32), edge ranges (2E u32) and edge ids (E u32). A well-formed buffer
// is exactly 32 + 4 * (6V + I + 3F + 3P + 3E) bytes long.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "kernel/api/mesh_buffers.hpp"

namespace lv::api {

inline constexpr std::uint32_t kKdmMagic = 0x314D444B;  // "KDM1"
inline constexpr std::uint32_t kKdmVersion = 1;
inline constexpr std::size_t kKdmHeaderBytes = 32;

struct KdmTooShort {
  friend bool operator==(const KdmTooShort&, const KdmTooShort&) = default;
};
struct KdmBadMagic {
  friend bool operator==(const KdmBadMagic&, const KdmBadMagic&) = default;
};
struct KdmUnsupportedVersion {
  std::uint32_t version = 0;
  friend bool operator==(const KdmUnsupportedVersion&, const KdmUnsupportedVersion&) = default;
};
struct KdmSizeMismatch {
  std::uint64_t expected = 0;
  std::uint64_t actual = 0;
  friend bool operator==(const KdmSizeMismatch&, const KdmSizeMismatch&) = default;
};
// The arrays are well-sized but an index or range points outside them
// (`reason` is the consistency check's text).
struct KdmInvalidMesh {
  std::string reason;
  friend bool operator==(const KdmInvalidMesh&, const KdmInvalidMesh&) = default;
};

using KdmDecodeError =
    std::variant<KdmTooShort, KdmBadMagic, KdmUnsupportedVersion, KdmSizeMismatch, KdmInvalidMesh>;

std::string to_string(const KdmDecodeError& error);

// Length in bytes of a well-formed buffer with these header counts.
std::uint64_t kdm_buffer_size(std::uint64_t vertices, std::uint64_t indices, std::uint64_t faces,
                              std::uint64_t edge_points, std::uint64_t edges) noexcept;

// Encodes a mesh. Never fails. The header counts are taken from the array
// lengths (V = positions / 3, P = edge points / 3, F and E from the range
// lists) and exactly as many entries as the header announces are written, so
// the buffer is always well-formed: for a mesh that passed validate_mesh this
// is every array in full; otherwise a trailing partial point is left out and
// short normal or id arrays are padded with zeros.
std::vector<std::uint8_t> encode_kdm_mesh(const MeshBuffers& mesh);

// Decodes a buffer. Besides the header checks (length, magic, version, exact
// size) the decoded mesh must pass validate_mesh, so that no index or range
// handed on points outside its array.
std::expected<MeshBuffers, KdmDecodeError> decode_kdm_mesh(std::span<const std::uint8_t> bytes);

}  // namespace lv::api
