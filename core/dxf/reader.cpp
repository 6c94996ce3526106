/*
 * Turns the bytes of a DXF file into a flat list of group pairs and then walks that list by
 * section to fill a drawing. read_dxf_groups picks the ASCII or binary reader by the leading
 * sentinel. The pairs may hold views into the input bytes or into the deque of decoded strings, so
 * both must outlive them. Reader then collects header values, layers, block definitions and entity
 * records, whose spans point into the same pairs. Conversion into shapes starts after the last
 * section has been read, so blocks may stand after the entities that use them.
 */
#include "core/dxf/reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "core/dxf/shapes.hpp"
#include "core/dxf/text.hpp"
#include "core/part/part_file.hpp"
#include "kernel/core/ascii.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::dxf {
namespace {

constexpr std::string_view kEmpty = "the file is empty or not a DXF file";
constexpr std::string_view kBinaryEnds = "binary DXF ends unexpectedly";
constexpr std::string_view kUnterminated = "binary DXF: unterminated string";
constexpr std::string_view kNoSection = "not a DXF file (no SECTION found)";

// Inputs past this are refused: the group values keep 32-bit lengths, and
// the file readers never hand over more than 512 MB anyway.
constexpr std::size_t kMaxInputBytes = std::size_t{1} << 31;

// A text value of the stream: a view of the bytes when they are UTF-8, else
// their Latin-1 decoding kept in the store.
std::string_view decoded_value(std::string_view bytes, std::deque<std::string>& store) {
  // The view returned for a decoded value stays valid because a deque does not move its elements
  // when it grows; a vector of short strings would.
  if (core::is_ascii(bytes) || part::is_valid_utf8(bytes)) return bytes;
  store.push_back(decode_dxf_bytes(bytes));
  return store.back();
}


// A group code: "+" or "-", then digits only, within 32 bits.
std::optional<std::int32_t> parse_code(std::string_view t) {
  std::size_t i = 0;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    i = 1;
  }
  // An empty text or a lone sign has no digits and is not a code.
  if (i == t.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow. Exactly 2^31 passes here
    // because -2147483648 is a legal result; the positive case is refused after the sign is
    // applied.
    if (v > std::int64_t{1} << 31) return std::nullopt;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(v);
}

// A one in each byte and a top bit in each byte, the constants for testing eight bytes in a single
// operation.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The end of the line starting at p (its line feed, or `end`), eight bytes
// at a time; `high` tells whether a byte before it is 128 or more.
const char* scan_line(const char* p, const char* end, bool& high) {
  std::uint64_t seen = 0;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    // Bytes equal to a line feed become zero. The next step sets the top bit of zero bytes; a
    // borrow may also mark a later byte, which is why the lowest mark is the one used. Reading it
    // as the first byte in memory relies on a little-endian machine.
    const std::uint64_t x = w ^ (kOnes * '\n');
    // The lowest set bit marks the first line feed exactly.
    const std::uint64_t lf = (x - kOnes) & ~x & kHighs;
    if (lf != 0) {
      const int k = std::countr_zero(lf) / 8;
      // Keeps just the k bytes before the line feed: for k = 3 the shift is 40, leaving the low 24
      // bits. With k = 0 the shift would be 64, which is undefined, hence the test.
      if (k > 0) seen |= w & (~std::uint64_t{0} >> (64 - 8 * k));
      high = (seen & kHighs) != 0;
      return p + k;
    }
    seen |= w;
    p += 8;
  }
  while (p < end && *p != '\n') seen |= static_cast<unsigned char>(*p++);
  high = (seen & kHighs) != 0;
  return p;
}

// A code line of ASCII characters: spaces, an optional sign, digits,
// spaces (carriage returns already removed). Nothing when it is not one,
// `blank` when only spaces.
std::optional<std::int32_t> ascii_code(const char* p, const char* e, bool& blank) {
  while (p < e && *p == ' ') ++p;
  while (p < e && core::is_ascii_space(*p)) ++p;
  while (e > p && core::is_ascii_space(e[-1])) --e;
  blank = p == e;
  // The caller must look at `blank` to tell an empty line, which it skips, from a malformed code,
  // which fails the read.
  if (blank) return std::nullopt;
  // Codes are mostly one to four digits.
  if (e - p <= 4) {
    // Four digits reach 9999 at most, so no overflow check is needed. A sign or any other
    // character stops the loop early and leaves the text to parse_code.
    std::int32_t v = 0;
    const char* q = p;
    for (; q < e && *q >= '0' && *q <= '9'; ++q) v = v * 10 + (*q - '0');
    if (q == e) return v;
  }
  return parse_code(std::string_view(p, static_cast<std::size_t>(e - p)));
}

