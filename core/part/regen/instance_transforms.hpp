#pragma once
// Instance transforms of the feature regeneration: sixteen numbers row by
// row (element 4r + c is row r, column c), the 3 x 3 linear part in rows and
// columns 0 to 2, the translation in elements 3, 7 and 11, the last row
// 0 0 0 1; a point p maps to R p + t. Patterns and mirrors make them, the
// solid features apply them, and the Modeler takes them as matrices.

#include <array>
#include <cstddef>
#include <optional>
#include <vector>

#include "kernel/api/body_handle.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"

namespace lv::interface {
class ModelerExt;
}

namespace lv::part {

using InstanceTransform = std::array<double, 16>;

inline constexpr InstanceTransform kIdentityTransform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Degrees to radians, the factor every user angle is multiplied with.
inline constexpr double kRadiansPerDegree = 0.017453292519943295;

// True when all sixteen numbers equal the identity's exactly.
bool is_identity_transform(const InstanceTransform& m);

// The product a x b in row-by-row storage: applying it applies b first.
InstanceTransform multiply_transforms(const InstanceTransform& a, const InstanceTransform& b);

// The point moved by the first three rows.
core::Point3 transform_instance_point(const InstanceTransform& m, core::Point3 p);

// The direction moved by the linear part alone.
core::Vector3 transform_direction(const InstanceTransform& m, const core::Vector3& v);

// The kernel's column form of the same transform.
core::Matrix4 transform_matrix(const InstanceTransform& m);

// The right-handed rotation by the angle (degrees) about the line through
// `point` along `axis` (used as given; callers pass a unit vector).
InstanceTransform rotation_about_axis(core::Point3 point, core::Vector3 axis, double angle_degrees);

// One translation by i x spacing x direction per index i in [first, last).
std::vector<InstanceTransform> linear_instance_transforms(core::Vector3 direction, double spacing, std::size_t first,
                                                          std::size_t last);

// One rotation by i x step degrees about the axis per index i in
// [first, last); points on the axis stay where they are.
std::vector<InstanceTransform> circular_instance_transforms(core::Point3 origin, core::Vector3 axis,
                                                            double step_degrees, std::size_t first, std::size_t last);

// The pattern series of instances 1 to count - 1 (instance 0, the seed
// itself, gets none).
std::vector<InstanceTransform> translation_series(core::Vector3 direction, double spacing, std::size_t count);
std::vector<InstanceTransform> rotation_series(core::Point3 origin, core::Vector3 axis, double step_degrees,
                                               std::size_t count);

// The distance from the point to every face of the body, in face order, when
// the kernel has the extension and it answers; nothing otherwise (a failure
// is dropped: the caller then ranks faces by their outlines).
std::optional<std::vector<double>> face_distances_if_available(const interface::ModelerExt* extensions,
                                                               const api::BodyHandle& body, core::Point3 point);

}  // namespace lv::part
