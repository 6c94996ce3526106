/*
 * Turns a list of sketch entities, constraints and dimensions into unknowns with start values and
 * residual equations over them. The entity pass comes first, because reference lookup, the scale
 * and the equations all read the unknowns and id map it fills. Reference texts are then resolved
 * to equation inputs, each either an index into the shared value list or a constant. Equations are
 * evaluated on dual numbers whose partials are numbered by input position. The first failure ends
 * the build with a message, and the partly filled system is dropped.
 */
#include "core/part/sketch/solver/equation_system.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/refs.hpp"
#include "core/part/sketch/solver/builders.hpp"
#include "core/part/sketch/solver/residuals.hpp"
#include "core/part/sketch/spline.hpp"
#include "core/part/sketch/text.hpp"
#include "core/part/values/text_util.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/fault.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part::solver {

// The limit matches the fixed-size array that eval_impl fills. The check precedes the append, so a
// throw leaves sys.equations as it was. The owner is an index into sys.owners.
void push_equation(EquationSystem& sys, std::size_t owner, std::vector<EquationInput> inputs, Residual residual) {
  if (inputs.size() > kMaxEquationInputs) throw core::KernelFault("equation with too many inputs");
  sys.equations.push_back(Equation{std::move(inputs), std::move(residual), owner});
}

// The returned positions count within this equation's input list and are not indices of unknowns.
// On a list that already holds two inputs the result is {2, 3}.
Pos2 push_point_inputs(std::vector<EquationInput>& inputs, const PointInputs& p) {
  inputs.push_back(p.x);
  inputs.push_back(p.y);
  return {inputs.size() - 2, inputs.size() - 1};
}

// A plain radius uses pos[0] alone and leaves from_points false, so readers must test that flag
// before using the other positions. With two inputs already in the list, a radius taken from
// points yields pos = {2, 3, 4, 5}.
RadiusDesc push_radius_inputs(std::vector<EquationInput>& inputs, const RadiusSource& r) {
  RadiusDesc desc;
  if (const auto* one = std::get_if<RadiusInput>(&r)) {
    desc.pos[0] = inputs.size();
    inputs.push_back(one->radius);
    return desc;
  }
  const auto& pts = std::get<RadiusFromPoints>(r);
  desc.from_points = true;
  const Pos2 c = push_point_inputs(inputs, pts.center);
  const Pos2 rim = push_point_inputs(inputs, pts.rim);
  desc.pos = {c.x, c.y, rim.x, rim.y};
  return desc;
}

// An unknown must be a valid index into values; there is no range check here.
double input_value(std::span<const double> values, const EquationInput& in) {
  return in.is_unknown ? values[in.unknown] : in.constant;
}

Dual value_dual(std::span<const double> values, const EquationInput& in) { return Dual(input_value(values, in)); }

DualVec value_point(std::span<const double> values, const PointInputs& p) {
  return {value_dual(values, p.x), value_dual(values, p.y)};
}

Dual value_radius(std::span<const double> values, const RadiusSource& r) {
  if (const auto* one = std::get_if<RadiusInput>(&r)) return value_dual(values, one->radius);
  const auto& pts = std::get<RadiusFromPoints>(r);
  return dual_length(value_point(values, pts.rim) - value_point(values, pts.center));
}

namespace {

// Partial k belongs to input k, not to the unknown behind it. An unknown that appears in two
// inputs therefore gets two separate partials, and its full derivative is their sum.
template <bool WithPartials>
Dual eval_impl(const Equation& eq, std::span<const double> values) {
  std::array<Dual, kMaxEquationInputs> in;
  const std::size_t n = std::min(eq.inputs.size(), kMaxEquationInputs);
  for (std::size_t k = 0; k < n; ++k) {
    const EquationInput& input = eq.inputs[k];
    in[k].value = input_value(values, input);
    // Constants keep all partials at zero, so they shift the residual without contributing a
    // derivative.
    if (WithPartials && input.is_unknown) in[k].d[k] = 1.0;
  }
  return eq.residual(std::span<const Dual>(in.data(), n));
}

}  // namespace

