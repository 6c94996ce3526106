/*
 * Turns a parametric profile description into a closed outline: expressions are evaluated to
 * numbers, the numbers are checked, and line and arc steps are laid out from them.
 * build_profile_outline picks the builder for the profile's kind, and collect_sketch_profiles runs
 * it over a list. The first failure ends the build and travels up as a message in the
 * std::expected. Nothing is kept between calls; the parameter scope is read through a const
 * reference handed down to the evaluators.
 */
#include "core/part/sketch/profile_build.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

constexpr double kDegToRad = 0.017453292519943295;
// Offset of a quarter arc's midpoint from its corner along each side: 1 - sqrt(0.5).
constexpr double kQuarterArcInset = 0.2928932188134524;
// Lets a radius that lies a rounding error above half the shorter side pass; build_rect then
// clamps it to that half.
constexpr double kRadiusSlack = 1e-12;
// Corner radii up to this are sharp corners; rounded-rectangle sides up to
// this length are left out.
constexpr double kSharpCorner = 1e-9;
// How far a side count may lie from a whole number: 5.9999999995 counts as 6, while 6.1 is
// refused.
constexpr double kSidesSlack = 1e-9;
constexpr double kMinSlotLength = 1e-9;
// Multiplied in build_path by the size of the start point's coordinates, so it is a relative
// slack, not a length.
constexpr double kCloseSlack = 1e-9;
constexpr double kMinSides = 3.0;
constexpr double kMaxSides = 1000.0;

using Built = std::expected<ProfileOutline, std::string>;
template <class T>
using Step = std::expected<T, std::string>;

std::string num(double x) { return core::format_display(x); }

// Puts the field name in front of the evaluator's message, so a failing width reads "width: ...".
Step<double> eval(const ParameterScope& scope, const Expr& e, std::string_view name) {
  auto r = expr_to_number(scope, e);
  if (!r) return std::unexpected(fmt::format("{}: {}", name, r.error()));
  return *r;
}

// An optional number: `fallback` when absent, evaluated only when present.
Step<double> optional_number(const ParameterScope& scope, const std::optional<Expr>& e, std::string_view name,
                             double fallback) {
  if (!e) return fallback;
  return eval(scope, *e, name);
}

// Adds no prefix of its own, unlike eval: the name goes to eval_point2 and the error comes back
// unchanged.
Step<Vec2> eval_point(const ParameterScope& scope, const ExprPoint2& p, std::string_view name) {
  auto r = eval_point2(p.u, p.v, scope, name);
  if (!r) return std::unexpected(r.error());
  return Vec2{r->first, r->second};
}

// The negated test refuses NaN as well; a plain value <= 0.0 would be false for NaN and let it
// through.
Step<double> positive_value(double value, std::string_view name) {
  if (!(value > 0.0)) return std::unexpected(fmt::format("{} must be > 0 (got {})", name, num(value)));
  return value;
}

Step<double> eval_positive(const ParameterScope& scope, const Expr& e, std::string_view name) {
  const auto v = eval(scope, e, name);
  if (!v) return v;
  return positive_value(*v, name);
}

// Appends a side of a rounded rectangle unless it would be no longer than
// kSharpCorner, as the shorter sides are when the radius takes up half of them.
void side_to(PathLoop& path, Vec2 to) {
  // Measured from where the path stands now, so sides and arcs must be appended in travel order.
  const Vec2 from = path.segments.empty() ? path.start : segment_end(path.segments.back());
  if (!(dist(from, to) > kSharpCorner)) return;
  path.segments.push_back(LineTo{to});
}

Vec2 polar(Vec2 c, double r, double degrees) {
  const double a = degrees * kDegToRad;
  return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}

