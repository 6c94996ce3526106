/*
 * Wraps finished topology in body handles, assembles faces and solids from parts without checking
 * them, and tests results for finite coordinates. The assembling functions leave soundness to the
 * caller, and the finiteness test is a separate call that they do not make themselves.
 */
#include "kernel/modeling/construction.hpp"

#include <fmt/core.h>

#include "kernel/topology/body.hpp"

namespace lv::modeling {

api::BodyHandle solid_handle(topology::Solid solid) {
  return api::BodyHandle::make<topology::SolidBody>(std::move(solid));
}

api::BodyHandle face_handle(topology::Face face) { return api::BodyHandle::make<topology::FaceBody>(std::move(face)); }

topology::Face assembled_face(std::vector<topology::Wire> wires, geometry::Surface surface, bool orientation) {
  // A face without wires passes every check; it is the template the parts
  // are put into.
  static const topology::Face blank = topology::Face::try_new({}, geometry::Plane{}).value();
  // The copy starts out sharing the template's surface cell. Giving it a new cell below, instead
  // of writing into the shared one, keeps the template and the faces made earlier unchanged.
  topology::Face face = blank;
  face.boundaries = std::move(wires);
  face.surface_cell = topology::SharedCell<geometry::Surface>(std::move(surface));
  face.orientation = orientation;
  return face;
}

// All faces go into a single shell, which is present even when the list is empty.
topology::Solid assembled_solid(std::vector<topology::Face> faces) {
  topology::Solid solid;
  solid.boundaries.push_back(topology::Shell{std::move(faces)});
  return solid;
}

// Reads only the two end vertices of each edge, so a face without wires passes. The first infinite
// or NaN coordinate ends the search.
std::expected<void, api::KernelError> check_finite_faces(std::string_view label,
                                                       const std::vector<topology::Face>& faces) {
  for (const auto& f : faces) {
    for (const auto& w : f.boundaries) {
      for (const auto& e : w.edges) {
        if (!core::all_finite(e.vertices[0].point()) || !core::all_finite(e.vertices[1].point())) {
          return std::unexpected(api::KernelError::invalid(
              fmt::format("{} produced coordinates that are not finite (the model is too large)", label)));
        }
      }
    }
  }
  return {};
}

std::expected<void, api::KernelError> check_finite_solid(std::string_view label, const topology::Solid& solid) {
  for (const auto& shell : solid.boundaries) {
    if (auto ok = check_finite_faces(label, shell.faces); !ok) return ok;
  }
  return {};
}

}  // namespace lv::modeling
