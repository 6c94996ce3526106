#pragma once
// The sheet font's metrics and the compact number texts of drawing sheets.
// Every annotation is sized from these widths, and the PDF writer encodes
// and measures its text with the same table, so estimates match the page.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv::drawing::sheet {

// Cap height of the sheet font in em: font size = cap height / kCapHeightEm.
inline constexpr double kCapHeightEm = 0.718;
// Advance width of every character the font does not know, 1/1000 em.
inline constexpr std::uint16_t kUnknownGlyphWidth = 556;

// A non-ASCII character of the sheet font: its WinAnsi code and advance
// widths (1/1000 em) in the regular and the bold face.
struct WinAnsiGlyph {
  std::uint8_t code = 0;
  std::uint16_t width = 0;
  std::uint16_t bold_width = 0;
  friend bool operator==(const WinAnsiGlyph&, const WinAnsiGlyph&) = default;
};

// The entry of one of the twenty non-ASCII characters the font knows.
std::optional<WinAnsiGlyph> winansi_glyph(char32_t c);

// Advance width of one character in 1/1000 em: the font's widths for 32 to
// 126 and the WinAnsi table, kUnknownGlyphWidth for the rest.
std::uint16_t glyph_width(char32_t c, bool bold = false);
// Sum of the advance widths of a UTF-8 text, 1/1000 em.
std::uint64_t text_advance(std::string_view text, bool bold = false);
// Width in mm of a text at cap height `height` mm (regular face unless bold).
double text_width(std::string_view text, double height, bool bold = false);

// ---- Hole-callout texts ------------------------------------------------------

// The three symbols a callout draws as graphics instead of glyphs.
enum class CalloutSymbol { Counterbore, Countersink, Depth };
inline constexpr char32_t kCounterboreChar = U'\u2334';
inline constexpr char32_t kCountersinkChar = U'\u2335';
inline constexpr char32_t kDepthChar = U'\u21A7';
// Cap height of callout texts and the width of one drawn symbol, mm.
inline constexpr double kCalloutTextHeight = 3.5;
inline constexpr double kCalloutSymbolWidth = 3.675;

// One piece of a callout: a text slice (`symbol` absent) or one symbol.
struct CalloutRun {
  std::string text{};
  std::optional<CalloutSymbol> symbol{};
  friend bool operator==(const CalloutRun&, const CalloutRun&) = default;
};

// The runs of a callout text; no empty text run is ever produced.
std::vector<CalloutRun> split_callout_runs(std::string_view text);
// Width in mm: text runs at kCalloutTextHeight, symbols kCalloutSymbolWidth each.
double callout_text_width(std::string_view text);

// ---- Number texts ----------------------------------------------------------------

// Fixed point with min(decimals, 6) digits, trailing zeros and point
// removed, never "-0": 12.500 (3) "12.5", -0.0001 (3) "0".
std::string format_number(double value, std::uint8_t decimals);
// format_number with a "+" in front of a positive value that does not print
// as "0": 0.02 "+0.02", -0.015 "-0.015".
std::string format_signed_number(double value, std::uint8_t decimals);
// The number form of the sheet files: four decimals, trimmed, never "-0".
// Non-finite values print "NaN", "inf" or "-inf"; the writers check
// `is_finite` before they use it.
std::string format_export_number(double value);
// Appends format_export_number(value) to `out` (the writers' hot path).
void append_export_number(std::string& out, double value);

}  // namespace lv::drawing::sheet
