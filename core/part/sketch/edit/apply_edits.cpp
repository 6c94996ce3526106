// The edit list: the dispatch of one edit by its kind, the list applied all
// or nothing, and the clean-up of relations afterwards.

#include <fmt/format.h>

#include <cmath>

#include "core/part/sketch/edit/corners.hpp"
#include "core/part/sketch/edit/edit_context.hpp"
#include "core/part/sketch/edit/offset.hpp"
#include "core/part/sketch/edit/structure_edits.hpp"
#include "core/part/sketch/edit/transform_edits.hpp"
#include "core/part/sketch/edit/trim_extend_split.hpp"
#include "kernel/core/vector.hpp"

namespace lv::part {

namespace {

// The two overloads let the visitor below test points and plain numbers with one call.
bool finite(Vec2 p) { return core::all_finite(p); }
bool finite(double x) { return std::isfinite(x); }

// Whether every number of the entity is finite.
bool entity_finite(const SketchEntity& entity) {
  // std::visit needs an overload for each alternative of SketchEntity, so a new kind does not
  // compile until it is handled here. A new numeric field in a listed kind gives no such error and
  // must be added to its overload by hand.
  struct Visitor {
    bool projected(const std::optional<ProjectedRef>& p) const {
      // An entity that is not projected passes; for a projected one the stored edge is tested as
      // well.
      return !p || core::all_finite(p->edge);
    }
    bool operator()(const PointEntity& e) const { return finite(e.at) && projected(e.projected); }
    bool operator()(const LineEntity& e) const { return finite(e.start) && finite(e.end) && projected(e.projected); }
    bool operator()(const ArcEntity& e) const {
      return finite(e.center) && finite(e.start) && finite(e.end) && projected(e.projected);
    }
    bool operator()(const CircleEntity& e) const { return finite(e.center) && finite(e.radius) && projected(e.projected); }
    bool operator()(const SplineEntity& e) const {
      for (const auto& p : e.points)
        if (!finite(p)) return false;
      // Absent knots or weights become a null pointer, so one loop serves both lists without
      // copying them.
      for (const auto* list : {e.knots ? &*e.knots : nullptr, e.weights ? &*e.weights : nullptr})
        if (list != nullptr)
          for (const double x : *list)
            if (!finite(x)) return false;
      // An unset tangent counts as finite.
      return (!e.start_tangent || finite(*e.start_tangent)) && (!e.end_tangent || finite(*e.end_tangent)) &&
             projected(e.projected);
    }
    bool operator()(const EllipseEntity& e) const { return finite(e.center) && finite(e.major) && finite(e.minor_radius); }
    bool operator()(const EllipticalArcEntity& e) const {
      return finite(e.center) && finite(e.major) && finite(e.minor_radius) && finite(e.start) && finite(e.end);
    }
    bool operator()(const SlotEntity& e) const { return finite(e.start) && finite(e.end) && finite(e.width); }
    bool operator()(const ArcSlotEntity& e) const {
      return finite(e.center) && finite(e.start) && finite(e.end) && finite(e.width);
    }
    bool operator()(const TextEntity& e) const {
      return finite(e.at) && finite(e.height) && finite(e.angle) && finite(e.spacing);
    }
    bool operator()(const ConicEntity& e) const {
      return finite(e.start) && finite(e.end) && finite(e.control) && finite(e.rho);
    }
  };
  return std::visit(Visitor{}, entity);
}

// What the input held that was not finite already: such entities and labels
// are the caller's, not an edit's doing.
struct InputFaults {
  // Kept by id and not by position, since edits can remove entities and shift the others.
  TextSet entities;
  // One flag for the whole list, because a dimension may have no id to tell it by: a single bad
  // label in the input turns the label test off for the run.
  bool labels = false;
};

// Must run before the first edit; later the caller's own faults and those of an edit look the
// same.
InputFaults input_faults(const SketchEditContext& ctx) {
  InputFaults f;
  for (const auto& e : ctx.entities)
    if (!entity_finite(e)) f.entities.insert(entity_id(e));
  for (const auto& d : ctx.dimensions)
    if (d.label && !finite(*d.label)) f.labels = true;
  return f;
}

// An edit must not leave numbers that are not finite (a pattern spacing of
// 1e308, repeated scaling by 1e300): the solver would refuse the sketch and
// the part could not be saved.
std::optional<std::string> non_finite_result(const SketchEditContext& ctx, const InputFaults& before) {
  // The exemption hangs on the id. If the input held 'l1' with an infinite end, 'l1' still passes
  // after an edit, but a copy of it under the new id 'l2' is refused.
  for (const auto& e : ctx.entities)
    if (!entity_finite(e) && !before.entities.contains(entity_id(e)))
      return fmt::format("'{}' would get a coordinate or size that is not a finite number", entity_id(e));
  if (!before.labels)
    for (const auto& d : ctx.dimensions)
      if (d.label && !finite(*d.label))
        return fmt::format("the label of {} would not be at a finite position",
                           d.id ? fmt::format("'{}'", *d.id) : std::string("a dimension"));
  return std::nullopt;
}

}  // namespace

// Edits change the context in place and may fail halfway; fillet_edit, for one, removes relations
// before its first move_entity_end. After an error the context must be dropped, not used further.
// An edit kind without an overload in Dispatch does not compile.
std::expected<void, std::string> apply_sketch_edit(SketchEditContext& ctx, const SketchEdit& edit) {
  struct Dispatch {
    SketchEditContext& ctx;
    std::expected<void, std::string> operator()(const SketchEdit::Trim& e) const { return trim_edit(ctx, e.entity, e.at); }
    std::expected<void, std::string> operator()(const SketchEdit::Extend& e) const { return extend_edit(ctx, e.entity, e.at); }
    std::expected<void, std::string> operator()(const SketchEdit::Split& e) const { return split_edit(ctx, e.entity, e.at); }
    std::expected<void, std::string> operator()(const SketchEdit::Offset& e) const { return apply_offset_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::Fillet& e) const { return fillet_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::Chamfer& e) const { return chamfer_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::Mirror& e) const { return mirror_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::Move& e) const { return move_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::Rotate& e) const { return rotate_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::Scale& e) const { return scale_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::LinearPattern& e) const {
      return linear_pattern_edit(ctx, e);
    }
    std::expected<void, std::string> operator()(const SketchEdit::CircularPattern& e) const {
      return circular_pattern_edit(ctx, e);
    }
    std::expected<void, std::string> operator()(const SketchEdit::Explode& e) const { return explode_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::Construction& e) const {
      return construction_edit(ctx, e);
    }
    std::expected<void, std::string> operator()(const SketchEdit::Delete& e) const { return delete_edit(ctx, e); }
    std::expected<void, std::string> operator()(const SketchEdit::Project& e) const { return project_edit(ctx, e); }
  };
  return std::visit(Dispatch{ctx}, edit.kind);
}

// A relation stays only if each of its refs names a builtin or a present entity and, after a dot,
// a point that this entity has. "l1.center" holds while 'l1' is an arc and goes once 'l1' is a
// line.
void clean_up_relations(SketchEditContext& ctx) {
  // Of two entities with one id, the later one answers.
  std::unordered_map<std::string_view, const SketchEntity*> lookup;
  // The values point into ctx.entities, so that list must not change while the map is in use.
  lookup.reserve(ctx.entities.size());
  for (const auto& e : ctx.entities) lookup[entity_id(e)] = &e;
  const auto valid = [&](std::string_view ref) {
    // Builtins such as "origin" have no entity behind them and would fail the lookup.
    if (is_builtin_ref(ref)) return true;
    const auto dot = ref.find('.');
    // Without a dot the substr takes the whole ref: "l1.end" looks up 'l1' and then tests "end",
    // while "l1" is done once the entity is found.
    const auto it = lookup.find(ref.substr(0, dot));
    if (it == lookup.end()) return false;
    return dot == std::string_view::npos || point_name_valid(*it->second, ref.substr(dot + 1));
  };
  std::vector<std::string> removed;
  // Records the removal as a side effect. It stops at the first bad ref, so a relation with two of
  // them is listed once; std::erase_if calls it once per element.
  const auto keep = [&](const auto& r, std::string_view unnamed) {
    for (const auto& ref : r.refs) {
      if (valid(ref)) continue;
      removed.push_back(r.id ? *r.id : std::string(unnamed));
      return false;
    }
    return true;
  };
  std::erase_if(ctx.constraints, [&](const SketchConstraint& c) { return !keep(c, "a relation"); });
  std::erase_if(ctx.dimensions, [&](const SketchDimension& d) { return !keep(d, "a dimension"); });
  // No note when nothing was dropped.
  if (removed.empty()) return;
  std::string list;
  for (const auto& s : removed) list += (list.empty() ? "" : ", ") + s;
  ctx.notes.push_back(fmt::format("removed relations that no longer apply: {}", list));
}

// Works on a context filled with copies, so a failure hands back only a message and the caller's
// lists stay as they were. The message starts with the zero-based position of the edit: a fault in
// the second one reads "edits[1]: ...".
std::expected<SketchEditResult, std::string> apply_sketch_edits(const std::vector<SketchEntity>& entities,
                                                                const std::vector<SketchConstraint>& constraints,
                                                                const std::vector<SketchDimension>& dimensions,
                                                                const std::vector<SketchEdit>& edits) {
  SketchEditContext ctx = make_edit_context(entities, constraints, dimensions);
  // The baseline for the check after each edit, hence taken before the loop.
  const InputFaults before = input_faults(ctx);
  for (std::size_t i = 0; i < edits.size(); ++i) {
    // The result is tested after each edit and not once at the end, so that the message names the
    // edit that caused the fault and later edits do not compute with such numbers.
    if (auto r = apply_sketch_edit(ctx, edits[i]); !r) return std::unexpected(fmt::format("edits[{}]: {}", i, r.error()));
    if (auto fault = non_finite_result(ctx, before)) return std::unexpected(fmt::format("edits[{}]: {}", i, *fault));
    // A sketch of exactly kMaxSketchItems still passes.
    if (sketch_item_count(ctx) > kMaxSketchItems)
      return std::unexpected(fmt::format("edits[{}]: {}", i, sketch_too_large_message()));
  }
  // Runs once after the last edit, so its note covers the whole list. Before this point relations
  // may name entities or points that are gone.
  clean_up_relations(ctx);

  TextSet present;
  present.reserve(ctx.entities.size());
  for (const auto& e : ctx.entities) present.insert(entity_id(e));
  // An entity made by one edit may be deleted by a later one in the same list; its id is then
  // dropped from the created ones.
  std::erase_if(ctx.created, [&](const std::string& id) { return !present.contains(id); });
  // The moves empty the context, so this must stay its last use.
  return SketchEditResult{std::move(ctx.entities), std::move(ctx.constraints), std::move(ctx.dimensions),
                          std::move(ctx.created), std::move(ctx.notes)};
}

}  // namespace lv::part
