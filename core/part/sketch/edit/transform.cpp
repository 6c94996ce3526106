#include "core/part/sketch/edit/transform.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "kernel/core/math_constants.hpp"

namespace lv::part {

namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;
using lv::core::kRadiansPerDegree;
// Text angles are kept to a billionth of a degree, so that a turn by a round
// angle gives a round angle.
constexpr double kAngleQuantum = 1e9;

double text_angle(double degrees, const PlaneTransform& t) {
  const double th = degrees * kRadiansPerDegree;
  const Vec2 v = t.linear({std::cos(th), std::sin(th)});
  double a = std::fmod(std::atan2(v.y, v.x) * kDegreesPerRadian, 360.0);
  if (a > 180.0) a -= 360.0;
  if (!(a > -180.0)) a += 360.0;
  a = std::round(a * kAngleQuantum) / kAngleQuantum;
  return a == 0.0 ? 0.0 : a;  // no -0
}

struct EntityMover {
  const PlaneTransform& t;
  bool flip;
  double s;

  Vec2 p(Vec2 x) const { return t.apply(x); }
  // Start and end of an arc-like entity: exchanged under a reflection, so
  // that the image still runs counter-clockwise.
  template <class E>
  void ends(E& e) const {
    const Vec2 start = p(e.start), end = p(e.end);
    e.start = flip ? end : start;
    e.end = flip ? start : end;
  }

