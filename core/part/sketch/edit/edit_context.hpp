#pragma once
// The working sketch of one edit list and the operations every sketch tool
// shares: looking entities up, picking their curves, handing out new ids,
// adding and replacing entities, and keeping constraints and dimensions
// (together: relations) consistent with changed geometry.
//
// An edit list (apply_sketch_edits) copies the sketch into a context, runs
// the edits one after the other through apply_sketch_edit, and on success
// removes the relations whose references no longer name existing geometry.
// A failing edit refuses the whole list; the caller's sketch never changes.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/part/sketch/constraint.hpp"
#include "core/part/sketch/curve.hpp"
#include "core/part/sketch/edit/sketch_edit.hpp"
#include "core/part/sketch/entity.hpp"

namespace lv::part {

// Hashing of texts that also looks up by string_view.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

// The ids taken in one working sketch, and the handing out of new ones: a
// prefix followed by one more than the largest number already used after it.
class UsedIds {
 public:
  void insert(std::string id);
  bool contains(std::string_view id) const { return ids_.contains(id); }
  // The next id of the prefix, added to the set. Never an id in the set,
  // even where the numbers after the prefix pass 64 bits.
  std::string fresh(std::string_view prefix);

 private:
  struct PrefixState {
    // Decimal text of the next number to try.
    std::string next;
  };
  TextSet ids_;
  std::unordered_map<std::string, PrefixState, TextHash, std::equal_to<>> prefixes_;
};

struct SketchEditContext {
  std::vector<SketchEntity> entities;
  std::vector<SketchConstraint> constraints;
  std::vector<SketchDimension> dimensions;
  // Ids of the entities the edits added, in order.
  std::vector<std::string> created;
  // Remarks for the user, in order.
  std::vector<std::string> notes;
  UsedIds used_ids;
  // Millimetres: extent * 1e-6.
  double tolerance = 1e-6;
  // Millimetres: the larger of 1 and the diagonal of the input's bounding box.
  double extent = 1.0;

  // The place of the first entity with exactly this id.
  std::optional<std::size_t> index_of(std::string_view id) const;
  // To be called after entities were removed or reordered (appending and
  // replacing in place keep the index).
  void entities_removed() { index_stale_ = true; }