// The order of the checks decides which message is seen when several fields are wrong: width,
// height, the center and corner conflict, the position, then the radius.
Built build_rect(const RectProfile& p, const ParameterScope& scope) {
  const auto w = eval_positive(scope, p.width, "width");
  if (!w) return std::unexpected(w.error());
  const auto h = eval_positive(scope, p.height, "height");
  if (!h) return std::unexpected(h.error());
  if (p.center && p.corner) return std::unexpected("give either center or corner, not both");
  // Used as it stands when neither center nor corner is given, which centres the rectangle on the
  // origin: 10 by 4 gives lo = (-5, -2).
  Vec2 lo{-*w / 2.0, -*h / 2.0};
  if (p.center) {
    const auto c = eval_point(scope, *p.center, "center");
    if (!c) return std::unexpected(c.error());
    lo = Vec2{c->x - *w / 2.0, c->y - *h / 2.0};
  } else if (p.corner) {
    const auto c = eval_point(scope, *p.corner, "corner");
    if (!c) return std::unexpected(c.error());
    lo = *c;
  }
  const auto cr = optional_number(scope, p.corner_radius, "cornerRadius", 0.0);
  if (!cr) return std::unexpected(cr.error());
  const double m = std::min(*w, *h) / 2.0;
  // Written as a range test so that a NaN radius is refused too.
  if (!(*cr >= 0.0 && *cr <= m + kRadiusSlack))
    return std::unexpected(fmt::format("cornerRadius must be between 0 and {} (got {})", num(m), num(*cr)));
  // Takes back the slack allowed above, so two arcs on the shorter side can meet but not overlap.
  const double r = std::min(*cr, m);
  const Vec2 hi{lo.x + *w, lo.y + *h};
  if (r <= kSharpCorner) return PathLoop{lo, {LineTo{{hi.x, lo.y}}, LineTo{hi}, LineTo{{lo.x, hi.y}}, LineTo{lo}}};
  // Counter-clockwise from the bottom side; each corner arc passes through
  // the point of its circle nearest the corner.
  const double e = r * kQuarterArcInset;
  // Example with lo = (0, 0), 10 by 4 and r = 1: e is about 0.293, the path starts at (1, 0), runs
  // to (9, 0), then arcs through (9.707, 0.293) to (10, 1). The last arc ends at the start point,
  // so no closing line is needed.
  PathLoop path{{lo.x + r, lo.y}, {}};
  side_to(path, {hi.x - r, lo.y});
  path.segments.push_back(ArcThrough{{hi.x - e, lo.y + e}, {hi.x, lo.y + r}});
  // With 10 by 4 and r = 2 this side would run from (10, 2) to (10, 2), so side_to drops it and
  // the two right-hand arcs follow each other directly.
  side_to(path, {hi.x, hi.y - r});
  path.segments.push_back(ArcThrough{{hi.x - e, hi.y - e}, {hi.x - r, hi.y}});
  side_to(path, {lo.x + r, hi.y});
  path.segments.push_back(ArcThrough{{lo.x + e, hi.y - e}, {lo.x, hi.y - r}});
  side_to(path, {lo.x, lo.y + r});
  path.segments.push_back(ArcThrough{{lo.x + e, lo.y + e}, {lo.x + r, lo.y}});
  return path;
}

Built build_circle(const CircleProfile& p, const ParameterScope& scope) {
  const auto c = eval_point(scope, p.center, "center");
  if (!c) return std::unexpected(c.error());
  if (!p.radius && !p.diameter) return std::unexpected("circle needs a radius or diameter");
  if (p.radius && p.diameter) return std::unexpected("give either radius or diameter, not both");
  double rho = 0.0;
  if (p.radius) {
    const auto v = eval(scope, *p.radius, "radius");
    if (!v) return std::unexpected(v.error());
    rho = *v;
  } else {
    const auto v = eval(scope, *p.diameter, "diameter");
    if (!v) return std::unexpected(v.error());
    // Halved before the sign test, so a diameter of -4 is reported as a radius of -2.
    rho = *v * 0.5;
  }
  // Named `radius` whichever field was given.
  if (const auto ok = positive_value(rho, "radius"); !ok) return std::unexpected(ok.error());
  return CircleLoop{*c, rho};
}

Built build_polygon(const PolygonProfile& p, const ParameterScope& scope) {
  const auto c = eval_point(scope, p.center, "center");
  if (!c) return std::unexpected(c.error());
  const auto sides = eval(scope, p.sides, "sides");
  if (!sides) return std::unexpected(sides.error());
  const double k = std::round(*sides);  // halves away from zero
  // Written as a range test so that a NaN count is refused too.
  if (!(k >= kMinSides && k <= kMaxSides && std::fabs(*sides - k) <= kSidesSlack))
    return std::unexpected(fmt::format("sides must be a whole number from 3 to 1000 (got {})", num(*sides)));
  const auto rho = eval_positive(scope, p.radius, "radius");
  if (!rho) return std::unexpected(rho.error());
  const auto phi = optional_number(scope, p.rotation, "rotation", 0.0);
  if (!phi) return std::unexpected(phi.error());
  // Converting a NaN or a value too large for int would be undefined behaviour, so this must stay
  // below the range test.
  const int n = static_cast<int>(k);  // 3 to 1000, checked above
  // The radius reaches to the corners, not to the sides, and vertex 0 lies at the rotation angle:
  // 4 sides with rotation 45 put corners at 45, 135, 225 and 315 degrees. Taking i modulo n makes
  // the closing vertex the same calculation as the first, so no rounding gap is left between them.
  const auto vertex = [&](int i) { return polar(*c, *rho, static_cast<double>(i % n) * 360.0 / k + *phi); };
  PathLoop path{vertex(0), {}};
  // The last step returns to vertex n mod n = 0, the start itself.
  for (int i = 1; i <= n; ++i) path.segments.push_back(LineTo{vertex(i)});
  return path;
}

