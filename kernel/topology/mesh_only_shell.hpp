#pragma once
// The exact open shell a mesh-only body may carry beside its display mesh,
// in the index form of the topology layer.

#include <memory>
#include <utility>

#include "kernel/api/body_handle.hpp"
#include "kernel/topology/compressed.hpp"

namespace lv::topology {

class MeshOnlyOpenShell final : public api::MeshOnlyShell {
 public:
  explicit MeshOnlyOpenShell(CompressedShell shell) : shell(std::move(shell)) {}
  CompressedShell shell;
};

// The shared open shell to store in MeshOnlyBody::open_shell.
[[nodiscard]] std::shared_ptr<const api::MeshOnlyShell> make_mesh_only_shell(CompressedShell shell);

// The open shell a mesh-only body carries, or null when it carries none (or
// one of another layer's making).
[[nodiscard]] const CompressedShell* open_shell_of(const api::MeshOnlyBody& body) noexcept;

}  // namespace lv::topology