 private:
  mutable std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index_;
  mutable std::size_t indexed_ = 0;
  mutable bool index_stale_ = true;
};

// The most entities, constraints and dimensions together that an edit list
// may leave: patterns of patterns would otherwise grow without bound.
inline constexpr std::size_t kMaxSketchItems = 500000;
// "the sketch would grow beyond 500000 entities and relations"
std::string sketch_too_large_message();
inline std::size_t sketch_item_count(const SketchEditContext& ctx) {
  return ctx.entities.size() + ctx.constraints.size() + ctx.dimensions.size();
}

// The context of a sketch: copies of the lists, the used ids (entities, then
// constraints and dimensions that have an id), extent and tolerance.
SketchEditContext make_edit_context(const std::vector<SketchEntity>& entities,
                                    const std::vector<SketchConstraint>& constraints,
                                    const std::vector<SketchDimension>& dimensions);

struct SketchEditResult {
  std::vector<SketchEntity> entities;
  std::vector<SketchConstraint> constraints;
  std::vector<SketchDimension> dimensions;
  std::vector<std::string> created;
  std::vector<std::string> notes;
};

// Applies the edits in order to copies of the lists, all or nothing: the
// first failing edit gives "edits[{i}]: {message}". Afterwards relations
// whose references no longer name existing geometry are removed, with a
// note, and `created` keeps only entities that still exist.
std::expected<SketchEditResult, std::string> apply_sketch_edits(const std::vector<SketchEntity>& entities,
                                                                const std::vector<SketchConstraint>& constraints,
                                                                const std::vector<SketchDimension>& dimensions,
                                                                const std::vector<SketchEdit>& edits);

// One edit, by its kind. A failure may leave the context half changed; the
// edit list discards it.
std::expected<void, std::string> apply_sketch_edit(SketchEditContext& ctx, const SketchEdit& edit);

// Removes every relation with a reference that no longer names existing
// geometry, noting "removed relations that no longer apply: ...".
void clean_up_relations(SketchEditContext& ctx);

// ---- Entities -----------------------------------------------------------------

// "unknown sketch entity '{}'"
std::string unknown_entity_message(std::string_view id);
std::expected<std::size_t, std::string> find_entity(const SketchEditContext& ctx, std::string_view id);

// The curve an edit works on; refuses unknown ids, projected geometry and
// kinds without a curve.
std::expected<SketchCurve, std::string> pick_curve(const SketchEditContext& ctx, std::string_view id);

// The kind word of the entity, empty when the id is unknown.
std::string entity_kind_name(const SketchEditContext& ctx, std::string_view id);
// The id prefix of new entities of the entity's kind ("p", "l", "a", ...).
std::string_view entity_id_prefix(const SketchEntity& entity);

// Start and end point: stored for arcs and elliptical arcs, the curve's ends
// for other kinds with a curve, NaN for the rest.
std::pair<Vec2, Vec2> entity_end_points(const SketchEntity& entity);
// "end" when the entity's end point is strictly nearer to the point than its
// start point, else "start".
std::string_view nearer_end(const SketchEntity& entity, Vec2 point);

void set_construction_flag(SketchEntity& entity, bool on);
// The `projected` member of the kinds that have one (point, line, arc,
// circle, spline), else nullptr.
const std::optional<ProjectedRef>* projected_member(const SketchEntity& entity);
std::optional<ProjectedRef>* projected_member(SketchEntity& entity);
void set_entity_id(SketchEntity& entity, std::string id);

std::string fresh_id(SketchEditContext& ctx, std::string_view prefix);
// Gives the entity a fresh id by its kind, appends it and lists it in
// `created`; returns the id.
std::string add_entity(SketchEditContext& ctx, SketchEntity entity);
// Puts the entity in the place of the one with this id, keeping that id and
// its construction flag.
std::expected<void, std::string> replace_entity(SketchEditContext& ctx, std::string_view id, SketchEntity entity);
// Moves the start or end point of a line or arc.
std::expected<void, std::string> move_entity_end(SketchEditContext& ctx, std::string_view id,
                                                 std::string_view end, Vec2 point);
// Removes the entities and every relation that refers to any of them,
// without a note.
void delete_entities(SketchEditContext& ctx, const std::vector<std::string>& ids);

// ---- Relations ----------------------------------------------------------------

// The text before the first "." of a reference (all of it when there is none).
std::string_view ref_entity_part(std::string_view ref);
// "origin", "x_axis" or "y_axis".
bool is_builtin_ref(std::string_view ref);
// Whether the point name (the text after the first ".") is one the entity has.
bool point_name_valid(const SketchEntity& entity, std::string_view name);

void add_constraint(SketchEditContext& ctx, ConstraintKind kind, std::vector<std::string> refs);
// Holds the point on the curve with a coincident constraint, when the curve
// id names a line, arc, circle, ellipse or elliptical arc.
void add_point_on_curve(SketchEditContext& ctx, std::string_view entity_id, std::string_view point_name,
                        std::string_view curve_id);
void add_dimension(SketchEditContext& ctx, SketchDimension dimension);
void rename_ref(SketchEditContext& ctx, std::string_view old_ref, std::string_view new_ref);
// References of constraints that begin with the prefix, in order.
std::vector<std::string> refs_with_prefix(const SketchEditContext& ctx, std::string_view prefix);
// The kinds of the horizontal and vertical constraints on the entity alone.
std::vector<ConstraintKind> axis_relation_kinds(const SketchEditContext& ctx, std::string_view id);
// Removes the relations that use any of the references exactly; notes
// "{label}: removed {ids}".
void remove_relations_naming(SketchEditContext& ctx, const std::vector<std::string>& refs, std::string_view label);
// Removes the length dimensions on the entity; notes "{label}: removed {ids}".
void remove_length_dimensions(SketchEditContext& ctx, std::string_view id, std::string_view label);

// "{id}.{point}"
std::string point_ref(std::string_view id, std::string_view point);

}  // namespace lv::part
