/*
 * Fills the hole that blends leave at a corner with spline patches. Each border becomes a
 * PatchSide, three functions over 0 to 1 for point, derivative and inward direction, and
 * coons_patch_surface turns four of these in a loop into one surface. A hole with four undivided
 * sides takes a single patch. In other cases each side must come split at its midpoint: curves
 * called spokes run from the midpoints to a computed centre, and one four-sided patch fills each
 * sector between neighbouring spokes. Errors come back as text, among them a patch that folds
 * over.
 */
#include "kernel/fillet/vertex_blend.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/geometry/sample_interpolation.hpp"

namespace lv::fillet {

using core::Point3;
using core::Vector3;

namespace {

// Samples per direction of the patch. The parameter step 0.0625 in coons_patch_surface is 1/16 and
// has to change together with this.
constexpr std::size_t kGrid = 17;
// Number of intervals in a cross direction table, which has one more entry. The literals 65 and
// 64.0 in cross_direction_table must agree with it.
constexpr std::size_t kTable = 64;

Vector3 unit_or_same(Vector3 v) {
  const double l = core::magnitude(v);
  // A vector of practically zero length is returned as it is, which avoids a division by zero.
  // Callers can therefore get a vector that is not of unit length.
  return l > 1e-300 ? v / l : v;
}

// The edge's curve the way the edge runs, with its range.
struct RunningCurve {
  geometry::Curve curve;
  double t0 = 0.0;
  double t1 = 0.0;
};
RunningCurve running_curve(const topology::Edge& edge) {
  geometry::Curve c = edge.curve();
  if (!edge.orientation) c = geometry::curve_inverted(c);
  // Read after the inversion, so that the range belongs to the curve that is returned.
  const auto [t0, t1] = geometry::curve_range_tuple(c);
  return {std::move(c), t0, t1};
}

// A cross-boundary derivative field of the Coons patch: the side's cross
// direction table, blended at the ends into the neighbouring sides' end
// derivatives a and b.
struct CrossDerivative {
  // Must stay declared before x0 and x1: members are initialised in order of declaration, and
  // those two read the table's ends.
  std::array<Vector3, kTable + 1> table;
  Vector3 x0;
  Vector3 x1;
  Vector3 a_hat;
  Vector3 b_hat;
  double a_len = 0.0;
  double b_len = 0.0;

  CrossDerivative(const std::function<Vector3(double)>& cross, double sigma, Vector3 a, Vector3 b)
      : table(cross_direction_table(cross, sigma)),
        x0(table.front()),
        x1(table.back()),
        a_hat(unit_or_same(a)),
        b_hat(unit_or_same(b)),
        a_len(core::magnitude(a)),
        b_len(core::magnitude(b)) {}

