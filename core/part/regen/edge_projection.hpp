#pragma once
// Sketch entities tied to model edges: before a sketch is solved, every
// entity with a `projected` reference is replaced by the projection of the
// body edge nearest to its stored model point onto the sketch plane, so that
// the sketch follows the model. The projected kind comes from the edge (a
// line, a circle or arc, or a fit spline through samples), not from the
// entity's own kind.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <utility>
#include <vector>

#include "core/part/regen/pick_names.hpp"

#include "core/part/sketch/entity.hpp"
#include "core/part/values/plane.hpp"
#include "kernel/api/body_handle.hpp"
#include "kernel/interface/kernel_interface.hpp"

namespace lv::part {

// One body that exists at this point of the regeneration.
struct ProjectionBody {
  std::string id;
  api::BodyHandle handle;
};

// Free-form edges keep every max(1, n / 40)-th of their n samples.
inline constexpr std::size_t kProjectionSampleDivisor = 40;

// What the projections know of the bodies' edge names, and what they leave:
// a projection that carries the name of its edge takes that edge (the point
// only breaking a tie); one whose name no longer resolves takes the nearest
// edge of its kind and says so; one without a name takes the nearest edge,
// whose name it records.
struct ProjectionNaming {
  // The names of a body's edges as listed; none where the kernel keeps none.
  std::function<std::optional<BodyPickNames>(const api::BodyHandle&, std::span<const adapter::EdgeDescription>)>
      names;
  std::string owner;  // the sketch in warnings ("Sketch 1")
  // Filled: the name of the edge each unnamed projection took, by entity id,
  // and a warning for each named one that did not find its own edge.
  std::vector<std::pair<std::string, PickName>> recorded;
  std::vector<std::string> warnings;
};

// The entity list with every projected entity replaced by its edge's
// projection (same length and order; id, construction flag and reference
// carried over), or the first failure text. Each body's edges are listed at
// most once per call, and only when an entity needs them. Without `naming`
// every projection takes the edge nearest its point.
std::expected<std::vector<SketchEntity>, std::string> project_edges_into_sketch(
    const interface::Modeler& modeler, std::span<const ProjectionBody> bodies, const PlaneFrame& frame,
    const std::vector<SketchEntity>& entities, ProjectionNaming* naming = nullptr);

}  // namespace lv::part
