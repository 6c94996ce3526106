#pragma once
// The raw surface-quality measurements of one face: its kind, area,
// perimeter and inscribed width, principal curvatures on an even grid over
// the parameter box of its triangulation and at the triangulation's
// vertices, the interior knot lines of spline surfaces where the surface is
// less than twice continuously differentiable (with the curvature jump and
// normal kink across each), and on request the control net. The judging
// (ripples, slivers, creases) is the core's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kernel/adapter/face_table.hpp"
#include "kernel/analysis/analysis_options.hpp"
#include "kernel/analysis/face_context.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/geometry/knot_vec.hpp"
#include "kernel/modeling/face_sampler.hpp"

namespace lv::analysis {

inline constexpr std::string_view kUntriangulatedNote = "the face could not be triangulated";
// Fewest rows and columns of a curvature grid.
inline constexpr std::size_t kMinGridSize = 3;
// About this many vertex samples per face: every k-th vertex, k = V / 600.
inline constexpr std::size_t kVertexSampleTarget = 600;
// Segments per boundary edge for the perimeter and the width.
inline constexpr std::size_t kBoundaryEdgeSegments = 32;
// Below this regularity the principal curvatures are undefined.
inline constexpr double kCurvatureRegularity = 1e-7;
// Widening of the bucket grid's cells and tolerance of the point-in-triangle
// test, in cell sizes and triangle sizes.
inline constexpr double kDomainTolerance = 1e-6;
// Knots within this fraction of the range are one run (and at an end).
inline constexpr double kKnotRunTolerance = 1e-10;
// Stations across a knot line, and the offset to each side as a fraction of
// the range across it.
inline constexpr std::size_t kKnotLineStations = 17;
inline constexpr double kKnotLineOffset = 1e-7;
inline constexpr double kDegreesPerRadian = 57.29577951308232;
// A homogeneous weight at or below this is taken as 1.
inline constexpr double kTinyWeight = 1e-300;

struct CurvatureSample {
  core::Point3 point;
  // Unit normal of the face (turned by its orientation).
  core::Vector3 normal;
  // Principal curvatures, positive where the face bends away from its
  // normal (the outside of a ball); NaN where undefined.
  double k_max = 0.0;
  double k_min = 0.0;
  // Normal curvatures along u and v (L / E and N / G); NaN where undefined.
  double k_u = 0.0;
  double k_v = 0.0;
  // Sine of the angle between S_u and S_v; 0 at a degenerate point.
  double regularity = 0.0;
};

struct KnotLine {
  double value = 0.0;
  // True for a u knot (a line of constant u).
  bool along_u = true;
  // The largest |k- - k+| over the stations, the normal curvatures across
  // the line just before and after it.
  double max_jump = 0.0;
  // max(|k-|, |k+|) at the station of max_jump.
  double jump_scale = 0.0;
  // The surface point just before the line at that station.
  core::Point3 worst_point;
  // The largest angle between the normals before and after the line.
  double max_angle_deg = 0.0;
};

struct ControlNet {
  std::vector<double> u_knots;
  std::vector<double> v_knots;
  // Row i holds the points of u index i; rational points divided by their
  // weights.
  std::vector<core::Point3> points;
  // As stored; empty for a non-rational surface.
  std::vector<double> weights;
  std::size_t u_degree = 0;
  std::size_t v_degree = 0;
  std::size_t rows = 0;
  std::size_t cols = 0;
  bool rational = false;
};

struct FaceAnalysis {
  std::uint32_t face = 0;
  // The surface kind's name (geometry::surface_kind_name).
  std::string kind;
  std::optional<std::string> note;
  double area = 0.0;
  double perimeter = 0.0;
  // Twice the largest distance from a grid sample to the boundary (0 when
  // not computed; unbounded for a face without boundary edges).
  double width = 0.0;
  std::size_t grid_rows = 0;
  std::size_t grid_cols = 0;
  // Entry i * cols + j at (u_i, v_j); absent outside the face or where the
  // curvature cannot be evaluated.
  std::vector<std::optional<CurvatureSample>> grid;
  std::vector<CurvatureSample> vertex_samples;
  // The grid intervals that contain a knot jump, ascending, no repeats.
  std::vector<std::size_t> u_knot_cells;
  std::vector<std::size_t> v_knot_cells;
  // u lines first, then v lines.
  std::vector<KnotLine> knot_lines;
  std::optional<ControlNet> control_net;
};

// The principal and parameter-line curvatures at (u, v); none when the
// local frame fails or the point is not finite.
[[nodiscard]] std::optional<CurvatureSample> curvature_sample(const modeling::FaceView& face,
                                                              modeling::ParameterPair uv);

// The normal curvature of the surface in the tangent direction that best
// matches `direction` (a unit vector), from the frame's fundamental forms;
// NaN when the first form is singular, the frame's regularity is below
// 1e-7 or the direction has no tangent part.
[[nodiscard]] double normal_curvature_along(const modeling::SurfaceFrame& frame, core::Vector3 direction);

// The interior knots of a knot vector at which a spline of the degree is
// less than twice continuously differentiable: runs of knots within 1e-10
// of the range, the run's first value kept when it lies inside the range by
// more than that and degree - multiplicity < 2.
[[nodiscard]] std::vector<double> knot_jumps(const geometry::KnotVec& knots, std::size_t degree);

// For each jump, the index i in 0 .. n - 2 of the grid interval
// (lo + i h, lo + (i + 1) h], h = (hi - lo) / (n - 1), that holds it;
// jumps in no interval skipped, repeats in a row removed.
[[nodiscard]] std::vector<std::size_t> knot_cells(double lo, double hi, std::span<const double> jumps,
                                                  std::size_t n);

// The control net of a B-spline or NURBS surface; none for other kinds.
[[nodiscard]] std::optional<ControlNet> control_net(const geometry::Surface& surface);

// Point-in-face tests in the parameter plane against a context's
// triangulation, through an n x n grid of buckets over its box.
class FaceDomainGrid {
 public:
  FaceDomainGrid(const FaceAnalysisContext& context, const ParameterBox& box, std::size_t n);
  // Whether (u, v) lies in a triangle filed in its cell (with a tolerance
  // of 1e-6 of the triangle's size); points more than a cell outside the
  // box, and values that are not numbers, are outside.
  [[nodiscard]] bool contains(double u, double v) const;

 private:
  const FaceAnalysisContext& context_;
  ParameterBox box_;
  std::size_t n_;
  double du_;
  double dv_;
  // The triangles of cell c (i * n + j) are cell_triangles_[cell_start_[c]
  // .. cell_start_[c + 1]), in triangle order.
  std::vector<std::size_t> cell_start_;
  std::vector<std::size_t> cell_triangles_;
};

// The measurements of face `face` of the table from its context (every
// selected face has one). Never fails: what cannot be evaluated is left out
// or marked by the note.
[[nodiscard]] FaceAnalysis analyze_face(std::uint32_t face, const adapter::FaceTable& table,
                                        std::span<const std::optional<FaceAnalysisContext>> contexts,
                                        const SurfaceAnalysisOptions& options);

}  // namespace lv::analysis
