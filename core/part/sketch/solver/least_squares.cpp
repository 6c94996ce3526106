/*
 * Fits the unknowns of a sketch's equation system to its active equations.
 * levenberg_marquardt_solve splits the equations into groups that share no unknown, hands each
 * group to solve_group, then tests the residuals of all active equations once more. solve_group
 * repeats one cycle: evaluate residuals, build the normal matrix and gradient, factor with
 * damping, try the step, and keep it only if the cost falls. The groups share one values vector,
 * changed in place, and one scratch index map that each group must clear before the next uses it.
 */
#include "core/part/sketch/solver/least_squares.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kernel/cancel/cancel_token.hpp"

namespace lv::part::solver {

namespace {

// Bounds the Jacobian builds of one group; the refused trials inside one build are bounded by
// kMaxTries and kDampingCap.
constexpr std::size_t kMaxIterations = 200;
// Damping starts at 1e-10 m or more and grows tenfold, so it normally passes the cap of 1e20 m
// after about 31 refusals. This count ends the loop when m is infinite, where lambda > cap never
// becomes true.
constexpr int kMaxTries = 40;
constexpr double kFirstDamping = 1e-8;
constexpr double kMinDamping = 1e-10;
constexpr double kDampingCap = 1e20;
constexpr double kDampingGrow = 10.0;
constexpr double kDampingShrink = 0.2;
// Keeps m above 0 when all partials vanish, so damping is still positive and the pivots stay
// usable.
constexpr double kTinyDiagonal = 1e-300;
constexpr std::size_t kNoIndex = std::numeric_limits<std::size_t>::max();
// Rows of the substitutions (and of one factorisation column) between two
// cancel checks.
constexpr std::size_t kCancelCheckRows = 256;

// An owner index outside either list counts as inactive; the size test must come before active is
// indexed.
bool owner_active(const EquationSystem& sys, const std::vector<bool>& active, const Equation& eq) {
  return eq.owner < active.size() && active[eq.owner] && eq.owner < sys.owners.size();
}

// Union-find whose roots are the smallest index of their set.
struct UnionFind {
  // With n = 8, unite(5, 2) and unite(7, 5) leave both 5 and 7 under root 2.
  std::vector<std::size_t> parent;
  explicit UnionFind(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = i;
  }
  std::size_t find(std::size_t i) {
    while (parent[i] != i) {
      parent[i] = parent[parent[i]];  // path halving
      i = parent[i];
    }
    return i;
  }
  void unite(std::size_t a, std::size_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (a < b)
      parent[b] = a;
    else
      parent[a] = b;
  }
};

// fmax drops a NaN operand, so a NaN residual does not show here; the callers catch it through
// sum_squares or a comparison that NaN fails. An empty list gives 0.
double max_abs_skip_nan(std::span<const double> r) {
  double m = 0.0;
  for (const double x : r) m = std::fmax(m, std::fabs(x));
  return m;
}

// NaN and overflow carry through to the sum, which is what the isfinite tests on the cost rely on.
double sum_squares(std::span<const double> r) {
  double s = 0.0;
  for (const double x : r) s += x * x;
  return s;
}

// A symmetric group matrix stored by the lower envelope of its rows: row k
// holds columns first[k] .. k, first[k] being the smallest unknown that
// shares an equation with unknown k. Every entry outside the envelope is
// exactly 0 in H and stays exactly 0 in its Cholesky factor (no fill outside
// the envelope), so skipping those entries gives the same sums as dense
// storage, and banded groups (chains of entities) cost time and memory
// linear in their size.
struct Envelope {
  // Rows lie end to end in data. With first = {0, 0, 1} the rows hold 1, 2 and 2 entries, offset
  // is {0, 1, 3}, and at(2, 1) reads data[3 + 1 - 1] = data[3].
  std::size_t n = 0;
  std::vector<std::size_t> first;
  std::vector<std::size_t> offset;
  std::vector<double> data;

