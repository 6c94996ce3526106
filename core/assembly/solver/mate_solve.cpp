/*
 * Places the components of an assembly so that its mates hold, then works out what the result
 * means. A drag is tried first, then the plain problem with restarts, and if that fails mates are
 * left out one after another until the rest converge. The accepted placement goes through a rank
 * analysis of the Jacobian rows, which yields the degrees of freedom, the redundant mates and the
 * components that can still move. The active flags tie the two halves together: the analysis has
 * to see the same set of mates as the accepted solve. The outcome can be written as JSON.
 */
#include "core/assembly/solver/mate_solve.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace lv::assembly::solver {

namespace {

using core::Vector3;

// At the default scale of 100 a row may be off by 1e-4 mm.
constexpr double kResidualTolerance = 1e-6;  // × scale
// Drag weights: the hard drag must be met, the soft one only pulls.
constexpr double kHardDragWeight = 1.0;
constexpr double kSoftDragWeight = 0.05;
// Conflict isolation: passes, and mates tried per pass.
constexpr int kIsolationPasses = 8;
// With the solve after each dropped mate, isolation costs at most 8 × (24 + 1) = 200 solves with
// restarts.
constexpr std::size_t kTrialsPerPass = 24;
// Rank test: rows shorter than the first are passed over; a row whose
// remainder after projection is longer than the second adds a direction.
constexpr double kMinRowLength = 1e-12;
constexpr double kNewDirection = 1e-6;
// Freedoms: Jacobi sweeps, the off-diagonal stop, the smallest entry
// rotated away, and the eigenvalue that counts as a free motion.
constexpr int kJacobiSweeps = 50;
// Compared with the sum of the squared off-diagonal entries, so it stops at entries of roughly
// 1e-11.
constexpr double kJacobiOffDiagonal = 1e-22;
constexpr double kJacobiMinEntry = 1e-300;
// The matrix is a block of a projector, so its eigenvalues lie between 0 and 1 apart from
// rounding: 0 is a blocked motion, 1 one the component makes alone.
constexpr double kFreedomEigenvalue = 0.001;

using Basis = std::vector<std::vector<double>>;

double norm(const std::vector<double>& v) {
  double s = 0.0;
  for (const double x : v) s += x * x;
  return std::sqrt(s);
}

// v minus its projections on every vector of the basis, twice; whether
// what remains is long enough to join it (then it joins, normalised).
bool extend_basis(Basis& basis, std::vector<double> v) {
  // The second pass removes what rounding left of the basis vectors in the first; without it a
  // dependent row could pass for a new direction.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::vector<double>& b : basis) {
      double d = 0.0;
      for (std::size_t i = 0; i < v.size(); ++i) d += v[i] * b[i];
      for (std::size_t i = 0; i < v.size(); ++i) v[i] -= d * b[i];
    }
  }
  const double length = norm(v);
  // Written as a negation so that a NaN length is refused too.
  if (!(length > kNewDirection)) return false;
  for (double& x : v) x /= length;
  basis.push_back(std::move(v));
  return true;
}

// The number of eigenvalues of the symmetric 6 × 6 matrix above the
// freedom threshold, by cyclic Jacobi rotations.
std::size_t free_motions(std::array<std::array<double, 6>, 6> p) {
  for (int sweep = 0; sweep < kJacobiSweeps; ++sweep) {
    double off = 0.0;
    for (std::size_t i = 0; i < 6; ++i) {
      for (std::size_t j = 0; j < 6; ++j) {
        if (i != j) off += p[i][j] * p[i][j];
      }
    }
    if (off < kJacobiOffDiagonal) break;
    for (std::size_t a = 0; a < 6; ++a) {
      for (std::size_t b = a + 1; b < 6; ++b) {
        if (!(std::fabs(p[a][b]) >= kJacobiMinEntry)) continue;
        const double theta = (p[b][b] - p[a][a]) / (2.0 * p[a][b]);
        // The smaller root of t² + 2θt − 1 = 0, so the rotation is at most 45° and the sweeps
        // converge. For diagonal 1, 1 and off-diagonal 0.5, theta is 0 and t is 1, which turns the
        // diagonal into 0.5 and 1.5 and the off-diagonal into 0.
        const double t =
            theta == 0.0 ? 1.0 : std::copysign(1.0, theta) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        // Columns first, then rows: both halves are needed for a similarity transform, which keeps
        // the eigenvalues and the symmetry. Each half reads both old values before writing either.
        for (std::size_t r = 0; r < 6; ++r) {
          const double rp = p[r][a];
          const double rq = p[r][b];
          p[r][a] = c * rp - s * rq;
          p[r][b] = s * rp + c * rq;
        }
        for (std::size_t r = 0; r < 6; ++r) {
          const double pr = p[a][r];
          const double qr = p[b][r];
          p[a][r] = c * pr - s * qr;
          p[b][r] = s * pr + c * qr;
        }
      }
    }
  }
  std::size_t count = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    if (p[i][i] > kFreedomEigenvalue) ++count;
  }
  return count;
}

