#include "kernel/geometry/division_bound.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace lv::geometry {

// Named inside the anonymous namespace: the module is also built as one unit.
namespace {
namespace net_bound {

using Range2 = std::pair<std::pair<double, double>, std::pair<double, double>>;
using Net = std::vector<std::vector<core::Vector3>>;

// Levels of halving the bound follows; a division reaching deeper gets none.
constexpr int kMaxLevel = 48;
// The ratio of a cell's test point lies in [0.4, 0.6]: |2 r - 1| <= 0.2,
// taken a little larger for the rounding of the ratio.
constexpr double kRatioSpread = 0.2 + 1e-9;
// Relative slack on interval lengths: a list's intervals are the box's sides
// halved, each to within this.
constexpr double kLengthSlack = 1e-6;
// Rounding of a computed point, per degree and unit of the net's largest
// coordinate: far above the error of the basis sums, which is a few units
// in the last place per degree.
constexpr double kRoundingPerDegree = 1e-11;

core::Vector3 as_vector(const core::Point3& p) { return {p.x, p.y, p.z}; }

// Pieces each direction of the box is cut into, besides the knots, for the
// nets of the bounds: small enough that a partial turns little across one.
// A direction of low degree takes fewer (twice its degree, at least two):
// its pieces' control nets lie closer to them.
constexpr std::size_t kBoxPieces = 8;
std::size_t box_pieces(std::size_t degree) { return std::clamp<std::size_t>(2 * degree, 2, kBoxPieces); }
// Degrees the bound reads (the knot insertion's window is kept on the stack).
constexpr std::size_t kMaxBoundDegree = 64;

// Inserts x into the knots t of lines of points of degree p (each line a
// curve along the direction), the curves unchanged (Boehm's rule, in place:
// the point at k doubled, then the window blended from the top down).
// x lies in (t[p], t[n]); a knot standing there already is raised by one.
void insert_line_knot(std::vector<double>& t, Net& lines, std::size_t p, double x) {
  std::size_t k = p;
  while (k + 1 < t.size() && t[k + 1] <= x) ++k;
  std::array<double, kMaxBoundDegree> blend{};
  for (std::size_t i = k + 1 - p; i <= k; ++i) blend[i - (k + 1 - p)] = (x - t[i]) / (t[i + p] - t[i]);
  for (auto& line : lines) {
    line.insert(line.begin() + static_cast<std::ptrdiff_t>(k), line[k]);
    for (std::size_t i = k; i + p > k; --i) {
      const double a = blend[i - (k + 1 - p)];
      line[i] = line[i - 1] * (1.0 - a) + line[i] * a;
    }
  }
  t.insert(t.begin() + static_cast<std::ptrdiff_t>(k + 1), x);
}

Net transposed(const Net& net) {
  Net out(net[0].size(), std::vector<core::Vector3>(net.size()));
  for (std::size_t i = 0; i < net.size(); ++i) {
    for (std::size_t j = 0; j < net[i].size(); ++j) out[j][i] = net[i][j];
  }
  return out;
}

// The cuts of one direction: the distinct knots inside the domain, the
// box's ends and kBoxPieces - 1 values between, less those within a
// quarter piece of a knot (a piece then runs to the knot: the pieces still
// cover the box, and none is a sliver whose differences are mostly
// rounding). Sorted, the domain's ends included.
std::vector<double> direction_cuts(const std::vector<double>& t, std::size_t p, std::size_t count, double lo,
                                   double hi) {
  const double first = t[p];
  const double last = t[count];
  const double apart = std::max(1e-9 * (last - first), (hi - lo) / static_cast<double>(4 * box_pieces(p)));
  std::vector<double> cuts;
  for (std::size_t k = p; k <= count; ++k) {
    if (cuts.empty() || t[k] != cuts.back()) cuts.push_back(t[k]);
  }
  const std::size_t knots = cuts.size();
  const std::size_t pieces = box_pieces(p);
  for (std::size_t i = 0; i <= pieces; ++i) {
    const double x = i == pieces ? hi : lo + (hi - lo) * static_cast<double>(i) / static_cast<double>(pieces);
    bool near = false;
    for (std::size_t k = 0; k < knots; ++k) near = near || std::fabs(x - cuts[k]) <= apart;
    if (!near) cuts.push_back(x);
  }
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

// Raises every cut strictly inside the domain to `p` copies, so that the
// points of each line between two cuts are a Bezier piece.
void split_lines(std::vector<double>& t, Net& lines, std::size_t p, const std::vector<double>& cuts) {
  for (std::size_t c = 1; c + 1 < cuts.size(); ++c) {
    const double x = cuts[c];
    const auto copies = static_cast<std::size_t>(std::count(t.begin(), t.end(), x));
    for (std::size_t n = copies; n < p; ++n) insert_line_knot(t, lines, p, x);
  }
}

// The insertions split_lines makes.
std::size_t raises(const std::vector<double>& t, std::size_t p, const std::vector<double>& cuts) {
  std::size_t n = 0;
  for (std::size_t c = 1; c + 1 < cuts.size(); ++c) {
    const auto copies = static_cast<std::size_t>(std::count(t.begin(), t.end(), cuts[c]));
    n += copies < p ? p - copies : 0;
  }
  return n;
}

// The first index of the Bezier piece from cut value x (p copies of x, or
// the domain's start) in a split knot vector.
std::size_t piece_start(const std::vector<double>& t, std::size_t p, double x) {
  std::size_t k = p;
  while (k + 1 < t.size() && t[k + 1] <= x) ++k;
  return k - p;
}

// The bounds over one Bezier patch (degrees p, q, sides wu, wv; points
// net[i0 + i][j0 + j]) folded into the constants: the hull of a Bezier
// patch's control points holds it, and its partials are Bezier patches over
// the differences.
void fold_patch(const Net& net, std::size_t i0, std::size_t j0, std::size_t p, std::size_t q, double wu, double wv,
                double off, NetDivisionConstants& c) {
  const auto at = [&](std::size_t i, std::size_t j) { return net[i0 + i][j0 + j]; };
  // The patch's largest partials, squared.
  struct {
    double big_u = 0.0, big_v = 0.0, uu = 0.0, uv = 0.0, vv = 0.0;
  } patch;
  const double pu = static_cast<double>(p);
  const double pv = static_cast<double>(q);
  core::Vector3 sum_u{0.0, 0.0, 0.0};
  core::Vector3 sum_v{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < p; ++i) {
    for (std::size_t j = 0; j <= q; ++j) sum_u = sum_u + (at(i + 1, j) - at(i, j));
  }
  for (std::size_t i = 0; i <= p; ++i) {
    for (std::size_t j = 0; j < q; ++j) sum_v = sum_v + (at(i, j + 1) - at(i, j));
  }
  const double nu = core::magnitude(sum_u);
  const double nv = core::magnitude(sum_v);
  double small_u = nu > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
  double small_v = nv > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
  for (std::size_t i = 0; i <= p; ++i) {
    for (std::size_t j = 0; j <= q; ++j) {
      if (i < p) {
        const core::Vector3 d = (at(i + 1, j) - at(i, j)) * (pu / wu);
        patch.big_u = std::max(patch.big_u, core::dot(d, d));
        if (nu > 0.0) small_u = std::min(small_u, core::dot(d, sum_u) / nu);
        if (j < q) {
          const core::Vector3 e = (at(i + 1, j + 1) - at(i + 1, j) - at(i, j + 1) + at(i, j)) * (pu * pv / (wu * wv));
          patch.uv = std::max(patch.uv, core::dot(e, e));
        }
      }
      if (j < q) {
        const core::Vector3 d = (at(i, j + 1) - at(i, j)) * (pv / wv);
        patch.big_v = std::max(patch.big_v, core::dot(d, d));
        if (nv > 0.0) small_v = std::min(small_v, core::dot(d, sum_v) / nv);
      }
      if (i + 1 < p) {
        const core::Vector3 e = (at(i + 2, j) - at(i + 1, j) * 2.0 + at(i, j)) * (pu * (pu - 1.0) / (wu * wu));
        patch.uu = std::max(patch.uu, core::dot(e, e));
      }
      if (j + 1 < q) {
        const core::Vector3 e = (at(i, j + 2) - at(i, j + 1) * 2.0 + at(i, j)) * (pv * (pv - 1.0) / (wv * wv));
        patch.vv = std::max(patch.vv, core::dot(e, e));
      }
    }
  }
  // Each computed control point is off by at most `off`: the differences
  // by twice that, the second differences by four times.
  c.big_u = std::max(c.big_u, std::sqrt(patch.big_u) + 2.0 * off * pu / wu);
  c.big_v = std::max(c.big_v, std::sqrt(patch.big_v) + 2.0 * off * pv / wv);
  c.uu = std::max(c.uu, std::sqrt(patch.uu) + 4.0 * off * pu * pu / (wu * wu));
  c.uv = std::max(c.uv, std::sqrt(patch.uv) + 4.0 * off * pu * pv / (wu * wv));
  c.vv = std::max(c.vv, std::sqrt(patch.vv) + 4.0 * off * pv * pv / (wv * wv));
  c.small_u = std::min(c.small_u, std::max(small_u - 2.0 * off * pu / wu, 0.0));
  c.small_v = std::min(c.small_v, std::max(small_v - 2.0 * off * pv / wv, 0.0));
}

// Whether the knots are clamped, every knot strictly inside the domain
// stands at most `degree` times (the net is continuous along the direction;
// where a knot stands `degree` times the partial across it may jump, which
// the constants then measure) and [lo, hi] lies in the domain.
bool continuous_inside(const KnotVec& knots, std::size_t degree, std::size_t count, double lo, double hi) {
  const double first = knots[degree];
  const double last = knots[count];
  if (!(lo >= first && hi <= last && lo < hi)) return false;
  // Clamped ends: the pieces at the domain's ends are Bezier pieces too.
  if (knots[0] != first || knots[count + degree] != last) return false;
  std::size_t run = 1;
  for (std::size_t k = degree + 1; k < count; ++k) {
    run = knots[k] == knots[k - 1] ? run + 1 : 1;
    if (knots[k] > first && knots[k] < last && run > degree) return false;
  }
  return true;
}

// Whether the knots and the box let the bound read the net at all: read
// before the net is copied.
template <class Surface>
bool readable(const Surface& s, Range2 range) {
  const auto [p, q] = bspline_surface_degrees(s);
  if (p == 0 || q == 0 || p > kMaxBoundDegree || q > kMaxBoundDegree) return false;
  return continuous_inside(s.knot_vecs.first, p, s.control_points.size(), range.first.first, range.first.second) &&
         continuous_inside(s.knot_vecs.second, q, s.control_points[0].size(), range.second.first, range.second.second);
}

// The knots strictly inside (lo, hi) that stand `degree` times in the
// original vector: where the partial along the direction may jump.
std::vector<double> corner_knots(const KnotVec& knots, std::size_t degree, std::size_t count, double lo, double hi) {
  std::vector<double> out;
  std::size_t run = 1;
  for (std::size_t k = degree + 1; k < count; ++k) {
    run = knots[k] == knots[k - 1] ? run + 1 : 1;
    if (run == degree && knots[k] > lo && knots[k] < hi) out.push_back(knots[k]);
  }
  return out;
}

// The sum over the corner knots of bounds above the jump of the partial
// along the lines (each line a curve along the direction, split into Bezier
// pieces at the cuts): at a corner knot two pieces meet at one point, and on
// either side the partial across that line is a Bezier patch over the
// differences next to it, so the jump is at most the largest difference of
// those differences over the lines; each computed point is off by at most
// `off`, each difference by twice that.
double jumps_along(const std::vector<double>& t, const Net& lines, std::size_t p, const std::vector<double>& cuts,
                   const std::vector<double>& corners, double off) {
  double sum = 0.0;
  const double pd = static_cast<double>(p);
  for (const double x : corners) {
    const auto at = std::find(cuts.begin(), cuts.end(), x);
    if (at == cuts.begin() || at == cuts.end() || at + 1 == cuts.end()) continue;
    const double before = x - *(at - 1);
    const double after = *(at + 1) - x;
    // The point shared by the two pieces: the last of the piece before.
    const std::size_t k = piece_start(t, p, *(at - 1)) + p;
    double largest = 0.0;
    for (const auto& line : lines) {
      if (k == 0 || k + 1 >= line.size()) return std::numeric_limits<double>::infinity();
      const core::Vector3 jump = (line[k + 1] - line[k]) * (pd / after) - (line[k] - line[k - 1]) * (pd / before);
      largest = std::max(largest, core::magnitude(jump));
    }
    sum += largest + 2.0 * off * (pd / after + pd / before);
  }
  return sum;
}

template <class Surface>
std::optional<NetDivisionConstants> constants_of(const Surface& s, Net net, Range2 range, double tol) {
  if (!(tol > 0.0) || !std::isfinite(tol)) return std::nullopt;
  const auto [p, q] = bspline_surface_degrees(s);
  const auto& [ku, kv] = s.knot_vecs;
  const std::size_t rows = net.size();
  const std::size_t cols = net[0].size();
  const auto [u0, u1] = range.first;
  const auto [v0, v1] = range.second;
  if (p == 0 || q == 0 || p > kMaxBoundDegree || q > kMaxBoundDegree) return std::nullopt;
  if (!continuous_inside(ku, p, rows, u0, u1) || !continuous_inside(kv, q, cols, v0, v1)) return std::nullopt;
  NetDivisionConstants c;
  c.tol = tol;
  c.length_u = u1 - u0;
  c.length_v = v1 - v0;
  c.reach_u = std::max(std::fabs(u0), std::fabs(u1));
  c.reach_v = std::max(std::fabs(v0), std::fabs(v1));
  double size = 0.0;
  for (const auto& row : net) {
    for (const core::Vector3& x : row) size = std::max({size, std::fabs(x.x), std::fabs(x.y), std::fabs(x.z)});
  }
  c.rounding = kRoundingPerDegree * static_cast<double>(p + q + 2) * size * std::sqrt(3.0);
  // The net cut into Bezier patches at the knots and the box's pieces.
  std::vector<double> tu(ku.begin(), ku.end());
  std::vector<double> tv(kv.begin(), kv.end());
  const std::vector<double> cuts_u = direction_cuts(tu, p, rows, u0, u1);
  const std::vector<double> cuts_v = direction_cuts(tv, q, cols, v0, v1);
  const std::vector<double> corners_u = corner_knots(ku, p, rows, u0, u1);
  const std::vector<double> corners_v = corner_knots(kv, q, cols, v0, v1);
  // Knot insertion blends neighbouring points convexly: each insertion adds
  // at most a few units of rounding of the net's largest coordinate.
  const double off = 4.0 * static_cast<double>((cuts_u.size() * p + cuts_v.size() * q) + 1) *
                     std::numeric_limits<double>::epsilon() * size * std::sqrt(3.0);
  // The direction with fewer lines to carry its insertions goes first.
  const std::size_t raise_u = raises(tu, p, cuts_u);
  const std::size_t raise_v = raises(tv, q, cuts_v);
  if (cols * raise_u + (rows + raise_u) * raise_v <= rows * raise_v + (cols + raise_v) * raise_u) {
    Net columns = transposed(net);
    split_lines(tu, columns, p, cuts_u);
    net = transposed(columns);
    split_lines(tv, net, q, cuts_v);
  } else {
    split_lines(tv, net, q, cuts_v);
    Net columns = transposed(net);
    split_lines(tu, columns, p, cuts_u);
    net = transposed(columns);
  }
  if (!corners_u.empty()) {
    const Net columns = transposed(net);
    c.jump_u = jumps_along(tu, columns, p, cuts_u, corners_u, off);
  }
  if (!corners_v.empty()) c.jump_v = jumps_along(tv, net, q, cuts_v, corners_v, off);
  c.small_u = std::numeric_limits<double>::infinity();
  c.small_v = std::numeric_limits<double>::infinity();
  for (std::size_t a = 0; a + 1 < cuts_u.size(); ++a) {
    if (!(cuts_u[a + 1] > u0 && cuts_u[a] < u1)) continue;
    const std::size_t i0 = piece_start(tu, p, cuts_u[a]);
    if (i0 + p >= net.size()) return std::nullopt;
    for (std::size_t b = 0; b + 1 < cuts_v.size(); ++b) {
      if (!(cuts_v[b + 1] > v0 && cuts_v[b] < v1)) continue;
      const std::size_t j0 = piece_start(tv, q, cuts_v[b]);
      if (j0 + q >= net[0].size()) return std::nullopt;
      fold_patch(net, i0, j0, p, q, cuts_u[a + 1] - cuts_u[a], cuts_v[b + 1] - cuts_v[b], off, c);
    }
  }
  // Off by rounding at most relatively this much.
  c.big_u *= 1.0 + 1e-9;
  c.big_v *= 1.0 + 1e-9;
  c.uu *= 1.0 + 1e-9;
  c.uv *= 1.0 + 1e-9;
  c.vv *= 1.0 + 1e-9;
  c.small_u *= 1.0 - 1e-9;
  c.small_v *= 1.0 - 1e-9;
  c.jump_u *= 1.0 + 1e-9;
  c.jump_v *= 1.0 + 1e-9;
  const std::array<double, 12> all{c.big_u,    c.big_v,    c.uu,       c.uv,      c.vv,      c.length_u,
                                   c.length_v, c.rounding, c.small_u, c.small_v, c.jump_u, c.jump_v};
  if (!std::all_of(all.begin(), all.end(), [](double x) { return std::isfinite(x); })) return std::nullopt;
  if (!(c.big_u > 0.0) || !(c.big_v > 0.0)) return std::nullopt;
  return c;
}

// A direction's figures for one side of the analysis (u: the direction
// halved; across: the other).
struct Sides {
  double big, small, second, across_big, across_small, across_second;
  // The sums of the partials' jumps at the corner knots along each.
  double jump, across_jump;
};

// Whether a cell with sides h (the direction asked about) and k (across),
// each within its [lo, hi], can have its h side halved: it deviates past the
// tolerance, and its extent across does not pass twice its extent along h.
//
// The deviation at the test point is at most (h^2 second + k^2
// across_second) / 8 and a computed point is off by at most `rounding`. The
// extent along h is at most h big + 0.2 C + k^2 across_second / 4, for C
// the mean length of the cell's two chords across; the extent across at
// least C - h k uv / 2, and C at least k (across_small - k across_second /
// 4). Each extent is a sum of two distances between computed points: six
// roundings cover them.
//
// Where the partial along a direction jumps at corner knots (by `jump` in
// all), a line along it is a curve of bounded second derivative plus one
// ramp per corner, and a ramp leaves its chord by at most a quarter of the
// interval times its jump: the deviation gains (h jump + k across_jump) / 4,
// the extent along h k across_jump / 2, and C loses k across_jump (the
// partial at a chord's middle and elsewhere on it differ by the jumps
// between too).
bool halvable_side(const NetDivisionConstants& c, const Sides& s, double h_hi, double k_lo, double k_hi) {
  const double e = c.rounding;
  const double deviation =
      (h_hi * h_hi * s.second + k_hi * k_hi * s.across_second) * 0.125 + (h_hi * s.jump + k_hi * s.across_jump) * 0.25 +
      4.0 * e;
  if (!(deviation >= c.tol * (1.0 - 1e-9))) return false;
  const double chord = k_lo * (s.across_small - k_hi * s.across_second * 0.25 - s.across_jump);
  if (!(chord > 0.0)) return true;
  const double across = (1.0 - 2.0 * kRatioSpread) * chord;
  const double along = 2.0 * h_hi * s.big + h_hi * k_hi * c.uv * 0.5 + k_hi * k_hi * s.across_second * 0.5 +
                       k_hi * s.across_jump + 18.0 * e;
  return !(across > along * (1.0 + 1e-9));
}

// The level of an interval of length h in a side of length `length`: the
// halvings that give it, when it is one to within kLengthSlack.
std::optional<int> level_of(double h, double length) {
  if (!(h > 0.0)) return std::nullopt;
  const double r = length / h;
  const int level = static_cast<int>(std::lround(std::log2(r)));
  if (level < 0 || level > kMaxLevel) return std::nullopt;
  if (!(std::fabs(std::ldexp(h, level) / length - 1.0) <= kLengthSlack)) return std::nullopt;
  return level;
}

// The deepest level whose lengths the parameters' rounding keeps within
// kLengthSlack: each halving's middle is off by at most half a unit in the
// last place of the largest parameter.
int deepest_level(double length, double reach) {
  int level = 0;
  while (level < kMaxLevel) {
    const double next = level + 1;
    const double error = (next + 2.0) * std::numeric_limits<double>::epsilon() * reach;
    if (!(error <= 0.1 * kLengthSlack * std::ldexp(length, -(level + 1)))) break;
    ++level;
  }
  return level;
}

struct Levels {
  std::array<std::uint64_t, kMaxLevel + 1> count{};
  std::array<bool, kMaxLevel + 1> present{};
};

std::optional<Levels> levels_of(std::span<const double> xs, double length) {
  Levels out;
  if (xs.size() < 2) return std::nullopt;
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    const auto level = level_of(xs[i + 1] - xs[i], length);
    if (!level) return std::nullopt;
    ++out.count[*level];
    out.present[*level] = true;
  }
  return out;
}

}  // namespace net_bound
}  // namespace