Dual eval_equation(const Equation& eq, std::span<const double> values) { return eval_impl<true>(eq, values); }

// Runs the same residual as eval_equation but seeds no partials, so both give their value from one
// formula.
double eval_equation_value(const Equation& eq, std::span<const double> values) {
  return eval_impl<false>(eq, values).value;
}

PointInputs unknown_point_inputs(const UnknownPoint& p) {
  return {EquationInput::of_unknown(p.x), EquationInput::of_unknown(p.y)};
}

// Points come first, then the tangents, then the size, whatever order the values were stored in.
// The 5 spare places are two tangents of two coordinates and one size.
std::vector<std::size_t> entity_unknowns(const SolverEntity& entity) {
  std::vector<std::size_t> out;
  out.reserve(entity.points.size() * 2 + 5);
  for (const auto& p : entity.points) {
    out.push_back(p.x);
    out.push_back(p.y);
  }
  if (entity.start_tangent) {
    out.push_back(entity.start_tangent->x);
    out.push_back(entity.start_tangent->y);
  }
  if (entity.end_tangent) {
    out.push_back(entity.end_tangent->x);
    out.push_back(entity.end_tangent->y);
  }
  if (entity.size) out.push_back(*entity.size);
  return out;
}

// ---------------------------------------------------------------------------
// Reference resolution

std::expected<std::size_t, std::string> find_sketch_entity(const EquationSystem& sys, std::string_view id) {
  // The map is keyed by std::string, so the view is copied for the lookup.
  const auto it = sys.id_map.find(std::string(id));
  if (it == sys.id_map.end()) return std::unexpected(fmt::format("unknown sketch entity '{}'", id));
  return it->second;
}

namespace {

constexpr std::size_t kNoPoint = std::numeric_limits<std::size_t>::max();

// "p<N>" with N a decimal whole number (a leading '+' accepted) below n.
std::size_t spline_point_number(std::string_view name, std::size_t n) {
  // The length test makes digits[0] below valid. A lone "p" fails here, and "p+" fails once the
  // sign is removed.
  if (name.size() < 2 || name[0] != 'p') return kNoPoint;
  std::string_view digits = name.substr(1);
  if (digits[0] == '+') digits.remove_prefix(1);
  if (digits.empty()) return kNoPoint;
  std::size_t k = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return kNoPoint;
    // With n = 5, "p12" reaches k = 12 after its last digit and is refused by the final test,
    // while "p123" stops here before the 3 is added. Leading zeros pass, so "p03" means point 3.
    if (k >= n) return kNoPoint;  // already too large; stops any overflow
    k = k * 10 + static_cast<std::size_t>(c - '0');
  }
  return k < n ? k : kNoPoint;
}

// The position in SolverEntity::points of a named point, or kNoPoint.
std::size_t named_point(const SolverEntity& e, std::string_view name) {
  // The place of a word in the list is also its index in SolverEntity::points, so the words must
  // be in the order in which EntityPass adds the points.
  const auto pick = [&](std::initializer_list<std::string_view> names) {
    std::size_t i = 0;
    for (const auto word : names) {
      if (word == name) return i;
      ++i;
    }
    return kNoPoint;
  };
  switch (e.kind) {
    // A point entity has no named parts; it is referred to by its bare id, which whole_reference
    // turns into a GeomPoint.
    case kPointKind:
      return kNoPoint;
    case kLineKind:
    case kSlotKind:
      return pick({"start", "end"});
    case kArcKind:
    case kArcSlotKind: {
      // points: center, start, end
      if (name == "start") return 1;
      if (name == "end") return 2;
      if (name == "center") return 0;
      return kNoPoint;
    }
    case kCircleKind:
      return pick({"center"});
    case kSplineKind: {
      const std::size_t n = e.points.size();
      if (n == 0) return kNoPoint;
      // For splines, "start" and "end" are aliases of the first and last numbered points: with
      // four points, "end" and "p3" both give index 3.
      if (name == "start") return 0;
      if (name == "end") return n - 1;
      return spline_point_number(name, n);
    }
    case kEllipseKind:
      return pick({"center", "major"});
    case kEllipticalArcKind: {
      // points: center, major, start, end
      if (name == "start") return 2;
      if (name == "end") return 3;
      if (name == "center") return 0;
      if (name == "major") return 1;
      return kNoPoint;
    }
    case kTextKind:
      return pick({"at"});
    default:
      return pick({"start", "end", "control"});
  }
}