  void operator()(PointEntity& e) const {
    e.at = p(e.at);
    e.projected.reset();
  }
  void operator()(LineEntity& e) const {
    e.start = p(e.start);
    e.end = p(e.end);
    e.projected.reset();
  }
  void operator()(ArcEntity& e) const {
    e.center = p(e.center);
    ends(e);
    e.projected.reset();
  }
  void operator()(CircleEntity& e) const {
    e.center = p(e.center);
    e.radius *= s;
    e.projected.reset();
  }
  void operator()(SplineEntity& e) const {
    for (auto& x : e.points) x = p(x);
    if (e.start_tangent) e.start_tangent = t.linear(*e.start_tangent);
    if (e.end_tangent) e.end_tangent = t.linear(*e.end_tangent);
    e.projected.reset();
  }
  void operator()(EllipseEntity& e) const {
    e.center = p(e.center);
    e.major = p(e.major);
    e.minor_radius *= s;
  }
  void operator()(EllipticalArcEntity& e) const {
    e.center = p(e.center);
    e.major = p(e.major);
    e.minor_radius *= s;
    ends(e);
  }
  void operator()(SlotEntity& e) const {
    e.start = p(e.start);
    e.end = p(e.end);
    e.width *= s;
  }
  void operator()(ArcSlotEntity& e) const {
    e.center = p(e.center);
    ends(e);
    e.width *= s;
  }
  void operator()(TextEntity& e) const {
    e.at = p(e.at);
    e.height *= s;
    if (flip) {
      if (e.align == TextAlign::Left) e.align = TextAlign::Right;
      else if (e.align == TextAlign::Right) e.align = TextAlign::Left;
    } else {
      e.angle = text_angle(e.angle, t);
    }
  }
  void operator()(ConicEntity& e) const {
    e.start = p(e.start);
    e.end = p(e.end);
    e.control = p(e.control);
  }
};

std::string projected_cannot_move(std::string_view id) {
  return fmt::format("'{}' is projected from the model and cannot be moved", id);
}

// Whether every reference names one of the entities (built-in references
// never do).
template <class Relation>
bool all_refs_in(const Relation& r, const TextSet& ids) {
  for (const auto& ref : r.refs)
    if (is_builtin_ref(ref) || !ids.contains(ref_entity_part(ref))) return false;
  return true;
}

// The relations one copy of a set of entities takes along, as places in the
// lists: those whose references all name entities of the set and whose kind
// the motion preserves. Worked out once per set, from the lists as they were
// before the first copy, so that the copies of a pattern instance relate
// only to that instance and relations without references are copied once per
// instance rather than once per relation already copied.
struct CopyPlan {
  std::vector<std::size_t> constraints;
  std::vector<std::size_t> dimensions;
};

CopyPlan plan_copies(const SketchEditContext& ctx, const std::vector<std::string>& ids, MotionKind motion) {
  CopyPlan plan;
  if (motion == MotionKind::Reflection) return plan;
  const TextSet sources(ids.begin(), ids.end());
  for (std::size_t i = 0; i < ctx.constraints.size(); ++i) {
    const auto& c = ctx.constraints[i];
    if (all_refs_in(c, sources) && constraint_preserved(c.type, motion)) plan.constraints.push_back(i);
  }
  for (std::size_t i = 0; i < ctx.dimensions.size(); ++i) {
    const auto& d = ctx.dimensions[i];
    if (all_refs_in(d, sources) && dimension_preserved(d.type, motion)) plan.dimensions.push_back(i);
  }
  return plan;
}

std::expected<SourceCopyPairs, std::string> copy_by_plan(SketchEditContext& ctx, const std::vector<std::string>& ids,
                                                        const PlaneTransform& t, const CopyPlan& plan) {
  SourceCopyPairs pairs;
  pairs.reserve(ids.size());
  for (const auto& id : ids) {
    const auto i = find_entity(ctx, id);
    if (!i) return std::unexpected(i.error());
    std::string copy_id = add_entity(ctx, transform_entity(ctx.entities[*i], t));
    pairs.emplace_back(id, std::move(copy_id));
  }
  if (plan.constraints.empty() && plan.dimensions.empty()) return pairs;

  // Source id -> copy id; of an id listed twice, the later copy.
  std::unordered_map<std::string_view, std::string_view> copy_of;
  for (const auto& [source, copy] : pairs) copy_of[source] = copy;
  const auto map_refs = [&](const std::vector<std::string>& refs) {
    std::vector<std::string> out;
    out.reserve(refs.size());
    for (const auto& ref : refs) {
      const auto dot = ref.find('.');
      const std::string_view copy = copy_of.at(std::string_view(ref).substr(0, dot));
      std::string mapped(copy);
      if (dot != std::string::npos) mapped.append(ref, dot);
      out.push_back(std::move(mapped));
    }
    return out;
  };
  // The relations are appended after the scan, in scan order.
  std::vector<SketchConstraint> new_constraints;
  new_constraints.reserve(plan.constraints.size());
  for (const std::size_t i : plan.constraints) {
    const auto& c = ctx.constraints[i];
    new_constraints.push_back(SketchConstraint{std::nullopt, c.type, map_refs(c.refs)});
  }
  for (auto& c : new_constraints) {
    c.id = fresh_id(ctx, "k");
    ctx.constraints.push_back(std::move(c));
  }
  std::vector<SketchDimension> new_dimensions;
  new_dimensions.reserve(plan.dimensions.size());
  for (const std::size_t i : plan.dimensions) {
    SketchDimension d = ctx.dimensions[i];
    d.refs = map_refs(d.refs);
    if (d.label) d.label = t.apply(*d.label);
    new_dimensions.push_back(std::move(d));
  }
  for (auto& d : new_dimensions) {
    d.id = fresh_id(ctx, "d");
    ctx.dimensions.push_back(std::move(d));
  }
  return pairs;
}

}  // namespace

// By hypot: the square of a factor above 1e154 would overflow.
double PlaneTransform::scale() const { return std::hypot(a, c); }

bool constraint_preserved(ConstraintKind kind, MotionKind motion) {
  switch (motion) {
    case MotionKind::Translation:
    case MotionKind::Scaling:
      return kind != ConstraintKind::Fix;
    case MotionKind::Rotation:
      return kind != ConstraintKind::Fix && kind != ConstraintKind::Horizontal && kind != ConstraintKind::Vertical;
    case MotionKind::Reflection:
      return false;
  }
  return false;
}

