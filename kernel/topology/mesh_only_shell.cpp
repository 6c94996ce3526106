/*
 * Stores a compressed shell behind the API's base type and gets it back by a checked downcast.
 */
#include "kernel/topology/mesh_only_shell.hpp"

namespace lv::topology {

std::shared_ptr<const api::MeshOnlyShell> make_mesh_only_shell(CompressedShell shell) {
  return std::make_shared<const MeshOnlyOpenShell>(std::move(shell));
}

const CompressedShell* open_shell_of(const api::MeshOnlyBody& body) noexcept {
  const auto* kept = dynamic_cast<const MeshOnlyOpenShell*>(body.open_shell.get());
  // The pointer is borrowed, valid only while some shared owner keeps the shell alive.
  return kept != nullptr ? &kept->shell : nullptr;
}

}  // namespace lv::topology