  [[nodiscard]] Vector3 lookup(double x) const {
    x = std::clamp(x, 0.0, 1.0);
    const double y = static_cast<double>(kTable) * x;
    // At x = 1, y is 64, and the cap at 63 gives w = 1, so the last entry is reached without
    // reading past the table. At x = 0.51, y = 32.64 mixes entries 32 and 33 with weights 0.36 and
    // 0.64.
    const std::size_t i = std::min(static_cast<std::size_t>(std::floor(y)), kTable - 1);
    const double w = y - static_cast<double>(i);
    return table[i] * (1.0 - w) + table[i + 1] * w;
  }
  [[nodiscard]] Vector3 operator()(double x) const {
    const double m = (1.0 - x) * a_len + x * b_len;
    // At x = 0 the table's own direction cancels and a_hat remains, so the field equals a exactly;
    // at x = 1 it equals b. The patch needs this because a neighbouring side's derivative fixes
    // the cross derivative at each corner. In between, the direction follows the table with a
    // fading correction, and the length runs linearly from a_len to b_len.
    const Vector3 d = unit_or_same(lookup(x) + (a_hat - x0) * (1.0 - x) + (b_hat - x1) * x);
    return d * m;
  }
};

// The cubic Hermite weights: h0 and h1 carry the values at 0 and 1, g0 and g1 the derivatives
// there. Each is 1 for its own condition and 0 for the other three. At t = 0.5 they are 0.5, 0.5,
// 0.125 and -0.125.
double h0(double t) { return 2 * t * t * t - 3 * t * t + 1; }
double h1(double t) { return 3 * t * t - 2 * t * t * t; }
double g0(double t) { return t * t * t - 2 * t * t + t; }
double g1(double t) { return t * t * t - t * t; }

// Here a is the cross direction at the spoke's start on the hole's border and b the one at the
// centre. Both refer to the spoke as it was built; reversing happens afterwards and swaps them
// along with the rest. The curve is evaluated at x directly, so its range must be 0 to 1.
PatchSide spoke_side(const geometry::BsplineCurve<Point3>& spoke, Vector3 a, Vector3 b, bool reversed) {
  const geometry::Curve c{spoke};
  PatchSide side{[c](double x) { return geometry::curve_subs(c, x); },
                 [c](double x) { return geometry::curve_der(c, x); },
                 [a, b](double x) { return unit_or_same(a * (1.0 - x) + b * x); }};
  return reversed ? reversed_side(side) : side;
}

}  // namespace

PatchSide side_from_edge(const topology::Edge& edge, const HoleSide& hole) {
  // The functions below outlive this call, so they share ownership of the curve.
  const auto rc = std::make_shared<const RunningCurve>(running_curve(edge));
  const auto at = [rc](double x) { return rc->t0 + x * (rc->t1 - rc->t0); };
  PatchSide side;
  side.point = [rc, at](double x) { return geometry::curve_subs(rc->curve, at(x)); };
  // The range's length is the chain rule factor for the change to 0 to 1. On a range from 2 to 5,
  // x = 0.5 reads the curve at 3.5 and the derivative is multiplied by 3.
  side.derivative = [rc, at](double x) { return geometry::curve_der(rc->curve, at(x)) * (rc->t1 - rc->t0); };
  if (hole.kind == HoleSide::Kind::Face) {
    const Vector3 guide = hole.guide;
    side.cross_direction = [rc, at, guide](double x) {
      // Perpendicular to both the edge and the guide. The sign depends on the way the edge runs,
      // so the edges must go round the hole in the sense that makes this point into the patch.
      return unit_or_same(core::cross(geometry::curve_der(rc->curve, at(x)), guide));
    };
  } else {
    const Vector3 g = core::normalize(hole.guide);
    side.cross_direction = [g](double) { return g; };
  }
  return side;
}

// Only the derivative changes sign. The cross direction still points to the same side of the
// curve, whichever way the curve is run.
PatchSide reversed_side(const PatchSide& side) {
  return {[p = side.point](double x) { return p(1.0 - x); },
          [d = side.derivative](double x) { return -d(1.0 - x); },
          [c = side.cross_direction](double x) { return c(1.0 - x); }};
}

std::array<Vector3, 65> cross_direction_table(const std::function<Vector3(double)>& cross, double sigma) {
  std::array<Vector3, 65> table;
  for (std::size_t i = 0; i < kTable; ++i) table[i] = cross(static_cast<double>(i) / 64.0) * sigma;
  table[kTable] = cross(1.0) * sigma;
  return table;
}

std::expected<geometry::BsplineSurface<Point3>, std::string> coons_patch_surface(const std::array<PatchSide, 4>& in) {
  const PatchSide& b = in[0];
  const PatchSide& r = in[1];
  // The sides arrive head to tail round the loop, so the third and fourth run against the first
  // two. Turned round, bottom and top both run with u, left and right both with v.
  const PatchSide t = reversed_side(in[2]);
  const PatchSide l = reversed_side(in[3]);

  const Vector3 lp0 = l.derivative(0.0), lp1 = l.derivative(1.0);
  const Vector3 rp0 = r.derivative(0.0), rp1 = r.derivative(1.0);
  const Vector3 bp0 = b.derivative(0.0), bp1 = b.derivative(1.0);
  const Vector3 tp0 = t.derivative(0.0), tp1 = t.derivative(1.0);

  // Cross directions point into the patch. On the bottom and left sides that is the way of rising
  // v or u, on the top and right sides the opposite, hence the factor -1. The last two arguments
  // are the end derivatives of the sides that meet this one.
  const CrossDerivative cb(b.cross_direction, 1.0, lp0, rp0);
  const CrossDerivative ct(t.cross_direction, -1.0, lp1, rp1);
  const CrossDerivative cl(l.cross_direction, 1.0, bp0, tp0);
  const CrossDerivative cr(r.cross_direction, -1.0, bp1, tp1);

  const Vector3 p00 = core::to_vector(b.point(0.0));
  const Vector3 p10 = core::to_vector(b.point(1.0));
  const Vector3 p01 = core::to_vector(t.point(0.0));
  const Vector3 p11 = core::to_vector(t.point(1.0));
  const double h = 1e-4;
  // The step actually taken between the doubles 0.9999 and 1.0, which differs slightly from 1e-4.
  // Dividing by it keeps rounding out of the difference quotients.
  const double hp = 1.0 - 0.9999;
  // Each corner's mixed derivative can be estimated from either of the two sides that meet there,
  // and the two estimates need not agree. Their mean gives the corner table a single value.
  const Vector3 w00 = ((cb(h) - cb(0.0)) / h + (cl(h) - cl(0.0)) / h) * 0.5;
  const Vector3 w10 = ((cb(1.0) - cb(0.9999)) / hp + (cr(h) - cr(0.0)) / h) * 0.5;
  const Vector3 w01 = ((ct(h) - ct(0.0)) / h + (cl(1.0) - cl(0.9999)) / hp) * 0.5;
  const Vector3 w11 = ((ct(1.0) - ct(0.9999)) / hp + (cr(1.0) - cr(0.9999)) / hp) * 0.5;
  // Rows follow the u weights and columns the v weights, both in the order value at 0, value at 1,
  // derivative at 0, derivative at 1. The order must match hu and hv below.
  const Vector3 m[4][4] = {{p00, p01, lp0, lp1}, {p10, p11, rp0, rp1}, {bp0, tp0, w00, w01}, {bp1, tp1, w10, w11}};

  std::vector<double> params(kGrid);
  for (std::size_t i = 0; i < kGrid; ++i) params[i] = static_cast<double>(i) * 0.0625;
  std::array<Vector3, kGrid> bu, tu, lv, rv, cbu, ctu, clv, crv;
  for (std::size_t i = 0; i < kGrid; ++i) {
    const double x = params[i];
    bu[i] = core::to_vector(b.point(x));
    tu[i] = core::to_vector(t.point(x));
    lv[i] = core::to_vector(l.point(x));
    rv[i] = core::to_vector(r.point(x));
    cbu[i] = cb(x);
    ctu[i] = ct(x);
    clv[i] = cl(x);
    crv[i] = cr(x);
  }
  std::vector<std::vector<Point3>> grid(kGrid, std::vector<Point3>(kGrid));
  for (std::size_t i = 0; i < kGrid; ++i) {
    const double u = params[i];
    const double hu[4] = {h0(u), h1(u), g0(u), g1(u)};
    for (std::size_t j = 0; j < kGrid; ++j) {
      const double v = params[j];
      const double hv[4] = {h0(v), h1(v), g0(v), g1(v)};
      const Vector3 across_v = bu[i] * hv[0] + tu[i] * hv[1] + cbu[i] * hv[2] + ctu[i] * hv[3];
      const Vector3 across_u = lv[j] * hu[0] + rv[j] * hu[1] + clv[j] * hu[2] + crv[j] * hu[3];
      Vector3 corner = Vector3::zero();
      for (int rr = 0; rr < 4; ++rr) {
        for (int cc = 0; cc < 4; ++cc) corner = corner + m[rr][cc] * (hu[rr] * hv[cc]);
      }
      // Both sums contain the corner data, so it is subtracted once. At u = 0, across_u is just
      // the left side's point, and across_v equals the corner term and cancels, so the patch runs
      // exactly through its border there.
      grid[i][j] = core::to_point(across_v + across_u - corner);
    }
  }

  // Fold-over: every cell's diagonal cross product must agree with their sum.
  std::vector<Vector3> normals;
  normals.reserve((kGrid - 1) * (kGrid - 1));
  Vector3 sum = Vector3::zero();
  for (std::size_t i = 0; i + 1 < kGrid; ++i) {
    for (std::size_t j = 0; j + 1 < kGrid; ++j) {
      // The cross product of a cell's diagonals is twice its area as a vector: a flat unit cell
      // gives (1, 1) x (-1, 1) = 2. Its direction shows which way the cell faces.
      const Vector3 n = core::cross(grid[i + 1][j + 1] - grid[i][j], grid[i][j + 1] - grid[i + 1][j]);
      normals.push_back(n);
      sum = sum + n;
    }
  }
  const std::string folds = "the corner patch folds over (blend size too large for this corner)";
  const double total = core::magnitude(sum);
  // Not a number counts as folded.
  if (!(total >= 1e-300)) return std::unexpected(folds);
  for (const Vector3& n : normals) {
    // Cells of negligible area next to the total are let through, since their direction is mostly
    // rounding error, as where a border shrinks to a point. Any other cell that faces away from
    // the sum marks a fold.
    if (!(core::magnitude(n) <= 1e-12 * total) && !(core::dot(n, sum) > 0.0)) return std::unexpected(folds);
  }

  std::optional<geometry::KnotVec> u_knots;
  std::vector<std::vector<Point3>> columns(kGrid);
  // Interpolates in two passes: first along u for each fixed v, then along v through the control
  // points found. Every curve in a pass uses the same parameters, and the first one's knot vector
  // is kept for all, so the interpolation must derive its knots from the parameters alone.
  for (std::size_t j = 0; j < kGrid; ++j) {
    std::vector<Point3> pts(kGrid);
    for (std::size_t i = 0; i < kGrid; ++i) pts[i] = grid[i][j];
    auto curve = geometry::interpolate_curve(params, pts);
    if (!curve) return std::unexpected(curve.error());
    if (!u_knots) u_knots = curve->knot_vec;
    columns[j] = std::move(curve->control_points);
  }
  std::optional<geometry::KnotVec> v_knots;
  std::vector<std::vector<Point3>> net(columns.front().size());
  for (std::size_t c = 0; c < net.size(); ++c) {
    std::vector<Point3> pts(kGrid);
    for (std::size_t j = 0; j < kGrid; ++j) pts[j] = columns[j].at(c);
    auto curve = geometry::interpolate_curve(params, pts);
    if (!curve) return std::unexpected(curve.error());
    if (!v_knots) v_knots = curve->knot_vec;
    // The outer index counts control points in u and the inner one in v, the same order as the two
    // knot vectors below.
    net[c] = std::move(curve->control_points);
  }
  return geometry::BsplineSurface<Point3>{{std::move(*u_knots), std::move(*v_knots)}, std::move(net)};
}

std::expected<std::vector<PatchFace>, std::string> vertex_blend_patch(const std::vector<HoleSide>& sides,
                                                                      const std::vector<Vector3>& normals) {
  const bool four_unsplit =
      sides.size() == 4 && std::all_of(sides.begin(), sides.end(), [](const HoleSide& s) { return s.edges.size() == 1; });
  if (four_unsplit) {
    std::array<PatchSide, 4> patch_sides;
    topology::Wire wire;
    for (std::size_t i = 0; i < 4; ++i) {
      patch_sides[i] = side_from_edge(sides[i].edges[0], sides[i]);
      wire.edges.push_back(sides[i].edges[0]);
    }
    auto surface = coons_patch_surface(patch_sides);
    if (!surface) return std::unexpected(surface.error());
    return std::vector<PatchFace>{PatchFace{std::move(*surface), std::move(wire)}};
  }
  const std::size_t n = sides.size();
  // The sector construction needs a midpoint vertex on every side, so exactly two edges each are
  // required, and at least three sides.
  if (n < 3 || std::any_of(sides.begin(), sides.end(), [](const HoleSide& s) { return s.edges.size() != 2; })) {
    return std::unexpected(std::string("internal: corner hole sides are not split at their midpoints"));
  }

  std::vector<topology::Vertex> mid_vertex;
  std::vector<Point3> mid(n);
  std::vector<Vector3> tangent(n);
  std::vector<Vector3> cross(n);
  for (std::size_t k = 0; k < n; ++k) {
    // The first half ends where the second begins, so this vertex is the side's midpoint, and the
    // tangent there is taken from the start of the second half.
    mid_vertex.push_back(sides[k].edges[0].back());
    mid[k] = mid_vertex.back().point();
    const RunningCurve rc = running_curve(sides[k].edges[1]);
    tangent[k] = geometry::curve_der(rc.curve, rc.t0) * (rc.t1 - rc.t0);
    cross[k] = sides[k].kind == HoleSide::Kind::Face ? unit_or_same(core::cross(tangent[k], sides[k].guide))
                                                     : core::normalize(sides[k].guide);
  }
  Vector3 g = Vector3::zero();
  for (std::size_t k = 0; k < normals.size() && k < n; ++k) g = g + normals[k];
  // Normals that cancel each other leave no common direction to lift the centre along.
  if (!(core::magnitude(g) >= 1e-12)) return std::unexpected(std::string("the corner is too twisted for a vertex blend"));
  const Vector3 normal = g / core::magnitude(g);
  Vector3 centroid = Vector3::zero();
  for (const Point3& p : mid) centroid = centroid + core::to_vector(p);
  const Point3 mc = core::to_point(centroid / static_cast<double>(n));

  std::vector<double> rho(n);
  double lift = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const Vector3 hk = mid[k] - mc;
    const double height = core::dot(normal, hk);
    rho[k] = core::magnitude(hk - normal * height);
    const double w = std::clamp(core::dot(normal, cross[k]), -1.0, 1.0);
    // A circular arc that leaves the midpoint at angle asin(w) to the plane across the normal, and
    // arrives level after a run of rho, rises by rho tan(asin(w) / 2). With w = 1 and rho = 2 that
    // is a quarter circle rising by 2. The centre takes the mean height over all sides.
    lift += height + rho[k] * std::tan(std::asin(w) / 2.0);
  }
  const Point3 q = mc + normal * (lift / static_cast<double>(n));

