/*
 * Keeps the working copy of a sketch during a run of edits and gives the edits their common
 * operations on ids, entities and relations. make_edit_context fills the copy, registers the ids
 * in use and sets the tolerance. Entities are then found through a lazy index, added with fresh
 * ids, or replaced under their old id so that refs to them hold. Deleting an entity leaves its id
 * registered, so a later entity does not take over the name. Relations refer to entities by text,
 * "l1" or "l1.end", which is why the helpers here compare and cut strings.
 */
#include "core/part/sketch/edit/edit_context.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/part/sketch/entity_curve.hpp"
#include "core/part/sketch/extent.hpp"

namespace lv::part {

namespace {

// Indexed by the position in the SketchEntity variant, so the order must match it and a new kind
// needs its entry at the same place.
constexpr std::string_view kIdPrefixes[] = {"p", "l", "a", "c", "s", "e", "ea", "sl", "as", "t", "cn"};

// An unsigned decimal with an optional leading "+", at least one digit and
// nothing else, within 64 bits.
std::optional<std::uint64_t> parse_counter(std::string_view text) {
  // "+7" and "007" both read as 7, while "7a" and a lone "+" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    // Tested before multiplying, since unsigned overflow would wrap without a sign. With
    // 1844674407370955161 read so far, a next digit of 5 still fits and a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// One more than a decimal text of digits, without a bound.
std::string decimal_increment(std::string digits) {
  // Carries from the right: "199" becomes "200", while "99" turns into "00" and gets a 1 in front.
  // Working on text lets the number grow past 64 bits.
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return digits;
    }
    *it = '0';
  }
  digits.insert(digits.begin(), '1');
  return digits;
}

// Orders decimal texts without leading zeros by value.
bool decimal_less(std::string_view a, std::string_view b) {
  // "9" comes before "10" because it is shorter; at equal length, text order is number order.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Excludes points, slots, arc slots and texts, by their positions in the variant.
bool has_curve_kind(std::size_t kind) { return kind != 0 && kind != 7 && kind != 8 && kind != 9; }

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& s : items) {
    if (!out.empty()) out += ", ";
    out += s;
  }
  return out;
}

void note_removed(SketchEditContext& ctx, std::string_view label, std::vector<std::string> ids) {
  // Relations without an id cannot be named in the note; if none of the removed ones has an id,
  // there is no note.
  std::erase_if(ids, [](const std::string& s) { return s.empty(); });
  if (!ids.empty()) ctx.notes.push_back(fmt::format("{}: removed {}", label, join(ids)));
}

// Removes the relations for which `drop` holds, keeping the order of the
// others; gives the ids of the removed ones (empty texts for those without).
template <class Relation, class Drop>
std::vector<std::string> remove_relations(std::vector<Relation>& list, Drop&& drop) {
  std::vector<std::string> ids;
  std::erase_if(list, [&](const Relation& r) {
    if (!drop(r)) return false;
    ids.push_back(r.id.value_or(std::string()));
    return true;
  });
  return ids;
}

}  // namespace

// ---- Used ids -------------------------------------------------------------------

void UsedIds::insert(std::string id) {
  // Keep the cached next numbers above every id handed in later.
  for (auto& [prefix, state] : prefixes_) {
    // The rest after the prefix must be a number: "as3" begins with "a" but leaves "s3", so it
    // does not count for that prefix.
    if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) continue;
    if (const auto n = parse_counter(std::string_view(id).substr(prefix.size()))) {
      const std::string after = decimal_increment(fmt::format("{}", *n));
      // The next number only ever rises: with "4" cached, "l9" lifts it to "10" and "l2" leaves it
      // alone.
      if (decimal_less(state.next, after)) state.next = after;
    }
  }
  ids_.insert(std::move(id));
}

