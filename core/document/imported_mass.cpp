/*
 * Keeps one slot per display body, holding its exact solid if it has one and the mass properties
 * measured on it. Slots are filled at construction and keep their positions; only the measured
 * mass is added later, on demand.
 */
#include "core/document/imported_mass.hpp"

#include <utility>

#include "kernel/interface/kernel_interface.hpp"

namespace lv::document {

ImportedSolids::ImportedSolids(std::vector<std::optional<api::BodyHandle>> solids) {
  slots_.reserve(solids.size());
  for (auto& solid : solids) {
    // Each slot is allocated on its own because a `std::once_flag` can be neither copied nor
    // moved, which a vector of plain slots would need.
    auto slot = std::make_unique<Slot>();
    slot->solid = std::move(solid);
    slots_.push_back(std::move(slot));
  }
}

const api::BodyHandle* ImportedSolids::solid(std::size_t position) const {
  if (position >= slots_.size() || !slots_[position]->solid) return nullptr;
  return &*slots_[position]->solid;
}

std::optional<api::MassProperties> ImportedSolids::exact_mass(const interface::Modeler& modeler,
                                                              std::size_t position) const {
  if (position >= slots_.size() || !slots_[position]->solid) return std::nullopt;
  const Slot& slot = *slots_[position];
  // Concurrent callers wait here until the first has finished, so the read of `mass` below needs
  // no lock. The catch must stay inside: an exception leaving `call_once` would keep the flag
  // unset and repeat the measurement on the next call, whereas now a failure is remembered as no
  // mass.
  std::call_once(slot.measured, [&] {
    try {
      auto mass = modeler.body_mass_properties(*slot.solid);
      if (mass) slot.mass = *mass;
    } catch (...) {
      // Deliberately quiet: a crash leaves the body to its display mesh,
      // which the caller marks as approximate.
      slot.mass.reset();
    }
  });
  return slot.mass;
}

std::shared_ptr<const ImportedSolids> imported_solids_of(const adapter::EditableImport& editable,
                                                         std::span<const std::string> body_names) {
  // Starts with no solid for any name. Matches aren't used up, so two display bodies with the same
  // name both get the first exact body of that name.
  std::vector<std::optional<api::BodyHandle>> solids(body_names.size());
  for (std::size_t i = 0; i < body_names.size(); ++i) {
    for (const adapter::EditableBody& body : editable.bodies) {
      if (body.exact && body.name == body_names[i]) {
        solids[i] = body.body;
        break;
      }
    }
  }
  return std::make_shared<const ImportedSolids>(std::move(solids));
}

}  // namespace lv::document
