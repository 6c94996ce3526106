#include "core/part/sketch/profile_build.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;
constexpr double kRadiusSlack = 1e-12;
constexpr double kSidesSlack = 1e-9;
constexpr double kMinSlotLength = 1e-9;
constexpr double kCloseSlack = 1e-9;
constexpr double kMinSides = 3.0;
constexpr double kMaxSides = 1000.0;

using Built = std::expected<ProfileLoop, std::string>;
template <class T>
using Step = std::expected<T, std::string>;

std::string num(double x) { return core::format_display(x); }

Step<double> eval(const ParameterScope& scope, const Expr& e, std::string_view name) {
  auto r = expr_to_number(scope, e);
  if (!r) return std::unexpected(fmt::format("{}: {}", name, r.error()));
  return *r;
}

Step<Vec2> eval_point(const ParameterScope& scope, const ExprPoint2& p, std::string_view name) {
  auto r = eval_point2(p.u, p.v, scope, name);
  if (!r) return std::unexpected(r.error());
  return Vec2{r->first, r->second};
}

Step<double> positive(double value, std::string_view name) {
  if (!(value > 0.0)) return std::unexpected(fmt::format("{} must be > 0 (got {})", name, num(value)));
  return value;
}

Step<double> eval_positive(const ParameterScope& scope, const Expr& e, std::string_view name) {
  const auto v = eval(scope, e, name);
  if (!v) return v;
  return positive(*v, name);
}

// Appends a line unless it would have no length (a rounded rectangle whose
// radius takes up a whole side).
void line_to(PathLoop& path, Vec2 to) {
  const Vec2 from = path.segments.empty() ? path.start : segment_end(path.segments.back());
  if (from == to) return;
  path.segments.push_back(LineTo{to});
}

