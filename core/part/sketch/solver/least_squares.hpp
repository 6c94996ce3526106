#pragma once
// Damped least squares over an equation system: the active equations are
// split into independent groups of unknowns, and each group is solved on its
// own by a Levenberg-Marquardt iteration with additive damping, a dense
// Cholesky step and per-unknown step weights.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

#include "core/part/sketch/solver/equation_system.hpp"

namespace lv::part::solver {

struct EquationGroup {
  std::vector<std::size_t> unknowns;   // ascending
  std::vector<std::size_t> equations;  // ascending
};

struct LeastSquaresResult {
  std::vector<double> values;
  std::size_t iterations = 0;
  bool converged = false;
};

// Groups ordered by their smallest unknown; equations without unknown inputs
// form one last group without unknowns.
std::vector<EquationGroup> split_equation_groups(const EquationSystem& sys, const std::vector<bool>& active);

std::vector<double> group_residuals(const EquationSystem& sys, std::span<const std::size_t> equations,
                                    std::span<const double> values);

// One Jacobian row: (local index in the group, partial) for every unknown
// input whose partial is not exactly 0, an unknown met at several input
// positions summed into one entry.
using SparseRow = std::vector<std::pair<std::size_t, double>>;
SparseRow sparse_row(const Equation& eq, const Dual& residual, std::span<const std::size_t> local_index);

// The first unknown input of an equation, if any.
std::optional<std::size_t> first_unknown(const Equation& eq);

LeastSquaresResult levenberg_marquardt_solve(const EquationSystem& sys, std::span<const double> start,
                                             std::span<const double> weights, const std::vector<bool>& active);

}  // namespace lv::part::solver