// The first call for a prefix scans the ids in use, later ones go on from the cached number, which
// keeps edits that make thousands of entities fast. With l1, l7 and c2 in use, "l" gives l8 and
// then l9; gaps are not filled.
std::string UsedIds::fresh(std::string_view prefix) {
  auto it = prefixes_.find(prefix);
  if (it == prefixes_.end()) {
    std::optional<std::uint64_t> largest;
    for (const auto& id : ids_) {
      if (id.size() <= prefix.size() || id.compare(0, prefix.size(), prefix) != 0) continue;
      if (const auto n = parse_counter(std::string_view(id).substr(prefix.size())))
        largest = largest ? std::max(*largest, *n) : *n;
    }
    PrefixState state{largest ? decimal_increment(fmt::format("{}", *largest)) : std::string("1")};
    it = prefixes_.emplace(std::string(prefix), std::move(state)).first;
  }
  // Past 64 bits an id of the same text may be in use without having counted
  // (an overflowing rest does not count): step over it.
  std::string id;
  for (;;) {
    id = std::string(prefix) + it->second.next;
    // Advanced before the test, so a number already taken is not tried again and the loop comes to
    // an end.
    it->second.next = decimal_increment(std::move(it->second.next));
    if (!ids_.contains(id)) break;
  }
  // Goes straight into the set, because the cached number of this prefix is already past it.
  ids_.insert(id);
  return id;
}

// ---- Context --------------------------------------------------------------------

std::optional<std::size_t> SketchEditContext::index_of(std::string_view id) const {
  const auto rebuild = [&] {
    index_.clear();
    indexed_ = 0;
    index_stale_ = false;
  };
  // A list shorter than the indexed part must have lost entities, and the stored positions can no
  // longer hold.
  if (index_stale_ || indexed_ > entities.size()) rebuild();
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Only entities appended since the last call are read, so adding to the end needs no notice to
    // the index.
    for (; indexed_ < entities.size(); ++indexed_) index_.try_emplace(entity_id(entities[indexed_]), indexed_);
    const auto it = index_.find(id);
    // A miss is final, while a hit is checked against the list below. Code that changes ids or the
    // order of entities must therefore mark the index stale.
    if (it == index_.end()) return std::nullopt;
    if (it->second < entities.size() && entity_id(entities[it->second]) == id) return it->second;
    // The list changed without a word to the index: build it afresh.
    rebuild();
  }
  return std::nullopt;
}

SketchEditContext make_edit_context(const std::vector<SketchEntity>& entities,
                                    const std::vector<SketchConstraint>& constraints,
                                    const std::vector<SketchDimension>& dimensions) {
  SketchEditContext ctx;
  ctx.entities = entities;
  ctx.constraints = constraints;
  ctx.dimensions = dimensions;
  // Entities, constraints and dimensions share one set of ids, so a fresh id clashes with none of
  // them.
  for (const auto& e : entities) ctx.used_ids.insert(entity_id(e));
  for (const auto& c : constraints)
    if (c.id) ctx.used_ids.insert(*c.id);
  for (const auto& d : dimensions)
    if (d.id) ctx.used_ids.insert(*d.id);
  const double diagonal = sketch_extent(entities);
  // The extent is at least 1, also for an empty or unmeasurable sketch, so the tolerance does not
  // drop to zero. A diagonal of 200 gives a tolerance of 2e-4.
  ctx.extent = std::isnan(diagonal) ? 1.0 : std::max(1.0, diagonal);
  ctx.tolerance = ctx.extent * 1e-6;
  return ctx;
}

std::string sketch_too_large_message() {
  return fmt::format("the sketch would grow beyond {} entities and relations", kMaxSketchItems);
}

// ---- Entities -------------------------------------------------------------------

std::string unknown_entity_message(std::string_view id) { return fmt::format("unknown sketch entity '{}'", id); }

std::expected<std::size_t, std::string> find_entity(const SketchEditContext& ctx, std::string_view id) {
  if (const auto i = ctx.index_of(id)) return *i;
  return std::unexpected(unknown_entity_message(id));
}

