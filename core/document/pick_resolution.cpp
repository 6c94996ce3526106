/*
 * Turns a pick on an open model into geometry that can be measured, and passes a resolver for such
 * picks to measure_between. resolve_pick copies shared pointers out of the registry and then
 * follows the route for the kind of document: part, imported model or assembly, while a drawing is
 * refused. Kernel measurements are preferred, and imported and assembly bodies fall back to their
 * display mesh. Assembly geometry is measured in the frame of its component and then moved by
 * place_target. The measuring runs after the registry lookup has returned, so it does not hold up
 * other lookups.
 */
#include "core/document/pick_resolution.hpp"

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "core/assembly/regen/regen_state.hpp"
#include "core/assembly/solver/rigid_transform.hpp"
#include "core/document/imported_mass.hpp"
#include "core/document/mass_properties.hpp"
#include "core/document/open_assembly.hpp"
#include "core/document/open_part.hpp"
#include "core/drawing/source/source_bodies.hpp"
#include "core/part/regen/finish_body.hpp"
#include "core/part/regen/regen_state.hpp"
#include "kernel/api/crash_guard.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::document {
namespace {

using measure::EntityKind;
using measure::MeasureTarget;

// What the lookup copies out of the registry; the body is found and
// measured after the lock is released.
struct PartBody {
  // The shared pointer keeps the part alive after the registry lookup has returned, even if the
  // part is closed meanwhile.
  std::shared_ptr<OpenPart> part;
};
struct ImportedBody {
  // Stays false when no body of the model has the wanted id; imported_pick turns that into the
  // error, outside the registry lookup.
  bool found = false;
  part::SharedBytes mesh;
  std::shared_ptr<const ImportedSolids> solids;
  // Index of the body in the model's summary, also used to find its mesh and its solid, so the
  // three lists must keep the same order.
  std::size_t position = 0;
};
// Carries no data: knowing that the model is a drawing is enough to refuse the pick.
struct Drawing {};
struct Assembly {
  std::shared_ptr<OpenAssembly> assembly;
};
using Found = std::variant<PartBody, ImportedBody, Drawing, Assembly>;

// A pick on a body with an exact kernel solid: its face or edge from the
// kernel's measurements of the body (computed once per body and shared), or
// the whole body with the mass properties `mass` gives, when it gives them.
template <class Mass>
std::expected<MeasureTarget, CommandError> kernel_pick(LumovessaState& state, const api::BodyHandle& handle,
                                                       const measure::EntityRef& pick, const std::string& body_id,
                                                       Mass&& mass) {
  auto measured = drawing::source::measure_body_with_kernel(state.measurement_cache, *state.kernel, handle);
  if (!measured) return std::unexpected(std::move(measured.error()));
  switch (pick.kind) {
    case EntityKind::Face: {
      // A face or edge pick without a usable id fails here; the id is then looked up in the
      // measurements of this one body.
      auto id = measure::require_pick_id(pick.id);
      if (!id) return std::unexpected(std::move(id.error()));
      auto target = measure::face_target(**measured, *id);
      if (!target) return std::unexpected(measure::no_face_error(*id, body_id));
      return std::move(*target);
    }
    case EntityKind::Edge: {
      auto id = measure::require_pick_id(pick.id);
      if (!id) return std::unexpected(std::move(id.error()));
      auto target = measure::edge_target(**measured, *id);
      if (!target) return std::unexpected(measure::no_edge_error(*id, body_id));
      return std::move(*target);
    }
    // Leaves the whole body: resolve_pick answers point picks before it chooses a route.
    default:
      break;
  }
  // `mass` is called only on this path, so face and edge picks do not pay for the mass properties.
  return measure::body_target(**measured, mass());
}

std::expected<MeasureTarget, CommandError> part_pick(LumovessaState& state, std::string_view model_id,
                                                     const OpenPart& part, const measure::EntityRef& pick,
                                                     const std::string& body_id) {
  // The copied pointer keeps the outcome alive, and with it the body found below, while the kernel
  // measures without the state lock. A regeneration that commits meanwhile does not affect this
  // pick.
  part::SharedRegenOutcome outcome;
  {
    const std::shared_lock lock(part.state_mutex);
    outcome = part.state.outcome;
  }
  const part::FinishedBody* body = nullptr;
  if (outcome) {
    for (const part::FinishedBody& b : outcome->bodies) {
      if (b.id == body_id) {
        body = &b;
        break;
      }
    }
  }
  // A part that has no outcome yet ends here too, with the same error as an unknown body id.
  if (body == nullptr) return std::unexpected(measure::no_body_error(body_id, model_id));
  // A whole body: its mass properties when they can be had.
  return kernel_pick(state, body->handle, pick, body_id, [&]() -> std::optional<api::MassProperties> {
    auto report = body_mass_properties(state, model_id, body_id);
    // The failure is dropped on purpose: the body can still be measured, just without its mass
    // properties.
    if (!report) return std::nullopt;
    return api::MassProperties{.bbox_min = report->bbox.min,
                               .bbox_max = report->bbox.max,
                               .volume = report->volume,
                               .area = report->area,
                               .centroid = report->center_of_mass};
  });
}

// A body of an imported model: exact on the solid the import holds, else
// (a mesh-only body) on its display mesh.
std::expected<MeasureTarget, CommandError> imported_pick(LumovessaState& state, std::string_view model_id,
                                                         const ImportedBody& found, const measure::EntityRef& pick,
                                                         const std::string& body_id) {
  if (!found.found) return std::unexpected(measure::no_body_error(body_id, model_id));
  // Both a missing set of solids and a missing solid at this position lead to the mesh route
  // below.
  if (const api::BodyHandle* solid = found.solids ? found.solids->solid(found.position) : nullptr) {
    // Null when the kernel offers no modeler; imported_body_mass receives it as a pointer for that
    // reason.
    const interface::Modeler* modeler = state.kernel->offers_modeler() ? &state.kernel->modeler() : nullptr;
    return kernel_pick(state, *solid, pick, body_id,
                       [&] { return imported_body_mass(found.solids.get(), modeler, found.position); });
  }
  // A missing mesh is passed as an empty span, so no null pointer is followed and the decoder
  // decides the result.
  auto mesh = api::decode_kdm_mesh(found.mesh ? std::span<const std::uint8_t>(*found.mesh)
                                              : std::span<const std::uint8_t>());
  if (!mesh) {
    return std::unexpected(command_error(ErrorKind::Internal, fmt::format("mesh: {}", api::to_string(mesh.error()))));
  }
  return measure::mesh_pick_target(*mesh, pick.kind, pick.id, body_id);
}

using assembly::solver::RigidTransform;

// Points take the whole transform, directions just its rotation. With a shift of 10 along x, the
// point (1, 2, 3) becomes (11, 2, 3) while the axis (0, 0, 1) stays as it is.
core::Point3 place(const RigidTransform& m, const core::Point3& p) { return assembly::solver::apply_point(m, p); }
core::Vector3 turn(const RigidTransform& m, const core::Vector3& d) {
  return assembly::solver::apply_direction(m, d);
}

// A value the entity does not have stays absent and is not turned into a point at the origin.
void place_opt(const RigidTransform& m, std::optional<core::Point3>& p) {
  if (p) *p = place(m, *p);
}
void turn_opt(const RigidTransform& m, std::optional<core::Vector3>& d) {
  if (d) *d = turn(m, *d);
}

// A pick on a body of a component: the component's loaded source body,
// exact when the kernel measures it (computed once per loaded body and
// shared), else on its display mesh; then carried into the assembly.
std::expected<MeasureTarget, CommandError> assembly_pick(LumovessaState& state, std::string_view model_id,
                                                         const OpenAssembly& open, const measure::EntityRef& pick,
                                                         const std::string& body_id) {
  // The split is at the first slash, so "c1/b2/x" means body "b2/x" of component "c1". A component
  // id that holds a slash could not be addressed.
  const std::size_t slash = body_id.find('/');
  if (slash == std::string::npos) {
    return std::unexpected(
        bad_request(fmt::format("assembly bodies are named \"<componentId>/<bodyId>\" (got \"{}\")", body_id)));
  }
  const std::string_view component_id = std::string_view(body_id).substr(0, slash);
  const std::string_view source_body_id = std::string_view(body_id).substr(slash + 1);
  // Keeps the regeneration result alive after the lock is released; the component and body found
  // below point into it.
  assembly::SharedAssemblyRegenState regen;
  {
    const std::shared_lock lock(open.state_mutex);
    regen = open.state.regen;
  }
  // The same answer serves several causes: no regeneration yet, an unknown component, one that is
  // not Ok or has no model, and an unknown body in it.
  const auto missing = [&] {
    return std::unexpected(not_found(fmt::format("no body '{}' in assembly '{}'", body_id, model_id)));
  };
  const assembly::ComponentResult* component =
      regen ? assembly::find_component_result(regen->components, component_id) : nullptr;
  if (component == nullptr || component->status != assembly::ComponentStatus::Ok || !component->model) {
    return missing();
  }
  const auto& bodies = component->model->bodies;
  const auto body = std::ranges::find_if(bodies, [&](const assembly::ModelBody& b) { return b.id == source_body_id; });
  if (body == bodies.end()) return missing();

  const interface::Kernel& kernel = *state.kernel;
  // Stays empty when the kernel gives no measurements, and that is what selects the mesh route
  // further down.
  std::optional<MeasureTarget> target;
  if (body->has_kernel_body()) {
    // A pointer to the cached result, declared outside the try block so that it can be read after
    // it without copying the measurements.
    const std::optional<adapter::BodyMeasurements>* measured = nullptr;
    try {
      measured = &body->cells->measurements(kernel, body->handle);
    } catch (...) {
      // A crash is reported and not hidden behind the mesh, unlike an empty result, which does
      // fall back to it.
      return std::unexpected(command_error(
          ErrorKind::Panic, fmt::format("kernel crashed while measuring: {}", api::crash_text(std::current_exception()))));
    }
    if (*measured) {
      if (pick.kind == EntityKind::Body) {
        std::optional<api::MassProperties> mass;
        try {
          mass = measure::optional_mass_properties(kernel.offers_modeler() ? &kernel.modeler() : nullptr,
                                                   &body->handle);
        } catch (...) {
          mass.reset();  // a crash leaves the properties out like a refusal
        }
        target = measure::body_target(**measured, mass);
      } else {
        auto id = measure::require_pick_id(pick.id);
        if (!id) return std::unexpected(std::move(id.error()));
        // The pick is a face or an edge at this point: bodies took the branch above, and
        // resolve_pick has already answered points.
        target = pick.kind == EntityKind::Face ? measure::face_target(**measured, *id)
                                               : measure::edge_target(**measured, *id);
        // An id that the kernel measurements do not know is an error and is not tried on the mesh.
        // The mesh is used only when there are no measurements.
        if (!target) return std::unexpected(measure::no_entity_error(pick.kind, *id, body_id));
      }
    }
  }
  if (!target) {
    auto on_mesh = measure::mesh_pick_target(body->mesh, pick.kind, pick.id, body_id);
    if (!on_mesh) return std::unexpected(std::move(on_mesh.error()));
    target = std::move(*on_mesh);
  }
  // Both routes give coordinates in the frame of the component, so the placement is applied once,
  // here. Placing either result earlier would move it twice.
  place_target(*target, component->placement);
  return std::move(*target);
}

}  // namespace

