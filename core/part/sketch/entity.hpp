#pragma once
// Sketch entities: the constrained geometry of a sketch in the sketch plane's
// (u, v) millimetres. Coordinates and sizes are plain numbers, the solver's
// starting values; driving values come from dimensions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/part/sketch/vec2.hpp"
#include "core/part/values/selectors.hpp"

namespace lv::part {

// The model edge that a projected entity follows.
struct ProjectedRef {
  Vec3 edge;
  std::optional<std::string> body;
  // What the point picked when the projection was made: the edge is found by
  // this name first, the point only breaking a tie (named_picks.hpp).
  std::optional<PickName> name{};
  friend bool operator==(const ProjectedRef&, const ProjectedRef&) = default;
};

enum class SplineKind { Fit, Control };
enum class TextFont { Sans, Mono };
enum class TextAlign { Left, Center, Right };

struct PointEntity {
  std::string id;
  Vec2 at;
  bool construction = false;
  std::optional<ProjectedRef> projected;
  friend bool operator==(const PointEntity&, const PointEntity&) = default;
};

struct LineEntity {
  std::string id;
  Vec2 start;
  Vec2 end;
  bool construction = false;
  std::optional<ProjectedRef> projected;
  friend bool operator==(const LineEntity&, const LineEntity&) = default;
};

// Runs counter-clockwise from `start` (which fixes the radius) towards the
// direction of `end`.
struct ArcEntity {
  std::string id;
  Vec2 center;
  Vec2 start;
  Vec2 end;
  bool construction = false;
  std::optional<ProjectedRef> projected;
  friend bool operator==(const ArcEntity&, const ArcEntity&) = default;
};

struct CircleEntity {
  std::string id;
  Vec2 center;
  double radius = 0.0;
  bool construction = false;
  std::optional<ProjectedRef> projected;
  friend bool operator==(const CircleEntity&, const CircleEntity&) = default;
};

struct SplineEntity {
  std::string id;
  std::vector<Vec2> points;
  SplineKind kind = SplineKind::Fit;
  std::optional<std::uint32_t> degree;
  std::optional<std::vector<double>> knots;
  std::optional<std::vector<double>> weights;
  bool closed = false;
  std::optional<Vec2> start_tangent;
  std::optional<Vec2> end_tangent;
  bool construction = false;
  std::optional<ProjectedRef> projected;
  friend bool operator==(const SplineEntity&, const SplineEntity&) = default;
};

// `major` is the end point of the major semi-axis, not a vector.
struct EllipseEntity {
  std::string id;
  Vec2 center;
  Vec2 major;
  double minor_radius = 0.0;
  bool construction = false;
  friend bool operator==(const EllipseEntity&, const EllipseEntity&) = default;
};

struct EllipticalArcEntity {
  std::string id;
  Vec2 center;
  Vec2 major;
  double minor_radius = 0.0;
  Vec2 start;
  Vec2 end;
  bool construction = false;
  friend bool operator==(const EllipticalArcEntity&, const EllipticalArcEntity&) = default;
};

struct SlotEntity {
  std::string id;
  Vec2 start;
  Vec2 end;
  double width = 0.0;
  bool construction = false;
  friend bool operator==(const SlotEntity&, const SlotEntity&) = default;
};

struct ArcSlotEntity {
  std::string id;
  Vec2 center;
  Vec2 start;
  Vec2 end;
  double width = 0.0;
  bool construction = false;
  friend bool operator==(const ArcSlotEntity&, const ArcSlotEntity&) = default;
};

struct TextEntity {
  std::string id;
  Vec2 at;
  std::string text;
  double height = 0.0;
  TextFont font = TextFont::Sans;
  bool bold = false;
  bool italic = false;
  double angle = 0.0;
  TextAlign align = TextAlign::Left;
  double spacing = 0.0;
  bool construction = false;
  friend bool operator==(const TextEntity&, const TextEntity&) = default;
};

struct ConicEntity {
  std::string id;
  Vec2 start;
  Vec2 end;
  Vec2 control;
  double rho = 0.0;
  bool construction = false;
  friend bool operator==(const ConicEntity&, const ConicEntity&) = default;
};

// Alternatives in the order of the kind indices 0 to 10.
using SketchEntity =
    std::variant<PointEntity, LineEntity, ArcEntity, CircleEntity, SplineEntity, EllipseEntity,
                 EllipticalArcEntity, SlotEntity, ArcSlotEntity, TextEntity, ConicEntity>;

inline constexpr std::string_view kSketchEntityKinds[] = {
    "point", "line",   "arc",      "circle", "spline", "ellipse",
    "elliptical_arc", "slot", "arc_slot", "text",   "conic"};

// The kind word (`type`) of an entity.
inline std::string_view entity_kind_word(const SketchEntity& e) {
  return kSketchEntityKinds[e.index()];
}
inline const std::string& entity_id(const SketchEntity& e) {
  return std::visit([](const auto& x) -> const std::string& { return x.id; }, e);
}
inline bool entity_is_construction(const SketchEntity& e) {
  return std::visit([](const auto& x) { return x.construction; }, e);
}
// The entity's projection reference; none for kinds that cannot be projected.
inline std::optional<ProjectedRef>* projected_ref(SketchEntity& e) {
  return std::visit(
      [](auto& x) -> std::optional<ProjectedRef>* {
        if constexpr (requires { x.projected; }) {
          return &x.projected;
        } else {
          return nullptr;
        }
      },
      e);
}
inline const std::optional<ProjectedRef>* projected_ref(const SketchEntity& e) {
  return projected_ref(const_cast<SketchEntity&>(e));
}

}  // namespace lv::part