Built build_slot(const SlotProfile& p, const ParameterScope& scope) {
  const auto c = eval_point(scope, p.center, "center");
  if (!c) return std::unexpected(c.error());
  const auto len = eval(scope, p.length, "length");
  if (!len) return std::unexpected(len.error());
  // Written as a range test so that a NaN length is refused too.
  if (!(*len >= 0.0)) return std::unexpected(fmt::format("length must be >= 0 (got {})", num(*len)));
  const auto w = eval_positive(scope, p.width, "width");
  if (!w) return std::unexpected(w.error());
  const double rho = *w / 2.0;
  // A slot without length is a plain circle; returning here also keeps the two lines of the path
  // below from having zero length. The angle has no effect on a circle and is not evaluated.
  if (*len < kMinSlotLength) return CircleLoop{*c, rho};
  const auto alpha = optional_number(scope, p.angle, "angle", 0.0);
  if (!alpha) return std::unexpected(alpha.error());
  // u points along the slot, and v is u turned a quarter turn counter-clockwise.
  const Vec2 u{std::cos(*alpha * kDegToRad), std::sin(*alpha * kDegToRad)};
  const Vec2 v{-u.y, u.x};
  const double half = *len / 2.0;
  // The arc centres lie half the length to either side of c, so length is the distance between
  // centres and the slot measures length + width overall.
  const Vec2 a = *c + half * u, b = *c - half * u;
  // Example with center (0, 0), length 6, width 4 and angle 0: start (-3, -2), line to (3, -2),
  // arc through (5, 0) to (3, 2), line to (-3, 2), arc through (-5, 0) back to the start.
  return PathLoop{b - rho * v,
                  {LineTo{a - rho * v}, ArcThrough{a + rho * u, a + rho * v}, LineTo{b + rho * v},
                   ArcThrough{b - rho * u, b - rho * v}}};
}

// Keeps the direction in which the segments are given; nothing here turns a clockwise path round.
Built build_path(const PathProfile& p, const ParameterScope& scope) {
  const auto start = eval_point(scope, p.start, "start");
  if (!start) return std::unexpected(start.error());
  if (p.segments.empty()) return std::unexpected("path has no segments");
  PathLoop path{*start, {}};
  for (std::size_t i = 0; i < p.segments.size(); ++i) {
    if (const auto* line = std::get_if<ProfileLine>(&p.segments[i])) {
      // The index goes into the name so that a message can point at the segment, as in
      // "segments[2].line".
      const auto to = eval_point(scope, line->to, fmt::format("segments[{}].line", i));
      if (!to) return std::unexpected(to.error());
      path.segments.push_back(LineTo{*to});
    } else {
      const auto& arc = std::get<ArcSegment>(p.segments[i]);
      const auto through = eval_point(scope, arc.through, fmt::format("segments[{}].arc.through", i));
      if (!through) return std::unexpected(through.error());
      const auto to = eval_point(scope, arc.to, fmt::format("segments[{}].arc.to", i));
      if (!to) return std::unexpected(to.error());
      path.segments.push_back(ArcThrough{*through, *to});
    }
  }
  // A start at (1000, 0) allows a gap of 1e-6, and one at (0.2, 0.1) allows 1e-9, as the factor is
  // at least 1.
  const double slack = kCloseSlack * std::max({std::fabs(start->x), std::fabs(start->y), 1.0});
  // A larger gap is closed with a line; a smaller one stays as it is, without moving the last end
  // point. back() is valid because an empty segment list was refused above.
  if (dist(segment_end(path.segments.back()), *start) > slack) path.segments.push_back(LineTo{*start});
  return path;
}

}  // namespace

std::expected<ProfileOutline, std::string> build_profile_outline(const Profile& profile, const ParameterScope& scope) {
  // std::visit needs an overload for each alternative, so a new kind of profile without a builder
  // does not compile.
  struct Visitor {
    const ParameterScope& scope;
    Built operator()(const RectProfile& p) const { return build_rect(p, scope); }
    Built operator()(const CircleProfile& p) const { return build_circle(p, scope); }
    Built operator()(const PolygonProfile& p) const { return build_polygon(p, scope); }
    Built operator()(const SlotProfile& p) const { return build_slot(p, scope); }
    Built operator()(const PathProfile& p) const { return build_path(p, scope); }
  };
  return std::visit(Visitor{scope}, profile);
}

std::expected<std::vector<ProfileOutline>, std::string> collect_sketch_profiles(const std::vector<Profile>& profiles,
                                                                                 const ParameterScope& scope) {
  std::vector<ProfileOutline> outlines;
  outlines.reserve(profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    auto outline = build_profile_outline(profiles[i], scope);
    // Outlines already built are dropped with the failure; a caller gets the full list or none of
    // it.
    if (!outline) return std::unexpected(fmt::format("profile {}: {}", i, outline.error()));
    outlines.push_back(std::move(*outline));
  }
  return outlines;
}

}  // namespace lv::part
