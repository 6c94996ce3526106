/*
 * Walks the shells of a solid to describe its faces and edges. Both listings answer mesh-only
 * bodies first, then resolve the solid, and do the walk inside a guarded call with one running id.
 * A face becomes sampled loops plus plane data, while an edge is classified by itself and then
 * marked from a map built over its shell's faces.
 */
#include "kernel/adapter/listings.hpp"

#include <cmath>
#include <variant>

#include "kernel/adapter/edge_neighbourhood.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/geometry/surface_kinds.hpp"
#include "kernel/meshing/solid_box.hpp"
#include "kernel/topology/body.hpp"

namespace lv::adapter {
namespace {

// Compares axis by axis, not by distance. A NaN coordinate fails the test, so such a point is
// kept.
bool same_loop_point(const core::Point3& a, const core::Point3& b) {
  return std::abs(a.x - b.x) <= kLoopPointMerge && std::abs(a.y - b.y) <= kLoopPointMerge &&
         std::abs(a.z - b.z) <= kLoopPointMerge;
}

std::vector<core::Point3> wire_loop(const topology::Wire& wire) {
  std::vector<core::Point3> loop;
  for (const topology::Edge& edge : wire.edges) {
    for (const core::Point3& p : meshing::edge_sample_points(edge, kFaceLoopEdgeSegments)) {
      // Neighbouring edges both sample their shared end. A square wire of four edges gives 68
      // samples, of which three repeats go here and the closing one goes below, leaving 64.
      if (!loop.empty() && same_loop_point(loop.back(), p)) continue;
      loop.push_back(p);
    }
  }
  // The size test keeps a loop that shrank to one point, whose back and front are the same
  // element.
  if (loop.size() > 1 && same_loop_point(loop.back(), loop.front())) loop.pop_back();
  return loop;
}

}  // namespace

FaceOutline face_outline(const topology::Face& face, std::uint32_t face_id) {
  FaceOutline outline;
  outline.face_id = face_id;
  for (const topology::Wire& wire : face.oriented_boundaries()) outline.loops.push_back(wire_loop(wire));
  geometry::Surface surface = face.surface();
  // Inverting the local copy first lets the cross product below follow the face's sense without a
  // separate sign flip.
  if (!face.orientation) surface = geometry::surface_inverted(surface);
  if (const auto* plane = std::get_if<geometry::Plane>(&static_cast<const geometry::Surface::variant&>(surface))) {
    // With o at the origin, p at (1,0,0) and q at (0,1,0), the normal is (0,0,1).
    outline.normal = core::normalize(core::cross(plane->p - plane->o, plane->q - plane->o));
    outline.origin = plane->o;
    outline.planar = true;
  }
  return outline;
}

std::expected<std::vector<FaceOutline>, api::KernelError> list_faces(const api::BodyHandle& body) {
  if (body.as<api::MeshOnlyBody>() != nullptr) return std::vector<FaceOutline>{};
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kFaceListingLabel, [&] {
    std::vector<FaceOutline> outlines;
    // Declared outside the shell loop so that ids run on: after a shell of 6 faces, the next
    // starts at 6.
    std::uint32_t face_id = 0;
    for (const topology::Shell& shell : (*solid)->boundaries) {
      for (const topology::Face& face : shell.faces) outlines.push_back(face_outline(face, face_id++));
    }
    return outlines;
  });
}

std::expected<std::vector<EdgeDescription>, api::KernelError> list_edges(const api::BodyHandle& body) {
  if (body.as<api::MeshOnlyBody>() != nullptr) return std::vector<EdgeDescription>{};
  const auto solid = topology::solid_of(body);
  if (!solid) return std::unexpected(solid.error());
  return api::run_guarded(kEdgeListingLabel, [&] {
    const std::vector<topology::Shell>& shells = (*solid)->boundaries;
    const auto edge_lists = meshing::shell_edge_lists(shells);
    std::vector<EdgeDescription> edges;
    std::uint32_t edge_id = 0;
    for (std::size_t s = 0; s < shells.size(); ++s) {
      // Built once per shell, before its edges, because smoothness depends on the faces around an
      // edge, which the classification is not given.
      const SmoothEdgeMap smooth = smooth_edge_map(shells[s].faces);
      for (const topology::Edge& edge : edge_lists[s]) {
        cancel::check_cancelled();
        EdgeDescription d = classify_edge_shape(edge_id++, edge, kListedEdgeSegments);
        d.smooth = smooth.smooth(edge) ? 1 : 0;
        edges.push_back(std::move(d));
      }
    }
    return edges;
  });
}

}  // namespace lv::adapter
