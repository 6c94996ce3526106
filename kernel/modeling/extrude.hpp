#pragma once
// Extrusion: the translational sweep of a planar profile face into a closed
// solid.

#include <expected>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

// Vectors shorter than this (or not finite) are refused.
inline constexpr double kMinExtrudeLength = 1e-9;

// The solid swept by the profile face (a face body) along `vector`: a copy of
// the face turned to face along the vector, then translational_sweep.
// Refusals: face_of's, then "extrude distance must be non-zero"; builds
// under the label "extrude".
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> extrude(const api::BodyHandle& profile,
                                                                     core::Vector3 vector);

// The closed solid swept by the face along v (translation the identity with
// v in its last column). Its one shell is [bottom cap (the face reversed,
// sharing its cells), one side face per boundary edge in boundary walk
// order, top cap (the face translated)]; neighbouring side faces share the
// vertical edge at their common vertex. An edge curve that has no swept
// surface (a parameter or intersection curve, a spline without parameter
// range) is refused.
[[nodiscard]] std::expected<topology::Solid, api::KernelError> translational_sweep(const topology::Face& face,
                                                                                 const core::Matrix4& translation,
                                                                                 core::Vector3 v);

}  // namespace lv::modeling
