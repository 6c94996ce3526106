#include "kernel/geometry/surface_poles.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "kernel/core/segment_distance.hpp"
#include "kernel/geometry/curve_kinds.hpp"
#include "kernel/geometry/knot_insertion.hpp"
#include "kernel/geometry/processor.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::geometry {
namespace {

bool vanishes(const core::Vector3& d, double tolerance) {
  return std::fabs(d.x) <= tolerance && std::fabs(d.y) <= tolerance && std::fabs(d.z) <= tolerance;
}

// Whether a partial at least `least` long surely has a coordinate above
// `tolerance`: its largest coordinate is at least least / sqrt(3), and the
// factor 2 leaves room for the rounding of the bounds. False for NaN.
bool surely_moves(double least, double tolerance) { return least > 2.0 * tolerance; }

// A lower bound of |L x| / |x| for the linear part L of m: its least
// singular value is |det L| / (s1 s2), and s1 s2 <= (s1^2 + s2^2) / 2 <=
// |L|_F^2 / 2. Zero or NaN for a singular or non-finite part.
double least_stretch(const core::Matrix4& m) {
  const core::Vector3 c0 = m.x.truncate();
  const core::Vector3 c1 = m.y.truncate();
  const core::Vector3 c2 = m.z.truncate();
  const double frobenius2 = core::dot(c0, c0) + core::dot(c1, c1) + core::dot(c2, c2);
  return std::fabs(core::dot(c0, core::cross(c1, c2))) / (0.5 * frobenius2);
}

// The distance of an angle from the nearest multiple of pi.
double from_multiple_of_pi(double a) {
  return std::fabs(a - std::numbers::pi * std::round(a / std::numbers::pi));
}

// The control points of a net without its weights: those of a polynomial
// net as they are, those of a rational one divided by their weight when
// every weight in the index ranges is the same value (the net is then that
// polynomial net); none for differing weights.
struct NetWindow {
  std::size_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;  // inclusive index ranges
};

core::Vector3 net_point(const BsplineSurface<core::Point3>& s, std::size_t i, std::size_t j) {
  return core::to_vector(s.control_points[i][j]);
}
core::Vector3 net_point(const NurbsSurface& s, std::size_t i, std::size_t j) {
  const core::Vector4& h = s.control_points[i][j];
  return {h.x / h.w, h.y / h.w, h.z / h.w};
}
bool equal_weights(const BsplineSurface<core::Point3>&, const NetWindow&) { return true; }
bool equal_weights(const NurbsSurface& s, const NetWindow& w) {
  const double first = s.control_points[w.i0][w.j0].w;
  if (!(first > 0.0)) return false;
  for (std::size_t i = w.i0; i <= w.i1; ++i) {
    for (std::size_t j = w.j0; j <= w.j1; ++j) {
      if (s.control_points[i][j].w != first) return false;  // exact: the net must be polynomial
    }
  }
  return true;
}

// The indices i of the basis functions of degree p over `knots` that may be
// nonzero somewhere in [x0, x1] (knots[i] <= x1 and knots[i + p + 1] >= x0,
// a superset of those nonzero there), or none when the interval leaves the
// knots' range.
std::optional<std::pair<std::size_t, std::size_t>> bearing_indices(const KnotVec& knots, std::size_t count,
                                                                   std::size_t p, double x0, double x1) {
  if (!(knots.front() <= x0 && x0 <= x1 && x1 <= knots.back())) return std::nullopt;
  std::optional<std::size_t> lo, hi;
  for (std::size_t i = 0; i < count; ++i) {
    if (knots[i] <= x1 && knots[i + p + 1] >= x0) {
      if (!lo) lo = i;
      hi = i;
    }
  }
  if (!lo) return std::nullopt;
  return std::pair{*lo, *hi};
}

// The control points of a Bezier curve restricted from [0, 1] to [t0, t1]
// (0 <= t0 < t1 <= 1), in place: de Casteljau's left part at t1, then the
// right part of that at t0 / t1.
template <class T>
void restrict_bezier(std::vector<T>& c, double t0, double t1) {
  const std::size_t n = c.size() - 1;
  for (std::size_t r = 1; r <= n; ++r) {
    for (std::size_t i = n; i >= r; --i) c[i] = c[i - 1] * (1.0 - t1) + c[i] * t1;
  }
  const double s = t0 / t1;
  for (std::size_t r = 1; r <= n; ++r) {
    for (std::size_t i = 0; i + r <= n; ++i) c[i] = c[i] * (1.0 - s) + c[i + 1] * s;
  }
}

// Whether a direction is one Bezier span: its knot vector is its two ends,
// each p + 1 times.
bool bezier_direction(const KnotVec& knots, std::size_t count, std::size_t p) {
  if (knots.size() != 2 * (p + 1) || count != p + 1 || !(knots.front() < knots.back())) return false;
  for (std::size_t k = 0; k <= p; ++k) {
    if (knots[k] != knots.front() || knots[p + 1 + k] != knots.back()) return false;
  }
  return true;
}

// Whether knots may be taken apart into Bezier pieces: finite (the last
// aside), in order, and every nonempty span longer than the knot tolerance
// (within which insertion and evaluation take a span as empty, so that its
// piece would not be the spline's).
bool insertable_knots(const std::vector<double>& knots) {
  for (std::size_t k = 0; k + 1 < knots.size(); ++k) {
    const double d = knots[k + 1] - knots[k];
    if (!std::isfinite(knots[k]) || !(d >= 0.0) || (d > 0.0 && d <= kKnotTolerance)) return false;
  }
  return true;
}

// A rational Bezier piece of a net: its homogeneous control points, row
// major (p + 1) x (q + 1), over [x0, x1] x [y0, y1].
struct RationalPiece {
  std::size_t p = 0, q = 0;
  std::vector<core::Vector4> h;
  std::array<double, 4> box{};
  [[nodiscard]] const core::Vector4& at(std::size_t a, std::size_t b) const { return h[a * (q + 1) + b]; }
};

// A piece's points without their weights, each with its weight in w, in
// the piece's order, and the extremes rational_piece_moves reads.
struct PieceReading {
  std::vector<core::Vector4> points;
  double least_weight = 0.0, largest_weight = 0.0, largest_point2 = 0.0;
};

// The reading of a piece, into `r` (its buffer kept over the pieces of a
// net); false for a weight not positive or not finite.
bool read_piece(const RationalPiece& piece, PieceReading& r) {
  r.points.resize(piece.h.size());
  r.least_weight = std::numeric_limits<double>::infinity();
  r.largest_weight = 0.0;
  r.largest_point2 = 0.0;
  for (std::size_t k = 0; k < piece.h.size(); ++k) {
    const core::Vector4& x = piece.h[k];
    if (!(x.w > 0.0) || !std::isfinite(x.w)) return false;
    const double f = 1.0 / x.w;
    r.points[k] = {x.x * f, x.y * f, x.z * f, x.w};
    r.least_weight = std::min(r.least_weight, x.w);
    r.largest_weight = std::max(r.largest_weight, x.w);
    r.largest_point2 = std::max(r.largest_point2, r.points[k].x * r.points[k].x + r.points[k].y * r.points[k].y +
                                                      r.points[k].z * r.points[k].z);
  }
  return true;
}

// Whether the partial along `dir` (0: u, 1: v) of a rational Bezier piece
// with positive weights surely moves by more than the tolerance over it.
// Along u, with E the points without their weights, S = A / w has the
// partial (A_u w - A w_u) / w^2, and the Bernstein basis's B_i' = B_i (i -
// p s) / (s (1 - s)) on the piece's parameter s turns its numerator into
//   sum over pairs (i, j), (i', j') with i < i' of
//     w_ij w_i'j' K (E_i'j' - E_ij),  K = B_i B_i' B_j B_j' (i' - i) / (s (1 - s)),
// K the same for the pair with j and j' exchanged. With x1 = w_ij w_i'j'
// and x2 = w_ij' w_i'j, the two pairs together are K (m (L_j + L_j') + e
// D): L_j = E_i'j - E_ij along one line, m the lesser of x1 and x2, e =
// |x1 - x2|, D the difference of the pair with the greater product. In the
// slopes p (difference) / (i' - i), the partial is a combination with
// nonnegative coefficients of the slopes along lines and those of the D, the
// latter's share at most rho = the largest e / (x1 + x2) (zero for weights
// that are a product of one along u and one along v, as a turned or swept
// net's are), and the coefficients sum to the partial of
// the piece with the values i / p in place of its points, which is at
// least (least weight / largest weight)^2 (the sum with every weight one
// is one, and w is at most the largest weight). Along a direction n, the
// partial is then at least that times (1 - rho) times the least line slope
// plus rho times the least of all slopes. n is the line slopes' sum's
// direction; the rounding of the pieces' forming and of the slopes is
// taken off.
bool rational_piece_moves(const RationalPiece& piece, int dir, double tolerance, const PieceReading& r) {
  const std::size_t p = dir == 0 ? piece.p : piece.q;
  const std::size_t across = dir == 0 ? piece.q : piece.p;
  if (p == 0) return false;
  const std::size_t lo = 2 * static_cast<std::size_t>(dir);
  const double length = piece.box[lo + 1] - piece.box[lo];
  if (!(length > 0.0) || !std::isfinite(length)) return false;
  const std::size_t columns = piece.q + 1;
  // The points and weights by (index along dir, index across it).
  const std::size_t step_a = dir == 0 ? columns : 1, step_b = dir == 0 ? 1 : columns;
  const auto at = [&](std::size_t a, std::size_t b) { return a * step_a + b * step_b; };
  const auto e = [&](std::size_t k) { return r.points[k].truncate(); };
  const auto w = [&](std::size_t k) { return r.points[k].w; };
  // The line slopes' sum, the largest slope's square and rho.
  core::Vector3 sum{};
  double largest2 = 0.0, rho = 0.0;
  for (std::size_t a = 0; a < p; ++a) {
    for (std::size_t a2 = a + 1; a2 <= p; ++a2) {
      const double scale = static_cast<double>(p) / (static_cast<double>(a2 - a) * length);
      for (std::size_t b = 0; b <= across; ++b) {
        const core::Vector3 slope = (e(at(a2, b)) - e(at(a, b))) * scale;
        sum = sum + slope;
        largest2 = std::max(largest2, core::dot(slope, slope));
        for (std::size_t b2 = b + 1; b2 <= across; ++b2) {
          const double x1 = w(at(a, b)) * w(at(a2, b2)), x2 = w(at(a, b2)) * w(at(a2, b));
          rho = std::max(rho, std::fabs(x1 - x2) / (x1 + x2));
        }
      }
    }
  }
  const double span = core::magnitude(sum);
  if (!(span > 0.0) || !std::isfinite(span) || !(rho <= 1.0)) return false;
  const core::Vector3 n = sum * (1.0 / span);
  double least_line = std::numeric_limits<double>::infinity(), least_cross = least_line;
  for (std::size_t a = 0; a < p; ++a) {
    for (std::size_t a2 = a + 1; a2 <= p; ++a2) {
      const double scale = static_cast<double>(p) / (static_cast<double>(a2 - a) * length);
      for (std::size_t b = 0; b <= across; ++b) {
        least_line = std::min(least_line, core::dot(n, e(at(a2, b)) - e(at(a, b))) * scale);
        // The cross slopes count only where some weights are not a product.
        if (rho == 0.0) continue;
        for (std::size_t b2 = 0; b2 <= across; ++b2) {
          if (b2 != b) least_cross = std::min(least_cross, core::dot(n, e(at(a2, b2)) - e(at(a, b))) * scale);
        }
      }
    }
  }
  const double least = (1.0 - rho) * least_line + rho * std::min(least_line, least_cross);
  const double ratio = r.least_weight / r.largest_weight;
  // The rounding of the pieces' forming, the restriction, the divisions by
  // the weights and the differences (a slope across lines is at most twice
  // the largest point's over the length), and the share of the slopes
  // across lines where the weights' products differ within their rounding,
  // far above what they add up to.
  const double rounding = 1024.0 * std::numeric_limits<double>::epsilon() *
                          static_cast<double>(piece.p + piece.q + 2) *
                          std::sqrt(std::max(largest2, 4.0 * r.largest_point2 * static_cast<double>(p * p) / (length * length)));
  return surely_moves(least * ratio * ratio - rounding, tolerance);
}

// Halvings of a rational Bezier piece rational_piece_clears may take before
// it gives up.
constexpr int kPieceHalvings = 4;

// The piece restricted along `dir` (0: u, 1: v) from [0, 1] to [t0, t1]
// of its own parameter, in place, by restriction of each of its lines
// along dir; `line` is the buffer for one line. Its box is left as it is.
void restrict_piece(RationalPiece& piece, int dir, double t0, double t1, std::vector<core::Vector4>& line) {
  const std::size_t degree = dir == 0 ? piece.p : piece.q;
  const std::size_t across = dir == 0 ? piece.q + 1 : piece.p + 1;
  const std::size_t columns = piece.q + 1;
  line.resize(degree + 1);
  const auto index = [&](std::size_t l, std::size_t m) { return dir == 0 ? m * columns + l : l * columns + m; };
  for (std::size_t l = 0; l < across; ++l) {
    for (std::size_t m = 0; m <= degree; ++m) line[m] = piece.h[index(l, m)];
    restrict_bezier(line, t0, t1);
    for (std::size_t m = 0; m <= degree; ++m) piece.h[index(l, m)] = line[m];
  }
}

// The piece's half along `dir` (0: u, 1: v), the first or the second.
RationalPiece half_piece(const RationalPiece& piece, int dir, bool second) {
  RationalPiece half = piece;
  std::vector<core::Vector4> line;
  restrict_piece(half, dir, second ? 0.5 : 0.0, second ? 1.0 : 0.5, line);
  const std::size_t lo = 2 * static_cast<std::size_t>(dir);
  const double middle = 0.5 * (piece.box[lo] + piece.box[lo + 1]);
  (second ? half.box[lo] : half.box[lo + 1]) = middle;
  return half;
}

// Whether the partial along `dir` at a corner of the piece (at the first
// control point of a line along dir, p w_1 / w_0 (E_1 - E_0) over the
// piece's length, or the last) is within `needed` of zero, or cannot be
// told: a partial that vanishes there ends the halving.
bool corner_partial_within(const RationalPiece& piece, int dir, double needed) {
  const std::size_t p = dir == 0 ? piece.p : piece.q;
  const std::size_t lo = 2 * static_cast<std::size_t>(dir);
  const double length = piece.box[lo + 1] - piece.box[lo];
  const auto point = [&](std::size_t along, std::size_t across) -> const core::Vector4& {
    return dir == 0 ? piece.at(along, across) : piece.at(across, along);
  };
  const std::size_t across_count = dir == 0 ? piece.q + 1 : piece.p + 1;
  for (const std::size_t l : {std::size_t{0}, across_count - 1}) {
    for (const bool last : {false, true}) {
      const core::Vector4& end = point(last ? p : 0, l);
      const core::Vector4& next = point(last ? p - 1 : 1, l);
      if (!(end.w > 0.0) || !(next.w > 0.0)) return true;
      const core::Vector3 d = core::Vector3{next.x, next.y, next.z} * (1.0 / next.w) -
                              core::Vector3{end.x, end.y, end.z} * (1.0 / end.w);
      const double partial = static_cast<double>(p) * next.w / end.w * core::magnitude(d) / length;
      if (!(partial > needed)) return true;
    }
  }
  return false;
}

// rational_piece_moves over the piece, or where it does not show it, over
// each half of it, `halvings` times at most. The halves are taken across
// dir where the piece has a degree across it: the slopes of pairs apart
// across dir carry the difference between lines along dir, which halves
// with each halving across, and a halving along dir would double it in the
// slopes (they are over the piece's length along dir). A corner whose
// partial is within twice the tolerance ends the search. `read` is the
// piece's reading; each half is read anew.
bool rational_piece_clears(const RationalPiece& piece, int dir, double tolerance, int halvings,
                           const PieceReading& read) {
  if (rational_piece_moves(piece, dir, tolerance, read)) return true;
  if (halvings == 0) return false;
  if ((dir == 0 ? piece.p : piece.q) == 0 || corner_partial_within(piece, dir, 2.0 * tolerance)) return false;
  const int split = (dir == 0 ? piece.q : piece.p) > 0 ? 1 - dir : dir;
  PieceReading half_read;
  for (const bool second : {false, true}) {
    const RationalPiece half = half_piece(piece, split, second);
    if (!read_piece(half, half_read) || !rational_piece_clears(half, dir, tolerance, halvings - 1, half_read)) {
      return false;
    }
  }
  return true;
}

// The nonempty spans of a direction (knots `knots`, degree p, `count`
// control points) that bear on [x0, x1], each with the interval where it
// overlaps it by more than a point. A span touching the interval at one end
// only is taken whole where the partial may differ on its two sides there
// (a knot of multiplicity p), and left out where they agree; a span holding
// an interval of no length is taken whole.
struct PieceSpan {
  std::size_t index = 0;
  double lo = 0.0, hi = 0.0;
};
std::vector<PieceSpan> bearing_spans(const KnotVec& knots, std::size_t count, std::size_t p, double x0, double x1) {
  std::vector<PieceSpan> out;
  const auto corner = [&](double x) {
    return static_cast<std::size_t>(std::count(knots.begin(), knots.end(), x)) >= p;
  };
  for (std::size_t i = p; i < count; ++i) {
    const double a = knots[i], b = knots[i + 1];
    if (!(a < b) || b < x0 || a > x1) continue;
    const double lo = std::max(a, x0), hi = std::min(b, x1);
    if (lo < hi) {
      out.push_back({i, lo, hi});
    } else if (x0 == x1 || (b == x0 && corner(b)) || (a == x1 && corner(a))) {
      out.push_back({i, a, b});
    }
  }
  return out;
}

// Whether each partial asked (along u, along v) of a rational net surely
// moves by more than the tolerance over the box [u0, u1] x [v0, v1]: each
// Bezier piece of a pair of spans bearing on the box (the spans' Bezier
// coefficients along u, then along v), restricted to the box, is cleared by
// rational_piece_clears. False where that is not shown (a box past the
// spline's range, knots out of order or closer than the knot tolerance, a
// weight not positive) or not asked; with `all`, both false once one asked
// is not shown.
std::array<bool, 2> rational_net_moves(const NurbsSurface& s, std::size_t pu, std::size_t pv,
                                       std::array<bool, 2> asked, bool all, double tolerance,
                                       const std::array<double, 4>& box) {
  constexpr std::array<bool, 2> kNone{false, false};
  const auto& [ku, kv] = s.knot_vecs;
  const std::size_t nu = s.control_points.size(), nv = s.control_points[0].size();
  if (!(ku[pu] <= box[0] && box[1] <= ku[nu] && kv[pv] <= box[2] && box[3] <= kv[nv])) return kNone;
  if (!insertable_knots(ku.knots) || !insertable_knots(kv.knots)) return kNone;
  const std::vector<PieceSpan> spans_u = bearing_spans(ku, nu, pu, box[0], box[1]);
  const std::vector<PieceSpan> spans_v = bearing_spans(kv, nv, pv, box[2], box[3]);
  if (spans_u.empty() || spans_v.empty()) return kNone;
  RationalPiece piece;
  piece.p = pu;
  piece.q = pv;
  piece.h.resize((pu + 1) * (pv + 1));
  // The Bezier coefficients of each span along v, then of the span along u
  // at hand, and the piece's points taken along u for each column.
  const std::size_t mu = (pu + 1) * (pu + 1), mv = (pv + 1) * (pv + 1);
  std::vector<double> coefficients(mu + mv * spans_v.size() + std::max(mu, mv));
  double* const cu = coefficients.data();
  double* const cv = cu + mu;
  double* const work = cv + mv * spans_v.size();
  for (std::size_t k = 0; k < spans_v.size(); ++k) span_bezier_coefficients(kv, spans_v[k].index, pv, cv + k * mv, work);
  std::vector<core::Vector4> columns(piece.h.size()), line;
  PieceReading read;
  for (const PieceSpan& su : spans_u) {
    span_bezier_coefficients(ku, su.index, pu, cu, work);
    for (std::size_t k = 0; k < spans_v.size(); ++k) {
      const PieceSpan& sv = spans_v[k];
      const double* const c = cv + k * mv;
      for (std::size_t a = 0; a <= pu; ++a) {
        for (std::size_t b = 0; b <= pv; ++b) {
          core::Vector4 x{0.0, 0.0, 0.0, 0.0};
          for (std::size_t i = 0; i <= pu; ++i) {
            x = x + s.control_points[su.index - pu + i][sv.index - pv + b] * cu[a * (pu + 1) + i];
          }
          columns[a * (pv + 1) + b] = x;
        }
        for (std::size_t b = 0; b <= pv; ++b) {
          core::Vector4 x{0.0, 0.0, 0.0, 0.0};
          for (std::size_t j = 0; j <= pv; ++j) x = x + columns[a * (pv + 1) + j] * c[b * (pv + 1) + j];
          piece.h[a * (pv + 1) + b] = x;
        }
      }
      // Restricted to the box along each direction of positive degree.
      const std::array<const PieceSpan*, 2> spans{&su, &sv};
      const std::array<const KnotVec*, 2> knots{&ku, &kv};
      for (std::size_t r = 0; r < 2; ++r) {
        const std::size_t degree = r == 0 ? pu : pv;
        const double k0 = (*knots[r])[spans[r]->index], k1 = (*knots[r])[spans[r]->index + 1];
        const double t0 = (spans[r]->lo - k0) / (k1 - k0), t1 = (spans[r]->hi - k0) / (k1 - k0);
        if (degree == 0 || (t0 == 0.0 && t1 == 1.0) || !(0.0 <= t0 && t0 < t1 && t1 <= 1.0)) {
          piece.box[2 * r] = k0;
          piece.box[2 * r + 1] = k1;
          continue;
        }
        piece.box[2 * r] = spans[r]->lo;
        piece.box[2 * r + 1] = spans[r]->hi;
        restrict_piece(piece, static_cast<int>(r), t0, t1, line);
      }
      const bool readable = read_piece(piece, read);
      for (const int dir : {0, 1}) {
        bool& moves = asked[static_cast<std::size_t>(dir)];
        if (!moves || (readable && rational_piece_clears(piece, dir, tolerance, kPieceHalvings, read))) continue;
        if (all) return kNone;
        moves = false;
      }
      if (!asked[0] && !asked[1]) return kNone;
    }
  }
  return asked;
}

// Whether the partial along `dir` (0: u, 1: v) surely moves by more than
// the tolerance over the box, given the window of control points whose
// basis functions bear on it: the partial's control points (differences of
// neighbouring points over their knot span, times the degree), restricted
// to the box along each direction that is one Bezier span, all lie beyond a
// plane through the origin whose normal is their sum's direction, by more
// than the tolerance and the rounding of their forming (the partial is
// their convex combination, so it is as far beyond and at least as long).
template <class Net>
bool partial_surely_moves(const Net& s, const NetWindow& w, int dir, const std::array<std::size_t, 2>& degree,
                          const std::array<const KnotVec*, 2>& knots, const std::array<bool, 2>& bezier,
                          const std::array<double, 4>& box, double tolerance) {
  const std::size_t p = degree[static_cast<std::size_t>(dir)];
  if (p == 0) return false;
  const KnotVec& kd = *knots[static_cast<std::size_t>(dir)];
  // grid[a][b]: a along u, b along v.
  const std::size_t nu = w.i1 - w.i0 + 1 - (dir == 0 ? 1 : 0);
  const std::size_t nv = w.j1 - w.j0 + 1 - (dir == 1 ? 1 : 0);
  if (nu == 0 || nv == 0) return false;
  // Row-major over (a, b), with whether each point bears on the box.
  std::vector<core::Vector3> grid(nu * nv);
  std::vector<char> bears(nu * nv, 1);
  const auto at = [nv](std::size_t a, std::size_t b) { return a * nv + b; };
  for (std::size_t a = 0; a < nu; ++a) {
    for (std::size_t b = 0; b < nv; ++b) {
      const std::size_t i = w.i0 + a, j = w.j0 + b;
      const std::size_t k = dir == 0 ? i : j;
      const double span = kd[k + p + 1] - kd[k + 1];
      // A basis function of the partial over an empty span is zero: its
      // control point bears on nothing.
      if (!(span > 0.0)) {
        bears[at(a, b)] = 0;
        continue;
      }
      const core::Vector3 d = dir == 0 ? net_point(s, i + 1, j) - net_point(s, i, j)
                                       : net_point(s, i, j + 1) - net_point(s, i, j);
      grid[at(a, b)] = d * (static_cast<double>(p) / span);
    }
  }
  // Restriction to the box along a Bezier direction (where every control
  // point bears: one span has no empty ones).
  for (std::size_t r = 0; r < 2; ++r) {
    if (!bezier[r]) continue;
    const double k0 = knots[r]->front(), k1 = knots[r]->back();
    const double t0 = (box[2 * r] - k0) / (k1 - k0), t1 = (box[2 * r + 1] - k0) / (k1 - k0);
    if (!(0.0 <= t0 && t0 < t1 && t1 <= 1.0)) continue;
    const std::size_t lines = r == 0 ? nv : nu, length = r == 0 ? nu : nv;
    if (length < 2) continue;
    std::vector<core::Vector3> c(length);
    for (std::size_t l = 0; l < lines; ++l) {
      for (std::size_t m = 0; m < length; ++m) c[m] = grid[r == 0 ? at(m, l) : at(l, m)];
      restrict_bezier(c, t0, t1);
      for (std::size_t m = 0; m < length; ++m) grid[r == 0 ? at(m, l) : at(l, m)] = c[m];
    }
  }
  core::Vector3 sum{};
  double largest = 0.0;
  bool any = false;
  for (std::size_t k = 0; k < grid.size(); ++k) {
    if (!bears[k]) continue;
    any = true;
    sum = sum + grid[k];
    largest = std::max(largest, core::magnitude(grid[k]));
  }
  const double length = core::magnitude(sum);
  if (!any || !(length > 0.0) || !std::isfinite(length)) return false;
  const core::Vector3 n = sum * (1.0 / length);
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < grid.size(); ++k) {
    if (bears[k]) least = std::min(least, core::dot(n, grid[k]));
  }
  // The rounding of the differences, the restriction and the products, far
  // above what they can add up to for the degrees a net has.
  const double rounding = 1024.0 * std::numeric_limits<double>::epsilon() * static_cast<double>(nu + nv) * largest;
  return surely_moves(least - rounding, tolerance);
}

