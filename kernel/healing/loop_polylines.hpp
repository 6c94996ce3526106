#pragma once
// How a face's boundary loops run in its surface's (u, v) parameter domain:
// the periodicity of the surface kinds and the periodic images of a
// parameter point; every loop of a face as per-edge polylines made
// continuous across periodic seams; and, per edge of a loop, how far its
// first parameter point lies from a coordinate value, modulo the period.
// The closed-face healing pass and its seam builders share these; nothing
// here changes the shell, only the pass's projection cache is filled.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_hash.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/healing/shell_uses.hpp"

namespace lv::healing {

// The period of an angular parameter direction.
inline constexpr double kParameterPeriod = 6.283185307179586;
// A B-spline or NURBS net is closed in a direction when its two boundary
// curves there agree at kClosedNetSamples parameters within this fraction
// of its control net's extent.
inline constexpr double kClosedNetTolerance = 1e-7;
inline constexpr std::size_t kClosedNetSamples = 9;
// Trials of the point searches of the point method.
inline constexpr std::size_t kLoopSearchTrials = 100;

struct SurfacePeriodicity {
  bool u_periodic = false;
  double u_period = kParameterPeriod;
  bool v_periodic = false;
  double v_period = kParameterPeriod;
  // A closed net: its periodic directions are its knot ranges, which start
  // at these values, and it is evaluated only inside them.
  bool closed_net = false;
  double u_start = 0.0;
  double v_start = 0.0;
  friend bool operator==(const SurfacePeriodicity&, const SurfacePeriodicity&) = default;
};

// The periodic directions of a surface: the angle of a surface of revolution
// and of a sphere (v when the processor's orientation flag is set, u
// otherwise), both directions of a torus (the domain projection's periods),
// and each direction in which a B-spline or NURBS net closes on itself (a
// lofted tube, as other systems write it with one seam), with its knot range
// as period; none for the other kinds.
[[nodiscard]] SurfacePeriodicity surface_periodicity(const geometry::Surface& surface);

// The parameter at which the surface is evaluated for a point of its
// unwrapped domain: a closed net's periodic coordinates brought into its
// knot range (an angle is evaluated as it is).
[[nodiscard]] core::Point2 evaluation_parameter(core::Point2 uv, const SurfacePeriodicity& periodicity);

// The images (u + du, v + dv) of a point, du over -2P, -P, 0, P, 2P in the
// outer order when u is periodic (else only 0), dv likewise in the inner
// order: 25, 5 or 1 images.
struct PeriodicImages {
  std::array<core::Point2, 25> points{};
  std::array<core::Vector2, 25> offsets{};
  std::size_t count = 0;
  [[nodiscard]] const core::Point2* begin() const noexcept { return points.data(); }
  [[nodiscard]] const core::Point2* end() const noexcept { return points.data() + count; }
};
[[nodiscard]] PeriodicImages periodic_images(core::Point2 p, const SurfacePeriodicity& periodicity);

// The offset (du, dv) of the first image of least squared distance to the
// reference (IEEE total order of the distances), and that image.
[[nodiscard]] core::Vector2 nearest_periodic_offset(core::Point2 p, core::Point2 reference,
                                                    const SurfacePeriodicity& periodicity);
[[nodiscard]] core::Point2 nearest_periodic_image(core::Point2 p, core::Point2 reference,
                                                  const SurfacePeriodicity& periodicity);

// One 3D polyline per edge of the shell, in the curve's own direction. An
// empty entry is one not divided yet: edge_polyline divides the curve when a
// step first needs it, since most faces never fall back to the points.
using EdgePolylines = std::vector<std::vector<core::Point3>>;
// A polyline in a face's parameter domain.
using UvPolyline = std::vector<core::Point2>;

// (face, edge) of a cached parameter-domain polyline. The projection is
// made in the curve's own direction, so both uses of a seam edge share it.
struct UvPolylineKey {
  std::uint64_t face = 0;
  std::uint64_t edge = 0;
  friend bool operator==(const UvPolylineKey&, const UvPolylineKey&) = default;
};
struct UvPolylineKeyHash {
  [[nodiscard]] std::size_t operator()(const UvPolylineKey& key) const noexcept;
};
// Parameter-domain polylines in the curve's own direction; an absent entry
// records a projection that failed. Kept by use (face, edge), and a spline
// edge's also by content (the curve, the face's surface and the tolerance,
// of which the projection is a function alone): faces on one surface (the
// pieces of a closed face) meet at edges that each of them projects, and a
// use whose entry is dropped finds the projection of its curve again. Only
// looked up, never iterated.
struct UvPolylineCache {
  std::unordered_map<UvPolylineKey, std::optional<UvPolyline>, UvPolylineKeyHash> by_use;
  std::unordered_map<geometry::WideDigest, std::optional<UvPolyline>, geometry::WideDigestHash> by_content;
};

// What the closed-face pass shares with its steps: the shell's edges, their
// 3D polylines, the projection cache and the healing tolerance.
struct LoopContext {
  std::span<const CompressedEdge> edges;
  EdgePolylines& edge_polylines;
  UvPolylineCache& cache;
  double tolerance = 0.0;
};

// The 3D polyline of edge e (inside the table): the one kept, or, for an
// empty entry, the edge's curve divided at the context's tolerance, kept for
// the next use.
[[nodiscard]] const std::vector<core::Point3>& edge_polyline(const LoopContext& context, std::uint64_t e);

// Per loop, one parameter-domain polyline per use, in loop order and in the
// direction of the use.
using LoopPolylines = std::vector<std::vector<UvPolyline>>;

// The loops of a face (its own or a new list) in its parameter domain: the
// edges' projections (cached per face, edge and orientation), each use's
// copy shifted by the period multiple that brings its first point nearest
// the previous use's last point, across loops too; when any projection
// fails, the point method (the 3D polylines chained, each point searched on
// the surface, unwrapped and centred on the base period). None when neither
// method places every edge; a face without loops gives an empty list.
[[nodiscard]] std::optional<LoopPolylines> face_loop_polylines(std::uint64_t face_index, std::span<const Loop> loops,
                                                               const CompressedFace& face, const LoopContext& context);

// Per use of the loop, its start vertex and the least |x + k period - value|
// over k = -2 ... 2, where x is the coordinate (0 for u, 1 for v) of the
// first point of the use's polyline. The shorter of the loop and the
// polyline list ends the walk; a use whose polyline is empty gets a NaN
// distance.
[[nodiscard]] std::vector<std::pair<std::uint64_t, double>> loop_start_coordinates(
    std::span<const CompressedEdgeIndex> loop, std::span<const UvPolyline> polylines,
    std::span<const CompressedEdge> edges, int coordinate, double period, double value);

// A loop's polylines joined in loop order.
[[nodiscard]] UvPolyline joined_polyline(std::span<const UvPolyline> polylines);

}  // namespace lv::healing
