#pragma once
// Sketch entities tied to model edges: before a sketch is solved, every
// entity with a `projected` reference is replaced by the projection of the
// body edge nearest to its stored model point onto the sketch plane, so that
// the sketch follows the model. The projected kind comes from the edge (a
// line, a circle or arc, or a fit spline through samples), not from the
// entity's own kind.

#include <expected>
#include <string>
#include <span>
#include <vector>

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

// The entity list with every projected entity replaced by its edge's
// projection (same length and order; id, construction flag and reference
// carried over), or the first failure text. Each body's edges are listed at
// most once per call, and only when an entity needs them.
std::expected<std::vector<SketchEntity>, std::string> project_edges_into_sketch(
    const interface::Modeler& modeler, std::span<const ProjectionBody> bodies, const PlaneFrame& frame,
    const std::vector<SketchEntity>& entities);

}  // namespace lv::part
