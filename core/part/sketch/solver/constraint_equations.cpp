// Constraint equations: every constraint kind's reference checks, the
// equations of each accepted combination, and the choices (side, inner or
// outer tangency, shared end) made once from the start values.

#include <fmt/format.h>

#include <cmath>

#include "core/part/sketch/solver/builders.hpp"
#include "core/part/sketch/solver/residuals.hpp"

namespace lv::part::solver {

namespace {

using Step = std::expected<void, std::string>;

// Two points are one joint when they lie within scale * this at the start.
constexpr double kJointFactor = 1e-7;

// Guards the kinds whose refs have fixed roles: three refs to a midpoint give "needs 2 refs, got
// 3". It must run before refs[0] or refs[1] is read, as nothing later checks the length.
Step need_exactly(const std::vector<std::string>& refs, std::size_t n) {
  if (refs.size() != n) return std::unexpected(fmt::format("needs {} refs, got {}", n, refs.size()));
  return {};
}
// Guards the kinds that take a list. With n = 2, the loops that start at index 1 run at least
// once.
Step need_at_least(const std::vector<std::string>& refs, std::size_t n) {
  if (refs.size() < n) return std::unexpected(fmt::format("needs at least {} refs, got {}", n, refs.size()));
  return {};
}

// Each of these gives null when the reference resolved to another kind, otherwise a pointer into
// the variant itself, so the GeomRef must outlive the pointer.
const GeomPoint* as_point(const GeomRef& r) { return std::get_if<GeomPoint>(&r); }
const GeomLine* as_line(const GeomRef& r) { return std::get_if<GeomLine>(&r); }
const GeomCircle* as_circle(const GeomRef& r) { return std::get_if<GeomCircle>(&r); }
const GeomEllipse* as_ellipse(const GeomRef& r) { return std::get_if<GeomEllipse>(&r); }
const GeomCurve* as_curve(const GeomRef& r) { return std::get_if<GeomCurve>(&r); }

// Relates every later ref to refs[0]: {a, b, c} ties b to a and c to a, and b to c follows from
// that. A curve in first place takes several points, so {line, p, q} puts both p and q on the
// line.
Step coincident(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_at_least(refs, 2); !ok) return ok;
  const auto r0 = resolve_sketch_ref(sys, refs[0]);
  if (!r0) return std::unexpected(r0.error());
  for (std::size_t i = 1; i < refs.size(); ++i) {
    const auto ri = resolve_sketch_ref(sys, refs[i]);
    if (!ri) return std::unexpected(ri.error());
    const GeomPoint* p0 = as_point(*r0);
    const GeomPoint* pi = as_point(*ri);
    if (p0 && pi) {
      push_coincidence_equations(sys, owner, p0->p, pi->p);
      continue;
    }
    // At most one side is a point here, and it may be either one. With two curves p stays null,
    // and the check below must refuse that before p is dereferenced.
    const GeomPoint* p = p0 ? p0 : pi;
    const GeomRef* other = p0 ? &*ri : &*r0;
    if (!p) return std::unexpected("coincident needs points (or a point and a line/circle)");
    if (const auto* l = as_line(*other)) {
      push_point_on_line_equation(sys, owner, p->p, l->a, l->b);
    } else if (const auto* c = as_circle(*other)) {
      push_point_on_circle_equation(sys, owner, p->p, c->center, c->radius);
    } else if (const auto* e = as_ellipse(*other)) {
      push_point_on_ellipse_equation(sys, owner, p->p, e->center, e->major, e->minor);
    } else {
      return std::unexpected(
          "a point on a spline or conic is not supported; make end points coincident ('<id>.start' / '<id>.end')");
    }
  }
  return {};
}

// An ellipse is represented by its centre and its major-axis point, so its major axis can be
// aligned like a line. The caller must have ruled out all other kinds, since std::get throws on
// them.
std::pair<PointInputs, PointInputs> line_points(const GeomRef& r) {
  if (const auto* l = as_line(r)) return {l->a, l->b};
  const auto& e = std::get<GeomEllipse>(r);
  return {e.center, e.major};
}

// The first ref selects the form. A point asks for exactly two points, aligned with each other; a
// line or ellipse starts a list in which each item is aligned by itself and not tied to the
// others.
Step axis_aligned(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs, bool horizontal) {
  if (auto ok = need_at_least(refs, 1); !ok) return ok;
  const auto first = resolve_sketch_ref(sys, refs[0]);
  if (!first) return std::unexpected(first.error());
  if (as_point(*first)) {
    if (auto ok = need_exactly(refs, 2); !ok) return ok;
    const auto p0 = resolve_point_ref(sys, refs[0]);
    if (!p0) return std::unexpected(p0.error());
    const auto p1 = resolve_point_ref(sys, refs[1]);
    if (!p1) return std::unexpected(p1.error());
    // The slots follow the input list: 0 and 1 are the first point's x and y, 2 and 3 the
    // second's. Reordering the inputs without the slot pairs would make the residual read the
    // wrong coordinates.
    push_equation(sys, owner, {p0->x, p0->y, p1->x, p1->y}, axis_difference_residual({2, 3}, {0, 1}, horizontal));
    return {};
  }
  std::vector<std::pair<PointInputs, PointInputs>> lines;
  for (const auto& ref : refs) {
    const auto r = resolve_sketch_ref(sys, ref);
    if (!r) return std::unexpected(r.error());
    if (!as_line(*r) && !as_ellipse(*r)) return std::unexpected(fmt::format("'{}' is not a line", ref));
    lines.push_back(line_points(*r));
  }
  // Every ref has been resolved and checked by now, so a bad one late in the list returns its
  // message before any equation is pushed.
  for (const auto& [a, b] : lines)
    push_equation(sys, owner, {a.x, a.y, b.x, b.y}, axis_difference_residual({2, 3}, {0, 1}, horizontal));
  return {};
}

// Compares each later line with refs[0], one equation per line, so four refs give three equations.
// Parallel and perpendicular share the checks and the inputs and differ only in the flag given to
// the residual.
Step line_angle(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs, bool parallel) {
  if (auto ok = need_at_least(refs, 2); !ok) return ok;
  const auto r0 = resolve_line_ref(sys, refs[0]);
  if (!r0) return std::unexpected(r0.error());
  for (std::size_t i = 1; i < refs.size(); ++i) {
    const auto ri = resolve_line_ref(sys, refs[i]);
    if (!ri) return std::unexpected(ri.error());
    // Slots 0 to 3 hold the first line's two points and 4 to 7 the other line's. Both lines are
    // handed over second point first, so their directions are taken the same way round.
    push_equation(sys, owner,
                  {r0->first.x, r0->first.y, r0->second.x, r0->second.y, ri->first.x, ri->first.y, ri->second.x,
                   ri->second.y},
                  line_angle_residual({2, 3}, {0, 1}, {6, 7}, {4, 5}, sys.scale, parallel));
  }
  return {};
}

// The two ends of a line or arc entity for the shared-end test.
std::pair<UnknownPoint, UnknownPoint> entity_ends(const SolverEntity& e) {
  // An arc keeps its centre in points[0], so its ends are points[1] and points[2]. Other kinds are
  // read as lines, which is why try_joint_tangency lets only lines and arcs through.
  if (e.kind == kArcKind) return {e.points[1], e.points[2]};
  return {e.points[0], e.points[1]};
}

// The joint of an arc and a line or arc sharing an end, pushed as one
// equation; false when they share none.
bool push_joint_tangency(EquationSystem& sys, std::size_t owner, std::size_t arc_index, std::size_t partner_index) {
  const SolverEntity& arc = sys.entities[arc_index];
  const SolverEntity& partner = sys.entities[partner_index];
  // The tolerance grows with the sketch: at a scale of 100, two ends count as shared when they
  // start no more than 1e-5 apart.
  const double tol = sys.scale * kJointFactor;
  const auto& v = sys.values;
  const auto shared = [&](UnknownPoint p, UnknownPoint q) {
    return std::hypot(v[p.x] - v[q.x], v[p.y] - v[q.y]) <= tol;
  };
  const auto [s, e] = entity_ends(arc);
  const auto [ps, pe] = entity_ends(partner);
  std::optional<UnknownPoint> joint;
  // The arc's first end is tried before its second, so when both touch the partner the equation is
  // placed at the first one only.
  for (const UnknownPoint end : {s, e})
    if (shared(end, ps) || shared(end, pe)) {
      joint = end;
      break;
    }
  if (!joint) return false;
  const PointInputs j = unknown_point_inputs(*joint);
  const PointInputs c = unknown_point_inputs(arc.points[0]);
  if (partner.kind == kLineKind) {
    const PointInputs a = unknown_point_inputs(partner.points[0]);
    const PointInputs b = unknown_point_inputs(partner.points[1]);
    // The radius to the joint has to be normal to the line: with the centre at (0, 0) and the
    // joint at (5, 0), the line must run along y.
    push_equation(sys, owner, {j.x, j.y, c.x, c.y, a.x, a.y, b.x, b.y},
                  joint_normal_residual({6, 7}, {4, 5}, {0, 1}, {2, 3}, sys.scale));
  } else {
    // Two arcs are tangent at a joint when the joint and both centres lie on one line. That holds
    // for inner and outer contact alike, so no sign is chosen. The partner's end is not among the
    // inputs, so this equation cannot hold the two ends together.
    const PointInputs c2 = unknown_point_inputs(partner.points[0]);
    push_equation(sys, owner, {j.x, j.y, c.x, c.y, c2.x, c2.y}, joint_collinear_residual({0, 1}, {2, 3}, {4, 5}, sys.scale));
  }
  return true;
}

// Returning false is no error; it sends tangent on to its general forms. Only refs that are entity
// ids in id_map qualify, and refs must already hold two entries.
bool try_joint_tangency(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  const auto i0 = sys.id_map.find(refs[0]);
  const auto i1 = sys.id_map.find(refs[1]);
  if (i0 == sys.id_map.end() || i1 == sys.id_map.end()) return false;
  const std::size_t e0 = i0->second, e1 = i1->second;
  const auto line_or_arc = [&](std::size_t i) {
    return sys.entities[i].kind == kLineKind || sys.entities[i].kind == kArcKind;
  };
  // Each ref gets a turn as the arc, so line-arc and arc-line lead to the same equation. Two lines
  // fail both tests.
  if (sys.entities[e0].kind == kArcKind && line_or_arc(e1) && push_joint_tangency(sys, owner, e0, e1)) return true;
  if (sys.entities[e1].kind == kArcKind && line_or_arc(e0) && push_joint_tangency(sys, owner, e1, e0)) return true;
  return false;
}

Step tangent(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_exactly(refs, 2); !ok) return ok;
  // The shared-end form has to come before the distance forms. Once a line's end lies on the
  // circle, its distance from the centre cannot exceed the radius, so a distance equation would
  // reach its solution at an extreme, where its slope along the allowed motions vanishes.
  if (try_joint_tangency(sys, owner, refs)) return {};
  const auto r0 = resolve_sketch_ref(sys, refs[0]);
  if (!r0) return std::unexpected(r0.error());
  const auto r1 = resolve_sketch_ref(sys, refs[1]);
  if (!r1) return std::unexpected(r1.error());
  const auto& v = sys.values;
  // The refs may come in either order, so each kind is looked for on both sides.
  const GeomLine* line = as_line(*r0) ? as_line(*r0) : as_line(*r1);
  const GeomCircle* circle = as_circle(*r0) ? as_circle(*r0) : as_circle(*r1);
  const GeomEllipse* ellipse = as_ellipse(*r0) ? as_ellipse(*r0) : as_ellipse(*r1);
  if (line && circle) {
    // The signed distance at the start tells on which side of the line the centre lies. The sign
    // is fixed here and given to the residual, so the side is not chosen again while the solver
    // iterates.
    const double sign = sign_of(
        dual_line_distance(value_point(v, circle->center), value_point(v, line->a), value_point(v, line->b)).value);
    // The helpers append to inputs and return the slots they used, so all of them must be called
    // before inputs is moved into push_equation.
    std::vector<EquationInput> inputs;
    const Pos2 a = push_point_inputs(inputs, line->a);
    const Pos2 b = push_point_inputs(inputs, line->b);
    const Pos2 c = push_point_inputs(inputs, circle->center);
    const RadiusDesc r = push_radius_inputs(inputs, circle->radius);
    push_equation(sys, owner, std::move(inputs), line_circle_tangent_residual(r, c, a, b, sign));
    return {};
  }
  if (as_circle(*r0) && as_circle(*r1)) {
    const GeomCircle& c0 = *as_circle(*r0);
    const GeomCircle& c1 = *as_circle(*r1);
    const double d = dual_length(value_point(v, c1.center) - value_point(v, c0.center)).value;
    const double ra = value_radius(v, c0.radius).value;
    const double rb = value_radius(v, c1.radius).value;
    // Picks the contact whose centre distance is nearer to the start. With radii 5 and 2, outer
    // contact needs 7 and inner contact 3: a start at 6.5 misses them by 0.5 and 3.5 and becomes
    // external, a start at 3.5 becomes internal. A tie counts as external.
    const bool external = std::fabs(d - std::fabs(ra - rb)) >= std::fabs(d - (ra + rb));
    // Records which radius is larger at the start: -1 when the second is, +1 otherwise, equal
    // radii included.
    const double sign = ra < rb ? -1.0 : 1.0;
    std::vector<EquationInput> inputs;
    const Pos2 p0 = push_point_inputs(inputs, c0.center);
    const RadiusDesc d0 = push_radius_inputs(inputs, c0.radius);
    const Pos2 p1 = push_point_inputs(inputs, c1.center);
    const RadiusDesc d1 = push_radius_inputs(inputs, c1.radius);
    push_equation(sys, owner, std::move(inputs), circle_circle_tangent_residual(d0, d1, p1, p0, sign, external));
    return {};
  }
  if (line && ellipse) {
    // The side of the line is chosen from the start values here too, this time with the ellipse's
    // own line distance.
    const double sign = sign_of(ellipse_line_distance(value_point(v, ellipse->center), value_point(v, ellipse->major),
                                                      value_point(v, line->a), value_point(v, line->b),
                                                      value_dual(v, ellipse->minor))
                                    .value);
    // Slots 0 to 3 are the line's points, 4 and 5 the centre, 6 and 7 the major-axis point, and 8
    // the minor input. The numbers in the residual call must follow this order.
    push_equation(sys, owner,
                  {line->a.x, line->a.y, line->b.x, line->b.y, ellipse->center.x, ellipse->center.y, ellipse->major.x,
                   ellipse->major.y, ellipse->minor},
                  line_ellipse_tangent_residual({4, 5}, {6, 7}, {0, 1}, {2, 3}, 8, sign));
    return {};
  }
  // The continuity builder takes the curve's entity index and the other ref; false asks for
  // tangency without curvature. If both refs are curves, the first one leads.
  if (const auto* c = as_curve(*r0)) return build_end_continuity_equations(sys, owner, c->entity, *r1, false);
  if (const auto* c = as_curve(*r1)) return build_end_continuity_equations(sys, owner, c->entity, *r0, false);
  return std::unexpected(
      "tangent needs a line and a circle/arc/ellipse, two circles/arcs, or a spline/conic end and a line, arc, "
      "ellipse or spline");
}

