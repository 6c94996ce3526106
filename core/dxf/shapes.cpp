/*
 * Turns DXF entity records into 2D curves, points and texts, expanding block references on the
 * way. DxfConverter works in two steps: convert reads a record into a Prepared value in its own
 * coordinates, and emit places that value with a transform and adds the shapes. For an INSERT,
 * emit calls convert again for the block's records, one level deeper and with a combined
 * transform. Records inside blocks are prepared once and kept by address, so the block lists must
 * not move while a converter lives. Counters in the drawing bound the shapes, spline points and
 * visits, and limit_reached stops the work at all depths.
 */
#include "core/dxf/shapes.hpp"

#include <cmath>
#include <numbers>
#include <variant>

#include <fmt/format.h>

#include "core/dxf/text.hpp"
#include "core/part/sketch/spline.hpp"
#include "kernel/core/ascii.hpp"

namespace lv::dxf {

using core::Vector3;
using part::ArcCurve;
using part::BezierChain;
using part::EllipseCurve;
using part::Homog;
using part::LineCurve;
using part::SketchCurve;
using part::Vec2;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kTau = 2.0 * std::numbers::pi;
// Smallest divisor used when a vector is normalized, so that a zero vector gives zeros and not
// NaN.
constexpr double kLengthFloor = 1e-300;
// An arc or ellipse sweep this small is a full turn (equal start and end).
constexpr double kFullSweepFloor = 1e-12;
// Distance between the lines of a multi-line text, in text heights.
constexpr double kLineSpacing = 1.667;
// The sketch model's highest spline degree.
constexpr std::int64_t kMaxSplineDegree = 9;

double to_radians(double deg) { return deg * (kPi / 180.0); }
double to_degrees(double rad) { return rad * (180.0 / kPi); }

double length3(Vector3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The first group with the code wins and later ones are ignored; null when there is none.
const DxfPair* first_pair(DxfPairs pairs, std::int32_t code) {
  for (const DxfPair& p : pairs) {
    if (p.code == code) return &p;
  }
  return nullptr;
}

// A value that is present but unreadable counts as 0, unlike an absent one, for which callers
// choose their own default.
double number_or_zero(const DxfPair& p) { return dxf_number(p).value_or(0.0); }

std::optional<std::int64_t> int_of(DxfPairs pairs, std::int32_t code) {
  const DxfPair* p = first_pair(pairs, code);
  if (p == nullptr) return std::nullopt;
  return dxf_int(*p);
}

// The sweep of an angle range reduced into one turn of `turn` (a floating
// remainder, raised by a turn when negative).
double sweep_of(double from, double to, double turn) {
  // From 350 to 10 degrees the remainder is -340, raised to 20. From 0 to 360 gives 0, which the
  // callers turn back into a full turn.
  double s = std::fmod(to - from, turn);
  if (s < 0.0) s += turn;
  return s;
}

// Two conjugate axes u and v describe the ellipse u cos t + v sin t, but need not be
// perpendicular. This picks the angle phi at which the point lies farthest from the centre, makes
// that the major axis and shifts the start angle to match, so the curve keeps its points. With u =
// (1,0) and v = (0,2), phi is 90 degrees: the major axis becomes (0,2), the minor (-1,0), and the
// start drops by 90 degrees.
EllipseCurve reorient(EllipseCurve e) {
  const Vec2 u = e.major;
  const Vec2 v = e.minor;
  const double phi = 0.5 * std::atan2(2.0 * core::dot(u, v), core::dot(u, u) - core::dot(v, v));
  const double c = std::cos(phi);
  const double s = std::sin(phi);
  e.major = u * c + v * s;
  e.minor = v * c - u * s;
  e.start_angle -= phi;
  return e;
}

// True when the images of the x and y axes are equally long and perpendicular within a relative
// 1e-9, so circles stay circles. Mirroring passes too; callers check the determinant for it.
bool uniform_scale(const DxfTransform& t) {
  const double lu = std::hypot(t.a, t.c);
  const double lv = std::hypot(t.b, t.d);
  const double dot = t.a * t.b + t.c * t.d;
  return std::fabs(lu - lv) <= 1e-9 * std::max(lu, lv) && std::fabs(dot) <= 1e-9 * lu * lv;
}

}  // namespace

// --- Reading ---

std::string dxf_layer_of(DxfPairs pairs) {
  const DxfPair* p = first_pair(pairs, 8);
  // A record without a layer group belongs to layer "0".
  return p == nullptr ? std::string("0") : p->trimmed();
}

// The y and z codes lie 10 and 20 above the x code: base 11 reads 11, 21 and 31. Absent or
// unreadable coordinates are 0.
Vector3 read_dxf_point(DxfPairs pairs, std::int32_t base) {
  auto coord = [&](std::int32_t code) {
    const DxfPair* p = first_pair(pairs, code);
    return p == nullptr ? 0.0 : number_or_zero(*p);
  };
  return {coord(base), coord(base + 10), coord(base + 20)};
}

// The fallback covers just the absent group; an unreadable value gives 0.
double read_dxf_float(DxfPairs pairs, std::int32_t code, double fallback) {
  const DxfPair* p = first_pair(pairs, code);
  return p == nullptr ? fallback : number_or_zero(*p);
}

// Defaults to the positive z direction, component by component.
Vector3 read_extrusion(DxfPairs pairs) {
  return {read_dxf_float(pairs, 210, 0.0), read_dxf_float(pairs, 220, 0.0), read_dxf_float(pairs, 230, 1.0)};
}

// --- Geometry ---

Vector3 OcsBasis::to_world(Vector3 p) const noexcept { return ax * p.x + ay * p.y + n * p.z; }

// Builds the entity's own axes from its extrusion direction by the DXF arbitrary axis rule: the
// helper axis is world Y when the direction is within 1/64 of z in both x and y, else world Z. For
// (0,0,1) the result is the world axes. For (0,0,-1) the x axis becomes (-1,0,0) while y stays, so
// the point (5,2) lands on (-5,2).
OcsBasis ocs_basis(Vector3 extrusion) noexcept {
  OcsBasis b;
  b.n = extrusion / std::max(length3(extrusion), kLengthFloor);
  constexpr double kArbitraryAxisBound = 1.0 / 64.0;
  const Vector3 axis = (std::fabs(b.n.x) < kArbitraryAxisBound && std::fabs(b.n.y) < kArbitraryAxisBound)
                           ? Vector3{0.0, 1.0, 0.0}
                           : Vector3{0.0, 0.0, 1.0};
  b.ax = core::cross(axis, b.n);
  b.ax = b.ax / std::max(length3(b.ax), kLengthFloor);
  b.ay = core::cross(b.n, b.ax);
  b.ay = b.ay / std::max(length3(b.ay), kLengthFloor);
  return b;
}

// Accepts both directions along z, so a caller must still look at the sign. A zero vector is not
// parallel.
bool parallel_to_z(Vector3 extrusion) noexcept {
  return std::fabs(extrusion.z) / std::max(length3(extrusion), kLengthFloor) >= 0.999999999;
}

// The matrix product is written so that `first` acts before `then`. Doubling and then moving by 3
// takes 1 to 5; the other order gives 8.
DxfTransform compose(const DxfTransform& first, const DxfTransform& then) noexcept {
  return {then.a * first.a + then.b * first.c,
          then.a * first.b + then.b * first.d,
          then.c * first.a + then.d * first.c,
          then.c * first.b + then.d * first.d,
          then.a * first.e + then.b * first.f + then.e,
          then.c * first.e + then.d * first.f + then.f};
}

// Here u is the point at angle 0 and v the point at 90 degrees, both relative to the centre.
EllipseCurve ellipse_from_conjugate_axes(Vec2 u, Vec2 v, double start, double sweep, Vec2 center) noexcept {
  return reorient(EllipseCurve{start, sweep, center, u, v});
}

// Lines and splines keep their kind under any transform. An arc stays an arc when the scale is
// uniform and becomes an ellipse otherwise.
SketchCurve transform_shape(const SketchCurve& curve, const DxfTransform& t) {
  return std::visit(
      [&](const auto& c) -> SketchCurve {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, LineCurve>) {
          return LineCurve{t.apply(c.start), t.apply(c.end)};
        } else if constexpr (std::is_same_v<T, ArcCurve>) {
          if (uniform_scale(t)) {
            // The new start angle is measured from the moved start point, which takes in rotation
            // and mirroring together. A mirror also reverses the sense of travel: an arc from 0
            // over 90 degrees, mirrored in x, starts at 180 and sweeps -90.
            const Vec2 center = t.apply(c.center);
            const Vec2 start =
                t.apply(c.center + c.radius * Vec2{std::cos(c.start_angle), std::sin(c.start_angle)});
            const double sweep = t.det() < 0.0 ? -c.sweep : c.sweep;
            return ArcCurve{c.radius * std::hypot(t.a, t.c), std::atan2(start.y - center.y, start.x - center.x),
                            sweep, center};
          }
          // The images of two perpendicular radii are conjugate axes of the ellipse, and the
          // angles along the curve keep their meaning, so start and sweep carry over.
          return reorient(EllipseCurve{c.start_angle, c.sweep, t.apply(c.center), t.linear({c.radius, 0.0}),
                                       t.linear({0.0, c.radius})});
        } else if constexpr (std::is_same_v<T, EllipseCurve>) {
          // A mirror is already contained in the moved axes, so the sweep keeps its sign, unlike
          // for an arc. Axes stay perpendicular under a uniform scale and need no reorienting.
          EllipseCurve e{c.start_angle, c.sweep, t.apply(c.center), t.linear(c.major), t.linear(c.minor)};
          return uniform_scale(t) ? e : reorient(e);
        } else {
          BezierChain chain = c;
          for (auto& segment : chain.segments) {
            for (Homog& h : segment) {
              // Control points are stored multiplied by their weight. They are divided first,
              // because the shift of the transform applies to plain coordinates, and multiplied
              // again after; the weights do not change. This needs non-zero weights, and
              // convert_dxf_spline refuses zero and negative ones.
              const Vec2 p = t.apply({h.x / h.w, h.y / h.w});
              h = Homog{p.x * h.w, p.y * h.w, h.w};
            }
          }
          return chain;
        }
      },
      curve);
}

