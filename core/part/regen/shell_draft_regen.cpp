/*
 * Evaluates a feature's expressions, resolves its target body and picked faces, and has the kernel
 * build a replacement body. The index of the target ties the steps together: face picks are
 * resolved against that body, and the new handle goes into the same slot of `state.bodies`. That
 * assignment comes after the last step that can fail, which is what leaves the list untouched on
 * an error.
 */
#include "core/part/regen/shell_draft_regen.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/regen_values.hpp"
#include "core/part/values/face_selection.hpp"
#include "kernel/core/model_range.hpp"

namespace lv::part {

namespace {

// In degrees and exclusive: 88.9 passes, 89 does not. The message in the draft rebuild spells the
// number out and has to change with it.
constexpr double kMaxDraftAngle = 89.0;

using Fail = std::unexpected<std::string>;

}  // namespace

std::expected<std::string, std::string> regen_shell_feature(RegenState& state, const Shell& shell) {
  auto t = eval_named_expr(state.parameters, shell.thickness, "thickness");
  if (!t) return Fail(t.error());
  // Written as a negated comparison so that NaN is refused too; `*t <= 0.0` would let it through.
  if (!(*t > 0.0)) return Fail(fmt::format("thickness must be > 0 (got {})", got_number(*t)));
  if (auto error = core::length_range_error("thickness", *t)) return Fail(std::move(*error));
  auto index = resolve_target_body(state, shell.target, "shell");
  if (!index) return Fail(index.error());
  // Stays empty when the feature names no faces; the kernel then gets no opening and the note
  // speaks of a closed void.
  std::vector<std::uint32_t> open;
  if (shell.open_faces) {
    auto pick = resolve_body_faces(state, *shell.open_faces, *index, "openFaces");
    if (!pick) return Fail(pick.error());
    open = std::move(pick->ids);
  }
  auto body = state.modeler.shell(state.bodies[*index].handle, open, *t);
  if (!body) return Fail(kernel_error_text(body.error()));
  state.bodies[*index].handle = std::move(*body);
  if (open.empty()) return fmt::format("hollowed (wall {}), closed with an internal void", got_number(*t));
  return fmt::format("hollowed (wall {}), open face(s) {}", got_number(*t), id_list_text(open));
}

std::expected<std::string, std::string> regen_draft_feature(RegenState& state, const Draft& draft) {
  auto a = eval_named_expr(state.parameters, draft.angle, "angle");
  if (!a) return Fail(a.error());
  // NaN fails the second comparison and is refused here as well.
  if (!(*a != 0.0 && std::fabs(*a) < kMaxDraftAngle)) {
    return Fail(fmt::format("angle must be non-zero and between -89 and 89 degrees (got {})", got_number(*a)));
  }
  auto index = resolve_target_body(state, draft.target, "draft");
  if (!index) return Fail(index.error());
  // A reference into the body list, used up to the kernel call, so nothing in between may add or
  // remove bodies.
  const api::BodyHandle& handle = state.bodies[*index].handle;
  auto faces = state.modeler.list_faces(handle);
  if (!faces) return Fail(kernel_error_text(faces.error()));
  auto box = state.modeler.bounding_box(handle);
  if (!box) return Fail(kernel_error_text(box.error()));
  auto pick = resolve_body_faces(state, draft.faces, *index, "faces");
  if (!pick) return Fail(pick.error());

  // One curved face among the picks refuses the whole draft; the message lists just the curved
  // ones.
  const auto curved = non_planar_face_ids(pick->ids, *faces);
  if (!curved.empty()) {
    return Fail(fmt::format("face(s) {} are not planar; only planar faces can be drafted", id_list_text(curved)));
  }

  const core::Vector3 pull = signed_axis_vector(draft.pull.value_or(SignedAxis::PlusZ));
  const std::array<double, 3> parts{pull.x, pull.y, pull.z};
  // The index of the pull axis: a pull along -X gives (-1, 0, 0) and k = 0. Z stands in if no
  // component is nonzero.
  const std::size_t k = first_nonzero_axis(parts, 0, 3).value_or(2);
  core::Point3 neutral{0, 0, 0};
  if (draft.neutral) {
    auto n = eval_named_expr(state.parameters, *draft.neutral, "neutral");
    if (!n) return Fail(n.error());
    if (auto error = core::coordinate_range_error("neutral", *n)) return Fail(std::move(*error));
    neutral[k] = *n;
  } else {
    // Without a given height the neutral point sits on the side of the box the pull starts from.
    // For a body from z = 0 to 20, +Z gives 0 and -Z gives 20.
    neutral[k] = parts[k] > 0.0 ? box->min[k] : box->max[k];
  }

  auto body = state.modeler.draft(handle, pick->ids, pull, *a, neutral);
  if (!body) return Fail(kernel_error_text(body.error()));
  state.bodies[*index].handle = std::move(*body);
  return fmt::format("drafted {} face(s) {} by {}°", pick->ids.size(), id_list_text(pick->ids), got_number(*a));
}

}  // namespace lv::part