  // Requires first[k] <= c <= k; nothing is checked, and a column left of the envelope would land
  // in another row.
  double& at(std::size_t k, std::size_t c) { return data[offset[k] + c - first[k]]; }
  double at(std::size_t k, std::size_t c) const { return data[offset[k] + c - first[k]]; }
};

// local must already map the group's unknowns to 0 .. n-1. Equations over {0, 1} and {1, 2} give
// first = {0, 0, 1} and five stored entries.
Envelope group_envelope(const EquationSystem& sys, const EquationGroup& group,
                        std::span<const std::size_t> local) {
  Envelope e;
  e.n = group.unknowns.size();
  e.first.resize(e.n);
  for (std::size_t k = 0; k < e.n; ++k) e.first[k] = k;
  for (const std::size_t index : group.equations) {
    const Equation& eq = sys.equations[index];
    // The lowest unknown of the whole equation has to be known before any row is widened, hence
    // two passes over the inputs.
    std::size_t lowest = e.n;
    for (const auto& in : eq.inputs)
      if (in.is_unknown) lowest = std::min(lowest, local[in.unknown]);
    for (const auto& in : eq.inputs)
      if (in.is_unknown) e.first[local[in.unknown]] = std::min(e.first[local[in.unknown]], lowest);
  }
  e.offset.resize(e.n);
  std::size_t size = 0;
  for (std::size_t k = 0; k < e.n; ++k) {
    e.offset[k] = size;
    size += k - e.first[k] + 1;
  }
  e.data.assign(size, 0.0);
  return e;
}

// Cholesky of H + lambda I into l (same envelope); false when a pivot is not
// a finite positive number.
bool cholesky(const Envelope& h, double lambda, Envelope& l) {
  // Works column by column, each using only finished columns to its left. For H = [[4, 2], [2, 5]]
  // and lambda = 0: l00 = 2, l10 = 2 / 2 = 1, the next pivot is 5 - 1 = 4, so l11 = 2.
  const std::size_t n = h.n;
  for (std::size_t j = 0; j < n; ++j) {
    // The factorisation grows with the cube of a connected group's size.
    cancel::check_cancelled();
    double pivot = h.at(j, j) + lambda;
    for (std::size_t c = h.first[j]; c < j; ++c) pivot -= l.at(j, c) * l.at(j, c);
    if (!(std::isfinite(pivot) && pivot > 0.0)) return false;
    const double ljj = std::sqrt(pivot);
    l.at(j, j) = ljj;
    for (std::size_t k = j + 1; k < n; ++k) {
      // One column of a wide envelope is itself quadratic work.
      if (k % kCancelCheckRows == 0) cancel::check_cancelled();
      // Row k starts right of column j, so the entry is 0 and has no storage to read or write.
      if (h.first[k] > j) continue;
      double s = h.at(k, j);
      // Both rows are stored only from the larger of their first columns on; products further left
      // are 0.
      for (std::size_t c = std::max(h.first[k], h.first[j]); c < j; ++c) s -= l.at(k, c) * l.at(j, c);
      l.at(k, j) = s / ljj;
    }
  }
  return true;
}

// Solves L L^T d = -g; false when d is not finite.
bool cholesky_solve(const Envelope& l, const std::vector<double>& g, std::vector<double>& y, std::vector<double>& d) {
  // Forward substitution gives y, backward substitution gives d. With l00 = 2, l10 = 1, l11 = 2
  // and g = (-8, -8): y = (4, 2), then d1 = 1 and d0 = (4 - 1) / 2 = 1.5.
  const std::size_t n = l.n;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % kCancelCheckRows == 0) cancel::check_cancelled();
    double s = -g[i];
    for (std::size_t c = l.first[i]; c < i; ++c) s -= l.at(i, c) * y[c];
    y[i] = s / l.at(i, i);
  }
  for (std::size_t ii = n; ii-- > 0;) {
    if (ii % kCancelCheckRows == 0) cancel::check_cancelled();
    double s = y[ii];
    // The transpose is read down column ii, so each lower row must be asked whether its envelope
    // reaches that column.
    for (std::size_t c = ii + 1; c < n; ++c)
      if (l.first[c] <= ii) s -= l.at(c, ii) * d[c];
    d[ii] = s / l.at(ii, ii);
  }
  return std::all_of(d.begin(), d.end(), [](double x) { return std::isfinite(x); });
}