// Whether each partial asked of a net (along u, along v) surely moves by
// more than the tolerance over the box [u0, u1] x [v0, v1], as
// SurfacePoleTest::none_within reads it; false where not asked. With `all`,
// both false once one asked is not shown (its answer is then only that of
// both together).
template <class Net>
std::array<bool, 2> net_partials_move(const Net& s, double tolerance, const std::array<double, 4>& box,
                                      std::array<bool, 2> asked, bool all) {
  constexpr std::array<bool, 2> kNone{false, false};
  if (s.control_points.empty() || s.control_points[0].empty()) return kNone;
  const auto& [ku, kv] = s.knot_vecs;
  const std::size_t nu = s.control_points.size();
  const std::size_t nv = s.control_points[0].size();
  if (ku.size() <= nu || kv.size() <= nv) return kNone;
  const std::size_t pu = ku.size() - nu - 1;
  const std::size_t pv = kv.size() - nv - 1;
  const auto ir = bearing_indices(ku, nu, pu, box[0], box[1]);
  const auto jr = bearing_indices(kv, nv, pv, box[2], box[3]);
  if (!ir || !jr) return kNone;
  const NetWindow w{ir->first, ir->second, jr->first, jr->second};
  for (std::size_t i = w.i0; i <= w.i1; ++i) {
    if (s.control_points[i].size() != nv) return kNone;
  }
  if (!equal_weights(s, w)) {
    if constexpr (std::is_same_v<Net, NurbsSurface>) return rational_net_moves(s, pu, pv, asked, all, tolerance, box);
    return kNone;
  }
  const std::array<std::size_t, 2> degree{pu, pv};
  const std::array<const KnotVec*, 2> knots{&ku, &kv};
  const std::array<bool, 2> bezier{bezier_direction(ku, nu, pu), bezier_direction(kv, nv, pv)};
  for (const int dir : {0, 1}) {
    bool& moves = asked[static_cast<std::size_t>(dir)];
    if (!moves || partial_surely_moves(s, w, dir, degree, knots, bezier, box, tolerance)) continue;
    if (all) return kNone;
    moves = false;
  }
  return asked;
}

