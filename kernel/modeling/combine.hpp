#pragma once
// The faces of several solids gathered into one solid body, without any
// geometric work: no intersection, no sewing, no check.

#include <optional>
#include <span>

#include "kernel/api/body_handle.hpp"

namespace lv::modeling {

// One new solid whose only shell holds copies of every face of the inputs,
// input by input, shell by shell, face by face. A copy has its own wire
// lists over the input's edges, shares the input's surface cell and keeps
// its id and orientation flag (so ids may repeat across former bodies).
// Nothing when an input is not an editable solid of this kernel (a face, a
// mesh-only body, another kernel's shape); an empty list gives a solid with
// one empty shell. The inputs are not changed.
[[nodiscard]] std::optional<api::BodyHandle> combine_bodies(std::span<const api::BodyHandle> bodies);

}  // namespace lv::modeling
