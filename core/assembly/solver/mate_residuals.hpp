#pragma once
// The mate solver's problem and its damped least-squares solve: every mate
// as residual rows, every component that is not fixed as six variables
// (translation, then the rotation vector times the problem scale, so that
// all six are lengths), a numeric Jacobian, and Levenberg-Marquardt steps
// with restarts from three fixed rotated starts when the first solve fails.
//
// Everything here is a function of its arguments and runs on the calling
// thread; results are bit-reproducible. Non-finite input never throws: it
// ends a solve unconverged.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/assembly/solver/mate_equations.hpp"
#include "core/assembly/solver/rigid_transform.hpp"

namespace lv::assembly::solver {

struct SolverComponent {
  std::string id;
  RigidTransform transform;  // the start placement
  core::Point3 pivot;        // in the component's own coordinates; the solver turns it about this point
  bool fixed = false;
};

// A cam's surface: triangles (a, b, c) in the cam component's coordinates.
using CamTriangle = std::array<core::Point3, 3>;
using CamMesh = std::vector<CamTriangle>;

// Component references are indices into the problem's components;
// primitives are in the referenced component's own coordinates.
struct PairConstraint {
  std::size_t a = 0;
  std::size_t b = 0;
  MateKind type = MateKind::Coincident;  // coincident to tangent
  bool flip = false;
  double value = 0.0;  // mm for a distance, degrees for an angle
  MatePrimitive prim_a;
  MatePrimitive prim_b;
};
struct LockConstraint {
  std::size_t a = 0;
  std::size_t b = 0;
  RigidTransform relative;  // b's placement in a's frame
};
struct LimitConstraint {
  std::size_t a = 0;
  std::size_t b = 0;
  MateKind type = MateKind::Distance;  // distance or angle
  bool flip = false;
  MatePrimitive prim_a;
  MatePrimitive prim_b;
  std::optional<double> min;  // mm or degrees
  std::optional<double> max;
};
struct GearConstraint {
  std::size_t a = 0;
  std::size_t b = 0;
  bool flip = false;
  double ratio = 1.0;
  RigidTransform reference_a;  // placements when the problem was built
  RigidTransform reference_b;
  MatePrimitive axis_a;
  MatePrimitive axis_b;
};
struct RackPinionConstraint {
  std::size_t a = 0;  // pinion
  std::size_t b = 0;  // rack
  bool flip = false;
  double travel = 0.0;  // mm of rack travel per pinion revolution
  RigidTransform reference_a;
  RigidTransform reference_b;
  MatePrimitive pinion;
  MatePrimitive rack;
};
struct CamConstraint {
  std::size_t a = 0;  // cam
  std::size_t b = 0;  // follower
  bool flip = false;
  std::shared_ptr<const CamMesh> mesh;
  MatePrimitive follower;
};
struct SymmetricConstraint {
  std::size_t a = 0;
  std::size_t b = 0;
  std::size_t c = 0;
  MatePrimitive prim_a;
  MatePrimitive prim_b;
  MatePrimitive prim_c;  // the symmetry plane
};
struct WidthConstraint {
  std::array<PlacedReference, 4> refs;  // a and b bound one width, c and d the other
};

// Alternatives in their fixed order; the index is the kind number.
using MateConstraint = std::variant<PairConstraint, LockConstraint, LimitConstraint, GearConstraint,
                                    RackPinionConstraint, CamConstraint, SymmetricConstraint, WidthConstraint>;

struct SolverMate {
  std::string id;
  MateConstraint constraint;
};

struct SolveProblem {
  std::vector<SolverComponent> components;
  std::vector<SolverMate> mates;
  // The solver's length unit in mm: tolerances, difference steps, the weight
  // of rotations and the offsets of lock and anchor points are multiples of
  // it.
  double scale = 100.0;
};

struct DragTarget {
  std::size_t component = 0;
  core::Point3 grab;    // in the component's coordinates
  core::Point3 target;  // world
};
struct DragSet {
  std::vector<DragTarget> targets;
  double weight = 1.0;
};

// The owner of a drag row.
inline constexpr std::size_t kNoMate = std::numeric_limits<std::size_t>::max();

struct ResidualList {
  std::vector<double> rows;
  std::vector<std::size_t> owners;  // the mate index of each row, kNoMate for drag rows
};

struct Jacobian {
  ResidualList residuals;
  std::size_t columns = 0;
  std::vector<double> values;  // row-major, rows × columns
};

struct SolveOutcome {
  std::vector<RigidTransform> transforms;
  std::size_t iterations = 0;  // Jacobian evaluations
  bool converged = false;
};

// Rows mate by mate in mate order (inactive mates and mates whose geometry
// does not fit give none), then three rows per drag target.
ResidualList mate_residuals(const SolveProblem& problem, std::span<const RigidTransform> transforms,
                            std::span<const std::uint8_t> active, const DragSet* drag);

// The residuals and their central-difference Jacobian (step 1e-6 × scale).
Jacobian mate_jacobian(const SolveProblem& problem, std::span<const RigidTransform> transforms,
                       std::span<const std::size_t> free, std::span<const std::uint8_t> active, const DragSet* drag);

// Six numbers per free component: translation, then rotation vector × scale,
// turning about the component's pivot.
std::vector<RigidTransform> apply_component_steps(const SolveProblem& problem,
                                                  std::span<const RigidTransform> transforms,
                                                  std::span<const std::size_t> free, std::span<const double> step);

// The signed rotation (radians) about the local axis from the reference
// rotation to the placement's.
double axis_rotation_angle(const RigidTransform& placement, const RigidTransform& reference, const core::Vector3& axis);

std::vector<std::size_t> free_component_indices(std::span<const SolverComponent> components);

// One damped least-squares solve from `start`. With `strict` every row
// decides convergence, otherwise only the mates' rows.
SolveOutcome mate_least_squares(const SolveProblem& problem, std::span<const RigidTransform> start,
                                std::span<const std::uint8_t> active, const DragSet* drag, bool strict);

// A plain solve, then, when it fails, three solves from fixed rotated
// starts held loosely at the start placement and polished without.
SolveOutcome solve_mates_with_restarts(const SolveProblem& problem, std::span<const RigidTransform> start,
                                       std::span<const std::uint8_t> active);

}  // namespace lv::assembly::solver