Vec2 polar(Vec2 c, double r, double a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

PathLoop full_circle(Vec2 c, double r) {
  return PathLoop{{c.x + r, c.y}, {ArcThrough{{c.x, c.y + r}, {c.x - r, c.y}}, ArcThrough{{c.x, c.y - r}, {c.x + r, c.y}}}};
}

Built build_rect(const RectProfile& p, const ParameterScope& scope) {
  const auto w = eval_positive(scope, p.width, "width");
  if (!w) return std::unexpected(w.error());
  const auto h = eval_positive(scope, p.height, "height");
  if (!h) return std::unexpected(h.error());
  if (p.center && p.corner) return std::unexpected("give either center or corner, not both");
  Vec2 lo{-*w / 2.0, -*h / 2.0};
  if (p.corner) {
    const auto c = eval_point(scope, *p.corner, "corner");
    if (!c) return std::unexpected(c.error());
    lo = *c;
  } else if (p.center) {
    const auto c = eval_point(scope, *p.center, "center");
    if (!c) return std::unexpected(c.error());
    lo = Vec2{c->x - *w / 2.0, c->y - *h / 2.0};
  }
  const Vec2 hi{lo.x + *w, lo.y + *h};
  double r = 0.0;
  if (p.corner_radius) {
    const auto cr = eval(scope, *p.corner_radius, "cornerRadius");
    if (!cr) return std::unexpected(cr.error());
    const double half = std::min(*w, *h) / 2.0;
    if (!(*cr >= 0.0 && *cr <= half + kRadiusSlack))
      return std::unexpected(fmt::format("cornerRadius must be between 0 and {} (got {})", num(half), num(*cr)));
    r = std::min(*cr, half);
  }
  if (r == 0.0) {
    return PathLoop{lo, {LineTo{{hi.x, lo.y}}, LineTo{hi}, LineTo{{lo.x, hi.y}}, LineTo{lo}}};
  }
  // Counter-clockwise from the bottom side; each corner arc passes through
  // the point of its circle nearest the corner.
  const double k = r * (1.0 - std::numbers::sqrt2 / 2.0);
  PathLoop path{{lo.x + r, lo.y}, {}};
  line_to(path, {hi.x - r, lo.y});
  path.segments.push_back(ArcThrough{{hi.x - k, lo.y + k}, {hi.x, lo.y + r}});
  line_to(path, {hi.x, hi.y - r});
  path.segments.push_back(ArcThrough{{hi.x - k, hi.y - k}, {hi.x - r, hi.y}});
  line_to(path, {lo.x + r, hi.y});
  path.segments.push_back(ArcThrough{{lo.x + k, hi.y - k}, {lo.x, hi.y - r}});
  line_to(path, {lo.x, lo.y + r});
  path.segments.push_back(ArcThrough{{lo.x + k, lo.y + k}, {lo.x + r, lo.y}});
  return path;
}

Built build_circle(const CircleProfile& p, const ParameterScope& scope) {
  const auto c = eval_point(scope, p.center, "center");
  if (!c) return std::unexpected(c.error());
  if (!p.radius && !p.diameter) return std::unexpected("circle needs a radius or diameter");
  if (p.radius && p.diameter) return std::unexpected("give either radius or diameter, not both");
  double r = 0.0;
  if (p.radius) {
    const auto v = eval(scope, *p.radius, "radius");
    if (!v) return std::unexpected(v.error());
    r = *v;
  } else {
    const auto v = eval(scope, *p.diameter, "diameter");
    if (!v) return std::unexpected(v.error());
    r = *v / 2.0;
  }
  if (const auto ok = positive(r, "radius"); !ok) return std::unexpected(ok.error());
  return full_circle(*c, r);
}

Built build_polygon(const PolygonProfile& p, const ParameterScope& scope) {
  const auto c = eval_point(scope, p.center, "center");
  if (!c) return std::unexpected(c.error());
  const auto sides = eval(scope, p.sides, "sides");
  if (!sides) return std::unexpected(sides.error());
  const double n = std::round(*sides);  // halves away from zero
  if (!(n >= kMinSides && n <= kMaxSides && std::fabs(*sides - n) <= kSidesSlack))
    return std::unexpected(fmt::format("sides must be a whole number from 3 to 1000 (got {})", num(*sides)));
  const auto r = eval_positive(scope, p.radius, "radius");
  if (!r) return std::unexpected(r.error());
  double rotation = 0.0;
  if (p.rotation) {
    const auto v = eval(scope, *p.rotation, "rotation");
    if (!v) return std::unexpected(v.error());
    rotation = *v;
  }
  const int count = static_cast<int>(n);
  PathLoop path{polar(*c, *r, rotation * kDegToRad), {}};
  for (int k = 1; k < count; ++k)
    path.segments.push_back(LineTo{polar(*c, *r, (rotation + 360.0 * k / n) * kDegToRad)});
  // The last vertex is the first one again, exactly.
  path.segments.push_back(LineTo{path.start});
  return path;
}

Built build_slot(const SlotProfile& p, const ParameterScope& scope) {
  const auto c = eval_point(scope, p.center, "center");
  if (!c) return std::unexpected(c.error());
  const auto len = eval(scope, p.length, "length");
  if (!len) return std::unexpected(len.error());
  if (!(*len >= 0.0)) return std::unexpected(fmt::format("length must be >= 0 (got {})", num(*len)));
  const auto w = eval_positive(scope, p.width, "width");
  if (!w) return std::unexpected(w.error());
  const double r = *w / 2.0;
  if (*len < kMinSlotLength) return full_circle(*c, r);
  double angle = 0.0;
  if (p.angle) {
    const auto v = eval(scope, *p.angle, "angle");
    if (!v) return std::unexpected(v.error());
    angle = *v * kDegToRad;
  }
  const Vec2 u{std::cos(angle), std::sin(angle)};
  const Vec2 nrm{-u.y, u.x};
  const Vec2 e1 = *c - (*len / 2.0) * u, e2 = *c + (*len / 2.0) * u;
  return PathLoop{e1 - r * nrm,
                  {LineTo{e2 - r * nrm}, ArcThrough{e2 + r * u, e2 + r * nrm}, LineTo{e1 + r * nrm},
                   ArcThrough{e1 - r * u, e1 - r * nrm}}};
}

Built build_path(const PathProfile& p, const ParameterScope& scope) {
  const auto start = eval_point(scope, p.start, "start");
  if (!start) return std::unexpected(start.error());
  if (p.segments.empty()) return std::unexpected("path has no segments");
  PathLoop path{*start, {}};
  for (std::size_t i = 0; i < p.segments.size(); ++i) {
    if (const auto* line = std::get_if<ProfileLine>(&p.segments[i])) {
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
  const double slack = kCloseSlack * std::max({1.0, std::fabs(start->x), std::fabs(start->y)});
  if (dist(segment_end(path.segments.back()), *start) > slack) path.segments.push_back(LineTo{*start});
  return path;
}

}  // namespace

std::expected<ProfileLoop, std::string> build_profile_sketch(const Profile& profile, std::size_t index,
                                                             const ParameterScope& scope) {
  struct Visitor {
    const ParameterScope& scope;
    Built operator()(const RectProfile& p) const { return build_rect(p, scope); }
    Built operator()(const CircleProfile& p) const { return build_circle(p, scope); }
    Built operator()(const PolygonProfile& p) const { return build_polygon(p, scope); }
    Built operator()(const SlotProfile& p) const { return build_slot(p, scope); }
    Built operator()(const PathProfile& p) const { return build_path(p, scope); }
  };
  auto built = std::visit(Visitor{scope}, profile);
  if (!built) return std::unexpected(fmt::format("profile {}: {}", index, built.error()));
  return built;
}

std::expected<std::vector<ProfileLoop>, std::string> collect_sketch_profiles(const std::vector<Profile>& profiles,
                                                                              const ParameterScope& scope) {
  std::vector<ProfileLoop> loops;
  loops.reserve(profiles.size());
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    auto loop = build_profile_sketch(profiles[i], i, scope);
    if (!loop) return std::unexpected(loop.error());
    loops.push_back(std::move(*loop));
  }
  return loops;
}

}  // namespace lv::part
