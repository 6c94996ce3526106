#pragma once
// Undercut rule: a face no tool reaches along any setup direction (CNC), or
// that cannot release along the pull direction (moulding). Up to twelve of a
// face's largest triangles cast a ray toward every setup direction; a face
// at least half of whose sampled area is blocked in every direction is
// reported.

#include <span>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// "undercut" warnings in face order.
void check_undercuts(const CheckModel& model, std::span<const core::Vector3> setups,
                     const core::Vector3& build_direction, Process process, double min_feature,
                     std::vector<CheckIssue>& issues);

}  // namespace lv::check