std::optional<NetDivisionConstants> net_division_constants(
    const BsplineSurface<core::Point3>& s, std::pair<std::pair<double, double>, std::pair<double, double>> range,
    double tol) {
  using namespace net_bound;
  detail::check_surface_record(s);
  if (!readable(s, range)) return std::nullopt;
  Net net;
  net.reserve(s.control_points.size());
  for (const auto& row : s.control_points) {
    std::vector<core::Vector3>& out = net.emplace_back();
    out.reserve(row.size());
    for (const core::Point3& p : row) out.push_back(as_vector(p));
  }
  return constants_of(s, net, range, tol);
}

std::optional<NetDivisionConstants> net_division_constants(
    const NurbsSurface& s, std::pair<std::pair<double, double>, std::pair<double, double>> range, double tol) {
  using namespace net_bound;
  detail::check_surface_record(s);
  if (!readable(s, range)) return std::nullopt;
  // Equal weights make the net's surface the plain B-spline over the
  // points divided by the weight.
  const double w = s.control_points[0][0].w;
  if (!(w > 0.0) || !std::isfinite(w)) return std::nullopt;
  Net net;
  net.reserve(s.control_points.size());
  for (const auto& row : s.control_points) {
    std::vector<core::Vector3>& out = net.emplace_back();
    out.reserve(row.size());
    for (const core::Vector4& p : row) {
      // Deliberately exact: only weights that are all the same number make
      // the plain net's bounds hold.
      if (p.w != w) return std::nullopt;
      out.push_back({p.x / w, p.y / w, p.z / w});
    }
  }
  return constants_of(s, net, range, tol);
}

