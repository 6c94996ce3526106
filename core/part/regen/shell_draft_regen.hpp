#pragma once
// Rebuilds of the shell and draft features: the target body is hollowed or
// its faces tilted by the kernel and the result replaces its handle. Each
// returns the feature's note, or its failure text with the body list
// unchanged.

#include <expected>
#include <string>

#include "core/part/features/face_features.hpp"
#include "core/part/regen/regen_state.hpp"

namespace lv::part {

std::expected<std::string, std::string> regen_shell_feature(RegenState& state, const Shell& shell);
std::expected<std::string, std::string> regen_draft_feature(RegenState& state, const Draft& draft);

}  // namespace lv::part
