/*
 * Applies four kinds of edit directly to the entities and constraints of a SketchEditContext, each
 * returning nothing on success or a message. Since ctx changes in place, the order of steps
 * matters: explode works out the outline before it deletes the source, and delete checks all ids
 * before it removes anything. Construction and project change ctx item by item, so an error on a
 * later item leaves the earlier ones changed in ctx.
 */
#include "core/part/sketch/edit/structure_edits.hpp"

#include <fmt/format.h>

#include <cmath>

#include "core/part/sketch/curve_entity.hpp"
#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/text.hpp"

namespace lv::part {

std::expected<void, std::string> explode_edit(SketchEditContext& ctx, const SketchEdit::Explode& edit) {
  const auto i = find_entity(ctx, edit.entity);
  if (!i) return std::unexpected(i.error());
  const SketchEntity& source = ctx.entities[*i];
  // Copied now because source refers into ctx.entities and must not be used once delete_entities
  // has run.
  const bool construction = entity_is_construction(source);

  // Tested by position in the SketchEntity variant, so reordering its alternatives would change
  // which entities are treated as slots.
  if (source.index() == 7 || source.index() == 8) {
    auto outline = slot_outline(source);
    if (!outline) return std::unexpected(std::move(outline.error()));
    delete_entities(ctx, {edit.entity});
    std::vector<std::string> ids;
    ids.reserve(outline->size());
    for (const auto& curve : *outline) ids.push_back(add_entity(ctx, entity_from_curve(curve, "", construction, "arc")));
    // A slot of zero length is a single circle: no joints to tie.
    if (ids.size() < 2) return {};
    for (std::size_t k = 0; k < ids.size(); ++k) {
      // The modulo closes the ring: with four curves, the last one (k = 3) is tied to curve 0.
      const std::size_t next = (k + 1) % ids.size();
      const Vec2 p = curve_point_at((*outline)[k], 1.0);
      // The end is found by its distance to the joint, not assumed to be "end", so the constraint
      // is right even if the entity stores its ends the other way round from the curve.
      const std::string end_k(nearer_end(ctx.entities[*ctx.index_of(ids[k])], p));
      const std::string end_next(nearer_end(ctx.entities[*ctx.index_of(ids[next])], p));
      add_constraint(ctx, ConstraintKind::Coincident, {point_ref(ids[k], end_k), point_ref(ids[next], end_next)});
      add_constraint(ctx, ConstraintKind::Tangent, {ids[k], ids[next]});
    }
    return {};
  }

  if (const auto* text = std::get_if<TextEntity>(&source)) {
    auto outline = text_to_curves(*text);
    if (!outline) return std::unexpected(std::move(outline.error()));
    delete_entities(ctx, {edit.entity});
    // The outline owns its curves, so they outlive the deleted text. Contours of any other curve
    // type add no entity.
    for (const auto& contour : outline->curves)
      if (std::holds_alternative<BezierChain>(contour))
        add_entity(ctx, entity_from_curve(contour, "", construction, "spline"));
    return {};
  }

  return std::unexpected(fmt::format("only slots and text can be exploded ('{}' is a {})", edit.entity,
                                     entity_kind_word(source)));
}

std::expected<void, std::string> construction_edit(SketchEditContext& ctx, const SketchEdit::Construction& edit) {
  for (const auto& id : edit.entities) {
    const auto i = find_entity(ctx, id);
    if (!i) return std::unexpected(i.error());
    set_construction_flag(ctx.entities[*i], edit.on);
  }
  return {};
}

std::expected<void, std::string> delete_edit(SketchEditContext& ctx, const SketchEdit::Delete& edit) {
  for (const auto& id : edit.entities)
    if (!ctx.index_of(id)) return std::unexpected(unknown_entity_message(id));
  // An empty list succeeds and changes nothing.
  if (!edit.entities.empty()) delete_entities(ctx, edit.entities);
  return {};
}

std::expected<void, std::string> project_edit(SketchEditContext& ctx, const SketchEdit::Project& edit) {
  if (edit.edges.empty()) return std::unexpected("give at least one edge point");
  for (const auto& p : edit.edges) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      return std::unexpected("edge points must be finite");
    // A placeholder: the geometry comes from the model when the sketch is
    // solved in its part.
    PointEntity point;
    point.at = {0.0, 0.0};
    point.construction = edit.construction;
    // The picked 3D point and the optional body are kept with the placeholder. Each edge point
    // adds its own entity, so a point given twice adds two.
    point.projected = ProjectedRef{p, edit.body};
    add_entity(ctx, std::move(point));
  }
  return {};
}

}  // namespace lv::part
