#include "kernel/meshing/predicates.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>

namespace lv::meshing {
namespace {

// Dekker's splitter, 2^27 + 1.
constexpr double kSplitter = 134217729.0;

// x + y == a + b exactly, with x the rounded sum.
inline void two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  const double b_virtual = x - a;
  const double a_virtual = x - b_virtual;
  y = (a - a_virtual) + (b - b_virtual);
}

// x + y == a - b exactly.
inline void two_diff(double a, double b, double& x, double& y) {
  x = a - b;
  const double b_virtual = a - x;
  const double a_virtual = x + b_virtual;
  y = (a - a_virtual) + (b_virtual - b);
}

// As two_sum, for |a| >= |b|.
inline void fast_two_sum(double a, double b, double& x, double& y) {
  x = a + b;
  y = b - (x - a);
}

inline void split(double a, double& hi, double& lo) {
  const double c = kSplitter * a;
  const double big = c - a;
  hi = c - big;
  lo = a - hi;
}

// x + y == a * b exactly, with b already split into bhi + blo (no fused
// multiply-add is used: contraction is off).
inline void two_product_split(double a, double b, double bhi, double blo, double& x, double& y) {
  x = a * b;
  double ahi, alo;
  split(a, ahi, alo);
  const double err1 = x - ahi * bhi;
  const double err2 = err1 - alo * bhi;
  const double err3 = err2 - ahi * blo;
  y = alo * blo - err3;
}

// x + y == a * b exactly.
inline void two_product(double a, double b, double& x, double& y) {
  double bhi, blo;
  split(b, bhi, blo);
  two_product_split(a, b, bhi, blo, x, y);
}

// An expansion: components ordered by increasing magnitude, non-overlapping,
// zeros eliminated (a zero value is the single component 0). The capacity
// covers the largest expansion the exact in-circle evaluation builds.
struct Expansion {
  static constexpr std::size_t kCapacity = 448;
  std::array<double, kCapacity> c;
  std::size_t n = 0;

  Expansion() = default;
  // Copies only the components in use: the arrays are large and mostly empty.
  Expansion(const Expansion& other) : n(other.n) {
    std::copy(other.c.begin(), other.c.begin() + static_cast<std::ptrdiff_t>(n), c.begin());
  }
  Expansion& operator=(const Expansion& other) {
    n = other.n;
    std::copy(other.c.begin(), other.c.begin() + static_cast<std::ptrdiff_t>(n), c.begin());
    return *this;
  }