std::vector<std::uint8_t> all_active(const SolveProblem& problem) {
  return std::vector<std::uint8_t>(problem.mates.size(), 1);
}

// The per-mate residuals cover every mate, while max_residual covers the active ones. freedoms is
// indexed by component and stays 0 for fixed ones; redundant holds mate indices.
struct Analysis {
  std::vector<MateSolveStat> mates;
  std::vector<std::size_t> freedoms;
  std::vector<std::size_t> redundant;
  std::vector<std::string> under_constrained;
  std::size_t dof = 0;
  double max_residual = 0.0;
};

// Builds an orthonormal basis of the directions the active mates block at placement t. Its size
// gives the dof, and what it leaves of each component's six variables gives that component's
// freedoms.
Analysis analyse(const SolveProblem& problem, std::span<const RigidTransform> t, std::span<const std::uint8_t> active) {
  Analysis out;
  const double tau = kResidualTolerance * problem.scale;
  const std::vector<std::size_t> free = free_component_indices(problem.components);
  const std::size_t n = 6 * free.size();
  const Jacobian jac = mate_jacobian(problem, t, free, active, nullptr);
  const std::vector<double>& rows = jac.residuals.rows;
  const std::vector<std::size_t>& owners = jac.residuals.owners;

  out.mates.assign(problem.mates.size(), MateSolveStat{});
  // Left-out mates are evaluated as well, so that the result shows how far each of them is from
  // being met.
  const std::vector<std::uint8_t> every = all_active(problem);
  const ResidualList all = mate_residuals(problem, t, every, nullptr);
  for (std::size_t j = 0; j < all.rows.size(); ++j) {
    const double a = std::fabs(all.rows[j]);
    if (all.owners[j] < out.mates.size() && !std::isnan(a)) {
      out.mates[all.owners[j]].max_residual = std::max(out.mates[all.owners[j]].max_residual, a);
    }
  }

  // Mates claim directions in mate order, so of two identical mates the first fills the basis and
  // the second is the one called redundant.
  Basis global;
  std::size_t j = 0;
  for (std::size_t m = 0; m < problem.mates.size(); ++m) {
    if (m >= active.size() || active[m] == 0) continue;
    Basis local;
    std::size_t own_rows = 0;
    std::size_t fresh = 0;
    while (j < rows.size() && owners[j] < m) ++j;
    // Relies on the rows coming in ascending mate order; j runs on from mate to mate and does not
    // go back.
    for (; j < rows.size() && owners[j] == m; ++j) {
      ++own_rows;
      std::vector<double> v(jac.values.begin() + static_cast<std::ptrdiff_t>(j * n),
                            jac.values.begin() + static_cast<std::ptrdiff_t>((j + 1) * n));
      const double length = norm(v);
      if (!(length > kMinRowLength)) continue;
      // With unit rows the remainder in extend_basis is the sine of the angle to the known
      // directions, so its threshold does not depend on how a mate scales its rows.
      for (double& x : v) x /= length;
      extend_basis(local, v);
      if (extend_basis(global, std::move(v))) ++fresh;
    }
    // Skipped after its rows have joined the global basis: a limit that gives rows lowers the dof
    // but is not reported as redundant.
    if (std::holds_alternative<LimitConstraint>(problem.mates[m].constraint)) continue;
    // Either the mate has directions and none is new, or its rows do not react to any free
    // component and are already met, as with a satisfied mate between two fixed components. A mate
    // that adds even one direction is not redundant.
    const bool redundant = (!local.empty() && fresh == 0) ||
                           (local.empty() && own_rows > 0 && out.mates[m].max_residual <= tau);
    if (redundant) {
      out.mates[m].redundant = true;
      out.redundant.push_back(m);
    }
  }

  // The sizes are unsigned, so the comparison prevents a wrap. One free component with five
  // independent rows gives 6 − 5 = 1.
  out.dof = global.size() > n ? 0 : n - global.size();
  out.freedoms.assign(problem.components.size(), 0);
  for (std::size_t k = 0; k < free.size(); ++k) {
    // The component's 6 × 6 block of identity minus the projector on the blocked directions; this
    // formula needs the basis to be orthonormal.
    std::array<std::array<double, 6>, 6> p{};
    for (std::size_t i = 0; i < 6; ++i) p[i][i] = 1.0;
    for (const std::vector<double>& g : global) {
      for (std::size_t a = 0; a < 6; ++a) {
        for (std::size_t b = 0; b < 6; ++b) p[a][b] -= g[6 * k + a] * g[6 * k + b];
      }
    }
    // These counts need not add up to the dof. If two components can only slide together by equal
    // amounts, the dof is 1, but each block has an eigenvalue of 0.5 and each component counts one
    // freedom.
    out.freedoms[free[k]] = free_motions(p);
    if (out.freedoms[free[k]] > 0) out.under_constrained.push_back(problem.components[free[k]].id);
  }
  for (const double r : rows) {
    const double a = std::fabs(r);
    if (!std::isnan(a)) out.max_residual = std::max(out.max_residual, a);
  }
  return out;
}

}  // namespace

