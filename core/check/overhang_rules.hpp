#pragma once
// Printing rules against the build direction: faces that look down at a
// shallow angle need support, unless they rest on the build plate, are the
// top of a small horizontal hole or are flat and narrow enough to bridge;
// and the per-vertex values of the overhang heatmap.

#include <optional>
#include <span>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"
#include "kernel/core/vector.hpp"

namespace lv::check {

// The lowest projection onto the build direction of any vertex of the
// bodies (NaN ignored); +inf without vertices.
[[nodiscard]] double floor_level(std::span<const CheckModel> models, const core::Vector3& build_direction);

// The tilt of a unit normal from vertical in degrees: 0 for a vertical wall
// or a face that looks up, 90 for one that looks straight down.
[[nodiscard]] double overhang_tilt(const core::Vector3& normal, const core::Vector3& build_direction);

// Per face whether it rests on the build plate at `floor`.
[[nodiscard]] std::vector<bool> faces_on_plate(const CheckModel& model, const core::Vector3& build_direction,
                                               double floor);

// "overhang" and "bridge" findings in face order, with `angle` the steepest
// tilt allowed; the area of every overhang warning is added to
// `overhang_area`.
void check_overhangs(const CheckModel& model, const core::Vector3& build_direction, double floor, Process process,
                     double angle, std::optional<double> max_bridge, std::vector<CheckIssue>& issues,
                     std::optional<double>& overhang_area);

// The overhang heatmap of the body: per vertex the tilt of its normal, 0 on
// faces resting on the plate, the first triangle that uses a vertex setting
// its value.
[[nodiscard]] std::vector<std::optional<double>> overhang_heat_values(const CheckModel& model,
                                                                      const core::Vector3& build_direction,
                                                                      double floor);

}  // namespace lv::check
