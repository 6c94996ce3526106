/*
 * Turns the raw bytes of a TrueType font into glyph numbers, advance widths and pen strokes.
 * Parsing finds the tables once and keeps their positions, counted from the start of the font
 * bytes; each later lookup wraps the same bytes in a new Reader and starts from those positions.
 * The font object holds a span and no copy, so the bytes must outlive it. Drawing goes from
 * outline to draw, which asks glyph_range where the data lies, then either passes a simple glyph
 * to draw_simple or calls itself for each component with the combined transform. Failed reads come
 * back as an empty optional, glyph or width 0, or false.
 */
#include "core/part/sketch/truetype.hpp"

#include <array>
#include <vector>

namespace lv::part {

namespace {

// A composite glyph can name itself as a component, directly or through others, and this limit
// ends such a recursion. Depths 0 to 8 are drawn; reaching 9 fails the whole glyph.
constexpr int kMaxCompositeDepth = 8;

// Big-endian reads that fail instead of running off the end.
class Reader {
 public:
  explicit Reader(std::span<const unsigned char> d) : d_(d) {}
  // Compares by subtraction because at + n could wrap around; the first test keeps the subtraction
  // itself from going below zero. With 10 bytes, has(8, 2) holds and has(9, 2) does not.
  bool has(std::size_t at, std::size_t n) const { return at <= d_.size() && n <= d_.size() - at; }
  std::optional<std::uint8_t> u8(std::size_t at) const {
    if (!has(at, 1)) return std::nullopt;
    return d_[at];
  }
  std::optional<std::uint16_t> u16(std::size_t at) const {
    if (!has(at, 2)) return std::nullopt;
    return static_cast<std::uint16_t>((d_[at] << 8) | d_[at + 1]);
  }
  std::optional<std::int16_t> i16(std::size_t at) const {
    auto v = u16(at);
    if (!v) return std::nullopt;
    // Reinterprets the same 16 bits as signed, so 0xFFFE reads as -2.
    return static_cast<std::int16_t>(*v);
  }
  std::optional<std::uint32_t> u32(std::size_t at) const {
    if (!has(at, 4)) return std::nullopt;
    return (static_cast<std::uint32_t>(d_[at]) << 24) | (static_cast<std::uint32_t>(d_[at + 1]) << 16) |
           (static_cast<std::uint32_t>(d_[at + 2]) << 8) | d_[at + 3];
  }

 private:
  std::span<const unsigned char> d_;
};

// The offset counts from the start of the font bytes, so field positions can be added to it
// directly.
struct TableRef {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Scans the table directory in order and takes the first record with the wanted tag. The array has
// five elements because a four-letter literal carries its terminator. A table that reaches past
// the end of the data counts as absent.
std::optional<TableRef> find_table(const Reader& r, const char (&tag)[5]) {
  const auto count = r.u16(4);
  if (!count) return std::nullopt;
  const std::uint32_t want = (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[0])) << 24) |
                             (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[1])) << 16) |
                             (static_cast<std::uint32_t>(static_cast<unsigned char>(tag[2])) << 8) |
                             static_cast<unsigned char>(tag[3]);
  for (std::size_t i = 0; i < *count; ++i) {
    // Records are 16 bytes each after a 12-byte header: record 2 starts at 44, with its tag there,
    // its offset at 52 and its length at 56.
    const std::size_t rec = 12 + 16 * i;
    const auto t = r.u32(rec);
    if (!t) return std::nullopt;
    if (*t != want) continue;
    const auto off = r.u32(rec + 8), len = r.u32(rec + 12);
    if (!off || !len || !r.has(*off, *len)) return std::nullopt;
    return TableRef{*off, *len};
  }
  return std::nullopt;
}

}  // namespace

