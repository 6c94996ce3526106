#pragma once
// The end conditions of a boundary surface: "normal" leaves the first (or
// reaches the last) section square to its plane; "tangent" continues the
// faces of the target body that the section outline lies on; "curvature"
// also takes over their normal curvature. A condition gives a first
// derivative (and for "curvature" a second) at any outline point; these are
// evaluated at the section vertices, fitted along every section segment,
// and checked against the guides.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/nurbs_curve.hpp"
#include "kernel/modeling/face_sampler.hpp"
#include "kernel/modeling/sections/boundary_sections.hpp"

namespace lv::modeling {

// Condition kinds of the boundary feature.
enum class BoundaryConditionKind : std::uint64_t { None = 0, Normal = 1, Tangent = 2, Curvature = 3 };

// The word a kind prints as: "none", "normal", "tangent", "curvature".
[[nodiscard]] std::string_view boundary_condition_name(std::uint64_t kind);

// A face of the target body with the box of its sample points, enlarged by
// the face tolerance.
struct TargetFace {
  FaceSampler sampler;
  core::Point3 box_min;
  core::Point3 box_max;
};

// The faces of the target body that its face sampling gave points for, each
// with its enlarged box; the body's solid_of refusal when it is not an exact
// solid of this kernel.
[[nodiscard]] std::expected<std::vector<TargetFace>, api::KernelError> sample_target_faces(const api::BodyHandle& body);

struct BoundaryEndRecord {
  std::size_t section = 0;  // 0 for the start, n - 1 for the end
  std::uint64_t kind = 0;
  double weight = 1.0;
  std::string label;  // "start" or "end"
  core::Vector3 normal;
  double factor = 1.0;  // obliquity of the section to its neighbour, at least 0.2
  std::shared_ptr<const std::vector<TargetFace>> target;
  double tolerance = 0.0;
};

// A derivative value at an outline point.
struct ConditionValue {
  core::Vector3 d;
  std::optional<core::Vector3> a;
};

struct TargetFaceFrame {
  core::Vector3 normal;  // the averaged unit normal of the faces through the point
  std::vector<SurfaceFrame> faces;
};

// The records of the conditioned ends, start first.
[[nodiscard]] std::vector<BoundaryEndRecord> boundary_end_records(
    std::uint64_t start_kind, double start_weight, std::uint64_t end_kind, double end_weight,
    const sections::BoundarySkin& prepared, std::shared_ptr<const std::vector<TargetFace>> target, double tolerance);

// "the {} condition weight must be positive" for the first record whose
// weight is not above 0 or not finite.
[[nodiscard]] std::optional<api::KernelError> check_record_weights(const std::vector<BoundaryEndRecord>& records);

[[nodiscard]] std::expected<ConditionValue, api::KernelError> end_condition_derivative(const BoundaryEndRecord& record,
                                                                                      core::Point3 p);

[[nodiscard]] std::expected<TargetFaceFrame, api::KernelError> target_face_frame(const BoundaryEndRecord& record,
                                                                                core::Point3 p);

// Which field of a condition value is fitted.
enum class ConditionField { Derivative, Curvature };

// The control vectors of the field along the matched section curve: its two
// ends take the vertex values v0, v1 exactly, the interior ones fit 4 m + 4
// samples ("boundary: cannot fit the end condition" on a singular system).
[[nodiscard]] std::expected<std::vector<core::Vector3>, api::KernelError> fit_end_condition_field(
    const BoundaryEndRecord& record, const geometry::NurbsCurve& curve, core::Vector3 v0, core::Vector3 v1,
    ConditionField field);

// "guide {} leaves the {} section at {:.1}° ..." for the first guide that
// leaves a conditioned section more than 0.5° off the surface it continues.
[[nodiscard]] std::optional<api::KernelError> check_guide_tangency(const sections::BoundarySkin& prepared,
                                                                  const std::vector<BoundaryEndRecord>& records);

}  // namespace lv::modeling