bool dimension_preserved(DimensionKind kind, MotionKind motion) {
  switch (motion) {
    case MotionKind::Translation:
      return true;
    case MotionKind::Rotation:
      return kind != DimensionKind::HorizontalDistance && kind != DimensionKind::VerticalDistance;
    case MotionKind::Scaling:
      return kind == DimensionKind::Angle;
    case MotionKind::Reflection:
      return false;
  }
  return false;
}

SketchEntity transform_entity(const SketchEntity& entity, const PlaneTransform& t) {
  SketchEntity out = entity;
  std::visit(EntityMover{t, t.reflection(), t.scale()}, out);
  return out;
}

std::expected<SourceCopyPairs, std::string> copy_entities(SketchEditContext& ctx, const std::vector<std::string>& ids,
                                                         const PlaneTransform& t, MotionKind motion) {
  return copy_by_plan(ctx, ids, t, plan_copies(ctx, ids, motion));
}

std::expected<void, std::string> transform_entities(SketchEditContext& ctx, const std::vector<std::string>& ids,
                                                    const std::vector<PlaneTransform>& transforms, bool copy,
                                                    MotionKind motion) {
  if (ids.empty()) return std::unexpected("select entities");
  for (const auto& id : ids) {
    const auto i = find_entity(ctx, id);
    if (!i) return std::unexpected(i.error());
    if (const auto* p = projected_member(ctx.entities[*i]); p != nullptr && p->has_value())
      return std::unexpected(projected_cannot_move(id));
  }

  if (copy) {
    const CopyPlan plan = plan_copies(ctx, ids, motion);
    // Checked before copying: a pattern of a large sketch could otherwise
    // take all memory before the edit list sees the result.
    const std::size_t per_copy = ids.size() + plan.constraints.size() + plan.dimensions.size();
    if (transforms.size() > 0 &&
        per_copy > (kMaxSketchItems - std::min(kMaxSketchItems, sketch_item_count(ctx))) / transforms.size())
      return std::unexpected(sketch_too_large_message());
    for (const auto& t : transforms)
      if (auto r = copy_by_plan(ctx, ids, t, plan); !r) return std::unexpected(std::move(r.error()));
    return {};
  }

  if (transforms.empty()) return {};
  const PlaneTransform& t = transforms.front();
  const TextSet moved(ids.begin(), ids.end());
  // Each entity moves once, however often it is listed.
  TextSet done;
  for (const auto& id : ids) {
    if (!done.insert(id).second) continue;
    const std::size_t i = *ctx.index_of(id);
    ctx.entities[i] = transform_entity(ctx.entities[i], t);
  }

  std::vector<std::string> removed;
  const auto keep = [&](const auto& r, bool preserved) {
    std::size_t m = 0;
    for (const auto& ref : r.refs)
      if (!is_builtin_ref(ref) && moved.contains(ref_entity_part(ref))) ++m;
    if (m == 0 || (m == r.refs.size() && preserved)) return true;
    removed.push_back(r.id.value_or(std::string()));
    return false;
  };
  std::erase_if(ctx.constraints, [&](const SketchConstraint& c) { return !keep(c, constraint_preserved(c.type, motion)); });
  std::erase_if(ctx.dimensions, [&](const SketchDimension& d) { return !keep(d, dimension_preserved(d.type, motion)); });
  for (auto& d : ctx.dimensions)
    if (d.label && all_refs_in(d, moved)) d.label = t.apply(*d.label);

  std::erase_if(removed, [](const std::string& s) { return s.empty(); });
  if (!removed.empty()) {
    std::string list;
    for (const auto& s : removed) list += (list.empty() ? "" : ", ") + s;
    ctx.notes.push_back(fmt::format("relations to geometry that did not move were removed: {}", list));
  }
  return {};
}

}  // namespace lv::part
