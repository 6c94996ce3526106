#pragma once
// Choosing the body a feature works on, picking faces of a body with a face
// selector, and moving tool bodies by instance transforms. All failures are
// texts for the calling feature; none changes the state.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/regen/instance_transforms.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/values/selectors.hpp"
#include "kernel/adapter/face_classification.hpp"
#include "kernel/adapter/listings.hpp"
#include "kernel/api/bounding_box.hpp"

namespace lv::part {

// The index of the target body, or, without a target, of the last exact
// body (the last body when every body is mesh-only); the body must be exact.
// Texts name `context` ("fillet", 'operation "cut"', "a face plane", ...).
std::expected<std::size_t, std::string> resolve_target_body(const RegenState& state,
                                                            const std::optional<std::string>& target,
                                                            std::string_view context);

// The handles, in body order, of the body named by the target, or of every
// body without a target (an unknown target gives none).
std::vector<api::BodyHandle> target_body_handles(const RegenState& state, const std::optional<std::string>& target);

// The body unchanged under the exact identity (no kernel call); otherwise
// the body moved by the kernel, or its failure text.
std::expected<api::BodyHandle, std::string> transform_unless_identity(const RegenState& state, api::BodyHandle body,
                                                                      const InstanceTransform& transform);
// A tool body as the feature made it, its faces named in the state's tool
// naming (element_naming.hpp) where it has a scope, then placed by the
// instance transform.
std::expected<api::BodyHandle, std::string> transform_tool(const RegenState& state, api::BodyHandle body,
                                                           const InstanceTransform& transform);

// Faces picked on one body, with what was learnt of the body on the way.
struct BodyFacePick {
  std::vector<std::uint32_t> ids;  // ascending
  std::vector<adapter::FaceOutline> faces;
  api::BoundingBox box{};
  std::optional<adapter::FaceClassification> classification;
};

// The faces of body `body_index` that the selector picks; texts are
// prefixed with `name` where the selector or the classification fails.
std::expected<BodyFacePick, std::string> resolve_body_faces(const RegenState& state, const FaceSelector& selector,
                                                            std::size_t body_index, std::string_view name);

// As resolve_body_faces (name "faces"), the pick grown over neighbouring
// faces of the same surface, ids ascending.
std::expected<BodyFacePick, std::string> resolve_face_patches(const RegenState& state, const FaceSelector& selector,
                                                              std::size_t body_index);

}  // namespace lv::part
