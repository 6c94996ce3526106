#pragma once
// This kernel's exact bodies behind a BodyHandle: a solid and a single face.
// The mesh-only body lives with the handle (kernel/api).

#include <expected>
#include <optional>
#include <string>
#include <span>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::topology {

class SolidBody final : public api::KernelBody {
 public:
  explicit SolidBody(Solid solid) : solid(std::move(solid)) {}
  api::BodyKind kind() const noexcept override { return api::BodyKind::Solid; }
  Solid solid;
};

class FaceBody final : public api::KernelBody {
 public:
  explicit FaceBody(Face face) : face(std::move(face)) {}
  api::BodyKind kind() const noexcept override { return api::BodyKind::Face; }
  Face face;
};

// The exact solid behind a handle, borrowed for the caller's operation:
// "shape belongs to another kernel" (another kernel's body or an empty
// handle), "expected a solid, got a face" (both wrong body kind), or the
// mesh-only refusal with its hint.
std::expected<const Solid*, api::KernelError> solid_of(const api::BodyHandle& body);

// The face behind a handle (the profile argument of extrude and revolve), in
// this order: "shape belongs to another kernel", the face itself, "expected a
// face, got a solid" (both refusals wrong body kind), or the mesh-only
// refusal with its hint, as solid_of gives it.
std::expected<const Face*, api::KernelError> face_of(const api::BodyHandle& body);

// A copy of a mesh-only body's reason text; nothing for a face, a solid or
// another kernel's shape. Never fails.
[[nodiscard]] std::optional<std::string> mesh_only_reason(const api::BodyHandle& body);

// A length that scales tolerances to the size of a shell: 1e-4 of the
// diagonal of the box around the vertices the faces' oriented edges start at;
// 0 for no vertex or a diagonal that is zero, subnormal or not finite.
[[nodiscard]] double model_tolerance(std::span<const Face> faces);

}  // namespace lv::topology