  double sign() const { return n == 0 ? 0.0 : c[n - 1]; }
};

// h = e + f (linear merge of two expansions of en and fn components, each
// at least one); returns the number of components of h, which has room for
// en + fn.
std::size_t add_components(const double* e, std::size_t en, const double* f, std::size_t fn, double* h) {
  std::size_t ei = 0, fi = 0, hn = 0;
  double enow = e[0], fnow = f[0];
  double q, qnew, hh;
  auto next_e = [&] {
    ++ei;
    enow = ei < en ? e[ei] : 0.0;
  };
  auto next_f = [&] {
    ++fi;
    fnow = fi < fn ? f[fi] : 0.0;
  };
  if ((fnow > enow) == (fnow > -enow)) {
    q = enow;
    next_e();
  } else {
    q = fnow;
    next_f();
  }
  if (ei < en && fi < fn) {
    if ((fnow > enow) == (fnow > -enow)) {
      fast_two_sum(enow, q, qnew, hh);
      next_e();
    } else {
      fast_two_sum(fnow, q, qnew, hh);
      next_f();
    }
    q = qnew;
    if (hh != 0.0) h[hn++] = hh;
    while (ei < en && fi < fn) {
      if ((fnow > enow) == (fnow > -enow)) {
        two_sum(q, enow, qnew, hh);
        next_e();
      } else {
        two_sum(q, fnow, qnew, hh);
        next_f();
      }
      q = qnew;
      if (hh != 0.0) h[hn++] = hh;
    }
  }
  while (ei < en) {
    two_sum(q, enow, qnew, hh);
    next_e();
    q = qnew;
    if (hh != 0.0) h[hn++] = hh;
  }
  while (fi < fn) {
    two_sum(q, fnow, qnew, hh);
    next_f();
    q = qnew;
    if (hh != 0.0) h[hn++] = hh;
  }
  if (q != 0.0 || hn == 0) h[hn++] = q;
  return hn;
}

void add(const Expansion& e, const Expansion& f, Expansion& h) {
  h.n = add_components(e.c.data(), e.n, f.c.data(), f.n, h.c.data());
}

// h = e * b for an expansion of en components (at least one); returns the
// number of components of h, which has room for 2 * en.
std::size_t scale_components(const double* e, std::size_t en, double b, double* h) {
  double bhi, blo;
  split(b, bhi, blo);
  double q, hh, p1, p0, sum;
  std::size_t hn = 0;
  two_product_split(e[0], b, bhi, blo, q, hh);
  if (hh != 0.0) h[hn++] = hh;
  for (std::size_t i = 1; i < en; ++i) {
    two_product_split(e[i], b, bhi, blo, p1, p0);
    two_sum(q, p0, sum, hh);
    if (hh != 0.0) h[hn++] = hh;
    fast_two_sum(p1, sum, q, hh);
    if (hh != 0.0) h[hn++] = hh;
  }
  if (q != 0.0 || hn == 0) h[hn++] = q;
  return hn;
}

void scale(const Expansion& e, double b, Expansion& h) { h.n = scale_components(e.c.data(), e.n, b, h.c.data()); }

// e in as few components as its value needs (in place): neighbouring
// components are summed from the top down, then from the bottom up, keeping
// only the roundings. The value, and so its sign, stays exact, and the
// components stay non-overlapping in increasing magnitude; the sums and
// products of the in-circle cofactors otherwise carry hundreds of
// components, most of them needed by no bit of the result.
void compress(Expansion& e) {
  std::size_t bottom = e.n - 1;
  double q = e.c[bottom];
  for (std::size_t i = e.n - 1; i-- > 0;) {
    double sum, rest;
    fast_two_sum(q, e.c[i], sum, rest);
    if (rest != 0.0) {
      e.c[bottom--] = sum;
      q = rest;
    } else {
      q = sum;
    }
  }
  std::size_t top = 0;
  for (std::size_t i = bottom + 1; i < e.n; ++i) {
    double sum, rest;
    fast_two_sum(e.c[i], q, sum, rest);
    if (rest != 0.0) e.c[top++] = rest;
    q = sum;
  }
  e.c[top] = q;
  e.n = top + 1;
}

// h = e * f, as the sum of the longer of the two scaled by every component
// of the shorter. The product is exact either way; scaling the longer one
// merges far fewer components (a lift of four components times an
// orientation of twelve: four scalings and three merges instead of twelve
// and eleven).
void multiply(const Expansion& e, const Expansion& f, Expansion& h) {
  const Expansion& longer = e.n >= f.n ? e : f;
  const Expansion& shorter = e.n >= f.n ? f : e;
  Expansion term, sums[2];
  int cur = 0;
  scale(longer, shorter.c[0], sums[cur]);
  for (std::size_t i = 1; i < shorter.n; ++i) {
    scale(longer, shorter.c[i], term);
    add(sums[cur], term, sums[1 - cur]);
    cur = 1 - cur;
  }
  h = sums[cur];
  compress(h);
}

Expansion product(double a, double b) {
  Expansion e;
  double x, y;
  two_product(a, b, x, y);
  if (y != 0.0) e.c[e.n++] = y;
  if (x != 0.0 || e.n == 0) e.c[e.n++] = x;
  return e;
}

Expansion negated(Expansion e) {
  for (std::size_t i = 0; i < e.n; ++i) e.c[i] = -e.c[i];
  return e;
}

// Exact orientation of (p, q, r) as an expansion:
// px*qy - py*qx + qx*ry - qy*rx + rx*py - ry*px.
Expansion orient_exact(double px, double py, double qx, double qy, double rx, double ry) {
  Expansion a, b, s1, s2, s3, t;
  add(product(px, qy), negated(product(py, qx)), s1);
  add(product(qx, ry), negated(product(qy, rx)), s2);
  add(product(rx, py), negated(product(ry, px)), s3);
  add(s1, s2, t);
  add(t, s3, a);
  compress(a);
  return a;
}

}  // namespace

