/*
 * Rebuilds a face's boundary around a vertex on a copy of its wires: the walked edge ending there
 * and its successor give way to the shortened pair, with the end edge between them. The end edge's
 * curve is then rewritten and the wires checked.
 */
#include "kernel/fillet/end_edge.hpp"

#include <cstdint>
#include <utility>

#include "kernel/geometry/bspline_surface.hpp"
#include "kernel/topology/wire_checks.hpp"

namespace lv::fillet {

std::optional<FilletFace> insert_end_edge(const FilletFace& end_face, const FilletEdge& end_edge,
                                          const topology::Vertex& v, const FilletEdge& a, const FilletEdge& b) {
  // The first walked edge that ends at V: its wire and its place in the walk.
  std::optional<std::pair<std::size_t, std::size_t>> at;
  {
    const auto walks = face_boundary_walks(end_face);
    for (std::size_t w = 0; w < walks.size() && !at; ++w) {
      EdgeWalk walk = walks[w];
      for (std::size_t i = 0; auto e = walk.next(); ++i) {
        if (e->back().same(v)) {
          at = {w, i};
          break;
        }
      }
    }
  }
  if (!at) return std::nullopt;

  std::vector<FilletWire> wires = end_face.boundaries;
  auto& edges = wires[at->first].edges;
  const std::int64_t n = static_cast<std::int64_t>(edges.size());
  const std::int64_t i = static_cast<std::int64_t>(at->second);
  // Wraps around the wire, negatives included: with n = 4, k = 4 gives 0 and k = -1 gives 3.
  const auto slot = [n](std::int64_t k) { return static_cast<std::size_t>(((k % n) + n) % n); };
  if (end_face.orientation) {
    edges[slot(i)] = b.inverse();
    edges[slot(i + 1)] = a.inverse();
    edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(i + 1), end_edge.inverse());
  } else {
    // A reversed face is walked backwards, so walk place i is stored at n - 1 - i. With n = 4 and
    // i = 1, b goes to 2, a to 1, and inserting at 2 leaves a, end edge, b in stored order.
    edges[slot(n - 1 - i)] = b;
    edges[slot(n - 2 - i)] = a;
    edges.insert(edges.begin() + static_cast<std::ptrdiff_t>(n - 1 - i), end_edge);
  }

  NurbsSurface surface = oriented_surface(end_face);
  const bool replaced = end_edge.curve_cell.with([&surface](FilletCurve& curve) {
    const auto* segment = std::get_if<ParameterCurve>(&curve);
    if (segment == nullptr) return false;
    // Copied out first, because assigning to `curve` below destroys the segment this points to.
    ParameterCurve leader = *segment;
    geometry::Box<NurbsSurface> blend(leader.surface);
    curve = IntersectionCurve{geometry::Box<NurbsSurface>(std::move(surface)), std::move(blend), std::move(leader)};
    return true;
  });
  if (!replaced) return std::nullopt;

  if (!topology::check_boundary_wires<FilletWire>(wires)) return std::nullopt;
  return FilletFace(std::move(wires), end_face.surface(), 0, end_face.orientation);
}

}  // namespace lv::fillet