// The partials net_none_within asks of a net: both, or the one along u or
// along v alone.
enum class NetPartials { Both, AlongU, AlongV };

template <class Net>
bool net_none_within(const Net& s, double tolerance, double u0, double u1, double v0, double v1,
                     NetPartials asked = NetPartials::Both) {
  const std::array<bool, 2> ask{asked != NetPartials::AlongV, asked != NetPartials::AlongU};
  const std::array<bool, 2> moves = net_partials_move(s, tolerance, {u0, u1, v0, v1}, ask, true);
  return (!ask[0] || moves[0]) && (!ask[1] || moves[1]);
}

// A profile control point as a homogeneous point of the radial vectors
// a x (X - o): the map is linear in the weighted coordinates, so the
// curve of these points is the profile's radial vector, a spline with the
// profile's knots and weights.
core::Vector4 radial_point(const core::Point3& x, const Revolution& r) {
  const core::Vector3 f = core::cross(r.axis, x - r.origin);
  return {f.x, f.y, f.z, 1.0};
}
core::Vector4 radial_point(const core::Vector4& h, const Revolution& r) {
  const core::Vector3 f = core::cross(r.axis, core::Vector3{h.x, h.y, h.z} - core::to_vector(r.origin) * h.w);
  return {f.x, f.y, f.z, h.w};
}

