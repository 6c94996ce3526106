/*
 * Solves a sketch, optionally while one of its handles is dragged, and returns moved copies of the
 * entities with a report. The entities, constraints and dimensions become an equation system; a
 * drag then changes the start values and weights and records pins. With pins, a solve that
 * enforces them is tried first, and if it does not converge a second one treats them only as a
 * starting point. The chosen values are analysed and written into the copies. Bad input comes back
 * as an error string, and internal faults are turned into one at the public entry.
 */
#include "core/part/sketch/solver/sketch_solve.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/part/sketch/solver/least_squares.hpp"
#include "core/part/sketch/solver/residuals.hpp"
#include "kernel/core/fault.hpp"

namespace lv::part::solver {

namespace {

// Keeps a dragged arc or circle from shrinking to nothing when the target meets its center.
constexpr double kMinDragRadius = 1e-6;
// Keeps the division in the arc's scale factor away from 0 when the start lies on the center.
constexpr double kMinArcRadius = 1e-12;

// Translates one drag into pinned unknowns. It holds references to the caller's vectors, so the
// start values it reads through at() are the same ones its pins overwrite.
class DragApplier {
 public:
  DragApplier(const EquationSystem& sys, std::vector<double>& x, std::vector<double>& weights,
              std::vector<DragPin>& pins)
      : sys_(sys), x_(x), weights_(weights), pins_(pins) {}

  // Returns an error for a target that is not finite or a handle that does not resolve. Success
  // does not imply a pin, so the caller has to look at pins as well.
  std::expected<void, std::string> apply(const DragSpec& drag) {
    const Vec2 target = drag.point;
    if (!std::isfinite(target.x) || !std::isfinite(target.y)) return std::unexpected("drag point must be finite");
    const std::string& handle = drag.entity_id;
    const std::size_t dot = handle.find('.');
    if (dot != std::string::npos) return apply_named(handle, dot, target);
    // A built-in reference is not an entity: it resolves and pins nothing.
    if (handle == "origin" || handle == "x_axis" || handle == "y_axis") return {};
    const auto index = find_sketch_entity(sys_, handle);
    if (!index) return std::unexpected(index.error());
    const SolverEntity& e = sys_.entities[*index];
    const auto& pts = e.points;
    switch (e.kind) {
      case kPointKind:
        pin_point(pts[0], target);
        return {};
      case kLineKind:
        // The line moves as a whole by target minus grab, the grab defaulting to its midpoint. A
        // line from (0, 0) to (4, 0) dragged to (2, 3) without a grab moves by (0, 3).
        move_points(pts, target - drag.grab.value_or(0.5 * (at(pts[0]) + at(pts[1]))));
        return {};
      case kArcKind: {
        const Vec2 c = at(pts[0]);
        // The arc takes the target's distance as its radius and both ends slide along their rays;
        // the center is not pinned. For center (0, 0), start (2, 0), end (0, 2) and target (3, 4),
        // f = 5 / 2 = 2.5 and the ends go to (5, 0) and (0, 5).
        const double f = std::fmax(dist(target, c), kMinDragRadius) / std::fmax(dist(at(pts[1]), c), kMinArcRadius);
        const Vec2 s = c + (at(pts[1]) - c) * f;
        const Vec2 en = c + (at(pts[2]) - c) * f;
        pin_point(pts[1], s);
        pin_point(pts[2], en);
        return {};
      }
      case kCircleKind:
        // Only the radius is pinned; the grab point plays no part.
        pin(*e.size, std::fmax(dist(target, at(pts[0])), kMinDragRadius));
        return {};
      case kSplineKind:
        move_points(pts, target - drag.grab.value_or(at(pts[0])));
        return {};
      default: {
        // Ellipse, elliptical arc and arc slot grab their center, a slot its
        // start, a text its anchor and a conic its start: points[0] in each.
        move_points(pts, target - drag.grab.value_or(at(pts[0])));
        return {};
      }
    }
  }