// Gives the geometry meant by a bare id. A slot acts as the line between its two points, and an
// arc or arc slot as a circle whose radius runs from the center to its start. Kinds without such a
// simple form keep just their entity index. The dereferences of e.size rely on EntityPass having
// set it for circles and ellipses.
GeomRef whole_reference(const EquationSystem& sys, std::size_t index) {
  const SolverEntity& e = sys.entities[index];
  const auto pt = [&](std::size_t i) { return unknown_point_inputs(e.points[i]); };
  switch (e.kind) {
    case kPointKind:
    case kTextKind:
      return GeomPoint{pt(0)};
    case kLineKind:
    case kSlotKind:
      return GeomLine{pt(0), pt(1)};
    case kArcKind:
    case kArcSlotKind:
      return GeomCircle{pt(0), RadiusFromPoints{pt(0), pt(1)}};
    case kCircleKind:
      return GeomCircle{pt(0), RadiusInput{EquationInput::of_unknown(*e.size)}};
    case kEllipseKind:
    case kEllipticalArcKind:
      return GeomEllipse{pt(0), pt(1), EquationInput::of_unknown(*e.size)};
    default:
      return GeomCurve{index};
  }
}

}  // namespace

std::expected<GeomRef, std::string> resolve_sketch_ref(const EquationSystem& sys, std::string_view ref) {
  const auto c = [](double x) { return EquationInput::of_constant(x); };
  // The built-in names are matched before any lookup, and valid_entity_id refuses them as ids, so
  // no entity can be hidden by them. They resolve to constants, so equations using them cannot
  // move the origin or the axes.
  if (ref == "origin") return GeomPoint{{c(0), c(0)}};
  if (ref == "x_axis") return GeomLine{{c(0), c(0)}, {c(1), c(0)}};
  if (ref == "y_axis") return GeomLine{{c(0), c(0)}, {c(0), c(1)}};
  // Entity ids cannot contain a dot, so the first dot always ends the id. The built-in names have
  // no parts: "x_axis.start" looks for an entity called "x_axis" and reports it as unknown.
  const std::size_t dot = ref.find('.');
  if (dot == std::string_view::npos) {
    const auto index = find_sketch_entity(sys, ref);
    if (!index) return std::unexpected(index.error());
    return whole_reference(sys, *index);
  }
  const std::string_view id = ref.substr(0, dot);
  const auto index = find_sketch_entity(sys, id);
  if (!index) return std::unexpected(index.error());
  const SolverEntity& e = sys.entities[*index];
  const std::size_t at = named_point(e, ref.substr(dot + 1));
  // The message takes its list of names from sketch_entities, which has to stay index-aligned with
  // entities.
  if (at == kNoPoint)
    return std::unexpected(fmt::format("'{}': no such point (valid for '{}': {})", ref, id,
                                       point_names_text(sys.sketch_entities[*index])));
  return GeomPoint{unknown_point_inputs(e.points[at])};
}

std::expected<PointInputs, std::string> resolve_point_ref(const EquationSystem& sys, std::string_view ref) {
  auto r = resolve_sketch_ref(sys, ref);
  if (!r) return std::unexpected(r.error());
  // The case numbers are positions in the GeomRef variant: 0 point, 1 line, 2 circle, 3 ellipse,
  // and the rest a general curve. Reordering the variant would silently change these branches.
  switch (r->index()) {
    case 0:
      return std::get<GeomPoint>(*r).p;
    case 1:
      return std::unexpected(fmt::format("'{0}' is a line; use '{0}.start' or '{0}.end'", ref));
    case 2:
    case 3:
      return std::unexpected(fmt::format("'{0}' is a curve; use '{0}.center'", ref));
    default:
      return std::unexpected(fmt::format("'{0}' is a curve; use '{0}.start' or '{0}.end'", ref));
  }
}

