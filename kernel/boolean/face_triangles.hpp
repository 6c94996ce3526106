#pragma once
// Faces with their triangles, as the Boolean driver's checks see solids:
// the coincident-face analysis, the union overlap check and the probe of one
// surface against another solid all work on these lists.

#include <span>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/topology/elements.hpp"

namespace lv::boolean {

// Three corners wound like the face they came from.
using Triangle = adapter::BoundaryTriangle;

struct FaceTriangles {
  // A copy of the face (same wires, surface cell, id and orientation).
  topology::Face face;
  // Empty when the face has no triangulation.
  std::vector<Triangle> triangles;
  // How far the triangles may lie from the face's surface
  // (meshing::face_mesh_stray); 0 unless asked for, and for a plane.
  double stray = 0.0;
};

// The faces sampled at tol, in order; a face without a mesh keeps an empty
// list. Triangles follow the face's orientation (the last two corners are
// exchanged for a reversed face): triangles, then quads as two triangles,
// then polygons as fans.
[[nodiscard]] std::vector<FaceTriangles> face_triangle_lists(std::span<const topology::Face> faces, double tol);
// The same for some faces of one shell, sampled with the model tolerance of
// the whole shell (meshing::sample_faces): the triangles those faces get
// among all of the shell's.
[[nodiscard]] std::vector<FaceTriangles> face_triangle_lists(std::span<const topology::Face> faces, double tol,
                                                             double model_tolerance);

// face_triangle_lists of every shell's faces, concatenated in shell order;
// with `measure_stray` each record also says how far its mesh strays from
// its surface.
[[nodiscard]] std::vector<FaceTriangles> face_triangles(std::span<const topology::Shell> shells, double tol,
                                                        bool measure_stray = false);

// Every triangle of the records in order, as one flat list.
[[nodiscard]] std::vector<Triangle> flatten_triangles(std::span<const FaceTriangles> faces);

}  // namespace lv::boolean
