#pragma once
// The Modeler operation `glue`: the fast union of two solids that touch
// along exactly one pair of planar faces covering each other. The touching
// faces are dropped and the other faces of both solids stitched into one
// closed shell along the common boundary, without intersecting surfaces.

#include <expected>
#include <optional>

#include "kernel/api/body_handle.hpp"
#include "kernel/api/kernel_error.hpp"

namespace lv::boolean {

// The united solid; nothing when the bodies are not in the one
// configuration glue handles (the caller then runs `boolean`); the error of
// an operand that is no solid of this kernel, a cancelled operation or a
// fault (guarded as "glue").
[[nodiscard]] std::expected<std::optional<api::BodyHandle>, api::KernelError> glue(const api::BodyHandle& a,
                                                                                  const api::BodyHandle& b);

}  // namespace lv::boolean