std::optional<TrueTypeFont> TrueTypeFont::parse(std::span<const unsigned char> bytes) {
  const Reader r(bytes);
  TrueTypeFont f;
  f.data_ = bytes;
  const auto head = find_table(r, "head");
  const auto maxp = find_table(r, "maxp");
  const auto hhea = find_table(r, "hhea");
  const auto hmtx = find_table(r, "hmtx");
  const auto loca = find_table(r, "loca");
  const auto glyf = find_table(r, "glyf");
  const auto cmap = find_table(r, "cmap");
  if (!head || !maxp || !hhea || !hmtx || !loca || !glyf || !cmap) return std::nullopt;
  const auto upem = r.u16(head->offset + 18);
  const auto loca_format = r.i16(head->offset + 50);
  const auto glyphs = r.u16(maxp->offset + 4);
  const auto metrics = r.u16(hhea->offset + 34);
  // Font units become real sizes by division by the em size, so zero is refused here.
  if (!upem || *upem == 0 || !loca_format || !glyphs || !metrics) return std::nullopt;
  f.units_per_em_ = *upem;
  f.long_loca_ = *loca_format != 0;
  f.glyph_count_ = *glyphs;
  f.long_metrics_ = *metrics;
  f.loca_ = loca->offset;
  f.loca_len_ = loca->length;
  f.glyf_ = glyf->offset;
  f.glyf_len_ = glyf->length;
  f.hmtx_ = hmtx->offset;
  f.hmtx_len_ = hmtx->length;
  // This table is optional: without it, or with an older or shorter one, the font still parses and
  // the capital height stays empty. The field takes bytes 88 and 89, hence the length of 90.
  if (const auto os2 = find_table(r, "OS/2")) {
    const auto version = r.u16(os2->offset);
    if (version && *version >= 2 && os2->length >= 90) f.cap_height_ = r.i16(os2->offset + 88);
  }

  // Character map: a full-range Unicode subtable (format 12) first, then a
  // BMP one (format 4), then the symbol subtable (platform 3, encoding 0).
  const auto sub_count = r.u16(cmap->offset + 2);
  if (!sub_count) return std::nullopt;
  // Rank 0 means no usable subtable yet. The strict comparison below keeps the first of several
  // subtables with equal rank.
  int best_rank = 0;
  for (std::size_t i = 0; i < *sub_count; ++i) {
    const std::size_t rec = cmap->offset + 4 + 8 * i;
    const auto platform = r.u16(rec), encoding = r.u16(rec + 2);
    const auto off = r.u32(rec + 4);
    if (!platform || !encoding || !off) return std::nullopt;
    const std::size_t sub = cmap->offset + *off;
    const auto format = r.u16(sub);
    // A subtable in another format is skipped, while a truncated record above fails the whole
    // font.
    if (!format || (*format != 4 && *format != 12)) continue;
    const bool unicode = *platform == 0 || (*platform == 3 && (*encoding == 1 || *encoding == 10));
    const bool symbol = *platform == 3 && *encoding == 0;
    int rank = 0;
    if (unicode) rank = *format == 12 ? 3 : 2;
    else if (symbol) rank = 1;
    if (rank > best_rank) {
      best_rank = rank;
      f.cmap_sub_ = sub;
      f.cmap_format_ = *format;
      f.symbol_map_ = symbol;
    }
  }
  if (best_rank == 0) return std::nullopt;
  return f;
}

// Looks the character up in the one subtable that parse chose: by binary search in format 12, by a
// forward scan in format 4.
std::uint16_t TrueTypeFont::glyph_index(char32_t ch) const {
  const Reader r(data_);
  const std::size_t s = cmap_sub_;
  if (cmap_format_ == 12) {
    const auto groups = r.u32(s + 12);
    if (!groups) return 0;
    std::size_t lo = 0, hi = *groups;
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      // Groups of 12 bytes follow a 16-byte header and are sorted by character, which the binary
      // search depends on.
      const std::size_t g = s + 16 + 12 * mid;
      const auto first = r.u32(g), last = r.u32(g + 4), glyph = r.u32(g + 8);
      if (!first || !last || !glyph) return 0;
      if (ch < *first) {
        hi = mid;
      } else if (ch > *last) {
        lo = mid + 1;
      } else {
        // A group maps a run of characters to a run of glyphs: with first 65 and glyph 36,
        // character 67 gives 38. The sum is 64 bits wide so that a huge start glyph cannot wrap
        // into the valid range.
        const std::uint64_t id = static_cast<std::uint64_t>(*glyph) + (ch - *first);
        return id > 0xFFFF ? 0 : static_cast<std::uint16_t>(id);
      }
    }
    return 0;
  }
  if (ch > 0xFFFF) return 0;
  const auto seg_x2 = r.u16(s + 6);
  if (!seg_x2) return 0;
  // The field stores twice the segment count, which is also the byte length of each parallel
  // array.
  const std::size_t segs = *seg_x2 / 2;
  // Four parallel arrays follow one another, with one padding word after the ends. For 3 segments
  // they start at s + 14, s + 22, s + 28 and s + 34.
  const std::size_t ends = s + 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
                    ranges = deltas + 2 * segs;
  for (std::size_t i = 0; i < segs; ++i) {
    const auto end = r.u16(ends + 2 * i);
    if (!end) return 0;
    // Segments are sorted by end, so the first one whose end reaches the character is the only
    // candidate. If its start lies above the character, the character falls in a gap and has no
    // glyph.
    if (ch > *end) continue;
    const auto start = r.u16(starts + 2 * i), delta = r.u16(deltas + 2 * i), range = r.u16(ranges + 2 * i);
    if (!start || !delta || !range || ch < *start) return 0;
    // The cast keeps the sum modulo 65536, which is how negative deltas work: character 65 with
    // delta 65507 gives 65572, that is glyph 36.
    if (*range == 0) return static_cast<std::uint16_t>(ch + *delta);
    // The range value is a byte distance counted from its own slot in the array, so the slot's
    // position is part of the sum.
    const std::size_t at = ranges + 2 * i + *range + 2 * (ch - *start);
    const auto glyph = r.u16(at);
    // A stored 0 means no glyph and must be returned before the delta is added, which would turn
    // it into some other glyph.
    if (!glyph || *glyph == 0) return 0;
    return static_cast<std::uint16_t>(*glyph + *delta);
  }
  return 0;
}

