#pragma once
// The rules every body goes through first, whatever the process: is it a
// valid closed solid, is it one piece, and does it carry edges or faces too
// small to make.

#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_report.hpp"

namespace lv::check {

// "invalid_solid" or "self_intersecting_boundary" from the kernel's validity
// report (or the missing volume of a body without one).
void check_body_validity(const CheckModel& model, std::vector<CheckIssue>& issues);

// "disconnected_pieces" for a body of two or more pieces.
void check_body_pieces(const CheckModel& model, std::vector<CheckIssue>& issues);

// "tiny_edge" then "tiny_face", both off when `min_feature` is not above 0.
void check_tiny_features(const CheckModel& model, double min_feature, std::vector<CheckIssue>& issues);

}  // namespace lv::check
