#pragma once
// Moving, rotating, scaling and mirroring sketch entities, in place or as
// transformed copies, with the relations that follow them: a relation among
// moved entities survives (or is copied) when the motion preserves its kind;
// one that ties moved geometry to geometry that stays is removed.

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "core/part/sketch/edit/edit_context.hpp"

namespace lv::part {

// (x, y) -> (a*x + b*y + e, c*x + d*y + f).
struct PlaneTransform {
  double a = 1.0, b = 0.0, c = 0.0, d = 1.0, e = 0.0, f = 0.0;

  Vec2 apply(Vec2 p) const { return {a * p.x + b * p.y + e, c * p.x + d * p.y + f}; }
  Vec2 linear(Vec2 v) const { return {a * v.x + b * v.y, c * v.x + d * v.y}; }
  bool reflection() const { return a * d < b * c; }
  // The length of the image of (1, 0): lengths are multiplied by it.
  double scale() const;
};

enum class MotionKind { Translation, Rotation, Scaling, Reflection };

bool constraint_preserved(ConstraintKind kind, MotionKind motion);
bool dimension_preserved(DimensionKind kind, MotionKind motion);

// A transformed copy of the entity; projection references are cleared.
SketchEntity transform_entity(const SketchEntity& entity, const PlaneTransform& t);

// Moves the entities (copy false: exactly one transform), or adds one
// transformed copy of them, with copies of their relations, per transform.
std::expected<void, std::string> transform_entities(SketchEditContext& ctx, const std::vector<std::string>& ids,
                                                    const std::vector<PlaneTransform>& transforms, bool copy,
                                                    MotionKind motion);

using SourceCopyPairs = std::vector<std::pair<std::string, std::string>>;

// Adds one transformed copy of each entity and copies of the relations among
// them; gives the (source id, copy id) pairs.
std::expected<SourceCopyPairs, std::string> copy_entities(SketchEditContext& ctx, const std::vector<std::string>& ids,
                                                         const PlaneTransform& t, MotionKind motion);

}  // namespace lv::part