 private:
  std::expected<void, std::string> apply_named(const std::string& handle, std::size_t dot, Vec2 target) {
    const std::string_view name = std::string_view(handle).substr(0, dot);
    const std::string_view point = std::string_view(handle).substr(dot + 1);
    // Tangent handles are tried before the general lookup. If the name is not a spline, control
    // falls through to resolve_sketch_ref, which decides whether the handle is valid.
    if (point == "startTangent" || point == "endTangent") {
      const auto it = sys_.id_map.find(std::string(name));
      if (it != sys_.id_map.end() && sys_.entities[it->second].kind == kSplineKind) {
        const SolverEntity& e = sys_.entities[it->second];
        const bool start = point == "startTangent";
        const auto& tangent = start ? e.start_tangent : e.end_tangent;
        if (!tangent) return std::unexpected(fmt::format("spline '{}' has no {} handle", name, point));
        const Vec2 base = at(start ? e.points.front() : e.points.back());
        // The tangent is stored as a vector from its end point, so the target is made relative to
        // that point. An end at (1, 1) and a target of (4, 5) pin (3, 4).
        pin(tangent->x, target.x - base.x);
        pin(tangent->y, target.y - base.y);
        return {};
      }
    }
    const auto r = resolve_sketch_ref(sys_, handle);
    if (!r) return std::unexpected(r.error());
    // Both coordinates must be unknowns for a pin; any other reference that resolves is accepted
    // without effect.
    if (const auto* p = std::get_if<GeomPoint>(&*r); p && p->p.x.is_unknown && p->p.y.is_unknown) {
      pin(p->p.x.unknown, target.x);
      pin(p->p.y.unknown, target.y);
    }
    return {};
  }

  Vec2 at(const UnknownPoint& p) const { return {x_[p.x], x_[p.y]}; }
  void pin(std::size_t unknown, double value) { pin_unknown(weights_, pins_, unknown, x_, value); }
  void pin_point(const UnknownPoint& p, Vec2 v) {
    pin(p.x, v.x);
    pin(p.y, v.y);
  }
  // The same delta goes to each point, so the entity keeps its shape in the start values.
  void move_points(const std::vector<UnknownPoint>& pts, Vec2 delta) {
    for (const auto& p : pts) pin_point(p, at(p) + delta);
  }

  const EquationSystem& sys_;
  std::vector<double>& x_;
  std::vector<double>& weights_;
  std::vector<DragPin>& pins_;
};

Vec2 solved_point(const std::vector<double>& v, const UnknownPoint& p) { return {v[p.x], v[p.y]}; }

// Writes the solved values into the fields that hold unknowns. Radii, minor
// radii and widths are written as magnitudes: a negative size would be
// refused by the next solve's entity checks.
void write_back(SketchEntity& entity, const SolverEntity& s, const std::vector<double>& v) {
  const auto pt = [&](std::size_t i) { return solved_point(v, s.points.at(i)); };
  std::visit(
      [&](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, PointEntity> || std::is_same_v<T, TextEntity>) {
          e.at = pt(0);
        } else if constexpr (std::is_same_v<T, LineEntity>) {
          e.start = pt(0), e.end = pt(1);
        } else if constexpr (std::is_same_v<T, ArcEntity>) {
          e.center = pt(0), e.start = pt(1), e.end = pt(2);
        } else if constexpr (std::is_same_v<T, CircleEntity>) {
          e.center = pt(0);
          e.radius = std::fabs(v[*s.size]);
        } else if constexpr (std::is_same_v<T, SplineEntity>) {
          // The loop stops at the shorter list, so pt(i) stays within the solver's points.
          for (std::size_t i = 0; i < e.points.size() && i < s.points.size(); ++i) e.points[i] = pt(i);
          // A tangent without unknowns is left as the input had it.
          if (s.start_tangent) e.start_tangent = solved_point(v, *s.start_tangent);
          if (s.end_tangent) e.end_tangent = solved_point(v, *s.end_tangent);
        } else if constexpr (std::is_same_v<T, EllipseEntity>) {
          e.center = pt(0), e.major = pt(1);
          e.minor_radius = std::fabs(v[*s.size]);
        } else if constexpr (std::is_same_v<T, EllipticalArcEntity>) {
          e.center = pt(0), e.major = pt(1), e.start = pt(2), e.end = pt(3);
          e.minor_radius = std::fabs(v[*s.size]);
        } else if constexpr (std::is_same_v<T, SlotEntity>) {
          e.start = pt(0), e.end = pt(1);
          e.width = std::fabs(v[*s.size]);
        } else if constexpr (std::is_same_v<T, ArcSlotEntity>) {
          e.center = pt(0), e.start = pt(1), e.end = pt(2);
          e.width = std::fabs(v[*s.size]);
        } else if constexpr (std::is_same_v<T, ConicEntity>) {
          e.start = pt(0), e.end = pt(1), e.control = pt(2);
        }
      },
      entity);
}

bool is_projected(const SketchEntity& entity) {
  return std::visit(
      [](const auto& e) {
        // Entity types that have no projected member fail the requires test and count as not
        // projected.
        if constexpr (requires { e.projected; }) return e.projected.has_value();
        return false;
      },
      entity);
}

// Runs the whole pipeline; a build or drag error returns before any solving starts.
std::expected<SketchSolveResult, std::string> solve(const std::vector<SketchEntity>& entities,
                                                    const std::vector<SketchConstraint>& constraints,
                                                    const std::vector<SketchDimension>& dimensions,
                                                    const ParameterScope& parameters,
                                                    const std::optional<DragSpec>& drag) {
  auto built = build_equation_system(entities, constraints, dimensions, parameters);
  if (!built) return std::unexpected(built.error());
  EquationSystem& sys = *built;

  // The drag edits this copy, while sys.values keeps the positions from before it.
  std::vector<double> x = sys.values;
  std::vector<double> weights(sys.unknown_count, 1.0);
  std::vector<DragPin> pins;
  if (drag) {
    DragApplier applier(sys, x, weights, pins);
    if (auto ok = applier.apply(*drag); !ok) return std::unexpected(ok.error());
  }
  // A drag that pinned nothing, such as one of the origin, continues as a plain solve.
  if (!pins.empty()) {
    // Pins get an owner of their own, so they can be switched on and off as a unit. It must exist
    // before active is sized below.
    sys.owners.push_back({"drag", true});
    sys.drag_owner = sys.owners.size() - 1;
    for (const DragPin& p : pins)
      push_equation(sys, *sys.drag_owner, {EquationInput::of_unknown(p.unknown)}, fixed_value_residual(0, p.target));
  }
  std::vector<bool> active(sys.owners.size(), true);
  if (sys.drag_owner) active[*sys.drag_owner] = false;

  std::optional<LeastSquaresResult> solution;
  // First attempt: each owner is active, drag included, and all weights are 1. It is used only if
  // it converges, which means the pins and the sketch can hold together.
  if (sys.drag_owner) {
    const std::vector<double> unit(sys.unknown_count, 1.0);
    auto attempt = levenberg_marquardt_solve(sys, x, unit, std::vector<bool>(sys.owners.size(), true));
    if (attempt.converged) solution = std::move(attempt);
  }
  // Without a drag this is the only solve. After a failed attempt it starts again from the dragged
  // positions with the drag equations off, and the pins act only through their start values and
  // weights.
  if (!solution) solution = levenberg_marquardt_solve(sys, x, weights, active);

  SketchSolveResult result;
  // Analysed with the drag owner inactive in both cases, so pins are not counted among the active
  // equations.
  result.report = analyse_solution(sys, solution->values, x, weights, active);
  // Counts only the solve that was used; a discarded drag attempt does not show.
  result.report.iterations = solution->iterations;
  const std::size_t count = std::min(sys.entities.size(), entities.size());
  result.entities.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    SketchEntity copy = entities[i];
    // Projected entities are returned as they came in. The index check ensures that write_back's
    // branch for the type fits the points and size the solver stored.
    if (!is_projected(copy) && copy.index() == sys.entities[i].kind) write_back(copy, sys.entities[i], solution->values);
    result.entities.push_back(std::move(copy));
  }
  return result;
}

}  // namespace

