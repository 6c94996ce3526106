/*
 * Sorts three blends into the odd one and the two sharing a face, and supplies the edge handling
 * that closes a chamfer corner. wrap_ring decides from signs, arcs and face indices, measuring no
 * geometry. add_mitre_triangles reads the patch's first face, so that face must be in place before
 * the call. walked_back and from_face0 turn edge chains to the direction a record needs.
 */
#include "kernel/fillet/wrap_corner_ring.hpp"

#include <utility>

#include "kernel/fillet/blend_face_orientation.hpp"
#include "kernel/geometry/surface_kinds.hpp"

namespace lv::fillet {

using core::Point3;
using topology::Edge;

std::optional<WrapRing> wrap_ring(std::span<const BlendEdgeRecord> blends, std::span<const std::size_t> at_vertex) {
  if (at_vertex.size() != 3) return std::nullopt;
  std::optional<std::size_t> odd_slot;
  for (std::size_t k = 0; k < 3; ++k) {
    const double s1 = blends[at_vertex[(k + 1) % 3]].sign;
    const double s2 = blends[at_vertex[(k + 2) % 3]].sign;
    // Signs 1, -1, 1 pick slot 1, making a slot 2 and b slot 0; three equal signs pick none.
    if (s1 == s2 && !(blends[at_vertex[k]].sign == s1)) odd_slot = k;
  }
  if (!odd_slot) return std::nullopt;
  WrapRing ring{at_vertex[*odd_slot], at_vertex[(*odd_slot + 1) % 3], at_vertex[(*odd_slot + 2) % 3], 0, 0, 0};
  const BlendEdgeRecord& odd = blends[ring.io];
  const BlendEdgeRecord& a = blends[ring.ia];
  const BlendEdgeRecord& b = blends[ring.ib];
  if (odd.arc) return std::nullopt;
  std::optional<std::size_t> top;
  for (const std::size_t f : a.faces) {
    if (has_face(b, f)) top = f;
  }
  if (!top || has_face(odd, *top)) return std::nullopt;
  ring.top = *top;
  ring.wa = other_face(a, *top);
  ring.wb = other_face(b, *top);
  // Blends a and b sharing both faces give wa equal to wb, so they are turned away here at the
  // latest.
  if (ring.wa == ring.wb || !has_face(odd, ring.wa) || !has_face(odd, ring.wb)) return std::nullopt;
  return ring;
}

BlendResult<void> add_mitre_triangles(CornerPatch& patch, std::initializer_list<const WrapSide*> sides) {
  for (const WrapSide* side : sides) {
    if (!side->mitre) continue;
    const auto& [rim, cut, k_end] = *side->mitre;
    // Fetched anew for each side, because the push_back below may move the faces.
    const topology::Face& k_face = patch.patch_faces.front();
    std::optional<bool> k_forward;
    for (const topology::Wire& w : k_face.boundaries) {
      for (const Edge& e : w.edges) {
        // True when the face, its orientation included, walks k_end from front to back.
        if (e.same(k_end)) k_forward = e.front().same(k_end.front()) == k_face.orientation;
      }
    }
    if (!k_forward) return std::unexpected(failed_stop("internal: corner patch is not closed"));
    topology::Wire wire;
    // The triangle must run along k_end against the first face, so the loop is reversed when that
    // face walks it backwards.
    if (*k_forward) {
      wire.edges = {rim, cut, k_end.inverse()};
    } else {
      wire.edges = {k_end, cut.inverse(), rim.inverse()};
    }
    const Point3 p0 = wire.edges[0].front().point();
    const Point3 p1 = wire.edges[1].front().point();
    const Point3 p2 = wire.edges[2].front().point();
    auto triangle = oriented_face_from_wire(std::move(wire), geometry::Surface{geometry::Plane{p0, p1, p2}},
                                            core::midpoint(core::midpoint(p0, p1), p2), core::cross(p1 - p0, p2 - p1));
    if (!triangle) return std::unexpected(failed_stop(triangle.error()));
    patch.patch_faces.push_back(std::move(*triangle));
  }
  return {};
}

std::vector<Edge> walked_back(const std::vector<Edge>& edges) {
  std::vector<Edge> out(edges.rbegin(), edges.rend());
  for (Edge& e : out) e = e.inverse();
  return out;
}

std::vector<Edge> from_face0(const BlendEdgeRecord& r, std::size_t first, const std::vector<Edge>& edges) {
  return r.faces[0] == first ? edges : walked_back(edges);
}

}  // namespace lv::fillet
