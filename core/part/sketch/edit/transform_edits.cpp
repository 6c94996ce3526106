/*
 * Turns each edit request into affine plane transforms and passes them, with the entity ids and a
 * copy flag, to transform_entities. Unusable factors, directions and counts come back as error
 * strings before that call, so the sketch is not yet touched. The patterns always copy, and their
 * transform lists leave out the identity because the source itself is the first instance. Mirror
 * takes a different path: it calls copy_entities, then uses the returned pairs of source and copy
 * ids to add the constraints that keep both sides symmetric.
 */
#include "core/part/sketch/edit/transform_edits.hpp"

#include <fmt/format.h>

#include <cmath>

#include "kernel/core/math_constants.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part {

namespace {

using lv::core::kRadiansPerDegree;
constexpr double kEditZeroLength = 1e-300;
constexpr std::uint32_t kMaxPatternCount = 1000;
constexpr std::uint64_t kMaxPatternInstances = 2000;
// A total angle this close to a full turn spreads the instances evenly.
constexpr double kRepeatTurnSlack = 1e-9;

// The isfinite test also turns away NaN and infinity, so callers can divide by an accepted length
// to get a unit vector.
bool usable_length(double len) { return std::isfinite(len) && len > kEditZeroLength; }

// The limit is spelled out in the text, so a change to kMaxPatternCount must be repeated here.
std::string count_message() { return "count must be 1 to 1000"; }

// The symmetric pairs of a mirrored entity: (source point, copy point).
std::vector<std::pair<std::string, std::string>> mirror_point_pairs(const SketchEntity& source,
                                                                    std::string_view src, std::string_view cpy) {
  std::vector<std::pair<std::string, std::string>> out;
  const auto same = [&](std::string_view point) { out.emplace_back(point_ref(src, point), point_ref(cpy, point)); };
  const auto crossed = [&](std::string_view a, std::string_view b) {
    out.emplace_back(point_ref(src, a), point_ref(cpy, b));
  };
  // The case numbers are positions in the SketchEntity variant; reordering its alternatives would
  // pair the wrong points without a compile error.
  switch (source.index()) {
    // A point entity is referred to by its bare id, with no point name after it.
    case 0: out.emplace_back(std::string(src), std::string(cpy)); break;                  // point
    case 1: case 7: same("start"); same("end"); break;                                     // line, slot
    case 10: same("start"); same("end"); same("control"); break;                           // conic
    // Arcs run counter-clockwise and a reflection reverses that sense, so the image of the
    // source's start is the copy's end. An arc about the origin from (1, 0) to (0, 1), mirrored in
    // the y axis, gives a copy running from (0, 1) to (-1, 0).
    case 2: case 8: crossed("start", "end"); crossed("end", "start"); same("center"); break;  // arc, arc slot
    case 6: crossed("start", "end"); crossed("end", "start"); break;                       // elliptical arc
    case 3: same("center"); break;                                                         // circle
    case 5: same("center"); same("major"); break;                                          // ellipse
    case 4: {                                                                              // spline
      const auto& s = std::get<SplineEntity>(source);
      for (std::size_t i = 0; i < s.points.size(); ++i) same(fmt::format("p{}", i));
      break;
    }
    default: same("at"); break;  // text
  }
  return out;
}

// Circles, slots and arc slots have a radius or width that their point pairs do not fix, so
// mirror_edit adds an Equal constraint for them.
bool mirrored_with_equal(std::size_t kind) { return kind == 3 || kind == 7 || kind == 8; }

}  // namespace

PlaneTransform rotation_about(Vec2 center, double degrees) {
  const double th = degrees * kRadiansPerDegree;
  const double co = std::cos(th), si = std::sin(th);
  const double cx = center.x, cy = center.y;
  // The order is a, b, c, d, e, f, with x' = a*x + b*y + e and y' = c*x + d*y + f. The last two
  // terms keep the centre in place: 90 degrees about (1, 0) gives e = 1 and f = -1, which takes
  // (2, 0) to (1, 1).
  return {co, -si, si, co, cx - (cx * co - cy * si), cy - (cx * si + cy * co)};
}