  std::vector<geometry::BsplineCurve<Point3>> spokes;
  std::vector<Vector3> arrival(n);
  const topology::Vertex centre(q);
  std::vector<topology::Edge> spoke_edges;
  for (std::size_t k = 0; k < n; ++k) {
    const Vector3 to_q = q - mid[k];
    const double chord = core::magnitude(to_q);
    // A spoke of zero length leaves the region without a side.
    if (!(chord > 0.0)) return std::unexpected(std::string("degenerate blended corner"));
    const double alpha = std::asin(std::clamp(core::dot(normal, cross[k]), -1.0, 1.0));
    // The handle length with which a cubic Bezier curve approximates that circular arc, whose
    // radius is rho / sin(alpha). For a right angle and rho = 2 it is about 1.105. As alpha nears
    // zero the formula turns into 0 / 0, so a third of the chord is used.
    const double handle = std::fabs(alpha) > 1e-6 ? (4.0 / 3.0) * std::tan(alpha / 4.0) * rho[k] / std::sin(alpha)
                                                  : chord / 3.0;
    // A handle longer than the chord could make the spoke loop back, and a zero or non-finite one
    // gives no usable end direction.
    const double len = (handle > 0.0 && std::isfinite(handle)) ? std::min(handle, chord) : chord / 3.0;
    const Vector3 flat = to_q - normal * core::dot(to_q, normal);
    // The spokes arrive perpendicular to the common normal, so they share one tangent plane at the
    // centre. A spoke that runs straight along the normal has no such direction and keeps its
    // chord's.
    const Vector3 end_dir = core::magnitude(flat) > 1e-12 ? flat / core::magnitude(flat) : to_q / chord;
    spokes.push_back(geometry::new_bspline_curve(geometry::bezier_knot_vector(3),
                                                 {mid[k], mid[k] + cross[k] * len, q - end_dir * len, q}));
    spoke_edges.push_back(topology::Edge::make(mid_vertex[k], centre, geometry::Curve{spokes.back()}));
    arrival[k] = core::normalize(geometry::curve_der(geometry::Curve{spokes.back()}, 1.0));
  }

