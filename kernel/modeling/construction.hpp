#pragma once
// What the solid-construction operations (extrude, revolve, box, cylinder,
// sphere, transform) share: their labels, the wrapping of a new solid or
// face in a body handle, and the check that a result has finite coordinates.
//
// Each operation opens and validates its inputs first (a refusal builds
// nothing), then builds under api::run_guarded with its label: a crash
// becomes "kernel crashed during {label}: {text}", and a set cancel token
// turns any outcome into "the operation was cancelled".

#include <expected>
#include <string_view>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::modeling {

inline constexpr std::string_view kExtrudeLabel = "extrude";
inline constexpr std::string_view kRevolveLabel = "revolve";
inline constexpr std::string_view kBoxLabel = "box";
inline constexpr std::string_view kCylinderLabel = "cylinder";
inline constexpr std::string_view kSphereLabel = "sphere";
inline constexpr std::string_view kTransformLabel = "transform";

// A new handle holding the solid.
[[nodiscard]] api::BodyHandle solid_handle(topology::Solid solid);
// A new handle holding the face.
[[nodiscard]] api::BodyHandle face_handle(topology::Face face);

// A face on the surface bounded by wires that are closed, simple and
// disjoint by construction (the side faces of the sweeps): the wire checks
// of Face::try_new, which allocate for every face, are skipped. No stable id.
[[nodiscard]] topology::Face assembled_face(std::vector<topology::Wire> wires, geometry::Surface surface,
                                            bool orientation);

// A solid of shells that are closed and sound by construction, without the
// shell check of Solid::make: a fresh id allocator and no attributes.
[[nodiscard]] topology::Solid assembled_solid(std::vector<topology::Face> faces);

// Whether every vertex point of the faces is finite. Inputs that are finite
// each can still overflow when combined (a far base plus a huge radius);
// such a result is refused with "{label} produced coordinates that are not
// finite (the model is too large)" rather than handed on.
[[nodiscard]] std::expected<void, api::KernelError> check_finite_faces(std::string_view label,
                                                                     const std::vector<topology::Face>& faces);
[[nodiscard]] std::expected<void, api::KernelError> check_finite_solid(std::string_view label,
                                                                     const topology::Solid& solid);

}  // namespace lv::modeling