// Moves the target in place, so a second call with the same transform moves it again. Points,
// directions and the box are rewritten; a rigid motion keeps lengths, areas and volumes, so such
// values need no change.
void place_target(MeasureTarget& target, const RigidTransform& m) {
  measure::MeasuredEntity& e = target.entity;
  place_opt(m, e.center);
  place_opt(m, e.start);
  place_opt(m, e.end);
  place_opt(m, e.centroid);
  place_opt(m, e.point);
  turn_opt(m, e.axis);
  turn_opt(m, e.normal);
  turn_opt(m, e.direction);
  if (e.bbox) {
    // All eight corners are placed, since the old min and max need not be the extremes after a
    // turn. A box from (0, 0) to (2, 1) turned 90 degrees about z spans x from -1 to 0 and y from
    // 0 to 2, while its old min and max land at (0, 0) and (-1, 2). The result encloses the body
    // but can be larger than a tight box.
    api::BoundingBox box = api::BoundingBox::empty();
    for (int corner = 0; corner < 8; ++corner) {
      // The bits of the counter choose the side on each axis: corner 5 has bits 1 and 4 set and
      // takes max x, min y and max z.
      const core::Point3 c{(corner & 1) ? e.bbox->max.x : e.bbox->min.x, (corner & 2) ? e.bbox->max.y : e.bbox->min.y,
                           (corner & 4) ? e.bbox->max.z : e.bbox->min.z};
      const core::Point3 q = place(m, c);
      // A corner that is not finite is left out so that it cannot spoil the min and max; if none
      // is finite, the box stays empty.
      if (!core::all_finite(q)) continue;
      box.min = {std::min(box.min.x, q.x), std::min(box.min.y, q.y), std::min(box.min.z, q.z)};
      box.max = {std::max(box.max.x, q.x), std::max(box.max.y, q.y), std::max(box.max.z, q.z)};
    }
    e.bbox = box;
  }
  for (measure::MeasurePrimitive& p : target.primitives) {
    // Stops at the number of points this kind uses and at the size of the array, so unused slots
    // keep their values.
    for (std::size_t i = 0; i < measure::point_count(p.kind) && i < p.points.size(); ++i) p.points[i] = place(m, p.points[i]);
  }
  for (measure::MeasureShape& shape : target.shapes) {
    // A shape type without a branch below passes through unmoved and without a compile error, so a
    // new type that holds coordinates needs its own branch.
    std::visit(
        [&](auto& s) {
          using T = std::decay_t<decltype(s)>;
          if constexpr (std::is_same_v<T, measure::PlaneShape>) {
            s.origin = place(m, s.origin);
            s.normal = turn(m, s.normal);
          } else if constexpr (std::is_same_v<T, measure::CylinderShape>) {
            s.point = place(m, s.point);
            s.axis = turn(m, s.axis);
          } else if constexpr (std::is_same_v<T, measure::SphereShape>) {
            s.center = place(m, s.center);
          } else if constexpr (std::is_same_v<T, measure::SegmentShape>) {
            s.start = place(m, s.start);
            s.end = place(m, s.end);
          } else if constexpr (std::is_same_v<T, measure::CircleShape>) {
            s.center = place(m, s.center);
            s.axis = turn(m, s.axis);
          } else if constexpr (std::is_same_v<T, measure::PointShape>) {
            s.point = place(m, s.point);
          }
        },
        shape);
  }
}