std::optional<DivisionBound> division_bound_from(const NetDivisionConstants& c, std::span<const double> us,
                                                 std::span<const double> vs) {
  using namespace net_bound;
  if (us.size() < 2 || vs.size() < 2) return std::nullopt;
  auto lu = levels_of(us, c.length_u);
  auto lv = levels_of(vs, c.length_v);
  if (!lu || !lv) return std::nullopt;
  const int deepest_u = deepest_level(c.length_u, c.reach_u);
  const int deepest_v = deepest_level(c.length_v, c.reach_v);
  const auto length = [](double side, int level, double slack) { return std::ldexp(side, -level) * (1.0 + slack); };
  const Sides along_u{c.big_u, c.small_u, c.uu, c.big_v, c.small_v, c.vv, c.jump_u, c.jump_v};
  const Sides along_v{c.big_v, c.small_v, c.vv, c.big_u, c.small_u, c.uu, c.jump_v, c.jump_u};
  // Whether level a of one direction can halve against some present level
  // of the other.
  const auto halves = [&](const Sides& s, double side, double across_side, int a, const Levels& across) {
    const double h_hi = length(side, a, kLengthSlack);
    for (int b = 0; b <= kMaxLevel; ++b) {
      if (!across.present[b]) continue;
      if (halvable_side(c, s, h_hi, length(across_side, b, -kLengthSlack), length(across_side, b, kLengthSlack))) {
        return true;
      }
    }
    return false;
  };
  // The reachable levels: closed under halving where some reachable level
  // across lets a level halve.
  for (bool changed = true; changed;) {
    changed = false;
    for (int a = 0; a < kMaxLevel; ++a) {
      if (lu->present[a] && !lu->present[a + 1] && halves(along_u, c.length_u, c.length_v, a, *lv)) {
        if (a + 1 > deepest_u) return std::nullopt;
        lu->present[a + 1] = true;
        changed = true;
      }
      if (lv->present[a] && !lv->present[a + 1] && halves(along_v, c.length_v, c.length_u, a, *lu)) {
        if (a + 1 > deepest_v) return std::nullopt;
        lv->present[a + 1] = true;
        changed = true;
      }
    }
  }
  // Each interval of level a becomes at most 2^(top - a) intervals, top the
  // first level from a on that cannot halve.
  const auto count = [&](const Levels& own, const Levels& across, const Sides& s, double side,
                         double across_side) -> std::optional<std::uint64_t> {
    std::uint64_t total = 1;
    for (int a = 0; a <= kMaxLevel; ++a) {
      if (own.count[a] == 0) continue;
      int top = a;
      while (top < kMaxLevel && own.present[top + 1] && halves(s, side, across_side, top, across)) ++top;
      if (top - a > 40) return std::nullopt;
      const std::uint64_t each = std::uint64_t{1} << (top - a);
      if (own.count[a] > (std::uint64_t{1} << 62) / each) return std::nullopt;
      total += own.count[a] * each;
      if (total > (std::uint64_t{1} << 62)) return std::nullopt;
    }
    return total;
  };
  const auto nu = count(*lu, *lv, along_u, c.length_u, c.length_v);
  const auto nv = count(*lv, *lu, along_v, c.length_v, c.length_u);
  if (!nu || !nv) return std::nullopt;
  return DivisionBound{*nu, *nv};
}

}  // namespace lv::geometry
