/*
 * Answers a mass query in two stages: the registry entry is copied out by document kind, then the
 * bodies of that copy are measured and folded into one MassAccumulator, whose finish turns the
 * sums into the report. Parts need the kernel's modeller, while imported and assembly bodies can
 * fall back to their display meshes and are then listed as approximate. Parts and assemblies are
 * read from their last regeneration, whose shared pointer is taken under the state lock so that
 * measuring holds none. A kernel error on a part or assembly body ends the query without a partial
 * report.
 */
#include "core/document/mass_properties.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "core/assembly/regen/assembly_report.hpp"
#include "core/assembly/regen/regen_assembly.hpp"
#include "core/document/imported_mass.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/part_edit.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/kdm.hpp"
#include "kernel/api/mesh_check.hpp"

namespace lv::document {
namespace {

// What the lookup copies out of the registry, so that the kernel work runs
// after its lock is released.
struct PartEntry {
  // Shared ownership keeps the part alive when the model is closed during the measuring.
  std::shared_ptr<OpenPart> part;
};
struct ImportedEntry {
  std::vector<std::string> body_ids;  // paired with the meshes at the same position
  std::vector<part::SharedBytes> meshes;
  std::shared_ptr<const ImportedSolids> solids;  // at the same positions
};
struct DrawingEntry {};
struct AssemblyEntry {
  std::shared_ptr<OpenAssembly> assembly;
};
using Entry = std::variant<PartEntry, ImportedEntry, DrawingEntry, AssemblyEntry>;

Entry copy_entry(const OpenDocument& document) {
  return std::visit(
      [](const auto& held) -> Entry {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, ImportedModel>) {
          ImportedEntry out;
          // The shorter list sets the length, so each id has a mesh slot at its own position:
          // three bodies with two meshes give two entries. The slot itself may still be null.
          const std::size_t n = std::min(held.summary.bodies.size(), held.meshes.size());
          for (std::size_t i = 0; i < n; ++i) {
            out.body_ids.push_back(held.summary.bodies[i].body_id);
            out.meshes.push_back(held.meshes[i]);
          }
          out.solids = held.solids;
          return out;
        } else if constexpr (std::is_same_v<T, std::shared_ptr<OpenPart>>) {
          return PartEntry{held};
        } else if constexpr (std::is_same_v<T, std::shared_ptr<OpenDrawing>>) {
          return DrawingEntry{};
        } else {
          // The one alternative left is an assembly. A new document kind would land here too, and
          // would fail to compile unless its handle fits an AssemblyEntry.
          return AssemblyEntry{held};
        }
      },
      document);
}

// Gives none both for a body without a style and for a style without a material.
// MassAccumulator::finish treats such a body as unassigned and then withholds the total mass.
std::optional<MassMaterial> resolved_material(const part::RegenOutcome& outcome, std::string_view body_id) {
  const auto style = std::ranges::find_if(outcome.body_styles,
                                          [&](const part::ResolvedBodyStyle& s) { return s.body_id == body_id; });
  if (style == outcome.body_styles.end() || !style->material) return std::nullopt;
  return MassMaterial{style->material->name, style->material->density};
}

// Failures arrive by two routes: an error the kernel returns is translated as it is, while
// anything thrown becomes a Panic reply here and does not unwind into the callers.
std::expected<api::MassProperties, CommandError> kernel_mass(const interface::Modeler& modeler,
                                                             const api::BodyHandle& body) {
  std::expected<api::MassProperties, api::KernelError> mass;
  try {
    mass = modeler.body_mass_properties(body);
  } catch (...) {
    return std::unexpected(
        command_error(ErrorKind::Panic, fmt::format("kernel crashed: {}", api::crash_text(std::current_exception()))));
  }
  if (!mass) return std::unexpected(command_error_from_kernel(std::move(mass.error())));
  return std::move(*mass);
}

std::expected<measure::MassPropertiesReport, CommandError> part_mass(const LumovessaState& state,
                                                                     std::string_view model_id, const OpenPart& part,
                                                                     const std::optional<std::string>& body_id) {
  const interface::Kernel& kernel = *state.kernel;
  if (!kernel.offers_modeler()) return std::unexpected(no_modeler_error(kernel));
  part::SharedRegenOutcome outcome;
  {
    const std::shared_lock lock(part.state_mutex);
    // Holding the pointer keeps this outcome alive through the loop below, even if the part's
    // state moves on to another one meanwhile.
    outcome = part.state.outcome;
  }
  // A part without an outcome is answered like one whose regeneration gave no bodies.
  if (!outcome || outcome->bodies.empty()) {
    if (body_id) return std::unexpected(measure::no_body_error(*body_id, model_id));
    return std::unexpected(bad_request("the part has no bodies"));
  }
  // Checked before any measuring, so an unknown id costs no kernel work and the loop below is sure
  // to add at least one entry.
  if (body_id && std::ranges::none_of(outcome->bodies, [&](const auto& b) { return b.id == *body_id; })) {
    return std::unexpected(measure::no_body_error(*body_id, model_id));
  }
  MassAccumulator sums;
  for (const part::FinishedBody& body : outcome->bodies) {
    if (body_id && body.id != *body_id) continue;
    auto mass = kernel_mass(kernel.modeler(), body.handle);
    if (!mass) return std::unexpected(std::move(mass.error()));
    sums.add(body.id, mass->volume, mass->area, mass->centroid, mass->box(), resolved_material(*outcome, body.id));
  }
  return sums.finish();
}

std::expected<measure::MassPropertiesReport, CommandError> imported_mass(const LumovessaState& state,
                                                                         std::string_view model_id,
                                                                         const ImportedEntry& model,
                                                                         const std::optional<std::string>& body_id) {
  if (body_id && std::ranges::find(model.body_ids, *body_id) == model.body_ids.end()) {
    return std::unexpected(measure::no_body_error(*body_id, model_id));
  }
  const interface::Modeler* modeler = state.kernel->offers_modeler() ? &state.kernel->modeler() : nullptr;
  MassAccumulator sums;
  std::vector<std::string> approximate;
  std::vector<std::string> open;
  for (std::size_t i = 0; i < model.body_ids.size(); ++i) {
    if (body_id && model.body_ids[i] != *body_id) continue;
    // An exactly measured body goes straight to the sums and is not named in `approximate`.
    if (auto mass = imported_body_mass(model.solids.get(), modeler, i)) {
      sums.add(model.body_ids[i], mass->volume, mass->area, mass->centroid, mass->box(), std::nullopt);
      continue;
    }
    // A mesh that does not decode measures as nothing: the model still
    // answers.
    std::optional<api::MeshBuffers> mesh;
    if (model.meshes[i]) {
      if (auto decoded = api::decode_kdm_mesh(*model.meshes[i])) mesh = std::move(*decoded);
    }
    // The measuring function takes a list of meshes, so a single mesh goes in as a span of length
    // one and a missing mesh as an empty span.
    const api::MeshProperties p =
        mesh ? api::mesh_mass_properties(std::span(&*mesh, 1)) : api::mesh_mass_properties({});
    // An open mesh encloses nothing: its signed volume is not the body's.
    const bool open_mesh = mesh && !api::mesh_is_closed(std::span(&*mesh, 1));
    if (open_mesh) open.push_back(model.body_ids[i]);
    // Only the volume is replaced by zero. An open sheet with 400 mm² of surface adds 400 to the
    // area and its extent to the box, but nothing to the volume, nor to the volume moment that
    // weighs the centre.
    sums.add(model.body_ids[i], open_mesh ? 0.0 : p.volume, p.area, p.centroid, api::BoundingBox{p.min, p.max},
             std::nullopt);
    approximate.push_back(model.body_ids[i]);
  }
  measure::MassPropertiesReport report = sums.finish();
  // The accumulator does not know how a body was measured, so both lists are attached after
  // finish. Every name in `open` is in `approximate` as well.
  report.approximate = std::move(approximate);
  report.open = std::move(open);
  return report;
}

// The bodies of the loaded components of the assembly's last regeneration,
// measured in their source's frame and carried into the assembly by their
// component's placement.
std::expected<measure::MassPropertiesReport, CommandError> assembly_mass(const LumovessaState& state,
                                                                         std::string_view model_id,
                                                                         const OpenAssembly& open,
                                                                         const std::optional<std::string>& body_id) {
  assembly::SharedAssemblyRegenState regen;
  {
    const std::shared_lock lock(open.state_mutex);
    regen = open.state.regen;
  }
  const interface::Kernel& kernel = *state.kernel;
  const interface::Modeler* modeler = kernel.offers_modeler() ? &kernel.modeler() : nullptr;
  // Stands in for the components of an assembly without a regeneration state. It is static, so the
  // reference below can bind to it and the loop simply runs zero times.
  static const std::vector<assembly::ComponentResult> kNone;
  const std::vector<assembly::ComponentResult>& components = regen ? regen->components : kNone;
  MassAccumulator sums;
  std::vector<std::string> approximate;  // measured on their display meshes
  std::vector<std::string> open_bodies;  // of those, the ones enclosing nothing
  for (const assembly::ComponentResult& c : components) {
    if (c.status != assembly::ComponentStatus::Ok || !c.model) continue;  // suppressed or not loaded
    for (const assembly::ModelBody& body : c.model->bodies) {
      std::string name = fmt::format("{}/{}", c.id, body.id);
      // A component id selects every body of the component.
      if (body_id && *body_id != name && *body_id != c.id) continue;
      double volume = 0.0;
      double area = 0.0;
      core::Point3 centroid{};
      // Bodies that exist only as display meshes are measured on them.
      if (modeler != nullptr && body.has_kernel_body()) {
        // An error here ends the query and does not fall back to the mesh: mesh figures are used
        // only where there is no modeller or no kernel body.
        auto mass = kernel_mass(*modeler, body.handle);
        if (!mass) return std::unexpected(std::move(mass.error()));
        volume = mass->volume;
        area = mass->area;
        centroid = mass->centroid;
      } else {
        // Measured in the source's own frame, like the kernel branch. For an open mesh `volume`
        // keeps its initial 0.0, while area and centroid are still taken.
        const api::MeshProperties p = api::mesh_mass_properties(std::span(&body.mesh, 1));
        // An open mesh encloses nothing: its signed volume is not the body's.
        if (api::mesh_is_closed(std::span(&body.mesh, 1))) {
          volume = p.volume;
        } else {
          open_bodies.push_back(name);
        }
        area = p.area;
        centroid = p.centroid;
        approximate.push_back(name);
      }
      std::optional<MassMaterial> material;
      if (auto look = assembly::component_body_material(c, body); look.material) {
        material = MassMaterial{look.material->name, look.material->density};
      }
      // Volume and area go in as measured, since a rotation and a shift change neither; only the
      // centroid has to be carried over. The box comes from the display mesh's positions, even for
      // a body measured exactly. `name` is moved away here, so the lists above must have taken
      // their copies before.
      sums.add(std::move(name), volume, area, assembly::solver::apply_point(c.placement, centroid),
               assembly::placed_positions_bounds(body.mesh.positions, c.placement), material);
    }
  }
  // Only after the loop is it known that nothing was added. The cause may be an id that matched no
  // body or component, or components that were all suppressed, not loaded or without bodies.
  if (sums.empty()) {
    if (body_id) return std::unexpected(not_found(fmt::format("no body '{}' in assembly '{}'", *body_id, model_id)));
    return std::unexpected(bad_request("the assembly has no components"));
  }
  measure::MassPropertiesReport report = sums.finish();
  report.approximate = std::move(approximate);
  report.open = std::move(open_bodies);
  return report;
}

}  // namespace