  std::vector<PatchFace> faces;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t k1 = (k + 1) % n;
    const std::size_t k2 = (k + 2) % n;
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: for n = 3 and
    // k = 0 it gives 2.
    const std::size_t km = (k + n - 1) % n;
    std::array<PatchSide, 4> ps;
    ps[0] = side_from_edge(sides[k].edges[1], sides[k]);
    ps[1] = side_from_edge(sides[k1].edges[0], sides[k1]);
    // At the centre, the inward direction across spoke k1 points from spoke k2 towards spoke k.
    // The next face computes the same difference for this spoke with the opposite sign, and its
    // tangent at the midpoint is opposite too. The two faces therefore share a tangent plane along
    // the spoke; this line and diff4 must change together, fallbacks included.
    const Vector3 diff3 = arrival[k2] - arrival[k];
    const Vector3 b3 = core::magnitude(diff3) <= 1e-9 ? arrival[k2] : core::normalize(diff3);
    ps[2] = spoke_side(spokes[k1], -tangent[k1] / core::magnitude(tangent[k1]), b3, false);
    const Vector3 diff4 = arrival[km] - arrival[k1];
    const Vector3 b4 = core::magnitude(diff4) <= 1e-9 ? -arrival[k1] : core::normalize(diff4);
    ps[3] = spoke_side(spokes[k], tangent[k] / core::magnitude(tangent[k]), b4, true);
    auto surface = coons_patch_surface(ps);
    if (!surface) return std::unexpected(surface.error());
    topology::Wire wire;
    // The same order and sense as the four patch sides. Each spoke edge is used forwards by one
    // face and inverted by the next, which joins the sectors.
    wire.edges = {sides[k].edges[1], sides[k1].edges[0], spoke_edges[k1], spoke_edges[k].inverse()};
    faces.push_back(PatchFace{std::move(*surface), std::move(wire)});
  }
  return faces;
}

}  // namespace lv::fillet
