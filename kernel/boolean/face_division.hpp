#pragma once
// Cutting each face of an operand into the sub-faces its loops bound. Every
// closed wire becomes a closed polyline in the surface's parameter plane;
// signed areas and containment decide which wires bound one sub-face (an
// outer boundary and its holes), wires touching at a vertex are separated
// by a straight bridge in the parameter plane, and each sub-face takes the
// status of its loops. Divided faces get fresh copies of the surface.

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kernel/boolean/classification.hpp"
#include "kernel/boolean/face_records.hpp"
#include "kernel/boolean/loops_store.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/surface_search.hpp"

namespace lv::boolean {

// Edge (curve cell identity) -> its 3D division points in the curve's own
// direction, both ends included. Keyed by the cells' addresses: a map must
// not outlive the edges it was filled from, whose freed cells' addresses can
// come back for other curves.
using EdgePolylineMap = std::unordered_map<const void*, std::vector<core::Point3>>;
using PolylineCache = EdgePolylineMap;

using UvPolyline = std::vector<core::Point2>;

// A wire with the status of the region it bounds.
struct StatusWire {
  GeometricWire wire;
  FaceStatus status = FaceStatus::Undecided;
};
// One future face: its outer boundary, then its holes.
using FaceGroup = std::vector<StatusWire>;

// Makes the curve of a bridge between two parameter points of a surface.
using BridgeCurveMaker =
    std::function<std::optional<geometry::Curve>(const geometry::Surface&, core::Point2, core::Point2)>;

// The parameter-plane line between the points on a copy of the surface.
[[nodiscard]] std::optional<geometry::Curve> make_bridge_line(const geometry::Surface& surface, core::Point2 a,
                                                              core::Point2 b);

// Half the sum of (x_i + x_(i+1)) (y_(i+1) - y_i), closing segment
// included: positive counter-clockwise, 0 when empty.
[[nodiscard]] double uv_signed_area(std::span<const core::Point2> polyline) noexcept;

// Which parameters are angles of period 2 pi: the angle of a surface of
// revolution or a sphere (v when its orientation flag is set, else u), both
// of a torus.
[[nodiscard]] std::array<bool, 2> periodic_parameters(const geometry::Surface& surface);

// Whether the point lies inside the closed polyline, whatever its
// orientation.
[[nodiscard]] bool uv_contains(std::span<const core::Point2> polyline, core::Point2 p);

// The closed wire in the surface's parameter plane: its first vertex, then
// each edge's division points after the first in wire direction (taken from
// and kept in the cache), each searched from the previous one (exact search,
// else the nearest accepted within 10 tol), unwrapped across the period of
// an angle parameter unless its ends then lie more than pi apart. None when
// a point cannot be placed. A wire without edges is an internal fault.
[[nodiscard]] std::optional<UvPolyline> parameter_polyline(const geometry::Surface& surface,
                                                           const GeometricWire& wire, PolylineCache& cache,
                                                           double tol);

// The closed-form parameters of the division points of one face's edges on
// its cylinder side, kept for the face's other wires: an edge between two
// regions of the face is in the loops of both, and the closed form answers
// by the point alone (the searches it stands in for start from a hint and
// are not kept). For one surface and one polyline cache.
class SideParameterCache {
 public:
  struct Known {
    bool computed = false;
    std::optional<geometry::SurfaceParameter> uv;
  };
  // The answers for the edge's division points, in the curve's direction.
  [[nodiscard]] std::vector<Known>& of(const void* edge, std::size_t points);

 private:
  // Looked up by edge only, never walked: its order is never seen.
  std::unordered_map<const void*, std::vector<Known>> by_edge_;
};

// parameter_polyline keeping its closed-form side parameters in
// `side_answers` for the other wires of the face: the same polyline.
[[nodiscard]] std::optional<UvPolyline> parameter_polyline(const geometry::Surface& surface,
                                                           const GeometricWire& wire, PolylineCache& cache,
                                                           double tol, SideParameterCache& side_answers);

// A wire through one vertex twice split into the closed wires it is made
// of; the wire itself when no vertex repeats or the split leaves edges over.
[[nodiscard]] std::vector<GeometricWire> split_wire_at_repeated_vertices(const GeometricWire& wire);

// The wires grouped into future faces: negligible loops (|area| |Su x Sv|
// under tol^2, unless a corner's cut and pieces of the face's own edges
// bound them exactly) dropped, outer boundaries by their area sign, each
// hole into the innermost outer boundary containing it that keeps an area. None when
// a wire has no parameter polyline. Where `dropped_known` is given, the
// corners (edge ends) of each dropped loop of known status, a piece of one
// side of the face left out of it, are added to it.
[[nodiscard]] std::optional<std::vector<FaceGroup>> group_wires_into_faces(const geometry::Surface& surface,
                                                                           std::vector<StatusWire> wires,
                                                                           PolylineCache& cache, double tol,
                                                                           std::vector<core::Point3>* dropped_known = nullptr);

// The face of a group on a fresh copy of the divided face's surface, with
// its orientation and no id; its status is the first known status of its
// wires.
[[nodiscard]] std::pair<BooleanFace, FaceStatus> group_to_face(const FaceGroup& group, const BooleanFace& divided);

// The first vertex of a (in its vertex order) that is also one of b's, when
// the wires share no edge.
[[nodiscard]] std::optional<Vertex> touching_vertex(const GeometricWire& a, const GeometricWire& b);

// The first pair (i, j), i < j, in order, of wires that touch at a vertex
// (touching_vertex of them), with that vertex in `at` where given.
[[nodiscard]] std::optional<std::pair<std::size_t, std::size_t>> first_touching_pair(
    const std::vector<StatusWire>& wires, Vertex* at = nullptr);

// The wire's edges rotated to start with the edge that leaves the vertex.
[[nodiscard]] std::optional<std::vector<GeometricEdge>> rotate_wire_to_vertex(const GeometricWire& wire,
                                                                             const Vertex& vertex);

// The group's wires with every contact at a vertex removed by a bridge
// between the touching wires (at most 15 bridges); none when the face
// cannot be bridged.
[[nodiscard]] std::optional<std::vector<StatusWire>> bridge_touching_wires(std::vector<StatusWire> wires,
                                                                           const geometry::Surface& surface,
                                                                           PolylineCache& cache, double tol,
                                                                           const BridgeCurveMaker& maker);

using DividedPiece = std::pair<BooleanFace, FaceStatus>;

// The pieces of one face cut by its loops, or none when it cannot be
// divided; `dropped_known`, where given, gathers the corners of loops of
// known status dropped as group_wires_into_faces does.
[[nodiscard]] std::optional<std::vector<DividedPiece>> divide_one_face(const BooleanFace& face,
                                                                       const GeometricFaceLoops& loops,
                                                                       const EdgePolylineMap& polylines, double tol,
                                                                       const BridgeCurveMaker& maker,
                                                                       std::vector<core::Point3>* dropped_known = nullptr);

// Every face of an operand with its loops (paired by position): divided
// where a loop has a known status, kept when its unknown loops only use its
// own edges, otherwise rebuilt from its loops. A divided or rebuilt face's
// pieces have the face as their parent. None when any face fails. Faces run on the worker pool; cancellation is checked
// before each face.
[[nodiscard]] std::optional<FacesClassification> divide_faces(std::span<const BooleanFace> faces,
                                                              const GeometricStore& loops,
                                                              const EdgePolylineMap& polylines, double tol);

}  // namespace lv::boolean
