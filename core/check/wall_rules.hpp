#pragma once
// Wall thickness from rays: one inward ray from every vertex and from every
// triangle's centroid, spread over the worker pool in chunks joined in chunk
// order, and the rules on the samples (walls too thin, sections too thick).

#include <cstddef>
#include <optional>
#include <vector>

#include "core/check/check_model.hpp"
#include "core/check/check_params.hpp"
#include "core/check/check_report.hpp"
#include "core/check/wall_rays.hpp"

namespace lv::check {

// Ranges shorter than this run on the calling thread.
inline constexpr std::size_t kMinParallelSamples = 2048;
// Most chunks a range is cut into.
inline constexpr std::size_t kMaxWallWorkers = 16;

struct BodyWallSamples {
  // The vertex samples then the triangle samples, without those that found
  // no wall, order kept.
  std::vector<ThicknessSample> hits;
  // Per vertex its thickness, none where its ray found no wall.
  std::vector<std::optional<double>> vertex_thickness;
};

// The body's samples with the section switch on, each range cut into
// `workers` chunks (1: all on the calling thread). The result does not depend
// on `workers`.
[[nodiscard]] BodyWallSamples sample_body_walls(const CheckModel& model, std::size_t workers);

// "min_wall": one finding per face pair thinner than `min_wall` (error, or a
// warning for process general).
void check_min_wall(const CheckModel& model, const std::vector<ThicknessSample>& hits, Process process,
                    double min_wall, std::vector<CheckIssue>& issues);

// "max_wall": one warning per face pair with a section thicker than `max_wall`.
void check_max_wall(const CheckModel& model, const std::vector<ThicknessSample>& hits, double max_wall,
                    std::vector<CheckIssue>& issues);

}  // namespace lv::check
