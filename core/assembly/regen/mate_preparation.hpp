#pragma once
// Every mate of an assembly checked against the components as they were
// loaded and placed, its references resolved, its numbers evaluated and
// checked, and turned into at most one constraint for the mate solver; after
// the solve, the solver's verdict on each constraint becomes the mate's
// status. Failures stay in the mate's result; none ends a regeneration.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/assembly/mate.hpp"
#include "core/assembly/regen/regen_state.hpp"
#include "core/assembly/solver/mate_residuals.hpp"
#include "core/assembly/solver/mate_solve.hpp"
#include "core/part/values/expr_lang.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::assembly {

struct PreparedMate {
  MateResult result;
  std::optional<solver::MateConstraint> constraint;
};

// The component results by id (the first of an id wins).
using ComponentResultIndex = std::unordered_map<std::string_view, std::size_t>;
ComponentResultIndex index_component_results(const std::vector<ComponentResult>& components);

// One mate, in document order. A "fixed" mate marks its solver component
// fixed instead of giving a constraint. `scale` is the assembly scale.
PreparedMate prepare_mate(const interface::Kernel& kernel, const Mate& mate,
                          const std::vector<ComponentResult>& components, const ComponentResultIndex& by_id,
                          SolverComponents& solver_components, const part::ParameterScope& scope, double scale);

// After the solve: the residual and final status of every mate that had a
// constraint (`constraint_of[i]`: the constraint number of mate i).
void apply_solve_statuses(std::vector<MateResult>& mates, std::span<const std::optional<std::size_t>> constraint_of,
                          const solver::SolveResult& solved);

}  // namespace lv::assembly
