/*
 * Feeds the three lists of a SketchInput to the solver by one of two routes: build stops at the
 * equations, and solve goes on to solved entities and a report. Both return an expected, so a test
 * must check for success before it reads the value.
 */
#pragma once
// Small builders of sketch entities, constraints and dimensions for the
// solver tests.

#include <optional>
#include <string>
#include <vector>

#include "core/part/sketch/constraint.hpp"
#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/solver/sketch_solve.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::part::solver::testing {

inline SketchEntity point(std::string id, double x, double y) { return PointEntity{std::move(id), {x, y}}; }
inline SketchEntity line(std::string id, double x0, double y0, double x1, double y1) {
  return LineEntity{std::move(id), {x0, y0}, {x1, y1}};
}
inline SketchEntity circle(std::string id, double cx, double cy, double r) {
  return CircleEntity{std::move(id), {cx, cy}, r};
}
inline SketchEntity arc(std::string id, Vec2 c, Vec2 s, Vec2 e) { return ArcEntity{std::move(id), c, s, e}; }
// major is a point at the end of the major axis, not an offset: centre (10,0) with major (13,0)
// has a major radius of 3.
inline SketchEntity ellipse(std::string id, Vec2 c, Vec2 major, double minor) {
  return EllipseEntity{std::move(id), c, major, minor};
}
inline SketchEntity slot(std::string id, Vec2 s, Vec2 e, double width) { return SlotEntity{std::move(id), s, e, width}; }

// Without an id, messages name the constraint by its position in the list.
inline SketchConstraint con(ConstraintKind kind, std::vector<std::string> refs, std::optional<std::string> id = {}) {
  return SketchConstraint{std::move(id), kind, std::move(refs)};
}
// An empty string as id is still a set optional, which is how tests tell it from no id.
inline SketchDimension dim(DimensionKind kind, std::vector<std::string> refs, Expr value,
                           std::optional<std::string> id = {}, bool reference = false) {
  SketchDimension d;
  d.id = std::move(id);
  d.type = kind;
  d.refs = std::move(refs);
  d.value = std::move(value);
  d.reference = reference;
  return d;
}

// Tests copy a base sketch and change the copy, so one case cannot affect the next.
struct SketchInput {
  std::vector<SketchEntity> entities;
  std::vector<SketchConstraint> constraints;
  std::vector<SketchDimension> dimensions;
};

inline std::expected<SketchSolveResult, std::string> solve(const SketchInput& s,
                                                           const std::optional<DragSpec>& drag = std::nullopt,
                                                           const ParameterScope& scope = {}) {
  return solve_sketch_in_solver(s.entities, s.constraints, s.dimensions, scope, drag);
}

inline std::expected<EquationSystem, std::string> build(const SketchInput& s, const ParameterScope& scope = {}) {
  return build_equation_system(s.entities, s.constraints, s.dimensions, scope);
}

// The index is the position in the input list. A wrong index or a wrong type throws, which fails
// the test. The reference is valid as long as r lives.
template <class T>
const T& entity_as(const SketchSolveResult& r, std::size_t i) {
  return std::get<T>(r.entities.at(i));
}

}  // namespace lv::part::solver::testing