std::expected<void, std::string> move_edit(SketchEditContext& ctx, const SketchEdit::Move& edit) {
  return transform_entities(ctx, edit.entities, {PlaneTransform{1, 0, 0, 1, edit.by.x, edit.by.y}}, edit.copy,
                            MotionKind::Translation);
}

std::expected<void, std::string> rotate_edit(SketchEditContext& ctx, const SketchEdit::Rotate& edit) {
  return transform_entities(ctx, edit.entities, {rotation_about(edit.center, edit.angle)}, edit.copy,
                            MotionKind::Rotation);
}

std::expected<void, std::string> scale_edit(SketchEditContext& ctx, const SketchEdit::Scale& edit) {
  const double k = edit.factor;
  // Written as a negated condition so that NaN is refused too; zero would collapse the entities
  // and a negative factor would turn them half round.
  if (!(std::isfinite(k) && k > 0.0))
    return std::unexpected(fmt::format("scale factor must be > 0 (got {})", core::format_display(k)));
  const double cx = edit.center.x, cy = edit.center.y;
  // The offset c - k*c holds the centre still: with k = 2 and a centre at x = 10 it is -10, so x =
  // 12 goes to 14.
  return transform_entities(ctx, edit.entities, {PlaneTransform{k, 0, 0, k, cx - k * cx, cy - k * cy}}, edit.copy,
                            MotionKind::Scaling);
}

std::expected<void, std::string> linear_pattern_edit(SketchEditContext& ctx, const SketchEdit::LinearPattern& edit) {
  const double len = norm(edit.direction);
  if (!usable_length(len)) return std::unexpected("pattern direction must be non-zero");
  const Vec2 u = edit.direction / len;
  if (edit.count < 1 || edit.count > kMaxPatternCount) return std::unexpected(count_message());

  // These defaults describe a single row, so the loops below need no separate one-directional
  // case.
  std::uint32_t m = 1;
  Vec2 v{0.0, 0.0};
  double s2 = 0.0;
  // A missing count2, or one of 0 or 1, leaves a single row, and direction2 is then not even
  // checked. Otherwise direction2 defaults to the first direction turned 90 degrees
  // counter-clockwise, and spacing2 to the first spacing.
  if (edit.count2 && *edit.count2 > 1) {
    const Vec2 raw = edit.direction2.value_or(Vec2{-u.y, u.x});
    const double len2 = norm(raw);
    if (!usable_length(len2)) return std::unexpected("direction2 must be non-zero");
    v = raw / len2;
    m = *edit.count2;
    s2 = edit.spacing2.value_or(edit.spacing);
  }
  // count2 has no limit of its own, so the product is formed in 64 bits, where two 32-bit counts
  // cannot overflow. 1000 by 2 passes and 1000 by 3 is refused.
  if (static_cast<std::uint64_t>(edit.count) * m > kMaxPatternInstances)
    return std::unexpected("a sketch pattern is limited to 2000 instances");

  std::vector<PlaneTransform> transforms;
  // Both counts are at least 1 here, so the subtraction cannot wrap below zero.
  transforms.reserve(static_cast<std::size_t>(edit.count) * m - 1);
  for (std::uint32_t i = 0; i < m; ++i) {
    for (std::uint32_t j = 0; j < edit.count; ++j) {
      // This skips the source's own place; 3 by 2 instances therefore yield 5 transforms, the
      // first row before the second.
      if (i == 0 && j == 0) continue;
      const double dj = j, di = i;
      transforms.push_back({1, 0, 0, 1, u.x * dj * edit.spacing + v.x * di * s2, u.y * dj * edit.spacing + v.y * di * s2});
    }
  }
  return transform_entities(ctx, edit.entities, transforms, true, MotionKind::Translation);
}

