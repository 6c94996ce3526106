#pragma once
// Body tessellation: every shell of a solid meshed face by face (edges
// divided once into shared polylines), then assembled into one display mesh
// with running face and edge ids.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/api/mesh_buffers.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

inline constexpr std::string_view kTessellationLabel = "tessellation";
// The smallest chord tolerance a pass accepts.
inline constexpr double kMinChordTolerance = 1e-6;
// The share of a model's size (its box diagonal) its checks mesh it at.
inline constexpr double kModelTessellationShare = 0.002;

// The model's tessellation tolerance: the chord tolerance at which the
// checks that read a model through its meshes (the classification of points
// in a solid, the Boolean's contact and result checks) mesh a model of this
// size, kModelTessellationShare of it. It scales with the model at every
// size, so that a model a thousandth the size is meshed as its large copy
// is; its only floor is the finest chord a pass accepts (kMinChordTolerance),
// which it reaches for models below 0.0005 across (and for a size that is
// not a number).
[[nodiscard]] constexpr double model_tessellation_tolerance(double size) noexcept {
  const double t = kModelTessellationShare * size;
  return t >= kMinChordTolerance ? t : kMinChordTolerance;
}
// The chord tolerance of a body without a usable box is at least this.
inline constexpr double kUnboxedMinChordTolerance = 0.001;
// The clamp of the chord tolerance, as fractions of the box diagonal.
inline constexpr double kChordToleranceMinFactor = 1e-4;
inline constexpr double kChordToleranceMaxFactor = 5e-3;
// Largest turn of an edge polyline's tangent when no angle limit is given.
inline constexpr double kMaxEdgeAngleLimit = 1.5707963267948966;
// Midpoint halvings of one division span by the angle refinement.
inline constexpr int kEdgeAngleRefineDepth = 6;

// The chord tolerance a body with this box (none when it has no box) is
// tessellated at for a requested tolerance: clamped to [1e-4, 5e-3] of the
// box diagonal; without a usable diagonal at least 0.001 (0.001 for NaN).
// A NaN request with a usable diagonal passes through unchanged.
[[nodiscard]] double clamp_chord_tolerance(const std::optional<api::BoundingBox>& box, double requested);

// One pass over the faces of a shell; a crash inside is the caller's to
// contain.
using ShellPass = std::function<MeshedShell(std::span<const topology::Face>, const TessellationParams&)>;

// The first pass and the fallback that replaces its result for a shell when
// it crashed or left a face without a mesh.
struct TessellationPasses {
  ShellPass first;
  ShellPass fallback;
};

// The kernel's own two passes.
[[nodiscard]] TessellationPasses default_passes();

// The settings of a display mesh for one shell at this chord tolerance.
[[nodiscard]] TessellationParams display_params(std::span<const topology::Face> faces, double chord_tolerance);

// The shell's meshed faces: the first pass, or the fallback when the first
// crashed or left a face without a mesh. A set cancel token unwinds.
[[nodiscard]] MeshedShell tessellate_shell(std::span<const topology::Face> faces, double chord_tolerance,
                                           const TessellationPasses& passes = default_passes());

// The first pass with `params`, or the fallback with `fallback_params` when
// the first crashed (whatever the cause) or left a face without a mesh. A set
// cancel token unwinds between the two.
[[nodiscard]] MeshedShell run_shell_passes(std::span<const topology::Face> faces, const TessellationParams& params,
                                           const TessellationParams& fallback_params,
                                           const TessellationPasses& passes = default_passes());

// One MeshBuffers of the shells in order: face ids and edge ids count from 0
// over all shells; every distinct edge polyline of a shell once, in its
// stored direction.
[[nodiscard]] api::MeshBuffers assemble_mesh_buffers(std::span<const MeshedShell> shells);

// The display mesh of a body: a mesh-only body's stored mesh, otherwise the
// tessellation of its solid under the crash guard labelled "tessellation".
[[nodiscard]] std::expected<api::MeshBuffers, api::KernelError> tessellate_body(
    const api::BodyHandle& body, double requested_tolerance, const TessellationPasses& passes = default_passes());

// The division of an edge curve into polyline points within the chord
// tolerance, each division span then halved at its midpoint (at most six
// times) while the tangent turns by more than the angle limit (at most 90
// degrees; 90 when none). An unbounded curve range throws KernelFault.
[[nodiscard]] std::vector<core::Point3> divide_edge_curve(const geometry::Curve& curve,
                                                          std::optional<double> angle_limit, double chord_tolerance);

// divide_edge_curve's points, each with its parameter (none unless
// `with_parameters`). With EdgeArcs::ClosedForm a rational quadratic curve
// whose spans are arcs of circles is divided by geometry::
// rational_circle_division instead, with the same turn limit (no span of it
// turns further, so none is refined); any other curve as without.
[[nodiscard]] EdgeDivision divide_edge_curve_with_parameters(const geometry::Curve& curve,
                                                             std::optional<double> angle_limit,
                                                             double chord_tolerance, bool with_parameters = true,
                                                             EdgeArcs arcs = EdgeArcs::Adaptive);
// Whether a curve's points may have parameters on a surface read from the
// curve and its parameters: an intersection curve with a parameter-space
// curve, a parameter curve, and a B-spline or NURBS curve (which may run
// along a boundary of a face's net). Their divisions keep the parameters.
[[nodiscard]] bool edge_points_know_surface_parameters(const geometry::Curve& curve);

// Appends the refinement of the span (t0, t1) whose end point is p1.
void refine_span_by_angle(const geometry::Curve& curve, double t0, double t1, const core::Point3& p1, int depth,
                          double angle_limit, std::vector<core::Point3>& polyline);

}  // namespace lv::meshing