// The gate for edits that work on a curve: the entity must exist, must not be projected and must
// have a curve.
std::expected<SketchCurve, std::string> pick_curve(const SketchEditContext& ctx, std::string_view id) {
  const auto i = find_entity(ctx, id);
  if (!i) return std::unexpected(i.error());
  const SketchEntity& e = ctx.entities[*i];
  // A null pointer means a kind that cannot be projected; an empty optional means one that can be
  // but is not.
  if (const auto* p = projected_member(e); p != nullptr && p->has_value())
    return std::unexpected(fmt::format("'{}' is projected from the model and cannot be edited", id));
  auto curve = entity_curve(e);
  if (!curve) return std::unexpected(std::move(curve.error()));
  // entity_curve can succeed and still hold no curve, which is a different case from its error
  // above.
  if (!*curve)
    return std::unexpected(fmt::format("'{}' is a {}; {}", id, entity_kind_word(e),
                                       e.index() == 0 ? "pick a curve" : "explode it first"));
  return std::move(**curve);
}

std::string entity_kind_name(const SketchEditContext& ctx, std::string_view id) {
  const auto i = ctx.index_of(id);
  return i ? std::string(entity_kind_word(ctx.entities[*i])) : std::string();
}

std::string_view entity_id_prefix(const SketchEntity& entity) { return kIdPrefixes[entity.index()]; }

std::pair<Vec2, Vec2> entity_end_points(const SketchEntity& entity) {
  // Arcs give their stored end points, free of the rounding that evaluating the curve could bring.
  if (const auto* a = std::get_if<ArcEntity>(&entity)) return {a->start, a->end};
  if (const auto* a = std::get_if<EllipticalArcEntity>(&entity)) return {a->start, a->end};
  // Kinds without a curve give NaN. Comparisons with NaN are false, so such ends match no point in
  // a distance test.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  if (!has_curve_kind(entity.index())) return {Vec2{nan, nan}, Vec2{nan, nan}};
  if (const auto* l = std::get_if<LineEntity>(&entity)) {
    const SketchCurve c = LineCurve{l->start, l->end};
    return {curve_point_at(c, 0.0), curve_point_at(c, 1.0)};
  }
  const auto curve = entity_curve(entity);
  if (!curve || !*curve) return {Vec2{nan, nan}, Vec2{nan, nan}};
  return {curve_point_at(**curve, 0.0), curve_point_at(**curve, 1.0)};
}

std::string_view nearer_end(const SketchEntity& entity, Vec2 point) {
  const auto [start, end] = entity_end_points(entity);
  // A tie, or ends that are NaN, gives "start".
  return dist(end, point) < dist(start, point) ? "end" : "start";
}

void set_construction_flag(SketchEntity& entity, bool on) {
  std::visit([on](auto& e) { e.construction = on; }, entity);
}

void set_entity_id(SketchEntity& entity, std::string id) {
  std::visit([&id](auto& e) { e.id = std::move(id); }, entity);
}

const std::optional<ProjectedRef>* projected_member(const SketchEntity& entity) {
  return std::visit(
      [](const auto& e) -> const std::optional<ProjectedRef>* {
        // Kinds without the member give null, so callers must test the pointer before the optional
        // it points to.
        if constexpr (requires { e.projected; }) return &e.projected;
        else return nullptr;
      },
      entity);
}

std::optional<ProjectedRef>* projected_member(SketchEntity& entity) {
  // Casting const away is allowed because the entity passed in is not const.
  return const_cast<std::optional<ProjectedRef>*>(projected_member(std::as_const(entity)));
}

std::string fresh_id(SketchEditContext& ctx, std::string_view prefix) { return ctx.used_ids.fresh(prefix); }

