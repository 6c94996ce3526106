// Sheet composition, dimension stage: every dimension of a view on this
// sheet measured on the view's projection, given its text, tolerance or
// fit, placed (explicitly or stacked beside the view) and drawn; or
// reported with the reason it cannot be drawn.

#include <algorithm>
#include <cmath>
#include <array>
#include <map>
#include <numbers>
#include <tuple>

#include <fmt/format.h>

#include "core/drawing/fits.hpp"
#include "core/drawing/layout/composer.hpp"
#include "core/drawing/layout/dimension_labels.hpp"
#include "core/drawing/layout/layout_support.hpp"
#include "core/drawing/lookups.hpp"
#include "core/drawing/sheet/text_metrics.hpp"
#include "kernel/core/numeric.hpp"
#include "kernel/core/white_space.hpp"

namespace lv::drawing::layout {

namespace {

using core::Point2;
using core::Vector2;
using sheet::DimensionLabel;
using sheet::SheetLayer;
using sheet::TextAnchor;

// Turns the dimensions of the views on this sheet into strokes, arrowheads and labels, in two
// passes over one vector of measured entries. The first pass resolves refs to anchors, measures
// them in view coordinates and builds the label, because the label's width decides where it fits.
// Straight dimensions then get a stack level and a reserved place before the second pass draws
// anything, so leaders, arcs and chains must cope with the room they leave. Ordinate dimensions
// are gathered into chains during the second pass and drawn after it. The passes share the
// composer's occupancy record, so each check has to run before the new strokes are added to it.
constexpr double kCoincident = 1e-9;
// Compared with the sine of the angle between two unit directions. Two lines below this are
// measured by their perpendicular distance.
constexpr double kParallelLines = 1e-6;
// Far stricter than kParallelLines: an angle is refused only when the intersection would divide by
// almost nothing.
constexpr double kParallelAngle = 1e-9;
// A sine, about 64 degrees. A ray of an angle is turned round only when its opposite lies within
// that angle of the chosen position.
constexpr double kFlipCross = 0.9;
constexpr double kDimensionSideTolerance = 1e-6;
constexpr double kFirstStack = 10.0;
// Levels sit at 10, 17, 24 mm and so on from the view box, counting from level 0 at kFirstStack.
constexpr double kStackStep = 7.0;
constexpr double kFeatureGap = 1.0;
constexpr double kOvershoot = 2.0;
constexpr double kMinExtension = 1.0;
// A dimension line shorter than this has its arrowheads outside, pointing inwards.
constexpr double kInsideArrows = 8.0;
constexpr double kOutsideLine = 6.0;
constexpr double kLabelLift = 1.0;
// Added to the label's width for the fit test: a 12 mm label is centred only on a line of at least
// 20 mm.
constexpr double kLabelRoom = 8.0;
constexpr double kLabelOutside = 7.0;
constexpr double kArcRadius = 15.0;
constexpr double kMinArcRadius = 5.0;
// A fraction of the arc's radius, not a length: at radius 15 the side lines start 2.25 from the
// vertex.
constexpr double kArcExtensionStart = 0.15;
constexpr double kArcLabelGap = 2.5;
constexpr double kAlignCos = 0.3;
constexpr double kOrdinateBaseline = 10.0;
constexpr double kOrdinatePitch = 4.5;
constexpr double kOrdinateSame = 1e-6;
constexpr std::uint8_t kDefaultDecimals = 2;
constexpr std::uint8_t kDefaultToleranceDecimals = 3;
constexpr double kDegrees = 180.0 / std::numbers::pi;
// Levels past a straight dimension's own that its search may move it out to.
constexpr std::size_t kExtraStackLevels = 4;

enum class Side { Below, Above, Left, Right, Oblique };

// Points stay in view coordinates; d is the unit measuring direction, so the value is the length
// of p2 - p1 along d and not always their distance.
struct Straight {
  Point2 p1, p2;
  Vector2 d;
};
struct Radial {
  Point2 centre;
  double r;
};
// The order of the rays matters: the angle runs counterclockwise from start to end, which
// measure() ensures by swapping them.
struct Angular {
  Point2 vertex;
  Vector2 start, end;
};
struct Ordinate {
  Point2 origin, point;
  Vector2 e;
};
using Geometry = std::variant<Straight, Radial, Angular, Ordinate>;

// dim points into the document's dimension list, which must not change while these entries live.
// side and span are set only for a straight dimension without an explicit position, and only such
// entries get a stack level.
struct Measured {
  const Dimension* dim;
  std::size_t drawn_at;
  Geometry geometry;
  double value;
  DimensionLabel label;
  std::optional<Side> side{};
  double span = 0.0;
  std::size_t level = 0;
};


// The word table is indexed by the enum's numeric value, so its order must follow the enumerators.
std::string_view kind_word(DimensionKind k) { return Words<DimensionKind>::words.at(static_cast<std::size_t>(k)); }

std::string_view anchor_kind(const EdgeAnchor& a) {
  if (std::holds_alternative<AnchorPoint>(a)) return "a point";
  if (std::holds_alternative<AnchorSegment>(a)) return "a line";
  return "a circle";
}

// A point or a circle's centre; a line gives nothing.
std::optional<Point2> point_of(const EdgeAnchor& a) {
  if (const auto* p = std::get_if<AnchorPoint>(&a)) return p->p;
  if (const auto* c = std::get_if<AnchorCircle>(&a)) return c->center;
  return std::nullopt;
}
// point_of can be dereferenced here because the one anchor it gives nothing for, a line, has
// already returned.
Point2 target_of(const EdgeAnchor& a) {
  if (const auto* s = std::get_if<AnchorSegment>(&a)) return core::midpoint(s->a, s->b);
  return *point_of(a);
}
// A line's end nearer to the point (its start when equally near).
Point2 nearer_end(const AnchorSegment& s, Point2 to) {
  return core::distance(s.b, to) < core::distance(s.a, to) ? s.b : s.a;
}
Point2 point_or_nearer_end(const EdgeAnchor& a, Point2 to) {
  if (const auto* s = std::get_if<AnchorSegment>(&a)) return nearer_end(*s, to);
  return *point_of(a);
}

// Returns the geometry in view coordinates together with the value, or the reason it cannot be
// measured. The value is in degrees for an angle, signed for an ordinate and positive for a
// straight dimension.
std::expected<std::pair<Geometry, double>, std::string> measure(const Dimension& d,
                                                                const std::vector<EdgeAnchor>& refs) {
  const std::string_view word = kind_word(d.kind);
  switch (d.kind) {
    case DimensionKind::Linear:
    case DimensionKind::Horizontal:
    case DimensionKind::Vertical: {
      if (refs.size() != 1 && refs.size() != 2) {
        return std::unexpected(fmt::format("a {} dimension takes 1 or 2 refs (got {})", word, refs.size()));
      }
      Straight s{};
      bool direction_set = false;
      if (refs.size() == 1) {
        const auto* line = std::get_if<AnchorSegment>(&refs[0]);
        if (line == nullptr) {
          return std::unexpected(fmt::format("a {} dimension needs two points or one straight edge (got {})", word,
                                             anchor_kind(refs[0])));
        }
        s.p1 = line->a;
        s.p2 = line->b;
      } else {
        const auto* l0 = std::get_if<AnchorSegment>(&refs[0]);
        const auto* l1 = std::get_if<AnchorSegment>(&refs[1]);
        bool parallel = false;
        // Only the linear kind measures between parallel lines. Horizontal and vertical ones fall
        // through to the nearer ends and keep their fixed direction.
        if (l0 != nullptr && l1 != nullptr && d.kind == DimensionKind::Linear) {
          const double n0 = core::magnitude(l0->b - l0->a);
          const double n1 = core::magnitude(l1->b - l1->a);
          if (n0 > 0.0 && n1 > 0.0) {
            const Vector2 u0 = (l0->b - l0->a) / n0;
            const Vector2 u1 = (l1->b - l1->a) / n1;
            if (std::fabs(core::cross(u0, u1)) < kParallelLines) {
              parallel = true;
              // The direction is the first line's normal, so it does not matter where the lines
              // start: (0,0)-(10,0) and (3,5)-(8,5) give d = (0,1) and the value 5.
              s = {l0->a, l1->a, {-u0.y, u0.x}};
              direction_set = true;
            }
          }
        }
        if (!parallel) {
          // The ends are chosen in turn: the first ref's end nearer to the second's middle, then
          // the second ref's end nearer to that point. For the line (0,0)-(10,0) and the point
          // (12,5), p1 becomes (10,0).
          const Point2 target = target_of(refs[1]);
          s.p1 = point_or_nearer_end(refs[0], target);
          s.p2 = point_or_nearer_end(refs[1], s.p1);
        }
      }
      if (!direction_set) {
        if (d.kind == DimensionKind::Horizontal) {
          s.d = {1, 0};
        } else if (d.kind == DimensionKind::Vertical) {
          s.d = {0, 1};
        } else {
          // Equal points get a placeholder direction, and the zero length is then refused below.
          s.d = s.p1 == s.p2 ? Vector2{1, 0} : unit_or_x(s.p2 - s.p1);
        }
      }
      const double value = std::fabs(core::dot(s.d, s.p2 - s.p1));
      // Written as a negated comparison so that a NaN value is refused as well.
      if (!(value > kCoincident)) return std::unexpected("the two points coincide along the measuring direction");
      return std::pair{Geometry{s}, value};
    }
    case DimensionKind::Radius:
    case DimensionKind::Diameter: {
      if (refs.size() != 1) return std::unexpected(fmt::format("{} dimensions take exactly one ref", word));
      const auto* c = std::get_if<AnchorCircle>(&refs[0]);
      if (c == nullptr) {
        return std::unexpected(fmt::format("{} dimensions need a circle or arc seen along its axis (got {})", word,
                                           anchor_kind(refs[0])));
      }
      const double value = d.kind == DimensionKind::Radius ? c->radius : 2.0 * c->radius;
      return std::pair{Geometry{Radial{c->center, c->radius}}, value};
    }
    case DimensionKind::Angle: {
      // A wrong number of refs leaves both pointers null, so it shares the error for refs that are
      // not lines.
      const AnchorSegment* l0 = refs.size() == 2 ? std::get_if<AnchorSegment>(&refs[0]) : nullptr;
      const AnchorSegment* l1 = refs.size() == 2 ? std::get_if<AnchorSegment>(&refs[1]) : nullptr;
      if (l0 == nullptr || l1 == nullptr) return std::unexpected("angle dimensions need two straight edges");
      const Vector2 u0 = unit_or_x(l0->b - l0->a);
      const Vector2 u1 = unit_or_x(l1->b - l1->a);
      const double cr = core::cross(u0, u1);
      if (std::fabs(cr) < kParallelAngle) return std::unexpected("the two edges are parallel");
      // Intersects the two infinite lines, so the edges need not touch. With one line from (0,0)
      // along x and another from (4,3) along y, the cross products are 4 and 1 and the vertex is
      // (4,0).
      const Point2 v = l0->a + u0 * (core::cross(l1->a - l0->a, u1) / cr);
      Vector2 a = unit_or_x(farther_point(l0->a, l0->b, v) - v);
      Vector2 b = unit_or_x(farther_point(l1->a, l1->b, v) - v);
      // An explicit position picks which of the angles at the crossing is meant. A ray at 120
      // degrees to the position's direction (sine 0.87) is reversed; one at 100 degrees (sine
      // 0.98) stays, being nearly square to it.
      if (d.position) {
        const Vector2 w = *d.position == v ? Vector2{1, 0} : unit_or_x(*d.position - v);
        const auto flip = [&](Vector2& g) {
          if (core::dot(g, w) < 0.0 && std::fabs(w.x * g.y - w.y * g.x) < kFlipCross) g = -g;
        };
        flip(a);
        flip(b);
      }
      // The signed angle tells the turning sense. For a = (0,1) and b = (1,0) it is -90, so the
      // rays are swapped and 90 is reported; draw_angular relies on that order.
      double theta = std::atan2(core::cross(a, b), core::dot(a, b)) * kDegrees;
      Angular g{v, a, b};
      if (theta < 0.0) {
        g = {v, b, a};
        theta = -theta;
      }
      return std::pair{Geometry{g}, theta};
    }
    case DimensionKind::Ordinate: {
      if (refs.size() != 2) return std::unexpected("ordinate dimensions take refs [origin, point]");
      const Point2 t = target_of(refs[1]);
      const Point2 o = point_or_nearer_end(refs[0], t);
      const Point2 q = point_or_nearer_end(refs[1], o);
      // An axis that is not set measures along x, which must agree with the default used when
      // chains are grouped in compose_dimensions.
      const Vector2 e = d.axis == DimensionAxis::Y ? Vector2{0, 1} : Vector2{1, 0};
      return std::pair{Geometry{Ordinate{o, q, e}}, core::dot(e, q - o)};
    }
  }
  return std::unexpected("unknown dimension kind");
}


// Builds the label in pieces (before, value, after, tolerance or stack) so that its width can be
// measured before it is placed. It fails only when a fit code is not known for the size.
std::expected<DimensionLabel, std::string> build_label(const Dimension& d, double value) {
  const std::uint8_t decimals = d.decimals.value_or(kDefaultDecimals);
  const std::string_view symbol =
      d.kind == DimensionKind::Radius ? "R" : (d.kind == DimensionKind::Diameter ? "Ø" : "");
  DimensionLabel label;
  label.value = std::string(symbol) + sheet::format_number(value, decimals) + (d.kind == DimensionKind::Angle ? "°" : "");
  if (d.text) {
    const std::string& text = *d.text;
    // The first "<>" marks where the measured value stands and later ones are filled in as plain
    // text: "4x <> (<>)" gives "4x " before the value and " (value)" after it. Text without a
    // marker replaces the value, and blank text leaves it as measured.
    if (const auto at = text.find("<>"); at != std::string::npos) {
      label.before = text.substr(0, at);
      label.after = replace_all(std::string_view(text).substr(at + 2), "<>", label.value);
    } else if (!core::trim_unicode_white_space(text).empty()) {
      label.value = text;
    }
  }
  if (!d.tolerance) return label;
  const Tolerance& tol = *d.tolerance;
  const std::uint8_t t = tol.decimals.value_or(kDefaultToleranceDecimals);
  const double upper = tol.upper.value_or(0.0);
  const double lower = tol.lower.value_or(0.0);
  switch (tol.type) {
    case ToleranceType::Symmetric:
      label.tolerance = " ±" + sheet::format_number(tol.value.value_or(0.0), t);
      break;
    case ToleranceType::Deviation:
      label.stacked = {sheet::format_signed_number(upper, t), sheet::format_signed_number(lower, t)};
      break;
    case ToleranceType::Limits: {
      // The two limits take the value's place, so the symbol that was part of the value moves in
      // front of the stack.
      label.before += symbol;
      label.value.clear();
      // Both limits use the finer of the two precisions, so a tolerance is not rounded away: 2 and
      // 3 decimals give 3.
      const std::uint8_t m = std::max(decimals, t);
      label.stacked = {sheet::format_number(value + upper, m), sheet::format_number(value + lower, m)};
      break;
    }
    case ToleranceType::Fit: {
      const std::string f = tol.fit.value_or("");
      // An ordinate value can be negative, while a fit is looked up by size.
      const double size = std::fabs(value);
      std::size_t at = 0;
      // Checks each code between slashes before any text is built: "H7/g6" looks up "H7" and then
      // "g6", and the first unknown one ends with its error.
      while (true) {
        const auto slash = f.find('/', at);
        const auto part = std::string_view(f).substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (auto dev = iso286_deviation(part, size); !dev) return std::unexpected(dev.error());
        if (slash == std::string::npos) break;
        at = slash + 1;
      }
      label.tolerance = " " + f;
      if (f.find('/') == std::string::npos) {
        // Needs no error check: this same code and size already passed the loop above. Deviations
        // or limits are added only to a single code, since a pair has two sets.
        const auto dev = iso286_deviation(f, size);
        if (tol.show == ToleranceShow::Deviations) {
          label.tolerance += fmt::format(" ({}/{})", sheet::format_signed_number(dev->upper, t),
                                         sheet::format_signed_number(dev->lower, t));
        } else if (tol.show == ToleranceShow::Limits) {
          const std::uint8_t n = std::max<std::uint8_t>(3, t);
          label.tolerance += fmt::format(" ({}/{})", sheet::format_number(value + dev->upper, n),
                                         sheet::format_number(value + dev->lower, n));
        }
      }
      break;
    }
    case ToleranceType::Basic:
      label.basic = true;
      break;
    case ToleranceType::Reference:
      // The brackets enclose the custom text around the value too, not just the number.
      label.before = "(" + label.before;
      label.after += ")";
      break;
  }
  return label;
}

struct OrdinateMember {
  std::optional<std::string> id;  // none for the origin
  Point2 point;
  std::string text;
};
// One chain: ordinates of the same view, origin ref and axis share a baseline and a single "0".
// The baseline stays empty until a member with an explicit position sets it; otherwise the chain
// stands beside the view box.
struct OrdinateGroup {
  std::string view;
  std::string origin_ref;
  DimensionAxis axis;
  std::size_t drawn_at;
  Point2 origin;
  std::optional<double> baseline;
  std::vector<OrdinateMember> members;
};

// Where a straight dimension's label goes along its line.
enum class LabelSpot : std::uint8_t {
  Usual,     // centred when it fits between the arrows, else past the end the text reads towards
  Past,      // past the end the text reads towards
  Before,    // past the other end, ending there
};

// Oblique has no named opposite; its other side is reached through the flip argument of
// stack_point.
Side opposite(Side side) {
  switch (side) {
    case Side::Below: return Side::Above;
    case Side::Above: return Side::Below;
    case Side::Left: return Side::Right;
    case Side::Right: return Side::Left;
    case Side::Oblique: break;
  }
  return Side::Oblique;
}

// The point the dimension line passes through at a stack level beside the
// view; an oblique line stands off away from the view's centre, or
// towards the other side when `flip`.
Point2 stack_point(const Composer& c, const Measured& m, const Straight& s, Side side, std::size_t level, bool flip) {
  const ViewPlacement& p = c.placement(m.drawn_at);
  const SheetRect box = c.view_box(m.drawn_at);
  const Point2 mid = core::midpoint(to_sheet(p, s.p1), to_sheet(p, s.p2));
  const Point2 z{(box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0};
  // With the box's lower edge at y = 50, level 1 below the view gives 50 - 17 = 33.
  const double off = kFirstStack + kStackStep * static_cast<double>(level);
  switch (side) {
    case Side::Below: return {mid.x, box.y0 - off};
    case Side::Above: return {mid.x, box.y1 + off};
    case Side::Left: return {box.x0 - off, mid.y};
    case Side::Right: return {box.x1 + off, mid.y};
    case Side::Oblique: break;
  }
  // The view's direction is used on the sheet as it is, which holds as long as to_sheet only
  // scales and shifts.
  const Vector2 n{-s.d.y, s.d.x};
  const bool away = core::dot(n, mid - z) >= 0.0;
  // Goes along n when exactly one of the two holds: n points away from the centre, or the flip is
  // asked for.
  return away != flip ? mid + n * off : mid - n * off;
}

// A straight dimension laid out through a point: its strokes, arrowheads
// and label.
struct StraightDrawing {
  std::vector<std::pair<Point2, Point2>> lines;  // extension lines, the dimension line, its run under the label
  std::array<std::pair<Point2, Vector2>, 2> arrows{};
  Point2 origin{};  // of the label
  double rotation = 0.0;
  TextAnchor align = TextAnchor::Middle;
  Point2 anchor{};  // the label's middle
  double width = 0.0;
  SheetRect box{};  // of the label
};

// The label's extent across its baseline: the text, a tolerance stack, a
// basic dimension's frame.
std::pair<double, double> label_height(const DimensionLabel& label) {
  if (label.basic) return {-1.0, 4.5};
  if (label.stacked) return {-0.7, 1.9 + kToleranceTextHeight};
  return {0.0, kDimensionTextHeight};
}

// Pure layout: nothing is drawn or reserved, so place_straight can try many places and drop them.
// Only the position of mp across the measuring direction counts; sliding it along the line changes
// nothing.
StraightDrawing lay_out_straight(const Composer& c, const Measured& m, const Straight& s, Point2 mp, LabelSpot spot) {
  const ViewPlacement& p = c.placement(m.drawn_at);
  const Point2 p1 = to_sheet(p, s.p1);
  const Point2 p2 = to_sheet(p, s.p2);
  StraightDrawing out;
  const Vector2 n{-s.d.y, s.d.x};
  // Drops each measured point square onto the dimension line. For points (0,0) and (30,5), d =
  // (1,0) and mp = (15,-10), the feet are (0,-10) and (30,-10).
  const Point2 fa = p1 + n * core::dot(mp - p1, n);
  const Point2 fb = p2 + n * core::dot(mp - p2, n);
  for (const auto& [from, foot] : {std::pair{p1, fa}, std::pair{p2, fb}}) {
    const double g = core::distance(from, foot);
    // A foot this close needs no extension line. The limit also keeps the gap from starting past
    // the foot and the division away from zero.
    if (!(g > kMinExtension)) continue;
    const Vector2 v = (foot - from) / g;
    out.lines.emplace_back(from + v * kFeatureGap, foot + v * kOvershoot);
  }
  const double len = core::distance(fa, fb);
  const Vector2 u = len > kMinDirectionLength ? (fb - fa) / len : Vector2{1, 0};
  if (len >= kInsideArrows) {
    out.lines.emplace_back(fa, fb);
    out.arrows = {std::pair{fa, -u}, std::pair{fb, u}};
  } else {
    // Too short for arrowheads inside: the line runs on 6 mm past both feet to carry arrowheads
    // that point in at them.
    out.lines.emplace_back(fa - u * kOutsideLine, fb + u * kOutsideLine);
    out.arrows = {std::pair{fa, u}, std::pair{fb, -u}};
  }
  Vector2 r = u;
  // Text reads left to right, or upwards when the line is vertical. The small tolerance stops
  // rounding noise from turning a vertical label upside down: u = (0,-1) becomes a rotation of 90.
  if (u.x < -1e-9 || (u.y < 0.0 && std::fabs(u.x) <= 1e-9)) r = -u;
  out.rotation = std::atan2(r.y, r.x) * kDegrees;
  // The normal to the left of the reading direction, so the lift puts the label above its line as
  // it is read.
  const Vector2 nl{-r.y, r.x};
  const double w = dimension_label_width(m.label);
  out.width = w;
  const auto [h0, h1] = label_height(m.label);
  if (spot == LabelSpot::Usual && w + kLabelRoom <= len) {
    out.origin = core::midpoint(fa, fb) + nl * kLabelLift;
    out.align = TextAnchor::Middle;
    out.anchor = out.origin;
    out.box = turned_box(out.origin, out.rotation, -w / 2.0, w / 2.0, h0, h1);
    return out;
  }
  // Past an end: the dimension line runs on under the label, so that the
  // text stands on it.
  const bool toward = core::dot(fb - fa, r) >= 0.0;
  const bool past = spot != LabelSpot::Before;
  // r may run against the direction from fa to fb, so the end is picked by comparing the two
  // flags: with r reversed, the end the text reads towards is fa.
  const Point2 e = toward == past ? fb : fa;
  const Vector2 out_dir = past ? r : -r;
  out.lines.emplace_back(e, e + out_dir * (kLabelOutside + w));
  if (past) {
    out.origin = e + r * kLabelOutside + nl * kLabelLift;
    out.align = TextAnchor::Start;
    out.anchor = out.origin + r * (w / 2.0);
    out.box = turned_box(out.origin, out.rotation, 0.0, w, h0, h1);
  } else {
    // The text ends here and extends away from the dimension, mirroring the other case: its near
    // edge is again 7 mm from the foot.
    out.origin = e - r * kLabelOutside + nl * kLabelLift;
    out.align = TextAnchor::End;
    out.anchor = out.origin - r * (w / 2.0);
    out.box = turned_box(out.origin, out.rotation, -w, 0.0, h0, h1);
  }
  return out;
}

// Tests the label's box and the strokes, not the arrowheads. The owner is the dimension itself and
// home is its view, so the occupancy checks can tell their items from others.
bool straight_clear(const Composer& c, const StraightDrawing& d, OwnerId owner, OwnerId home) {
  if (!c.label_clear(d.box, owner)) return false;
  return std::all_of(d.lines.begin(), d.lines.end(),
                     [&](const auto& l) { return c.occupied.segment_free(l.first, l.second, owner, home); });
}

// The label's place: the stacked place first; then centred further out in
// the stack, then centred on the other side of the view; then past either
// end on this side and on the other. When nothing is clear, the stacked
// place with a warning.
StraightDrawing place_straight(Composer& c, const Measured& m, const Straight& s, OwnerId owner) {
  const ViewPlacement& p = c.placement(m.drawn_at);
  // An explicit position is taken as given, with no search and no overlap warning.
  if (m.dim->position) return lay_out_straight(c, m, s, to_sheet(p, *m.dim->position), LabelSpot::Usual);
  const Side side = m.side.value_or(Side::Below);
  const OwnerId home = c.view_owner(m.dim->view);
  const StraightDrawing stacked =
      lay_out_straight(c, m, s, stack_point(c, m, s, side, m.level, false), LabelSpot::Usual);
  if (straight_clear(c, stacked, owner, home)) return stacked;
  const auto spots = {std::initializer_list<LabelSpot>{LabelSpot::Usual},
                      std::initializer_list<LabelSpot>{LabelSpot::Past, LabelSpot::Before}};
  // Each round of label spots goes through both sides before the next begins, so a centred label
  // far out is preferred to one past an end close in. At worst this lays out 1 + 10 + 20 = 31
  // candidates.
  for (const auto& tried : spots) {
    for (const bool flip : {false, true}) {
      const Side on = flip ? opposite(side) : side;
      // The other side starts at level 0, since m.level was counted among the dimensions on this
      // side.
      const std::size_t first = flip ? 0 : m.level;
      for (std::size_t level = first; level <= first + kExtraStackLevels; ++level) {
        for (const LabelSpot spot : tried) {
          auto d = lay_out_straight(c, m, s, stack_point(c, m, s, on, level, flip), spot);
          if (straight_clear(c, d, owner, home)) return d;
        }
      }
    }
  }
  c.warn_overlap("dimension", m.dim->id, sheet::dimension_label_text(m.label));
  return stacked;
}

// Books the place before anything is drawn, so that the next straight dimension avoids it.
// compose_dimensions must then skip these items when they are drawn, or they would be booked
// twice.
void reserve_straight(Composer& c, const StraightDrawing& d, OwnerId owner) {
  c.occupied.add_box(d.box, owner);
  for (const auto& [a, b] : d.lines) c.occupied.add_segment(a, b, owner);
}

// Draws exactly what was reserved, and records the label's middle, rotation and width under the
// dimension's id.
void draw_straight(Composer& c, const Measured& m, const StraightDrawing& d) {
  auto& b = c.builder;
  for (const auto& [from, to] : d.lines) b.push_item(sheet::SheetLine{from, to}, SheetLayer::Dim);
  for (const auto& [tip, dir] : d.arrows) push_arrowhead(b, tip, dir);
  push_dimension_label(b, d.origin, d.rotation, d.align, m.label);
  c.label_anchors.push_back({m.dim->id, {d.anchor, d.rotation, d.width}});
}

// Radius and diameter share one leader form and differ only in value and symbol. An explicit
// position becomes the knee unchecked; otherwise a clear knee is searched for, and a fallback
// place is taken with a warning.
void draw_radial(Composer& c, const Measured& m, const Radial& g, OwnerId owner) {
  const ViewPlacement& p = c.placement(m.drawn_at);
  const Point2 s = to_sheet(p, g.centre);
  // The radius is scaled by hand because to_sheet converts points only: 20 at scale 0.5 is 10 on
  // the sheet.
  const double r = p.scale * g.r;
  Point2 end;
  if (m.dim->position) {
    end = to_sheet(p, *m.dim->position);
  } else {
    const double w = dimension_label_width(m.label);
    const auto [h0, h1] = label_height(m.label);
    const OwnerId home = c.view_owner(m.dim->view);
    const auto clear = [&](Point2 knee) { return c.leader_clear(knee, s, r, w, h0, h1, owner, home); };
    if (auto knee = find_clear_knee(s, r, c.view_box(m.drawn_at), clear)) {
      end = *knee;
      // Remembered so that a later fallback through place_leader_knee is given this knee too.
      c.leader_points.push_back(end);
    } else {
      end = place_leader_knee(s, r, c.view_box(m.drawn_at), c.leader_points);
      c.warn_overlap("dimension", m.dim->id, sheet::dimension_label_text(m.label));
    }
  }
  const Point2 anchor = push_leader_label(c.builder, end, s, r, m.label);
  c.label_anchors.push_back({m.dim->id, {anchor, 0.0, dimension_label_width(m.label)}});
}

// A warning when a text drawn since `first` meets what the sheet held
// before it.
void warn_if_covered(Composer& c, std::size_t first, std::string_view kind, std::string_view id) {
  const OwnerId owner = c.dimension_owner(id);
  // Must run before the new items are occupied, as it compares them with the earlier state. It
  // stops at the first covered text, so it gives at most one warning.
  for (std::size_t i = first; i < c.builder.items.size(); ++i) {
    const auto* t = std::get_if<sheet::SheetText>(&c.builder.items[i].shape);
    if (t == nullptr || t->text.empty() || c.occupied.box_free(text_box(*t), owner)) continue;
    c.warn_overlap(kind, id, t->text);
    return;
  }
}

void draw_angular(Composer& c, const Measured& m, const Angular& g) {
  auto& b = c.builder;
  const ViewPlacement& p = c.placement(m.drawn_at);
  const Point2 v = to_sheet(p, g.vertex);
  double rho = kArcRadius;
  // The position sets only the arc's radius, by its distance from the vertex. The minimum keeps a
  // position at the vertex from collapsing the arc.
  if (m.dim->position) rho = std::max(core::distance(to_sheet(p, *m.dim->position), v), kMinArcRadius);
  const double start = std::atan2(g.start.y, g.start.x) * kDegrees;
  double sweep = std::atan2(g.end.y, g.end.x) * kDegrees - start;
  // Keeps the sweep counterclockwise across the 180 degree seam: a start of 170 and an end of -170
  // give -340, then 20.
  if (sweep < 0.0) sweep += 360.0;
  b.push_item(sheet::SheetArc{v, rho, start, sweep}, SheetLayer::Dim);
  for (const Vector2 dir : {g.start, g.end}) {
    b.push_item(sheet::SheetLine{v + dir * (kArcExtensionStart * rho), v + dir * (rho + kOvershoot)}, SheetLayer::Dim);
  }
  // Each arrowhead lies along the arc's tangent and points out of the sweep: clockwise at the
  // start, counterclockwise at the end.
  push_arrowhead(b, v + g.start * rho, {g.start.y, -g.start.x});
  push_arrowhead(b, v + g.end * rho, {-g.end.y, g.end.x});
  const double h = (start + sweep / 2.0) / kDegrees;
  const Point2 at = v + Vector2{std::cos(h), std::sin(h)} * (rho + kArcLabelGap) - Vector2{0.0, 1.75};
  // The text grows away from the arc: it starts at the point on the right and ends at it on the
  // left. It is centred when the middle direction is within about 17 degrees of vertical.
  const TextAnchor align =
      std::cos(h) > kAlignCos ? TextAnchor::Start : (std::cos(h) < -kAlignCos ? TextAnchor::End : TextAnchor::Middle);
  push_dimension_label(b, at, 0.0, align, m.label);
  c.label_anchors.push_back({m.dim->id, {at, 0.0, dimension_label_width(m.label)}});
}

// Draws one chain, with the origin as a "0" entry. The three lambdas swap the coordinates, so both
// axes share the same code: "along" is the measured axis and "across" runs towards the baseline.
void draw_ordinate_group(Composer& c, const OrdinateGroup& g) {
  auto& b = c.builder;
  const bool x_axis = g.axis == DimensionAxis::X;
  const SheetRect box = c.view_box(g.drawn_at);
  const double base = g.baseline.value_or(x_axis ? box.y0 - kOrdinateBaseline : box.x0 - kOrdinateBaseline);
  const auto along = [&](Point2 p) { return x_axis ? p.x : p.y; };
  const auto across = [&](Point2 p) { return x_axis ? p.y : p.x; };
  const auto sheet_point = [&](double al, double ac) { return x_axis ? Point2{al, ac} : Point2{ac, al}; };
  std::vector<OrdinateMember> entries{{std::nullopt, g.origin, "0"}};
  for (const auto& m : g.members) {
    // A member at the origin that also reads "0" would repeat the origin's own label. One with
    // another text stays.
    if (std::fabs(along(m.point) - along(g.origin)) < kOrdinateSame && core::trim_unicode_white_space(m.text) == "0") {
      continue;
    }
    entries.push_back(m);
  }
  // Sorting comes first because the spacing below only pushes labels forward. Being stable, it
  // keeps the origin ahead of a member at the same place.
  std::stable_sort(entries.begin(), entries.end(), [&](const OrdinateMember& a, const OrdinateMember& e) {
    return core::total_order_less(along(a.point), along(e.point));
  });
  // The sign of the step from the features to the baseline, taken from the first sorted entry for
  // the whole chain. With features at 50 and the baseline at 30 it is -1: strokes start at 49 and
  // labels at 29.
  const double sigma = across(entries.front().point) > base ? -1.0 : 1.0;
  const TextAnchor align = base < across(entries.front().point) ? TextAnchor::End : TextAnchor::Start;
  double previous = 0.0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    const double a = along(e.point);
    const double beta = across(e.point);
    // Labels keep a pitch of 4.5 mm: a label never moves back past the one before.
    const double lambda = i == 0 ? a : std::max(a, previous + kOrdinatePitch);
    previous = lambda;
    // The origin has no id, and the overlap check in compose_dimensions leaves out texts without
    // one.
    b.dim = e.id;
    if (std::fabs(lambda - a) < kOrdinateSame) {
      b.push_item(sheet::SheetLine{sheet_point(a, beta + sigma), sheet_point(a, base)}, SheetLayer::Dim);
    } else {
      // A shifted label gets a bent line. With the baseline at 30 and sigma -1 it runs straight to
      // 34, slants across to 31.5 and goes straight on to 30.
      const Point2 q0 = sheet_point(a, beta + sigma);
      const Point2 q1 = sheet_point(a, base - 4.0 * sigma);
      const Point2 q2 = sheet_point(lambda, base - 1.5 * sigma);
      const Point2 q3 = sheet_point(lambda, base);
      b.push_item(sheet::SheetLine{q0, q1}, SheetLayer::Dim);
      b.push_item(sheet::SheetLine{q1, q2}, SheetLayer::Dim);
      b.push_item(sheet::SheetLine{q2, q3}, SheetLayer::Dim);
    }
    if (x_axis) {
      b.push_item(sheet::SheetText{{lambda + 1.75, base + sigma}, kDimensionTextHeight, e.text, align, 90.0, false},
                  SheetLayer::Text);
    } else {
      b.push_item(sheet::SheetText{{base + sigma, lambda - 1.75}, kDimensionTextHeight, e.text, align, 0.0, false},
                  SheetLayer::Text);
    }
  }
  b.dim.reset();
}

}  // namespace

// Order matters throughout: measure, assign levels, place and reserve straight dimensions, draw,
// then draw the chains. Dimensions that fail are reported in the first loop and drawn ones in a
// later loop, so if the second of three fails, the results are in the order second, first, third.
void compose_dimensions(Composer& c) {
  std::vector<Measured> measured;
  for (const Dimension& d : c.doc.dimensions) {
    const View* view = find_view(c.doc.views, d.view);
    // A dimension of an unknown view or of another sheet is passed over without a result entry or
    // an error.
    if (view == nullptr || !c.on_sheet(*view)) continue;
    const auto drawn_at = c.drawn_index(d.view);
    const auto fail = [&](std::string message) {
      c.layout.dimensions.push_back({.id = d.id, .value = std::nullopt, .text = d.text.value_or(""),
                                     .error = std::move(message)});
    };
    if (!drawn_at) {
      fail(fmt::format("view '{}' has no projection", d.view));
      continue;
    }
    const auto& edges = c.placement(*drawn_at).projection->edges;
    std::vector<EdgeAnchor> refs;
    std::optional<std::string> error;
    for (const auto& ref : d.refs) {
      auto a = resolve_edge_anchor(edges, ref);
      if (!a) {
        // The first ref that cannot be resolved ends the search, so one reason is reported for
        // each dimension.
        error = std::move(a.error());
        break;
      }
      refs.push_back(std::move(*a));
    }
    if (error) {
      fail(std::move(*error));
      continue;
    }
    auto m = measure(d, refs);
    if (!m) {
      fail(std::move(m.error()));
      continue;
    }
    auto label = build_label(d, m->second);
    if (!label) {
      fail(std::move(label.error()));
      continue;
    }
    Measured entry{&d, *drawn_at, m->first, m->second, std::move(*label)};
    // With an explicit position no side is set, so the dimension takes no level and leaves no gap
    // in the stack.
    if (const auto* s = std::get_if<Straight>(&entry.geometry); s != nullptr && !d.position) {
      const ViewPlacement& p = c.placement(*drawn_at);
      const Point2 p1 = to_sheet(p, s->p1);
      const Point2 p2 = to_sheet(p, s->p2);
      const Point2 mid = core::midpoint(p1, p2);
      const SheetRect box = c.view_box(*drawn_at);
      const Point2 z{(box.x0 + box.x1) / 2.0, (box.y0 + box.y1) / 2.0};
      // Exact comparisons on purpose: only the two axis directions stack
      // below/above or left/right; every other direction is oblique.
      if (s->d == Vector2{1, 0}) {
        // The tolerance settles a tie: a dimension through the view's centre goes below, or to the
        // left for a vertical one, whatever the rounding.
        entry.side = mid.y <= z.y + kDimensionSideTolerance ? Side::Below : Side::Above;
      } else if (s->d == Vector2{0, 1}) {
        entry.side = mid.x <= z.x + kDimensionSideTolerance ? Side::Left : Side::Right;
      } else {
        entry.side = Side::Oblique;
      }
      // The full distance between the points on the sheet, not the measured value: a horizontal
      // dimension over points 30 apart in x and 40 in y sorts as 50.
      entry.span = core::distance(p1, p2);
    }
    measured.push_back(std::move(entry));
  }

  // Stack levels: per view and side, shorter spans nearer the view.
  std::map<std::pair<std::string_view, int>, std::vector<Measured*>> stacks;
  // The pointers are taken only now that the vector is complete, since adding entries could move
  // the earlier ones.
  for (auto& m : measured) {
    if (m.side) stacks[{m.dim->view, static_cast<int>(*m.side)}].push_back(&m);
  }
  for (auto& [key, group] : stacks) {
    // Equal spans keep document order: spans 30, 12, 30 get levels 1, 0, 2, so the shortest lies
    // at 10 mm and the others at 17 and 24.
    std::stable_sort(group.begin(), group.end(),
                     [](const Measured* a, const Measured* b) { return core::total_order_less(a->span, b->span); });
    for (std::size_t k = 0; k < group.size(); ++k) group[k]->level = k;
  }

  // Straight dimensions are placed first, in document order, each clear of
  // what was drawn or placed before it; leaders and callouts then find
  // room among all of them.
  std::vector<std::optional<StraightDrawing>> straight(measured.size());
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const Measured& m = measured[i];
    const auto* s = std::get_if<Straight>(&m.geometry);
    if (s == nullptr) continue;
    const OwnerId owner = c.dimension_owner(m.dim->id);
    straight[i] = place_straight(c, m, *s, owner);
    // Reserved straight after placing, before the next one is tried; otherwise two dimensions
    // could take the same room.
    reserve_straight(c, *straight[i], owner);
  }

