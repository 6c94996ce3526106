/*
 * Measures text from constant width tables and turns numbers into compact texts. A character is
 * looked up by index in the ASCII range, then by binary search among the known non-ASCII
 * characters, and otherwise gets a fixed width; text widths are sums of these, scaled to the cap
 * height. Callout texts are first cut into text and symbol runs, because a symbol has a fixed
 * width in mm. The number functions share one trimming step and then remove the sign of a zero.
 * Nothing here keeps state between calls.
 */
#include "core/drawing/sheet/text_metrics.hpp"

#include <algorithm>
#include <array>

#include "kernel/core/number_format.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::drawing::sheet {

namespace {

constexpr char32_t kFirstAscii = 32;
// Both width tables are indexed by character minus 32, so they need 126 - 32 + 1 = 95 entries; a
// change to either bound must change both tables.
constexpr char32_t kLastAscii = 126;
constexpr std::uint8_t kMaxNumberDecimals = 6;
constexpr int kExportDecimals = 4;

// The published advance widths of Helvetica and Helvetica-Bold for the
// characters 32 to 126 in WinAnsi encoding (39 is the straight quote, 96 the
// grave accent).
constexpr std::array<std::uint16_t, 95> kRegularWidths{
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,   // ' ' .. '/'
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,   // '0' .. '?'
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // '@' .. 'O'
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,   // 'P' .. '_'
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,   // '`' .. 'o'
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};       // 'p' .. '~'
constexpr std::array<std::uint16_t, 95> kBoldWidths{
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,  // ' ' .. '/'
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,  // '0' .. '?'
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,  // '@' .. 'O'
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,  // 'P' .. '_'
    333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,  // '`' .. 'o'
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};      // 'p' .. '~'

// The key c is the Unicode code point, not the WinAnsi code. The two differ for the last entries,
// where U+2013 has code 0x96, so the table cannot be ordered by code.
struct GlyphEntry {
  char32_t c;
  WinAnsiGlyph glyph;
};
// Sorted by code point for the binary search.
constexpr std::array<GlyphEntry, 20> kWinAnsiGlyphs{{
    {U'\u00B0', {0xB0, 400, 400}},   {U'\u00B1', {0xB1, 584, 584}},   {U'\u00B2', {0xB2, 333, 333}},
    {U'\u00B3', {0xB3, 333, 333}},   {U'\u00B5', {0xB5, 556, 611}},   {U'\u00B7', {0xB7, 278, 278}},
    {U'\u00C4', {0xC4, 667, 722}},   {U'\u00D6', {0xD6, 778, 778}},   {U'\u00D7', {0xD7, 584, 584}},
    {U'\u00D8', {0xD8, 778, 778}},   {U'\u00DC', {0xDC, 722, 722}},   {U'\u00DF', {0xDF, 611, 611}},
    {U'\u00E4', {0xE4, 556, 556}},   {U'\u00E9', {0xE9, 556, 556}},   {U'\u00F6', {0xF6, 556, 611}},
    {U'\u00F8', {0xF8, 611, 611}},   {U'\u00FC', {0xFC, 556, 611}},   {U'\u2013', {0x96, 556, 556}},
    {U'\u2014', {0x97, 1000, 1000}}, {U'\u2022', {0x95, 350, 350}},
}};

// An empty result marks an ordinary character, which stays in the surrounding text run.
std::optional<CalloutSymbol> callout_symbol(char32_t c) {
  switch (c) {
    case kCounterboreChar: return CalloutSymbol::Counterbore;
    case kCountersinkChar: return CalloutSymbol::Countersink;
    case kDepthChar: return CalloutSymbol::Depth;
    default: return std::nullopt;
  }
}

// Removes trailing zeros and then a trailing point from a fixed-point text.
void trim_fraction(std::string& text, std::size_t from) {
  // Without a point the zeros are significant: "100" would shrink to "1". The search starts at
  // from, so a point in text written earlier does not count.
  if (text.find('.', from) == std::string::npos) return;
  while (text.size() > from && text.back() == '0') text.pop_back();
  // Must follow the removal of zeros, which is what brings the point to the end: "4.000" becomes
  // "4." and then "4".
  if (text.size() > from && text.back() == '.') text.pop_back();
}

}  // namespace