// Reads code and value lines in turn and appends one pair for each two lines. It stops at the EOF
// pair, at the end of the bytes or at the first line that should be a code and is not.
std::expected<void, std::string> read_ascii(std::string_view buf, DxfGroups& g) {
  const char* data = buf.data();
  const char* const end = data + buf.size();
  // At least one line feed with something after it is required, since a single line cannot form a
  // group. The empty buffer is tested first so that memchr never gets its pointer.
  const void* first_lf = buf.empty() ? nullptr : std::memchr(data, '\n', buf.size());
  if (first_lf == nullptr || static_cast<const char*>(first_lf) == end - 1) {
    return std::unexpected(std::string(kEmpty));
  }
  // The shortest group is four bytes ("0\nX\n").
  g.pairs.reserve(buf.size() / 8 + 16);
  const char* p = data;
  std::uint64_t line_no = 1;
  std::string decoded_code;
  while (p < end) {
    bool high = false;
    const char* lf = scan_line(p, end, high);
    // Fewer than two lines left: a last code line without its value is
    // ignored.
    if (lf + 1 >= end) break;
    const char* cs = p;
    // The UTF-8 byte order mark is skipped on the first line. Its own bytes had set `high`, so the
    // flag is worked out again from the rest of the line.
    if (line_no == 1 && lf - cs >= 3 && std::memcmp(cs, "\xEF\xBB\xBF", 3) == 0) {
      cs += 3;
      high = !core::is_ascii(std::string_view(cs, static_cast<std::size_t>(lf - cs)));
    }
    const char* ce = lf;
    while (ce > cs && ce[-1] == '\r') --ce;
    std::optional<std::int32_t> code;
    bool blank = false;
    if (!high) {
      code = ascii_code(cs, ce, blank);
    } else {
      decoded_code = decode_dxf_bytes(std::string_view(cs, static_cast<std::size_t>(ce - cs)));
      const std::string_view t = trim_dxf(decoded_code);
      blank = t.empty();
      if (!blank) code = parse_code(t);
    }
    if (blank) {
      // A blank line in place of a code shifts the pairing by one line.
      p = lf + 1;
      ++line_no;
      continue;
    }
    // The number counts from 1 and names the code line: it grows by two for a group and by one for
    // a skipped blank line.
    if (!code) return std::unexpected(fmt::format("line {}: expected a group code (not a DXF file?)", line_no));

    const char* vs = lf + 1;
    bool value_high = false;
    const char* vlf = scan_line(vs, end, value_high);
    const char* ve = vlf;
    while (ve > vs && ve[-1] == '\r') --ve;
    // Spaces around the value are kept, as they may belong to a text; DxfPair::is and
    // DxfPair::trimmed remove them where they do not matter.
    std::string_view value(vs, static_cast<std::size_t>(ve - vs));
    if (value_high) value = decoded_value(value, g.decoded);
    g.pairs.push_back(DxfPair::text(*code, value));
    // The EOF pair itself is stored before the loop ends, and whatever follows it is ignored.
    if (*code == 0 && trim_dxf(value) == "EOF") break;
    // A last value without a closing line feed still counts as a full group.
    if (vlf == end) break;
    p = vlf + 1;
    line_no += 2;
  }
  if (g.pairs.empty()) return std::unexpected(std::string(kEmpty));
  return {};
}

// How a value is stored in a binary file, which decides how many bytes follow its code.
enum class BinaryValue { Real, Int16, Int32, Int64, Byte, Chunk, String };

