#include "kernel/modeling/combine.hpp"

#include "kernel/modeling/construction.hpp"
#include "kernel/topology/body.hpp"

namespace lv::modeling {

std::optional<api::BodyHandle> combine_bodies(std::span<const api::BodyHandle> bodies) {
  topology::Shell shell;
  for (const api::BodyHandle& body : bodies) {
    const auto solid = topology::solid_of(body);
    if (!solid) return std::nullopt;
    for (const topology::Shell& s : (*solid)->boundaries) {
      // Copying a face copies its wire lists and shares every cell.
      shell.faces.insert(shell.faces.end(), s.faces.begin(), s.faces.end());
    }
  }
  // Built directly: the combined shell may be open or in pieces, which the
  // checked constructors would refuse.
  topology::Solid combined;
  combined.boundaries.push_back(std::move(shell));
  return solid_handle(std::move(combined));
}

}  // namespace lv::modeling