std::optional<WinAnsiGlyph> winansi_glyph(char32_t c) {
  const auto it = std::lower_bound(kWinAnsiGlyphs.begin(), kWinAnsiGlyphs.end(), c,
                                   [](const GlyphEntry& e, char32_t key) { return e.c < key; });
  // lower_bound returns the first entry not below c, which need not be c: U+00B4 lands on U+00B5.
  // The end test has to come first, since a character above U+2022 yields end(), which must not be
  // dereferenced.
  if (it == kWinAnsiGlyphs.end() || it->c != c) return std::nullopt;
  return it->glyph;
}

std::uint16_t glyph_width(char32_t c, bool bold) {
  // The range test also protects the subtraction below, which is unsigned and would wrap to a huge
  // index for a character under 32.
  if (c >= kFirstAscii && c <= kLastAscii) {
    const auto i = static_cast<std::size_t>(c - kFirstAscii);
    return bold ? kBoldWidths[i] : kRegularWidths[i];
  }
  if (const auto g = winansi_glyph(c)) return bold ? g->bold_width : g->width;
  return kUnknownGlyphWidth;
}

std::uint64_t text_advance(std::string_view text, bool bold) {
  std::uint64_t sum = 0;
  // The decoder moves i past the bytes it reads; the loop has no other step.
  std::size_t i = 0;
  while (i < text.size()) sum += glyph_width(core::next_utf8_code_point(text, i), bold);
  return sum;
}

double text_width(std::string_view text, double height, bool bold) {
  // Thousandths of an em become em, and height / kCapHeightEm is the font size in mm.
  return static_cast<double>(text_advance(text, bold)) / 1000.0 * height / kCapHeightEm;
}

// Text between symbols is gathered as one slice and stored when a symbol or the end is reached. In
// "Ø6 ↧10" the symbol starts at byte 4, since Ø takes two bytes, so "Ø6 " is stored first; the
// symbol takes three bytes, slice moves to 7, and "10" follows as the tail.
std::vector<CalloutRun> split_callout_runs(std::string_view text) {
  std::vector<CalloutRun> runs;
  std::size_t slice = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    // Saved before decoding, because i then already points behind the character, while the slice
    // must end in front of it.
    const std::size_t at = i;
    const auto symbol = callout_symbol(core::next_utf8_code_point(text, i));
    if (!symbol) continue;
    if (at > slice) runs.push_back({std::string(text.substr(slice, at - slice)), std::nullopt});
    runs.push_back({std::string(), symbol});
    slice = i;
  }
  if (slice < text.size()) runs.push_back({std::string(text.substr(slice)), std::nullopt});
  return runs;
}

double callout_text_width(std::string_view text) {
  double width = 0.0;
  for (const auto& run : split_callout_runs(text)) {
    // Symbols do not scale with a height, so this sum holds for texts drawn at kCalloutTextHeight.
    width += run.symbol ? kCalloutSymbolWidth : text_width(run.text, kCalloutTextHeight);
  }
  return width;
}

std::string format_number(double value, std::uint8_t decimals) {
  std::string text = core::format_fixed(value, std::min(decimals, kMaxNumberDecimals));
  trim_fraction(text, 0);
  // Compared after trimming, so one test covers any number of decimals: -0.0001 at three gives
  // "-0.000", then "-0", then "0".
  if (text == "-0") return "0";
  return text;
}

std::string format_signed_number(double value, std::uint8_t decimals) {
  std::string text = format_number(value, decimals);
  // Negative values already carry their sign, and a small positive one that rounded to "0" must
  // stay bare.
  if (value > 0.0 && text != "0") text.insert(text.begin(), '+');
  return text;
}

void append_export_number(std::string& out, double value) {
  // Marks where this number starts, so that trimming and the sign check below leave the caller's
  // earlier text untouched.
  const std::size_t from = out.size();
  out += core::format_fixed(value, kExportDecimals);
  trim_fraction(out, from);
  if (out.size() == from) {
    out += '0';
  } else if (out.size() - from == 2 && out[from] == '-' && out[from + 1] == '0') {
    // Cuts back to the start of the number and keeps what stood before it. The length test of 2
    // keeps "-0.5" out of this branch.
    out.resize(from);
    out += '0';
  }
}

std::string format_export_number(double value) {
  std::string out;
  append_export_number(out, value);
  return out;
}

}  // namespace lv::drawing::sheet