// The binary stream carries no type marks, so the code alone fixes the size of its value: 10 takes
// eight bytes, 62 two, 90 four. Codes outside the listed ranges, such as 0, 2 and 8, are
// zero-terminated strings. A wrong range here would misplace the groups after it.
BinaryValue binary_value_of(std::uint32_t code) {
  auto in = [code](std::uint32_t lo, std::uint32_t hi) { return code >= lo && code <= hi; };
  if (in(10, 59) || in(110, 149) || in(210, 239) || in(460, 469) || in(1010, 1059)) return BinaryValue::Real;
  if (in(60, 79) || in(170, 179) || in(270, 289) || in(370, 389) || in(400, 409) || in(1060, 1070))
    return BinaryValue::Int16;
  if (in(90, 99) || in(420, 429) || in(440, 449) || code == 1071) return BinaryValue::Int32;
  if (in(160, 169) || in(450, 459)) return BinaryValue::Int64;
  if (in(290, 299)) return BinaryValue::Byte;
  if (in(310, 319) || code == 1004) return BinaryValue::Chunk;
  return BinaryValue::String;
}

// Builds the number from the last byte down, so the result does not depend on the machine: the
// bytes 0A 00 give 10. The caller checks that `count` bytes are there, and `count` is at most
// eight.
std::uint64_t little_endian(const unsigned char* p, int count) {
  std::uint64_t v = 0;
  for (int i = count - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The caller has matched the sentinel, so the subtraction below cannot wrap. Reaching the end
// exactly after a group is a success even without an EOF pair; ending inside a fixed-size value is
// an error.
std::expected<void, std::string> read_binary(std::string_view buf, DxfGroups& g) {
  const auto* data = reinterpret_cast<const unsigned char*>(buf.data());
  const std::size_t n = buf.size();
  // The shortest group is three bytes (a code and an empty string).
  g.pairs.reserve((n - kBinarySentinel.size()) / 6 + 16);
  std::size_t pos = kBinarySentinel.size();
  auto fail = [](std::string_view m) { return std::unexpected(std::string(m)); };
  while (pos < n) {
    if (n - pos < 2) return fail(kBinaryEnds);
    // Codes are taken as unsigned 16-bit numbers, so they are not negative here, unlike in ASCII
    // files.
    const auto code = static_cast<std::uint32_t>(little_endian(data + pos, 2));
    pos += 2;
    const std::size_t left = n - pos;
    const auto c = static_cast<std::int32_t>(code);
    switch (binary_value_of(code)) {
      case BinaryValue::Real: {
        if (left < 8) return fail(kBinaryEnds);
        g.pairs.push_back(DxfPair::real(c, std::bit_cast<double>(little_endian(data + pos, 8))));
        pos += 8;
        break;
      }
      case BinaryValue::Int16: {
        if (left < 2) return fail(kBinaryEnds);
        // The cast to a signed type restores the sign: FF FF becomes -1. Layer colours rely on it,
        // since a negative colour marks a layer that is off.
        g.pairs.push_back(DxfPair::integer(c, static_cast<std::int16_t>(little_endian(data + pos, 2))));
        pos += 2;
        break;
      }
      case BinaryValue::Int32: {
        if (left < 4) return fail(kBinaryEnds);
        g.pairs.push_back(DxfPair::integer(c, static_cast<std::int32_t>(little_endian(data + pos, 4))));
        pos += 4;
        break;
      }
      case BinaryValue::Int64: {
        if (left < 8) return fail(kBinaryEnds);
        g.pairs.push_back(DxfPair::integer(c, static_cast<std::int64_t>(little_endian(data + pos, 8))));
        pos += 8;
        break;
      }
      case BinaryValue::Byte: {
        if (left < 1) return fail(kBinaryEnds);
        g.pairs.push_back(DxfPair::integer(c, data[pos]));
        pos += 1;
        break;
      }
      case BinaryValue::Chunk: {
        if (left < 1) return fail(kBinaryEnds);
        // One length byte, then up to 255 bytes of data.
        const std::size_t len = data[pos];
        // Data running past the end ends the stream quietly.
        if (left - 1 < len) return {};
        // The data is dropped, but an empty text keeps the group's place in the stream.
        g.pairs.push_back(DxfPair::text(c, std::string_view()));
        pos += 1 + len;
        break;
      }
      case BinaryValue::String: {
        const void* zero = std::memchr(data + pos, 0, left);
        // With no bytes left the search finds nothing, so a code at the very end is reported as
        // unterminated too.
        if (zero == nullptr) return fail(kUnterminated);
        const std::size_t end = static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - data);
        const std::string_view raw(buf.data() + pos, end - pos);
        g.pairs.push_back(DxfPair::text(c, decoded_value(raw, g.decoded)));
        pos = end + 1;
        if (code == 0 && raw == "EOF") return {};
        break;
      }
    }
  }
  return {};
}

// Collects the sections of one file. The methods take half-open ranges of indices into `groups`.
// The spans stored in entities and blocks point into `groups` and block_records, so those must
// stay alive and in place until the conversion is done.
struct Reader {
  const std::vector<DxfPair, core::LargeBlockAllocator<DxfPair>>& groups;
  DxfDrawing& drawing;
  // Replaced by each ENTITIES section, so the last one counts, while layers and blocks add up over
  // repeated sections.
  std::vector<DxfEntity> entities;
  // Records of the blocks, one list per ENDBLK-terminated run.
  std::deque<std::vector<DxfEntity>> block_records;
  std::vector<DxfBlock> blocks;

  // A code 9 group names a variable and the group after it holds the value. The loop stops one
  // short of the end so that this next group exists. A repeated variable overwrites the earlier
  // value.
  void header(std::size_t begin, std::size_t end) {
    for (std::size_t k = begin; k + 1 < end; ++k) {
      const DxfPair& p = groups[k];
      if (p.code != 9) continue;
      if (p.is("$ACADVER")) {
        drawing.version = groups[k + 1].trimmed();
      } else if (p.is("$INSUNITS")) {
        drawing.insunits = dxf_int(groups[k + 1]);
      }
    }
  }

  void tables(std::size_t begin, std::size_t end) {
    std::size_t k = begin;
    while (k < end) {
      // Code 0 is required because the table's own heading also carries the word LAYER, but under
      // code 2.
      if (!(groups[k].code == 0 && groups[k].is("LAYER"))) {
        ++k;
        continue;
      }
      std::string name;
      std::optional<std::int64_t> color;
      std::int64_t flags = 0;
      // Stops on the next code 0 without consuming it, so the outer loop can test whether it
      // starts another layer.
      for (++k; k < end && groups[k].code != 0; ++k) {
        const DxfPair& p = groups[k];
        if (p.code == 2) name = p.trimmed();
        else if (p.code == 62) color = dxf_int(p);
        else if (p.code == 70) flags = dxf_int(p);
      }
      // A layer without a name could not be matched by a shape and is dropped.
      if (name.empty()) continue;
      DxfLayer layer;
      layer.name = std::move(name);
      if (color) {
        // The magnitude of the minimum saturates rather than overflowing.
        layer.color = *color == INT64_MIN ? INT64_MAX : (*color < 0 ? -*color : *color);
        // The sign of the colour is the on/off switch: -7 gives colour 7 on a layer that is off.
        layer.off = *color < 0;
      }
      layer.frozen = (flags & 1) != 0;
      drawing.layers.push_back(std::move(layer));
    }
  }

  // Reads the name and base point of each BLOCK up to the next code 0 and gives it the records
  // that follow, up to its ENDBLK. Without an ENDBLK the run reaches the end of the section.
  void blocks_section(std::size_t begin, std::size_t end) {
    // Runs of block records end at an ENDBLK; a BLOCK inside a run that
    // lacks its own ENDBLK ends at the same one, and its records are the
    // tail of the run's records after its BLOCK record.
    std::size_t endblk = begin;
    std::size_t run_end = SIZE_MAX;
    const std::vector<DxfEntity>* run = nullptr;
    for (std::size_t k = begin; k < end; ++k) {
      if (!(groups[k].code == 0 && groups[k].is("BLOCK"))) continue;
      DxfBlock block;
      std::size_t h = k + 1;
      bool have_name = false, have_x = false, have_y = false;
      for (; h < end && groups[h].code != 0; ++h) {
        const DxfPair& p = groups[h];
        // The first name, x and y count; later groups with the same codes are ignored.
        if (p.code == 2 && !have_name) {
          block.name = p.trimmed();
          have_name = true;
        } else if (p.code == 10 && !have_x) {
          block.base_x = dxf_number(p).value_or(0.0);
          have_x = true;
        } else if (p.code == 20 && !have_y) {
          block.base_y = dxf_number(p).value_or(0.0);
          have_y = true;
        }
      }
      // The search position never moves back, so the section is scanned once for ENDBLK however
      // many blocks lack one.
      if (endblk < h) endblk = h;
      while (endblk < end && !(groups[endblk].code == 0 && groups[endblk].is("ENDBLK"))) ++endblk;
      if (endblk != run_end || run == nullptr) {
        run_end = endblk;
        // The deque keeps earlier lists in place as it grows, so the spans already handed to
        // blocks stay valid.
        block_records.push_back(group_dxf_entities(DxfPairs(groups.data() + h, endblk - h)));
        run = &block_records.back();
        block.entities = std::span<const DxfEntity>(*run);
      } else {
        // The BLOCK record of this block in the run; its records follow it.
        const DxfPair* own = groups.data() + k + 1;
        const auto it = std::lower_bound(run->begin(), run->end(), own,
                                         [](const DxfEntity& e, const DxfPair* p) { return e.pairs.data() < p; });
        const auto from = it == run->end() ? run->end() : it + 1;
        block.entities = std::span<const DxfEntity>(from, run->end());
      }
      blocks.push_back(std::move(block));
    }
  }
};

// The kind of a record: its code-0 value trimmed and upper-cased; ASCII
// names (all the known kinds) without a detour.
std::string record_kind(const DxfPair& head) {
  if (head.is_text()) {
    const std::string_view t = trim_dxf(head.text_view());
    if (core::is_ascii(t)) return core::ascii_upper(t);
    return unicode_upper(t);
  }
  return unicode_upper(head.value());
}

}  // namespace

