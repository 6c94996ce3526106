/*
 * Turns a body handle into a kernel body of the wanted kind, or into an error that tells the
 * caller why it cannot be used. Both public resolvers share one function, which rejects a handle
 * without a kernel body first, then a mesh-only body whatever was wanted, then a face in place of
 * a solid or the reverse.
 */
#include "kernel/api/body_handle.hpp"

#include <fmt/core.h>

namespace lv::api {
namespace {

KernelError wrong_kind(std::string message) {
  return KernelError{std::move(message), std::nullopt, KernelErrorKind::WrongBodyKind};
}

// On success the pointer is never null, and it passes no ownership to the caller.
std::expected<const KernelBody*, KernelError> resolve(const BodyHandle& handle, BodyKind wanted) {
  const KernelBody* body = handle.kernel_body();
  if (body == nullptr) return std::unexpected(wrong_kind("shape belongs to another kernel"));
  switch (body->kind()) {
    case BodyKind::MeshOnly:
      if (const auto* mesh_only = dynamic_cast<const MeshOnlyBody*>(body)) {
        return std::unexpected(mesh_only_error(*mesh_only));
      }
      // Reached when a body reports MeshOnly but has another type; a blank body then yields the
      // same error kind and hint.
      return std::unexpected(mesh_only_error(MeshOnlyBody({}, BoundingBox::empty(), {})));
    case BodyKind::Face:
      if (wanted != BodyKind::Face) return std::unexpected(wrong_kind("expected a solid, got a face"));
      break;
    case BodyKind::Solid:
      if (wanted != BodyKind::Solid) return std::unexpected(wrong_kind("expected a face, got a solid"));
      break;
  }
  return body;
}

}  // namespace

KernelError mesh_only_error(const MeshOnlyBody& body) {
  return KernelError{
      fmt::format("this body is mesh-only (it could not be converted to an exact solid: {})", body.reason),
      std::string("a mesh-only body can be viewed, measured and exported but not edited"),
      KernelErrorKind::MeshOnlyBody};
}

std::expected<const KernelBody*, KernelError> resolve_solid(const BodyHandle& body) {
  return resolve(body, BodyKind::Solid);
}

std::expected<const KernelBody*, KernelError> resolve_face(const BodyHandle& body) {
  return resolve(body, BodyKind::Face);
}

}  // namespace lv::api
