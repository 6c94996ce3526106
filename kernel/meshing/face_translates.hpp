#pragma once
// Faces of one pass that are translates of one another: a tool made of
// hundreds of equal cylinders, a pattern's holes. The first face of each
// such set is meshed; every other takes that mesh moved by the offset
// between the two, its boundary vertices set to its own polylines' points,
// so that it still meets its neighbours' meshes point for point.
//
// Two faces count as translates when their surfaces (a plane, a B-spline or
// NURBS net), their face and edge orientations, their wires' shape and their
// edges' shared polylines agree point for point, offset by the difference of
// their first vertices, within kTranslateShare of their size: far below any
// chord tolerance, above the rounding that coordinates of different size
// leave in the offsets. A moved mesh then lies on the face within that share
// wherever the first face's mesh lay on the first face.
//
// The sets are a function of the pass's faces alone (each face goes with
// the first face before it that matches), so a pass gives the same meshes
// whatever was meshed before it and whatever the thread timing.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::meshing {

inline constexpr double kTranslateShare = 1e-11;

// Face `source` (before this one in the pass), of which this face is the
// translate by `offset`.
struct FaceTranslate {
  std::size_t source = 0;
  core::Vector3 offset;
};

// For each face of the pass, with its rebuilt wires: the face whose mesh it
// takes moved, or none (the first face of each set, a face that matches no
// face before it, and a face not `eligible`: one graded by a near region,
// whose mesh depends on where the face lies).
[[nodiscard]] std::vector<std::optional<FaceTranslate>> face_translates(
    std::span<const topology::Face> faces, std::span<const std::vector<std::vector<MeshedEdge>>> wires,
    const std::vector<bool>& eligible);

// The pieces of shells: the faces of one connected component of a shell
// (topology::face_components), in face order; the pieces of a shell in the
// order of their first faces, the shells in order. Each piece of a closed
// shell is closed.
struct ShellPiece {
  std::size_t shell = 0;
  std::vector<std::size_t> faces;
};
[[nodiscard]] std::vector<ShellPiece> shell_pieces(std::span<const topology::Shell> shells);

// Pieces that are translates of one another (the cylinders of a tool made
// of many equal holes), tested as faces are but over their exact geometry:
// every face's surface and orientation and every edge's orientation, curve
// (a line, a B-spline or NURBS curve) and vertices, in order, offset by the
// difference of their first vertices. For each piece, the piece before it
// of which it is the translate, or none.
using PieceTranslate = FaceTranslate;
[[nodiscard]] std::vector<std::optional<PieceTranslate>> piece_translates(std::span<const topology::Shell> shells,
                                                                          std::span<const ShellPiece> pieces);

// A point of a face's polylines: the edge use (counted over the face's
// wires in order) and the point's place in that edge's polyline.
struct PolylinePoint {
  std::size_t use = 0;
  std::size_t point = 0;
};

// For each vertex of a face's mesh, the point of the face's polylines it
// is (the mesh holds them bit for bit), none for another vertex.
[[nodiscard]] std::vector<std::optional<PolylinePoint>> mesh_polyline_points(
    const FaceMesh& mesh, const std::vector<std::vector<MeshedEdge>>& wires);

// The source face's mesh moved by the offset onto the face whose rebuilt
// wires are `wires`: each vertex that is a point of the source's polylines
// (`source_points`, mesh_polyline_points of the source) becomes the same
// point of the face's own polylines, every other is moved by the offset;
// the parameters, normals and polygons are the source's.
[[nodiscard]] FaceMesh placed_face_mesh(const FaceMesh& source_mesh,
                                        std::span<const std::optional<PolylinePoint>> source_points,
                                        const std::vector<std::vector<MeshedEdge>>& wires, const core::Vector3& offset);

}  // namespace lv::meshing
