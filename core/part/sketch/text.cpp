/*
 * Turns a single line of text into placed Bezier curves using fonts stored in the program. The
 * text is validated and decoded, each character's glyph is collected through an outline pen in
 * font units, and its horizontal position is recorded. Only when the whole line has been measured
 * are the points slanted, scaled, aligned, rotated and moved to the text's position. Parsed fonts
 * are shared by all calls; everything else is local to one call.
 */
#include "core/part/sketch/text.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "core/part/sketch/truetype.hpp"
#include "kernel/core/number_format.hpp"
#include "kernel/core/utf8.hpp"

namespace lv::part {

namespace fonts {
// Arrays of unknown bound carry no length, so each one is paired with a size. The parsed fonts
// keep pointing into these bytes.
extern const unsigned char lato_regular[];
extern const std::size_t lato_regular_size;
extern const unsigned char lato_bold[];
extern const std::size_t lato_bold_size;
extern const unsigned char lato_italic[];
extern const std::size_t lato_italic_size;
extern const unsigned char lato_bold_italic[];
extern const std::size_t lato_bold_italic_size;
extern const unsigned char roboto_mono_regular[];
extern const std::size_t roboto_mono_regular_size;
extern const unsigned char roboto_mono_bold[];
extern const std::size_t roboto_mono_bold_size;
}  // namespace fonts

namespace {

constexpr std::size_t kMaxCharacters = 2000;
// Texts this short cannot hold more characters than the limit allows.
constexpr std::size_t kShortTextBytes = 31;
// Synthetic slant of mono italic: tan(12 degrees).
constexpr double kMonoSlant = 0.21255656;
constexpr double kDegreesToRadians = 0.017453292519943295;
// Share of the em taken as capital height when a face gives none: 1400 units for an em of 2000.
constexpr double kFallbackCapHeight = 0.7;
// Symbol fonts may map their characters from this code point up, so 0x41 is looked up again as
// 0xF041.
constexpr char32_t kSymbolMapBase = 0xF000;

using FontTable = std::array<std::optional<TrueTypeFont>, 6>;

// Read once; every later call shares the parsed table, which points into the
// bytes stored in the program.
const FontTable& load_text_fonts() {
  static const FontTable table = [] {
    // The order here is the face index computed in text_to_curves: four sans faces, then two mono
    // ones. Change both together.
    const std::array<std::span<const unsigned char>, 6> bytes = {
        std::span(fonts::lato_regular, fonts::lato_regular_size),
        std::span(fonts::lato_bold, fonts::lato_bold_size),
        std::span(fonts::lato_italic, fonts::lato_italic_size),
        std::span(fonts::lato_bold_italic, fonts::lato_bold_italic_size),
        std::span(fonts::roboto_mono_regular, fonts::roboto_mono_regular_size),
        std::span(fonts::roboto_mono_bold, fonts::roboto_mono_bold_size)};
    FontTable t;
    // A face that can't be parsed leaves its slot empty, so only texts that ask for that face
    // fail.
    for (std::size_t i = 0; i < bytes.size(); ++i) t[i] = TrueTypeFont::parse(bytes[i]);
    return t;
  }();
  return table;
}

// Unicode scalar values of UTF-8 text; a malformed sequence reads as U+FFFD.
std::vector<char32_t> decode_utf8(const std::string& s) {
  std::vector<char32_t> out;
  // Each code point takes at least one byte, so the byte count is an upper bound.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(core::next_utf8_code_point(s, i));
  return out;
}

// Collects a glyph's contours as Bezier segments in font units.
class ContourPen final : public OutlinePen {
 public:
  void move_to(float x, float y) override {
    // Finishes the previous contour first, so an outline that begins a new one without closing
    // loses nothing.
    close();
    start_ = current_ = {x, y};
  }
  void line_to(float x, float y) override {
    const Vec2 p{x, y};
    // Drops lines of zero length, which would become segments without a direction.
    if (p == current_) return;
    segment_.push_back({homog(current_), homog(p)});
    current_ = p;
  }
  void quad_to(float cx, float cy, float x, float y) override {
    const Vec2 p{x, y};
    segment_.push_back({homog(current_), homog(Vec2{cx, cy}), homog(p)});
    current_ = p;
  }
  // Adds a straight segment back to the start unless the pen is already there. With nothing
  // collected no contour is added, so calling it twice does no harm.
  void close() override {
    if (!segment_.empty()) {
      if (!(current_ == start_)) segment_.push_back({homog(current_), homog(start_)});
      contours.push_back(std::move(segment_));
      // A moved-from vector has an unspecified content; clearing it makes it ready for the next
      // contour.
      segment_.clear();
    }
    current_ = start_;
  }

