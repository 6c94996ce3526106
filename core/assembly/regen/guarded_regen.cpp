/*
 * Runs regen_assembly inside a try block and folds what comes back, a state, an error text or an
 * exception, into one expected value. The loading context is first given load_sub_assembly as its
 * nested loader, and that function calls run_assembly_regeneration again for the nested document,
 * so one guard wraps each level. A nested result is flattened: its bodies are moved by their
 * component's placement, renamed with the component's id and returned together with the error
 * messages gathered on the way.
 */
#include "core/assembly/regen/guarded_regen.hpp"

#include <exception>
#include <utility>

#include <fmt/format.h>

#include "core/assembly/regen/assembly_report.hpp"
#include "core/assembly/validation.hpp"
#include "core/operations/operation_context.hpp"
#include "kernel/api/kdm.hpp"

namespace lv::assembly {
namespace {

// A mesh moved by a placement, computed in double precision.
api::MeshBuffers placed_mesh(const api::MeshBuffers& mesh, const solver::RigidTransform& t) {
  // Starting from a copy carries over whatever is not positions, edge points or normals unchanged.
  api::MeshBuffers out = mesh;
  const auto map_points = [&](std::vector<float>& values, bool direction) {
    // An incomplete triple at the end is left alone: with 7 floats the loop handles offsets 0 and
    // 3 and stops at 6. An empty buffer is skipped.
    for (std::size_t i = 0; i + 2 < values.size(); i += 3) {
      const core::Point3 p{values[i], values[i + 1], values[i + 2]};
      core::Point3 q;
      // Normals take the direction path because they must turn with the body but not shift with
      // it.
      if (direction) {
        const core::Vector3 v = solver::apply_direction(t, {p.x, p.y, p.z});
        q = {v.x, v.y, v.z};
      } else {
        q = solver::apply_point(t, p);
      }
      values[i] = static_cast<float>(q.x);
      values[i + 1] = static_cast<float>(q.y);
      values[i + 2] = static_cast<float>(q.z);
    }
  };
  map_points(out.positions, false);
  map_points(out.edge_points, false);
  map_points(out.normals, true);
  return out;
}

}  // namespace

std::expected<AssemblyRegenState, RegenError> run_assembly_regeneration(
    const interface::Kernel& kernel, const ComponentLoadingContext& loading, const AssemblyDocument& document,
    const std::optional<std::filesystem::path>& base, const std::optional<DragSpec>& drag) {
  const ComponentLoadingContext bound = with_sub_assemblies(loading);
  // This initial error is only a placeholder: both non-throwing paths overwrite it, and after an
  // exception it is not returned.
  std::expected<AssemblyRegenState, RegenError> out = std::unexpected(RegenError{});
  std::exception_ptr caught;
  try {
    auto state = regen_assembly(kernel, document, bound, base, drag);
    if (state) {
      out = std::move(*state);
    } else {
      // Cancellation is recognised by comparing the error text, so the text must match exactly or
      // the failure counts as Refused. The kind is worked out before the text is moved away.
      const RegenFailure kind =
          state.error() == kRegenCancelledText ? RegenFailure::Cancelled : RegenFailure::Refused;
      out = std::unexpected(RegenError{kind, std::move(state.error())});
    }
  } catch (...) {
    // The exception is stored rather than handled here so that start_checks below also runs after
    // a failed regeneration.
    caught = std::current_exception();
  }
  if (loading.start_checks) loading.start_checks();
  if (caught) {
    // A cancellation that unwound gets the fixed message, while one returned as an error keeps its
    // own text. Callers should therefore test the kind, not the message.
    const operations::CaughtUnwinding how = operations::classify_unwinding(caught);
    if (how.cancelled) return std::unexpected(RegenError{RegenFailure::Cancelled, std::string(kRegenCancelledMessage)});
    return std::unexpected(
        RegenError{RegenFailure::Crashed, fmt::format("assembly regeneration crashed: {}", how.crash_text)});
  }
  return out;
}

ComponentLoadingContext with_sub_assemblies(ComponentLoadingContext loading) {
  // A loader already present is kept, so binding the same context again at a deeper level changes
  // nothing.
  if (!loading.sub_assemblies) loading.sub_assemblies = load_sub_assembly;
  return loading;
}

std::expected<LoadedSubAssembly, std::string> load_sub_assembly(const ComponentLoadingContext& loading,
                                                                const std::filesystem::path& file,
                                                                AssemblyDocument document) {
  const std::string path_text = file.string();
  if (auto valid = validate_assembly_document(document); !valid) {
    return std::unexpected(fmt::format("{}: {}", path_text, valid.error()));
  }
  if (loading.kernel == nullptr) return std::unexpected(fmt::format("{}: the component loader has no kernel", path_text));
  const interface::Kernel& kernel = *loading.kernel;
  auto state = run_assembly_regeneration(kernel, loading, document, file.parent_path());
  if (!state) return std::unexpected(fmt::format("{}: {}", path_text, state.error().message));

  LoadedSubAssembly out;
  out.name = document.name;
  // A failed component does not fail the load. It becomes a message such as "Gearbox: component
  // c2: error" when it has no text of its own.
  for (const ComponentResult& c : state->components) {
    if (c.status == ComponentStatus::Error) {
      out.messages.push_back(fmt::format("{}: component {}: {}", document.name, c.id, c.message.value_or("error")));
    }
  }
  // Only Error is passed up; conflicting and redundant mates add no message here.
  for (const MateResult& m : state->mates) {
    if (m.status == MateStatus::Error) {
      out.messages.push_back(fmt::format("{}: mate {}: {}", document.name, m.id, m.message.value_or("error")));
    }
  }
  // Without a modeler the bodies are still placed as meshes, but their handles stay unset.
  const interface::Modeler* modeler = kernel.offers_modeler() ? &kernel.modeler() : nullptr;
  for (const ComponentResult& c : state->components) {
    if (c.status == ComponentStatus::Error || !c.model) continue;
    for (const ModelBody& body : c.model->bodies) {
      ModelBody placed;
      placed.volume = body.volume;
      // The component id keeps bodies of repeated parts apart: body "b1" of components "c1" and
      // "c2" becomes "c1.b1" and "c2.b1".
      placed.id = fmt::format("{}.{}", c.id, body.id);
      placed.name = body.name;
      placed.exact = body.exact;
      placed.style = body.style;
      if (body.handle && modeler != nullptr) {
        // Unlike a failed component, a failed body transform ends the whole load.
        auto moved = modeler->transform_body(body.handle, placement_matrix4(c.placement));
        if (!moved) return std::unexpected(std::move(moved.error().message));
        placed.handle = std::move(*moved);
      }
      // The mesh is moved by the same placement as the handle so that both describe one position.
      // The encoded bytes and the bounds follow because they are derived from the moved mesh.
      placed.mesh = placed_mesh(body.mesh, c.placement);
      placed.mesh_bytes = std::make_shared<const std::vector<std::uint8_t>>(api::encode_kdm_mesh(placed.mesh));
      placed.bbox = placed_positions_bounds(placed.mesh.positions, {});
      out.bodies.push_back(std::move(placed));
    }
    out.components.push_back({c.id, c.name, c.model, c.placement.m});
  }
  // A success therefore holds at least one body, even when some components failed.
  if (out.bodies.empty()) return std::unexpected(fmt::format("sub-assembly '{}' has no bodies", document.name));
  return out;
}

AssemblyDocument clone_assembly_document(const AssemblyDocument& document) {
  // Every member is a value (embedded parts and materials live in
  // deep-copying boxes), so a copy shares nothing changeable.
  return document;
}

}  // namespace lv::assembly
