#pragma once
// The solver's equation system: one flat list of unknowns (coordinates and
// sizes of the sketch entities), residual equations over them, the owners
// (constraint, dimension or built-in condition) the equations belong to, and
// the resolution of reference texts ("l1", "a2.start", "origin") into the
// equation inputs from which equations are built.

#include <array>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/part/sketch/constraint.hpp"
#include "core/part/sketch/entity.hpp"
#include "core/part/sketch/solver/dual.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::part::solver {

// One input of an equation: an unknown of the system or a constant (built-in
// references such as "origin", fixed values).
struct EquationInput {
  bool is_unknown = false;
  std::size_t unknown = 0;
  double constant = 0.0;

  static EquationInput of_unknown(std::size_t index) { return {true, index, 0.0}; }
  static EquationInput of_constant(double value) { return {false, 0, value}; }
  friend bool operator==(const EquationInput&, const EquationInput&) = default;
};

struct PointInputs {
  EquationInput x;
  EquationInput y;
  friend bool operator==(const PointInputs&, const PointInputs&) = default;
};

// How a circle-like reference gives its radius: the radius itself (circles),
// or the distance from the center to a rim point (arcs and arc slots, whose
// rim point is the start).
struct RadiusInput {
  EquationInput radius;
  friend bool operator==(const RadiusInput&, const RadiusInput&) = default;
};
struct RadiusFromPoints {
  PointInputs center;
  PointInputs rim;
  friend bool operator==(const RadiusFromPoints&, const RadiusFromPoints&) = default;
};
using RadiusSource = std::variant<RadiusInput, RadiusFromPoints>;

// Positions inside one equation's input list.
struct Pos2 {
  std::size_t x = 0;
  std::size_t y = 0;
};
// The position form of a RadiusSource: the radius input, or center x, center
// y, rim x, rim y.
struct RadiusDesc {
  bool from_points = false;
  std::array<std::size_t, 4> pos{};
};

using Residual = std::function<Dual(std::span<const Dual>)>;

struct Equation {
  std::vector<EquationInput> inputs;
  Residual residual;
  std::size_t owner = 0;
};

struct EquationOwner {
  std::string label;
  // Conditions no user constraint states (arcs, elliptical arcs, projected
  // geometry, drags); never listed as redundant or conflicting.
  bool internal = false;
};

struct UnknownPoint {
  std::size_t x = 0;
  std::size_t y = 0;
  friend bool operator==(const UnknownPoint&, const UnknownPoint&) = default;
};

// The unknowns of one sketch entity. `points` holds the entity's points in
// this order by kind: point at; line start, end; arc center, start, end;
// circle center; spline p0 ... pn-1; ellipse center, major; elliptical arc
// center, major, start, end; slot start, end; arc slot center, start, end;
// text at; conic start, end, control. `size` is the radius, minor radius or
// width where the kind has one.
struct SolverEntity {
  std::size_t kind = 0;  // index of the SketchEntity alternative
  std::vector<UnknownPoint> points;
  std::optional<std::size_t> size;
  std::optional<UnknownPoint> start_tangent;
  std::optional<UnknownPoint> end_tangent;
  friend bool operator==(const SolverEntity&, const SolverEntity&) = default;
};

// Entity kind indices (the order of the SketchEntity alternatives).
enum EntityKindIndex : std::size_t {
  kPointKind = 0,
  kLineKind,
  kArcKind,
  kCircleKind,
  kSplineKind,
  kEllipseKind,
  kEllipticalArcKind,
  kSlotKind,
  kArcSlotKind,
  kTextKind,
  kConicKind,
};

// What a reference text resolves to.
struct GeomPoint {
  PointInputs p;
};
struct GeomLine {
  PointInputs a;
  PointInputs b;
};
struct GeomCircle {
  PointInputs center;
  RadiusSource radius;
};
struct GeomEllipse {
  PointInputs center;
  PointInputs major;
  EquationInput minor;
};
struct GeomCurve {
  std::size_t entity = 0;
};
using GeomRef = std::variant<GeomPoint, GeomLine, GeomCircle, GeomEllipse, GeomCurve>;

struct EquationSystem {
  std::optional<std::size_t> drag_owner;
  std::vector<double> values;
  std::vector<Equation> equations;
  std::vector<EquationOwner> owners;
  std::vector<SolverEntity> entities;
  std::vector<std::string> entity_ids;
  std::vector<SketchEntity> sketch_entities;
  std::unordered_map<std::string, std::size_t> id_map;
  std::size_t unknown_count = 0;
  double scale = 1.0;
};

// The system's scale is at least this, and its tolerance is scale * this.
inline constexpr double kMinScale = 1.0;
inline constexpr double kToleranceFactor = 1e-9;
inline double system_tolerance(const EquationSystem& sys) { return sys.scale * kToleranceFactor; }

// Appends an equation; more than kMaxEquationInputs inputs is a programming
// error (KernelFault "equation with too many inputs").
void push_equation(EquationSystem& sys, std::size_t owner, std::vector<EquationInput> inputs, Residual residual);
Pos2 push_point_inputs(std::vector<EquationInput>& inputs, const PointInputs& p);
RadiusDesc push_radius_inputs(std::vector<EquationInput>& inputs, const RadiusSource& r);

// The residual with its partials: input k carries partial k = 1 when it is an
// unknown.
Dual eval_equation(const Equation& eq, std::span<const double> values);
// The residual value alone (every partial 0).
double eval_equation_value(const Equation& eq, std::span<const double> values);

// The value of an input at the given values, and value-only duals of inputs
// for choosing signs and targets from the start geometry.
double input_value(std::span<const double> values, const EquationInput& in);
Dual value_dual(std::span<const double> values, const EquationInput& in);
DualVec value_point(std::span<const double> values, const PointInputs& p);
Dual value_radius(std::span<const double> values, const RadiusSource& r);

// Reference resolution over the system's entities.
std::expected<std::size_t, std::string> find_sketch_entity(const EquationSystem& sys, std::string_view id);
std::expected<GeomRef, std::string> resolve_sketch_ref(const EquationSystem& sys, std::string_view ref);
std::expected<PointInputs, std::string> resolve_point_ref(const EquationSystem& sys, std::string_view ref);
std::expected<std::pair<PointInputs, PointInputs>, std::string> resolve_line_ref(const EquationSystem& sys,
                                                                                 std::string_view ref);
std::optional<std::size_t> find_slot_width(const EquationSystem& sys, std::string_view id);

// An entity's unknown indices in the fixed order of rank analysis, fix
// constraints and projected-geometry equations.
std::vector<std::size_t> entity_unknowns(const SolverEntity& entity);

// The two unknown inputs of an entity's point.
PointInputs unknown_point_inputs(const UnknownPoint& p);

// Builds the system: entity pass, scale, dimension values, built-in
// equations, constraints, dimension equations; or the first message.
std::expected<EquationSystem, std::string> build_equation_system(const std::vector<SketchEntity>& entities,
                                                                 const std::vector<SketchConstraint>& constraints,
                                                                 const std::vector<SketchDimension>& dimensions,
                                                                 const ParameterScope& scope);

}  // namespace lv::part::solver
