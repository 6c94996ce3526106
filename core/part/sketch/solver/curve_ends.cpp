// Tangency and curvature continuity at the ends of splines and conics: the
// end nearer the other reference is chosen once from the start values, and
// one tangency equation (and, when asked, one curvature equation) is pushed.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/part/sketch/solver/builders.hpp"
#include "core/part/sketch/solver/residuals.hpp"
#include "core/part/sketch/spline.hpp"

namespace lv::part::solver {

namespace {

// Turns each spline or conic into two ends, each holding a point, a direction and, where one can
// be formed, a curvature frame. These hold equation inputs rather than coordinates. The builder
// measures both ends against the other reference at the start values, picks one and pushes
// residuals that capture positions, signs and scale by value, so the choice stays fixed while the
// solver moves the geometry. For each equation the inputs go into a vector first and the returned
// positions tell the residual where to read its duals, so a position is valid only for the vector
// it came from.
constexpr std::uint32_t kMaxDefaultDegree = 3;

struct EndDirection {
  // A handle is the direction vector itself (a); otherwise the direction is
  // b - a.
  bool handle = false;
  PointInputs a;
  // Left default when handle is set; push_direction then skips it, so the equation carries no
  // inputs it does not read.
  PointInputs b;
};

// Three control points counted inwards from the end, with constants taken from the knots. The
// first derivative there is (q1 - q0) * k1 and the second is ((q2 - q1) * i2 - (q1 - q0) * i1) *
// k2.
struct CurvatureFrame {
  PointInputs q0, q1, q2;
  double k1 = 0.0, k2 = 0.0, i1 = 0.0, i2 = 0.0;
};

struct CurveEnd {
  PointInputs point;
  EndDirection direction;
  // Empty for conics, fit splines, weighted splines, degree 1 and fewer than three points. That is
  // an error only when curvature is asked for at this end.
  std::optional<CurvatureFrame> curvature;
  // Names the absent handle instead of failing at once, so a fit spline with one handle can still
  // be constrained at the end that has it.
  std::optional<std::string> missing_handle;
};

struct CurveEnds {
  CurveEnd start;
  CurveEnd end;
};

// Applies the B-spline derivative formulas at a clamped end. For degree 3 and knots 0 0 0 0 0.5 1
// 1 1 1, the start has d1 = 0.5, d2 = 0.5 and d3 = 1, which gives k1 = 6, k2 = 12, i1 = 2 and i2 =
// 1.
std::optional<CurvatureFrame> end_curvature_frame(std::uint32_t p, const std::vector<PointInputs>& pts,
                                                  bool has_weights, const std::vector<double>& t, bool at_end) {
  const std::size_t n = pts.size();
  // Weights would change the derivative formulas, and degree 1 has no second derivative to use.
  if (p < 2 || n < 3 || has_weights) return std::nullopt;
  const std::size_t k = t.size();
  // The highest index read below is p + 2, so at least p + 3 knots are needed.
  if (k < static_cast<std::size_t>(p) + 3) return std::nullopt;
  // Measures knots as distances from the chosen end, so one set of formulas serves both. With
  // knots 0 0 0 0 0.25 1 1 1 1, s(4) is 0.25 from the start and 0.75 from the end.
  const auto s = [&](std::size_t i) { return at_end ? t[k - 1] - t[k - 1 - i] : t[i]; };
  const double d1 = s(p + 1) - s(1), d2 = s(p + 1) - s(2), d3 = s(p + 2) - s(2);
  // Each span is a divisor below. The negated comparisons reject NaN as well as zero and negative
  // spans.
  if (!(d1 > 0.0) || !(d2 > 0.0) || !(d3 > 0.0)) return std::nullopt;
  CurvatureFrame f;
  if (at_end) {
    f.q0 = pts[n - 1], f.q1 = pts[n - 2], f.q2 = pts[n - 3];
  } else {
    f.q0 = pts[0], f.q1 = pts[1], f.q2 = pts[2];
  }
  const double pd = static_cast<double>(p);
  f.k1 = pd / d1;
  f.k2 = pd * (pd - 1.0) / d2;
  f.i1 = 1.0 / d1;
  f.i2 = 1.0 / d3;
  return f;
}

// Checks that the first p + 1 knots are equal and the last p + 1 are equal, four at each side for
// degree 3. This makes the curve begin and finish on its outer control points, tangent to the
// outer legs.
bool clamped(const std::vector<double>& t, std::uint32_t p) {
  const std::size_t m = static_cast<std::size_t>(p) + 1;
  // Keeps both indexes in the loop within the vector.
  if (t.size() < m) return false;
  for (std::size_t i = 0; i < m; ++i)
    if (t[i] != t[0] || t[t.size() - 1 - i] != t.back()) return false;  // exact by design
  return true;
}

// The same index addresses entities, entity_ids and sketch_entities, so those three must stay
// parallel.
std::expected<CurveEnds, std::string> read_curve_ends(const EquationSystem& sys, std::size_t index) {
  const SolverEntity& e = sys.entities[index];
  const std::string& id = sys.entity_ids[index];
  const auto pt = [&](std::size_t i) { return unknown_point_inputs(e.points[i]); };
  if (e.kind == kConicKind) {
    CurveEnds ends;
    // A conic's points are read as start, end and a third point at which both end directions aim.
    ends.start.point = pt(0);
    ends.start.direction = {false, pt(0), pt(2)};
    ends.end.point = pt(1);
    ends.end.direction = {false, pt(1), pt(2)};
    return ends;
  }
  if (e.kind != kSplineKind) return std::unexpected(fmt::format("'{}' is not a spline or conic", id));
  const auto& spline = std::get<SplineEntity>(sys.sketch_entities[index]);
  if (spline.closed) return std::unexpected(fmt::format("spline '{}' is closed: it has no ends to constrain", id));
  const std::size_t n = e.points.size();
  CurveEnds ends;
  ends.start.point = pt(0);
  ends.end.point = pt(n - 1);
  // A fit spline takes its end directions from its handles alone and gets no curvature frame.
  if (spline.kind == SplineKind::Fit) {
    if (e.start_tangent)
      ends.start.direction = {true, unknown_point_inputs(*e.start_tangent), {}};
    else
      ends.start.missing_handle = "startTangent";
    if (e.end_tangent)
      ends.end.direction = {true, unknown_point_inputs(*e.end_tangent), {}};
    else
      ends.end.missing_handle = "endTangent";
    return ends;
  }
  // Without an explicit degree, two points give degree 1, three give 2, and four or more give 3.
  const std::uint32_t p =
      spline.degree ? *spline.degree : static_cast<std::uint32_t>(std::min<std::size_t>(n - 1, kMaxDefaultDegree));
  const std::vector<double> knots = spline.knots ? *spline.knots : default_spline_knots(n, p, false);
  // Without clamping, the outer control points taken as ends above need not lie on the curve.
  if (!clamped(knots, p))
    return std::unexpected(fmt::format("spline '{}' has unclamped knots: its ends cannot be constrained", id));
  std::vector<PointInputs> pts;
  pts.reserve(n);
  for (std::size_t i = 0; i < n; ++i) pts.push_back(pt(i));
  // Both directions run inwards along the outer leg. The index limits let a single point serve as
  // both a and b, which gives a zero-length direction instead of a read past the vector.
  ends.start.direction = {false, pts[0], pts[std::min<std::size_t>(1, n - 1)]};
  ends.end.direction = {false, pts[n - 1], pts[n >= 2 ? n - 2 : 0]};
  ends.start.curvature = end_curvature_frame(p, pts, spline.weights.has_value(), knots, false);
  ends.end.curvature = end_curvature_frame(p, pts, spline.weights.has_value(), knots, true);
  return ends;
}

Vec2 start_point(std::span<const double> v, const PointInputs& p) { return {input_value(v, p.x), input_value(v, p.y)}; }

// Used only to rank the two ends at the start values, so a rough measure is enough and nothing
// here enters an equation.
double distance_to_reference(const EquationSystem& sys, const GeomRef& other, Vec2 p) {
  const auto& v = sys.values;
  if (const auto* q = std::get_if<GeomPoint>(&other)) return dist(p, start_point(v, q->p));
  if (const auto* l = std::get_if<GeomLine>(&other)) {
    // Measures to the drawn segment, not the infinite line, so the end beside the actual line is
    // preferred.
    return point_segment_distance(p, start_point(v, l->a), start_point(v, l->b));
  }
  if (const auto* c = std::get_if<GeomCircle>(&other))
    return std::fabs(dist(p, start_point(v, c->center)) - value_radius(v, c->radius).value);
  if (const auto* e = std::get_if<GeomEllipse>(&other)) {
    const Vec2 c = start_point(v, e->center);
    const double to_center = dist(p, c);
    // Treats the rim as a circle through the major point. With a major radius of 10, a point 12
    // from the center scores 2 and a point 3 from it scores 3.
    const double to_rim = std::fabs(to_center - dist(start_point(v, e->major), c));
    return std::fmin(to_center, to_rim);
  }
  const auto ends = read_curve_ends(sys, std::get<GeomCurve>(other).entity);
  // An unreadable curve puts both ends at infinity, which selects the start; the builder reads
  // that curve again later and returns the real message.
  if (!ends) return std::numeric_limits<double>::infinity();
  const double ds = dist(p, start_point(v, ends->start.point));
  const double de = dist(p, start_point(v, ends->end.point));
  return std::isnan(de) ? ds : std::fmin(ds, de);
}

// The start unless the end is strictly nearer; a NaN distance chooses the end.
bool choose_end(double d_start, double d_end) {
  return std::isnan(d_start) || std::isnan(d_end) || d_end < d_start;
}

// Positions of a direction inside one equation.
struct DirPos {
  bool handle = false;
  Pos2 a, b;
};

DirPos push_direction(std::vector<EquationInput>& inputs, const EndDirection& d) {
  DirPos out{d.handle, push_point_inputs(inputs, d.a), {}};
  if (!d.handle) out.b = push_point_inputs(inputs, d.b);
  return out;
}

// Must mirror push_direction: a handle is used as it is, while a point pair is subtracted here so
// that the partials reach both points.
DualVec direction_at(std::span<const Dual> in, const DirPos& d) {
  return d.handle ? dual_at(in, d.a) : dual_at(in, d.b) - dual_at(in, d.a);
}

struct FramePos {
  Pos2 q0, q1, q2;
  // Plain doubles, because the knots are constants to the solver and contribute no partials.
  double k1, k2, i1, i2;
};

// A frame has six coordinates, so an equation over two frames uses twelve inputs, exactly
// kMaxEquationInputs.
FramePos push_frame(std::vector<EquationInput>& inputs, const CurvatureFrame& f) {
  const Pos2 q0 = push_point_inputs(inputs, f.q0);
  const Pos2 q1 = push_point_inputs(inputs, f.q1);
  const Pos2 q2 = push_point_inputs(inputs, f.q2);
  return {q0, q1, q2, f.k1, f.k2, f.i1, f.i2};
}

// Signed curvature of the curve running inwards from its end.
Dual frame_curvature(std::span<const Dual> in, const FramePos& f) {
  // Computes cross(c1, c2) / |c1|^3, positive when the curve turns left. For points (0,0), (1,0),
  // (2,1) with k1 = k2 = 2 and i1 = i2 = 1, c1 is (2,0), c2 is (0,2) and the result is 4 / 8 =
  // 0.5.
  const DualVec q0 = dual_at(in, f.q0), q1 = dual_at(in, f.q1), q2 = dual_at(in, f.q2);
  const DualVec c1 = (q1 - q0) * f.k1;
  const DualVec c2 = ((q2 - q1) * f.i2 - (q1 - q0) * f.i1) * f.k2;
  const Dual len = dual_length(c1);
  // When q0 and q1 coincide, dual_recip returns 0, so the curvature and its partials are zero
  // rather than infinite.
  return dual_cross(c1, c2) * dual_recip(len * len * len);
}

// Equals s times the sine of the angle between u and v, so it vanishes for parallel and for
// opposite directions. The dot version below uses the cosine and vanishes at a right angle.
Dual normalised_cross(const DualVec& u, const DualVec& v, double s) { return dual_normalised(dual_cross(u, v), u, v, s); }
Dual normalised_dot(const DualVec& u, const DualVec& v, double s) { return dual_normalised(dual_dot(u, v), u, v, s); }

// The ellipse's normal at w = E - c, with the reciprocal rule on 1/a, 1/a^2
// and 1/b^2.
DualVec ellipse_normal(const DualVec& c, const DualVec& m, const Dual& b, const DualVec& e) {
  // Takes half the gradient of x^2/a^2 + y^2/b^2 in the ellipse's own axes and turns it back into
  // sketch axes. Its length does not matter, since the caller normalises it.
  const DualVec axis = m - c;
  const Dual a = dual_length(axis);
  const DualVec u = axis * dual_recip(a);
  const DualVec v{-u.y, u.x};
  const DualVec w = e - c;
  const Dual xp = dual_dot(w, u);
  const Dual yp = dual_dot(w, v);
  const Dual inv_a2 = dual_recip(a * a);
  const Dual inv_b2 = dual_recip(b * b);
  return u * (xp * inv_a2) + v * (yp * inv_b2);
}

}  // namespace

std::expected<void, std::string> build_end_continuity_equations(EquationSystem& sys, std::size_t owner,
                                                                std::size_t curve, const GeomRef& other,
                                                                bool curvature) {
  const auto ends = read_curve_ends(sys, curve);
  if (!ends) return std::unexpected(ends.error());
  const std::string& id = sys.entity_ids[curve];
  const auto& v = sys.values;
  const double d_start = distance_to_reference(sys, other, start_point(v, ends->start.point));
  const double d_end = distance_to_reference(sys, other, start_point(v, ends->end.point));
  // Refers into ends, which lives until the function returns; the residuals copy what they need
  // from it.
  const CurveEnd& end = choose_end(d_start, d_end) ? ends->end : ends->start;
  if (end.missing_handle)
    return std::unexpected(
        fmt::format("spline '{}' needs a tangent handle ({}) at that end for tangent constraints", id, *end.missing_handle));
  const auto curvature_message = [](const std::string& which) {
    return fmt::format(
        "curvature needs a non-rational control-point spline of degree \u2265 2 with at least 3 points ('{}')", which);
  };
  if (curvature && !end.curvature) return std::unexpected(curvature_message(id));
  // Copied so that the residuals capture a number and not the system.
  const double s = sys.scale;

  if (std::holds_alternative<GeomPoint>(other)) return std::unexpected("tangent needs a curve, not a point");

  if (const auto* l = std::get_if<GeomLine>(&other)) {
    std::vector<EquationInput> inputs;
    const DirPos d = push_direction(inputs, end.direction);
    const Pos2 a = push_point_inputs(inputs, l->a);
    const Pos2 b = push_point_inputs(inputs, l->b);
    // Asks only for parallel directions; it does not place the end on the line.
    push_equation(sys, owner, std::move(inputs), [=](std::span<const Dual> in) {
      return normalised_cross(direction_at(in, d), dual_at(in, b) - dual_at(in, a), s);
    });
    if (curvature) {
      std::vector<EquationInput> cin;
      const FramePos f = push_frame(cin, *end.curvature);
      // A line has zero curvature, so the spline's own curvature is the residual. Multiplying by s
      // squared turns an inverse length into a length.
      push_equation(sys, owner, std::move(cin),
                    [=](std::span<const Dual> in) { return frame_curvature(in, f) * (s * s); });
    }
    return {};
  }

  if (const auto* c = std::get_if<GeomCircle>(&other)) {
    std::vector<EquationInput> inputs;
    const DirPos d = push_direction(inputs, end.direction);
    const Pos2 e = push_point_inputs(inputs, end.point);
    const Pos2 cc = push_point_inputs(inputs, c->center);
    // The direction must be perpendicular to the radius through the end point. The distance to the
    // center is left free here.
    push_equation(sys, owner, std::move(inputs), [=](std::span<const Dual> in) {
      return normalised_dot(direction_at(in, d), dual_at(in, e) - dual_at(in, cc), s);
    });
    if (curvature) {
      const CurvatureFrame& fr = *end.curvature;
      const DualVec q0 = value_point(v, fr.q0), q1 = value_point(v, fr.q1);
      // Records on which side of the first leg the center lies at the start, since the spline must
      // bend towards it.
      const double sign = sign_of(dual_cross(q1 - q0, value_point(v, c->center) - q0).value);
      std::vector<EquationInput> cin;
      const FramePos f = push_frame(cin, fr);
      // The center is an input (zero partials) so that the equation names
      // every quantity of the condition.
      push_point_inputs(cin, c->center);
      const RadiusDesc r = push_radius_inputs(cin, c->radius);
      // Radius times curvature must equal the sign. With radius 5 and sign 1 the residual is zero
      // at curvature 0.2.
      push_equation(sys, owner, std::move(cin), [=](std::span<const Dual> in) {
        return (dual_radius(in, r) * frame_curvature(in, f) - sign) * s;
      });
    }
    return {};
  }

  if (const auto* el = std::get_if<GeomEllipse>(&other)) {
    if (curvature) return std::unexpected("curvature with an ellipse is not supported (use tangent)");
    std::vector<EquationInput> inputs;
    const DirPos d = push_direction(inputs, end.direction);
    const Pos2 e = push_point_inputs(inputs, end.point);
    const Pos2 cc = push_point_inputs(inputs, el->center);
    const Pos2 m = push_point_inputs(inputs, el->major);
    // Taken before the push, so it is the position the minor radius is about to occupy.
    const std::size_t b = inputs.size();
    inputs.push_back(el->minor);
    push_equation(sys, owner, std::move(inputs), [=](std::span<const Dual> in) {
      const DualVec n = ellipse_normal(dual_at(in, cc), dual_at(in, m), in[b], dual_at(in, e));
      return normalised_dot(direction_at(in, d), n, s);
    });
    return {};
  }

  const std::size_t c2 = std::get<GeomCurve>(other).entity;
  if (c2 == curve) return std::unexpected("a curve cannot be tangent to itself");
  const auto ends2 = read_curve_ends(sys, c2);
  if (!ends2) return std::unexpected(ends2.error());
  const std::string& id2 = sys.entity_ids[c2];
  // The second curve's end is chosen by its distance to the end already picked on the first, so
  // that the two ends form one joint.
  const Vec2 joint = start_point(v, end.point);
  const double d2_start = dist(start_point(v, ends2->start.point), joint);
  const double d2_end = dist(start_point(v, ends2->end.point), joint);
  const CurveEnd& end2 = choose_end(d2_start, d2_end) ? ends2->end : ends2->start;
  if (end2.missing_handle)
    return std::unexpected(fmt::format("spline '{}' needs a tangent handle ({}) at that end for tangent constraints",
                                       id2, *end2.missing_handle));
  {
    std::vector<EquationInput> inputs;
    const DirPos d = push_direction(inputs, end.direction);
    const DirPos d2 = push_direction(inputs, end2.direction);
    push_equation(sys, owner, std::move(inputs), [=](std::span<const Dual> in) {
      return normalised_cross(direction_at(in, d), direction_at(in, d2), s);
    });
  }
  if (!curvature) return {};
  if (!end2.curvature) return std::unexpected(curvature_message(id2));
  const CurvatureFrame& f1 = *end.curvature;
  const CurvatureFrame& f2 = *end2.curvature;
  // Both curvatures are measured running inwards, so on a smooth joint the first legs point apart
  // and the curvatures have opposite signs. On a common arc of radius 5 they are 0.2 and -0.2, and
  // with sign -1 the difference 0.2 - (-0.2)(-1) is zero. Legs that point the same way need equal
  // curvatures.
  const double sign = sign_of(
      dual_dot(value_point(v, f1.q1) - value_point(v, f1.q0), value_point(v, f2.q1) - value_point(v, f2.q0)).value);
  std::vector<EquationInput> cin;
  const FramePos p1 = push_frame(cin, f1);
  const FramePos p2 = push_frame(cin, f2);
  push_equation(sys, owner, std::move(cin), [=](std::span<const Dual> in) {
    return (frame_curvature(in, p1) - frame_curvature(in, p2) * sign) * (s * s);
  });
  return {};
}

}  // namespace lv::part::solver
