#pragma once
// The passes of the equation-system build that live in their own files:
// dimension values and equations, constraint equations, and continuity at
// the ends of splines and conics.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "core/part/sketch/constraint.hpp"
#include "core/part/sketch/solver/equation_system.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::part::solver {

// "'<id>'" for a non-empty id, else "<list>[<index>]".
std::string owner_name(const std::optional<std::string>& id, std::string_view list, std::size_t index);

struct DimensionValues {
  std::vector<double> values;
  // The largest |value| of the dimensions that are not angles (0 for none).
  double largest_length = 0.0;
};
std::expected<DimensionValues, std::string> dimension_value_pass(const std::vector<SketchDimension>& dimensions,
                                                                 const ParameterScope& scope);
std::expected<void, std::string> dimension_equation_pass(EquationSystem& sys,
                                                         const std::vector<SketchDimension>& dimensions,
                                                         const std::vector<double>& values);

std::expected<void, std::string> build_constraint_equations(EquationSystem& sys, std::size_t owner,
                                                            ConstraintKind kind,
                                                            const std::vector<std::string>& refs);

std::expected<void, std::string> build_end_continuity_equations(EquationSystem& sys, std::size_t owner,
                                                                std::size_t curve, const GeomRef& other,
                                                                bool curvature);

}  // namespace lv::part::solver