// Each later ref must be of the same kind as refs[0] and is compared with it alone, so {line,
// line, circle} is refused at the third ref.
Step equal(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_at_least(refs, 2); !ok) return ok;
  const auto r0 = resolve_sketch_ref(sys, refs[0]);
  if (!r0) return std::unexpected(r0.error());
  for (std::size_t i = 1; i < refs.size(); ++i) {
    const auto ri = resolve_sketch_ref(sys, refs[i]);
    if (!ri) return std::unexpected(ri.error());
    if (as_line(*r0) && as_line(*ri)) {
      const GeomLine& a = *as_line(*r0);
      const GeomLine& b = *as_line(*ri);
      push_equation(sys, owner, {a.a.x, a.a.y, a.b.x, a.b.y, b.a.x, b.a.y, b.b.x, b.b.y},
                    equal_length_residual({0, 1}, {2, 3}, {4, 5}, {6, 7}));
    } else if (as_circle(*r0) && as_circle(*ri)) {
      std::vector<EquationInput> inputs;
      const RadiusDesc d0 = push_radius_inputs(inputs, as_circle(*r0)->radius);
      const RadiusDesc d1 = push_radius_inputs(inputs, as_circle(*ri)->radius);
      push_equation(sys, owner, std::move(inputs), equal_radius_residual(d0, d1));
    } else if (as_ellipse(*r0) && as_ellipse(*ri)) {
      const GeomEllipse& a = *as_ellipse(*r0);
      const GeomEllipse& b = *as_ellipse(*ri);
      // The distance from centre to major-axis point is the semi-major length, so the line
      // residual serves here as well. The minor inputs need an equation of their own; position and
      // rotation stay free.
      push_equation(sys, owner,
                    {a.center.x, a.center.y, a.major.x, a.major.y, b.center.x, b.center.y, b.major.x, b.major.y},
                    equal_length_residual({0, 1}, {2, 3}, {4, 5}, {6, 7}));
      push_equation(sys, owner, {a.minor, b.minor}, difference_residual(0, 1));
    } else {
      return std::unexpected("equal needs lines (equal length), circles/arcs (equal radius), ellipses or slots");
    }
    // This comes on top of the equation pushed above: when both refs have a slot width, the widths
    // are made equal too. If either has none, nothing is added.
    const auto w0 = find_slot_width(sys, refs[0]);
    const auto wi = find_slot_width(sys, refs[i]);
    if (w0 && wi)
      push_equation(sys, owner, {EquationInput::of_unknown(*w0), EquationInput::of_unknown(*wi)},
                    difference_residual(0, 1));
  }
  return {};
}

