#pragma once
// Loft end conditions: how the skin leaves its first section and reaches its
// last one. "normal" leaves square to the section's plane; "tangent"
// continues the side face of an existing body that meets the section's plane
// along each edge of the outline; "curvature" also takes over that face's
// normal curvature across the edge. For every vertex and sample of the end
// section's outline this answers the direction, the side face's normal and
// its curvature.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/modeling/face_sampler.hpp"
#include "kernel/modeling/sections/skin_input.hpp"

namespace lv::modeling {

// Points of a reference edge's polyline: 256 steps over its range.
inline constexpr std::size_t kReferenceEdgeSteps = 256;

struct ReferenceEdge {
  std::vector<core::Point3> polyline;
  // Indices into the reference's faces, runs of equal indices reduced to one.
  std::vector<std::uint64_t> faces;
};

// The searchable boundary of the existing bodies.
struct LoftEndReference {
  std::vector<FaceSampler> faces;
  std::vector<ReferenceEdge> edges;
  double edge_tolerance = 0.0;   // 0.002 max(D, 0.001), D the largest box diagonal
  double point_tolerance = 0.0;  // 1e-6 max(D, 1)
};

// One end's condition as the skin reads it.
struct LoftEndSpec {
  std::optional<LoftEndReference> reference;  // absent for "normal"
  std::string label;                          // "start" or "end"
  double weight = 1.0;                        // finite, above 0
  bool curvature = false;
};

// What the skin needs at one end.
struct LoftEndFrame {
  const LoftEndSpec* spec = nullptr;
  core::Vector3 direction;  // unit section normal, towards the neighbouring section
  double scale = 0.0;       // span length x sign x weight
};

// The condition found at one point of the outline.
struct BoundaryDirection {
  core::Vector3 direction;  // unit, to the frame direction's side of the section plane
  core::Vector3 normal;     // unit, the side face's normal
  double curvature = 0.0;   // the side face's normal curvature along the direction
};

// The faces and edges of the bodies that are exact solids (others are
// skipped), or "loft {label} condition: tangent and curvature conditions need
// an existing body whose face the {label} section is sketched on".
[[nodiscard]] std::expected<LoftEndReference, api::KernelError> build_loft_end_reference(
    const std::vector<api::BodyHandle>& bodies, const std::string& label);

// The centroid and unit normal of a section (its segments sampled, placed by
// its transform): "a cap section encloses no area", "cap section {} is not
// planar (deviation {:.2})".
[[nodiscard]] std::expected<std::pair<core::Point3, core::Vector3>, api::KernelError> section_plane(
    const std::vector<sections::SkinSection>& sections, std::size_t index);

// The frame of the end section `index`, its normal turned towards the
// section `neighbour`, scale span_length x sign x weight.
[[nodiscard]] std::expected<LoftEndFrame, api::KernelError> loft_end_frame(
    const std::vector<sections::SkinSection>& sections, std::size_t index, std::size_t neighbour, double span_length,
    double sign, const LoftEndSpec* spec);

// The point of a rational section curve at t and its unit first derivative;
// nothing where the derivative vanishes.
[[nodiscard]] std::optional<std::pair<core::Point3, core::Vector3>> curve_point_and_tangent(
    const geometry::NurbsCurve& curve, double t);

// The condition at an outline point (probe: the point of the same curve used
// to find the reference edge).
[[nodiscard]] std::expected<BoundaryDirection, api::KernelError> face_condition_at_point(
    const LoftEndSpec& spec, core::Point3 point, core::Point3 probe, core::Vector3 tangent,
    core::Vector3 default_direction);

// The condition at the start (or end) of a section curve, probed 2 % inside.
[[nodiscard]] std::expected<BoundaryDirection, api::KernelError> curve_end_condition(
    const LoftEndSpec& spec, core::Vector3 default_direction, const geometry::NurbsCurve& curve, bool at_end);

// One condition per vertex of the closed outline, vertex i at the start of
// curve i: the two curve ends' conditions combined.
[[nodiscard]] std::expected<std::vector<BoundaryDirection>, api::KernelError> section_vertex_conditions(
    const LoftEndSpec& spec, core::Vector3 default_direction, const std::vector<geometry::NurbsCurve>& curves);

}  // namespace lv::modeling
