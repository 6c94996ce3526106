#pragma once
// Where changed faces meet. When faces of a solid are offset, moved, drafted
// or extended, every vertex goes to the point where its faces' new surfaces
// meet and every sampled edge point onto the line where the edge's faces
// meet:
//   - `surface_distance`: the signed distance of a point from a surface with
//     the unit normal at its foot point;
//   - `meet_moved_faces`: Gauss-Newton steps from a start point to the point
//     on all of the given surfaces, then a check that they really meet there;
//   - `meet_faces_at_point` and `meet_two_faces`: the same for the rebuild of
//     edited shells, with a check against every surface (and a tangency test
//     for two faces);
//   - `fit_edge_curve`: a B-spline through a row of edge points;
//   - `same_matrix`: equality of transforms up to rounding.
// Failures are plain message texts; callers choose the error kind and the
// prefix.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kernel/core/matrix.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/bspline_curve.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::adapter {

// Search limits: from a hint, and without one.
inline constexpr std::size_t kHintedSearchTrials = 50;
inline constexpr std::size_t kSearchTrials = 100;
// The solver: passes, the residual (1e-9 s) and step (1e-12 s) tolerances,
// the damping added to the normal equations, the smallest determinant.
inline constexpr int kMaxMeetingPasses = 60;
inline constexpr double kMeetingResidual = 1e-9;
inline constexpr double kMeetingStep = 1e-12;
inline constexpr double kMeetingDamping = 1e-6;
inline constexpr double kSingularMeeting = 1e-300;
// The surfaces meet when the final gap is within max(tolerance, 1e-6 s).
inline constexpr double kMeetingGap = 1e-6;
// A foot parameter more than this fraction of a bounded range outside it is
// brought back into the range.
inline constexpr double kMaxRangeExcess = 0.05;
// A foot point is accepted when its tangential residual is within
// (|t| + 1) x this.
inline constexpr double kFootResidual = 1e-6;
// Two faces whose unit normals at their meeting point agree more than this
// are tangent.
inline constexpr double kTangentFaces = 0.999999;
// Consecutive edge points closer than s x this make a degenerate edge.
inline constexpr double kDegenerateEdgeStep = 1e-12;
// Transforms whose entries differ by less than this are the same.
inline constexpr double kSameMatrix = 1e-12;

// The signed distance t = N . (x - S) of x from the surface's foot point S
// and the unit normal N there; none where the surface cannot be evaluated
// near x. The hint gives the search its start and receives the parameters of
// the foot point kept.
[[nodiscard]] std::optional<std::pair<double, core::Vector3>> surface_distance(const geometry::Surface& surface,
                                                                              const core::Point3& x,
                                                                              geometry::SurfaceHint& hint);

// The point near `start` on the first min(surfaces, hints) surfaces, the
// hints updated to its foot points; "a surface could not be evaluated",
// "singular intersection" or "the moved faces do not meet near (x, y, z)
// (gap g)" (the start point with three decimals, the gap with two).
// Cancellation unwinds at entry.
[[nodiscard]] std::expected<core::Point3, std::string> meet_moved_faces(const core::Point3& start,
                                                                       std::span<const geometry::Surface* const> surfaces,
                                                                       std::span<geometry::SurfaceHint> hints,
                                                                       double size, double tolerance);

// The meeting point of the surfaces near `start`, checked against each of
// them within max(s, 1) x 1e-6: "face {} cannot be extended to meet its
// neighbours near (x, y, z) (only planes, cylinders and cones can be
// extended)" (the start point, two decimals) for the first that misses it.
[[nodiscard]] std::expected<core::Point3, std::string> meet_faces_at_point(
    const core::Point3& start, std::span<const geometry::Surface* const> surfaces,
    std::span<const std::uint32_t> face_ids, double size);

// meet_faces_at_point for two surfaces, then "faces {} and {} are tangent or
// parallel; they cannot be extended to meet in an edge" when their unit
// normals at the point agree within 0.999999 (either sense).
[[nodiscard]] std::expected<void, std::string> meet_two_faces(const core::Point3& start, const geometry::Surface& a,
                                                              const geometry::Surface& b, std::uint32_t id_a,
                                                              std::uint32_t id_b, double size);

// The B-spline through the points at their normalised chord lengths; "an
// edge near (x, y, z) degenerates" (the reference point, two decimals) when
// two consecutive points lie within s x 1e-12.
[[nodiscard]] std::expected<geometry::BsplineCurve<core::Point3>, std::string> fit_edge_curve(
    std::span<const core::Point3> points, const core::Point3& reference, double size);

// Every one of the 16 entries differs by less than 1e-12.
[[nodiscard]] bool same_matrix(const core::Matrix4& a, const core::Matrix4& b);

}  // namespace lv::adapter
