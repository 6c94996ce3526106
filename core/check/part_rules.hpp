#pragma once
// Rules that judge one face at a time against the pull direction (draft) and
// the rule that measures the whole part against the machine's build volume.

#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// "draft": a warning for every face of which at least half the area has
// less draft than `min_draft` degrees along either sense of `pull`.
void check_draft(const CheckModel& model, const core::Vector3& pull, double min_draft, double min_feature,
                 std::vector<CheckIssue>& issues);

// The part's size along x, y and z, then its extent along u, v and the build
// direction (u, v from the direction's frame), each rounded to six decimals;
// all 0 when no body has a finite vertex.
[[nodiscard]] std::array<double, 6> part_build_extents(std::span<const CheckModel> models,
                                                       const core::Vector3& build_direction);

// "build_volume": nothing when the part fits `volume` as placed, a warning
// when it fits turned another way, else an error.
void check_build_volume(std::span<const CheckModel> models, const std::array<double, 6>& extents, Process process,
                        const std::array<double, 3>& volume, std::vector<CheckIssue>& issues);

}  // namespace lv::check
