/*
 * Converts stored sketch entities into the curves that other geometry code works on. entity_curve
 * gives the single curve of an entity, slot_outline gives the four-part boundary of either slot
 * kind, and closed_entity_loops draws on both, and on the text outlines, to list the closed loops
 * an entity forms by itself. An empty result means that the entity has no such curve or loop,
 * while an error string means that its numbers are unusable. Angles are in radians and sweeps are
 * counter-clockwise unless negative.
 */
#include "core/part/sketch/entity_curve.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>

#include "core/part/sketch/spline.hpp"
#include "core/part/sketch/text.hpp"
#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

using lv::core::kTwoPi;
constexpr double kZeroSweep = 1e-12;
// Within this of a full turn an arc slot becomes a whole ring.
constexpr double kFullRingSlack = 1e-9;

// NaN fails this test too, so one check covers every unusable size.
bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

double angle_of(Vec2 d) { return std::atan2(d.y, d.x); }

EllipseCurve ellipse_from_axes(Vec2 c, const EllipseAxes& ax) {
  EllipseCurve e;
  e.center = c;
  e.major = ax.major_radius * ax.major_dir;
  // The minor axis is the major direction turned 90 degrees counter-clockwise, so growing angles
  // run counter-clockwise.
  e.minor = ax.minor_radius * Vec2{-ax.major_dir.y, ax.major_dir.x};
  e.start_angle = 0.0;
  e.sweep = kTwoPi;
  return e;
}

// Gives the ellipse's parameter angle, not the polar angle: the offset is resolved along each axis
// and divided by that axis's radius. With radii 4 and 2 along x and y, the point (2.83, 1.41)
// gives 45 degrees, although it is seen at about 27. Both radii must be non-zero, which
// ellipse_axes ensures.
double eccentric_angle(Vec2 c, const EllipseAxes& ax, Vec2 p) {
  const Vec2 d = p - c;
  const Vec2 u = ax.major_dir;
  return std::atan2((u.x * d.y - u.y * d.x) / ax.minor_radius, (u.x * d.x + u.y * d.y) / ax.major_radius);
}

}  // namespace

// The result is above zero and at most a full turn. From 170 to -170 degrees the difference is
// -340, which becomes 20. Equal angles give a full turn rather than nothing, so an arc whose start
// and end coincide is a whole circle.
double ccw_sweep(double a0, double a1) {
  double sweep = std::fmod(a1 - a0, kTwoPi);
  if (sweep < 0.0) sweep += kTwoPi;
  if (!(sweep > kZeroSweep)) sweep = kTwoPi;
  return sweep;
}

std::expected<EllipseAxes, std::string> ellipse_axes(Vec2 c, Vec2 m, double b) {
  // m is the end point of the major semi-axis, so the radius is its distance from the centre;
  // checking it first makes the division below possible.
  const double a = dist(c, m);
  if (!positive_finite(a)) return std::unexpected("ellipse major radius must be > 0");
  if (!positive_finite(b))
    return std::unexpected(fmt::format("ellipse minor radius must be > 0 (got {})", core::format_display(b)));
  return EllipseAxes{(m - c) / a, a, b};
}

// There are three outcomes: a curve, nullopt for kinds with no single curve (points, slots and
// text), or an error.
std::expected<std::optional<SketchCurve>, std::string> entity_curve(const SketchEntity& entity) {
  using Result = std::expected<std::optional<SketchCurve>, std::string>;
  struct Visitor {
    Result operator()(const PointEntity&) const { return std::nullopt; }
    Result operator()(const SlotEntity&) const { return std::nullopt; }
    Result operator()(const ArcSlotEntity&) const { return std::nullopt; }
    Result operator()(const TextEntity&) const { return std::nullopt; }
    Result operator()(const LineEntity& e) const { return SketchCurve{LineCurve{e.start, e.end}}; }
    Result operator()(const ArcEntity& e) const {
      const double a0 = angle_of(e.start - e.center);
      const double a1 = angle_of(e.end - e.center);
      // The radius comes from the start alone; the end supplies only a direction and need not lie
      // on the circle.
      return SketchCurve{ArcCurve{dist(e.center, e.start), a0, ccw_sweep(a0, a1), e.center}};
    }
    Result operator()(const CircleEntity& e) const {
      return SketchCurve{ArcCurve{e.radius, 0.0, kTwoPi, e.center}};
    }
    Result operator()(const SplineEntity& e) const {
      auto chain = spline_entity_curve(e);
      if (!chain) return std::unexpected(chain.error());
      return SketchCurve{std::move(*chain)};
    }
    Result operator()(const EllipseEntity& e) const {
      const auto ax = ellipse_axes(e.center, e.major, e.minor_radius);
      if (!ax) return std::unexpected(ax.error());
      return SketchCurve{ellipse_from_axes(e.center, *ax)};
    }
    Result operator()(const EllipticalArcEntity& e) const {
      const auto ax = ellipse_axes(e.center, e.major, e.minor_radius);
      if (!ax) return std::unexpected(ax.error());
      EllipseCurve curve = ellipse_from_axes(e.center, *ax);
      const double a0 = eccentric_angle(e.center, *ax, e.start);
      const double a1 = eccentric_angle(e.center, *ax, e.end);
      curve.start_angle = a0;
      curve.sweep = ccw_sweep(a0, a1);
      return SketchCurve{curve};
    }
    Result operator()(const ConicEntity& e) const {
      if (!(e.rho > 0.0 && e.rho < 1.0))
        return std::unexpected(
            fmt::format("conic rho must be between 0 and 1 (got {})", core::format_display(e.rho)));
      // The middle control point's weight in a rational quadratic: rho 0.5 gives 1, a parabola,
      // and rho 0.75 gives 3, a hyperbola. The check above keeps the divisor from reaching zero.
      const double w = e.rho / (1.0 - e.rho);
      return SketchCurve{BezierChain{{{homog(e.start), homog(e.control, w), homog(e.end)}}}};
    }
  };
  return std::visit(Visitor{}, entity);
}

