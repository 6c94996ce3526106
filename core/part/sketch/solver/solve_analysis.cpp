// Degrees of freedom, redundancy and conflicts at a solution: the Jacobian
// rows of the active equations are taken greedily in equation order; a row
// adding no new direction to the rows before it (its distance to their span
// at most kIndependentNorm) is dependent.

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

// The span of a group's independent rows (unit vectors, sparse), kept as the
// Cholesky factor L of their Gram matrix G = A A^T in envelope storage: row k
// of L holds columns first[k] .. k. For a vector a, c = L^-1 (A a) holds its
// coordinates in the orthonormal basis the rows span (the basis Gram-Schmidt
// would build), so |c|^2 is the squared length of a's projection. Memory and
// work follow the rows' overlaps: a chain of entities costs a band, where the
// basis vectors themselves would fill a dense triangle.
class RowSpan {
 public:
  explicit RowSpan(std::size_t unknowns) : rows_of_(unknowns) {}

  // Adds `a` (unit length) when its distance to the span exceeds
  // kIndependentNorm; returns whether it was added.
  bool add_if_independent(SparseRow a) {
    const std::size_t m = rows_.size();
    const std::size_t k0 = gram_column(a);
    forward(k0);
    double projected = 0.0;
    for (std::size_t i = k0; i < m; ++i) projected += work_[i] * work_[i];
    double a2 = 0.0;
    for (const auto& entry : a) a2 += entry.second * entry.second;
    // 1 - |c|^2 loses the digits of a short distance: near the threshold the
    // residual vector itself is formed (and refined once) instead.
    const double gap = a2 - projected;
    const double distance = gap > kDirectGap ? std::sqrt(gap) : residual_length(a, k0);
    if (!(distance > kIndependentNorm)) return false;
    first_.push_back(k0);
    offset_.push_back(data_.size());
    data_.insert(data_.end(), work_.begin() + static_cast<std::ptrdiff_t>(k0),
                 work_.begin() + static_cast<std::ptrdiff_t>(m));
    data_.push_back(distance);
    for (const auto& entry : a) rows_of_[entry.first].push_back(m);
    rows_.push_back(std::move(a));
    return true;
  }

  // Whether the squared length of unit vector e_u's projection exceeds
  // `span`. The partial sums only grow, so the walk stops once it does.
  bool spans_unit(std::size_t u, double span) {
    const std::size_t m = rows_.size();
    const std::vector<std::size_t>& touching = rows_of_.at(u);
    if (touching.empty()) return false;
    const std::size_t k0 = touching.front();
    std::fill(work_.begin() + static_cast<std::ptrdiff_t>(k0), work_.begin() + static_cast<std::ptrdiff_t>(m), 0.0);
    for (const std::size_t j : touching) work_[j] = entry_of(rows_[j], u);
    double sum = 0.0;
    for (std::size_t i = k0; i < m; ++i) {
      if ((i - k0) % kCancelCheckRows == 0) cancel::check_cancelled();
      work_[i] = solved_entry(i, k0);
      sum += work_[i] * work_[i];
      if (sum > span) return true;
    }
    return false;
  }

 private:
  static constexpr double kDirectGap = 1e-8;
  static constexpr std::size_t kCancelCheckRows = 256;

  double l(std::size_t k, std::size_t c) const { return data_[offset_[k] + c - first_[k]]; }

  static double entry_of(const SparseRow& row, std::size_t u) {
    for (const auto& [a, p] : row)
      if (a == u) return p;
    return 0.0;
  }

  // work_[j] = A_j . a for every row j; returns the first row a meets (the
  // row count when none). work_ is 0 from there on elsewhere.
  std::size_t gram_column(const SparseRow& a) {
    const std::size_t m = rows_.size();
    work_.resize(m + 1);
    std::size_t k0 = m;
    for (const auto& entry : a)
      for (const std::size_t j : rows_of_.at(entry.first)) k0 = std::min(k0, j);
    std::fill(work_.begin() + static_cast<std::ptrdiff_t>(k0), work_.end(), 0.0);
    for (const auto& [u, p] : a)
      for (const std::size_t j : rows_of_.at(u)) work_[j] += entry_of(rows_[j], u) * p;
    return k0;
  }

  // Row i of the forward substitution L c = b, b (and c before row i) in
  // work_, zero before row k0.
  double solved_entry(std::size_t i, std::size_t k0) const {
    double s = work_[i];
    for (std::size_t j = std::max(first_[i], k0); j < i; ++j) s -= l(i, j) * work_[j];
    return s / l(i, i);
  }

  void forward(std::size_t k0) {
    for (std::size_t i = k0; i < rows_.size(); ++i) {
      if ((i - k0) % kCancelCheckRows == 0) cancel::check_cancelled();
      work_[i] = solved_entry(i, k0);
    }
  }

  // a - A^T x for x = G^-1 A a from the factor, then the same once more on
  // the residual (the correction that makes it as exact as a second
  // Gram-Schmidt pass); the residual's length. Work in proportion to the
  // factor, for the rare rows close to the span.
  double residual_length(const SparseRow& a, std::size_t k0) {
    const std::size_t m = rows_.size();
    std::vector<double> r(rows_of_.size(), 0.0);
    for (const auto& [u, p] : a) r[u] += p;
    std::vector<double> c(m, 0.0);
    for (std::size_t i = k0; i < m; ++i) c[i] = work_[i];
    const std::vector<double> coordinates = c;  // the caller's c, put back at the end
    for (int pass = 0; pass < 2; ++pass) {
      if (pass == 1) {
        for (std::size_t j = 0; j < m; ++j) {
          double s = 0.0;
          for (const auto& [u, p] : rows_[j]) s += p * r[u];
          work_[j] = s;
        }
        forward(0);
        for (std::size_t i = 0; i < m; ++i) c[i] = work_[i];
      }
      // L^T x = c, by columns of L from the last row up.
      for (std::size_t k = m; k-- > 0;) {
        if (k % kCancelCheckRows == 0) cancel::check_cancelled();
        const double x = c[k] / l(k, k);
        for (std::size_t j = first_[k]; j < k; ++j) c[j] -= l(k, j) * x;
        for (const auto& [u, p] : rows_[k]) r[u] -= x * p;
      }
    }
    std::copy(coordinates.begin(), coordinates.end(), work_.begin());
    double r2 = 0.0;
    for (const double x : r) r2 += x * x;
    return std::sqrt(r2);
  }

  std::vector<SparseRow> rows_;                     // the independent rows, unit length
  std::vector<std::vector<std::size_t>> rows_of_;  // per unknown, the rows that use it (ascending)
  std::vector<std::size_t> first_, offset_;
  std::vector<double> data_;
  std::vector<double> work_;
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

  // Rank, row by row, each group in its own factor (see RowSpan).
  std::vector<RowSpan> spans;
  spans.reserve(groups.size());
  for (const EquationGroup& group : groups) spans.emplace_back(group.unknowns.size());
  std::size_t rank = 0;
  for (Row& row : rows) {
    cancel::check_cancelled();
    double norm2 = 0.0;
    for (const auto& [a, p] : row.gradient) norm2 += p * p;
    const double norm = std::sqrt(norm2);
    if (row.group == kNone || norm < kMinRowNorm) {
      row.dependent = true;
      continue;
    }
    SparseRow unit = row.gradient;
    for (auto& entry : unit) entry.second /= norm;
    if (spans[row.group].add_if_independent(std::move(unit))) {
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
    determined[u] = spans[group_of[u]].spans_unit(local[u], kDeterminedSpan);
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
