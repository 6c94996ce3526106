// Dimension equations: the value pass (evaluated and range-checked values,
// which also feed the length scale) and the equation pass (one residual
// equation per driving dimension).

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "core/part/sketch/solver/builders.hpp"
#include "core/part/sketch/solver/residuals.hpp"
#include "kernel/core/model_range.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part::solver {

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr std::size_t kTwoRefKindsCount = 2;

bool is_two_ref_kind(DimensionKind k) {
  return k == DimensionKind::Distance || k == DimensionKind::HorizontalDistance ||
         k == DimensionKind::VerticalDistance || k == DimensionKind::Angle;
}

// An ellipse counts as a line because its center and major point stand in for the two line points,
// so a Length on it measures the major radius.
bool is_line_like(const GeomRef& r) { return std::holds_alternative<GeomLine>(r) || std::holds_alternative<GeomEllipse>(r); }

// Call only after is_line_like has accepted the reference; for other geometry std::get throws.
std::pair<PointInputs, PointInputs> dimension_line_points(const GeomRef& r) {
  if (const auto* l = std::get_if<GeomLine>(&r)) return {l->a, l->b};
  const auto& e = std::get<GeomEllipse>(r);
  return {e.center, e.major};
}

using Step = std::expected<void, std::string>;

// Chooses the equation from the pair of geometry types. Mixed pairs are accepted in either order,
// and a pair that fits no branch gets the message at the end.
Step distance_equation(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs, double d) {
  const auto a = resolve_sketch_ref(sys, refs[0]);
  if (!a) return std::unexpected(a.error());
  const auto b = resolve_sketch_ref(sys, refs[1]);
  if (!b) return std::unexpected(b.error());
  const auto* pa = std::get_if<GeomPoint>(&*a);
  const auto* pb = std::get_if<GeomPoint>(&*b);
  const auto* la = std::get_if<GeomLine>(&*a);
  const auto* lb = std::get_if<GeomLine>(&*b);
  const auto* ca = std::get_if<GeomCircle>(&*a);
  const auto* cb = std::get_if<GeomCircle>(&*b);
  if (pa && pb) {
    // The index pairs are positions in the input list just before them: 0 and 1 are the first
    // point, 2 and 3 the second.
    push_equation(sys, owner, {pa->p.x, pa->p.y, pb->p.x, pb->p.y}, distance_residual({2, 3}, {0, 1}, d));
    return {};
  }
  if ((pa && lb) || (la && pb)) {
    const PointInputs& p = pa ? pa->p : pb->p;
    const GeomLine& l = la ? *la : *lb;
    push_point_line_distance_equation(sys, owner, p, l.a, l.b, d);
    return {};
  }
  if (la && lb) {
    // Only the first point of the second line is measured against the first line. Nothing here
    // makes the lines parallel; that has to come from other constraints.
    push_point_line_distance_equation(sys, owner, lb->a, la->a, la->b, d);
    return {};
  }
  if ((pa && cb) || (ca && pb)) {
    const PointInputs& p = pa ? pa->p : pb->p;
    const GeomCircle& c = ca ? *ca : *cb;
    const auto& v = sys.values;
    // Positive with the point outside the circle and negative inside. For radius 5, a point 7 from
    // the center gives 2 and a point 3 from it gives -2. Only the value is used, to fix the side
    // for the residual.
    const double gap =
        (dual_length(value_point(v, p) - value_point(v, c.center)) - value_radius(v, c.radius)).value;
    std::vector<EquationInput> inputs;
    const Pos2 pp = push_point_inputs(inputs, p);
    const Pos2 cc = push_point_inputs(inputs, c.center);
    const RadiusDesc r = push_radius_inputs(inputs, c.radius);
    push_equation(sys, owner, std::move(inputs), point_circle_residual(r, pp, cc, sign_of(gap), d));
    return {};
  }
  return std::unexpected("distance needs two points, a point and a line, two parallel lines, or a point and a circle");
}

// Uses a single coordinate of each point, so the equation leaves the other axis free.
Step axis_distance_equation(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs, double d,
                            bool horizontal) {
  const auto a = resolve_point_ref(sys, refs[0]);
  if (!a) return std::unexpected(a.error());
  const auto b = resolve_point_ref(sys, refs[1]);
  if (!b) return std::unexpected(b.error());
  const EquationInput ia = horizontal ? a->x : a->y;
  const EquationInput ib = horizontal ? b->x : b->y;
  // The dimension value carries no direction, so the present order of the points supplies it. With
  // a at 10 and b at 4 the sign is -1, which makes b - a = -6 count as 6. Equal coordinates give
  // +1.
  const double sign = input_value(sys.values, ib) < input_value(sys.values, ia) ? -1.0 : 1.0;
  push_equation(sys, owner, {ia, ib}, coordinate_residual(1, 0, sign, d));
  return {};
}