Step midpoint(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_exactly(refs, 2); !ok) return ok;
  const auto r0 = resolve_sketch_ref(sys, refs[0]);
  if (!r0) return std::unexpected(r0.error());
  const auto r1 = resolve_sketch_ref(sys, refs[1]);
  if (!r1) return std::unexpected(r1.error());
  const GeomPoint* p = as_point(*r0) ? as_point(*r0) : as_point(*r1);
  const GeomLine* l = as_line(*r0) ? as_line(*r0) : as_line(*r1);
  // Two points leave l null and two lines leave p null, so both pairs are refused here, as is an
  // ellipse in place of the line.
  if (!p || !l) return std::unexpected("midpoint needs a point and a line");
  // One equation per axis: for a line from x = 2 to x = 8, the point's x is drawn to 5.
  push_equation(sys, owner, {p->p.x, l->a.x, l->b.x}, midpoint_residual(0, 1, 2));
  push_equation(sys, owner, {p->p.y, l->a.y, l->b.y}, midpoint_residual(0, 1, 2));
  return {};
}

// A point counts as its own centre, so concentric can also centre a circle on a point.
std::expected<PointInputs, std::string> center_of(const EquationSystem& sys, const std::string& ref) {
  const auto r = resolve_sketch_ref(sys, ref);
  if (!r) return std::unexpected(r.error());
  if (const auto* p = as_point(*r)) return p->p;
  if (const auto* c = as_circle(*r)) return c->center;
  if (const auto* e = as_ellipse(*r)) return e->center;
  return std::unexpected(
      fmt::format("'{}' is not a circle, arc or ellipse; concentric needs circles/arcs/ellipses", ref));
}