// Any id already in the entity is overwritten, so callers can pass an empty one. The push_back may
// move the list in memory: references into ctx.entities taken earlier must not be used afterwards.
std::string add_entity(SketchEditContext& ctx, SketchEntity entity) {
  std::string id = fresh_id(ctx, entity_id_prefix(entity));
  set_entity_id(entity, id);
  ctx.entities.push_back(std::move(entity));
  ctx.created.push_back(id);
  return id;
}

// The new entity takes over the id and the construction flag of the old, whatever it carried, and
// stays at the same position, so the index remains right. Relations are not touched, even if the
// kind changes and a named point no longer exists.
std::expected<void, std::string> replace_entity(SketchEditContext& ctx, std::string_view id, SketchEntity entity) {
  const auto i = find_entity(ctx, id);
  if (!i) return std::unexpected(i.error());
  SketchEntity& old = ctx.entities[*i];
  set_entity_id(entity, entity_id(old));
  set_construction_flag(entity, entity_is_construction(old));
  old = std::move(entity);
  return {};
}

// Any text other than "start" means the end. An arc keeps its centre, so the point has to lie on
// its circle for the arc to stay round.
std::expected<void, std::string> move_entity_end(SketchEditContext& ctx, std::string_view id,
                                                 std::string_view end, Vec2 point) {
  const auto i = find_entity(ctx, id);
  if (!i) return std::unexpected(i.error());
  SketchEntity changed = ctx.entities[*i];
  if (auto* l = std::get_if<LineEntity>(&changed)) {
    (end == "start" ? l->start : l->end) = point;
  } else if (auto* a = std::get_if<ArcEntity>(&changed)) {
    (end == "start" ? a->start : a->end) = point;
  } else {
    return std::unexpected(fmt::format("'{}' is not a line or arc", id));
  }
  return replace_entity(ctx, id, std::move(changed));
}

// Relations that name a deleted entity, whole or by a point, go with it and leave no note. Ids
// that are not in the sketch have no effect.
void delete_entities(SketchEditContext& ctx, const std::vector<std::string>& ids) {
  const TextSet gone(ids.begin(), ids.end());
  std::erase_if(ctx.entities, [&](const SketchEntity& e) { return gone.contains(entity_id(e)); });
  // Erasing shifts the entities behind the gap, so the index must hear of it before the next
  // lookup.
  ctx.entities_removed();
  const auto names_gone = [&](const auto& r) {
    return std::any_of(r.refs.begin(), r.refs.end(),
                       [&](const std::string& ref) { return gone.contains(ref_entity_part(ref)); });
  };
  remove_relations(ctx.constraints, names_gone);
  remove_relations(ctx.dimensions, names_gone);
}

// ---- Relations ------------------------------------------------------------------

std::string_view ref_entity_part(std::string_view ref) { return ref.substr(0, ref.find('.')); }

bool is_builtin_ref(std::string_view ref) { return ref == "origin" || ref == "x_axis" || ref == "y_axis"; }

std::string point_ref(std::string_view id, std::string_view point) { return fmt::format("{}.{}", id, point); }