// Hands the segments to `sink` one by one, so a caller can stop by returning false without first
// building the whole list. A bulge is the tangent of a quarter of the arc's sweep: 0 is a line, 1
// a half circle, and the sign gives the direction.
void bulge_polyline_each(const std::vector<BulgeVertex>& v, bool closed,
                         const std::function<bool(SketchCurve)>& sink) {
  const std::size_t n = v.size();
  if (n == 0) return;
  // An open polyline has one segment fewer than vertices, a closed one also joins the last vertex
  // to the first.
  const std::size_t segments = closed ? n : n - 1;
  for (std::size_t k = 0; k < segments; ++k) {
    const BulgeVertex& a = v[k];
    const BulgeVertex& b = v[(k + 1) % n];
    const Vec2 s{a.x, a.y};
    const Vec2 e{b.x, b.y};
    const Vec2 d = e - s;
    const double chord = std::hypot(d.x, d.y);
    // Repeated vertices give no segment. The test also protects the division by the chord below
    // and covers a closed polyline of a single vertex.
    if (chord <= 1e-12) continue;
    const double bulge = a.bulge;
    bool go = true;
    if (std::fabs(bulge) < 1e-12) {
      go = sink(LineCurve{s, e});
    } else {
      // The arc's middle point lies bulge times half the chord away from the chord's middle, to
      // the right of the direction of travel for a positive bulge. From (0,0) to (2,0) with bulge
      // 1 it is (1,-1).
      const Vec2 m = 0.5 * (s + e) + (bulge * chord / 2.0) * Vec2{d.y, -d.x} / chord;
      const Vec2 bm = m - s;
      const Vec2 be = e - s;
      const double area2 = core::cross(bm, be);
      // The three points are almost on a line, so the centre would be found by dividing by nearly
      // zero; a line is close enough.
      if (std::fabs(area2) < 1e-14) {
        go = sink(LineCurve{s, e});
      } else {
        // Circumcentre relative to the start point.
        const double den = 2.0 * area2;
        const double bm2 = core::dot(bm, bm);
        const double be2 = core::dot(be, be);
        // In the example with bulge 1, area2 is 2 and the centre comes out as (1,0), with radius
        // 1, start angle pi and sweep pi.
        const Vec2 center = s + Vec2{(be.y * bm2 - bm.y * be2) / den, (bm.x * be2 - be.x * bm2) / den};
        const Vec2 r = s - center;
        go = sink(ArcCurve{std::hypot(r.x, r.y), std::atan2(r.y, r.x), 4.0 * std::atan(bulge), center});
      }
    }
    if (!go) return;
  }
}