// Every later centre is made coincident with the first one. Radii are not touched.
Step concentric(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_at_least(refs, 2); !ok) return ok;
  const auto c0 = center_of(sys, refs[0]);
  if (!c0) return std::unexpected(c0.error());
  for (std::size_t i = 1; i < refs.size(); ++i) {
    const auto ci = center_of(sys, refs[i]);
    if (!ci) return std::unexpected(ci.error());
    push_coincidence_equations(sys, owner, *c0, *ci);
  }
  return {};
}

Step fix(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_at_least(refs, 1); !ok) return ok;
  for (const auto& ref : refs) {
    // A ref without a dot is first looked up as a whole entity. A ref with a dot, or a name that
    // is no entity id, goes on to the point form below.
    if (ref.find('.') == std::string::npos) {
      if (const auto it = sys.id_map.find(ref); it != sys.id_map.end()) {
        // Each unknown gets an equation of its own that holds it at its present value, so the
        // entity is held as a whole and not only at its ends.
        for (const std::size_t u : entity_unknowns(sys.entities[it->second]))
          push_equation(sys, owner, {EquationInput::of_unknown(u)}, fixed_value_residual(0, sys.values[u]));
        continue;
      }
    }
    const auto p = resolve_point_ref(sys, ref);
    if (!p) return std::unexpected(p.error());
    // The target is built from constants read now, so only the point's side can change. Using the
    // point's own inputs on both sides would give equations that hold anywhere.
    const PointInputs held{EquationInput::of_constant(input_value(sys.values, p->x)),
                           EquationInput::of_constant(input_value(sys.values, p->y))};
    push_coincidence_equations(sys, owner, *p, held);
  }
  return {};
}