std::optional<api::MassProperties> imported_body_mass(const ImportedSolids* solids, const interface::Modeler* modeler,
                                                      std::size_t position) {
  if (solids == nullptr || modeler == nullptr) return std::nullopt;
  return solids->exact_mass(*modeler, position);
}

void MassAccumulator::add(std::string name, double volume, double area, const core::Point3& centroid,
                          const api::BoundingBox& box, const std::optional<MassMaterial>& material) {
  volume_ += volume;
  area_ += area;
  // Weighting each centroid by its volume lets finish divide by the total: 1000 mm³ at x = 0 and
  // 3000 mm³ at x = 10 give a moment of 30000, and 30000 / 4000 puts the centre at x = 7.5.
  volume_moment_ += volume * core::to_vector(centroid);
  box_ = api::mesh_extent(box_, box);
  measure::BodyMass entry{.body_id = std::move(name), .volume = volume};
  if (material) {
    // Volume is in mm³ and density in g/cm³, and 1 cm³ is 1000 mm³: 5000 mm³ at 2.7 g/cm³ weigh
    // 13.5 g.
    const double mass = volume * material->density / 1000.0;
    mass_ += mass;
    mass_moment_ += mass * core::to_vector(centroid);
    entry.material = material->name;
    entry.density = material->density;
    entry.mass = mass;
  }
  entries_.push_back(std::move(entry));
}