// A profile control point's offset from the axis's origin, without its
// weight; none for a weight not positive.
std::optional<core::Vector3> euclidean_offset(const core::Point3& x, const Revolution& r) { return x - r.origin; }
std::optional<core::Vector3> euclidean_offset(const core::Vector4& h, const Revolution& r) {
  if (!(h.w > 0.0)) return std::nullopt;
  return core::Vector3{h.x / h.w, h.y / h.w, h.z / h.w} - core::to_vector(r.origin);
}

// Halvings of a Bezier piece the clearance may take before it gives up.
constexpr int kClearanceHalvings = 6;

// Whether the Bezier piece of radial points `c` (homogeneous, positive
// weights) keeps more than `needed` off the origin: the piece lies in the
// convex hull of its points, no nearer the origin than the least of their
// components along their sum's direction, less `rounding`. Where that does
// not show it, the piece is halved by de Casteljau's steps and each half
// asked, `halvings` times at most.
bool bezier_clears(std::vector<core::Vector4> c, double needed, double rounding, int halvings) {
  core::Vector3 sum{};
  std::vector<core::Vector3> f(c.size());
  for (std::size_t k = 0; k < c.size(); ++k) {
    if (!(c[k].w > 0.0)) return false;
    f[k] = core::Vector3{c[k].x, c[k].y, c[k].z} * (1.0 / c[k].w);
    sum = sum + f[k];
  }
  const double length = core::magnitude(sum);
  if (!std::isfinite(length)) return false;
  if (length > 0.0) {
    const core::Vector3 d = sum * (1.0 / length);
    double least = std::numeric_limits<double>::infinity();
    for (const core::Vector3& x : f) least = std::min(least, core::dot(d, x));
    if (least - rounding > needed) return true;
  }
  // The ends are points of the curve: one as near as needed ends the search.
  if (halvings == 0 || !(core::magnitude(f.front()) > needed) || !(core::magnitude(f.back()) > needed)) return false;
  const std::size_t n = c.size() - 1;
  std::vector<core::Vector4> left(c.size());
  left[0] = c[0];
  for (std::size_t r = 1; r <= n; ++r) {
    for (std::size_t i = 0; i + r <= n; ++i) c[i] = (c[i] + c[i + 1]) * 0.5;
    left[r] = c[0];
  }
  // c now holds the right half from its start.
  return bezier_clears(std::move(left), needed, rounding, halvings - 1) &&
         bezier_clears(std::move(c), needed, rounding, halvings - 1);
}

