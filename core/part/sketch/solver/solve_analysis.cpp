// Degrees of freedom, redundancy and conflicts at a solution: the Jacobian
// rows of the active equations are taken greedily in equation order; a row
// adding no new direction to the rows before it (two passes of modified
// Gram-Schmidt against its group's basis) is dependent.

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/part/sketch/solver/least_squares.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/number_format.hpp"

namespace lv::part::solver {

namespace {

constexpr double kMinRowNorm = 1e-12;
constexpr double kIndependentNorm = 1e-7;
constexpr double kDeterminedSpan = 0.999999;
constexpr std::size_t kMaxConflictCandidates = 32;
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct Row {
  double residual = 0.0;
  std::size_t owner = 0;
  std::size_t group = kNone;
  SparseRow gradient;
  bool dependent = false;
};

std::string join(const std::vector<std::string>& labels) {
  std::string out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (i) out += ", ";
    out += labels[i];
  }
  return out;
}

void add_once(std::vector<std::string>& list, const std::string& label) {
  if (std::find(list.begin(), list.end(), label) == list.end()) list.push_back(label);
}

}  // namespace

std::string_view solve_status_word(SolveStatus status) {
  switch (status) {
    case SolveStatus::FullyConstrained:
      return "fully_constrained";
    case SolveStatus::UnderConstrained:
      return "under_constrained";
    case SolveStatus::OverConstrained:
      return "over_constrained";
    case SolveStatus::Failed:
      return "failed";
  }
  return "failed";
}

