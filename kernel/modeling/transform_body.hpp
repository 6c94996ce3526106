#pragma once
// Moving, turning, scaling or mirroring a whole body by a 4 x 4 matrix. Every
// body of this kernel is accepted and the result is a body of the same kind:
// a face, a solid or a mesh-only body. A mirroring matrix (negative
// determinant) keeps the result facing outward.

#include <expected>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/core/matrix.hpp"

namespace lv::modeling {

// Matrices whose determinant is smaller than this in magnitude are singular.
inline constexpr double kMinTransformDeterminant = 1e-12;

// The body mapped by m (a point p goes to m (p, 1) divided by its fourth
// coordinate). "transform matrix is not finite" and "transform matrix is
// singular" come before the body is looked at; then "shape belongs to
// another kernel". A face is mapped as transformed_face; a solid's shells as
// transform_shells, into a new solid without its attributes and edge and
// face ids; a mesh-only body's positions, edge points and normals are
// mapped and its measurements recomputed (the volume kept only for a closed
// mesh). Under det < 0 faces are flipped and triangles reversed. A solid
// that is a STEP placed copy (adapter::step_copy_of) moved by a rigid m
// (adapter::is_rigid_placement) stays a copy of the same source, placed by
// m times its placement; under any other m the result is no copy.
[[nodiscard]] std::expected<api::BodyHandle, api::KernelError> transform_body(const api::BodyHandle& body,
                                                                            const core::Matrix4& m);

}  // namespace lv::modeling
