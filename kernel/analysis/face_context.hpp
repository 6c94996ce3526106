#pragma once
// The read-only working record of one face for the surface-quality queries:
// a copy of the face's surface, its sample mesh re-indexed on parameter
// coordinates, the parameter box to analyse, whether the surface closes on
// itself in u or v, an 11 x 11 grid of surface points and the median area
// element of the parametrisation. Contexts of different faces are built in
// parallel and then read concurrently; each owns everything it refers to.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/mesh/indexed_mesh.hpp"
#include "kernel/modeling/face_sampler.hpp"

namespace lv::analysis {

// Grid samples per direction of a context.
inline constexpr std::size_t kContextGrid = 11;
// Where along the other direction a closedness probe looks, in this order.
inline constexpr std::array<double, 3> kClosednessProbes = {0.13, 0.5, 0.87};
// Relative and absolute parts of the closedness tolerance.
inline constexpr double kClosednessTolerance = 1e-9;

// A context's boxes may be empty in a direction (a mesh whose vertices
// share one u); the analyses test for that where it matters.
using adapter::ParameterBox;

struct FaceAnalysisContext {
  // The bounds of the analysis vertices' parameters; set when there is a
  // vertex.
  std::optional<ParameterBox> uv_box;
  // The parameter box to analyse; never set for a planar face.
  std::optional<ParameterBox> domain;
  // The face's surface as stored: its parameters are those of the sample
  // mesh, and `orientation` turns its normal into the face's.
  geometry::Surface surface;
  // One entry per analysis vertex (a distinct pair of mesh position and
  // parameter indices, so a seam gives two vertices), side by side.
  std::vector<modeling::ParameterPair> uv;
  std::vector<core::Point3> points;
  // Vertex index triples with the mesh's winding.
  std::vector<std::array<std::size_t, 3>> triangles;
  // The finite points of the 11 x 11 grid, u outer, and their parameters.
  std::vector<modeling::ParameterPair> grid_parameters;
  std::vector<core::Point3> grid_points;
  // The median of |S_u x S_v| over the grid (0 without a finite one).
  double median_area_element = 0.0;
  bool closed_u = false;
  bool closed_v = false;
  // The width of the surface's own range in a closed direction: the turn
  // that wraps a parameter back into the domain (0 when not closed).
  double u_period = 0.0;
  double v_period = 0.0;
  bool orientation = true;
  bool planar = false;
};

// Whether either end of a parameter range is unbounded.
[[nodiscard]] bool open_range(const geometry::ParameterRange& range) noexcept;

// The context of a face on `surface` (copied under the face's lock by the
// caller) with the face's orientation flag and, when there is one, its
// sample mesh. A triangle is kept only when each of its corners has a
// parameter index and both indices are in range.
[[nodiscard]] FaceAnalysisContext prepare_face_analysis(geometry::Surface surface, bool orientation,
                                                        const mesh::IndexedMesh* mesh);

// The view through which the projection and the local frame read a context:
// the triangulation vertices are searched first, then the grid; the median
// area element judges degenerate derivatives.
[[nodiscard]] modeling::FaceView face_view(const FaceAnalysisContext& context);

}  // namespace lv::analysis
