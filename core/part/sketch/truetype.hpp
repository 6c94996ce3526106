#pragma once
// A small reader of TrueType outline fonts: the table directory, the
// character map (with its symbol subtable), advance widths, vertical metrics
// and unhinted quadratic glyph outlines in font units. Every read is bounds
// checked; a malformed font or glyph is reported, never trusted.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace lv::part {

// Receives a glyph outline. Coordinates are single precision, as the reader
// computes them (implied on-curve points are midpoints in float).
class OutlinePen {
 public:
  virtual ~OutlinePen() = default;
  virtual void move_to(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void quad_to(float cx, float cy, float x, float y) = 0;
  virtual void close() = 0;
};

class TrueTypeFont {
 public:
  // Nothing when the bytes do not hold the tables a layout needs.
  static std::optional<TrueTypeFont> parse(std::span<const unsigned char> bytes);

  std::uint16_t units_per_em() const { return units_per_em_; }
  // OS/2 capital height (table version 2 or later), else nothing.
  std::optional<std::int16_t> cap_height() const { return cap_height_; }
  std::uint16_t glyph_count() const { return glyph_count_; }
  bool has_symbol_map() const { return symbol_map_; }

  // Glyph number of a character; 0 when the map has none.
  std::uint16_t glyph_index(char32_t ch) const;
  // Advance width in font units; 0 for a glyph number not below the count.
  std::uint16_t advance(std::uint16_t glyph) const;
  // Draws the glyph; false when its outline cannot be read (the pen may then
  // hold a partial outline that the caller discards).
  bool outline(std::uint16_t glyph, OutlinePen& pen) const;

 private:
  struct Transform {
    float a = 1, b = 0, c = 0, d = 1, dx = 0, dy = 0;
  };
  bool draw(std::uint16_t glyph, OutlinePen& pen, const Transform& t, int depth) const;
  bool draw_simple(std::size_t at, std::size_t end, int contours, OutlinePen& pen, const Transform& t) const;
  std::optional<std::pair<std::size_t, std::size_t>> glyph_range(std::uint16_t glyph) const;

  std::span<const unsigned char> data_;
  std::uint16_t units_per_em_ = 0;
  std::optional<std::int16_t> cap_height_;
  std::uint16_t glyph_count_ = 0;
  std::uint16_t long_metrics_ = 0;
  bool long_loca_ = false;
  std::size_t loca_ = 0, loca_len_ = 0;
  std::size_t glyf_ = 0, glyf_len_ = 0;
  std::size_t hmtx_ = 0, hmtx_len_ = 0;
  std::size_t cmap_sub_ = 0;
  std::uint16_t cmap_format_ = 0;
  bool symbol_map_ = false;
};

}  // namespace lv::part