// Whether a spline profile's points over [s0, s1] surely keep more than
// `needed` off the axis: its radial vectors a x (C(s) - o) in Bezier pieces
// (each interior knot inserted up to the degree), each piece over the range
// asked of bezier_clears. False where that is not shown (a weight not
// positive, a range past the knots, knots out of order or closer than the
// knot tolerance, where insertion would not keep the curve).
template <class P>
bool spline_profile_clears(const BsplineCurve<P>& profile, const Revolution& r, double s0, double s1,
                           double needed) {
  const std::size_t n = profile.control_points.size();
  const std::vector<double>& knots = profile.knot_vec.knots;
  if (n == 0 || knots.size() <= n) return false;
  const std::size_t p = knots.size() - n - 1;
  if (p == 0 || !(knots[p] <= s0 && s0 <= s1 && s1 <= knots[n])) return false;
  if (!insertable_knots(knots)) return false;
  BsplineCurve<core::Vector4> radial{profile.knot_vec, {}};
  radial.control_points.reserve(n);
  // The largest profile point's offset from the origin of the axis, and
  // radial vector, for the rounding.
  double largest = 0.0;
  for (const P& x : profile.control_points) {
    radial.control_points.push_back(radial_point(x, r));
    const core::Vector4& h = radial.control_points.back();
    if (!(h.w > 0.0)) return false;
    const std::optional<core::Vector3> e = euclidean_offset(x, r);
    if (!e) return false;
    largest = std::max({largest, core::magnitude(core::Vector3{h.x, h.y, h.z}) / h.w, core::magnitude(*e)});
  }
  // Each knot value of the curve's range, its ends included (an unclamped
  // vector's), up to multiplicity p in the whole vector: the control points
  // of each span are then its Bezier piece's.
  for (std::size_t k = p; k <= n; ++k) {
    const double x = knots[k];
    if (k > p && x == knots[k - 1]) continue;
    const std::vector<double>& now = radial.knot_vec.knots;
    const auto multiplicity = static_cast<std::size_t>(std::count(now.begin(), now.end(), x));
    for (std::size_t m = multiplicity; m < p; ++m) insert_knot_value(radial, x);
  }
  // The rounding of the radial points' forming, the insertions and the
  // halvings, far above what they add up to.
  const double rounding = 1024.0 * std::numeric_limits<double>::epsilon() *
                          static_cast<double>(p + 2 + kClearanceHalvings) *
                          std::max(largest, core::magnitude(core::to_vector(r.origin))) *
                          std::max(1.0, core::magnitude(r.axis));
  const std::vector<double>& u = radial.knot_vec.knots;
  const std::size_t count = radial.control_points.size();
  for (std::size_t i = p; i < count; ++i) {
    if (!(u[i] < u[i + 1]) || u[i + 1] < s0 || u[i] > s1) continue;
    std::vector<core::Vector4> piece(radial.control_points.begin() + static_cast<std::ptrdiff_t>(i - p),
                                     radial.control_points.begin() + static_cast<std::ptrdiff_t>(i + 1));
    if (!bezier_clears(std::move(piece), needed, rounding, kClearanceHalvings)) return false;
  }
  return true;
}

}  // namespace