// The bounds are checked before the first write, so a fault leaves all three vectors unchanged.
// Pinning sets the start value, the step weight and the target of the later drag equation.
void pin_unknown(std::vector<double>& weights, std::vector<DragPin>& pins, std::size_t unknown,
                 std::vector<double>& values, double target) {
  if (unknown >= values.size() || unknown >= weights.size()) throw core::KernelFault("drag pin outside the unknowns");
  values[unknown] = target;
  weights[unknown] = kDragWeight;
  pins.push_back({unknown, target});
}

std::expected<SketchSolveResult, std::string> solve_sketch_in_solver(const std::vector<SketchEntity>& entities,
                                                                     const std::vector<SketchConstraint>& constraints,
                                                                     const std::vector<SketchDimension>& dimensions,
                                                                     const ParameterScope& parameters,
                                                                     const std::optional<DragSpec>& drag) {
  // Faults are programming errors (an equation over too many inputs, a pin
  // outside the unknowns); they end this solve, never the program.
  try {
    // Only KernelFault is turned into an error string; exceptions of other types pass through to
    // the caller.
    return solve(entities, constraints, dimensions, parameters, drag);
  } catch (const core::KernelFault& fault) {
    return std::unexpected(fmt::format("internal solver fault: {}", fault.what()));
  }
}

}  // namespace lv::part::solver

namespace lv::part::solver {

// Forwards to the overload above, so faults are handled the same way for a whole sketch.
std::expected<SketchSolveResult, std::string> solve_sketch_in_solver(const Sketch& sketch,
                                                                     const ParameterScope& parameters,
                                                                     const std::optional<DragSpec>& drag) {
  return solve_sketch_in_solver(sketch.entities, sketch.constraints, sketch.dimensions, parameters, drag);
}

}  // namespace lv::part::solver