// Improves this group's entries of values in place and returns the number of Jacobian builds. The
// step is solved in scaled unknowns: with W the diagonal of weights, H = W J^T J W and g = W J^T
// r, and the real change is W d. A small weight therefore makes an unknown reluctant to move.
std::size_t solve_group(const EquationSystem& sys, const EquationGroup& group, std::span<const double> weights,
                        std::vector<double>& values, std::vector<std::size_t>& local) {
  const std::size_t n = group.unknowns.size();
  const double tol = system_tolerance(sys);
  for (std::size_t a = 0; a < n; ++a) local[group.unknowns[a]] = a;
  std::vector<double> w(n);
  for (std::size_t a = 0; a < n; ++a) w[a] = weights[group.unknowns[a]];

  std::vector<double> r = group_residuals(sys, group.equations, values);
  double cost = sum_squares(r);
  std::size_t iterations = 0;
  bool first = true;
  double lambda = 0.0;
  Envelope h = group_envelope(sys, group, local);
  Envelope l = h;
  std::vector<double> g(n), y(n), d(n), saved(n);
  SparseRow row;

  // Each return goes through here, so no stale local index is left in the shared map.
  const auto finish = [&](std::size_t count) {
    for (const std::size_t u : group.unknowns) local[u] = kNoIndex;
    return count;
  };

  while (true) {
    // A NaN residual passes the maximum unseen but makes the cost NaN, which ends the group here.
    if (max_abs_skip_nan(r) <= tol || !std::isfinite(cost)) return finish(iterations);
    std::fill(h.data.begin(), h.data.end(), 0.0);
    std::fill(g.begin(), g.end(), 0.0);
    for (std::size_t k = 0; k < group.equations.size(); ++k) {
      if (k % kCancelCheckRows == 0) cancel::check_cancelled();
      const Equation& eq = sys.equations[group.equations[k]];
      // Partials are taken at the same values that produced r, since a refused step restores them
      // and an accepted one replaces r. For r = x - 3 at x = 5 with weight 1: g = 2, H = 1, and
      // the step is about -2.
      row = sparse_row(eq, eval_equation(eq, values), local);
      for (const auto& [ia, pa] : row) {
        g[ia] += r[k] * pa * w[ia];
        // The factorisation reads the lower triangle only.
        for (const auto& [ib, pb] : row)
          if (ib <= ia) h.at(ia, ib) += pa * w[ia] * pb * w[ib];
      }
    }
    ++iterations;
    // Damping is measured against the largest diagonal entry, so it follows the scale of the
    // equations.
    double m = 0.0;
    for (std::size_t i = 0; i < n; ++i) m = std::fmax(m, h.at(i, i));
    m = std::fmax(m, kTinyDiagonal);
    if (first) lambda = kFirstDamping * m;
    // m may have grown since the last step, so the floor is applied again.
    lambda = std::fmax(lambda, kMinDamping * m);
    const double cap = kDampingCap * m;

    bool accepted = false;
    for (int attempt = 1; attempt <= kMaxTries; ++attempt) {
      // A failed factorisation or a step that is not finite counts as a refusal and leads to
      // stronger damping.
      const bool ok = cholesky(h, lambda, l) && cholesky_solve(l, g, y, d);
      if (ok) {
        // The trial step is written in place and undone when it is refused.
        for (std::size_t i = 0; i < n; ++i) {
          saved[i] = values[group.unknowns[i]];
          values[group.unknowns[i]] = saved[i] + w[i] * d[i];
        }
        std::vector<double> r2 = group_residuals(sys, group.equations, values);
        const double cost2 = sum_squares(r2);
        // The decrease must be strict; a zero step leaves the cost equal and is refused, so it
        // cannot keep the iteration going.
        if (std::isfinite(cost2) && cost2 < cost) {
          r = std::move(r2);
          cost = cost2;
          lambda = std::fmax(kDampingShrink * lambda, kMinDamping * m);
          first = false;
          accepted = true;
          break;
        }
        // Copying the saved values back is exact, while subtracting the step again could leave
        // rounding errors.
        for (std::size_t i = 0; i < n; ++i) values[group.unknowns[i]] = saved[i];
      }
      lambda *= kDampingGrow;
      if (lambda > cap) return finish(iterations);
    }
    if (!accepted) return finish(iterations);
    // Tested after acceptance, so the last good step is kept.
    if (iterations == kMaxIterations) return finish(iterations);
  }
}

}  // namespace