PoleLines vanishing_partials(core::Vector3 su, core::Vector3 sv, double tolerance) {
  return {vanishes(su, tolerance), vanishes(sv, tolerance)};
}

SurfacePoleTest::SurfacePoleTest(const Surface& surface, double tolerance) : surface_(&surface), tolerance_(tolerance) {
  std::visit(
      core::Overloaded{
          [&](const Plane& p) {
            rule_ = Rule::Fixed;
            fixed_ = vanishing_partials(p.p - p.o, p.q - p.o, tolerance);
          },
          // E = c + R (sin t cos p, sin t sin p, cos t): |E_t| = R and |E_p| =
          // R |sin t| >= R 2 d / pi for t's distance d from the nearest pole
          // (a multiple of pi).
          [&](const SphericalSurface& p) {
            const double radius = least_stretch(p.transform) * std::fabs(p.entity.radius);
            if (!surely_moves(radius, tolerance)) return;
            rule_ = Rule::Sphere;
            entity_first_is_u_ = p.orientation;
            polar_window_ = std::numbers::pi * tolerance / radius;
          },
          // |E_phi| = |R + r cos psi| >= |R| - |r| and |E_psi| = |r|.
          [&](const ToroidalSurface& p) {
            const double stretch = least_stretch(p.transform);
            const double r = std::fabs(p.entity.small_radius);
            if (surely_moves(stretch * r, tolerance) &&
                surely_moves(stretch * (std::fabs(p.entity.large_radius) - r), tolerance)) {
              rule_ = Rule::Fixed;
            }
          },
          [&](const RevolutionSurface& p) {
            rule_ = Rule::Revolution;
            entity_first_is_u_ = p.orientation;
            stretch_ = least_stretch(p.transform);
          },
          [](const auto&) {},
      },
      static_cast<const Surface::variant&>(surface));
}