bool point_name_valid(const SketchEntity& entity, std::string_view name) {
  const auto any_of = [name](std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  switch (entity.index()) {
    // A point entity is referred to by its bare id, without a point name.
    case 0: return false;
    case 1: return any_of({"start", "end"});
    case 2: return any_of({"start", "end", "center"});
    case 3: return name == "center";
    case 4: {
      const auto& s = std::get<SplineEntity>(entity);
      if (any_of({"start", "end"})) return true;
      if (name == "startTangent") return s.start_tangent.has_value();
      if (name == "endTangent") return s.end_tangent.has_value();
      if (!name.starts_with('p')) return false;
      // Spline points count from zero: with four points, "p0" to "p3" are valid, while "p4" and a
      // bare "p" are not.
      const auto index = parse_counter(name.substr(1));
      return index && *index < s.points.size();
    }
    case 5: return any_of({"major", "center"});
    case 6: return any_of({"start", "end", "major", "center"});
    case 7: return any_of({"start", "end"});
    case 8: return any_of({"start", "end", "center"});
    case 9: return name == "at";
    default: return any_of({"start", "end", "control"});
  }
}

void add_constraint(SketchEditContext& ctx, ConstraintKind kind, std::vector<std::string> refs) {
  ctx.constraints.push_back(SketchConstraint{fresh_id(ctx, "k"), kind, std::move(refs)});
}

void add_point_on_curve(SketchEditContext& ctx, std::string_view entity_id, std::string_view point_name,
                        std::string_view curve_id) {
  const auto i = ctx.index_of(curve_id);
  if (!i) return;
  switch (ctx.entities[*i].index()) {
    // Line, arc, circle, ellipse and elliptical arc. For other kinds, such as a spline, or an
    // unknown id, no constraint is added and the caller is not told.
    case 1: case 2: case 3: case 5: case 6:
      add_constraint(ctx, ConstraintKind::Coincident, {point_ref(entity_id, point_name), std::string(curve_id)});
      return;
    default:
      return;
  }
}

void add_dimension(SketchEditContext& ctx, SketchDimension dimension) { ctx.dimensions.push_back(std::move(dimension)); }

void rename_ref(SketchEditContext& ctx, std::string_view old_ref, std::string_view new_ref) {
  const auto rename = [&](std::vector<std::string>& refs) {
    // Whole refs are compared, so renaming "l1" leaves "l1.end" as it is.
    for (auto& r : refs)
      if (r == old_ref) r = new_ref;
  };
  for (auto& c : ctx.constraints) rename(c.refs);
  for (auto& d : ctx.dimensions) rename(d.refs);
}

// A plain text match over the constraints alone: "l1" would also catch "l10.end", so the prefix
// should end with the dot. A ref used twice is listed twice.
std::vector<std::string> refs_with_prefix(const SketchEditContext& ctx, std::string_view prefix) {
  std::vector<std::string> out;
  for (const auto& c : ctx.constraints)
    for (const auto& r : c.refs)
      if (r.starts_with(prefix)) out.push_back(r);
  return out;
}

std::vector<ConstraintKind> axis_relation_kinds(const SketchEditContext& ctx, std::string_view id) {
  std::vector<ConstraintKind> out;
  for (const auto& c : ctx.constraints)
    if (c.refs.size() == 1 && c.refs.front() == id &&
        (c.type == ConstraintKind::Horizontal || c.type == ConstraintKind::Vertical))
      out.push_back(c.type);
  return out;
}

// Matches exact refs, so naming "l1.end" keeps a Horizontal on "l1" itself. The single note lists
// constraints first, then dimensions.
void remove_relations_naming(SketchEditContext& ctx, const std::vector<std::string>& refs, std::string_view label) {
  const auto uses = [&](const auto& r) {
    return std::any_of(r.refs.begin(), r.refs.end(), [&](const std::string& ref) {
      return std::find(refs.begin(), refs.end(), ref) != refs.end();
    });
  };
  std::vector<std::string> ids = remove_relations(ctx.constraints, uses);
  for (auto& id : remove_relations(ctx.dimensions, uses)) ids.push_back(std::move(id));
  note_removed(ctx, label, std::move(ids));
}

// Matches by the entity part, so a length given on "l1" or through "l1.end" is removed, while
// dimensions of other types stay.
void remove_length_dimensions(SketchEditContext& ctx, std::string_view id, std::string_view label) {
  auto ids = remove_relations(ctx.dimensions, [&](const SketchDimension& d) {
    return d.type == DimensionKind::Length &&
           std::any_of(d.refs.begin(), d.refs.end(), [&](const std::string& r) { return ref_entity_part(r) == id; });
  });
  note_removed(ctx, label, std::move(ids));
}

}  // namespace lv::part