measure::MassPropertiesReport MassAccumulator::finish() const {
  measure::MassPropertiesReport out;
  out.volume = volume_;
  out.area = area_;
  out.bbox = box_;
  // A total mass is given only when every body has a material. The emptiness test is needed
  // because all_of is true for an empty list.
  const bool complete =
      !entries_.empty() && std::ranges::all_of(entries_, [](const measure::BodyMass& e) { return e.material.has_value(); });
  // Byte order of the names, repeats removed.
  std::vector<std::string> names;
  for (const measure::BodyMass& e : entries_) {
    if (e.material) names.push_back(*e.material);
  }
  std::ranges::sort(names);
  // unique drops only neighbouring repeats, which is why the names are sorted first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  if (names.size() == 1 && complete) {
    out.material = names.front();
    out.density = entries_.front().density;
  } else if (!names.empty()) {
    // Covers two or more names, and also a single name when some body has no material.
    out.material = "mixed";
  }
  // The mean density of bodies with different materials, undoing the factor in `add`: 2000 mm³ at
  // 7.8 and 2000 mm³ at 2.7 weigh 15.6 + 5.4 = 21 g, and 1000 · 21 / 4000 = 5.25 g/cm³. The volume
  // test prevents a division by zero when the bodies enclose nothing.
  if (!out.density && complete && volume_ > 0.0) out.density = 1000.0 * mass_ / volume_;
  if (complete) out.mass = mass_;
  // The centre is weighted by mass only if all masses are known; otherwise volume is the weight,
  // as if the density were uniform. With neither to divide by, the centre is left unset.
  if (complete && mass_ > 0.0) {
    out.center_of_mass = core::to_point(mass_moment_ / mass_);
  } else if (volume_ != 0.0) {
    out.center_of_mass = core::to_point(volume_moment_ / volume_);
  }
  // For a single body the totals already are its figures, so the list per body starts at two.
  if (entries_.size() >= 2) out.bodies = entries_;
  for (const measure::BodyMass& e : entries_) {
    if (!e.material) out.unassigned.push_back(e.body_id);
  }
  return out;
}

std::expected<measure::MassPropertiesReport, CommandError> body_mass_properties(
    const LumovessaState& state, std::string_view model_id, const std::optional<std::string>& body_id) {
  auto entry = state.registry.with_entry(model_id, copy_entry);
  if (!entry) return std::unexpected(unknown_model_error(model_id));
  // `entry` is a local copy that owns its handles, so the references passed on stay valid for the
  // whole measurement.
  if (auto* part = std::get_if<PartEntry>(&*entry)) return part_mass(state, model_id, *part->part, body_id);
  if (auto* imported = std::get_if<ImportedEntry>(&*entry)) return imported_mass(state, model_id, *imported, body_id);
  if (std::holds_alternative<DrawingEntry>(*entry)) {
    return std::unexpected(bad_request(fmt::format("model '{}' is a drawing; use its source part", model_id)));
  }
  return assembly_mass(state, model_id, *std::get<AssemblyEntry>(*entry).assembly, body_id);
}

}  // namespace lv::document
