#pragma once
// Display meshes of imported shells straight from the reader's geometry,
// without making them kernel solids first: every edge curve is divided once
// into a polyline, then every face is meshed on its own on the worker pool.
//
// A face's wires reach its surface's parameter domain through the exact
// boundary: each edge's own trace in the domain (from its parameter curves,
// or the curve projected) resampled against its 3D polyline, or the polyline
// points searched one by one next to the previous point; retried over a
// ladder of finer tolerances. A wire the exact boundary cannot carry goes
// through the kernel faces' seeded projection. The domain's loops, the
// constrained triangulation and the grid of a face without boundary are the
// kernel faces' own stages, run on the kernel form of the face's surface
// (used only where its parameters are the reader surface's own).
//
// Two runs differ only in their point search: the first run's searches
// accept only parameters at which the surface passes through the point; the
// robust run falls back to nearest-point searches. The driver runs the
// first, and the robust one over all faces again when the first crashes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kernel/api/mesh_buffers.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/io/step_geometry.hpp"
#include "kernel/meshing/boundary_loops.hpp"
#include "kernel/meshing/diagnostics.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::meshing {

using ImportedShell = topology::BasicCompressedShell<io::step_geometry::Curve, io::step_geometry::Surface>;
using ImportedFace = topology::BasicCompressedFace<io::step_geometry::Surface>;
using ImportedEdge = topology::BasicCompressedEdge<io::step_geometry::Curve>;
using ImportedWire = std::vector<topology::CompressedEdgeIndex>;

// Which run of the imported-face tessellation a job belongs to.
enum class ImportedRun { First, Robust };

// Coincidence of 3D points and of parameters, and the pole-correction test
// scale, of the exact boundary.
inline constexpr double kExactBoundaryTolerance = 1e-6;
// Two pieces meeting at parameters this close keep only the earlier point.
inline constexpr double kPieceJoinParameterTolerance = 1e-9;
// The ladder halves the tolerance while it stays above this.
inline constexpr double kLadderFloor = 1e-6;
// Presearch divisions of a hint-less parameter search.
inline constexpr std::size_t kImportedPresearchDivisions = 50;

// ---- Searches and domain of the reader's surfaces ------------------------------------

// The parameters at which the surface passes through p (within 1e-6), from
// the hint or, without one, from a 50-division presearch over the surface's
// range; `trials` bounds the search.
[[nodiscard]] std::optional<core::Point2> step_search_parameter(const io::step_geometry::Surface& surface,
                                                                const core::Point3& p,
                                                                std::optional<core::Point2> hint,
                                                                std::uint64_t trials);
// The foot point of p's normal on the surface.
[[nodiscard]] std::optional<core::Point2> step_search_nearest_parameter(const io::step_geometry::Surface& surface,
                                                                        const core::Point3& p,
                                                                        std::optional<core::Point2> hint,
                                                                        std::uint64_t trials);
// The parameters of a boundary point: the parameter search with the hint,
// then without it; in the robust run then the nearest search with the hint,
// then without it. The first success wins.
[[nodiscard]] std::optional<core::Point2> step_boundary_point_parameter(const io::step_geometry::Surface& surface,
                                                                        const core::Point3& p,
                                                                        std::optional<core::Point2> hint,
                                                                        std::uint64_t trials, ImportedRun run);

// (u, v) brought into the surface's domain: an angle (period 2 pi) next to
// the hint, or moved by whole turns into the range without one; a bounded
// direction's value snapped onto an end it misses by at most 1e-6. None
// for a coordinate that is not finite.
[[nodiscard]] std::optional<core::Point2> normalize_surface_uv(const io::step_geometry::Surface& surface,
                                                               std::optional<core::Point2> hint, double u, double v);

// ---- Edge boundary points -----------------------------------------------------------

// A run of boundary points of one edge and the point carried into the next.
struct EdgePoints {
  std::vector<BoundaryPoint> points;
  std::optional<BoundaryPoint> carried;
};

// Every polyline point's parameters by search next to the previous point
// (the carried point first); a repeated point takes the previous (u, v), a
// first point on the carried point takes its (u, v) without a search. Both
// ends are moved off a degenerate parameter line (a pole) onto their
// neighbour's u or v when the surface point stays within (|p| + 1) 1e-6.
// None when a point cannot be placed.
[[nodiscard]] std::optional<EdgePoints> project_edge_points(const io::step_geometry::Surface& surface,
                                                            std::span<const core::Point3> polyline,
                                                            std::uint64_t trials,
                                                            std::optional<BoundaryPoint> carried,
                                                            ImportedRun run = ImportedRun::Robust);

// The trace resampled by arc length to the polyline's point count (its last
// point exactly), each sample normalised next to the previous one and
// paired with the polyline point of its index. None for an empty trace or
// polyline or when a sample cannot be normalised.
[[nodiscard]] std::optional<EdgePoints> project_edge_by_uv_trace(const io::step_geometry::Surface& surface,
                                                                 std::span<const core::Point2> trace,
                                                                 std::span<const core::Point3> polyline,
                                                                 std::optional<BoundaryPoint> carried);

// ---- Exact boundary of a wire -------------------------------------------------------

// What the exact boundary of one face reads.
struct WireBoundaryInput {
  const ImportedShell& shell;
  const ImportedFace& face;
  double base_tolerance = 0.0;
  // Every edge's polyline at the base tolerance, in the curve's direction.
  const std::vector<std::vector<core::Point3>>& edge_polylines;
  std::optional<double> angle_limit;
  std::uint64_t trials = 100;
  std::size_t face_index = 0;
  ImportedRun run = ImportedRun::First;
};

