#pragma once
// Ready-made profiles turned into closed outlines in sketch coordinates, their
// expressions evaluated against the part's parameters. They never pass
// through the constraint solver: their geometry is given by numbers alone.

#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "core/part/sketch/path.hpp"
#include "core/part/sketch/profile.hpp"
#include "core/part/values/expr_lang.hpp"

namespace lv::part {

// A closed path of line and three-point-arc steps, or a full circle.
using ProfileOutline = ProfileLoop;

// The profile's outline (counter-clockwise for rect, polygon and slot), or
// the message of the first failing check or evaluation.
std::expected<ProfileOutline, std::string> build_profile_outline(const Profile& profile, const ParameterScope& scope);

// One outline per profile in list order, or the first failure as
// "profile {index}: {message}".
std::expected<std::vector<ProfileOutline>, std::string> collect_sketch_profiles(const std::vector<Profile>& profiles,
                                                                                 const ParameterScope& scope);

}  // namespace lv::part