std::uint16_t TrueTypeFont::advance(std::uint16_t glyph) const {
  if (glyph >= glyph_count_ || long_metrics_ == 0) return 0;
  const Reader r(data_);
  // Glyphs past the last full record share its advance: with 3 records, glyph 7 uses record 2.
  // Each record is 4 bytes and starts with the advance.
  const std::size_t index = glyph < long_metrics_ ? glyph : long_metrics_ - 1u;
  if (4 * index + 2 > hmtx_len_) return 0;
  return r.u16(hmtx_ + 4 * index).value_or(0);
}

// A glyph's data ends where the next one's begins, so two neighbouring entries are read and both
// must lie inside the table. Glyph 5 in the short form needs entries 5 and 6, hence 14 bytes.
std::optional<std::pair<std::size_t, std::size_t>> TrueTypeFont::glyph_range(std::uint16_t glyph) const {
  if (glyph >= glyph_count_) return std::nullopt;
  const Reader r(data_);
  std::size_t a = 0, b = 0;
  if (long_loca_) {
    if (4 * (std::size_t{glyph} + 2) > loca_len_) return std::nullopt;
    const auto x = r.u32(loca_ + 4 * std::size_t{glyph}), y = r.u32(loca_ + 4 * (std::size_t{glyph} + 1));
    if (!x || !y) return std::nullopt;
    a = *x;
    b = *y;
  } else {
    if (2 * (std::size_t{glyph} + 2) > loca_len_) return std::nullopt;
    const auto x = r.u16(loca_ + 2 * std::size_t{glyph}), y = r.u16(loca_ + 2 * (std::size_t{glyph} + 1));
    if (!x || !y) return std::nullopt;
    // The short form stores half the byte offset: an entry of 100 means byte 200.
    a = 2 * std::size_t{*x};
    b = 2 * std::size_t{*y};
  }
  if (a > b || b > glyf_len_) return std::nullopt;
  return std::pair{glyf_ + a, glyf_ + b};
}

bool TrueTypeFont::outline(std::uint16_t glyph, OutlinePen& pen) const {
  return draw(glyph, pen, Transform{}, 0);
}

