#pragma once
// The fillet engine's shell form. Vertices are the topology's shared point
// cells; an engine edge holds its curve (a FilletCurve) in a shared cell of
// its own, and an engine face its NURBS surface. Identity is the cell's:
// two edges are the same edge exactly when they hold the same curve cell,
// whatever their orientation flags. An EdgeId is that cell's address; it
// names the edge only while some edge or face keeps the cell alive.

#include <array>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "kernel/fillet/fillet_curve.hpp"
#include "kernel/topology/elements.hpp"
#include "kernel/topology/shared_cell.hpp"

namespace lv::fillet {

using EdgeId = const void*;

struct FilletEdge {
  // First and second vertex: the curve runs from the first to the second.
  std::array<topology::Vertex, 2> vertices;
  topology::SharedCell<FilletCurve> curve_cell;
  topology::StableId id = 0;
  // True: the edge runs from its first vertex to its second.
  bool orientation = true;

  // A new edge over a new curve cell, id 0, orientation true. The same
  // vertex at both ends is an internal fault with the edge constructor's
  // text "Edge::new: front and back vertices must differ".
  static FilletEdge make(const topology::Vertex& first, const topology::Vertex& second, FilletCurve curve);

  [[nodiscard]] const topology::Vertex& front() const noexcept { return orientation ? vertices[0] : vertices[1]; }
  [[nodiscard]] const topology::Vertex& back() const noexcept { return orientation ? vertices[1] : vertices[0]; }
  // Same vertices, cell and id, orientation negated.
  [[nodiscard]] FilletEdge inverse() const {
    FilletEdge e = *this;
    e.orientation = !orientation;
    return e;
  }
  // A copy of the curve as stored, taken under the cell lock.
  [[nodiscard]] FilletCurve curve() const { return curve_cell.get(); }
  // A copy of the curve in the edge's own direction: inverted when the
  // orientation flag is false.
  [[nodiscard]] FilletCurve oriented_curve() const;
  [[nodiscard]] EdgeId identity() const noexcept { return curve_cell.address(); }
  [[nodiscard]] bool same(const FilletEdge& other) const noexcept { return curve_cell.same_cell(other.curve_cell); }
  // Whether v is either of the two vertices (by identity).
  [[nodiscard]] bool touches(const topology::Vertex& v) const noexcept {
    return vertices[0].same(v) || vertices[1].same(v);
  }

 private:
  FilletEdge(const topology::Vertex& first, const topology::Vertex& second, FilletCurve curve)
      : vertices{first, second}, curve_cell(std::move(curve)) {}
};

// A boundary wire: a double-ended queue of edges.
struct FilletWire {
  std::deque<FilletEdge> edges;
};

struct FilletFace {
  std::vector<FilletWire> boundaries;
  topology::SharedCell<NurbsSurface> surface_cell;
  topology::StableId id = 0;
  // False: the face is used with its normal reversed (its surface's u and v
  // exchanged) and its wires walked backwards.
  bool orientation = true;

  // A face over a new surface cell, without checks.
  FilletFace(std::vector<FilletWire> boundaries, NurbsSurface surface, topology::StableId id = 0,
             bool orientation = true)
      : boundaries(std::move(boundaries)), surface_cell(std::move(surface)), id(id), orientation(orientation) {}

  [[nodiscard]] NurbsSurface surface() const { return surface_cell.get(); }
};

struct FilletShell {
  std::vector<FilletFace> faces;
};

// A walk over one wire: from the front, yielding the edges as stored, or
// from the back, yielding each edge inverted (the reversed wire). Walks are
// advanced in place by the searches that take them, so a second search
// continues after the edge the first returned. The wire must outlive the
// walk and stay unchanged while it is used.
class EdgeWalk {
 public:
  EdgeWalk(const FilletWire& wire, bool backward) : edges_(&wire.edges), back_(wire.edges.size()), backward_(backward) {}

  // The next edge of the walk (a new reference), or none at its end.
  [[nodiscard]] std::optional<FilletEdge> next();

 private:
  const std::deque<FilletEdge>* edges_;
  std::size_t front_ = 0;
  std::size_t back_;
  bool backward_;
};

// The walks of a face's boundary, one per wire in wire order, each in the
// face's own sense: forward for a face whose orientation flag is true,
// backward otherwise.
[[nodiscard]] std::vector<EdgeWalk> face_boundary_walks(const FilletFace& face);

// A face's surface in the face's own sense: a copy, with u and v exchanged for
// a face whose orientation flag is clear.
[[nodiscard]] NurbsSurface oriented_surface(const FilletFace& face);

}  // namespace lv::fillet
