#pragma once
// The two records of every face of a Boolean's operands: the BooleanFace,
// with the Boolean's own edges over exact curves (loops stores, division,
// classification), and the meshed face of the tessellation, with polygon
// edges and its mesh (face-pair jobs, polygon loops stores, rays). Index i
// names the same face in an operand's face list, its BooleanFace list, its
// meshed-face list and its loops stores.

#include <deque>
#include <span>
#include <unordered_map>
#include <vector>

#include "kernel/boolean/boolean_topology.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/meshing/tessellation_records.hpp"
#include "kernel/topology/elements.hpp"
#include "kernel/topology/shared_cell.hpp"

namespace lv::boolean {

// A face of the pipeline: boundary wires of geometric edges, its own copy of
// the kernel face's surface in a new cell (whose identity names the face in
// the pipeline's maps), the kernel face's stable id (which every piece cut
// from it keeps, so that the result's faces name the faces they came
// from), and the kernel face's orientation.
struct BooleanFace {
  std::vector<GeometricWire> boundaries;
  topology::SharedCell<geometry::Surface> surface_cell;
  topology::StableId id = 0;
  // True: the face normal is the surface normal.
  bool orientation = true;

  BooleanFace(std::vector<GeometricWire> boundaries, geometry::Surface surface, bool orientation,
              topology::StableId id = 0)
      : boundaries(std::move(boundaries)), surface_cell(std::move(surface)), id(id), orientation(orientation) {}

  [[nodiscard]] geometry::Surface surface() const { return surface_cell.get(); }
  [[nodiscard]] const void* identity() const noexcept { return surface_cell.address(); }
};

// The meshed face is the tessellation's record.
using MeshedFace = meshing::MeshedFace;

// One operand's conversion maps: kernel edges by curve cell and kernel
// vertices by point cell, to their converted forms, so that what the
// operand shares stays shared.
struct OperandConversion {
  std::unordered_map<const void*, GeometricEdge> edges;
  VertexCopyMap vertices;
};

// Appends to `out` one geometric edge per kernel edge of the run, in order,
// with the kernel edge's orientation. An edge met before (by its curve cell)
// is reused; otherwise its vertices are copied once (new point cells) and
// its curve copied under its lock into a new cell.
void to_boolean_edges(const std::deque<topology::Edge>& run, OperandConversion& maps, GeometricWire& out);

// The BooleanFace of each kernel face of one operand, in order, with one set
// of conversion maps for the whole operand.
[[nodiscard]] std::vector<BooleanFace> boolean_faces(std::span<const topology::Face> faces);

// The faces' wires as they are walked with the face's orientation: as stored
// when the flag is set, every wire inverted when it is clear.
[[nodiscard]] std::vector<GeometricWire> face_boundaries_cloned(const BooleanFace& face);
[[nodiscard]] std::vector<GeometricWire> face_boundaries_inverted(const BooleanFace& face);
[[nodiscard]] std::vector<GeometricWire> oriented_boundaries(const BooleanFace& face);

}  // namespace lv::boolean
