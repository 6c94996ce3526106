#include "kernel/interface/body_box.hpp"

#include <algorithm>
#include <cmath>

#include "kernel/adapter/face_sampling.hpp"
#include "kernel/cancel/cancel_token.hpp"
#include "kernel/meshing/solid_box.hpp"

namespace lv::interface {

std::optional<api::BoundingBox> solid_containing_box(const topology::Solid& solid) {
  api::BoundingBox box = meshing::solid_bounding_box(solid).value_or(api::BoundingBox::empty());
  const auto extend = [&box](const core::Point3& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
    box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
  };
  for (const topology::Shell& shell : solid.boundaries) {
    for (const topology::Face& face : shell.faces) {
      cancel::check_cancelled();
      const auto surface_box = adapter::face_surface_box(face);
      if (surface_box && !surface_box->is_empty()) {
        extend(surface_box->min);
        extend(surface_box->max);
      }
    }
  }
  // The boundary samples, those off their face left out, for what the
  // parameter rectangles miss (a face reaching around a pole of its surface).
  for (const adapter::BoundaryTriangle& triangle : adapter::shells_boundary_triangles(solid.boundaries)) {
    for (const core::Point3& p : triangle) extend(p);
  }
  if (box.is_empty()) return std::nullopt;
  return box;
}

}  // namespace lv::interface
