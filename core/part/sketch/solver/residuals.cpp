/*
 * Builds the closures that measure how far a geometric condition is from holding, and pushes some
 * of them with their inputs. A closure runs later on Dual inputs, so its arithmetic yields the
 * value and the partials together. The positions it captures must match the order in which a
 * pusher lists the inputs; a mismatch would compile and measure the wrong geometry. Where a
 * condition has two sides, a sign passed in at build time picks one, so the residual does not
 * switch sides during a solve.
 */
#include "core/part/sketch/solver/residuals.hpp"

#include <cmath>
#include <utility>

namespace lv::part::solver {

namespace {

// 1 / b for a signed size b whose magnitude is above kRecipGuard, else 0.
Dual dual_recip_signed(const Dual& b) {
  Dual r;
  if (std::fabs(b.value) > kRecipGuard) {
    r.value = 1.0 / b.value;
    // Chain rule: (1 / b)' = -b' / b^2. For b = -2 the value is -0.5 and f is -0.25.
    const double f = -r.value * r.value;
    for (std::size_t k = 0; k < kMaxEquationInputs; ++k) r.d[k] = b.d[k] * f;
  }
  return r;
}

}  // namespace

// The radius is either one input, returned with its sign, or the distance from a center at pos[0],
// pos[1] to a rim point at pos[2], pos[3].
Dual dual_radius(std::span<const Dual> in, const RadiusDesc& r) {
  if (!r.from_points) return in[r.pos[0]];
  const DualVec c{in[r.pos[0]], in[r.pos[1]]};
  const DualVec rim{in[r.pos[2]], in[r.pos[3]]};
  return dual_length(rim - c);
}

// Drag pins use this with k = 0, their single input.
Residual fixed_value_residual(std::size_t k, double target) {
  return [k, target](std::span<const Dual> in) { return in[k] - target; };
}

// Keeps both arc ends equally far from the center: center (0, 0), start (3, 4) and end (0, 6) give
// 5 - 6 = -1.
Residual equal_arc_radii_residual(Pos2 center, Pos2 start, Pos2 end) {
  return [=](std::span<const Dual> in) {
    const DualVec c = dual_at(in, center);
    return dual_length(dual_at(in, start) - c) - dual_length(dual_at(in, end) - c);
  };
}

// Stretches the minor direction by a / minor, which turns the ellipse into a circle of radius a,
// and measures the distance to that circle. With a = 4, minor = 2 and a point 2 along the minor
// axis: q = 0, p = 2, k = 2, so 4 - 4 = 0.
Residual point_on_ellipse_residual(Pos2 center, Pos2 major, Pos2 point, std::size_t minor) {
  return [=](std::span<const Dual> in) {
    const DualVec c = dual_at(in, center);
    const DualVec axis = dual_at(in, major) - c;
    const Dual a = dual_length(axis);
    const DualVec e = axis * dual_recip(a);
    const DualVec w = dual_at(in, point) - c;
    const Dual q = dual_dot(w, e);
    const Dual p = dual_cross(e, w);
    // The sign of minor has no effect on the result, because pk is squared below.
    const Dual k = a * dual_recip_signed(in[minor]);
    const Dual pk = p * k;
    return dual_sqrt(q * q + pk * pk) - a;
  };
}

Residual distance_residual(Pos2 p, Pos2 q, double target) {
  return [=](std::span<const Dual> in) { return dual_length(dual_at(in, p) - dual_at(in, q)) - target; };
}

// The sign keeps the order of the two coordinates: 2 and 5 with sign -1 and target 3 give (2 - 5)
// * -1 - 3 = 0.
Residual coordinate_residual(std::size_t a, std::size_t b, double sign, double target) {
  return [=](std::span<const Dual> in) { return (in[a] - in[b]) * sign - target; };
}

// The factor lets one residual serve multiples of the radius; 2 compares a diameter with the
// target.
Residual radius_residual(RadiusDesc r, double factor, double target) {
  return [=](std::span<const Dual> in) { return dual_radius(in, r) * factor - target; };
}

// Sign +1 measures outwards from the circle and -1 inwards. Radius 5, center distance 3, sign -1
// and target 2 give (3 - 5) * -1 - 2 = 0.
Residual point_circle_residual(RadiusDesc r, Pos2 p, Pos2 c, double sign, double target) {
  return [=](std::span<const Dual> in) {
    return (dual_length(dual_at(in, p) - dual_at(in, c)) - dual_radius(in, r)) * sign - target;
  };
}

// Angles that differ by whole turns count as equal. With half_turn = pi, a delta of 6.0 rounds to
// one turn and becomes 6.0 - 6.283 = -0.283, the short way round.
Residual angle_residual(Pos2 u0, Pos2 u1, Pos2 v0, Pos2 v1, double target, double half_turn, double scale) {
  return [=](std::span<const Dual> in) {
    const DualVec u = dual_at(in, u1) - dual_at(in, u0);
    const DualVec v = dual_at(in, v1) - dual_at(in, v0);
    const Dual delta = dual_line_angle(u, v) - target;
    // Wrapped into [-h, h]; the rounded turn count is a constant.
    const double turns = std::round(delta.value / (2.0 * half_turn));
    return (delta - turns * 2.0 * half_turn) * scale;
  };
}

Residual difference_residual(std::size_t a, std::size_t b) {
  return [=](std::span<const Dual> in) { return in[a] - in[b]; };
}

// A horizontal pair must agree in y, a vertical one in x.
Residual axis_difference_residual(Pos2 p1, Pos2 p0, bool horizontal) {
  return [=](std::span<const Dual> in) { return horizontal ? in[p1.y] - in[p0.y] : in[p1.x] - in[p0.x]; };
}

// Handles one axis, so a full midpoint needs two of these. The residual is twice the offset: m = 4
// between 2 and 8 gives 8 - 10 = -2.
Residual midpoint_residual(std::size_t m, std::size_t a, std::size_t b) {
  return [=](std::span<const Dual> in) { return in[m] * 2.0 - in[a] - in[b]; };
}

Residual equal_length_residual(Pos2 a, Pos2 b, Pos2 c, Pos2 d) {
  return [=](std::span<const Dual> in) {
    return dual_length(dual_at(in, a) - dual_at(in, b)) - dual_length(dual_at(in, c) - dual_at(in, d));
  };
}

Residual equal_radius_residual(RadiusDesc r0, RadiusDesc r1) {
  return [=](std::span<const Dual> in) { return dual_radius(in, r0) - dual_radius(in, r1); };
}

// The cross product vanishes for parallel lines, the dot product for perpendicular ones.
Residual line_angle_residual(Pos2 a, Pos2 b, Pos2 c, Pos2 d, double scale, bool cross) {
  return [=](std::span<const Dual> in) {
    const DualVec u = dual_at(in, a) - dual_at(in, b);
    const DualVec v = dual_at(in, c) - dual_at(in, d);
    return dual_normalised(cross ? dual_cross(u, v) : dual_dot(u, v), u, v, scale);
  };
}

// With c the center of a circle through j, this makes the radius at j perpendicular to the line
// a-b, which is tangency at the joint.
Residual joint_normal_residual(Pos2 a, Pos2 b, Pos2 j, Pos2 c, double scale) {
  return [=](std::span<const Dual> in) {
    const DualVec u = dual_at(in, a) - dual_at(in, b);
    const DualVec v = dual_at(in, j) - dual_at(in, c);
    return dual_normalised(dual_dot(u, v), u, v, scale);
  };
}

// Zero when j, c1 and c2 lie on one line, whether the centers are on the same side of the joint or
// on opposite sides.
Residual joint_collinear_residual(Pos2 j, Pos2 c1, Pos2 c2, double scale) {
  return [=](std::span<const Dual> in) {
    const DualVec u = dual_at(in, j) - dual_at(in, c1);
    const DualVec v = dual_at(in, j) - dual_at(in, c2);
    return dual_normalised(dual_cross(u, v), u, v, scale);
  };
}

Residual point_on_line_residual(Pos2 p, Pos2 a, Pos2 b) {
  return [=](std::span<const Dual> in) { return dual_line_distance(dual_at(in, p), dual_at(in, a), dual_at(in, b)); };
}

Residual point_on_circle_residual(RadiusDesc r, Pos2 p, Pos2 c) {
  return [=](std::span<const Dual> in) {
    return dual_length(dual_at(in, p) - dual_at(in, c)) - dual_radius(in, r);
  };
}

// The sign selects the side of the line: distance -5, sign -1 and radius 5 give 0.
Residual line_circle_tangent_residual(RadiusDesc r, Pos2 c, Pos2 a, Pos2 b, double sign) {
  return [=](std::span<const Dual> in) {
    return dual_line_distance(dual_at(in, c), dual_at(in, a), dual_at(in, b)) * sign - dual_radius(in, r);
  };
}

// External contact wants d = a + b, internal contact the difference of the radii, with sign
// telling which is larger. For a = 2, b = 5, d = 3 and sign -1: 3 - (2 - 5) * -1 = 0.
Residual circle_circle_tangent_residual(RadiusDesc r0, RadiusDesc r1, Pos2 c1, Pos2 c0, double sign, bool external) {
  return [=](std::span<const Dual> in) {
    const Dual d = dual_length(dual_at(in, c1) - dual_at(in, c0));
    const Dual a = dual_radius(in, r0);
    const Dual b = dual_radius(in, r1);
    return external ? d - (a + b) : d - (a - b) * sign;
  };
}

Dual ellipse_line_distance(const DualVec& c, const DualVec& m, const DualVec& a, const DualVec& b, const Dual& minor) {
  const DualVec axis = m - c;
  const Dual len = dual_length(axis);
  const DualVec u = axis * dual_recip(len);
  const Dual k = len * dual_recip_signed(minor);
  const auto map = [&](const DualVec& x) {
    const DualVec w = x - c;
    return DualVec{dual_dot(w, u), k * dual_cross(u, w)};
  };
  return dual_line_distance(DualVec{}, map(a), map(b));
}

Residual line_ellipse_tangent_residual(Pos2 c, Pos2 m, Pos2 a, Pos2 b, std::size_t minor, double sign) {
  return [=](std::span<const Dual> in) {
    const DualVec cc = dual_at(in, c);
    const DualVec mm = dual_at(in, m);
    const Dual major = dual_length(mm - cc);
    return ellipse_line_distance(cc, mm, dual_at(in, a), dual_at(in, b), in[minor]) * sign - major;
  };
}

// Puts the middle of p-q on the line a-b. Symmetry also needs symmetric_perpendicular_residual,
// since this one alone lets p-q lie at a slant.
Residual symmetric_midpoint_residual(Pos2 p, Pos2 q, Pos2 a, Pos2 b) {
  return [=](std::span<const Dual> in) {
    const DualVec mid = (dual_at(in, p) + dual_at(in, q)) * 0.5;
    return dual_line_distance(mid, dual_at(in, a), dual_at(in, b));
  };
}

// Measures how far p-q runs along the line a-b; 0 means they are perpendicular.
Residual symmetric_perpendicular_residual(Pos2 b, Pos2 a, Pos2 q, Pos2 p) {
  return [=](std::span<const Dual> in) {
    const DualVec d = dual_at(in, b) - dual_at(in, a);
    const DualVec w = dual_at(in, q) - dual_at(in, p);
    return dual_div_length(dual_dot(d, w), dual_length(d));
  };
}

Residual point_line_distance_residual(Pos2 p, Pos2 a, Pos2 b, double sign, double target) {
  return [=](std::span<const Dual> in) {
    return dual_line_distance(dual_at(in, p), dual_at(in, a), dual_at(in, b)) * sign - target;
  };
}

void push_coincidence_equations(EquationSystem& sys, std::size_t owner, const PointInputs& a, const PointInputs& b) {
  push_equation(sys, owner, {a.x, b.x}, difference_residual(0, 1));
  push_equation(sys, owner, {a.y, b.y}, difference_residual(0, 1));
}

void push_point_on_line_equation(EquationSystem& sys, std::size_t owner, const PointInputs& p, const PointInputs& a,
                                 const PointInputs& b) {
  push_equation(sys, owner, {p.x, p.y, a.x, a.y, b.x, b.y}, point_on_line_residual({0, 1}, {2, 3}, {4, 5}));
}

void push_point_on_circle_equation(EquationSystem& sys, std::size_t owner, const PointInputs& p,
                                   const PointInputs& c, const RadiusSource& r) {
  // A radius source can add differing numbers of inputs, so positions come from the push helpers
  // instead of being written out.
  std::vector<EquationInput> inputs;
  const Pos2 pp = push_point_inputs(inputs, p);
  const Pos2 cc = push_point_inputs(inputs, c);
  const RadiusDesc rr = push_radius_inputs(inputs, r);
  push_equation(sys, owner, std::move(inputs), point_on_circle_residual(rr, pp, cc));
}

void push_point_on_ellipse_equation(EquationSystem& sys, std::size_t owner, const PointInputs& p,
                                    const PointInputs& center, const PointInputs& major, const EquationInput& minor) {
  // The point leads the input list while the residual takes the center first, hence the order {2,
  // 3}, {4, 5}, {0, 1}.
  push_equation(sys, owner, {p.x, p.y, center.x, center.y, major.x, major.y, minor},
                point_on_ellipse_residual({2, 3}, {4, 5}, {0, 1}, 6));
}

void push_point_line_distance_equation(EquationSystem& sys, std::size_t owner, const PointInputs& p,
                                       const PointInputs& a, const PointInputs& b, double target) {
  const auto& v = sys.values;
  // The side is read from the system's current values and then fixed; a point exactly on the line
  // gets +1.
  const double sign = sign_of(dual_line_distance(value_point(v, p), value_point(v, a), value_point(v, b)).value);
  push_equation(sys, owner, {p.x, p.y, a.x, a.y, b.x, b.y},
                point_line_distance_residual({0, 1}, {2, 3}, {4, 5}, sign, target));
}

}  // namespace lv::part::solver
