#pragma once
// The boundary representation: vertices, edges, wires, faces, shells and
// solids. Elements hold handles to shared geometry cells, stable ids and
// orientation flags; copying, inverting and re-ordering elements never copies
// geometry. Identity is the cell's identity: two vertices are the same when
// they hold the same point cell, two edges when they hold the same curve cell
// (an edge and its inverse are the same edge). Stable ids (0 = none) never
// take part in identity.

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "kernel/core/vector.hpp"
#include "kernel/geometry/geometry_kinds.hpp"
#include "kernel/topology/attributes.hpp"
#include "kernel/topology/shared_cell.hpp"
#include "kernel/topology/topology_error.hpp"
#include "kernel/topology/wire_checks.hpp"

namespace lv::topology {

using StableId = std::uint64_t;

struct Vertex {
  SharedCell<core::Point3> point_cell;
  StableId id = 0;

  // A vertex with a new point cell and no id.
  explicit Vertex(core::Point3 point) : point_cell(point) {}

  [[nodiscard]] core::Point3 point() const { return point_cell.get(); }
  [[nodiscard]] const void* identity() const noexcept { return point_cell.address(); }
  [[nodiscard]] bool same(const Vertex& other) const noexcept { return point_cell.same_cell(other.point_cell); }
};

// Throws the edge constructor's internal fault for an edge whose front and
// back are the same vertex: "Edge::new: front and back vertices must differ:
// SameVertex". Other edge records of the kernel (the Boolean's) raise it too.
[[noreturn]] void same_vertex_fault();

struct Edge {
  // First and second vertex: the curve runs from the first to the second.
  std::array<Vertex, 2> vertices;
  SharedCell<geometry::Curve> curve_cell;
  StableId id = 0;
  // True: used in the stored direction; false: used reversed.
  bool orientation = true;

  // SameVertex when front and back are the same vertex; otherwise an edge
  // from front to back over a new curve cell, id 0, orientation true.
  static std::expected<Edge, TopologyError> try_new(const Vertex& front, const Vertex& back, geometry::Curve curve);
  // The same for callers that guarantee distinct vertices: equal vertices are
  // an internal fault (KernelFault).
  static Edge make(const Vertex& front, const Vertex& back, geometry::Curve curve);
  // The same over the given curve cell (held, not copied: pass a cell of the
  // new edge's own, such as another cell's SharedCell::copy()).
  static Edge make(const Vertex& front, const Vertex& back, SharedCell<geometry::Curve> cell);

  [[nodiscard]] const Vertex& front() const noexcept { return orientation ? vertices[0] : vertices[1]; }
  [[nodiscard]] const Vertex& back() const noexcept { return orientation ? vertices[1] : vertices[0]; }
  // Same vertices, curve cell and id, orientation negated.
  [[nodiscard]] Edge inverse() const {
    Edge e = *this;
    e.orientation = !orientation;
    return e;
  }
  // A copy of the curve, taken under the cell lock.
  [[nodiscard]] geometry::Curve curve() const { return curve_cell.get(); }
  [[nodiscard]] const void* identity() const noexcept { return curve_cell.address(); }
  [[nodiscard]] bool same(const Edge& other) const noexcept { return curve_cell.same_cell(other.curve_cell); }

 private:
  Edge(const Vertex& front, const Vertex& back, geometry::Curve curve)
      : vertices{front, back}, curve_cell(std::move(curve)) {}
  Edge(const Vertex& front, const Vertex& back, SharedCell<geometry::Curve> cell)
      : vertices{front, back}, curve_cell(std::move(cell)) {}
};

struct Wire {
  std::deque<Edge> edges;

  // Front of the first edge, back of the last; nothing for an empty wire.
  [[nodiscard]] std::optional<Vertex> front_vertex() const;
  [[nodiscard]] std::optional<Vertex> back_vertex() const;
  // Every edge's back is the next edge's front.
  [[nodiscard]] bool is_continuous() const;
  // Continuous, and the last edge's back is the first edge's front.
  [[nodiscard]] bool is_closed() const;
  // No vertex met twice on the vertex walk.
  [[nodiscard]] bool is_simple() const;
  // The front of each edge, the back too where it does not join the next
  // edge, and the last back when the wire is not closed.
  [[nodiscard]] std::vector<Vertex> vertex_walk() const;
  // The wire walked last to first with every edge inverted.
  [[nodiscard]] Wire inverse() const;
};

struct Face {
  std::vector<Wire> boundaries;
  SharedCell<geometry::Surface> surface_cell;
  StableId id = 0;
  // False: the face is used with its normal reversed.
  bool orientation = true;

  // Checks the wires (EmptyWire, NotClosedWire, NotSimpleWire per wire in
  // order, then NotDisjointWires) and makes a face over a new surface cell,
  // id 0. A face may have no wire at all.
  static std::expected<Face, TopologyError> try_new(std::vector<Wire> boundaries, geometry::Surface surface,
                                                    bool orientation = true);
  // A face without wires over the given surface cell (held, not copied, as
  // for Edge::make), id 0.
  static Face over_cell(SharedCell<geometry::Surface> cell, bool orientation = true);
  // The checks of try_new alone.
  static std::expected<void, TopologyError> check_wires(const std::vector<Wire>& boundaries);

  // Per wire, in list order, the edges in traversal order with their
  // effective orientation: as stored when orientation is true, otherwise
  // each wire last to first with its edges inverted.
  [[nodiscard]] std::vector<Wire> oriented_boundaries() const;
  [[nodiscard]] geometry::Surface surface() const { return surface_cell.get(); }
  [[nodiscard]] const void* identity() const noexcept { return surface_cell.address(); }

 private:
  Face(std::vector<Wire> boundaries, geometry::Surface surface, bool orientation)
      : boundaries(std::move(boundaries)), surface_cell(std::move(surface)), orientation(orientation) {}
  Face(SharedCell<geometry::Surface> cell, bool orientation) : surface_cell(std::move(cell)), orientation(orientation) {}
};

// Whether no vertex of any wire occurs in the walk of an earlier wire of the
// list (by vertex identity). A wire's walk here is the start vertex of each
// edge, then the last edge's end vertex when the wire is not closed; a vertex
// met twice within one wire does not count. Face construction asks it once
// every wire has passed its own closed and simple checks.
[[nodiscard]] bool disjoint_wires(std::span<const Wire> wires);

struct Shell {
  std::vector<Face> faces;
};

struct StableIdAllocator {
  // The next stable id to hand out; a new solid starts at 1.
  std::uint64_t next = 1;
  friend bool operator==(const StableIdAllocator&, const StableIdAllocator&) = default;
};

// A solid: the region enclosed by its boundary shells. Copying a solid shares
// every cell with the source and deep-copies the attributes.
struct Solid {
  std::vector<Shell> boundaries;
  StableIdAllocator id_allocator;
  SolidAttributes attributes;

  // Runs the shell check on every shell in order; a failing shell is an
  // internal fault "Solid::new: {message}". The allocator starts at 1 and the
  // attributes empty.
  static Solid make(std::vector<Shell> shells);
};

}  // namespace lv::topology