// One edge use of an attempt, in walking direction.
struct EdgeTrace {
  std::optional<std::vector<core::Point2>> trace;
  std::vector<core::Point3> polyline;
  std::size_t edge = 0;
  bool orientation = true;
};

// t, then t/2, t/4, t/8, t/16 while above 1e-6.
[[nodiscard]] std::vector<double> tolerance_ladder(double t);

// An edge's trace in the surface's domain at tolerance t (along the curve),
// from the parameter curve the edge carries for this surface when it has
// one, otherwise its points projected; none when neither works.
[[nodiscard]] std::optional<std::vector<core::Point2>> edge_surface_trace(const ImportedEdge& edge,
                                                                          const io::step_geometry::Surface& surface,
                                                                          double t);

// The 3D polyline of an edge curve at tolerance t: the curve's division, its
// spans halved (at most six times) while the tangent turns by more than the
// angle limit (at most 90 degrees); reversed for orientation false. None
// when the curve cannot be divided.
[[nodiscard]] std::optional<std::vector<core::Point3>> divide_edge_polyline(const io::step_geometry::Curve& curve,
                                                                            bool orientation,
                                                                            std::optional<double> angle_limit,
                                                                            double t);

[[nodiscard]] std::optional<EdgeTrace> edge_boundary_trace(const WireBoundaryInput& input, double t,
                                                           std::uint64_t edge, bool orientation);

// Each (u, v) normalised without a hint and paired with its surface point,
// closed; none when empty or when a point cannot be normalised.
[[nodiscard]] std::optional<std::vector<BoundaryPoint>> normalize_uv_polyline(
    const io::step_geometry::Surface& surface, std::span<const core::Point2> points);

// One edge's run of points: on a periodic surface the point search first,
// otherwise the trace first; then the trace normalised as it stands. The
// carried point moves to the run's end.
[[nodiscard]] std::optional<std::vector<BoundaryPoint>> project_edge_piece(const io::step_geometry::Surface& surface,
                                                                          bool periodic, std::uint64_t trials,
                                                                          const EdgeTrace& record,
                                                                          std::optional<BoundaryPoint>& carried,
                                                                          ImportedRun run = ImportedRun::Robust);

// The wire as a closed loop at tolerance t: the pieces joined from the
// first traced edge on (seam crossings keep both sides), else the joined
// traces; none when neither works.
[[nodiscard]] std::optional<std::vector<BoundaryPoint>> project_exact_boundary(const WireBoundaryInput& input,
                                                                              const ImportedWire& wire, double t);

// The exact boundary over the tolerance ladder (the first attempt traced as
// "mesh_trace face={} stage=exact-boundary edges={}/{} success={}").
[[nodiscard]] std::optional<std::vector<BoundaryPoint>> project_exact_boundary_ladder(const WireBoundaryInput& input,
                                                                                     const ImportedWire& wire);
[[nodiscard]] std::string exact_boundary_trace_line(std::size_t face, std::size_t traced, std::size_t entries,
                                                    bool success);

// ---- One face ------------------------------------------------------------------------

// The context of one run, shared read-only by its face jobs.
struct ImportedFaceJob {
  std::optional<cancel::CancelToken> cancel_token;
  double chord_tolerance = 0.0;
  TessellationParams params;
  std::vector<std::vector<core::Point3>> edge_polylines;
  const ImportedShell& shell;
  std::uint64_t trials = 100;
  ImportedRun run = ImportedRun::First;
};

struct ImportedFaceMesh {
  // None only when the boundary could not be carried into the domain.
  std::optional<FaceMesh> mesh;
  bool orientation = true;
};

// The mesh of face `index`; a set cancel token unwinds before anything is
// done, and faults inside the stages unwind too.
[[nodiscard]] ImportedFaceMesh tessellate_step_faces(const ImportedFaceJob& job, std::size_t index,
                                                     const ImportedFace& face);

// The face-drop line of an imported face (with its newline).
[[nodiscard]] std::string imported_face_drop_line(const io::step_geometry::Surface& surface, std::size_t face,
                                                  FaceMeshFailure reason, std::size_t loops, std::size_t edges);

// ---- The driver -----------------------------------------------------------------------

// The chord tolerance of an imported shell: the request clamped to
// [1e-4, 5e-3] of the diagonal of its vertices and of five points per edge
// curve; without a usable diagonal max(request, 0.001).
[[nodiscard]] double imported_chord_tolerance(const ImportedShell& shell, double requested);

// The crash-guard labels of the two runs.
inline constexpr std::string_view kImportedFirstRunLabel = "imported tessellation";
inline constexpr std::string_view kImportedRobustRunLabel = "imported tessellation (robust)";

// One run over all faces, in face order.
using ImportedPass = std::function<std::vector<ImportedFaceMesh>(const ImportedFaceJob&)>;
struct ImportedPasses {
  ImportedPass first;
  ImportedPass robust;
};
[[nodiscard]] ImportedPasses default_imported_passes();

struct ImportedShellMesh {
  // None when both runs crashed or no face gave a triangle.
  std::optional<api::MeshBuffers> mesh;
  // Faces without a mesh.
  std::size_t dropped_faces = 0;
  bool first_run_crashed = false;
  bool robust_run_crashed = false;
};

// The display mesh of an imported shell at the requested tolerance (clamped
// as above): faces in order with their index as face id (a face without a
// mesh has an empty range), then every edge polyline of two points or more
// with its index as edge id. A set cancel token unwinds; a clamped tolerance
// below 1e-6 stops with "tolerance must be no less than 0.000001".
[[nodiscard]] ImportedShellMesh tessellate_imported_shell(const ImportedShell& shell, double requested_tolerance,
                                                          const ImportedPasses& passes = default_imported_passes());

}  // namespace lv::meshing