Step angle_equation(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs, double d) {
  const auto a = resolve_sketch_ref(sys, refs[0]);
  if (!a) return std::unexpected(a.error());
  if (!is_line_like(*a)) return std::unexpected(fmt::format("'{}' is not a line", refs[0]));
  const auto b = resolve_line_ref(sys, refs[1]);
  if (!b) return std::unexpected(b.error());
  const auto [a0, a1] = dimension_line_points(*a);
  const auto& v = sys.values;
  // The starting angle from the first line to the second, in (-pi, pi]. It serves only to choose
  // the target below.
  const Dual alpha0 =
      dual_line_angle(value_point(v, a1) - value_point(v, a0), value_point(v, b->second) - value_point(v, b->first));
  const double pi = std::numbers::pi;
  const double theta = d * kDegreesToRadians;
  // The dimension says neither which way to turn nor which way each line points, so four signed
  // angles satisfy it. For 30 degrees they are 30, -30, 150 and -150; a start of 140 picks 150,
  // the nearest.
  const double candidates[] = {theta, -theta, pi - theta, theta - pi};
  double target = candidates[0];
  double best = std::numeric_limits<double>::infinity();
  for (const double gamma : candidates) {
    const double delta = alpha0.value - gamma;
    // Removes whole turns before comparing, so a start of -170 degrees counts as 40 away from 150
    // and not 320.
    const double wrapped = std::fabs(delta - std::round(delta / (2.0 * pi)) * 2.0 * pi);
    // Strict, so a tie keeps the earlier candidate. A NaN start angle never passes, and the target
    // stays at theta.
    if (wrapped < best) {
      best = wrapped;
      target = gamma;
    }
  }
  // The eight inputs must keep this order, because the index pairs passed to the residual name
  // them by position.
  push_equation(sys, owner, {a0.x, a0.y, a1.x, a1.y, b->first.x, b->first.y, b->second.x, b->second.y},
                angle_residual({0, 1}, {2, 3}, {4, 5}, {6, 7}, target, pi, sys.scale));
  return {};
}

Step dimension_equation(EquationSystem& sys, std::size_t owner, const SketchDimension& dim, double d) {
  const std::size_t need = is_two_ref_kind(dim.type) ? kTwoRefKindsCount : 1;
  // Makes the later reads of refs[0] and refs[1] valid, so it has to come before them.
  if (dim.refs.size() != need) return std::unexpected(fmt::format("needs {} refs, got {}", need, dim.refs.size()));
  const std::string& ref = dim.refs[0];
  switch (dim.type) {
    case DimensionKind::Distance:
      return distance_equation(sys, owner, dim.refs, d);
    case DimensionKind::HorizontalDistance:
      return axis_distance_equation(sys, owner, dim.refs, d, true);
    case DimensionKind::VerticalDistance:
      return axis_distance_equation(sys, owner, dim.refs, d, false);
    case DimensionKind::Length: {
      const auto r = resolve_sketch_ref(sys, ref);
      if (!r) return std::unexpected(r.error());
      if (!is_line_like(*r)) return std::unexpected(fmt::format("'{}' is not a line", ref));
      const auto [a, b] = dimension_line_points(*r);
      push_equation(sys, owner, {a.x, a.y, b.x, b.y}, distance_residual({2, 3}, {0, 1}, d));
      return {};
    }
    case DimensionKind::Radius:
    case DimensionKind::Diameter: {
      const auto r = resolve_sketch_ref(sys, ref);
      if (!r) return std::unexpected(r.error());
      // Tested before the circle check so that an ellipse gets a message naming the dimensions
      // that do apply to it.
      if (std::holds_alternative<GeomEllipse>(*r))
        return std::unexpected("use major_radius / minor_radius for an ellipse");
      const auto* c = std::get_if<GeomCircle>(&*r);
      if (!c) return std::unexpected(fmt::format("'{}' is not a circle or arc", ref));
      std::vector<EquationInput> inputs;
      const RadiusDesc desc = push_radius_inputs(inputs, c->radius);
      // Lets one residual serve both kinds: the factor applies to the radius, so a diameter of 10
      // asks for a radius of 5.
      const double factor = dim.type == DimensionKind::Diameter ? 2.0 : 1.0;
      push_equation(sys, owner, std::move(inputs), radius_residual(desc, factor, d));
      return {};
    }
    case DimensionKind::Angle:
      return angle_equation(sys, owner, dim.refs, d);
    case DimensionKind::MajorRadius:
    case DimensionKind::MinorRadius: {
      const auto r = resolve_sketch_ref(sys, ref);
      if (!r) return std::unexpected(r.error());
      const auto* e = std::get_if<GeomEllipse>(&*r);
      if (!e) return std::unexpected(fmt::format("'{}' is not an ellipse or elliptical arc", ref));
      // The major radius is not stored and has to be expressed as the distance from center to
      // major point, while the minor radius is an input of its own and can be fixed directly.
      if (dim.type == DimensionKind::MajorRadius)
        push_equation(sys, owner, {e->center.x, e->center.y, e->major.x, e->major.y},
                      distance_residual({2, 3}, {0, 1}, d));
      else
        push_equation(sys, owner, {e->minor}, fixed_value_residual(0, d));
      return {};
    }
    case DimensionKind::Width: {
      // A slot's width is itself a solver unknown, so the equation has that one input.
      const auto w = find_slot_width(sys, ref);
      if (!w) return std::unexpected(fmt::format("'{}' is not a slot or arc slot", ref));
      push_equation(sys, owner, {EquationInput::of_unknown(*w)}, fixed_value_residual(0, d));
      return {};
    }
  }
  return {};
}

}  // namespace