bool TrueTypeFont::draw(std::uint16_t glyph, OutlinePen& pen, const Transform& t, int depth) const {
  if (depth > kMaxCompositeDepth) return false;
  const auto range = glyph_range(glyph);
  if (!range) return false;
  const auto [at, end] = *range;
  if (at == end) return true;  // an empty glyph, such as a space
  const Reader r(data_);
  const auto contours = r.i16(at);
  if (!contours || end - at < 10) return false;
  // Ten header bytes hold the contour count and the bounding box. A negative count marks a
  // composite glyph.
  if (*contours >= 0) return draw_simple(at, end, *contours, pen, t);

  // Composite: components drawn one after the other, each under its own
  // transform combined with the parent's.
  constexpr std::uint16_t kWordArgs = 0x0001, kXyValues = 0x0002, kScale = 0x0008, kMore = 0x0020,
                          kXyScale = 0x0040, kTwoByTwo = 0x0080;
  std::size_t p = at + 10;
  for (;;) {
    const auto flags = r.u16(p), component = r.u16(p + 2);
    if (!flags || !component) return false;
    p += 4;
    float dx = 0, dy = 0;
    if (*flags & kWordArgs) {
      const auto a = r.i16(p), b = r.i16(p + 2);
      if (!a || !b) return false;
      dx = *a;
      dy = *b;
      p += 4;
    } else {
      // Byte arguments are signed too: 0xFB becomes -5. They are consumed even when they are not
      // offsets, because the scale values come after them.
      const auto a = r.u8(p), b = r.u8(p + 1);
      if (!a || !b) return false;
      dx = static_cast<std::int8_t>(*a);
      dy = static_cast<std::int8_t>(*b);
      p += 2;
    }
    // Point-matched placement is not supported: the component stays put.
    if (!(*flags & kXyValues)) dx = dy = 0;
    const auto f2dot14 = [&](std::size_t q) -> std::optional<float> {
      const auto v = r.i16(q);
      if (!v) return std::nullopt;
      // Fixed point with 14 fraction bits: 16384 is 1.0 and 8192 is 0.5.
      return static_cast<float>(*v) / 16384.0f;
    };
    Transform c;
    if (*flags & kScale) {
      const auto s = f2dot14(p);
      if (!s) return false;
      c.a = c.d = *s;
      p += 2;
    } else if (*flags & kXyScale) {
      const auto sx = f2dot14(p), sy = f2dot14(p + 2);
      if (!sx || !sy) return false;
      c.a = *sx;
      c.d = *sy;
      p += 4;
    } else if (*flags & kTwoByTwo) {
      const auto a = f2dot14(p), b = f2dot14(p + 2), cc = f2dot14(p + 4), d = f2dot14(p + 6);
      if (!a || !b || !cc || !d) return false;
      c.a = *a;
      c.b = *b;
      c.c = *cc;
      c.d = *d;
      p += 8;
    }
    c.dx = dx;
    c.dy = dy;
    // Parent after child: x' = t(c(x)).
    Transform m;
    // A child's offset passes through the parent's matrix but not through the child's own. With a
    // parent that scales by 2 and shifts by 10, a child offset of 5 lands at 20.
    m.a = t.a * c.a + t.c * c.b;
    m.b = t.b * c.a + t.d * c.b;
    m.c = t.a * c.c + t.c * c.d;
    m.d = t.b * c.c + t.d * c.d;
    m.dx = t.a * c.dx + t.c * c.dy + t.dx;
    m.dy = t.b * c.dx + t.d * c.dy + t.dy;
    if (!draw(*component, pen, m, depth + 1)) return false;
    if (!(*flags & kMore)) return true;
  }
}