PoleLines SurfacePoleTest::evaluated(double u, double v) const {
  // A T-spline's array is its partials taken one by one, the point too.
  if (std::holds_alternative<Box<TsplineSurface>>(static_cast<const Surface::variant&>(*surface_))) {
    return vanishing_partials(surface_uder(*surface_, u, v), surface_vder(*surface_, u, v), tolerance_);
  }
  // Both partials from one shared evaluation: its slots are the separate
  // partials surface_uder and surface_vder, bit for bit.
  const SurfaceDerivatives<core::Vector3> d = surface_ders(*surface_, 1, u, v);
  return vanishing_partials(d.array[1][0], d.array[0][1], tolerance_);
}

PoleLines SurfacePoleTest::tested(double u, double v) const {
  switch (rule_) {
    case Rule::Fixed:
      return fixed_;
    case Rule::Sphere:
      // at() answers for a polar angle within [0, pi]; one outside lies
      // as far from a pole as from the nearest multiple of pi.
      if (from_multiple_of_pi(entity_first_is_u_ ? u : v) > polar_window_) return {};
      // The polar partial is R long everywhere (above the tolerance, or the
      // rule would be Evaluate): only the one along the parallel is asked.
      if (entity_first_is_u_) return {false, vanishes(surface_vder(*surface_, u, v), tolerance_)};
      return {vanishes(surface_uder(*surface_, u, v), tolerance_), false};
    case Rule::Revolution: {
      // E = o + R(theta)(C(s) - o) with a unit axis a: |E_s| = |C'(s)| and
      // |E_theta| = |a x (C(s) - o)|, the profile point's distance from the
      // axis.
      const auto& e = std::get<RevolutionSurface>(static_cast<const Surface::variant&>(*surface_)).entity;
      // The two orders into a buffer of their own, as curve_ders fills its
      // slots, not a record of every order zeroed at each point.
      std::array<core::Vector3, 2> c;
      curve_ders_into(e.curve, 1, entity_first_is_u_ ? u : v, c);
      const core::Vector3 d = c[0] - core::to_vector(e.revolution.origin);
      if (surely_moves(stretch_ * core::magnitude(c[1]), tolerance_) &&
          surely_moves(stretch_ * core::magnitude(core::cross(e.revolution.axis, d)), tolerance_)) {
        return {};
      }
      break;
    }
    case Rule::Evaluate:
      break;
  }
  return evaluated(u, v);
}

SurfacePoleTest::Reading SurfacePoleTest::revolution_reading(double u, double v) const {
  std::array<core::Vector3, 2> c;
  const auto& e = std::get<RevolutionSurface>(static_cast<const Surface::variant&>(*surface_)).entity;
  curve_ders_into(e.curve, 1, entity_first_is_u_ ? u : v, c);
  return revolution_reading(c, u, v);
}

SurfacePoleTest::Reading SurfacePoleTest::revolution_reading(const std::array<core::Vector3, 2>& c, double u,
                                                            double v) const {
  // tested()'s rule on the profile's orders c.
  const auto& e = std::get<RevolutionSurface>(static_cast<const Surface::variant&>(*surface_)).entity;
  const core::Vector3 d = c[0] - core::to_vector(e.revolution.origin);
  if (surely_moves(stretch_ * core::magnitude(c[1]), tolerance_) &&
      surely_moves(stretch_ * core::magnitude(core::cross(e.revolution.axis, d)), tolerance_)) {
    return {{}, entity_first_is_u_, !entity_first_is_u_};
  }
  return {evaluated(u, v), true, true};
}

std::optional<SurfacePoleTest::PointReading> SurfacePoleTest::point_and_reading(double u, double v) const {
  if (rule_ != Rule::Revolution) return std::nullopt;
  const auto& surface = std::get<RevolutionSurface>(static_cast<const Surface::variant&>(*surface_));
  const auto& profile = static_cast<const Curve::variant&>(surface.entity.curve);
  if (!std::holds_alternative<Line>(profile) && !std::holds_alternative<BsplineCurve<core::Point3>>(profile)) {
    return std::nullopt;
  }
  // tested()'s profile orders; the point's entry is curve_subs's bits for
  // these two kinds.
  std::array<core::Vector3, 2> c;
  curve_ders_into(surface.entity.curve, 1, entity_first_is_u_ ? u : v, c);
  return PointReading{revolution_point_from_profile(surface, core::to_point(c[0]), u, v),
                      revolution_reading(c, u, v)};
}

