#pragma once
// What the caller of the surface analysis asks for: the faces and edges to
// look at and how densely to sample them.

#include <cstdint>
#include <optional>
#include <vector>

namespace lv::analysis {

struct SurfaceAnalysisOptions {
  // Faces by index in the body's face table; absent: every face.
  std::optional<std::vector<std::uint32_t>> selected_faces;
  // Edges by index in the face table; absent: see edges_of_faces.
  std::optional<std::vector<std::uint32_t>> selected_edges;
  // Stations per edge (at least 2 are taken).
  std::uint32_t samples_per_edge = 0;
  // Rows and columns of each face's curvature grid (at least 3 are taken).
  std::uint32_t grid_size = 0;
  // Without selected edges: true analyses only the edges of the chosen
  // faces, false every edge.
  bool edges_of_faces = false;
  // Whether B-spline and NURBS faces report their control net.
  bool include_control_net = false;
};

}  // namespace lv::analysis