std::optional<std::size_t> first_unknown(const Equation& eq) {
  for (const auto& in : eq.inputs)
    if (in.is_unknown) return in.unknown;
  return std::nullopt;
}

// Finds connected components of unknowns. Active equations over {0, 3}, {1} and {3, 4} give the
// groups {0, 3, 4} and {1}; an unknown that no active equation uses joins no group and keeps its
// start value.
std::vector<EquationGroup> split_equation_groups(const EquationSystem& sys, const std::vector<bool>& active) {
  const std::size_t count = sys.unknown_count;
  UnionFind uf(count);
  std::vector<bool> used(count, false);
  for (const Equation& eq : sys.equations) {
    if (!owner_active(sys, active, eq)) continue;
    const auto head = first_unknown(eq);
    if (!head) continue;
    for (const auto& in : eq.inputs) {
      if (!in.is_unknown) continue;
      used[in.unknown] = true;
      uf.unite(in.unknown, *head);
    }
  }
  std::vector<EquationGroup> groups;
  std::vector<std::size_t> group_of_root(count, kNoIndex);
  // The ascending scan is what orders both the groups and the unknowns inside them.
  for (std::size_t u = 0; u < count; ++u) {
    if (!used[u]) continue;
    const std::size_t root = uf.find(u);
    if (group_of_root[root] == kNoIndex) {
      group_of_root[root] = groups.size();
      groups.emplace_back();
    }
    groups[group_of_root[root]].unknowns.push_back(u);
  }
  EquationGroup constants;
  for (std::size_t e = 0; e < sys.equations.size(); ++e) {
    const Equation& eq = sys.equations[e];
    if (!owner_active(sys, active, eq)) continue;
    const auto head = first_unknown(eq);
    if (head)
      groups[group_of_root[uf.find(*head)]].equations.push_back(e);
    else
      constants.equations.push_back(e);
  }
  if (!constants.equations.empty()) groups.push_back(std::move(constants));
  return groups;
}

// Entry k belongs to equations[k]; solve_group pairs r with its Jacobian rows by that position.
std::vector<double> group_residuals(const EquationSystem& sys, std::span<const std::size_t> equations,
                                    std::span<const double> values) {
  std::vector<double> r;
  r.reserve(equations.size());
  for (const std::size_t e : equations) r.push_back(eval_equation_value(sys.equations[e], values));
  return r;
}

// When one unknown fills two inputs with partials 1 and -1, a single entry of 0 remains, which
// adds nothing to H or g.
SparseRow sparse_row(const Equation& eq, const Dual& residual, std::span<const std::size_t> local_index) {
  SparseRow row;
  const std::size_t n = std::min(eq.inputs.size(), kMaxEquationInputs);
  for (std::size_t k = 0; k < n; ++k) {
    const EquationInput& in = eq.inputs[k];
    const double p = residual.d[k];
    if (!in.is_unknown || p == 0.0) continue;  // a NaN partial is kept
    const std::size_t a = local_index[in.unknown];
    const auto it = std::find_if(row.begin(), row.end(), [a](const auto& e) { return e.first == a; });
    if (it != row.end())
      it->second += p;
    else
      row.emplace_back(a, p);
  }
  return row;
}

// start and weights need one entry per unknown. The reported iterations are the largest count of
// any group, not the sum.
LeastSquaresResult levenberg_marquardt_solve(const EquationSystem& sys, std::span<const double> start,
                                             std::span<const double> weights, const std::vector<bool>& active) {
  LeastSquaresResult out;
  out.values.assign(start.begin(), start.end());
  const auto groups = split_equation_groups(sys, active);
  std::vector<std::size_t> local(sys.unknown_count, kNoIndex);
  for (const auto& group : groups) {
    if (group.unknowns.empty()) continue;
    out.iterations = std::max(out.iterations, solve_group(sys, group, weights, out.values, local));
  }
  const double tol = system_tolerance(sys);
  out.converged = true;
  for (const Equation& eq : sys.equations) {
    if (!owner_active(sys, active, eq)) continue;
    // Written as a negated <= so that NaN counts as not converged. Equations without unknowns are
    // tested too, although no group solve touches them.
    if (!(std::fabs(eval_equation_value(eq, out.values)) <= tol)) {
      out.converged = false;
      break;
    }
  }
  return out;
}

}  // namespace lv::part::solver