// The same segments collected into a list, with no limit on their number.
std::vector<SketchCurve> bulge_polyline(const std::vector<BulgeVertex>& vertices, bool closed) {
  std::vector<SketchCurve> out;
  bulge_polyline_each(vertices, closed, [&](SketchCurve c) {
    out.push_back(std::move(c));
    return true;
  });
  return out;
}

// Collects the points, knots and weights in one pass, then builds the curve from the control
// points, or from the fit points when there are fewer than two control points. A failure comes
// back as a message that emit puts into a warning.
std::expected<BezierChain, std::string> convert_dxf_spline(DxfPairs pairs) {
  const std::int64_t flags = int_of(pairs, 70).value_or(0);
  const std::int64_t degree = int_of(pairs, 71).value_or(3);
  std::vector<Vec2> control;
  std::vector<Vec2> fit;
  std::vector<double> knots;
  std::vector<double> weights;
  std::int32_t last = -1;
  for (const DxfPair& p : pairs) {
    switch (p.code) {
      case 10: control.push_back({number_or_zero(p), 0.0}); break;
      case 20:
        // A y value counts just when its x came directly before it, so a stray one does not
        // overwrite an earlier point.
        if (last == 10) control.back().y = number_or_zero(p);
        break;
      case 11: fit.push_back({number_or_zero(p), 0.0}); break;
      case 21:
        if (last == 11) fit.back().y = number_or_zero(p);
        break;
      case 40: knots.push_back(number_or_zero(p)); break;
      case 41: weights.push_back(number_or_zero(p)); break;
      default: break;
    }
    // The z values are not remembered as the last code, so a z between x and y does not break the
    // pair.
    if (p.code != 30 && p.code != 31) last = p.code;
  }

  if (control.size() < 2) {
    if (fit.size() < 2) return std::unexpected("no control or fit points");
    const bool closed = (flags & 1) != 0 && fit.size() > 2;
    // The curve closes by itself, so an end point repeating the first is removed. Closing needs
    // more than two fit points, which leaves at least two here.
    if (closed && part::dist(fit.front(), fit.back()) < 1e-9) fit.pop_back();
    std::optional<Vec2> start_handle;
    std::optional<Vec2> end_handle;
    if (!closed) {
      // Reads an end tangent and scales it to the given length. An absent, zero or non-finite
      // tangent gives no handle, so the fit runs without one.
      auto handle = [&](std::int32_t xcode, double length) -> std::optional<Vec2> {
        const DxfPair* px = first_pair(pairs, xcode);
        if (px == nullptr) return std::nullopt;
        const DxfPair* py = first_pair(pairs, xcode + 10);
        const Vec2 t{number_or_zero(*px), py == nullptr ? 0.0 : number_or_zero(*py)};
        const double len = std::hypot(t.x, t.y);
        if (!std::isfinite(len) || len <= kLengthFloor) return std::nullopt;
        return t * (length / len);
      };
      const std::size_t n = fit.size();
      // The handles take a third of the neighbouring chord, the usual length for a cubic Bezier
      // segment. The length at the end is negative because that handle points back into the curve.
      start_handle = handle(12, part::dist(fit[0], fit[1]) / 3.0);
      end_handle = handle(13, -part::dist(fit[n - 2], fit[n - 1]) / 3.0);
    }
    return part::fit_spline_curve(fit, closed, start_handle, end_handle);
  }

  // Wide arithmetic: the degree is outside input and may be anything.
  const __int128 expected_knots = static_cast<__int128>(control.size()) + degree + 1;
  // Four control points of degree 3 need exactly 4 + 3 + 1 = 8 knots.
  if (static_cast<__int128>(knots.size()) != expected_knots) {
    return std::unexpected(fmt::format("{} knots for {} control points of degree {}", knots.size(), control.size(), degree));
  }
  if (degree < 1 || degree > kMaxSplineDegree) {
    return std::unexpected(fmt::format("spline degree must be 1 to 9 (got {})", degree));
  }
  // Weights are used when there is one for each control point; with any other number all points
  // weigh 1.
  const bool weighted = weights.size() == control.size();
  std::vector<Homog> points;
  points.reserve(control.size());
  for (std::size_t i = 0; i < control.size(); ++i) {
    const double w = weighted ? weights[i] : 1.0;
    if (w <= 0.0) return std::unexpected("non-positive weight");
    points.push_back(part::homog(control[i], w));
  }
  // The degree is known to be 1 to 9 here, so the narrowing cast keeps its value. The conversion
  // can still fail, and its message is passed on.
  auto pieces = part::bspline_to_beziers(static_cast<std::uint32_t>(degree), std::move(points), std::move(knots));
  if (!pieces) return std::unexpected(std::move(pieces.error()));
  return BezierChain{std::move(*pieces)};
}

// --- Texts ---

