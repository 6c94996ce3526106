#pragma once
// Mass properties of the bodies of an open model: volume, surface area,
// centre of mass and box of one body or of all, and mass and density where
// the bodies have materials. Parts are measured on their exact bodies,
// imported models on their display tessellation, assemblies on the bodies of
// their loaded components carried by the component placements. Millimetres,
// mm², mm³, grams and g/cm³ throughout.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/document/lumovessa_state.hpp"
#include "core/document/values/command_error.hpp"
#include "core/measure/measure_report.hpp"
#include "kernel/api/bounding_box.hpp"
#include "kernel/api/mass_properties.hpp"
#include "kernel/core/vector.hpp"

namespace lv::interface {
class Modeler;
}

namespace lv::document {

class ImportedSolids;

// A body's material as regeneration resolved it.
struct MassMaterial {
  std::string name;
  double density = 0.0;  // g/cm³
};

// The running sums of one computation; bodies are added in visiting order.
class MassAccumulator {
 public:
  // Adds one entry (add_body_mass).
  void add(std::string name, double volume, double area, const core::Point3& centroid, const api::BoundingBox& box,
           const std::optional<MassMaterial>& material);
  // The result (finish_mass_properties).
  [[nodiscard]] measure::MassPropertiesReport finish() const;
  [[nodiscard]] bool empty() const noexcept { return entries_.empty(); }

 private:
  double volume_ = 0.0;
  double area_ = 0.0;
  core::Vector3 volume_moment_{};
  double mass_ = 0.0;
  core::Vector3 mass_moment_{};
  api::BoundingBox box_ = api::BoundingBox::empty();
  std::vector<measure::BodyMass> entries_;
};

// The mass properties of the body at `position` of an imported model,
// measured on the exact solid the import holds (once per body, cached in the
// model and shared by every caller); none for a mesh-only body, no solids
// or no modeller, and then the body's display mesh is what can be measured.
[[nodiscard]] std::optional<api::MassProperties> imported_body_mass(const ImportedSolids* solids,
                                                                    const interface::Modeler* modeler,
                                                                    std::size_t position);

// The mass properties of one body (`body_id`) or of every body of the open
// model. Errors: an unknown model, a drawing, a kernel without modeller (for
// parts), a part without bodies, a body the model lacks, an assembly with
// nothing to measure, a kernel failure on a body, a kernel crash (panic
// "kernel crashed: {}"). An imported model gives one entry per body (or the
// one asked for), without material: measured on the body's exact solid
// (imported_body_mass), or for a mesh-only body on its display mesh (nothing
// when the mesh does not decode), such a body then named in `approximate`,
// and in `open` too when its mesh is not closed (it adds its area and no
// volume).
// An assembly
// gives one entry per body of its ok, loaded components, named
// "{component}/{body}"; a component id as `body_id` selects all of that
// component's bodies. Blocking.
[[nodiscard]] std::expected<measure::MassPropertiesReport, CommandError> body_mass_properties(
    const LumovessaState& state, std::string_view model_id, const std::optional<std::string>& body_id);

}  // namespace lv::document