bool SurfacePoleTest::none_within(double u0, double u1, double v0, double v1) const {
  if (none_anywhere()) return true;
  const auto& kind = static_cast<const Surface::variant&>(*surface_);
  if (rule_ == Rule::Revolution) {
    // A revolved line: E_s is the line's direction everywhere, and E_theta's
    // length is the distance from the axis of the line's point, a x (C(s) -
    // o), affine in s: over the box it is no shorter than the distance of
    // the origin from the segment between its values at the box's ends.
    const auto& e = std::get<RevolutionSurface>(kind).entity;
    if (!std::holds_alternative<Line>(static_cast<const Curve::variant&>(e.curve))) return false;
    const double s0 = entity_first_is_u_ ? u0 : v0;
    const double s1 = entity_first_is_u_ ? u1 : v1;
    if (!(s0 <= s1)) return false;
    const CurveDerivatives<core::Vector3> c0 = curve_ders(e.curve, 1, s0);
    const core::Point3 c1 = curve_subs(e.curve, s1);
    const core::Vector3 o = core::to_vector(e.revolution.origin);
    const core::Point3 f0 = core::to_point(core::cross(e.revolution.axis, c0.array[0] - o));
    const core::Point3 f1 = core::to_point(core::cross(e.revolution.axis, c1 - e.revolution.origin));
    const double radius = core::segment_distance(core::Point3{0.0, 0.0, 0.0}, f0, f1);
    return surely_moves(stretch_ * core::magnitude(c0.array[1]), tolerance_) &&
           surely_moves(stretch_ * radius, tolerance_);
  }
  if (rule_ != Rule::Evaluate) return false;
  if (const auto* net = std::get_if<NurbsSurface>(&kind)) return net_none_within(*net, tolerance_, u0, u1, v0, v1);
  if (const auto* net = std::get_if<BsplineSurface<core::Point3>>(&kind)) {
    return net_none_within(*net, tolerance_, u0, u1, v0, v1);
  }
  return false;
}

bool SurfacePoleTest::clears_boxes() const {
  const auto& kind = static_cast<const Surface::variant&>(*surface_);
  if (rule_ == Rule::Revolution) {
    return std::holds_alternative<Line>(static_cast<const Curve::variant&>(std::get<RevolutionSurface>(kind).entity.curve));
  }
  return rule_ == Rule::Evaluate &&
         (std::holds_alternative<NurbsSurface>(kind) || std::holds_alternative<BsplineSurface<core::Point3>>(kind));
}

bool SurfacePoleTest::no_lines_within(bool along_u, double u0, double u1, double v0, double v1) const {
  if (none_anywhere()) return true;
  const auto& kind = static_cast<const Surface::variant&>(*surface_);
  if (rule_ == Rule::Revolution) {
    // E_theta's length is the profile point's distance from the axis (as
    // tested() reads it); the lines along the profile are not looked at.
    if (along_u == entity_first_is_u_) return false;
    const auto& e = std::get<RevolutionSurface>(kind).entity;
    const double s0 = entity_first_is_u_ ? u0 : v0;
    const double s1 = entity_first_is_u_ ? u1 : v1;
    if (!(s0 <= s1)) return false;
    const auto& profile = static_cast<const Curve::variant&>(e.curve);
    if (std::holds_alternative<Line>(profile)) {
      // Affine in s: no nearer the origin than the segment between its ends.
      const core::Vector3 a = e.revolution.axis;
      const core::Point3 f0 = core::to_point(core::cross(a, curve_subs(e.curve, s0) - e.revolution.origin));
      const core::Point3 f1 = core::to_point(core::cross(a, curve_subs(e.curve, s1) - e.revolution.origin));
      return surely_moves(stretch_ * core::segment_distance(core::Point3{0.0, 0.0, 0.0}, f0, f1), tolerance_);
    }
    // surely_moves(stretch_ * clearance, tolerance_) for any clearance above
    // this.
    if (!(stretch_ > 0.0) || !std::isfinite(stretch_)) return false;
    const double needed = 2.0 * tolerance_ / stretch_;
    if (const auto* b = std::get_if<BsplineCurve<core::Point3>>(&profile)) {
      return spline_profile_clears(*b, e.revolution, s0, s1, needed);
    }
    if (const auto* nurbs = std::get_if<NurbsCurve>(&profile)) {
      return spline_profile_clears(*nurbs, e.revolution, s0, s1, needed);
    }
    return false;
  }
  if (rule_ != Rule::Evaluate) return false;
  const NetPartials asked = along_u ? NetPartials::AlongU : NetPartials::AlongV;
  if (const auto* net = std::get_if<NurbsSurface>(&kind)) {
    return net_none_within(*net, tolerance_, u0, u1, v0, v1, asked);
  }
  if (const auto* net = std::get_if<BsplineSurface<core::Point3>>(&kind)) {
    return net_none_within(*net, tolerance_, u0, u1, v0, v1, asked);
  }
  return false;
}

std::array<bool, 2> SurfacePoleTest::no_lines_within_each(double u0, double u1, double v0, double v1) const {
  const auto& kind = static_cast<const Surface::variant&>(*surface_);
  if (!none_anywhere() && rule_ == Rule::Evaluate) {
    // A net's pieces are formed once for both partials.
    if (const auto* net = std::get_if<NurbsSurface>(&kind)) {
      return net_partials_move(*net, tolerance_, {u0, u1, v0, v1}, {true, true}, false);
    }
    if (const auto* net = std::get_if<BsplineSurface<core::Point3>>(&kind)) {
      return net_partials_move(*net, tolerance_, {u0, u1, v0, v1}, {true, true}, false);
    }
  }
  return {no_lines_within(true, u0, u1, v0, v1), no_lines_within(false, u0, u1, v0, v1)};
}

PoleLines surface_pole_lines(const Surface& surface, double u, double v, double tolerance) {
  return SurfacePoleTest(surface, tolerance).at(u, v);
}

}  // namespace lv::geometry