std::string decode_dxf_text(std::string_view text) {
  std::string s(text);
  // Most texts hold no %% code and are returned without the passes below.
  if (s.find("%%") == std::string::npos) return s;
  // One pass from left to right; text that was just put in is not searched again in the same pass.
  auto replace_all = [&s](std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
      out.append(s, at, hit - at);
      out.append(to);
    }
    // Still 0 means there was no match, since a match at the very start already moves it on.
    if (at == 0) return;
    out.append(s, at);
    s = std::move(out);
  };
  // The codes become the UTF-8 bytes of the diameter-like slashed O, the degree sign and the
  // plus-minus sign. The underline and overline switches below vanish.
  replace_all("%%c", "\xC3\x98");
  replace_all("%%C", "\xC3\x98");
  replace_all("%%d", "\xC2\xB0");
  replace_all("%%D", "\xC2\xB0");
  replace_all("%%p", "\xC2\xB1");
  replace_all("%%P", "\xC2\xB1");
  replace_all("%%u", "");
  replace_all("%%U", "");
  replace_all("%%o", "");
  replace_all("%%O", "");
  // Comes last so that the percent sign it leaves is not read as part of another code: "50%%%"
  // becomes "50%".
  replace_all("%%%", "%");
  return s;
}

namespace {

// Length of the UTF-8 character by its first byte, cut to what is left of the text. It is at least
// 1, so loops move on even over a stray continuation byte. `i` must be inside the text.
std::size_t char_len(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return std::min(len, s.size() - i);
}

// Three bytes are enough because the caller reads at most four hexadecimal digits. D8 gives C3 98.
void append_code_point(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Removes the formatting codes of a multi-line text and keeps its characters, in one pass over the
// text. The %% codes are replaced at the end, on the cleaned text.
std::string decode_mtext(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char ch = s[i];
    // Plain braces just group formatting, so they go and their content stays; escaped ones are
    // kept further down.
    if (ch == '{' || ch == '}') {
      ++i;
      continue;
    }
    if (ch != '\\') {
      const std::size_t len = char_len(s, i);
      out.append(s.substr(i, len));
      i += len;
      continue;
    }
    // A backslash at the very end starts no code and is kept.
    if (i + 1 >= s.size()) {
      out += '\\';
      ++i;
      continue;
    }
    const char next = s[i + 1];
    switch (next) {
      case 'P':
        // The paragraph mark becomes a line feed, at which the text is later split into lines.
        out += '\n';
        i += 2;
        break;
      case '~':
        out += ' ';
        i += 2;
        break;
      case '\\':
      case '{':
      case '}':
        out += next;
        i += 2;
        break;
      // These codes take no argument, so just their two characters are dropped.
      case 'K':
      case 'L':
      case 'N':
      case 'O':
      case 'k':
      case 'l':
      case 'o':
        i += 2;
        break;
      case 'S': {
        const std::size_t from = i + 2;
        // A stacked fraction runs to the semicolon, or to the end of the text without one. Both
        // "\S1#2;" and "\S1^2;" become "1/2".
        std::size_t semi = s.find(';', from);
        const std::size_t to = semi == std::string_view::npos ? s.size() : semi;
        for (std::size_t k = from; k < to; ++k) out += (s[k] == '#' || s[k] == '^') ? '/' : s[k];
        i = semi == std::string_view::npos ? s.size() : semi + 1;
        break;
      }
      case 'U':
        if (i + 2 < s.size() && s[i + 2] == '+') {
          // Up to four characters of hexadecimal; seven characters are
          // consumed whatever they hold.
          std::size_t k = i + 3;
          std::string digits;
          for (int c = 0; c < 4 && k < s.size(); ++c) {
            const std::size_t len = char_len(s, k);
            digits.append(s.substr(k, len));
            k += len;
          }
          std::string_view hex = digits;
          if (!hex.empty() && hex.front() == '+') hex.remove_prefix(1);
          bool ok = !hex.empty();
          char32_t value = 0;
          for (char h : hex) {
            const int d = core::ascii_hex_value(h);
            if (d < 0) {
              ok = false;
              break;
            }
            value = value * 16 + static_cast<char32_t>(d);
          }
          // Bad digits and surrogate values add nothing to the text, though their characters are
          // used up. "\U+00B0" gives the degree sign.
          if (ok && !(value >= 0xD800 && value <= 0xDFFF)) append_code_point(out, value);
          i = k;
          break;
        }
        // Without the plus sign the code is treated like any other that takes an argument.
        [[fallthrough]];
      default: {
        // The remaining codes carry an argument up to a semicolon, so "\H2.5;" vanishes whole.
        // Without a semicolon the rest of the text is dropped.
        const std::size_t semi = s.find(';', i + 1);
        i = semi == std::string_view::npos ? s.size() : semi + 1;
        break;
      }
    }
  }
  return decode_dxf_text(out);
}

namespace {

// The non-blank lines, at most `limit` of them.
std::vector<std::string> text_lines_upto(std::string_view text, std::size_t limit) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  // Equality lets the piece after a final line feed be looked at; the step past the end then stops
  // the loop.
  while (at <= text.size() && lines.size() < limit) {
    std::size_t lf = text.find('\n', at);
    if (lf == std::string_view::npos) lf = text.size();
    const std::string_view piece = text.substr(at, lf - at);
    // Lines keep their own spaces. Dropped blank lines leave no gap, because emit spaces the lines
    // by their index in this list.
    if (!trim_dxf(piece).empty()) lines.emplace_back(piece);
    at = lf + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::string> text_lines(std::string_view text) { return text_lines_upto(text, SIZE_MAX); }

// Looks the name up as a view first, so a string is made just for a name not counted before.
void count_skipped(DxfCounts& skipped, std::string_view name) {
  auto it = skipped.find(name);
  if (it == skipped.end()) it = skipped.emplace(std::string(name), 0).first;
  ++it->second;
}

void count_skipped(DxfDrawing& drawing, std::string_view name) { count_skipped(drawing.skipped, name); }

// --- The conversion ---

namespace {

// A record that makes no shape; emit counts it under this name.
struct Skip {
  std::string name;
};
// The message waits until emit, since the warning also names the layer, which may differ from one
// block copy to the next.
struct SplineFailure {
  std::string message;
};
// A record whose output alone would pass a limit of the drawing.
struct OverLimit {};
struct OneCurve {
  SketchCurve curve;
};
struct Curves {
  std::vector<SketchCurve> curves;
  bool projected = false;  // a tilted LWPOLYLINE: warned about
};
struct Point {
  Vec2 at;
};
// A text split into lines that share one placement. The anchor belongs to the first line, the
// rotation is in degrees, and align is 0 for left, 1 for centre and 2 for right.
struct Texts {
  std::vector<SharedText> lines;
  Vec2 anchor;
  double height = 0.0;
  double rotation = 0.0;
  std::uint8_t align = 0;
};
// A block reference with its array. The warnings are formatted in advance so that replaying it
// costs no formatting. A null block means the name was not found.
struct Insert {
  std::string name;
  std::string missing_warning;
  std::string nesting_warning;
  const DxfBlock* block = nullptr;
  Vec2 at;
  double sx = 1.0;
  double sy = 1.0;
  double rotation = 0.0;
  std::int64_t columns = 1;
  std::int64_t rows = 1;
  double column_spacing = 0.0;
  double row_spacing = 0.0;
  bool mirrored = false;
};
struct Nothing {};

std::size_t spline_point_count(const BezierChain& chain) {
  std::size_t n = 0;
  for (const auto& s : chain.segments) n += s.size();
  return n;
}

}  // namespace

// What a record says, before any transform or inherited layer is applied. That independence is
// what allows one value to be replayed for many copies of a block.
struct DxfConverter::Prepared {
  SharedText layer;
  bool layer_is_zero = false;
  std::variant<Nothing, Skip, SplineFailure, OverLimit, OneCurve, Curves, Point, Texts, Insert> what;
};

namespace {

Texts prepare_text(const DxfEntity& entity, bool mtext) {
  const DxfPairs pairs = entity.pairs;
  Texts t;
  std::string content;
  if (mtext) {
    std::string raw;
    // Long texts are split over several code 3 groups, with the last part in code 1. They are
    // joined before decoding because a formatting code may be cut in two by the split.
    for (const DxfPair& p : pairs) {
      if (p.code == 3) raw += p.value();
    }
    if (const DxfPair* p = first_pair(pairs, 1)) raw += p->value();
    content = decode_mtext(raw);
    const Vector3 at = read_dxf_point(pairs, 10);
    t.anchor = {at.x, at.y};
    const std::int64_t a = int_of(pairs, 71).value_or(1);
    // The attachment point runs from 1 to 9 in rows of three, so the remainder gives the column: 5
    // becomes 1, centre, and 9 becomes 2, right. The wide type keeps the subtraction from
    // overflowing; a negative remainder counts as left.
    const auto r = static_cast<int>((static_cast<__int128>(a) - 1) % 3);
    t.align = r == 1 ? 1 : r == 2 ? 2 : 0;
  } else {
    const DxfPair* p = first_pair(pairs, 1);
    const std::string raw = p == nullptr ? std::string() : p->value();
    content = decode_dxf_text(raw);
    const std::int64_t h = int_of(pairs, 72).value_or(0);
    const std::int64_t v = int_of(pairs, 73).value_or(0);
    const Vector3 first = read_dxf_point(pairs, 10);
    const Vector3 second = read_dxf_point(pairs, 11);
    const bool at_first = h == 0 && v == 0;
    // The first point is used for plain left and baseline text. Any other alignment refers to the
    // second point.
    t.anchor = at_first ? Vec2{first.x, first.y} : Vec2{second.x, second.y};
    t.align = (h == 1 || h == 4) ? 1 : h == 2 ? 2 : 0;
  }
  t.height = read_dxf_float(pairs, 40, 2.5);
  t.rotation = read_dxf_float(pairs, 50, 0.0);
  if (mtext && first_pair(pairs, 11) != nullptr) {
    const Vector3 dir = read_dxf_point(pairs, 11);
    // A direction vector overrides the angle of code 50, whichever stands first in the record.
    t.rotation = to_degrees(std::atan2(dir.y, dir.x));
  }
  // More lines than the drawing may hold shapes make it too large anyway.
  for (std::string& line : text_lines_upto(content, kMaxDxfShapes + 1)) {
    t.lines.push_back(std::make_shared<const std::string>(std::move(line)));
  }
  return t;
}

}  // namespace

// Takes over what the drawing already holds, so a new converter on a partly filled drawing does
// not repeat its warnings and still counts its spline points against the limit.
DxfConverter::DxfConverter(const DxfBlockMap& blocks, DxfDrawing& drawing) : blocks_(blocks), drawing_(drawing) {
  for (const std::string& w : drawing.warnings) warned_.insert(w);
  for (const DxfShape& s : drawing.shapes) {
    if (const auto* c = s.curve()) {
      if (const auto* chain = std::get_if<BezierChain>(c)) spline_points_ += spline_point_count(*chain);
    }
  }
}

// Defined here, where Prepared is complete, as deleting the cached records requires.
DxfConverter::~DxfConverter() = default;

// Shapes on one layer share a single string. The map's key is a view of that string, which lives
// as long as the entry that holds it.
SharedText DxfConverter::intern_layer(std::string_view name) {
  if (auto it = layers_.find(name); it != layers_.end()) return it->second;
  auto text = std::make_shared<const std::string>(name);
  layers_.emplace(std::string_view(*text), text);
  return text;
}

void DxfConverter::warn(const std::string& warning) {
  if (warned_.insert(warning).second) drawing_.warnings.push_back(warning);
}

// The single place where the converter adds shapes. It returns false, with limit_reached set, when
// the shape was refused, so loops can stop at once.
bool DxfConverter::add_shape(DxfGeometry geometry, const SharedText& layer) {
  if (drawing_.limit_reached || drawing_.shapes.size() > kMaxDxfShapes) {
    drawing_.limit_reached = true;
    return false;
  }
  if (const auto* c = std::get_if<SketchCurve>(&geometry)) {
    if (const auto* chain = std::get_if<BezierChain>(c)) {
      const std::size_t n = spline_point_count(*chain);
      // Compares with the room that is left, which avoids a sum that could overflow.
      if (n > kMaxDxfSplinePoints - spline_points_) {
        drawing_.limit_reached = true;
        return false;
      }
      spline_points_ += n;
    }
  }
  drawing_.shapes.push_back(DxfShape{std::move(geometry), layer});
  return true;
}

void DxfConverter::convert(const DxfEntity& entity, const DxfTransform& transform, std::uint32_t depth) {
  convert(entity, transform, depth, nullptr);
}

void DxfConverter::convert(const DxfEntity& entity, const DxfTransform& transform, std::uint32_t depth,
                           const SharedText* insert_layer) {
  // Records are counted even when they make no shape, so nested blocks with nothing to draw also
  // come to an end.
  ++drawing_.visited;
  if (drawing_.visited > kMaxDxfVisits || drawing_.limit_reached || drawing_.shapes.size() > kMaxDxfShapes) {
    drawing_.limit_reached = true;
    return;
  }

  // Reads the entity without using the transform, the depth or the inherited layer. Code added
  // here must keep to that, or cached block records would be wrong for later copies.
  auto prepare = [&]() {
    Prepared prepared_record;
    Prepared* p = &prepared_record;
    const DxfPairs pairs = entity.pairs;
    const DxfPair* layer_pair = first_pair(pairs, 8);
    if (layer_pair == nullptr) {
      p->layer = intern_layer("0");
    } else if (layer_pair->is_text()) {
      p->layer = intern_layer(trim_dxf(layer_pair->text_view()));
    } else {
      p->layer = intern_layer(layer_pair->value());
    }
    p->layer_is_zero = *p->layer == "0";
    const std::string& kind = entity.kind;

    if (kind == "LINE") {
      const Vector3 a = read_dxf_point(pairs, 10);
      const Vector3 b = read_dxf_point(pairs, 11);
      p->what = OneCurve{LineCurve{{a.x, a.y}, {b.x, b.y}}};
    } else if (kind == "ARC" || kind == "CIRCLE") {
      const Vector3 n = read_extrusion(pairs);
      const Vector3 c = read_dxf_point(pairs, 10);
      const DxfPair* rp = first_pair(pairs, 40);
      // An absent radius becomes NaN, so the negated comparison below catches it together with
      // zero and negative values.
      const double radius = rp == nullptr ? std::nan("") : number_or_zero(*rp);
      if (!(radius > 0.0)) {
        p->what = Skip{kind + " (zero radius)"};
        return prepared_record;
      }
      double start = 0.0;
      double sweep = kTau;
      if (kind == "ARC") {
        const double from = read_dxf_float(pairs, 50, 0.0);
        const double to = read_dxf_float(pairs, 51, 360.0);
        start = to_radians(from);
        sweep = to_radians(sweep_of(from, to, 360.0));
        // Equal start and end angles, or the defaults 0 and 360, reduce to a sweep of 0 and mean a
        // full circle.
        if (sweep <= kFullSweepFloor) sweep = kTau;
      }
      const OcsBasis basis = ocs_basis(n);
      const Vector3 world_center = basis.to_world(c);
      const Vec2 wc{world_center.x, world_center.y};
      if (parallel_to_z(n)) {
        // Seen from above, a downward extrusion reverses the direction of travel. The start angle
        // is measured in the world, so for start 0 it comes out at 180 degrees.
        if (n.z < 0.0) sweep = -sweep;
        const Vector3 s = basis.to_world(c + Vector3{radius * std::cos(start), radius * std::sin(start), 0.0});
        p->what = OneCurve{ArcCurve{radius, std::atan2(s.y - wc.y, s.x - wc.x), sweep, wc}};
      } else {
        // A tilted circle projects to an ellipse. The projected radii at 0 and 90 degrees are
        // conjugate axes, so start and sweep are used unchanged.
        const Vector3 p0 = basis.to_world(c + Vector3{radius, 0.0, 0.0});
        const Vector3 p90 = basis.to_world(c + Vector3{0.0, radius, 0.0});
        p->what = OneCurve{ellipse_from_conjugate_axes({p0.x - wc.x, p0.y - wc.y}, {p90.x - wc.x, p90.y - wc.y},
                                                       start, sweep, wc)};
      }
    } else if (kind == "POINT") {
      const Vector3 a = read_dxf_point(pairs, 10);
      p->what = Point{{a.x, a.y}};
    } else if (kind == "TEXT" || kind == "ATTRIB") {
      p->what = prepare_text(entity, false);
    } else if (kind == "MTEXT") {
      p->what = prepare_text(entity, true);
    } else if (kind == "SPLINE") {
      auto chain = convert_dxf_spline(pairs);
      if (!chain) {
        p->what = SplineFailure{std::move(chain.error())};
      } else if (spline_point_count(*chain) > kMaxDxfSplinePoints) {
        // A curve too large on its own is not stored, which keeps it out of the block cache.
        p->what = OverLimit{};
      } else {
        p->what = OneCurve{std::move(*chain)};
      }
    } else if (kind == "INSERT") {
      Insert in;
      const DxfPair* np = first_pair(pairs, 2);
      in.name = np == nullptr ? std::string() : np->trimmed();
      in.missing_warning = fmt::format("block '{}' is missing", in.name);
      in.nesting_warning = fmt::format("block '{}' is nested too deeply", in.name);
      // Points into the block map, so the map must outlive the converter and keep its entries.
      if (auto it = blocks_.find(in.name); it != blocks_.end()) in.block = &it->second;
      const Vector3 at = read_dxf_point(pairs, 10);
      in.at = {at.x, at.y};
      in.sx = read_dxf_float(pairs, 41, 1.0);
      in.sy = read_dxf_float(pairs, 42, 1.0);
      in.rotation = read_dxf_float(pairs, 50, 0.0);
      // Counts of zero or less are read as a single column or row, so the insert is placed at
      // least once.
      in.columns = std::max<std::int64_t>(int_of(pairs, 70).value_or(1), 1);
      in.rows = std::max<std::int64_t>(int_of(pairs, 71).value_or(1), 1);
      in.column_spacing = read_dxf_float(pairs, 44, 0.0);
      in.row_spacing = read_dxf_float(pairs, 45, 0.0);
      in.mirrored = read_extrusion(pairs).z < 0.0;
      p->what = std::move(in);
    } else if (kind == "ELLIPSE") {
      const Vector3 n = read_extrusion(pairs);
      const Vector3 c = read_dxf_point(pairs, 10);
      const Vector3 m = read_dxf_point(pairs, 11);
      const double ratio = read_dxf_float(pairs, 40, 1.0);
      const double from = read_dxf_float(pairs, 41, 0.0);
      const double to = read_dxf_float(pairs, 42, kTau);
      double sweep = sweep_of(from, to, kTau);
      if (sweep <= kFullSweepFloor) sweep = kTau;
      const bool zero_axis = m.x == 0.0 && m.y == 0.0 && m.z == 0.0;
      if (ratio > 0.0 && !zero_axis) {
        // The second axis is perpendicular to the normal and the major axis and shortened by the
        // ratio: (4,0,0) with ratio 0.5 and normal z gives (0,2,0).
        const Vector3 minor = core::cross(n / std::max(length3(n), kLengthFloor), m) * ratio;
        p->what = OneCurve{ellipse_from_conjugate_axes({m.x, m.y}, {minor.x, minor.y}, from, sweep, {c.x, c.y})};
      } else {
        p->what = Skip{"ELLIPSE (degenerate)"};
      }
    } else if (kind == "POLYLINE") {
      const std::int64_t flags = int_of(pairs, 70).value_or(0);
      if ((flags & 16) != 0 || (flags & 64) != 0) {
        p->what = Skip{"POLYLINE (mesh)"};
        return prepared_record;
      }
      const bool three_d = (flags & 8) != 0;
      const bool closed = (flags & 1) != 0;
      const Vector3 n = read_extrusion(pairs);
      const OcsBasis basis = ocs_basis(n);
      std::vector<BulgeVertex> vertices;
      vertices.reserve(entity.vertices.size());
      for (const DxfPairs& v : entity.vertices) {
        // Bit 16 marks control points of a spline frame, which do not lie on the drawn line.
        if ((int_of(v, 70).value_or(0) & 16) != 0) continue;
        const Vector3 at = read_dxf_point(v, 10);
        double bulge = read_dxf_float(v, 42, 0.0);
        // Vertices of a 3D polyline are already in world coordinates; the others are in the
        // entity's own axes and must be turned, with the bulge reversed for a downward extrusion.
        if (three_d) {
          vertices.push_back({at.x, at.y, bulge});
        } else {
          const Vector3 w = basis.to_world(at);
          if (n.z < 0.0) bulge = -bulge;
          vertices.push_back({w.x, w.y, bulge});
        }
      }
      Curves curves;
      bulge_polyline_each(vertices, closed, [&](SketchCurve c) {
        curves.curves.push_back(std::move(c));
        // Stops one curve past the limit, which is enough for the whole drawing to be refused.
        return curves.curves.size() <= kMaxDxfShapes;
      });
      p->what = std::move(curves);
    } else if (kind == "LWPOLYLINE") {
      const bool closed = (int_of(pairs, 70).value_or(0) & 1) != 0;
      const Vector3 n = read_extrusion(pairs);
      const OcsBasis basis = ocs_basis(n);
      const double elevation = read_dxf_float(pairs, 38, 0.0);
      std::vector<BulgeVertex> vertices;
      std::optional<BulgeVertex> pending;
      for (const DxfPair& q : pairs) {
        // Code 10 starts a vertex and code 42 completes it. A vertex without a bulge is stored
        // when the next one starts, or after the loop for the last.
        if (q.code == 10) {
          if (pending) vertices.push_back(*pending);
          pending = BulgeVertex{number_or_zero(q), 0.0, 0.0};
        } else if (q.code == 20 && pending) {
          pending->y = number_or_zero(q);
        } else if (q.code == 42 && pending) {
          pending->bulge = number_or_zero(q);
          vertices.push_back(*pending);
          pending.reset();
        }
      }
      if (pending) vertices.push_back(*pending);
      for (BulgeVertex& v : vertices) {
        // The elevation moves the points along the normal, so it changes x and y just for a tilted
        // polyline.
        const Vector3 w = basis.to_world({v.x, v.y, elevation});
        v.x = w.x;
        v.y = w.y;
        if (n.z < 0.0) v.bulge = -v.bulge;
      }
      Curves curves;
      curves.projected = !parallel_to_z(n);
      bulge_polyline_each(vertices, closed, [&](SketchCurve c) {
        curves.curves.push_back(std::move(c));
        return curves.curves.size() <= kMaxDxfShapes;
      });
      p->what = std::move(curves);
    } else {
      p->what = Skip{kind};
    }
    return prepared_record;
  };

  Prepared local;
  const Prepared* prepared = &local;
  if (depth == 0) {
    local = prepare();
  } else {
    // Block records are prepared once and replayed for every copy.
    auto& slot = block_cache_[&entity];
    // Keyed by the record's address. Preparing does not touch this cache, so the reference to the
    // slot stays valid during the call.
    if (!slot) slot = std::make_unique<Prepared>(prepare());
    // The value lives on the heap, so this pointer holds even when nested inserts add entries to
    // the cache while it is being replayed.
    prepared = slot.get();
  }
  // Records on layer "0" inside a block take the layer of the INSERT. That layer was resolved in
  // the same way, so it passes down through nested blocks.
  const SharedText& layer = (insert_layer != nullptr && prepared->layer_is_zero) ? *insert_layer : prepared->layer;
  emit(*prepared, transform, depth, layer);
}

// Places a prepared record. For an INSERT it recurses through convert, and `layer` is handed on as
// the layer that records on "0" take.
void DxfConverter::emit(const Prepared& prepared, const DxfTransform& t, std::uint32_t depth,
                        const SharedText& layer) {
  std::visit(
      [&](const auto& w) {
        using T = std::decay_t<decltype(w)>;
        if constexpr (std::is_same_v<T, Nothing>) {
        } else if constexpr (std::is_same_v<T, Skip>) {
          count_skipped(drawing_, w.name);
        } else if constexpr (std::is_same_v<T, SplineFailure>) {
          // Copies on the same layer share one warning, while the count below grows with every
          // copy.
          warn(fmt::format("a spline on layer '{}' was skipped: {}", *layer, w.message));
          count_skipped(drawing_, "SPLINE (invalid)");
        } else if constexpr (std::is_same_v<T, OverLimit>) {
          drawing_.limit_reached = true;
        } else if constexpr (std::is_same_v<T, OneCurve>) {
          add_shape(transform_shape(w.curve, t), layer);
        } else if constexpr (std::is_same_v<T, Curves>) {
          if (w.projected) warn(fmt::format("a polyline on layer '{}' is not parallel to XY; it was projected", *layer));
          for (const SketchCurve& c : w.curves) {
            if (!add_shape(transform_shape(c, t), layer)) break;
          }
        } else if constexpr (std::is_same_v<T, Point>) {
          const Vec2 at = t.apply(w.at);
          add_shape(DxfPoint{at.x, at.y}, layer);
        } else if constexpr (std::is_same_v<T, Texts>) {
          const double r = to_radians(w.rotation);
          // The direction is transformed as a vector, which handles rotation, stretching and
          // mirroring at once, where adding angles would not.
          const Vec2 dir = t.linear({std::cos(r), std::sin(r)});
          const double rotation = to_degrees(std::atan2(dir.y, dir.x));
          // Text has a single height, so the scale is the square root of the area factor:
          // stretching by 2 and 8 gives 4.
          const double s = std::sqrt(std::fabs(t.det()));
          const Vec2 anchor = t.apply(w.anchor);
          const double len = std::hypot(dir.x, dir.y);
          // When the transform collapses the direction, lines are stacked as for horizontal text.
          const Vec2 unit = (std::isfinite(len) && len > kLengthFloor) ? dir / len : Vec2{1.0, 0.0};
          for (std::size_t i = 0; i < w.lines.size(); ++i) {
            // The offset runs against the text's normal, so lines go downward: with height 3 and
            // scale 1 the second line lies 5.001 below the first.
            const double o = static_cast<double>(i) * w.height * s * -kLineSpacing;
            const Vec2 at = anchor + o * Vec2{-unit.y, unit.x};
            if (!add_shape(DxfText{w.lines[i], at.x, at.y, w.height * s, rotation, w.align}, layer)) break;
          }
        } else if constexpr (std::is_same_v<T, Insert>) {
          if (w.block == nullptr) {
            warn(w.missing_warning);
            count_skipped(drawing_, "INSERT (missing block)");
            return;
          }
          // Also what ends a block that inserts itself.
          if (depth > kMaxDxfInsertDepth) {
            warn(w.nesting_warning);
            count_skipped(drawing_, "INSERT (nesting)");
            return;
          }
          // The product of two 64-bit counts may not fit 64 bits, hence the wide type.
          if (static_cast<__int128>(w.columns) * w.rows > kMaxDxfArrayCopies) {
            count_skipped(drawing_, "INSERT (array too large)");
            return;
          }
          const double rho = to_radians(w.rotation);
          const DxfTransform rotate{std::cos(rho), -std::sin(rho), std::sin(rho), std::cos(rho), w.at.x, w.at.y};
          const DxfBlock& block = *w.block;
          // Copies of blocks may make many shapes: room for the drawing's
          // limit once, instead of growing through it.
          if (drawing_.shapes.capacity() < kMaxDxfShapes + 1) drawing_.shapes.reserve(kMaxDxfShapes + 1);
          for (std::int64_t i = 0; i < w.columns; ++i) {
            for (std::int64_t j = 0; j < w.rows; ++j) {
              // A copy is counted apart from its records, so a large array of an empty block
              // reaches the limit too.
              ++drawing_.visited;
              if (drawing_.visited > kMaxDxfVisits || drawing_.limit_reached) {
                drawing_.limit_reached = true;
                return;
              }
              // Moves the base point to the origin, scales, then shifts to the array cell. The
              // spacing is not scaled but is rotated with the insert. With base 1, scale 2 and
              // spacing 10, x = 3 in the second column becomes (3 - 1) * 2 + 10 = 14.
              const DxfTransform place{w.sx,
                                       0.0,
                                       0.0,
                                       w.sy,
                                       static_cast<double>(i) * w.column_spacing - block.base_x * w.sx,
                                       static_cast<double>(j) * w.row_spacing - block.base_y * w.sy};
              DxfTransform copy = compose(place, rotate);
              // A downward extrusion negates x after the insertion point is applied, since that
              // point is given in the mirrored axes as well.
              if (w.mirrored) copy = compose(copy, DxfTransform{-1.0, 0.0, 0.0, 1.0, 0.0, 0.0});
              // The outer transform comes last, as it places the block that contains this insert.
              copy = compose(copy, t);
              for (const DxfEntity& e : block.entities) {
                convert(e, copy, depth + 1, &layer);
                if (drawing_.limit_reached) return;
              }
            }
          }
        }
      },
      prepared.what);
}

// Builds a new converter for each call, so prepared block records are not shared between calls;
// use one DxfConverter for many entities.
void import_dxf_entities(const DxfEntity& entity, const DxfTransform& transform, const DxfBlockMap& blocks,
                         std::uint32_t depth, DxfDrawing& drawing) {
  DxfConverter converter(blocks, drawing);
  converter.convert(entity, transform, depth);
}

DxfShapeKind DxfShape::kind() const noexcept {
  // The cast needs the first DxfShapeKind values to stand in the same order as the curve types of
  // SketchCurve.
  if (const auto* c = curve()) return static_cast<DxfShapeKind>(c->index());
  return std::holds_alternative<DxfPoint>(geometry) ? DxfShapeKind::Point : DxfShapeKind::Text;
}

const std::string& DxfShape::layer_name() const noexcept {
  // Gives shapes without a layer an empty name that a reference can point to after the call.
  static const std::string kNoLayer;
  return layer ? *layer : kNoLayer;
}

}  // namespace lv::dxf