SketchSolveReport analyse_solution(const EquationSystem& sys, const std::vector<double>& solution,
                                   const std::vector<double>& start, const std::vector<double>& weights,
                                   const std::vector<bool>& active) {
  SketchSolveReport report;
  const auto groups = split_equation_groups(sys, active);
  std::vector<std::size_t> group_of(sys.unknown_count, kNone), local(sys.unknown_count, kNone);
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t a = 0; a < groups[g].unknowns.size(); ++a) {
      group_of[groups[g].unknowns[a]] = g;
      local[groups[g].unknowns[a]] = a;
    }

  std::vector<Row> rows;
  for (const Equation& eq : sys.equations) {
    if (!(eq.owner < active.size() && active[eq.owner])) continue;
    const Dual r = eval_equation(eq, solution);
    Row row;
    row.residual = r.value;
    row.owner = eq.owner;
    if (const auto head = first_unknown(eq)) {
      row.group = group_of[*head];
      row.gradient = sparse_row(eq, r, local);
    }
    rows.push_back(std::move(row));
  }

  const double tol = system_tolerance(sys);
  const auto within = [tol](double r) { return std::fabs(r) <= tol; };
  bool satisfied = true;
  double max_residual = 0.0;
  for (const Row& row : rows) {
    satisfied = satisfied && within(row.residual);
    max_residual = std::fmax(max_residual, std::fabs(row.residual));
  }

  // Rank, row by row. Each vector keeps the range of its non-zero entries,
  // outside which it is exactly 0: dot products and updates run over the
  // overlap only, which gives the same sums as the full vectors.
  struct BasisVector {
    std::vector<double> v;
    std::size_t lo = 0, hi = 0;
  };
  std::vector<std::vector<BasisVector>> basis(groups.size());
  std::size_t rank = 0;
  for (Row& row : rows) {
    // Each row is projected against the whole basis so far: quadratic work.
    cancel::check_cancelled();
    double norm2 = 0.0;
    for (const auto& [a, p] : row.gradient) norm2 += p * p;
    const double norm = std::sqrt(norm2);
    if (row.group == kNone || norm < kMinRowNorm) {
      row.dependent = true;
      continue;
    }
    BasisVector cur;
    cur.v.assign(groups[row.group].unknowns.size(), 0.0);
    cur.lo = cur.v.size();
    for (const auto& [a, p] : row.gradient) {
      cur.v[a] += p / norm;
      cur.lo = std::min(cur.lo, a);
      cur.hi = std::max(cur.hi, a + 1);
    }
    auto& b = basis[row.group];
    for (int pass = 0; pass < 2; ++pass)
      for (const auto& q : b) {
        const std::size_t lo = std::max(cur.lo, q.lo), hi = std::min(cur.hi, q.hi);
        if (lo >= hi) continue;
        double proj = 0.0;
        for (std::size_t i = lo; i < hi; ++i) proj += cur.v[i] * q.v[i];
        for (std::size_t i = q.lo; i < q.hi; ++i) cur.v[i] -= proj * q.v[i];
        cur.lo = std::min(cur.lo, q.lo);
        cur.hi = std::max(cur.hi, q.hi);
      }
    double len2 = 0.0;
    for (std::size_t i = cur.lo; i < cur.hi; ++i) len2 += cur.v[i] * cur.v[i];
    const double len = std::sqrt(len2);
    if (len > kIndependentNorm) {
      for (double& x : cur.v) x /= len;
      b.push_back(std::move(cur));
      ++rank;
    } else {
      row.dependent = true;
    }
  }
  report.dof = sys.unknown_count - std::min(rank, sys.unknown_count);

  // An unknown is determined when its unit vector lies in its group's span.
  std::vector<bool> determined(sys.unknown_count, false);
  for (std::size_t u = 0; u < sys.unknown_count; ++u) {
    if (group_of[u] == kNone) continue;
    double sum = 0.0;
    for (const auto& q : basis[group_of[u]]) sum += q.v[local[u]] * q.v[local[u]];
    determined[u] = sum > kDeterminedSpan;
  }
  for (std::size_t i = 0; i < sys.entities.size(); ++i) {
    const auto unknowns = entity_unknowns(sys.entities[i]);
    if (std::any_of(unknowns.begin(), unknowns.end(), [&](std::size_t u) { return !determined[u]; }))
      report.under_constrained.push_back(sys.entity_ids[i]);
  }

  for (const Row& row : rows)
    if (row.dependent && !sys.owners[row.owner].internal) add_once(report.redundant, sys.owners[row.owner].label);

  report.solved = satisfied;
  report.max_residual = max_residual;
  if (satisfied) {
    if (!report.redundant.empty()) {
      report.status = SolveStatus::OverConstrained;
      report.message =
          fmt::format("redundant constraints: {} (satisfied, but they over-define the sketch)", join(report.redundant));
    } else {
      report.status = rank == sys.unknown_count ? SolveStatus::FullyConstrained : SolveStatus::UnderConstrained;
    }
    return report;
  }

  // Conflict search: owners of dependent or unsatisfied rows, from the last
  // row backwards, each re-solved without that one owner.
  std::vector<std::size_t> candidates;
  for (std::size_t k = rows.size(); k-- > 0;) {
    const Row& row = rows[k];
    if (sys.owners[row.owner].internal) continue;
    if (std::find(candidates.begin(), candidates.end(), row.owner) != candidates.end()) continue;
    if (row.dependent || std::fabs(row.residual) > tol) candidates.push_back(row.owner);
  }
  std::vector<std::string> conflicting;
  const std::size_t tested = std::min(candidates.size(), kMaxConflictCandidates);
  for (std::size_t c = 0; c < tested; ++c) {
    cancel::check_cancelled();
    std::vector<bool> flags = active;
    flags[candidates[c]] = false;
    if (levenberg_marquardt_solve(sys, start, weights, flags).converged)
      conflicting.push_back(sys.owners[candidates[c]].label);
  }
  std::reverse(conflicting.begin(), conflicting.end());
  if (conflicting.empty())
    for (const Row& row : rows)
      if (std::fabs(row.residual) > tol && !sys.owners[row.owner].internal)
        add_once(conflicting, sys.owners[row.owner].label);
  std::erase_if(report.redundant, [&](const std::string& label) {
    return std::find(conflicting.begin(), conflicting.end(), label) != conflicting.end();
  });
  report.conflicting = std::move(conflicting);
  if (!report.conflicting.empty()) {
    report.status = SolveStatus::OverConstrained;
    report.message =
        fmt::format("conflicting constraints: {}; remove or change one of them", join(report.conflicting));
  } else {
    report.status = SolveStatus::Failed;
    report.message = fmt::format("the sketch constraints cannot be satisfied (max residual {} mm)",
                                 core::format_fixed(max_residual, 3));
  }
  return report;
}

}  // namespace lv::part::solver
