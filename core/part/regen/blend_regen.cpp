/*
 * Runs a fillet or chamfer feature on one body of the regeneration state and returns a report or a
 * failure text. Both entry points feed one routine, which checks the size, finds the body, lists
 * its edges, resolves the selector and blends. The selector is resolved twice, over the full edge
 * list for diagnosis and over the sharp edges for the real pick. A refused blend gets one more try
 * on the extended tangent chain, and the body handle and blended edge names are written after a
 * successful blend.
 */
#include "core/part/regen/blend_regen.hpp"

#include <fmt/format.h>

#include "core/measure/edge_selection.hpp"
#include "core/part/regen/blend_chains.hpp"
#include "core/part/regen/body_targets.hpp"
#include "core/part/regen/pick_names.hpp"
#include "core/part/regen/regen_values.hpp"
#include "kernel/core/model_range.hpp"

namespace lv::part {

namespace {

using Fail = std::unexpected<std::string>;

measure::EdgeKind edge_kind(adapter::EdgeShape shape) {
  switch (shape) {
    case adapter::EdgeShape::Line: return measure::EdgeKind::Line;
    case adapter::EdgeShape::Circle: return measure::EdgeKind::Circle;
    case adapter::EdgeShape::Other: return measure::EdgeKind::Curve;
  }
  // Reached only by a value outside the enumerators, which is treated as a general curve.
  return measure::EdgeKind::Curve;
}

std::vector<measure::EdgeMeasurement> measurements(std::span<const EdgeInfo> edges) {
  std::vector<measure::EdgeMeasurement> out;
  out.reserve(edges.size());
  for (const EdgeInfo& e : edges) out.push_back({e.edge_id, edge_kind(e.shape), e.direction, e.radius, e.points});
  return out;
}

// The blended edges by their faces' names, for the names of the faces the
// blend makes; none where the kernel keeps no names.
std::vector<BlendedEdge> blended_edges(const interface::Modeler& modeler, const api::BodyHandle& body,
                                       std::span<const std::uint32_t> ids) {
  auto names = modeler.element_names(body);
  if (!names) return {};
  std::vector<BlendedEdge> out;
  for (const std::uint32_t id : ids) {
    // Edge ids serve as indexes into the name tables, so ids and body must belong together, here
    // the body before the blend. Edges with an index out of range or an unnamed face are left out,
    // so the result can be shorter than ids.
    if (id >= names->edges.size()) continue;
    const auto [a, b] = names->edges[id].faces;
    if (a >= names->faces.size() || b >= names->faces.size()) continue;
    const auto& na = names->faces[a].name;
    const auto& nb = names->faces[b].name;
    if (na && nb) out.push_back({*na, *nb});
  }
  return out;
}

}  // namespace

std::expected<std::string, std::string> regen_blend_feature(RegenState& state, const EdgeSelector& edges,
                                                            const Expr& size, const std::optional<std::string>& target,
                                                            bool chamfer, bool curvature) {
  const std::string_view size_name = chamfer ? "distance" : "radius";
  const std::string_view verb = chamfer ? "chamfered" : "filleted";
  // run_blend would take its curvature branch even for a chamfer, so the flag is dropped here.
  const bool g2 = curvature && !chamfer;

  auto value = eval_named_expr(state.parameters, size, size_name);
  if (!value) return Fail(value.error());
  // Written as a negation so that NaN is refused too.
  if (!(*value > 0.0)) return Fail(fmt::format("{} must be > 0 (got {})", size_name, got_number(*value)));
  if (auto error = core::length_range_error(size_name, *value)) return Fail(std::move(*error));

  auto index = resolve_target_body(state, target, chamfer ? "chamfer" : "fillet");
  if (!index) return Fail(index.error());
  // Stays on the unblended body, to which the listed edge ids belong, while the entry in
  // state.bodies moves on to the result.
  const api::BodyHandle handle = state.bodies[*index].handle;

  auto listed = state.modeler.list_edges(handle);
  if (!listed) return Fail(kernel_error_text(listed.error()));
  auto box = state.modeler.bounding_box(handle);
  if (!box) return Fail(kernel_error_text(box.error()));
  const std::vector<EdgeInfo>& all = *listed;
  const measure::EdgeSelectionBox selection_box{box->min, box->max};

  const auto smooth_ids = smooth_selected_ids(edges.ids, all);
  // A smooth edge named by explicit id fails the feature, whereas smooth edges matched in other
  // ways are only skipped and counted below.
  if (!smooth_ids.empty()) {
    return Fail(fmt::format("edge(s) {} are tangent-continuous (e.g. cylinder seams) and cannot be {}; pick the sharp "
                            "edges instead",
                            id_list_text(smooth_ids), verb));
  }

  auto matched = measure::resolve_edge_selector(edges, measurements(all), selection_box, state.parameters);
  if (!matched) return Fail(matched.error());
  // If matched is [2, 3, 5] and 3 is smooth, the second pass cannot return 3, because it is not
  // offered, and the report says that 1 edge was skipped.
  const auto sharp = sharp_edges(all);
  // Picks by point find their edges by name (and name the edges they find).
  std::optional<BodyPickNames> named;
  if (edges.near && !edges.near->empty()) named = edge_pick_names(state, handle, all);
  const PickNaming naming = named ? named->naming() : PickNaming{};
  std::vector<PickResolution> resolved;
  auto picked = measure::resolve_edge_selector(edges, measurements(sharp), selection_box, state.parameters,
                                               named ? &naming : nullptr, &resolved);
  // The first pass tells whether smooth edges were the only matches; if so, that explanation
  // replaces the resolver's own error.
  if (!picked) return Fail(explain_selection_failure(*matched, all, verb, picked.error()));
  if (named) note_resolved_picks(state, edges, resolved, *named);

  const std::size_t skipped = count_smooth_edges(*matched, all);
  const std::string skipped_note =
      skipped > 0 ? fmt::format("; skipped {} tangent-continuous edge(s) (smooth seams cannot be blended)", skipped)
                  : std::string();

  const BlendRequest request{state.modeler, handle, *value, chamfer, g2};
  auto blended = run_blend(request, *picked);
  if (blended) {
    // Assigned even when no names are available, so names left by an earlier blend do not remain.
    state.blended_edges = blended_edges(state.modeler, handle, *picked);
    state.bodies[*index].handle = std::move(blended->body);
    return fmt::format("{} {} edge(s): {}{}{}", verb, picked->size(), id_list_text(*picked), skipped_note,
                       blend_note_suffix(g2, blended->warnings));
  }
  const std::string first_failure = kernel_error_text(blended.error());
  const auto chain = extend_tangent_chain(*picked, all);
  // The chain added nothing, so a second try would only repeat the same request.
  if (chain.size() == picked->size()) return Fail(first_failure);
  auto retried = run_blend(request, chain);
  if (!retried) {
    return Fail(fmt::format("{} (also tried the whole tangent chain {}: {})", first_failure, id_list_text(chain),
                            kernel_error_text(retried.error())));
  }
  state.blended_edges = blended_edges(state.modeler, handle, chain);
  state.bodies[*index].handle = std::move(retried->body);
  return fmt::format(
      "{} {} edge(s): {} (selection {} extended along its tangent chain: a blend cannot stop where the edge continues "
      "tangentially){}{}",
      verb, chain.size(), id_list_text(chain), id_list_text(*picked), skipped_note,
      blend_note_suffix(g2, retried->warnings));
}

// An unset profile counts as circular.
std::expected<std::string, std::string> regen_fillet_feature(RegenState& state, const Fillet& fillet) {
  return regen_blend_feature(state, fillet.edges, fillet.radius, fillet.target, false,
                             fillet.profile.value_or(FilletProfile::Circular) == FilletProfile::Curvature);
}

std::expected<std::string, std::string> regen_chamfer_feature(RegenState& state, const Chamfer& chamfer) {
  return regen_blend_feature(state, chamfer.edges, chamfer.distance, chamfer.target, true, false);
}

}  // namespace lv::part