  auto& b = c.builder;
  std::vector<OrdinateGroup> groups;
  for (std::size_t i = 0; i < measured.size(); ++i) {
    const Measured& m = measured[i];
    b.view = m.dim->view;
    b.dim = m.dim->id;
    if (straight[i]) {
      draw_straight(c, m, *straight[i]);
      c.skip_occupied_items();  // reserved when it was placed
    } else if (const auto* r = std::get_if<Radial>(&m.geometry)) {
      draw_radial(c, m, *r, c.dimension_owner(m.dim->id));
      c.occupy_new_items();
    } else if (const auto* a = std::get_if<Angular>(&m.geometry)) {
      // Marks where this dimension's items begin, so that the check looks at its own texts only.
      const std::size_t first = b.items.size();
      draw_angular(c, m, *a);
      // Its label stands where the rule puts it: said when that is taken.
      if (!m.dim->position) warn_if_covered(c, first, "dimension", m.dim->id);
      c.occupy_new_items();
    } else {
      const auto& o = std::get<Ordinate>(m.geometry);
      const ViewPlacement& p = c.placement(m.drawn_at);
      const DimensionAxis axis = m.dim->axis.value_or(DimensionAxis::X);
      // Present for certain: measure() accepts an ordinate only with exactly two refs.
      const std::string& origin_ref = m.dim->refs.front();
      auto it = std::find_if(groups.begin(), groups.end(), [&](const OrdinateGroup& g) {
        // Origins are compared as ref text, not as points, so two refs naming the same place give
        // two chains.
        return g.view == m.dim->view && g.origin_ref == origin_ref && g.axis == axis;
      });
      if (it == groups.end()) {
        // The first member fixes the chain's origin point; later members add only their own
        // points. The iterator is taken anew because push_back may have moved the groups.
        groups.push_back({m.dim->view, origin_ref, axis, m.drawn_at, to_sheet(p, o.origin), std::nullopt, {}});
        it = std::prev(groups.end());
      }
      // The first member in document order with a position sets the baseline, and later positions
      // are ignored. Only the coordinate across the axis is used.
      if (!it->baseline && m.dim->position) {
        const Point2 q = to_sheet(p, *m.dim->position);
        it->baseline = axis == DimensionAxis::X ? q.y : q.x;
      }
      it->members.push_back({m.dim->id, to_sheet(p, o.point), sheet::dimension_label_text(m.label)});
    }
    // Ordinates are reported here as well, although their chain is drawn after the loop.
    c.layout.dimensions.push_back(
        {.id = m.dim->id, .value = m.value, .text = sheet::dimension_label_text(m.label), .error = std::nullopt});
  }
  for (const auto& g : groups) {
    b.view = g.view;
    const std::size_t first = b.items.size();
    draw_ordinate_group(c, g);
    for (std::size_t i = first; i < b.items.size(); ++i) {
      // The chain's labels are spread by its own rule: said when one lands
      // on something drawn before.
      const auto& item = b.items[i];
      const auto* t = std::get_if<sheet::SheetText>(&item.shape);
      // Lines and the origin's "0" are skipped, as a warning needs a text and the dimension it
      // belongs to.
      if (t == nullptr || !item.dim) continue;
      if (!c.occupied.box_free(text_box(*t), c.dimension_owner(*item.dim))) {
        c.warn_overlap("dimension", *item.dim, t->text);
      }
    }
    // Only after the check, so that a chain is compared with earlier items and the next chain then
    // sees this one.
    c.occupy_new_items();
  }
  // Clears the tags so that items pushed later are not credited to the last view or dimension.
  b.view.reset();
  b.dim.reset();
}

}  // namespace lv::drawing::layout
