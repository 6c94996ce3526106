#pragma once
// The last stage of a view projection: kept pieces become lines, arcs,
// circles and polylines (split arcs joined again), every candidate id gets
// one entry for dimensions and callouts (circles at the ends of holes
// recognised), cylinder axes give centre marks and centre lines, and the cut
// outline and bounds are filled in.

#include <optional>
#include <span>
#include <vector>

#include "core/drawing/project/visibility.hpp"

namespace lv::drawing::project {

// A swept angle at least this large (degrees) is a whole circle.
inline constexpr double kFullTurnDegrees = 359.9;
// Arcs join when one's end and the other's start differ by less than this.
inline constexpr double kArcJoinDegrees = 0.05;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
// Axes across the view within this cosine give centre lines.
inline constexpr double kSideOnCosine = 1e-9;
inline constexpr double kDegenerateFraction = 1e-9;
inline constexpr double kClosedFraction = 1e-6;

// The curves of the kept pieces in order, arcs joined; extends the bounds.
[[nodiscard]] std::vector<ProjectedCurve> build_curves(std::span<const KeptPiece> pieces,
                                                       std::span<const CurveCandidate> candidates,
                                                       const ProjectionTolerances& tol, std::array<double, 4>& bounds);

// Joins arcs of one circle that meet end to start, until none do.
void join_arcs(std::vector<ProjectedCurve>& curves, double match_tolerance);

[[nodiscard]] std::vector<ProjectedEdge> build_edge_entries(std::span<const CurveCandidate> candidates,
                                                            std::span<const KeptPiece> pieces,
                                                            const ProjectionScene& scene, const ViewFrame& frame,
                                                            const ProjectionTolerances& tol);

[[nodiscard]] std::vector<ProjectedAxis> build_axes(const ProjectionScene& scene, const ViewFrame& frame,
                                                    std::span<const ProjectedEdge> entries,
                                                    const ProjectionTolerances& tol,
                                                    std::optional<double> section_offset);

}  // namespace lv::drawing::project