// The refs have fixed roles: two points, then the mirror line.
Step symmetric(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_exactly(refs, 3); !ok) return ok;
  const auto p = resolve_point_ref(sys, refs[0]);
  if (!p) return std::unexpected(p.error());
  const auto q = resolve_point_ref(sys, refs[1]);
  if (!q) return std::unexpected(q.error());
  const auto l = resolve_line_ref(sys, refs[2]);
  if (!l) return std::unexpected(l.error());
  const std::vector<EquationInput> inputs{p->x, p->y, q->x, q->y, l->first.x, l->first.y, l->second.x, l->second.y};
  // The first equation puts the middle of p and q on the line, the second makes the stretch
  // between them perpendicular to it; both are needed to pin q. With the y axis as mirror and p at
  // (3, 2), q must be (-3, 2): the middle is (0, 2) and the difference (6, 0).
  push_equation(sys, owner, inputs, symmetric_midpoint_residual({0, 1}, {2, 3}, {4, 5}, {6, 7}));
  push_equation(sys, owner, inputs, symmetric_perpendicular_residual({6, 7}, {4, 5}, {2, 3}, {0, 1}));
  return {};
}

// The point must come first and the line second, whereas coincident takes them in either order for
// the same equation.
Step point_on_line(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_exactly(refs, 2); !ok) return ok;
  const auto p = resolve_point_ref(sys, refs[0]);
  if (!p) return std::unexpected(p.error());
  const auto l = resolve_line_ref(sys, refs[1]);
  if (!l) return std::unexpected(l.error());
  push_point_on_line_equation(sys, owner, *p, l->first, l->second);
  return {};
}

