#pragma once
// The check every successful union passes: a union left unmerged where the
// bodies share part of a face comes back as several closed shells that
// overlap, counting material twice. Disjoint shells and cavities pass.

#include <optional>
#include <span>
#include <string>

#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Nothing when the union's shells are acceptable; otherwise "the result has
// {n} shells and shell {i} overlaps another one (the bodies were not merged
// where their faces partly coincide)" naming the first outer shell whose
// inner side lies partly inside the other shells. Shells are tessellated in
// parallel on the pool under the caller's token.
[[nodiscard]] std::optional<std::string> union_overlap_check(std::span<const topology::Shell> shells);

}  // namespace lv::boolean
