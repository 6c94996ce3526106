#pragma once
// Refs of constraints and dimensions resolved against a sketch's entities:
// a built-in reference, a named point of an entity, or a whole entity with
// the shape it acts as.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/part/sketch/entity.hpp"

namespace lv::part {

enum class BuiltinRef { Origin, XAxis, YAxis };

// The named points of entities; a spline point is `Point` with its index
// (`start` and `end` of a spline are its first and last point).
enum class PointName { At, Start, End, Center, Major, Control, Point };

// What a ref acts as in a relation.
enum class RefShape { Point, Line, Circle, Ellipse, Curve };

struct ResolvedRef {
  RefShape shape = RefShape::Point;
  std::optional<BuiltinRef> builtin;
  // The entity's place in the list (when not built in).
  std::size_t entity = 0;
  // The named point, when the ref named one.
  std::optional<PointName> point;
  std::size_t point_index = 0;
  friend bool operator==(const ResolvedRef&, const ResolvedRef&) = default;
};

std::expected<ResolvedRef, std::string> resolve_sketch_ref(const std::vector<SketchEntity>& entities,
                                                           std::string_view ref);

// The point names an entity kind offers, as listed in messages.
std::string_view point_names_text(const SketchEntity& entity);

// The current coordinates of a resolved point ref (the origin for the
// built-in origin); nothing when the ref is not a point.
std::optional<Vec2> ref_point_position(const std::vector<SketchEntity>& entities, const ResolvedRef& ref);

}  // namespace lv::part