// These words go into the written report, so changing one changes the output format.
std::string_view solve_status_word(SolveStatus status) {
  switch (status) {
    case SolveStatus::FullyConstrained: return "fully_constrained";
    case SolveStatus::UnderConstrained: return "under_constrained";
    case SolveStatus::OverConstrained: return "over_constrained";
    case SolveStatus::Failed: return "failed";
  }
  return "failed";
}

// Keeps the order of the indices and passes over those out of range.
std::vector<std::string> mate_ids_at(const SolveProblem& problem, std::span<const std::size_t> indices) {
  std::vector<std::string> out;
  for (const std::size_t i : indices) {
    if (i < problem.mates.size()) out.push_back(problem.mates[i].id);
  }
  return out;
}

// Each stage runs only while nothing has converged. On total failure the start placements are
// returned, so a caller gets either a converged placement or the one it passed in.
SolveResult solve_mates(const SolveProblem& problem, const std::optional<SolveDrag>& drag) {
  const double tau = kResidualTolerance * problem.scale;
  std::vector<RigidTransform> start;
  start.reserve(problem.components.size());
  for (const SolverComponent& c : problem.components) start.push_back(c.transform);

  std::vector<std::uint8_t> active = all_active(problem);
  std::vector<std::size_t> removed;
  std::vector<RigidTransform> result;
  std::size_t iterations = 0;
  bool solved = false;

  // A drag on a fixed component or an index out of range is ignored, and the mates are solved as
  // if there were none.
  if (drag && drag->component < problem.components.size() && !problem.components[drag->component].fixed) {
    const DragTarget target{drag->component, drag->grab, drag->target};
    const DragSet hard{{target}, kHardDragWeight};
    // Strict, so converging means that the mates hold and the grabbed point has reached its
    // target.
    SolveOutcome held = mate_least_squares(problem, start, active, &hard, true);
    if (held.converged) {
      result = std::move(held.transforms);
      iterations = held.iterations;
      solved = true;
    } else {
      const DragSet soft{{target}, kSoftDragWeight};
      // Its convergence is not checked, because the placement only serves as the start of the next
      // solve. That one runs without the drag, so that the pull does not hold the mates off their
      // solution.
      const SolveOutcome pulled = mate_least_squares(problem, start, active, &soft, false);
      SolveOutcome settled = mate_least_squares(problem, pulled.transforms, active, nullptr, false);
      if (settled.converged) {
        result = std::move(settled.transforms);
        iterations = pulled.iterations + settled.iterations;
        solved = true;
      }
    }
  }

  if (!solved) {
    SolveOutcome plain = solve_mates_with_restarts(problem, start, active);
    iterations = plain.iterations;
    if (plain.converged) {
      result = std::move(plain.transforms);
      solved = true;
    } else {
      // Used to find the violated mates; the trials themselves begin again from start.
      std::vector<RigidTransform> current = std::move(plain.transforms);
      for (int pass = 0; pass < kIsolationPasses && !solved; ++pass) {
        const ResidualList rows = mate_residuals(problem, current, active, nullptr);
        std::vector<std::size_t> violators;
        // Walks backwards so that later mates are blamed first. If mates 1 and 3 of 0 to 3 are
        // violated, the violators are 3, 1 and the candidates 3, 1, 2, 0.
        for (std::size_t j = rows.rows.size(); j-- > 0;) {
          const std::size_t owner = rows.owners[j];
          if (std::fabs(rows.rows[j]) > tau && std::find(violators.begin(), violators.end(), owner) == violators.end()) {
            violators.push_back(owner);
          }
        }
        std::vector<std::size_t> candidates = violators;
        for (std::size_t m = problem.mates.size(); m-- > 0;) {
          if (active[m] != 0 && std::find(violators.begin(), violators.end(), m) == violators.end()) {
            candidates.push_back(m);
          }
        }
        // The first mate whose absence lets the rest converge is accepted, so the candidate order
        // decides which one is reported as conflicting.
        for (std::size_t i = 0; i < candidates.size() && i < kTrialsPerPass; ++i) {
          std::vector<std::uint8_t> without = active;
          without[candidates[i]] = 0;
          SolveOutcome trial = solve_mates_with_restarts(problem, start, without);
          iterations += trial.iterations;
          if (trial.converged) {
            removed.push_back(candidates[i]);
            active = std::move(without);
            result = std::move(trial.transforms);
            solved = true;
            break;
          }
        }
        // With no row above the tolerance there is no mate to blame, so further passes would have
        // nothing to drop.
        if (solved || violators.empty()) break;
        // No single candidate helped, so the first violator stays out and the next pass looks for
        // a partner. If mates 3 and 1 must both go, the first pass drops 3 and the second can
        // succeed by leaving out 1.
        removed.push_back(violators.front());
        active[violators.front()] = 0;
        SolveOutcome again = solve_mates_with_restarts(problem, start, active);
        iterations += again.iterations;
        if (again.converged) {
          result = std::move(again.transforms);
          solved = true;
        } else {
          current = std::move(again.transforms);
        }
      }
      // Partial removals are undone, so a failed result names no conflicting mates and the
      // analysis describes the start placement with all mates active.
      if (!solved) {
        removed.clear();
        active = all_active(problem);
        result = start;
      }
    }
  }

  // Has to run before result is moved into the output.
  const Analysis analysis = analyse(problem, result, active);
  SolveResult out;
  out.transforms = std::move(result);
  out.mates = analysis.mates;
  for (const std::size_t m : removed) out.mates[m].conflicting = true;
  out.freedoms = analysis.freedoms;
  SolveReport& report = out.report;
  report.solved = solved;
  report.dof = analysis.dof;
  report.iterations = iterations;
  report.max_residual = analysis.max_residual;
  report.redundant = mate_ids_at(problem, analysis.redundant);
  report.conflicting = mate_ids_at(problem, removed);
  report.under_constrained = analysis.under_constrained;
  // The order of the checks sets the precedence: failure, then conflicts or redundancy, then the
  // dof. An assembly with a redundant mate is over-constrained even if its dof is above 0.
  if (!solved) {
    report.status = SolveStatus::Failed;
    report.message = fmt::format(
        "the mates cannot be satisfied (max error {:.3f} mm); components keep their positions", analysis.max_residual);
  } else if (!report.conflicting.empty() || !report.redundant.empty()) {
    report.status = SolveStatus::OverConstrained;
    report.message = !report.conflicting.empty()
                         ? fmt::format("conflicting mates: {} (left out; change or remove them)",
                                       fmt::join(report.conflicting, ", "))
                         : fmt::format("redundant mates: {} (satisfied, but they over-define the assembly)",
                                       fmt::join(report.redundant, ", "));
  } else {
    report.status = report.dof > 0 ? SolveStatus::UnderConstrained : SolveStatus::FullyConstrained;
  }
  return out;
}

void write_solve_report(json::JsonWriter& w, const SolveReport& report) {
  w.begin_object();
  w.member("status", solve_status_word(report.status));
  w.member("solved", report.solved);
  w.key("dof").unsigned_integer(report.dof);
  w.key("iterations").unsigned_integer(report.iterations);
  w.member("maxResidual", report.max_residual);
  // An empty list writes no key at all, so a reader has to take a missing key as an empty list.
  const auto ids = [&](std::string_view name, const std::vector<std::string>& list) {
    if (list.empty()) return;
    w.key(name).begin_array();
    for (const std::string& id : list) w.string(id);
    w.end_array();
  };
  ids("redundant", report.redundant);
  ids("conflicting", report.conflicting);
  ids("underConstrained", report.under_constrained);
  if (report.message) w.member("message", *report.message);
  w.end_object();
}

}  // namespace lv::assembly::solver
