#include "kernel/modeling/combine.hpp"

#include "kernel/modeling/construction.hpp"
#include "kernel/topology/body.hpp"
#include "kernel/topology/face_lineage.hpp"

namespace lv::modeling {

std::optional<api::BodyHandle> combine_bodies(std::span<const api::BodyHandle> bodies) {
  std::vector<const topology::Solid*> solids;
  solids.reserve(bodies.size());
  for (const api::BodyHandle& body : bodies) {
    const auto solid = topology::solid_of(body);
    if (!solid) return std::nullopt;
    solids.push_back(*solid);
  }
  // Numbered across the bodies, so that each face of the combined body keeps
  // the attributes of the face it is.
  const topology::NumberedInputs numbered = topology::numbered_inputs(solids);
  topology::Shell shell;
  for (const topology::Solid* solid : numbered.solids) {
    for (const topology::Shell& s : solid->boundaries) {
      // Copying a face copies its wire lists and shares every cell.
      shell.faces.insert(shell.faces.end(), s.faces.begin(), s.faces.end());
    }
  }
  // Built directly: the combined shell may be open or in pieces, which the
  // checked constructors would refuse.
  topology::Solid combined;
  combined.boundaries.push_back(std::move(shell));
  topology::carry_face_attributes(combined, numbered.solids);
  return solid_handle(std::move(combined));
}

}  // namespace lv::modeling
