#pragma once
// Planar faces in two dimensions: the plane a face lies in, a frame in it,
// and the polygon tools the interior-point search and the coplanar stages
// work with (signed area, scan-line crossings, an interior point clear of the
// boundary). Polygons are closed implicitly (the last point joins the
// first); a polygon set is a face's outer boundary and its holes, and inside
// means inside by the even-odd rule, whatever the polygons' orientations.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/elements.hpp"
#include "kernel/topology/shared_cell.hpp"

namespace lv::boolean {

// A point of a plane and its unit normal, towards the side the face faces.
struct FacePlane {
  core::Point3 origin;
  core::Vector3 normal;
};

// The plane of a face whose surface has a planar analytic form (a plane, or
// a flat B-spline or NURBS patch): the form's origin and the normalised
// (p - o) x (q - o), negated for a face of orientation false. The surface is
// copied under its lock.
[[nodiscard]] std::optional<FacePlane> face_plane(const topology::SharedCell<geometry::Surface>& surface,
                                                  bool orientation);

// An orthonormal frame (u, v, n right-handed) of a plane.
struct PlaneFrame {
  core::Point3 origin;
  core::Vector3 u;
  core::Vector3 v;

  // The auxiliary axis is x unless |n.x| >= 0.9, then y; u = normalize(n x
  // aux), v = n x u.
  [[nodiscard]] static PlaneFrame of(core::Point3 origin, core::Vector3 unit_normal);
  [[nodiscard]] core::Point2 project(core::Point3 p) const;
  [[nodiscard]] core::Point3 lift(core::Point2 p) const;
};

using Polygon2 = std::vector<core::Point2>;

// Half the sum of x_i y_(i+1) - y_i x_(i+1) around the polygon: positive
// counter-clockwise; -0 for an empty polygon, 0 for one point.
[[nodiscard]] double polygon_signed_area(std::span<const core::Point2> polygon) noexcept;

// The other coordinate of every crossing of the polygons' edges with the
// line of coordinate `axis` (0: x, 1: y) equal to `value`, ascending in the
// total order of doubles. An edge (a, b) crosses when (a <= value) differs
// from (b <= value), so a vertex on the line counts once where the boundary
// passes through it, twice where it touches from above, never from below.
[[nodiscard]] std::vector<double> scanline_crossings(std::span<const Polygon2> polygons, int axis, double value);

// One inside stretch of a scan line across a polygon set: on the line of
// coordinate `axis` (0: x, 1: y) equal to `value`, from `from` to `to` in
// the other coordinate.
struct ScanSpan {
  int axis = 1;
  double value = 0.0;
  double from = 0.0;
  double to = 0.0;
};

// The spans of `lines` scan lines of constant y across the polygons' box,
// then of as many of constant x: line k at (k + 0.5 + 0.0731 (k mod 3)) /
// lines of the box's height (width), staggered off an even grid, its
// crossings (scanline_crossings) taken in pairs, line after line. None
// where the box has no height or no width.
[[nodiscard]] std::vector<ScanSpan> scanline_spans(std::span<const Polygon2> polygons, int lines);

// One edge of a polygon set, from point i to point i + 1 (the last to the
// first).
struct EdgeCandidate {
  core::Point2 midpoint;
  double length = 0.0;
  core::Vector2 direction;
  // The polygon and the index of the edge's first point in it.
  std::size_t polygon = 0;
  std::size_t edge = 0;
};

// Every edge of every non-empty polygon, polygon after polygon.
[[nodiscard]] std::vector<EdgeCandidate> polygon_edge_candidates(std::span<const Polygon2> polygons);

// Trials of the interior-point search: at most 16 edges, longest first, and
// the offsets tried beside each; then at most as many scan-line spans,
// widest first, of 12 lines each way.
inline constexpr std::size_t kInteriorCandidates = 16;
inline constexpr int kInteriorScanLines = 12;

// A point inside the polygon set, at least `tol` from every edge: beside one
// of the 16 longest edges (edges shorter than tol are skipped but counted),
// at offsets s = 0.001, -0.001, 0.01, -0.01, 0.1, -0.1 along the edge's left
// normal, each scaled to max(|s| L, 4 tol); the first point inside and clear
// wins. Where none is, the middle of the chord from one of those edges'
// middles along its left normal, then its right, to the next edge it meets,
// edge after edge: a region at least 2 tol across there but narrower than
// the trials' reach (a triangle whose sides are 1.4 tolerances apart at
// most). Where none is still, the middle of one of the 16 widest spans of
// the scan lines (scanline_spans, 12 lines each way; the earlier of equal
// widths first), the first inside and clear. The longest edges of a long
// region that tapers to a point can all lie at its narrow end: the chords of
// a lune from a sphere's pole to two points of a ring 18 tolerances apart,
// seen in a frame that stretches them towards the pole, were all within a
// few tolerances of both meridians there. None when no trial is.
[[nodiscard]] std::optional<core::Point2> polygon_interior_point(std::span<const Polygon2> polygons, double tol);

}  // namespace lv::boolean
