#pragma once
// The exact solids an imported model keeps beside its display meshes, and
// their mass properties. The import already holds every body it could
// convert as an exact solid; the model keeps those, and each body's volume,
// area, centre and box are measured on its solid once, on first use, and
// shared by every reader of the model (its summary, mass properties, the
// measurement of a whole body, feature recognition). Only a mesh-only body
// is measured on its display mesh, and that is said as "approximate
// (display mesh)".

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/adapter/model_import.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/api/mass_properties.hpp"

namespace lv::interface {
class Modeler;
}

namespace lv::document {

// How a value measured on a body's display mesh is marked.
inline constexpr std::string_view kDisplayMeshApproximate = "approximate (display mesh)";
// What is said of a mesh-only body whose mesh is not closed.
inline constexpr std::string_view kOpenMeshNote =
    "mesh-only body: an open shell (or a surface), it encloses no volume; its area is approximate (display mesh)";

class ImportedSolids {
 public:
  // One entry per display body, in the order of the model's body summaries:
  // the body's exact solid, or none for a mesh-only body.
  explicit ImportedSolids(std::vector<std::optional<api::BodyHandle>> solids);
  ImportedSolids(const ImportedSolids&) = delete;
  ImportedSolids& operator=(const ImportedSolids&) = delete;

  [[nodiscard]] std::size_t size() const noexcept { return slots_.size(); }
  // The exact solid at a body position, or null (mesh-only, or no such body).
  [[nodiscard]] const api::BodyHandle* solid(std::size_t position) const;

  // The mass properties of the body at `position` measured on its exact
  // solid: computed by the first call and given unchanged by every later one
  // (from any thread). None for a mesh-only body, a position past the end,
  // or when the kernel refuses the body or crashes on it; such a body is
  // then measured on its display mesh by the caller.
  [[nodiscard]] std::optional<api::MassProperties> exact_mass(const interface::Modeler& modeler,
                                                              std::size_t position) const;

 private:
  struct Slot {
    std::optional<api::BodyHandle> solid;
    mutable std::once_flag measured;
    mutable std::optional<api::MassProperties> mass;
  };
  std::vector<std::unique_ptr<Slot>> slots_;
};

// The exact solids of an import for display bodies named `body_names` (in
// the model's order): each name takes the first exact body of the import
// with that name byte for byte; a name without one (a mesh-only body) gets
// none.
[[nodiscard]] std::shared_ptr<const ImportedSolids> imported_solids_of(const adapter::EditableImport& editable,
                                                                       std::span<const std::string> body_names);

}  // namespace lv::document