// Stops at the first bad dimension. Reference dimensions are evaluated and checked too, although
// they get no equation later.
std::expected<DimensionValues, std::string> dimension_value_pass(const std::vector<SketchDimension>& dimensions,
                                                                 const ParameterScope& scope) {
  DimensionValues out;
  out.values.reserve(dimensions.size());
  for (std::size_t i = 0; i < dimensions.size(); ++i) {
    const SketchDimension& dim = dimensions[i];
    const auto v = expr_to_number(scope, dim.value);
    if (!v) return std::unexpected(fmt::format("dimension {}: {}", owner_name(dim.id, "dimensions", i), v.error()));
    // Zero is meaningful for these three, as coincident or aligned geometry; the other lengths
    // would collapse.
    const bool may_be_zero = dim.type == DimensionKind::Distance || dim.type == DimensionKind::HorizontalDistance ||
                             dim.type == DimensionKind::VerticalDistance;
    if (dim.type != DimensionKind::Angle) {
      // Written as a negated comparison so that NaN is refused along with negative values.
      if (may_be_zero && !(*v >= 0.0))
        return std::unexpected(fmt::format("dimension {}: value must be >= 0 (got {})",
                                           owner_name(dim.id, "dimensions", i), core::format_display(*v)));
      if (!may_be_zero && !(*v > 0.0))
        return std::unexpected(fmt::format("dimension {}: value must be > 0 (got {})",
                                           owner_name(dim.id, "dimensions", i), core::format_display(*v)));
      // A length beyond the modelling range is refused as the features
      // refuse it: solved, it gives geometry the kernel cannot build on
      // (a 1e9 mm side solves, then collapses the lines beside it).
      if (*v != 0.0) {
        if (auto range = core::length_range_error("value", *v))
          return std::unexpected(fmt::format("dimension {}: {}", owner_name(dim.id, "dimensions", i), *range));
      }
      // Kept inside the non-angle branch because degrees must not influence a length scale.
      out.largest_length = std::fmax(out.largest_length, std::fabs(*v));
    }
    // Runs for angles as well, so values[i] belongs to dimensions[i].
    out.values.push_back(*v);
  }
  return out;
}

std::expected<void, std::string> dimension_equation_pass(EquationSystem& sys,
                                                         const std::vector<SketchDimension>& dimensions,
                                                         const std::vector<double>& values) {
  for (std::size_t i = 0; i < dimensions.size(); ++i) {
    const SketchDimension& dim = dimensions[i];
    // Added before the reference test, so every dimension visited has an owner entry, including
    // those without an equation. The entry also supplies the label for the error below.
    sys.owners.push_back({owner_name(dim.id, "dimensions", i), false});
    if (dim.reference) continue;
    // values must come from the same dimension list; at() throws if it is shorter than a driving
    // dimension needs.
    if (auto ok = dimension_equation(sys, sys.owners.size() - 1, dim, values.at(i)); !ok)
      return std::unexpected(fmt::format("dimension {}: {}", sys.owners.back().label, ok.error()));
  }
  return {};
}

}  // namespace lv::part::solver
