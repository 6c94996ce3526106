#pragma once
// The view projection: the hidden-line engine of drawing views. One call
// turns the shared scene into the 2D line work of one view: which edges and
// silhouettes appear, which stretches are visible and which hidden, with
// per-edge entries for dimensions and callouts, centre marks and centre
// lines of cylinder axes and, in section views, the cut outline. Pure
// computation; calls for several views may run at once on one scene.
//
// Stages: the occlusion model (occlusion.hpp), the curve candidates
// (candidates.hpp), visibility and overlap removal (visibility.hpp) and the
// output (output.hpp).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/drawing/project/scene.hpp"
#include "kernel/core/vector.hpp"

namespace lv::drawing::project {

// The orientation of a view: unit vectors; a model point p lands at
// x = p.right, y = p.up and depth = p.dir (smaller is nearer the viewer).
struct ViewFrame {
  core::Vector3 dir;
  core::Vector3 right;
  core::Vector3 up;
};

// A model point in view coordinates, and its depth along the view.
[[nodiscard]] inline core::Point2 view_point(const ViewFrame& f, core::Point3 p) {
  const core::Vector3 v = core::to_vector(p);
  return {core::dot(v, f.right), core::dot(v, f.up)};
}
[[nodiscard]] inline double view_depth(const ViewFrame& f, core::Point3 p) {
  return core::dot(core::to_vector(p), f.dir);
}

enum class CurveClass : std::uint8_t { Edge = 0, Silhouette = 1, Tangent = 2 };

struct LineCurve {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  friend bool operator==(const LineCurve&, const LineCurve&) = default;
};
// Counter-clockwise from `start` (degrees in [0, 360)) through `sweep` > 0.
struct ArcCurve {
  double radius = 0, start = 0, sweep = 0, cx = 0, cy = 0;
  friend bool operator==(const ArcCurve&, const ArcCurve&) = default;
};
struct CircleCurve {
  double radius = 0, cx = 0, cy = 0;
  friend bool operator==(const CircleCurve&, const CircleCurve&) = default;
};
struct PolylineCurve {
  std::vector<core::Point2> points;
  friend bool operator==(const PolylineCurve&, const PolylineCurve&) = default;
};
using CurveGeometry = std::variant<LineCurve, ArcCurve, CircleCurve, PolylineCurve>;

struct ProjectedCurve {
  CurveGeometry geometry;
  std::string id;
  std::uint8_t visible = 1;
  CurveClass cls = CurveClass::Edge;
  friend bool operator==(const ProjectedCurve&, const ProjectedCurve&) = default;
};

// Entry shapes.
inline constexpr std::uint8_t kEntryLine = 0;
inline constexpr std::uint8_t kEntryCircle = 1;
inline constexpr std::uint8_t kEntryArc = 2;
inline constexpr std::uint8_t kEntryPolyline = 3;
inline constexpr std::uint8_t kEntryDegenerate = 4;
// holeKind without a matching hole axis.
inline constexpr std::uint8_t kNoHole = 2;

// One entry per candidate id, for dimensions and callouts.
struct ProjectedEdge {
  std::optional<core::Point2> center;
  std::optional<double> radius;
  std::string id;
  double hole_diameter = 0.0;
  double hole_depth = 0.0;
  std::uint8_t hole_kind = kNoHole;  // 1 through, 0 blind, 2 none
  core::Point2 start;
  core::Point2 end;
  double depth = 0.0;
  std::uint8_t visible = 0;
  std::uint8_t drawn = 0;
  std::uint8_t shape = kEntryLine;
  friend bool operator==(const ProjectedEdge&, const ProjectedEdge&) = default;
};

// A centre mark (axis along the view) or a centre line (axis across it).
struct ProjectedAxis {
  std::optional<std::string> circle_id;
  core::Point2 center;
  core::Point2 start;
  core::Point2 end;
  double radius = 0.0;
  double length = 0.0;  // the whole axial extent, also when cut
  std::uint8_t is_mark = 0;
  std::uint8_t hole = 0;
  std::uint8_t through = 0;
  std::uint8_t full = 0;
  friend bool operator==(const ProjectedAxis&, const ProjectedAxis&) = default;
};

using Polyline2 = std::vector<core::Point2>;

struct ViewProjection {
  std::vector<ProjectedCurve> curves;  // priority order
  std::vector<ProjectedEdge> edges;
  std::vector<ProjectedAxis> axes;
  std::optional<std::vector<Polyline2>> section_loops;  // section views only
  // min x, min y, max x, max y; an empty view keeps (+inf, +inf, -inf, -inf).
  std::array<double, 4> bounds;
  friend bool operator==(const ViewProjection&, const ViewProjection&) = default;
};

// Every length tolerance of one projection, fractions of the model size s
// (the scene's diagonal) and of its deviation e (the scene's tolerance).
struct ProjectionTolerances {
  double size = 1.0;
  double deviation = 0.0;
  double depth = 0.0;                  // max(2e-4 s, 10 e)
  double area_floor = 0.0;             // s^2 1e-12
  double probe_offset = 0.0;           // 3 e
  double sample_spacing = 0.0;         // s / 400
  double weld_cell = 0.0;              // max(1e-4 s, 1e-9)
  double weld_radius = 0.0;            // 1e-6 s
  double outline_simplification = 0.0;  // 2e-5 s
  double short_run = 0.0;              // 0.002 s
  double overlap_radius = 0.0;         // 3e-4 s
  double output_simplification = 0.0;  // 5e-5 s
  double curve_chord = 0.0;            // e: curved edges' thinned polylines stray no farther,
  double curve_spacing = 0.0;          // 0.001 s: and have no longer segments
  double match = 0.0;                  // max(s, 1) 1e-6
};

[[nodiscard]] ProjectionTolerances projection_tolerances(double size, double deviation);

// The line work of one view; a section point cuts away everything nearer
// the viewer than the plane through it across `dir`. Never fails; the same
// inputs give the same result.
[[nodiscard]] ViewProjection project_model_edges(const ProjectionScene& scene, const ViewFrame& frame,
                                                 std::optional<core::Point3> section_point);

}  // namespace lv::drawing::project
