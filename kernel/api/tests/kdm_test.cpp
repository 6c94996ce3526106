/*
 * Checks the binary mesh format by encoding meshes, reading or patching single words, and decoding
 * again. A 32-byte header of eight little-endian words is followed by positions, normals, indices,
 * face ranges, face ids, edge points, edge ranges and edge ids. Many offsets and sizes are worked
 * out from the counts in fixture(), so changing that mesh means changing them too.
 */
#include "kernel/api/kdm.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace {

using lv::api::decode_kdm_mesh;
using lv::api::encode_kdm_mesh;
using lv::api::MeshBuffers;
using Bytes = std::vector<std::uint8_t>;

// Two triangles, one face, one edge polyline of three points.
MeshBuffers fixture() {
  MeshBuffers m;
  // The last coordinate is -0.0f, which equals 0 in a float comparison and differs only in its
  // bits.
  m.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, -0.0f};
  m.normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  m.indices = {0, 1, 2, 0, 2, 3};
  m.face_ranges = {{0, 6}};
  m.face_ids = {17};
  m.edge_points = {0, 0, 0, 0.5f, 0, 0, 1, 0, 0};
  m.edge_ranges = {{0, 3}};
  m.edge_ids = {4};
  return m;
}

// Overwrites four bytes in place, lowest first, so the buffer length stays as it was and a patched
// buffer differs in one word only.
void put_word(Bytes& b, size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[offset + static_cast<size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get_word(const Bytes& b, size_t offset) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{b[offset + static_cast<size_t>(i)]} << (8 * i);
  return v;
}

// Compares memory because == on floats would reject equal NaNs and accept 0 for -0.0. Empty
// vectors skip memcmp, as their data pointers may be null.
template <typename T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

TEST(Kdm, EmptyMeshIsExactlyTheHeader) {
  const Bytes bytes = encode_kdm_mesh(MeshBuffers{});
  const Bytes expected = {0x4B, 0x44, 0x4D, 0x31, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                          0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(bytes, expected);
  const auto back = decode_kdm_mesh(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, MeshBuffers{});
}

TEST(Kdm, HeaderLayoutAndLength) {
  const Bytes bytes = encode_kdm_mesh(fixture());
  // V=4, I=6, F=1, E=1, P=3: 32 + 4 * (24 + 6 + 3 + 9 + 3).
  ASSERT_EQ(bytes.size(), 32u + 4u * (6 * 4 + 6 + 3 * 1 + 3 * 3 + 3 * 1));
  // Points come before edges in this call (3, 1), while the header has the edge count first (1,
  // 3). The sum is 32 + 4 * 45 = 212 bytes.
  EXPECT_EQ(bytes.size(), lv::api::kdm_buffer_size(4, 6, 1, 3, 1));
  const std::uint32_t header[] = {0x314D444B, 1, 4, 6, 1, 1, 3, 0};
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(get_word(bytes, 4 * i), header[i]) << "word " << i;
  // Face id after positions, normals, indices and the face range.
  EXPECT_EQ(get_word(bytes, 32 + 4 * (24 + 6 + 2)), 17u);
  // Edge id is the last word.
  EXPECT_EQ(get_word(bytes, bytes.size() - 4), 4u);
}

TEST(Kdm, RoundTripIsBitExact) {
  MeshBuffers m = fixture();
  m.positions[4] = std::numeric_limits<float>::quiet_NaN();  // validated meshes may still hold NaN
  // The smallest subnormal would turn into 0 if any step flushed such values.
  m.edge_points[1] = std::numeric_limits<float>::denorm_min();
  const auto back = decode_kdm_mesh(encode_kdm_mesh(m));
  ASSERT_TRUE(back.has_value()) << lv::api::to_string(back.error());
  EXPECT_TRUE(same_bits(back->positions, m.positions));
  EXPECT_TRUE(same_bits(back->normals, m.normals));
  EXPECT_TRUE(same_bits(back->edge_points, m.edge_points));
  EXPECT_EQ(back->indices, m.indices);
  EXPECT_EQ(back->face_ranges, m.face_ranges);
  EXPECT_EQ(back->face_ids, m.face_ids);
  EXPECT_EQ(back->edge_ranges, m.edge_ranges);
  EXPECT_EQ(back->edge_ids, m.edge_ids);
}

TEST(Kdm, DecodeErrors) {
  const Bytes good = encode_kdm_mesh(fixture());
  struct Case {
    const char* name;
    Bytes bytes;
    const char* text;
  };
  // Has the full header length, so it gets past the size check and fails on the magic.
  Bytes bad_magic(32, 0);
  bad_magic[0] = 'X';
  Bytes version2 = encode_kdm_mesh(MeshBuffers{});
  // The version is the second word, at offset 4.
  put_word(version2, 4, 2);
  Bytes trailing = good;
  trailing.push_back(0);
  Bytes truncated(good.begin(), good.end() - 4);
  Bytes huge = encode_kdm_mesh(MeshBuffers{});
  // Offset 8 holds the vertex count. Each vertex takes 24 bytes, so the implied size is 32 + 24 *
  // 4294967295 = 103079215112, which needs 64-bit arithmetic and has to be refused by comparing
  // sizes.
  put_word(huge, 8, 0xFFFFFFFF);  // a header that promises far more than is there
  Bytes index_out = good;
  // Skips the header, the 24 position and normal floats and five indices.
  put_word(index_out, 32 + 4 * 24 + 4 * 5, 9);  // last index of the second triangle
  Bytes face_range_out = good;
  put_word(face_range_out, 32 + 4 * 30, 0xFFFFFFFF);  // face range start: must not wrap
  Bytes edge_range_out = good;
  // 30 words of vertices and indices, 3 for the face and 9 for the edge points lead to the edge
  // range; the last 4 bytes step over its start to its count.
  put_word(edge_range_out, 32 + 4 * (30 + 3 + 9) + 4, 4);  // edge range count 4 > 3 points
  // Positions and normals agree here, so the lone index is the first thing the mesh check can
  // object to.
  MeshBuffers one_index;
  one_index.positions = {0, 0, 0};
  one_index.normals = {0, 0, 1};
  one_index.indices = {0};
  Bytes odd_indices = encode_kdm_mesh(one_index);

  const Case cases[] = {
      {"31 bytes", Bytes(31, 0), "buffer too small for KDM header"},
      {"empty", Bytes{}, "buffer too small for KDM header"},
      {"bad magic", bad_magic, "not an KDM buffer (bad magic)"},
      {"version 2", version2, "unsupported KDM version 2"},
      {"trailing byte", trailing, "KDM size mismatch: header implies 212 bytes, buffer has 213"},
      {"truncated", truncated, "KDM size mismatch: header implies 212 bytes, buffer has 208"},
      {"huge counts", huge, "KDM size mismatch: header implies 103079215112 bytes, buffer has 32"},
      {"index out of range", index_out, "invalid KDM mesh: index 9 out of range (4 vertices)"},
      {"face range out of range", face_range_out, "invalid KDM mesh: face range exceeds index buffer"},
      {"edge range out of range", edge_range_out, "invalid KDM mesh: edge range exceeds point buffer"},
      {"partial triangle", odd_indices, "invalid KDM mesh: index count not a multiple of 3"},
  };
  // The mismatch texts above contain 212 and the sizes derived from it, 213 and 208, so a changed
  // fixture stops here first.
  ASSERT_EQ(good.size(), 212u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = decode_kdm_mesh(c.bytes);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(lv::api::to_string(result.error()), c.text);
  }
  const auto version_error = decode_kdm_mesh(version2);
  // The error is a variant that carries the version as a number, not only as text.
  EXPECT_EQ(std::get<lv::api::KdmUnsupportedVersion>(version_error.error()).version, 2u);
}

// Meshes that did not pass the check still encode to buffers that decode.
TEST(Kdm, EncoderAlwaysWritesAWellFormedBuffer) {
  MeshBuffers partial_point = fixture();
  partial_point.edge_points.push_back(7.0f);  // a dangling coordinate
  MeshBuffers short_normals = fixture();
  // Leaves 6 of 12 normal floats; the encoder has to fill up to the length of the positions.
  short_normals.normals.resize(6);
  MeshBuffers missing_ids = fixture();
  missing_ids.face_ids.clear();
  // Three ids for one edge range, the opposite fault to the cleared face ids.
  missing_ids.edge_ids = {1, 2, 3};
  for (const MeshBuffers* m : {&partial_point, &short_normals, &missing_ids}) {
    const Bytes bytes = encode_kdm_mesh(*m);
    const auto back = decode_kdm_mesh(bytes);
    ASSERT_TRUE(back.has_value()) << lv::api::to_string(back.error());
    EXPECT_EQ(back->positions, m->positions);
    // Only the lengths are compared, since the padded or cut arrays differ from the input.
    EXPECT_EQ(back->normals.size(), m->positions.size());
    EXPECT_EQ(back->face_ids.size(), m->face_ranges.size());
    EXPECT_EQ(back->edge_ids.size(), m->edge_ranges.size());
  }
  // Pins the values: a missing id is written as 0, and surplus ids are cut, so {1, 2, 3} becomes
  // {1}.
  const auto back = decode_kdm_mesh(encode_kdm_mesh(missing_ids));
  EXPECT_EQ(back->face_ids, std::vector<std::uint32_t>{0});
  EXPECT_EQ(back->edge_ids, std::vector<std::uint32_t>{1});
}

}  // namespace