std::expected<void, std::string> circular_pattern_edit(SketchEditContext& ctx,
                                                       const SketchEdit::CircularPattern& edit) {
  if (edit.count < 1 || edit.count > kMaxPatternCount) return std::unexpected(count_message());
  const double total = edit.angle.value_or(360.0);
  std::vector<PlaneTransform> transforms;
  // A count of 1 leaves the list empty and keeps n - 1 from being a zero divisor.
  if (edit.count > 1) {
    // A full turn spreads the instances evenly, none on the source;
    // otherwise the last one lands on the total angle.
    const double n = edit.count;
    // Four instances over 360 degrees step by 90 and stop at 270, while four over 90 degrees step
    // by 30 and end at 90. The outer fabs makes -360 a full turn as well, run clockwise.
    const double step = std::fabs(std::fabs(total) - 360.0) <= kRepeatTurnSlack ? total / n : total / (n - 1.0);
    transforms.reserve(edit.count - 1);
    for (std::uint32_t k = 1; k < edit.count; ++k) transforms.push_back(rotation_about(edit.center, k * step));
  }
  return transform_entities(ctx, edit.entities, transforms, true, MotionKind::Rotation);
}

std::expected<void, std::string> mirror_edit(SketchEditContext& ctx, const SketchEdit::Mirror& edit) {
  Vec2 p0{0, 0}, p1;
  if (edit.axis == "x_axis") {
    p1 = {1, 0};
  } else if (edit.axis == "y_axis") {
    p1 = {0, 1};
  } else {
    const auto i = find_entity(ctx, edit.axis);
    if (!i) return std::unexpected(i.error());
    const auto* line = std::get_if<LineEntity>(&ctx.entities[*i]);
    if (line == nullptr)
      return std::unexpected(fmt::format("the mirror axis must be a line ('{}' is a {})", edit.axis,
                                         entity_kind_word(ctx.entities[*i])));
    p0 = line->start;
    p1 = line->end;
  }
  const double len = norm(p1 - p0);
  if (!usable_length(len)) return std::unexpected("the mirror axis has zero length");
  const Vec2 u = (p1 - p0) / len;
  PlaneTransform t;
  t.a = 2.0 * u.x * u.x - 1.0;
  t.b = 2.0 * u.x * u.y;
  t.c = 2.0 * u.x * u.y;
  t.d = 2.0 * u.y * u.y - 1.0;
  // The offset keeps p0, and with it the whole axis, fixed. For the vertical line x = 5, a = -1
  // and e = 10, so x = 2 goes to 8.
  t.e = p0.x - (t.a * p0.x + t.b * p0.y);
  // Here b stands in the place of c; the two are equal in a reflection.
  t.f = p0.y - (t.d * p0.y + t.b * p0.x);
  // This runs before copy_entities, so a refused request adds no copies.
  for (const auto& id : edit.entities)
    if (id == edit.axis) return std::unexpected("the mirror axis cannot be mirrored");

  const auto pairs = copy_entities(ctx, edit.entities, t, MotionKind::Reflection);
  if (!pairs) return std::unexpected(pairs.error());
  for (const auto& [src, cpy] : *pairs) {
    const auto si = find_entity(ctx, src);
    if (!si) return std::unexpected(si.error());
    if (const auto ci = find_entity(ctx, cpy); !ci) return std::unexpected(ci.error());
    const std::size_t kind = ctx.entities[*si].index();
    for (auto& [a, b] : mirror_point_pairs(ctx.entities[*si], src, cpy))
      add_constraint(ctx, ConstraintKind::Symmetric, {std::move(a), std::move(b), edit.axis});
    if (mirrored_with_equal(kind)) add_constraint(ctx, ConstraintKind::Equal, {src, cpy});
  }
  return {};
}

}  // namespace lv::part
