#pragma once
// The sketch constraint solver's single entry: a sketch's entities,
// constraints and dimensions and the part's parameter values in, solved
// copies of the entities and the verdict (degrees of freedom, redundant and
// conflicting constraints, entities that can still move) out. A pure
// function: the stored sketch is only read.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/part/sketch/constraint.hpp"
#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/sketch.hpp"
#include "core/part/sketch/solver/equation_system.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::part::solver {

// A drag request: the handle is an entity id ("l1", the whole entity) or an
// entity id, a dot and a point name ("l1.start", "s1.endTangent"); `point` is
// the target and `grab` the point of the entity the user took hold of.
struct DragSpec {
  std::string entity_id;
  Vec2 point;
  std::optional<Vec2> grab;
};

enum class SolveStatus { FullyConstrained, UnderConstrained, OverConstrained, Failed };

// "fully_constrained", "under_constrained", "over_constrained", "failed".
std::string_view solve_status_word(SolveStatus status);

struct SketchSolveReport {
  bool solved = false;
  SolveStatus status = SolveStatus::Failed;
  std::size_t dof = 0;
  std::size_t iterations = 0;
  double max_residual = 0.0;
  std::vector<std::string> redundant;
  std::vector<std::string> conflicting;
  std::vector<std::string> under_constrained;
  std::optional<std::string> message;
};

struct SketchSolveResult {
  std::vector<SketchEntity> entities;
  SketchSolveReport report;
};

// An unsatisfiable sketch is an ordinary result (`solved` false); only
// malformed input (bad ids, coordinates, references, values, drag handles)
// is an error text.
std::expected<SketchSolveResult, std::string> solve_sketch_in_solver(
    const std::vector<SketchEntity>& entities, const std::vector<SketchConstraint>& constraints,
    const std::vector<SketchDimension>& dimensions, const ParameterScope& parameters,
    const std::optional<DragSpec>& drag = std::nullopt);
// The same for a whole sketch record (its profiles and plane are not read).
std::expected<SketchSolveResult, std::string> solve_sketch_in_solver(
    const Sketch& sketch, const ParameterScope& parameters, const std::optional<DragSpec>& drag = std::nullopt);

// A drag moves an unknown: it takes the target as its value and a weight of
// kDragWeight, and its pin is recorded.
struct DragPin {
  std::size_t unknown = 0;
  double target = 0.0;
};
inline constexpr double kDragWeight = 0.01;
void pin_unknown(std::vector<double>& weights, std::vector<DragPin>& pins, std::size_t unknown,
                 std::vector<double>& values, double target);

// The verdict at a solution (every report member but `iterations`), with the
// driver's start values and weights for the conflict search's re-solves.
SketchSolveReport analyse_solution(const EquationSystem& sys, const std::vector<double>& solution,
                                   const std::vector<double>& start, const std::vector<double>& weights,
                                   const std::vector<bool>& active);

}  // namespace lv::part::solver
