/*
 * Answers three questions for feature builders from state they pass in, changing none of it. The
 * sketch lookup returns stored profiles, and walks the document's features only to word a failure.
 * The through-all reach resolves the target body, asks the modeler for its box and projects that
 * box on the cutting direction. The thread-end test needs no kernel call: it goes from the
 * thread's loops to edges at the asked axial position, then to the faces across them.
 */
#include "core/part/regen/feature_lookups.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/part/features/feature_kind.hpp"
#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/regen_values.hpp"

namespace lv::part {
namespace {

// Floor for the query's tolerance, whose default of 0 would let rounding alone push edge points
// off the section.
constexpr double kMinThreadTolerance = 1e-6;
// A flat face opens the end when its normal leans this far outward.
constexpr double kOutwardDot = 0.5;
// Share of the box's diagonal a through-all tool reaches beyond the box's
// farthest corner, besides 1 mm.
constexpr double kThroughAllMargin = 0.05;

}  // namespace

std::expected<SharedSketchProfiles, std::string> find_sketch_result(const RegenState& state,
                                                                    std::string_view sketch_id) {
  const std::string id(sketch_id);
  // A null entry counts as no result and falls through to the search for a reason below.
  if (const auto it = state.sketch_profiles.find(id); it != state.sketch_profiles.end() && it->second) {
    if (it->second->regions.empty()) return std::unexpected(fmt::format("sketch '{}' has no closed profile", id));
    return it->second;
  }
  const auto& features = state.document.features;
  const auto it = std::find_if(features.begin(), features.end(), [&](const Feature& f) { return f.id == id; });
  if (it == features.end()) return std::unexpected(fmt::format("unknown sketch id '{}'", id));
  if (!std::holds_alternative<Sketch>(it->kind)) {
    return std::unexpected(fmt::format("feature '{}' is a {}, not a sketch", id, feature_kind_word(it->kind)));
  }
  // Document position is tested before suppression, so a later sketch that is also suppressed is
  // reported as coming later.
  if (static_cast<std::uint64_t>(it - features.begin()) > state.feature_index) {
    return std::unexpected(fmt::format("sketch '{}' comes after this feature; move it earlier", id));
  }
  if (it->suppressed) return std::unexpected(fmt::format("sketch '{}' is suppressed", id));
  return std::unexpected(fmt::format("sketch '{}' is not available", id));
}

std::expected<double, std::string> through_all_reach(const RegenState& state, const std::optional<std::string>& target,
                                                     std::string_view label, core::Point3 point,
                                                     core::Vector3 direction) {
  auto index = resolve_target_body(state, target, label);
  if (!index) return std::unexpected(std::move(index.error()));
  auto box = state.modeler.bounding_box(state.bodies.at(*index).handle);
  if (!box) return std::unexpected(kernel_error_text(box.error()));
  const core::Point3 centre{(box->min.x + box->max.x) / 2, (box->min.y + box->max.y) / 2,
                            (box->min.z + box->max.z) / 2};
  if (box->is_empty()) return core::magnitude(centre - point) + 1.0;
  // The farthest corner along the direction: the centre's distance plus the
  // half extents weighted by the direction's components.
  const core::Vector3 half = (box->max - box->min) * 0.5;
  // The absolute values make the reach the same for a direction and its opposite. For a box from 0
  // to 10 on each axis, point (5, 5, 10) and direction (0, 0, -1), this is 5 + 5 = 10; the
  // diagonal of 17.32 then adds 0.87, and with the final 1 the reach is about 11.87.
  const double farthest = std::fabs(core::dot(centre - point, direction)) + half.x * std::fabs(direction.x) +
                          half.y * std::fabs(direction.y) + half.z * std::fabs(direction.z);
  return farthest + kThroughAllMargin * core::magnitude(box->max - box->min) + 1.0;
}

bool thread_end_is_open(const ThreadEndQuery& q, core::Vector3 outward, double x) {
  const double tol = std::max(q.tolerance, kMinThreadTolerance);
  const auto is_thread_face = [&](std::uint32_t id) {
    return std::find(q.thread_faces.begin(), q.thread_faces.end(), id) != q.thread_faces.end();
  };
  for (const auto& loop : q.thread_loops) {
    for (std::uint32_t edge_id : loop) {
      const auto edge = std::find_if(q.edges.begin(), q.edges.end(),
                                     [&](const adapter::EdgeDescription& e) { return e.edge_id == edge_id; });
      if (edge == q.edges.end()) continue;
      // Every point must lie at x, so an edge that merely touches the section, such as one running
      // along the axis, is passed over.
      const bool on_section = std::all_of(edge->points.begin(), edge->points.end(), [&](const core::Point3& p) {
        return std::fabs(core::dot(p - q.axis_origin, q.axis_direction) - x) <= tol;
      });
      if (!on_section) continue;
      const auto adjacent = q.edge_faces.find(edge_id);
      if (adjacent == q.edge_faces.end()) continue;
      for (std::uint32_t face_id : adjacent->second) {
        // The thread's own faces border these edges too; only a neighbour outside the thread may
        // decide.
        if (is_thread_face(face_id)) continue;
        const auto face = std::find_if(q.faces.begin(), q.faces.end(),
                                       [&](const ThreadEndFace& f) { return f.id == face_id; });
        if (face == q.faces.end()) continue;
        // The first neighbour found in the query settles the answer, open or not. With unit
        // vectors, 0.5 means a normal within 60 degrees of outward.
        if (face->planar && face->normal) return core::dot(*face->normal, outward) > kOutwardDot;
        const core::Vector3 d = face->point - q.axis_origin;
        // Taking out the axial part of d leaves the radial distance: d = (3, 4, 10) about the z
        // axis gives 5. With a radius of 4 that is open for an internal thread and closed for an
        // external one.
        const double from_axis = core::magnitude(d - q.axis_direction * core::dot(d, q.axis_direction));
        return q.internal ? from_axis > q.radius : from_axis < q.radius;
      }
    }
  }
  // An end where no neighbour could be judged counts as closed.
  return false;
}

}  // namespace lv::part
