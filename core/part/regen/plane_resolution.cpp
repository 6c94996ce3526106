/*
 * Turns a plane description into a frame with an origin and a normal. The description is checked
 * first, then one of four sources gives the base frame: another plane feature, a face of a body, a
 * base plane, or an origin and normal given as expressions. The plane's offset is applied last,
 * whichever source was used. References read frames already stored in the state, so a plane
 * feature must have been rebuilt before anything that refers to it.
 */
#include "core/part/regen/plane_resolution.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/part/features/feature_kind.hpp"
#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/values/planar_faces.hpp"

namespace lv::part {
namespace {

// A listed face in the form the planar-region test reads.
struct PlaneFaceRecord {
  // The records are filled by position, so the order of these fields must match the braced list in
  // face_plane.
  std::uint32_t id = 0;
  bool planar = false;
  std::optional<core::Vector3> normal;
  std::optional<core::Point3> point;
  std::vector<std::vector<core::Point3>> loops;
};

std::expected<PlaneFrame, std::string> referenced_plane(const RegenState& state, const std::string& ref) {
  // A stored frame settles the matter and is returned as a copy, so an offset applied later does
  // not alter the referenced plane. Everything after this line only works out which message
  // explains the missing frame.
  if (const auto it = state.plane_frames.find(ref); it != state.plane_frames.end()) return it->second;
  const auto& features = state.document.features;
  const auto it = std::find_if(features.begin(), features.end(), [&](const Feature& f) { return f.id == ref; });
  if (it == features.end()) return std::unexpected(fmt::format("unknown plane id '{}'", ref));
  if (!std::holds_alternative<PlaneFeature>(it->kind)) {
    return std::unexpected(fmt::format("feature '{}' is a {}, not a plane", ref, feature_kind_word(it->kind)));
  }
  const auto index = static_cast<std::uint64_t>(it - features.begin());
  if (index < state.feature_index) {
    return std::unexpected(it->suppressed ? fmt::format("plane '{}' is suppressed", ref)
                                          : fmt::format("plane '{}' is not available", ref));
  }
  return std::unexpected(fmt::format("plane '{}' comes after this feature; move it earlier", ref));
}

std::expected<PlaneFrame, std::string> face_plane(const RegenState& state, const Plane& plane) {
  auto index = resolve_target_body(state, plane.body, "a face plane");
  if (!index) return std::unexpected(std::move(index.error()));
  auto pick = resolve_body_faces(state, *plane.face, *index, "plane face");
  if (!pick) return std::unexpected(std::move(pick.error()));
  std::vector<PlaneFaceRecord> records;
  records.reserve(pick->faces.size());
  // The normal and point stay optional here, and are tested again before the frame is built.
  for (const auto& f : pick->faces) records.push_back({f.face_id, f.planar, f.normal, f.origin, f.loops});
  const auto planar = planar_faces_by_id<PlaneFaceRecord>(pick->ids, records);
  if (planar.empty()) {
    return std::unexpected(fmt::format("plane face: the selected face {} is not planar", id_list_text(pick->ids)));
  }
  // Several faces are accepted when they form one connected flat region, for instance a flat side
  // split by an edge. Any of them then describes the same plane, so the first is enough.
  if (planar.size() > 1 && !is_one_planar_region<PlaneFaceRecord>(planar)) {
    const auto ids = face_ids_of<PlaneFaceRecord>(planar);
    return std::unexpected(fmt::format(
        "plane face: the selector matched {} planar faces {} that are not one connected planar region; a plane "
        "needs exactly one (add near: [[x, y, z]])",
        planar.size(), id_list_text(ids)));
  }
  // The planar list points into the records, which therefore must not grow or go away while it is
  // in use.
  const PlaneFaceRecord& first = *planar.front();
  if (!first.normal || !first.point) {
    return std::unexpected(fmt::format("plane face: the selected face {} is not planar", id_list_text(pick->ids)));
  }
  return face_plane_frame(*first.normal, *first.point);
}

std::expected<PlaneFrame, std::string> explicit_plane(const RegenState& state, const Plane& plane) {
  // Stays empty when no x direction is given, which leaves the choice of the in-plane axes to
  // frame_from_normal.
  std::optional<core::Vector3> x_dir;
  if (plane.x_dir) {
    auto x = eval_expr_vec3(*plane.x_dir, "plane.xDir", state.parameters);
    if (!x) return std::unexpected(std::move(x.error()));
    x_dir = core::Vector3{(*x)[0], (*x)[1], (*x)[2]};
  }
  // Origin and normal are dereferenced without a test, so this function may be called only after
  // the description has been checked.
  auto origin = eval_expr_vec3(*plane.origin, "plane.origin", state.parameters);
  if (!origin) return std::unexpected(std::move(origin.error()));
  auto normal = eval_expr_vec3(*plane.normal, "plane.normal", state.parameters);
  if (!normal) return std::unexpected(std::move(normal.error()));
  return frame_from_normal(core::Point3{(*origin)[0], (*origin)[1], (*origin)[2]},
                           core::Vector3{(*normal)[0], (*normal)[1], (*normal)[2]}, x_dir);
}

}  // namespace

std::expected<PlaneFrame, std::string> regen_plane_feature(const RegenState& state, const Plane& plane) {
  // Has to come first, since the explicit branch below is taken merely because no other source is
  // set.
  if (auto problem = check_plane_spec(plane)) return std::unexpected(std::move(*problem));
  std::expected<PlaneFrame, std::string> frame;
  if (plane.ref) {
    frame = referenced_plane(state, *plane.ref);
  } else if (plane.face) {
    frame = face_plane(state, plane);
  } else if (plane.base) {
    frame = base_plane_frame(*plane.base);
  } else {
    frame = explicit_plane(state, plane);
  }
  if (!frame) return frame;
  // A referenced plane with an offset is measured from the frame that plane ended up with, so
  // offsets add up along a chain of references.
  return offset_plane_frame(*frame, plane, state.parameters);
}

}  // namespace lv::part
