#pragma once
// The boundary stage of the first pass: every wire of a face, divided into
// 3D polylines along its edges, is carried into the (u, v) domain of the
// face's surface. A wire is tried from its first point, then from the best
// seeded edge start, then from the best seeded polyline point; each point
// falls back from the plain search to a pole test and two rescue searches,
// is snapped across closed directions and normalised next to its
// predecessor. With KN_DEBUG_BOUNDARY_PROJECTION present, rescues, failures
// and each wire's outcome are written to standard error.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/surface_poles.hpp"
#include "kernel/meshing/surface_point_search.hpp"
#include "kernel/meshing/tessellation_records.hpp"

namespace lv::meshing {

// A wire's points in wire order (each edge's points but its last, which is
// the next edge's first) and the index at which each contributing edge
// begins; with the points' known surface parameters (NaN where unknown), or
// none where no edge knows any.
struct WirePolyline {
  std::vector<core::Point3> points;
  std::vector<std::size_t> edge_starts;
  std::vector<EdgePointParameters> known;
};

// A possible start of an attempt: the point's index and its parameters,
// scored by the squared lengths of the two derivatives there.
struct SeedCandidate {
  double score = 0.0;
  std::size_t index = 0;
  core::Point2 uv;
};

// The state of one projection attempt over a wire.
struct ProjectionAttempt {
  const geometry::Surface& surface;
  SearchSettings settings;
  double chord_tolerance = 0.0;
  ClosedDirections closed;
  std::string_view label;
  std::size_t start = 0;
  std::size_t n = 0;
  std::optional<core::Point2> previous;
  std::optional<core::Point2> seed;  // taken by the first point
  std::size_t k = 0;                 // points handled so far
  bool failed = false;
  // The surface's angle directions and ranges, taken once per attempt.
  std::optional<SurfaceDomain> domain = std::nullopt;
  // Whether the surface's u and v partials vanish, for the two parameter
  // pairs last tested, by the exact bits of the parameters the answer was
  // read from (the pole tests of a point ask at the previous point and at its
  // own, and the next point asks at this one; a surface of revolution's
  // answer off its poles holds along the whole circle, wherever the angle is
  // moved by a turn).
  struct PoleTest {
    bool known = false;
    double u = 0.0;
    double v = 0.0;
    bool along_u = false;
    bool along_v = false;
    bool reads_u = true;
    bool reads_v = true;
  };
  std::array<PoleTest, 2> pole_tests{};
  // Whether a kept test read fewer than both parameters (a surface of
  // revolution's off its poles, a fixed answer): only then is a test looked
  // for by fewer bits.
  bool partial_readings = false;
  // A NURBS net's second-order evaluation where its partials were last
  // evaluated: the point that becomes the next point's hint, where that
  // point's search starts.
  std::optional<geometry::KnownSecondDerivatives> second = std::nullopt;
  // The surface's pole test, built when the attempt first asks it: what it
  // takes of the surface holds for every point.
  std::optional<geometry::SurfacePoleTest> poles = std::nullopt;
  // The points' known surface parameters, one entry per point, or none.
  const std::vector<EdgePointParameters>* known = nullptr;
  // Each slot's misses in a row (parameters that did not lift onto their
  // point); a slot that missed twice in a row is not tried again in the
  // attempt: it names the other face's surface, or its parameter-space
  // curve keeps off the edge by more than the tolerance.
  std::array<int, 2> known_misses{};
  // A pole line at an end of a bounded parameter range or inside it: the
  // coordinate (`axis` 0 for u) is `at` all along it, and the surface takes
  // it to `point`.
  struct PoleEnd {
    int axis = 0;
    double at = 0.0;
    core::Point3 point;
  };
  // The surface's pole lines (at the ends of its bounded ranges and inside
  // them), found when the attempt first asks for them.
  std::optional<std::vector<PoleEnd>> pole_ends = std::nullopt;
  // The wire's point before the attempt's first one.
  std::optional<core::Point3> before_start = std::nullopt;
  // The pole line the first point was taken on, by its index among the
  // pole lines; the last visit, to that point again, takes the same.
  std::optional<std::size_t> start_pole = std::nullopt;
};

// The edge's polyline points, reversed when the wire uses it backwards.
[[nodiscard]] std::vector<core::Point3> oriented_edge_points(const MeshedEdge& edge);

[[nodiscard]] WirePolyline wire_polyline(const std::vector<MeshedEdge>& wire);

[[nodiscard]] std::optional<SeedCandidate> vertex_seed_candidate(const geometry::Surface& surface,
                                                                 const SearchSettings& settings,
                                                                 const std::vector<core::Point3>& points,
                                                                 std::size_t index);
[[nodiscard]] std::optional<SeedCandidate> point_seed_candidate(const geometry::Surface& surface,
                                                                const SearchSettings& settings, std::size_t index,
                                                                const core::Point3& point);

// The candidates of the snapping of coordinate `axis` (0 = u, 1 = v) of a
// raw (u, v) outside a closed direction's range, each with its distance to
// the point, in order: the searches hinted with the reflection at the near
// end and with the copy past the far end (kept only when inside the range),
// then raw moved onto the near end and onto the far end.
[[nodiscard]] std::vector<std::pair<double, core::Point2>> closed_range_candidates(
    const SearchSettings& settings, const geometry::Surface& surface, const core::Point3& point, int axis,
    core::Point2 raw, BoundedRange range, double near_end, double far_end);

// One point of an attempt: appends one point, or two across a pole, to
// `out`; false (and the attempt's failure flag set) when the point cannot be
// placed.
bool project_boundary_point(ProjectionAttempt& attempt, const core::Point3& point, ParameterPolyline& out);

// Whether a projection with these settings takes points' known parameters
// in place of a search: the first pass's, with a model tolerance to hold
// them to. Other projections (the robust search's, or a mesh made without a
// model tolerance, as the Boolean's are) never read them.
[[nodiscard]] bool takes_known_parameters(const SearchSettings& settings);

// One attempt: the points visited cyclically from `start` back to `start`.
// A point whose known parameters (one entry per point, when given) lie in
// the surface's range and lift onto it within the first pass's model
// tolerance takes them in place of a search; the robust search never does.
// `closed`, when given, is what closed_directions gives for the surface.
[[nodiscard]] std::optional<ParameterPolyline> project_loop_from(
    const geometry::Surface& surface, const std::vector<core::Point3>& points, const SearchSettings& settings,
    std::size_t start, std::optional<core::Point2> seed, std::string_view label, double chord_tolerance,
    const std::vector<EdgePointParameters>* known = nullptr, const ClosedDirections* closed = nullptr);

// One polyline per wire in wire order, or none when a wire cannot be
// carried (which drops the polylines already made).
[[nodiscard]] std::optional<std::vector<ParameterPolyline>> project_face_wires(
    const geometry::Surface& surface, const std::vector<std::vector<MeshedEdge>>& wires, double chord_tolerance,
    std::uint64_t search_iterations, double model_tolerance);
// The same with the point search of the settings: the fallback pass carries
// its wires through this one projection with its robust search.
[[nodiscard]] std::optional<std::vector<ParameterPolyline>> project_face_wires(
    const geometry::Surface& surface, const std::vector<std::vector<MeshedEdge>>& wires, double chord_tolerance,
    const SearchSettings& settings);

// Newton from the start (the domain middle when none) as
// "uv=(u,v) dist=d", or "diverged".
[[nodiscard]] std::string describe_newton_from(const geometry::Surface& surface, const SurfaceRanges& ranges,
                                               const core::Point3& point, std::optional<core::Point2> start);

// The failure line of a point (with its newline) and its writer, which
// writes only while KN_DEBUG_BOUNDARY_PROJECTION is present.
[[nodiscard]] std::string projection_failure_line(const geometry::Surface& surface, std::string_view face,
                                                  std::string_view label, std::size_t start, std::size_t k,
                                                  std::size_t n, std::string_view stage, const core::Point3& point,
                                                  std::optional<core::Point2> previous,
                                                  std::optional<core::Point2> raw);
void report_projection_failure(const geometry::Surface& surface, std::string_view label, std::size_t start,
                               std::size_t k, std::size_t n, std::string_view stage, const core::Point3& point,
                               std::optional<core::Point2> previous, std::optional<core::Point2> raw);

}  // namespace lv::meshing