Step point_on_circle(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_exactly(refs, 2); !ok) return ok;
  const auto p = resolve_point_ref(sys, refs[0]);
  if (!p) return std::unexpected(p.error());
  const auto r = resolve_sketch_ref(sys, refs[1]);
  if (!r) return std::unexpected(r.error());
  // Ellipses are accepted as well and have to be tested first, since the circle check below would
  // refuse them.
  if (const auto* e = as_ellipse(*r)) {
    push_point_on_ellipse_equation(sys, owner, *p, e->center, e->major, e->minor);
    return {};
  }
  const auto* c = as_circle(*r);
  if (!c) return std::unexpected(fmt::format("'{}' is not a circle or arc", refs[1]));
  push_point_on_circle_equation(sys, owner, *p, c->center, c->radius);
  return {};
}

Step curvature(EquationSystem& sys, std::size_t owner, const std::vector<std::string>& refs) {
  if (auto ok = need_exactly(refs, 2); !ok) return ok;
  const auto r0 = resolve_sketch_ref(sys, refs[0]);
  if (!r0) return std::unexpected(r0.error());
  const auto r1 = resolve_sketch_ref(sys, refs[1]);
  if (!r1) return std::unexpected(r1.error());
  // Takes the same path as the curve case of tangent, with true to ask for matching curvature. At
  // least one ref must be a spline or conic, and the first such ref leads.
  if (const auto* c = as_curve(*r0)) return build_end_continuity_equations(sys, owner, c->entity, *r1, true);
  if (const auto* c = as_curve(*r1)) return build_end_continuity_equations(sys, owner, c->entity, *r0, true);
  return std::unexpected("curvature needs a spline and a line, arc or spline");
}

}  // namespace

// Each builder receives owner unchanged and passes it along with every equation it pushes. The
// messages written in these builders do not say which constraint failed, so the caller has to know
// that from owner.
std::expected<void, std::string> build_constraint_equations(EquationSystem& sys, std::size_t owner,
                                                            ConstraintKind kind,
                                                            const std::vector<std::string>& refs) {
  switch (kind) {
    case ConstraintKind::Coincident:
      return coincident(sys, owner, refs);
    case ConstraintKind::Horizontal:
      return axis_aligned(sys, owner, refs, true);
    case ConstraintKind::Vertical:
      return axis_aligned(sys, owner, refs, false);
    case ConstraintKind::Parallel:
      return line_angle(sys, owner, refs, true);
    case ConstraintKind::Perpendicular:
      return line_angle(sys, owner, refs, false);
    case ConstraintKind::Tangent:
      return tangent(sys, owner, refs);
    case ConstraintKind::Equal:
      return equal(sys, owner, refs);
    case ConstraintKind::Midpoint:
      return midpoint(sys, owner, refs);
    case ConstraintKind::Concentric:
      return concentric(sys, owner, refs);
    case ConstraintKind::Fix:
      return fix(sys, owner, refs);
    case ConstraintKind::Symmetric:
      return symmetric(sys, owner, refs);
    case ConstraintKind::PointOnLine:
      return point_on_line(sys, owner, refs);
    case ConstraintKind::PointOnCircle:
      return point_on_circle(sys, owner, refs);
    case ConstraintKind::Curvature:
      return curvature(sys, owner, refs);
  }
  // The switch has no default, so a compiler can warn when a new kind lacks a case. This return
  // catches a value that matches no enumerator.
  return std::unexpected("unknown constraint kind");
}

}  // namespace lv::part::solver
