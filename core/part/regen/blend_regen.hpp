#pragma once
// Rebuild of the fillet and chamfer features: the target body's edges are
// picked by the selector, tangent-continuous edges kept out, the kernel
// blends the rest, and a refused blend is retried once along the
// selection's tangent chain. The new body replaces the target's handle.

#include <expected>
#include <optional>
#include <string>

#include "core/part/features/blend.hpp"
#include "core/part/regen/regen_state.hpp"
#include "core/part/values/selectors.hpp"

namespace lv::part {

// The report ("filleted 2 edge(s): [4, 9]...") or the failure text; the body
// list changes only on success. `curvature` is for fillets only.
std::expected<std::string, std::string> regen_blend_feature(RegenState& state, const EdgeSelector& edges,
                                                            const Expr& size, const std::optional<std::string>& target,
                                                            bool chamfer, bool curvature);

std::expected<std::string, std::string> regen_fillet_feature(RegenState& state, const Fillet& fillet);
std::expected<std::string, std::string> regen_chamfer_feature(RegenState& state, const Chamfer& chamfer);

}  // namespace lv::part