namespace detail {

double orient2d_exact(double ax, double ay, double bx, double by, double cx, double cy) {
  double acx, acy, bcx, bcy, t1, t2, t3, t4;
  two_diff(ax, cx, acx, t1);
  two_diff(ay, cy, acy, t2);
  two_diff(bx, cx, bcx, t3);
  two_diff(by, cy, bcy, t4);
  if (t1 == 0.0 && t2 == 0.0 && t3 == 0.0 && t4 == 0.0) {
    Expansion det;
    add(product(acx, bcy), negated(product(acy, bcx)), det);
    return det.sign();
  }
  return orient_exact(ax, ay, bx, by, cx, cy).sign();
}

namespace {

// Whether a + b == c + d exactly: the rounded sums and their roundings are
// equal exactly when the exact sums are.
bool equal_sums(double a, double b, double c, double d) {
  double ab, ab_tail, cd, cd_tail;
  two_sum(a, b, ab, ab_tail);
  two_sum(c, d, cd, cd_tail);
  return ab == cd && ab_tail == cd_tail;
}

// Four points that pair into two chords parallel to one axis with one
// perpendicular bisector: the corners of an isosceles trapezoid, mirrored
// about that bisector, so exactly cocircular (or collinear, or with a point
// repeated). Grid cells (rectangles) and rows of samples mirrored about a
// domain's axis are the common cases.
bool mirrored_chords(const double (&x)[4], const double (&y)[4]) {
  constexpr int kPairings[3][4] = {{0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}};
  for (const auto& p : kPairings) {
    if (y[p[0]] == y[p[1]] && y[p[2]] == y[p[3]] && equal_sums(x[p[0]], x[p[1]], x[p[2]], x[p[3]])) return true;
    if (x[p[0]] == x[p[1]] && x[p[2]] == x[p[3]] && equal_sums(y[p[0]], y[p[1]], y[p[2]], y[p[3]])) return true;
  }
  return false;
}

// The differences of a, b and c from d, rounded, with their rounding tails
// (each exact difference is the rounded one plus its tail), and whether all
// are exact.
struct Differences {
  double adx, ady, bdx, bdy, cdx, cdy;
  bool exact;
  double adx_tail, ady_tail, bdx_tail, bdy_tail, cdx_tail, cdy_tail;
};

Differences differences(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  Differences out{};
  two_diff(ax, dx, out.adx, out.adx_tail);
  two_diff(ay, dy, out.ady, out.ady_tail);
  two_diff(bx, dx, out.bdx, out.bdx_tail);
  two_diff(by, dy, out.bdy, out.bdy_tail);
  two_diff(cx, dx, out.cdx, out.cdx_tail);
  two_diff(cy, dy, out.cdy, out.cdy_tail);
  out.exact = out.adx_tail == 0.0 && out.ady_tail == 0.0 && out.bdx_tail == 0.0 && out.bdy_tail == 0.0 &&
              out.cdx_tail == 0.0 && out.cdy_tail == 0.0;
  return out;
}

// The in-circle determinant evaluated in extended precision (64-bit
// significands) with its forward error bound: the same evaluation and bound
// as the double filter with the extended unit roundoff, so nearly cocircular
// points (rounded circle samples) are decided without expansions. Like the
// double filter's, the bound covers the rounding of the differences from d
// as well, so they need not be exact: coordinates of unlike magnitudes (a
// circle sample beside a domain axis against one far from it, outline rows
// with noise in v) are decided here too. Zero when the sign is not certain.
using Ext = long double;
static_assert(std::numeric_limits<Ext>::digits >= 64, "extended precision needs a 64-bit significand");

// Whether extended arithmetic carries its 64-bit significands at run time.
// An emulator may run it in double precision (valgrind's tools do), and then
// the extended filter's bound would not hold and its signs could be wrong;
// the exact stages decide alone there, so that runs under such tools build
// the same triangles.
bool extended_precision_at_run_time() {
  volatile Ext one = 1.0L;
  volatile Ext last_bit = 0x1p-63L;
  const Ext sum = one + last_bit;
  return sum - one == last_bit;
}
const bool extended_filter_sound = extended_precision_at_run_time();

double incircle_extended(double ax, double ay, double bx, double by, double cx, double cy, double dx, double dy) {
  constexpr Ext kUnit = 0x1p-64L;
  constexpr Ext kBound = (10.0L + 96.0L * kUnit) * kUnit;
  const Ext adx = Ext(ax) - dx, ady = Ext(ay) - dy;
  const Ext bdx = Ext(bx) - dx, bdy = Ext(by) - dy;
  const Ext cdx = Ext(cx) - dx, cdy = Ext(cy) - dy;
  const Ext bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
  const Ext cdxady = cdx * ady, adxcdy = adx * cdy;
  const Ext adxbdy = adx * bdy, bdxady = bdx * ady;
  const Ext alift = adx * adx + ady * ady;
  const Ext blift = bdx * bdx + bdy * bdy;
  const Ext clift = cdx * cdx + cdy * cdy;
  const Ext det = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
  const Ext permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                        (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                        (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
  const Ext bound = kBound * permanent;
  if (det > bound) return 1.0;
  if (-det > bound) return -1.0;
  return 0.0;
}

// The in-circle sign by expansions, with the differences from d already
// formed.
double incircle_expansion(const Differences& diff, double ax, double ay, double bx, double by, double cx, double cy,
                          double dx, double dy) {
  const auto lift = [](double x, double y) {
    Expansion l;
    add(product(x, x), product(y, y), l);
    return l;
  };
  // Coordinates of nearby points (the common case: grids and boundary runs,
  // whose exact cocircularity no filter can decide) usually have exact
  // differences; then the translated determinant is exact and cheap.
  if (diff.exact) {
    const auto minor = [](double p, double q, double r, double s) {
      Expansion m;
      add(product(p, q), negated(product(r, s)), m);
      return m;
    };
    const double adx = diff.adx, ady = diff.ady, bdx = diff.bdx, bdy = diff.bdy, cdx = diff.cdx, cdy = diff.cdy;
    Expansion ta, tb, tc, s1, total;
    multiply(lift(adx, ady), minor(bdx, cdy, cdx, bdy), ta);
    multiply(lift(bdx, bdy), minor(cdx, ady, adx, cdy), tb);
    multiply(lift(cdx, cdy), minor(adx, bdy, bdx, ady), tc);
    add(ta, tb, s1);
    add(s1, tc, total);
    return total.sign();
  }

  // Otherwise: cofactor expansion of the lifted 4x4 determinant along the
  // lift column, on the untranslated coordinates so that nothing is rounded.
  Expansion ta, tb, tc, td, s1, s2, total;
  multiply(lift(ax, ay), orient_exact(bx, by, cx, cy, dx, dy), ta);
  multiply(lift(bx, by), negated(orient_exact(ax, ay, cx, cy, dx, dy)), tb);
  multiply(lift(cx, cy), orient_exact(ax, ay, bx, by, dx, dy), tc);
  multiply(lift(dx, dy), negated(orient_exact(ax, ay, bx, by, cx, cy)), td);
  add(ta, tb, s1);
  add(tc, td, s2);
  add(s1, s2, total);
  return total.sign();
}

// The adaptive stages between the extended filter and the cofactor
// expansion: the determinant of the rounded differences exactly, in
// fixed-size buffers, then (when a difference rounded) its first-order
// correction by the tails under the matching error bounds. With exact
// differences the first stage is the exact sign (exactly cocircular cells
// that are no mirrored chords); with rounded ones, points too close to
// cocircular for the extended filter are decided here unless even the tails
// leave them undecided, far below the cost of the untranslated cofactors.

// Error bounds of the two stages, relative to the permanent of the rounded
// differences: the exact determinant of the rounded differences is within
// kInCircleRoundedBound of the true one, and with the first-order tail
// correction added in doubles within kInCircleCorrectedBound, plus
// kResultBound of the rounded determinant's own size.
constexpr double kResultBound = (3.0 + 8.0 * kHalfEpsilon) * kHalfEpsilon;
constexpr double kInCircleRoundedBound = (4.0 + 48.0 * kHalfEpsilon) * kHalfEpsilon;
constexpr double kInCircleCorrectedBound = (44.0 + 576.0 * kHalfEpsilon) * kHalfEpsilon * kHalfEpsilon;

// p * q - r * s exactly, zeros eliminated, smallest component first; returns
// the number of components (one to four).
std::size_t two_by_two(double p, double q, double r, double s, double* h) {
  double x1, x0, y1, y0;
  two_product(p, q, x1, x0);
  two_product(r, s, y1, y0);
  // (x1 + x0) - (y1 + y0): y0 and then y1 grown into the expansion x.
  double i, j, z, m[4];
  two_diff(x0, y0, i, m[0]);
  two_sum(x1, i, j, z);
  two_diff(z, y1, i, m[1]);
  two_sum(j, i, m[3], m[2]);
  std::size_t n = 0;
  for (const double component : m) {
    if (component != 0.0) h[n++] = component;
  }
  if (n == 0) h[n++] = 0.0;
  return n;
}

// (x^2 + y^2) * m for a minor m of at most four components: at most 32.
std::size_t lifted_minor(const double* m, std::size_t mn, double x, double y, double* h) {
  std::array<double, 8> mx, my;
  std::array<double, 16> mxx, myy;
  const std::size_t nx = scale_components(m, mn, x, mx.data());
  const std::size_t nxx = scale_components(mx.data(), nx, x, mxx.data());
  const std::size_t ny = scale_components(m, mn, y, my.data());
  const std::size_t nyy = scale_components(my.data(), ny, y, myy.data());
  return add_components(mxx.data(), nxx, myy.data(), nyy, h);
}

double incircle_adaptive(const Differences& d, double ax, double ay, double bx, double by, double cx, double cy,
                         double dx, double dy) {
  std::array<double, 4> bc, ca, ab;
  const std::size_t nbc = two_by_two(d.bdx, d.cdy, d.cdx, d.bdy, bc.data());
  const std::size_t nca = two_by_two(d.cdx, d.ady, d.adx, d.cdy, ca.data());
  const std::size_t nab = two_by_two(d.adx, d.bdy, d.bdx, d.ady, ab.data());
  std::array<double, 32> adet, bdet, cdet;
  const std::size_t na = lifted_minor(bc.data(), nbc, d.adx, d.ady, adet.data());
  const std::size_t nb = lifted_minor(ca.data(), nca, d.bdx, d.bdy, bdet.data());
  const std::size_t nc = lifted_minor(ab.data(), nab, d.cdx, d.cdy, cdet.data());
  std::array<double, 64> abdet;
  std::array<double, 96> fin;
  const std::size_t nabd = add_components(adet.data(), na, bdet.data(), nb, abdet.data());
  const std::size_t nfin = add_components(abdet.data(), nabd, cdet.data(), nc, fin.data());
  // With exact differences this is the exact determinant: its largest
  // component carries its sign.
  if (d.exact) return fin[nfin - 1];

  double det = fin[0];
  for (std::size_t i = 1; i < nfin; ++i) det += fin[i];
  const double alift = d.adx * d.adx + d.ady * d.ady;
  const double blift = d.bdx * d.bdx + d.bdy * d.bdy;
  const double clift = d.cdx * d.cdx + d.cdy * d.cdy;
  const double permanent = (std::fabs(d.bdx * d.cdy) + std::fabs(d.cdx * d.bdy)) * alift +
                           (std::fabs(d.cdx * d.ady) + std::fabs(d.adx * d.cdy)) * blift +
                           (std::fabs(d.adx * d.bdy) + std::fabs(d.bdx * d.ady)) * clift;
  double bound = kInCircleRoundedBound * permanent;
  if (det >= bound || -det >= bound) return det;

  bound = kInCircleCorrectedBound * permanent + kResultBound * std::fabs(det);
  det += (alift * ((d.bdx * d.cdy_tail + d.cdy * d.bdx_tail) - (d.bdy * d.cdx_tail + d.cdx * d.bdy_tail)) +
          2.0 * (d.adx * d.adx_tail + d.ady * d.ady_tail) * (d.bdx * d.cdy - d.bdy * d.cdx)) +
         (blift * ((d.cdx * d.ady_tail + d.ady * d.cdx_tail) - (d.cdy * d.adx_tail + d.adx * d.cdy_tail)) +
          2.0 * (d.bdx * d.bdx_tail + d.bdy * d.bdy_tail) * (d.cdx * d.ady - d.cdy * d.adx)) +
         (clift * ((d.adx * d.bdy_tail + d.bdy * d.adx_tail) - (d.ady * d.bdx_tail + d.bdx * d.ady_tail)) +
          2.0 * (d.cdx * d.cdx_tail + d.cdy * d.cdy_tail) * (d.adx * d.bdy - d.ady * d.bdx));
  if (det >= bound || -det >= bound) return det;
  // Nearly or exactly cocircular even with the tails: the cofactors.
  return incircle_expansion(d, ax, ay, bx, by, cx, cy, dx, dy);
}

}  // namespace

double incircle_exact(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                      double dy) {
  if (mirrored_chords({ax, bx, cx, dx}, {ay, by, cy, dy})) return 0.0;
  if (extended_filter_sound) {
    if (const double sign = incircle_extended(ax, ay, bx, by, cx, cy, dx, dy); sign != 0.0) return sign;
  }
  return incircle_adaptive(differences(ax, ay, bx, by, cx, cy, dx, dy), ax, ay, bx, by, cx, cy, dx, dy);
}

double incircle_expansion(double ax, double ay, double bx, double by, double cx, double cy, double dx,
                          double dy) {
  return incircle_expansion(differences(ax, ay, bx, by, cx, cy, dx, dy), ax, ay, bx, by, cx, cy, dx, dy);
}

}  // namespace detail
}  // namespace lv::meshing