std::expected<std::pair<PointInputs, PointInputs>, std::string> resolve_line_ref(const EquationSystem& sys,
                                                                                 std::string_view ref) {
  auto r = resolve_sketch_ref(sys, ref);
  if (!r) return std::unexpected(r.error());
  // Slots pass here too, since whole_reference gives them as a GeomLine.
  if (const auto* line = std::get_if<GeomLine>(&*r)) return std::pair{line->a, line->b};
  // An ellipse or elliptical arc is accepted as the line from its center to its major point, so
  // its major axis can be used wherever a line is expected.
  if (const auto* ell = std::get_if<GeomEllipse>(&*r)) return std::pair{ell->center, ell->major};
  return std::unexpected(fmt::format("'{}' is not a line", ref));
}

// Returns the index of the width unknown, not the width itself. An unknown id and an entity that
// is no slot both give nullopt, without an error message.
std::optional<std::size_t> find_slot_width(const EquationSystem& sys, std::string_view id) {
  const auto it = sys.id_map.find(std::string(id));
  if (it == sys.id_map.end()) return std::nullopt;
  const SolverEntity& e = sys.entities[it->second];
  if (e.kind != kSlotKind && e.kind != kArcSlotKind) return std::nullopt;
  return e.size;
}

// ---------------------------------------------------------------------------
// Entity pass

