/*
 * Builds engine edges and reads edges, wires and faces in their own sense. A cleared orientation
 * flag inverts the curve, walks the wire from its back, or exchanges the surface's u and v, on
 * copies that leave the shared cells as stored.
 */
#include "kernel/fillet/fillet_shell.hpp"

#include <string>

#include "kernel/core/fault.hpp"
#include "kernel/geometry/bspline_surface.hpp"

namespace lv::fillet {

FilletEdge FilletEdge::make(const topology::Vertex& first, const topology::Vertex& second, FilletCurve curve) {
  if (first.same(second)) throw core::KernelFault("Edge::new: front and back vertices must differ");
  return FilletEdge(first, second, std::move(curve));
}

FilletCurve FilletEdge::oriented_curve() const {
  // Copied under the lock, inverted outside it.
  FilletCurve c = curve();
  if (orientation) return c;
  return fillet_curve_inverted(c);
}

std::optional<FilletEdge> EdgeWalk::next() {
  if (front_ >= back_) return std::nullopt;
  // back_ is one past the next edge, hence the decrement first; edges a, b, c come out as c, b, a,
  // each inverted.
  if (backward_) return (*edges_)[--back_].inverse();
  return (*edges_)[front_++];
}

std::vector<EdgeWalk> face_boundary_walks(const FilletFace& face) {
  std::vector<EdgeWalk> out;
  out.reserve(face.boundaries.size());
  for (const FilletWire& wire : face.boundaries) out.emplace_back(wire, !face.orientation);
  return out;
}

NurbsSurface oriented_surface(const FilletFace& face) {
  NurbsSurface s = face.surface();
  if (!face.orientation) geometry::bspline_surface_swap_axes(s);
  return s;
}

}  // namespace lv::fillet
