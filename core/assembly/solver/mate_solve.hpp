#pragma once
// The entry of the mate solver: solve (with an optional drag of one
// component), leave out conflicting mates when the mates cannot all hold,
// then analyse the result: redundant mates, the degrees of freedom left and
// the components that can still move. Never fails: an assembly that cannot
// be solved keeps its placements and reports `failed`.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/assembly/solver/mate_residuals.hpp"
#include "kernel/json/writer.hpp"

namespace lv::assembly::solver {

enum class SolveStatus { FullyConstrained, UnderConstrained, OverConstrained, Failed };

// "fully_constrained", "under_constrained", "over_constrained", "failed".
std::string_view solve_status_word(SolveStatus status);

struct SolveReport {
  SolveStatus status = SolveStatus::FullyConstrained;
  bool solved = true;
  std::size_t dof = 0;
  std::size_t iterations = 0;
  double max_residual = 0.0;  // mm, of the kept mates
  std::vector<std::string> redundant;          // mate ids, index order
  std::vector<std::string> conflicting;        // mate ids, in the order they were left out
  std::vector<std::string> under_constrained;  // component ids, ascending index
  std::optional<std::string> message;
  friend bool operator==(const SolveReport&, const SolveReport&) = default;
};

struct MateSolveStat {
  double max_residual = 0.0;  // at the final placements, left-out mates included
  bool redundant = false;
  bool conflicting = false;
  friend bool operator==(const MateSolveStat&, const MateSolveStat&) = default;
};

struct SolveResult {
  std::vector<RigidTransform> transforms;  // one per component
  SolveReport report;
  std::vector<MateSolveStat> mates;          // one per mate
  std::vector<std::size_t> freedoms;         // per component; 0 when fixed
};

// One component pulled by the grab point (its own coordinates) toward a
// world target.
struct SolveDrag {
  std::size_t component = 0;
  core::Point3 grab;
  core::Point3 target;
};

SolveResult solve_mates(const SolveProblem& problem, const std::optional<SolveDrag>& drag);

// The ids of those mates, in the order of the indices (indices outside the
// mates are passed over).
std::vector<std::string> mate_ids_at(const SolveProblem& problem, std::span<const std::size_t> indices);

// The report as an object: `status`, `solved`, `dof`, `iterations`,
// `maxResidual`, then `redundant`, `conflicting`, `underConstrained` when
// not empty and `message` when there is one.
void write_solve_report(json::JsonWriter& w, const SolveReport& report);

}  // namespace lv::assembly::solver