// Numbers of binary files are written out as text here, so callers can treat both file formats
// alike. Text comes back with its spaces.
std::string DxfPair::value() const {
  switch (form()) {
    case Form::Text: return std::string(text_view());
    case Form::Real: return core::format_display(real_);
    case Form::Integer: return fmt::format("{}", integer_);
  }
  return {};
}

std::string DxfPair::trimmed() const {
  if (is_text()) return std::string(trim_dxf(text_view()));
  return value();
}

// A pair holding a number matches no word, and the comparison is case-sensitive.
bool DxfPair::is(std::string_view word) const noexcept { return is_text() && trim_dxf(text_view()) == word; }

// Binary numbers are passed on directly, so a result of nothing can come from text alone. Integers
// beyond 2^53 may be rounded.
std::optional<double> dxf_number(const DxfPair& pair) {
  switch (pair.form()) {
    case DxfPair::Form::Text: return dxf_number(pair.text_view());
    case DxfPair::Form::Real: return pair.real_value();
    case DxfPair::Form::Integer: return static_cast<double>(pair.integer_value());
  }
  return std::nullopt;
}

std::int64_t dxf_int(const DxfPair& pair) {
  switch (pair.form()) {
    case DxfPair::Form::Text: return dxf_int(pair.text_view());
    case DxfPair::Form::Integer: return pair.integer_value();
    case DxfPair::Form::Real: {
      // Below 2^53 truncation of the number and of its shortest text agree;
      // beyond it the text's digits decide, as they do for text files.
      const double x = pair.real_value();
      // The test also fails for NaN and infinity, for which the cast would be undefined; they go
      // through the text as well.
      if (std::fabs(x) < 9007199254740992.0) return static_cast<std::int64_t>(x);
      return dxf_int(pair.value());
    }
  }
  return 0;
}

