#include "core/mesh_export/stl_weld.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <system_error>

#include "kernel/api/stl_file.hpp"
#include "kernel/core/large_block.hpp"
#include "kernel/core/utf8.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::mesh_export {
namespace {

constexpr std::string_view kTooManyVerticesMessage = "the model has too many vertices to export";
constexpr std::string_view kVertexKeyword = "vertex";
constexpr std::size_t kRecordCornersOffset = 12;
constexpr std::size_t kInitialTableSize = 1024;

std::uint32_t u32_at(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

// Vertex numbering by exact bits: one open-addressing table of vertex
// numbers (plus one; 0 is empty) whose keys live in the vertex list itself,
// so a lookup touches no node and the table holds four bytes a slot.
class Welder {
 public:
  explicit Welder(std::size_t triangles_hint) {
    std::size_t size = kInitialTableSize;
    // Room for about one vertex per triangle at half load: a closed mesh
    // has half as many.
    while (size < triangles_hint * 2 && size < (std::size_t{1} << 31)) size *= 2;
    table_.assign(size, 0);
    mesh_.vertices.reserve(triangles_hint * 3 / 2);
    mesh_.triangles.reserve(triangles_hint * 3);
  }

  // Corner bits x, y, z of the three corners in order.
  bool add_triangle(const std::uint32_t (&bits)[9]) {
    std::uint32_t index[3];
    for (int k = 0; k < 3; ++k) {
      const auto found = vertex_index(bits[3 * k], bits[3 * k + 1], bits[3 * k + 2]);
      if (!found) return false;
      index[k] = *found;
    }
    if (index[0] != index[1] && index[1] != index[2] && index[0] != index[2]) {
      mesh_.triangles.insert(mesh_.triangles.end(), {index[0], index[1], index[2]});
    }
    return true;
  }

  WeldedMesh take() && { return std::move(mesh_); }

 private:
  static std::uint64_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    std::uint64_t h = (std::uint64_t{x} | std::uint64_t{y} << 32) * 0x9E3779B97F4A7C15ULL;
    h ^= (std::uint64_t{z} + 0x632BE59BD9B4E019ULL) * 0xC2B2AE3D27D4EB4FULL;
    h ^= h >> 31;
    h *= 0x94D049BB133111EBULL;
    return h ^ (h >> 29);
  }

  bool same(std::uint32_t slot_value, std::uint32_t x, std::uint32_t y, std::uint32_t z) const {
    const float* v = mesh_.vertices.data() + 3 * std::size_t{slot_value - 1};
    return std::bit_cast<std::uint32_t>(v[0]) == x && std::bit_cast<std::uint32_t>(v[1]) == y &&
           std::bit_cast<std::uint32_t>(v[2]) == z;
  }

  std::optional<std::uint32_t> vertex_index(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const std::size_t mask = table_.size() - 1;
    std::size_t slot = hash(x, y, z) & mask;
    while (table_[slot] != 0) {
      if (same(table_[slot], x, y, z)) return table_[slot] - 1;
      slot = (slot + 1) & mask;
    }
    const std::size_t count = mesh_.vertex_count();
    // Numbers up to 2^32 - 2 keep "number plus one" inside the slot type.
    if (count >= std::numeric_limits<std::uint32_t>::max() - 1) return std::nullopt;
    mesh_.vertices.insert(mesh_.vertices.end(),
                          {std::bit_cast<float>(x), std::bit_cast<float>(y), std::bit_cast<float>(z)});
    table_[slot] = static_cast<std::uint32_t>(count + 1);
    if ((count + 1) * 2 > table_.size()) grow();
    return static_cast<std::uint32_t>(count);
  }

  void grow() {
    SlotTable bigger(table_.size() * 2, 0);
    const std::size_t mask = bigger.size() - 1;
    for (const std::uint32_t value : table_) {
      if (value == 0) continue;
      const float* v = mesh_.vertices.data() + 3 * std::size_t{value - 1};
      std::size_t slot = hash(std::bit_cast<std::uint32_t>(v[0]), std::bit_cast<std::uint32_t>(v[1]),
                              std::bit_cast<std::uint32_t>(v[2])) &
                         mask;
      while (bigger[slot] != 0) slot = (slot + 1) & mask;
      bigger[slot] = value;
    }
    table_ = std::move(bigger);
  }

  // Tens of megabytes for a large part, like the welded lists.
  using SlotTable = WeldedMesh::List<std::uint32_t>;
  SlotTable table_;
  WeldedMesh mesh_;
};

document::CommandError too_many_vertices() { return document::bad_request(std::string(kTooManyVerticesMessage)); }

bool is_binary_stl(std::span<const std::uint8_t> stl) {
  constexpr std::size_t kPrefix = api::kStlHeaderSize + api::kStlCountSize;
  if (stl.size() < kPrefix) return false;
  const std::uint64_t count = u32_at(stl.data() + api::kStlHeaderSize);
  // At most 84 + 50 × (2^32 - 1): no overflow in 64 bits.
  return std::uint64_t{stl.size()} == kPrefix + api::kStlTriangleSize * count;
}

std::expected<WeldedMesh, document::CommandError> weld_binary(std::span<const std::uint8_t> stl) {
  const std::size_t count = (stl.size() - api::kStlHeaderSize - api::kStlCountSize) / api::kStlTriangleSize;
  Welder welder(count);
  const std::uint8_t* record = stl.data() + api::kStlHeaderSize + api::kStlCountSize;
  std::uint32_t bits[9];
  for (std::size_t t = 0; t < count; ++t, record += api::kStlTriangleSize) {
    for (int k = 0; k < 9; ++k) bits[k] = u32_at(record + kRecordCornersOffset + 4 * k);
    if (!welder.add_triangle(bits)) return std::unexpected(too_many_vertices());
  }
  return std::move(welder).take();
}

// A token as a float: the whole token in decimal or "inf"/"infinity"/"nan"
// (any case), an optional sign in front. A value beyond the float range
// rounds to infinity or zero as a float reader does.
std::optional<float> parse_float(std::string_view token) {
  std::string_view body = token;
  if (!body.empty() && body.front() == '+') {
    body.remove_prefix(1);
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) return std::nullopt;
  }
  if (body.empty()) return std::nullopt;
  float value = 0.0f;
  const char* end = body.data() + body.size();
  const auto res = std::from_chars(body.data(), end, value, std::chars_format::general);
  if (res.ptr != end) return std::nullopt;
  if (res.ec == std::errc{}) return value;
  if (res.ec != std::errc::result_out_of_range) return std::nullopt;
  // Out of float range (or below its normal range): read as a double and
  // round once to float; beyond even the double range, by the exponent's sign.
  double wide = 0.0;
  const auto wide_res = std::from_chars(body.data(), end, wide, std::chars_format::general);
  if (wide_res.ptr == end && wide_res.ec == std::errc{}) return static_cast<float>(wide);
  const bool negative = body.front() == '-';
  const std::size_t e = body.find_first_of("eE");
  const bool tiny = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
  const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
  return negative ? -magnitude : magnitude;
}