  std::vector<std::vector<BezierSegment>> contours;

 private:
  Vec2 start_;
  Vec2 current_;
  std::vector<BezierSegment> segment_;
};

// A glyph waiting for the final transform; x and the contours are still in font units, unslanted.
struct PlacedGlyph {
  double x = 0.0;
  std::vector<std::vector<BezierSegment>> contours;
};

}  // namespace

std::expected<TextOutline, std::string> text_to_curves(const TextEntity& text) {
  // Written as a negated test so that NaN is refused along with zero and negative heights.
  if (!(std::isfinite(text.height) && text.height > 0.0))
    return std::unexpected(fmt::format("text height must be > 0 (got {})", core::format_display(text.height)));
  if (!std::isfinite(text.at.x) || !std::isfinite(text.at.y) || !std::isfinite(text.angle) ||
      !std::isfinite(text.spacing))
    return std::unexpected("text position, angle and spacing must be finite");
  const std::vector<char32_t> chars = decode_utf8(text.text);
  // The limit counts decoded characters, not bytes: 2000 characters of three bytes each still
  // pass.
  if (text.text.size() > kShortTextBytes && chars.size() > kMaxCharacters)
    return std::unexpected("text is limited to 2000 characters");
  if (std::find(chars.begin(), chars.end(), U'\n') != chars.end())
    return std::unexpected("text is a single line (no line breaks)");

  // Sans bold italic gives 2 + 1 = 3. Mono has no italic face, so italic leaves its index at 4 or
  // 5 and sets the slant below instead.
  const std::size_t face = text.font == TextFont::Sans ? 2u * text.italic + text.bold : 4u + text.bold;
  const auto& font = load_text_fonts()[face];
  if (!font) return std::unexpected("the bundled font could not be read");
  const double slant = text.font == TextFont::Mono && text.italic ? kMonoSlant : 0.0;

  const double upem = font->units_per_em();
  const auto cap = font->cap_height();
  // Size of one font unit in the sketch: height 10 with a capital height of 1433 gives about
  // 0.00698.
  const double s = cap && *cap > 0 ? text.height / *cap : text.height / (kFallbackCapHeight * upem);
  const double half_em = upem / 2.0;
  // Converted to font units because x is summed in them; the later multiplication by s restores
  // the requested distance.
  const double spacing = text.spacing / s;

  TextOutline result;
  std::vector<PlacedGlyph> placed;
  double x = 0.0;
  for (const char32_t ch : chars) {
    std::uint16_t glyph = font->glyph_index(ch);
    if (glyph == 0 && ch <= 0xFF && font->has_symbol_map()) glyph = font->glyph_index(ch + kSymbolMapBase);
    if (glyph == 0) {
      // Each missing character is listed once, in order of first appearance, but takes up half an
      // em every time, without spacing.
      if (std::find(result.missing.begin(), result.missing.end(), ch) == result.missing.end())
        result.missing.push_back(ch);
      x += half_em;
      continue;
    }
    ContourPen pen;
    if (font->outline(glyph, pen)) {
      // Contours reach the list only on closing, so this collects a last one the outline left
      // open.
      pen.close();
      if (!pen.contours.empty()) placed.push_back({x, std::move(pen.contours)});
    }
    // Runs even when the glyph has no outline, which is how spaces take up room.
    x += font->advance(glyph) + spacing;
  }
  result.width = x * s;
  // Centre and right alignment need the full width, so no point can be placed before the loop
  // above has ended.
  const double shift = text.align == TextAlign::Left     ? 0.0
                       : text.align == TextAlign::Center ? -result.width / 2.0
                                                         : -result.width;
  const double theta = text.angle * kDegreesToRadians;
  const double cs = std::cos(theta), sn = std::sin(theta);
  for (auto& g : placed) {
    for (auto& contour : g.contours) {
      for (auto& segment : contour)
        for (auto& h : segment) {
          // The slant uses the unscaled height, and the shift is added before rotation so that
          // alignment follows the turned baseline. Using h.x directly relies on the pen's points
          // having weight 1.
          const double X = (h.x + slant * h.y + g.x) * s + shift;
          const double Y = h.y * s;
          h = Homog{text.at.x + X * cs - Y * sn, text.at.y + X * sn + Y * cs, 1.0};
        }
      // Each contour becomes its own closed chain, in text order; nothing records which glyph it
      // came from.
      result.curves.push_back(BezierChain{std::move(contour)});
    }
  }
  return result;
}

}  // namespace lv::part