std::expected<CurveLoop, std::string> slot_outline(const SketchEntity& entity) {
  if (const auto* s = std::get_if<SlotEntity>(&entity)) {
    if (!positive_finite(s->width)) return std::unexpected(fmt::format("slot '{}': width must be > 0", s->id));
    const double r = s->width / 2.0;
    const double len = dist(s->start, s->end);
    // With the two centres together there is no direction to divide out, so the slot becomes one
    // full circle.
    if (len <= (1.0 + r) * 1e-12) return CurveLoop{ArcCurve{r, 0.0, kTwoPi, s->start}};
    const Vec2 u = (s->end - s->start) / len;
    const double th = angle_of(u);
    const Vec2 n = r * Vec2{u.y, -u.x};
    const double half_pi = std::numbers::pi / 2.0;
    // The four parts join end to end, counter-clockwise. From (0, 0) to (10, 0) with width 4, n is
    // (0, -2): the lower side runs to (10, -2), a half circle rises to (10, 2), the upper side
    // returns to (0, 2) and the last half circle closes at (0, -2).
    return CurveLoop{LineCurve{s->start + n, s->end + n},
                     ArcCurve{r, th - half_pi, std::numbers::pi, s->end},
                     LineCurve{s->end - n, s->start - n},
                     ArcCurve{r, th + half_pi, std::numbers::pi, s->start}};
  }
  if (const auto* s = std::get_if<ArcSlotEntity>(&entity)) {
    if (!positive_finite(s->width)) return std::unexpected(fmt::format("arc slot '{}': width must be > 0", s->id));
    const double r = s->width / 2.0;
    const double big_r = dist(s->center, s->start);
    // The inner side has radius big_r - r, which this keeps above zero.
    if (!(r < big_r))
      return std::unexpected(fmt::format("arc slot '{}': the centre-line radius ({}) must be larger than half the width ({})",
                                         s->id, core::format_display(big_r), core::format_display(r)));
    const double a0 = angle_of(s->start - s->center);
    const double a1 = angle_of(s->end - s->center);
    // ccw_sweep is not used here because it would turn coinciding ends into a full turn, where an
    // arc slot must report an error.
    double sweep = std::fmod(a1 - a0, kTwoPi);
    if (sweep < 0.0) sweep += kTwoPi;
    if (!(sweep > kZeroSweep)) return std::unexpected(fmt::format("arc slot '{}': start and end coincide", s->id));
    if (sweep > kTwoPi - kFullRingSlack) sweep = kTwoPi;
    const double ae = a0 + sweep;
    // The cap centre is placed on the centre-line radius, since the stored end may lie nearer or
    // farther out.
    const Vec2 cap{s->center.x + big_r * std::cos(ae), s->center.y + big_r * std::sin(ae)};
    // Outer side, end cap, inner side backwards, start cap. About the origin from (10, 0) to (0,
    // 10) with width 4, the outline runs from (12, 0) to (0, 12), (0, 8), (8, 0) and back to (12,
    // 0).
    return CurveLoop{ArcCurve{big_r + r, a0, sweep, s->center}, ArcCurve{r, ae, std::numbers::pi, cap},
                     ArcCurve{big_r - r, ae, -sweep, s->center},
                     ArcCurve{r, a0 + std::numbers::pi, std::numbers::pi, s->start}};
  }
  return std::unexpected("not a slot");
}

std::expected<std::vector<CurveLoop>, std::string> closed_entity_loops(const SketchEntity& entity) {
  using Loops = std::vector<CurveLoop>;
  const auto single = [&]() -> std::expected<Loops, std::string> {
    auto curve = entity_curve(entity);
    if (!curve) return std::unexpected(curve.error());
    if (!*curve) return Loops{};
    return Loops{CurveLoop{std::move(**curve)}};
  };
  // The cases follow the variant order in SketchEntity and must change with it.
  switch (entity.index()) {
    case 3:  // circle
    case 5:  // ellipse
      return single();
    case 4:  // spline
      if (std::get<SplineEntity>(entity).closed) return single();
      return Loops{};
    case 7:  // slot
    case 8: {  // arc_slot
      auto outline = slot_outline(entity);
      if (!outline) return std::unexpected(outline.error());
      return Loops{std::move(*outline)};
    }
    case 9: {  // text
      const auto& text = std::get<TextEntity>(entity);
      auto outline = text_to_curves(text);
      if (!outline) return std::unexpected(fmt::format("text '{}': {}", text.id, outline.error()));
      Loops loops;
      loops.reserve(outline->curves.size());
      // Each text curve becomes a loop of its own, so the inner and outer contours of a letter are
      // separate entries.
      for (auto& c : outline->curves) loops.push_back(CurveLoop{std::move(c)});
      return loops;
    }
    // Arcs and elliptical arcs land here even when their ends coincide and their curve is a full
    // turn.
    default:
      return Loops{};
  }
}

}  // namespace lv::part
