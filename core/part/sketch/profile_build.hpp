#pragma once
// Ready-made profiles built into closed loops of line and three-point-arc
// steps, their expressions evaluated against the part's parameters.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "core/part/sketch/path.hpp"
#include "core/part/sketch/profile.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::part {

// The profile's loop, counter-clockwise, or "profile {index}: {message}".
std::expected<ProfileLoop, std::string> build_profile_sketch(const Profile& profile, std::size_t index,
                                                             const ParameterScope& scope);

// One loop per profile in list order, or the first failure.
std::expected<std::vector<ProfileLoop>, std::string> collect_sketch_profiles(const std::vector<Profile>& profiles,
                                                                              const ParameterScope& scope);

}  // namespace lv::part