// Decodes the point arrays in file order (contour ends, instructions, flags, all x, all y), then
// walks each contour. The cursor p runs through all of them, so no section can be skipped or
// reordered.
bool TrueTypeFont::draw_simple(std::size_t at, std::size_t end, int contours, OutlinePen& pen,
                               const Transform& t) const {
  const Reader r(data_);
  std::vector<std::uint16_t> ends(static_cast<std::size_t>(contours));
  std::size_t p = at + 10;
  for (auto& e : ends) {
    const auto v = r.u16(p);
    if (!v) return false;
    e = *v;
    p += 2;
  }
  if (ends.empty()) return true;
  for (std::size_t i = 1; i < ends.size(); ++i)
    if (ends[i] < ends[i - 1]) return false;
  // Each entry is the index of its contour's last point, so the final one gives the point count.
  // It has 16 bits, which keeps the count at 65536 or below.
  const std::size_t count = std::size_t{ends.back()} + 1;
  const auto instructions = r.u16(p);
  if (!instructions) return false;
  // Hinting instructions are stepped over, as outlines are drawn unhinted.
  p += 2 + *instructions;

  constexpr std::uint8_t kOnCurve = 0x01, kShortX = 0x02, kShortY = 0x04, kRepeat = 0x08, kSameX = 0x10,
                         kSameY = 0x20;
  std::vector<std::uint8_t> flags;
  flags.reserve(count);
  while (flags.size() < count) {
    if (p >= end) return false;
    const auto f = r.u8(p++);
    if (!f) return false;
    flags.push_back(*f);
    if (*f & kRepeat) {
      if (p >= end) return false;
      const auto n = r.u8(p++);
      if (!n) return false;
      // The repeat byte counts extra copies: 3 makes four equal flags in all. A run that would
      // pass the point count is cut off there.
      for (int k = 0; k < *n && flags.size() < count; ++k) flags.push_back(*f);
    }
  }
  std::vector<float> xs(count), ys(count);
  // Coordinates are stored as differences from the previous point, so value accumulates. The
  // same-bit has two meanings: for a one-byte difference it is the sign (20 with the bit clear
  // moves by -20), otherwise it means no change and no bytes.
  const auto read_axis = [&](std::vector<float>& out, std::uint8_t short_bit, std::uint8_t same_bit) {
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t f = flags[i];
      if (f & short_bit) {
        if (p >= end) return false;
        const auto v = r.u8(p++);
        if (!v) return false;
        value += (f & same_bit) ? *v : -static_cast<int>(*v);
      } else if (!(f & same_bit)) {
        if (p + 2 > end) return false;
        const auto v = r.i16(p);
        if (!v) return false;
        value += *v;
        p += 2;
      }
      out[i] = static_cast<float>(value);
    }
    return true;
  };
  if (!read_axis(xs, kShortX, kSameX) || !read_axis(ys, kShortY, kSameY)) return false;

  struct P {
    float x = 0.0f;
    float y = 0.0f;
  };
  const auto at_point = [&](std::size_t i) {
    return P{t.a * xs[i] + t.c * ys[i] + t.dx, t.b * xs[i] + t.d * ys[i] + t.dy};
  };
  const auto mid = [](P a, P b) { return P{(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f}; };

  std::size_t first = 0;
  for (std::uint16_t last : ends) {
    // Equal neighbouring ends pass the order check above but describe an empty contour: with ends
    // 3 and 3, first is 4 and last is 3, and the glyph is refused.
    if (last < first) return false;
    // Walk the contour from its first point; consecutive off-curve points
    // imply an on-curve point halfway between them.
    // Each optional point is a value with a flag, which keeps the compiler's
    // flow analysis quiet.
    P start, first_off, pending_off;
    bool has_start = false, has_first_off = false, has_pending = false;
    for (std::size_t i = first; i <= last; ++i) {
      const P q = at_point(i);
      const bool on = flags[i] & kOnCurve;
      // The pen needs an on-curve start. If the first point is off the curve it is set aside for
      // the closing stroke, and the start is the second point or, if that is off the curve too,
      // the midpoint of both.
      if (!has_start) {
        if (on) {
          start = q;
          has_start = true;
          pen.move_to(q.x, q.y);
        } else if (has_first_off) {
          start = mid(first_off, q);
          has_start = true;
          pen.move_to(start.x, start.y);
          pending_off = q;
          has_pending = true;
        } else {
          first_off = q;
          has_first_off = true;
        }
        continue;
      }
      if (has_pending) {
        if (on) {
          pen.quad_to(pending_off.x, pending_off.y, q.x, q.y);
          has_pending = false;
        } else {
          const P m = mid(pending_off, q);
          pen.quad_to(pending_off.x, pending_off.y, m.x, m.y);
          pending_off = q;
        }
      } else if (on) {
        pen.line_to(q.x, q.y);
      } else {
        pending_off = q;
        has_pending = true;
      }
    }
    // A contour of one off-curve point never finds a start and draws nothing. Otherwise the
    // closing strokes use up whichever control points are left: the last pending one, the one set
    // aside at the beginning, or both with their midpoint between them.
    if (has_start) {
      if (has_first_off && has_pending) {
        const P m = mid(pending_off, first_off);
        pen.quad_to(pending_off.x, pending_off.y, m.x, m.y);
        pen.quad_to(first_off.x, first_off.y, start.x, start.y);
      } else if (has_first_off) {
        pen.quad_to(first_off.x, first_off.y, start.x, start.y);
      } else if (has_pending) {
        pen.quad_to(pending_off.x, pending_off.y, start.x, start.y);
      } else {
        pen.line_to(start.x, start.y);
      }
      pen.close();
    }
    first = std::size_t{last} + 1;
  }
  return true;
}

}  // namespace lv::part
