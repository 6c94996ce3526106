#pragma once
// Faceted shells: faces bounded only by POLY_LOOPs are rewritten, in the
// loaded model, into the ordinary boundary records the B-rep import reads.
// Polygon points are welded within a tolerance, T-junctions are split,
// every usable POLY_LOOP becomes an EDGE_LOOP under its own id, flat faces
// become ADVANCED_FACEs on planes, bent faces are replaced by triangle faces
// in their shells, and faces without area leave their shells. The model's
// three facet counters say what was done.
//
// Runs once per loaded file on the loading thread; nothing is reported and
// nothing fails. Ids of created records start at the value given (one more
// than the file's largest id) and grow in a fixed order, so the result never
// depends on hash order.

#include <array>
#include <map>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/io/step_model.hpp"

namespace lv::io {

using FacetPointMap = std::unordered_map<std::uint64_t, core::Point3>;
// POLY_LOOP id to its welded vertex cycle; none when the loop is unusable.
using WeldedLoops = std::map<std::uint64_t, std::optional<std::vector<std::uint64_t>>>;
// (POLY_LOOP id, vertex id) of every vertex T-junction repair added.
using InsertedVertices = std::set<std::pair<std::uint64_t, std::uint64_t>>;
using FacetTriangle = std::array<std::size_t, 3>;

// Millimetres per model length unit: the largest over the unit contexts of
// the first length unit each resolves, 1 when none does.
[[nodiscard]] double faceted_length_scale(const StepModel& model);
[[nodiscard]] FacetPointMap collect_loop_points(const StepModel& model);
struct FacetTolerances {
  double weld = 0.0;
  double flatness = 0.0;
};
[[nodiscard]] FacetTolerances faceted_tolerances(const FacetPointMap& points, double scale);
// Point id to its representative (a representative maps to itself).
[[nodiscard]] std::unordered_map<std::uint64_t, std::uint64_t> weld_points(const FacetPointMap& points,
                                                                           double tolerance);
[[nodiscard]] WeldedLoops weld_loops(const StepModel& model,
                                     const std::unordered_map<std::uint64_t, std::uint64_t>& weld);
InsertedVertices split_t_junctions(WeldedLoops& loops, const FacetPointMap& points, double tolerance);

// Triangles (positions into `points`, wound about `normal`) of an outer loop
// (positions 0 .. outer_count - 1) with holes starting at `hole_starts`;
// none for more than 512 points, a degenerate polygon, a hole that cannot be
// bridged, a stalled clipping or a cover whose area is off.
[[nodiscard]] std::optional<std::vector<FacetTriangle>> triangulate_with_holes(
    std::span<const core::Point3> points, std::size_t outer_count, std::span<const std::size_t> hole_starts,
    core::Vector3 normal);
// n - 2 triangles of one loop: ear clipping below 65 points, else (or when
// clipping stalls) the fan from point 0.
[[nodiscard]] std::vector<FacetTriangle> triangulate_single_loop(std::span<const core::Point3> points,
                                                                 core::Vector3 normal);

// Centroid and Newell vector of a closed polygon.
struct NewellArea {
  core::Point3 centroid;
  core::Vector3 normal_sum;
};
[[nodiscard]] NewellArea newell_area(std::span<const core::Point3> polygon);

void build_faceted_shells(StepModel& model, std::uint64_t next_id);

}  // namespace lv::io
