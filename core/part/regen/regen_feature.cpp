/*
 * Turns one feature of a part into changes on the shared regeneration state by choosing, at
 * compile time, the rebuild that fits the feature's kind. Solid kinds, holes and patterns go
 * through step functions that are handed the same solid tool builder and return an outcome
 * themselves. Shell, draft, blend, thread and face edits return a note or an error text instead,
 * which is converted to an outcome here. Direct face edits and imports first pass a check that the
 * modeler offers extensions.
 */
#include "core/part/regen/regen_feature.hpp"

#include <fmt/format.h>

#include "core/part/features/feature_kind.hpp"
#include "core/part/regen/blend_regen.hpp"
#include "core/part/regen/face_edit_regen.hpp"
#include "core/part/regen/import_regen.hpp"
#include "core/part/regen/solid_features.hpp"
#include "core/part/regen/thread_feature_regen.hpp"
#include "core/part/regen/patterns.hpp"
#include "core/part/regen/plane_resolution.hpp"
#include "core/part/regen/shell_draft_regen.hpp"
#include "core/part/regen/sketch_regen.hpp"
#include "core/part/regen/tool_steps.hpp"

namespace lv::part {

// Only neighbouring repeats are dropped: the remarks a, a, b with the count text "3 of 4" give "3
// of 4; a; b", while a, b, a keeps all three.
std::optional<std::string> join_step_notes(std::vector<std::string> notes, std::optional<std::string> count_text) {
  std::vector<std::string> kept;
  if (count_text) kept.push_back(std::move(*count_text));
  // Compared with the remark before it, not with the last text kept (the
  // count text is no remark).
  for (std::size_t i = 0; i < notes.size(); ++i) {
    // The comparison reads the untouched input list, so a run of equal remarks shrinks to its
    // first one.
    if (i > 0 && notes[i] == notes[i - 1]) continue;
    kept.push_back(notes[i]);
  }
  if (kept.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(kept, "; "));
}

namespace {

// Adapts rebuilds that return a plain text: an error becomes a failure, and an empty text means
// done with no note, so that the report gets no empty message.
FeatureOutcome from_note(std::expected<std::string, std::string> result) {
  if (!result) return feature_failed(std::move(result.error()));
  if (result->empty()) return FeatureDone{};
  return FeatureDone{std::move(*result)};
}

// The frame is stored under the feature's id for lookup and also appended to the reports. Nothing
// is written when the plane does not resolve.
FeatureOutcome regen_plane(RegenState& state, const std::string& id, const Plane& plane) {
  auto frame = regen_plane_feature(state, plane);
  if (!frame) return feature_failed(std::move(frame.error()));
  state.plane_frames[id] = *frame;
  state.plane_reports.push_back(PlaneReport{id, frame_report(*frame)});
  return FeatureDone{};
}

// The plan can be missing in two ways: an error from working out the transforms, or an empty
// optional for a feature that is no pattern. Both must be ruled out before the double dereference
// below.
FeatureOutcome regen_pattern(RegenState& state, const Feature& feature) {
  auto plan = pattern_transforms(state, feature);
  if (!plan) return feature_failed(std::move(plan.error()));
  if (!*plan) return feature_failed("not a pattern feature");
  return regen_pattern_instances(state, feature, **plan, solid_tool_builder());
}

// The edit arrives as a callable so that it does not run at all, and leaves the state untouched,
// when the modeler has no extensions.
template <class Edit>
FeatureOutcome face_edit(RegenState& state, Edit&& edit) {
  if (!state.modeler.offers_extensions()) return feature_failed(std::string(kNoFaceEditing));
  return from_note(edit());
}

}  // namespace

// One builder, made on first use and then handed out by reference to the tool body, hole and
// pattern steps.
const SolidToolBuilder& solid_tool_builder() {
  static const SolidToolBuilder builder = regen_solid_feature;
  return builder;
}

FeatureOutcome regen_feature(RegenState& state, const Feature& feature) {
  return std::visit(
      [&](const auto& kind) -> FeatureOutcome {
        using K = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<K, Sketch>) {
          return regen_sketch_feature(state, feature.id, kind);
        } else if constexpr (std::is_same_v<K, Extrude> || std::is_same_v<K, Revolve> ||
                             std::is_same_v<K, BoxFeature> || std::is_same_v<K, Cylinder> ||
                             std::is_same_v<K, Sphere> || std::is_same_v<K, Loft> || std::is_same_v<K, Sweep> ||
                             std::is_same_v<K, Boundary>) {
          return regen_tool_body_step(state, feature, solid_tool_builder());
        } else if constexpr (std::is_same_v<K, Hole>) {
          return regen_hole_step(state, feature, solid_tool_builder());
        } else if constexpr (std::is_same_v<K, LinearPattern> || std::is_same_v<K, CircularPattern> ||
                             std::is_same_v<K, Mirror>) {
          return regen_pattern(state, feature);
        } else if constexpr (std::is_same_v<K, Shell>) {
          return from_note(regen_shell_feature(state, kind));
        } else if constexpr (std::is_same_v<K, Draft>) {
          return from_note(regen_draft_feature(state, kind));
        } else if constexpr (std::is_same_v<K, PlaneFeature>) {
          return regen_plane(state, feature.id, kind);
        } else if constexpr (std::is_same_v<K, DeleteFace>) {
          return face_edit(state, [&] { return regen_delete_face_feature(state, kind); });
        } else if constexpr (std::is_same_v<K, OffsetFace>) {
          return face_edit(state, [&] { return regen_offset_face_feature(state, kind); });
        } else if constexpr (std::is_same_v<K, MoveFace>) {
          return face_edit(state, [&] { return regen_move_face_feature(state, kind); });
        } else if constexpr (std::is_same_v<K, ResizeHole>) {
          return face_edit(state, [&] { return regen_resize_hole_feature(state, kind); });
        } else if constexpr (std::is_same_v<K, ImportFeature>) {
          return face_edit(state, [&] { return regen_import_feature(state, feature.id, kind); });
        } else if constexpr (std::is_same_v<K, Fillet>) {
          const bool curvature = kind.profile == FilletProfile::Curvature;
          // Fillet and chamfer share one blend rebuild. The first flag is true for a chamfer,
          // whose distance takes the place of the radius; the second asks for the curvature
          // profile, which only a fillet can have.
          return from_note(regen_blend_feature(state, kind.edges, kind.radius, kind.target, false, curvature));
        } else if constexpr (std::is_same_v<K, Chamfer>) {
          return from_note(regen_blend_feature(state, kind.edges, kind.distance, kind.target, true, false));
        } else {
          // A kind added to the variant without a branch above stops the build here instead of
          // being treated as a thread.
          static_assert(std::is_same_v<K, Thread>);
          return from_note(regen_thread_feature(state, feature.id, kind));
        }
      },
      feature.kind);
}

}  // namespace lv::part