namespace {

constexpr std::size_t kMaxIdLength = 64;
// Entities or constraints read between two cancel checks.
constexpr std::size_t kCancelCheckItems = 256;

// Besides length and reserved names, this keeps dots out of ids, which resolve_sketch_ref needs to
// split "id.point". The explicit ranges do not depend on the locale, and bytes outside ASCII are
// refused.
bool valid_entity_id(std::string_view id) {
  if (id.empty() || id.size() > kMaxIdLength) return false;
  if (id == "origin" || id == "x_axis" || id == "y_axis") return false;
  return std::all_of(id.begin(), id.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Starts inverted, with minima at +infinity and maxima at -infinity, so the first added point sets
// all four sides. An xmin that is still infinite tells build_equation_system that there is no
// usable extent.
struct Bounds {
  double xmin = std::numeric_limits<double>::infinity();
  double ymin = std::numeric_limits<double>::infinity();
  double xmax = -std::numeric_limits<double>::infinity();
  double ymax = -std::numeric_limits<double>::infinity();

  // A NaN never replaces a bound.
  void add(Vec2 lo, Vec2 hi) {
    xmin = std::fmin(xmin, lo.x);
    ymin = std::fmin(ymin, lo.y);
    xmax = std::fmax(xmax, hi.x);
    ymax = std::fmax(ymax, hi.y);
  }
  void add(Vec2 p) { add(p, p); }
  void add_square(Vec2 p, double s) { add({p.x - s, p.y - s}, {p.x + s, p.y + s}); }
};

// Reads one entity per run call, appending its start values to sys.values and collecting their
// indices in out_. The add overloads check the entity, widen the bounds and register points in the
// order that SolverEntity documents. Calls must go through the entities in list order, because
// id_map stores the given index while the entity itself is appended at the end.
class EntityPass {
 public:
  EntityPass(EquationSystem& sys, Bounds& bounds) : sys_(sys), bounds_(bounds) {}

  std::expected<void, std::string> run(const SketchEntity& entity, std::size_t index) {
    const std::string& id = entity_id(entity);
    if (!valid_entity_id(id))
      return std::unexpected(fmt::format(
          "invalid sketch entity id '{}' (use letters, digits, '_' or '-'; not origin/x_axis/y_axis)", id));
    // emplace leaves an existing entry alone and reports false, so one step both detects a
    // duplicate and registers the id.
    if (!sys_.id_map.emplace(id, index).second)
      return std::unexpected(fmt::format("duplicate sketch entity id '{}'", id));
    out_ = SolverEntity{};
    // The variant index serves directly as the kind, so EntityKindIndex must follow the order of
    // the SketchEntity alternatives.
    out_.kind = entity.index();
    auto done = std::visit([this](const auto& e) { return add(e); }, entity);
    if (!done) return std::unexpected(fmt::format("entity '{}': {}", id, done.error()));
    // entities and entity_ids grow together and match sketch_entities by index;
    // push_builtin_equations reads all three with one i. out_ is moved from here and reset by the
    // next run.
    sys_.entities.push_back(std::move(out_));
    sys_.entity_ids.push_back(id);
    return {};
  }

 private:
  using Step = std::expected<void, std::string>;

  Step point(Vec2 p) {
    // Stops NaN and infinity before they become start values. Tangent vectors also pass through
    // this check.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
      return std::unexpected(fmt::format("coordinates must be finite numbers (got [{}, {}])", core::format_debug(p.x),
                                         core::format_debug(p.y)));
    const std::size_t i = sys_.values.size();
    sys_.values.push_back(p.x);
    sys_.values.push_back(p.y);
    out_.points.push_back({i, i + 1});
    return {};
  }
  Step points(std::initializer_list<Vec2> list) {
    for (const Vec2 p : list)
      if (auto ok = point(p); !ok) return ok;
    return {};
  }
  std::size_t scalar(double v) {
    sys_.values.push_back(v);
    return sys_.values.size() - 1;
  }
  static Step positive(double v, std::string_view what) {
    // The negated form also refuses NaN, for which v > 0.0 is false.
    if (!(std::isfinite(v) && v > 0.0))
      return std::unexpected(fmt::format("{} must be > 0 (got {})", what, core::format_display(v)));
    return {};
  }

  Step add(const PointEntity& e) {
    bounds_.add(e.at);
    return point(e.at);
  }
  Step add(const LineEntity& e) {
    bounds_.add(e.start);
    bounds_.add(e.end);
    return points({e.start, e.end});
  }
  // The box is that of the full circle through the start point, so it may be larger than the arc.
  // With center (0, 0) and start (3, 4) it spans -5 to 5 on both axes.
  Step add(const ArcEntity& e) {
    bounds_.add_square(e.center, dist(e.start, e.center));
    return points({e.center, e.start, e.end});
  }
  Step add(const CircleEntity& e) {
    if (auto ok = positive(e.radius, "radius"); !ok) return ok;
    bounds_.add_square(e.center, e.radius);
    if (auto ok = point(e.center); !ok) return ok;
    out_.size = scalar(e.radius);
    return {};
  }
  Step add(const SplineEntity& e) {
    // The curve is built just to learn whether the spline is valid; its message is passed on and
    // the result is dropped.
    if (auto curve = spline_entity_curve(e); !curve) return std::unexpected(curve.error());
    for (const Vec2 p : e.points) bounds_.add(p);
    for (const Vec2 p : e.points)
      if (auto ok = point(p); !ok) return ok;
    // point() always appends to out_.points, so the new entry is moved into the tangent slot and
    // removed again. If it stayed, named_point would count it as a spline point and "end" would
    // name a tangent.
    const auto tangent = [&](const std::optional<Vec2>& t, std::optional<UnknownPoint>& slot) -> Step {
      if (!t) return {};
      if (auto ok = point(*t); !ok) return ok;
      slot = out_.points.back();
      out_.points.pop_back();
      return {};
    };
    if (auto ok = tangent(e.start_tangent, out_.start_tangent); !ok) return ok;
    return tangent(e.end_tangent, out_.end_tangent);
  }
  Step ellipse_common(Vec2 center, Vec2 major, double minor) {
    if (auto axes = ellipse_axes(center, major, minor); !axes) return std::unexpected(axes.error());
    // The half side is the distance from center to major point, so the box does not depend on how
    // the ellipse is turned.
    bounds_.add_square(center, dist(major, center));
    if (auto ok = points({center, major}); !ok) return ok;
    out_.size = scalar(minor);
    return {};
  }
  Step add(const EllipseEntity& e) { return ellipse_common(e.center, e.major, e.minor_radius); }
  Step add(const EllipticalArcEntity& e) {
    // The minor radius is stored before start and end. If the entity's values begin at 0, center
    // and major take 0 to 3, the minor radius 4, and start and end 5 to 8, while entity_unknowns
    // lists index 4 last. Code must therefore go through the stored indices and not assume a
    // layout.
    if (auto ok = ellipse_common(e.center, e.major, e.minor_radius); !ok) return ok;
    return points({e.start, e.end});
  }
  Step add(const SlotEntity& e) {
    if (auto ok = positive(e.width, "width"); !ok) return ok;
    bounds_.add_square(e.start, e.width / 2.0);
    bounds_.add_square(e.end, e.width / 2.0);
    if (auto ok = points({e.start, e.end}); !ok) return ok;
    out_.size = scalar(e.width);
    return {};
  }
  Step add(const ArcSlotEntity& e) {
    if (auto ok = positive(e.width, "width"); !ok) return ok;
    // The outer edge lies half a width beyond the arc through the start point, hence the sum: a
    // radius of 10 and a width of 4 give a half side of 12.
    bounds_.add_square(e.center, dist(e.start, e.center) + e.width / 2.0);
    if (auto ok = points({e.center, e.start, e.end}); !ok) return ok;
    out_.size = scalar(e.width);
    return {};
  }
  Step add(const TextEntity& e) {
    // Text made up solely of white space counts as empty. The layout that follows can fail with
    // its own message and supplies the width for the bounds.
    if (trim_unicode(e.text).empty()) return std::unexpected("text is empty");
    const auto laid = text_to_curves(e);
    if (!laid) return std::unexpected(laid.error());
    bounds_.add_square(e.at, std::fmax(e.height, laid->width));
    // The anchor is the text's one point, so the solver can move a text but has no unknown for its
    // height or width.
    return point(e.at);
  }
  Step add(const ConicEntity& e) {
    // Both ends of the range are excluded, and the negated form refuses NaN as well. rho is
    // checked here but is not made an unknown.
    if (!(e.rho > 0.0 && e.rho < 1.0))
      return std::unexpected(fmt::format("rho must be between 0 and 1 (got {})", core::format_display(e.rho)));
    bounds_.add(e.start);
    bounds_.add(e.end);
    bounds_.add(e.control);
    return points({e.start, e.end, e.control});
  }

  EquationSystem& sys_;
  Bounds& bounds_;
  SolverEntity out_;
};

// Adds the conditions that follow from an entity's kind or from its being projected, each under an
// internal owner. It reads sys.values as the geometry to hold, so it must run while they are still
// the start values.
void push_builtin_equations(EquationSystem& sys) {
  for (std::size_t i = 0; i < sys.entities.size(); ++i) {
    const SolverEntity& e = sys.entities[i];
    const std::string& id = sys.entity_ids[i];
    const auto pt = [&](std::size_t k) { return unknown_point_inputs(e.points[k]); };
    if (e.kind == kArcKind || e.kind == kArcSlotKind) {
      sys.owners.push_back({fmt::format("arc '{}'", id), true});
      const PointInputs c = pt(0), s = pt(1), en = pt(2);
      // The six inputs are center, start and end, and the residual's index pairs {0, 1}, {2, 3}
      // and {4, 5} point to them in that order. Changing one list means changing the other.
      push_equation(sys, sys.owners.size() - 1, {c.x, c.y, s.x, s.y, en.x, en.y},
                    equal_arc_radii_residual({0, 1}, {2, 3}, {4, 5}));
    } else if (e.kind == kEllipticalArcKind) {
      sys.owners.push_back({fmt::format("elliptical arc '{}'", id), true});
      const EquationInput minor = EquationInput::of_unknown(*e.size);
      // Positions 2 and 3 are the start and end points; each gets its own equation, and both share
      // the one owner.
      for (const std::size_t end : {2, 3})
        push_point_on_ellipse_equation(sys, sys.owners.size() - 1, pt(end), pt(0), pt(1), minor);
    }
    const bool projected = std::visit(
        [](const auto& x) {
          // The test is made at compile time for each entity type, so kinds without a projected
          // member compile and count as not projected.
          if constexpr (requires { x.projected; }) return x.projected.has_value();
          return false;
        },
        sys.sketch_entities[i]);
    if (projected) {
      sys.owners.push_back({fmt::format("projected '{}'", id), true});
      // Each unknown, sizes and tangents included, is tied to its current value by an equation
      // with a single input, which is why the residual reads position 0. A projected arc gets
      // these in addition to its equal-radius equation.
      for (const std::size_t u : entity_unknowns(e))
        push_equation(sys, sys.owners.size() - 1, {EquationInput::of_unknown(u)},
                      fixed_value_residual(0, sys.values[u]));
    }
  }
}

}  // namespace

std::expected<EquationSystem, std::string> build_equation_system(const std::vector<SketchEntity>& entities,
                                                                 const std::vector<SketchConstraint>& constraints,
                                                                 const std::vector<SketchDimension>& dimensions,
                                                                 const ParameterScope& scope) {
  EquationSystem sys;
  Bounds bounds;
  // The entity list is copied first so that messages can name point lists.
  sys.sketch_entities = entities;
  EntityPass pass(sys, bounds);
  for (std::size_t i = 0; i < entities.size(); ++i) {
    // The first item also triggers a check, so even a short list is checked once.
    if (i % kCancelCheckItems == 0) cancel::check_cancelled();
    if (auto ok = pass.run(entities[i], i); !ok) return std::unexpected(ok.error());
  }
  // At this point sys.values holds the entities' unknowns and nothing else, so its size is their
  // count.
  sys.unknown_count = sys.values.size();

  double s = 0.0;
  // An empty sketch leaves the bounds infinite, and their difference would not be a usable size.
  // Otherwise s is the diagonal of the box: 3 wide and 4 high gives 5.
  if (std::isfinite(bounds.xmin)) {
    const double w = bounds.xmax - bounds.xmin, h = bounds.ymax - bounds.ymin;
    s = std::sqrt(w * w + h * h);
  }
  // Values are computed before any equation is built, because the largest length feeds the scale.
  // The equations for them follow at the end, using the same values.
  auto dims = dimension_value_pass(dimensions, scope);
  if (!dims) return std::unexpected(dims.error());
  s = std::fmax(s, dims->largest_length);
  // The floor keeps the tolerance from shrinking to zero for an empty or tiny sketch. A diagonal
  // of 5 with no longer dimension gives scale 5 and a tolerance of 5e-9.
  sys.scale = std::fmax(s, kMinScale);

  push_builtin_equations(sys);

  for (std::size_t i = 0; i < constraints.size(); ++i) {
    if (i % kCancelCheckItems == 0) cancel::check_cancelled();
    const SketchConstraint& c = constraints[i];
    // The owner is appended before its equations are built, since they refer to it by index and
    // the error message below reads its label from owners.back().
    sys.owners.push_back({owner_name(c.id, "constraints", i), false});
    auto ok = build_constraint_equations(sys, sys.owners.size() - 1, c.type, c.refs);
    if (!ok)
      return std::unexpected(fmt::format("constraint {} ({}): {}", sys.owners.back().label,
                                         constraint_kind_word(c.type), ok.error()));
  }
  if (auto ok = dimension_equation_pass(sys, dimensions, dims->values); !ok) return std::unexpected(ok.error());
  return sys;
}

std::string owner_name(const std::optional<std::string>& id, std::string_view list, std::size_t index) {
  // An empty id counts as missing, so the label falls back to the list position, counted from
  // zero: the third unnamed constraint becomes constraints[2].
  if (id && !id->empty()) return fmt::format("'{}'", *id);
  return fmt::format("{}[{}]", list, index);
}

}  // namespace lv::part::solver