// The tokens of one line, split at Unicode white space; the line is valid
// UTF-8.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : line_(line) {}

  std::optional<std::string_view> next() {
    skip(true);
    if (at_ >= line_.size()) return std::nullopt;
    const std::size_t start = at_;
    skip(false);
    return line_.substr(start, at_ - start);
  }

 private:
  // Moves over white space (or, with `space` false, over a token).
  void skip(bool space) {
    while (at_ < line_.size()) {
      std::size_t next = at_;
      const char32_t c = core::next_utf8_code_point(line_, next);
      if (core::is_unicode_white_space(c) != space) return;
      at_ = next;
    }
  }

  std::string_view line_;
  std::size_t at_ = 0;
};

// The vertex of a "vertex" line, when it holds exactly three numbers.
std::optional<std::array<float, 3>> vertex_of_line(std::string_view line) {
  Tokens tokens(line);
  const auto first = tokens.next();
  if (!first || *first != kVertexKeyword) return std::nullopt;
  std::array<float, 3> xyz{};
  int numbers = 0;
  while (const auto token = tokens.next()) {
    const auto value = parse_float(*token);
    if (!value) continue;
    if (numbers < 3) xyz[static_cast<std::size_t>(numbers)] = *value;
    if (++numbers > 3) return std::nullopt;
  }
  if (numbers != 3) return std::nullopt;
  return xyz;
}

std::expected<WeldedMesh, document::CommandError> weld_ascii(std::string_view text) {
  Welder welder(0);
  std::uint32_t bits[9];
  int corners = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = eol + 1;
    const auto vertex = vertex_of_line(line);
    if (!vertex) continue;
    for (int k = 0; k < 3; ++k) bits[3 * corners + k] = std::bit_cast<std::uint32_t>((*vertex)[static_cast<std::size_t>(k)]);
    if (++corners == 3) {
      corners = 0;
      if (!welder.add_triangle(bits)) return std::unexpected(too_many_vertices());
    }
  }
  return std::move(welder).take();
}

}  // namespace

std::expected<WeldedMesh, document::CommandError> weld_stl(std::span<const std::uint8_t> stl) {
  if (is_binary_stl(stl)) return weld_binary(stl);
  const std::string_view text(reinterpret_cast<const char*>(stl.data()), stl.size());
  if (!core::valid_utf8(text)) return std::unexpected(document::bad_request(std::string(kNeitherBinaryNorAsciiMessage)));
  return weld_ascii(text);
}

}  // namespace lv::mesh_export