// A failure drops the groups read so far. On success the pairs may still point into `bytes`, so
// the caller must keep them alive as long as the groups.
std::expected<DxfGroups, std::string> read_dxf_groups(std::string_view bytes) {
  if (bytes.size() > kMaxInputBytes) return std::unexpected(std::string("the file is larger than 512 MB"));
  DxfGroups g;
  if (bytes.size() >= kBinarySentinel.size() && bytes.substr(0, kBinarySentinel.size()) == kBinarySentinel) {
    g.binary = true;
    if (auto r = read_binary(bytes, g); !r) return std::unexpected(std::move(r.error()));
  } else {
    if (auto r = read_ascii(bytes, g); !r) return std::unexpected(std::move(r.error()));
  }
  return g;
}

// Cuts the stream at each code 0 and decides by two flags whether a record stands alone or belongs
// to the one before. Groups before the first code 0 are skipped.
std::vector<DxfEntity> group_dxf_entities(DxfPairs groups) {
  std::vector<DxfEntity> records;
  std::size_t heads = 0;
  // The number of code 0 groups is an upper bound for the records, so the list does not reallocate
  // while it is filled.
  for (const DxfPair& p : groups) heads += p.code == 0 ? 1 : 0;
  records.reserve(heads);
  bool in_polyline = false;
  bool in_attributes = false;
  std::size_t k = 0;
  while (k < groups.size() && groups[k].code != 0) ++k;
  while (k < groups.size()) {
    const DxfPair& head = groups[k];
    std::size_t next = k + 1;
    while (next < groups.size() && groups[next].code != 0) ++next;
    const DxfPairs pairs = groups.subspan(k + 1, next - k - 1);
    std::string kind = record_kind(head);
    // While in_polyline is set the last record is the POLYLINE, because storing a record of
    // another kind clears the flag. A VERTEX outside a polyline becomes a record of its own.
    if (kind == "VERTEX" && in_polyline) {
      records.back().vertices.push_back(pairs);
    } else if (kind == "SEQEND") {
      in_polyline = false;
      in_attributes = false;
    } else if (kind == "ATTRIB" && in_attributes) {
      // An attribute of the INSERT before it: not drawn on its own.
    } else {
      if (kind == "POLYLINE") {
        in_polyline = true;
        in_attributes = false;
      } else if (kind == "INSERT") {
        in_polyline = false;
        in_attributes = std::any_of(pairs.begin(), pairs.end(),
                                    [](const DxfPair& p) { return p.code == 66 && dxf_int(p) == 1; });
      } else {
        in_polyline = false;
        in_attributes = false;
      }
      records.push_back(DxfEntity{std::move(kind), pairs, {}});
    }
    k = next;
  }
  return records;
}