std::expected<MeasureTarget, CommandError> resolve_pick(LumovessaState& state, std::string_view default_model_id,
                                                        const measure::EntityRef& pick) {
  // A free point needs no model or body: its coordinates are used as given, and the result gets no
  // model or body id.
  if (pick.kind == EntityKind::Point) {
    if (!pick.point) return std::unexpected(bad_request("a point needs 'point': [x, y, z]"));
    if (!core::all_finite(*pick.point)) return std::unexpected(bad_request("point coordinates must be finite numbers"));
    return measure::point_target(*pick.point);
  }
  // The pick's own model id wins over the default, so the two picks of one measurement can lie in
  // different models.
  const std::string model_id = pick.model_id ? *pick.model_id : std::string(default_model_id);
  if (!pick.body_id) {
    return std::unexpected(bad_request(fmt::format("a {} needs 'bodyId'", measure::entity_kind_word(pick.kind))));
  }
  const std::string& body_id = *pick.body_id;
  // The visitor copies pointers and flags and does no kernel work, which keeps the registry access
  // short.
  auto found = state.registry.with_entry(model_id, [&](const OpenDocument& entry) -> Found {
    return std::visit(
        [&](const auto& held) -> Found {
          using T = std::decay_t<decltype(held)>;
          if constexpr (std::is_same_v<T, ImportedModel>) {
            ImportedBody out;
            for (std::size_t i = 0; i < held.summary.bodies.size(); ++i) {
              if (held.summary.bodies[i].body_id != body_id) continue;
              out.found = true;
              // If there are fewer meshes than bodies, the mesh stays empty and the pick depends
              // on the solid.
              if (i < held.meshes.size()) out.mesh = held.meshes[i];
              out.solids = held.solids;
              out.position = i;
              break;
            }
            return out;
          } else if constexpr (std::is_same_v<T, std::shared_ptr<OpenPart>>) {
            return PartBody{held};
          } else if constexpr (std::is_same_v<T, std::shared_ptr<OpenDrawing>>) {
            return Drawing{};
          } else {
            // Takes whatever the branches above left over; a new document type that cannot
            // initialise an Assembly fails to compile here instead of being mistaken for one.
            return Assembly{held};
          }
        },
        entry);
  });
  if (!found) return std::unexpected(unknown_model_error(model_id));
  // Starts out holding an empty value, so each branch below has to assign it or return.
  std::expected<MeasureTarget, CommandError> target;
  if (auto* part = std::get_if<PartBody>(&*found)) {
    target = part_pick(state, model_id, *part->part, pick, body_id);
  } else if (auto* imported = std::get_if<ImportedBody>(&*found)) {
    target = imported_pick(state, model_id, *imported, pick, body_id);
  } else if (std::holds_alternative<Drawing>(*found)) {
    return std::unexpected(
        bad_request(fmt::format("model '{}' is a drawing; measure its source part instead", model_id)));
  } else {
    target = assembly_pick(state, model_id, *std::get<Assembly>(*found).assembly, pick, body_id);
  }
  if (!target) return target;
  // The ids are set here for all routes. For an assembly the body id is the full "component/body"
  // name, so the result can be used as a pick again.
  target->entity.model_id = model_id;
  target->entity.body_id = body_id;
  return target;
}

std::expected<measure::MeasureResult, CommandError> measure_picks(LumovessaState& state,
                                                                  std::string_view model_id,
                                                                  const measure::EntityRef& a,
                                                                  const std::optional<measure::EntityRef>& b) {
  // The resolver captures the state and the model id by reference and is used within this call.
  // Both picks go through it, with the same default model; an absent second pick is left to
  // measure_between.
  const measure::PickResolver resolve = [&](const measure::EntityRef& pick) {
    return resolve_pick(state, model_id, pick);
  };
  return measure::measure_between(resolve, a, b);
}

}  // namespace lv::document