std::expected<DxfDrawing, std::string> read_dxf(std::span<const std::uint8_t> bytes) {
  return read_dxf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Reads groups, then sections, then converts. The groups are local to this call, so nothing kept
// in the drawing may point into them; layer names and text lines are stored as strings of their
// own.
std::expected<DxfDrawing, std::string> read_dxf(std::string_view bytes) {
  auto groups = read_dxf_groups(bytes);
  if (!groups) return std::unexpected(std::move(groups.error()));
  DxfDrawing drawing;
  drawing.binary = groups->binary;
  const auto& g = groups->pairs;
  Reader reader{g, drawing, {}, {}, {}};

  bool any_section = false;
  std::size_t i = 0;
  while (i < g.size()) {
    if (!(g[i].code == 0 && g[i].is("SECTION"))) {
      ++i;
      continue;
    }
    any_section = true;
    // A SECTION as the very last group still counts as one, and the result is an empty drawing,
    // not an error.
    if (i + 1 >= g.size()) break;
    const std::string name = unicode_upper(g[i + 1].trimmed());
    const std::size_t begin = i + 2;
    // If ENDSEC is lacking, the section takes the rest of the stream.
    std::size_t end = begin;
    while (end < g.size() && !(g[end].code == 0 && g[end].is("ENDSEC"))) ++end;
    if (name == "HEADER") {
      reader.header(begin, end);
    } else if (name == "TABLES") {
      reader.tables(begin, end);
    } else if (name == "BLOCKS") {
      reader.blocks_section(begin, end);
    } else if (name == "ENTITIES") {
      reader.entities = group_dxf_entities(DxfPairs(g.data() + begin, end - begin));
    }
    i = end + 1;
  }
  if (!any_section) return std::unexpected(std::string(kNoSection));

  DxfBlockMap blocks;
  for (DxfBlock& b : reader.blocks) {
    // The name is copied first because the block, including its name, is moved in the same call.
    // Of two blocks with one name the later wins.
    std::string key = b.name;
    blocks.insert_or_assign(std::move(key), std::move(b));
  }
  // Most records make one shape; blocks make more, up to the limit.
  drawing.shapes.reserve(std::min(reader.entities.size(), kMaxDxfShapes + 1));
  // One converter serves all records, so prepared block records, layer names and warnings are
  // shared between them. It refers to `blocks`, which must not change from here on.
  DxfConverter converter(blocks, drawing);
  for (const DxfEntity& e : reader.entities) {
    converter.convert(e, DxfTransform{}, 0);
    // A drawing with exactly the limit passes. One shape more can be stored, and that extra shape
    // is what this test detects.
    if (drawing.limit_reached || drawing.shapes.size() > kMaxDxfShapes) {
      return std::unexpected(
          fmt::format("the drawing has more than {} entities (after expanding blocks)", kMaxDxfShapes));
    }
  }
  return drawing;
}

}  // namespace lv::dxf
